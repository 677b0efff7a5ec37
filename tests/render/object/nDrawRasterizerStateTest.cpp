// Rasterizer states against the device's render-state values, written out
// by hand for each description.

#include "render/device/sRender.h"
#include "render/object/nDrawRasterizerState.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

using namespace nDraw;

namespace {

// Device values.
enum : u32 { WIREFRAME = 2, SOLID = 3, NONE = 1, CW = 2, CCW = 3 };

u32 floatBits(f32 f) {
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}

// mCRC: zlib's CRC-32 inverted, over each word with its bytes reversed.
u32 referenceCrc(const u32* words, u32 count) {
    std::vector<u8> bytes;
    for (u32 i = 0; i < count; ++i)
        for (int b = 3; b >= 0; --b) bytes.push_back(u8(words[i] >> (8 * b)));
    return ~u32(crc32(0, bytes.data(), uInt(bytes.size())));
}

struct FaceCase {
    const char* name;
    u32 word0;
    u32 fill, cull, mirrorCull, flags;
};

const FaceCase kFaceCases[] = {
    {"all zero", 0x000, WIREFRAME, NONE, NONE, 0},
    {"solid, no culling", 0x001, SOLID, NONE, NONE, 0},
    {"front faces clockwise", 0x009, SOLID, CW, CCW, 0},
    {"back faces clockwise", 0x011, SOLID, CCW, CW, 0},
    {"front faces counter-clockwise", 0x049, SOLID, CCW, CW, 0},
    {"back faces counter-clockwise", 0x051, SOLID, CW, CCW, 0},
    {"none stays none when counter-clockwise", 0x041, SOLID, NONE, NONE, 0},
    {"clipping", 0x080, WIREFRAME, NONE, NONE, 0x1},
    {"scissor", 0x100, WIREFRAME, NONE, NONE, 0x2},
    {"multisample", 0x200, WIREFRAME, NONE, NONE, 0x4},
    {"antialiased lines", 0x400, WIREFRAME, NONE, NONE, 0x8},
    {"every flag", 0x791, SOLID, CCW, CW, 0xF},
    {"bits above 10 ignored", 0xFFFFF801, SOLID, NONE, NONE, 0},
    // Codes outside the format: solid, and no culling.
    {"fill 2", 0x002, SOLID, NONE, NONE, 0},
    {"fill 7", 0x007, SOLID, NONE, NONE, 0},
    {"cull 3", 0x018, WIREFRAME, NONE, NONE, 0},
    {"cull 7 counter-clockwise", 0x078, WIREFRAME, NONE, NONE, 0},
};

TEST(RasterizerState, FillCullAndFlagsOfEachDescription) {
    for (const FaceCase& c : kFaceCases) {
        SCOPED_TRACE(c.name);
        const u32 desc[4] = {c.word0, 0, 0, 0};
        RasterizerState s(desc);
        EXPECT_EQ(s.mState[0], c.fill | (c.cull << 8) | (c.flags << 16));
        EXPECT_EQ(s.mStateMirror[0], c.fill | (c.mirrorCull << 8) | (c.flags << 16));
        EXPECT_EQ(std::memcmp(s.mDesc, desc, 16), 0);
        EXPECT_EQ(s.getCRC(), referenceCrc(s.mStateMirror, 3));
    }
}

TEST(RasterizerState, DepthBiasIsScaledInSinglePrecision) {
    struct Case {
        s32 bias;
        u32 bits;
    } const cases[] = {
        {16, 0x35800001u},  // not exactly 2^-20 (0x35800000)
        {1, 0x33800001u},
        {0, 0x00000000u},
        {-16, 0xB5800001u},
    };
    for (const Case& c : cases) {
        const u32 desc[4] = {1, u32(c.bias), 0xDEADBEEF, floatBits(-2.5f)};
        RasterizerState s(desc);
        EXPECT_EQ(s.mState[1], c.bits) << c.bias;
        EXPECT_EQ(s.mStateMirror[1], c.bits) << c.bias;
        EXPECT_EQ(s.mState[2], floatBits(-2.5f));
        EXPECT_EQ(s.mStateMirror[2], floatBits(-2.5f));
        EXPECT_EQ(s.mDesc[2], 0xDEADBEEFu) << "word 2 is carried";
    }
}

TEST(RasterizerState, DefaultIsTheAllZeroDescriptionAndTheClassCreatesIt) {
    RasterizerState s;
    const u32 expected[3] = {WIREFRAME | (NONE << 8), 0, 0};
    EXPECT_EQ(std::memcmp(s.mState, expected, 12), 0);
    EXPECT_EQ(std::memcmp(s.mStateMirror, expected, 12), 0);
    ZtObject* made = RasterizerState::DTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(std::memcmp(static_cast<RasterizerState*>(made)->mState, expected, 12), 0);
    delete made;
}

TEST(RasterizerState, RenderSystemLinkHandsOutTheNormalOrMirroredWords) {
    const u32 desc[4] = {0x051, 16, 0, 0};
    RasterizerState s(desc);
    const sRender::ObjectLink link = sRender::drawObjectLink();
    ASSERT_NE(link.rasterizerWords, nullptr);
    EXPECT_EQ(link.rasterizerWords(&s, false)[0] >> 8 & 0xFF, CW);
    EXPECT_EQ(link.rasterizerWords(&s, true)[0] >> 8 & 0xFF, CCW);
    EXPECT_EQ(link.rasterizerWords(&s, false)[1], 0x35800001u);
}

} // namespace
