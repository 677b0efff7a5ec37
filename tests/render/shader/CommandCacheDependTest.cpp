// A command cache's dependencies over the shader system's effect: the
// functions its technique's variant selects, followed through the slots'
// selected functions, and the signature over their handle words checked
// against zlib's CRC.

#include "render/object/nDrawCommandCache.h"
#include "render/shader/nDrawProgram.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

using namespace shadertest;
using namespace nDraw;

class CommandCacheDependTest : public ShaderSystemFixture {
public:
    // A cache of one draw of technique T_MAIN's variant `variant` reading
    // CB_SCENE, built over `slots`.
    CommandCache* build(u32 variant, const std::vector<Slot>& slots) {
        mProgram.mObjectNum = 1;
        mProgram.mpObject = mObjects;
        mShaderSpace.block.mTechnique = (variant << 16) | T_MAIN;
        mShaderSpace.block.mpProgram = &mProgram;
        mShaderSpace.block.mValue[0] = slots[CB_SCENE].mValue;
        mDraw.mHeader = Command::makeHeader(CMD_DRAW, 0, 0);
        mDraw.mpShaderBlock = &mShaderSpace.block;
        mDraw.mCount = 3;
        const Entry entry{0, &mDraw};
        return new CommandCache(&entry, 1, slots.data());
    }
    // The signature from its definition: the CRC register (zlib's CRC
    // inverted) over each handle word without its index bits, low byte first.
    static u32 referenceSignature(const std::vector<Slot>& slots, const std::vector<u32>& depends) {
        std::vector<u8> bytes;
        for (u32 d : depends)
            for (u32 b = 0; b < 4; ++b) bytes.push_back(u8((slots[d].mHandle & ~0xFFFu) >> (8 * b)));
        return ~u32(crc32(0, bytes.data(), uInt(bytes.size())));
    }

    u32 mObjects[1] = {CB_SCENE};
    Program mProgram;
    struct {
        ShaderBlock block;
        uintptr_t more[1];
    } mShaderSpace = {};
    DrawCommand mDraw = {};
};

TEST_F(CommandCacheDependTest, DependsOnTheSelectedFunctionsAndTheirSwitches) {
    writeEffect(tinyEffect());
    start();
    std::vector<Slot> slots = defaults();
    // A switch whose handle word names another object: its id bits count.
    slots[F_LIGHT] = {mShader->mpDefaultSlot[F_LIGHT_SIMPLE].mValue,
                      ((handle(F_LIGHT) ^ handle(F_LIGHT_SIMPLE)) & 0xFFFFF000u) | F_LIGHT_SIMPLE};
    CommandCache* c = build(0, slots);
    ASSERT_TRUE(c->isBuilt());
    // Variant 0 selects FMain; its function child FLight, which selects
    // FLightSimple (no function children).
    ASSERT_EQ(c->getDependNum(), 2u);
    EXPECT_EQ(c->getDepend(0), u16(F_MAIN));
    EXPECT_EQ(c->getDepend(1), u16(F_LIGHT));
    EXPECT_EQ(c->mSignature, referenceSignature(slots, {F_MAIN, F_LIGHT}));
    EXPECT_TRUE(c->isValid(slots.data()));
    // A constant block's value is no dependency.
    std::vector<Slot> other = slots;
    other[CB_SCENE].mValue += 16;
    EXPECT_TRUE(c->isValid(other.data()));
    // Back to FLight's own value: the switch changed.
    other[F_LIGHT] = mShader->mpDefaultSlot[F_LIGHT];
    EXPECT_FALSE(c->isValid(other.data()));
    c->release();

    // Variant 1 names FLight in its fourth function word only: the cache
    // reads the first two, so the dependencies stay those of FMain.
    c = build(1, slots);
    EXPECT_EQ(c->getDependNum(), 2u);
    c->release();
}

} // namespace
