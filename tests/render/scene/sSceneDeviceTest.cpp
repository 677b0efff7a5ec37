#include "../draw/DrawTestKit.h"
#include "../object/DeviceTestKit.h"
#include "render/scene/sSceneQuery.h"
#include "render/object/nDrawTexture.h"
#include "runtime/cResource.h"
#include "runtime/sScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The scene over the render layer's own device link on the headless
// device; only the texture files are stand-ins (plain resources).
class SceneDeviceTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        saved = sScene::sDeviceLink;
        sScene::sDeviceLink.loadTexture = [](const char*) -> cResource* { return new cResource(); };
        sScene::sDeviceLink.getResourceTexture = [](cResource*) -> void* { return nullptr; };
    }
    void TearDown() override {
        sScene::sDeviceLink = saved;
        DeviceFixture::TearDown();
    }
    static u32 texel(void* handle, u32 face, u32 x, u32 y) {
        auto* t = static_cast<nDraw::Texture*>(handle);
        const nDraw::Texture::LockInfo info = t->lock(face * t->getLevelCount(), 0, nullptr);
        u32 v = 0;
        if (info.mpData != nullptr) std::memcpy(&v, static_cast<const u8*>(info.mpData) + y * info.mRowPitch + x * 4, 4);
        t->unlock(face * t->getLevelCount());
        return v;
    }
    sScene::DeviceLink saved;
};

TEST_F(SceneDeviceTest, JointTexturesAreFloatDeviceTexturesWithAlignedPalettes) {
    sScene scene;
    auto* t = static_cast<nDraw::Texture*>(scene.getJointTexture(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getWidth(), 1024u);
    EXPECT_EQ(t->getHeight(), 64u);
    EXPECT_EQ(t->getFormat(), 1u);
    scene.allocJointBlock(336);
    const u32 h = scene.allocJointBlock(24);
    scene.mapJointTexture();
    auto* p = static_cast<f32*>(scene.getJointWritePointer(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 15, 0u); // palette pointers carry a 4-bit tag
    EXPECT_GE(scene.getJointPitch(), 16384u);
    for (u32 i = 0; i < 24 * 12; ++i) p[i] = f32(i);
    void* current = scene.getJointTexture(0);
    scene.unmapJointTexture();
    auto* c = static_cast<nDraw::Texture*>(current);
    const nDraw::Texture::LockInfo info = c->lock(0, 0, nullptr);
    ASSERT_NE(info.mpData, nullptr);
    const f32* row1 = reinterpret_cast<const f32*>(static_cast<const u8*>(info.mpData) + info.mRowPitch);
    EXPECT_EQ(row1[0], 0.f);
    EXPECT_EQ(row1[24 * 12 - 1], f32(24 * 12 - 1));
    c->unlock(0);
}

TEST_F(SceneDeviceTest, AJointBindingSetsTexturesPositionAndPaletteEntries) {
    drawtest::FrameMemory memory{1 << 20, 1 << 16, 1 << 12};
    drawtest::ShaderTable table{1024};
    drawtest::List list;
    list.begin();
    auto& keys = nSceneQuery::keys();
    keys = {};
    keys.mJointTextureEntry = 30;
    keys.mPrevJointTextureEntry = 31;
    keys.mPaletteEntry[0] = 32;
    keys.mPaletteEntry[1] = 33;
    keys.mPaletteEntry[2] = 34;
    sScene scene;
    scene.allocJointBlock(336);
    const u32 h = scene.allocJointBlock(30); // row 1, 3 blocks: 7 units of 16 texels
    scene.mapJointTexture();
    nDraw::Resource::mCurrentFrame = 41;
    scene.bindJointTexture(list.draw, h);
    nDraw::Slot* slots = list->getSlots();
    EXPECT_EQ(slots[30].mValue, reinterpret_cast<uintptr_t>(scene.getJointTexture(0)));
    EXPECT_EQ(slots[31].mValue, reinterpret_cast<uintptr_t>(scene.getJointTexture(1)));
    EXPECT_EQ(static_cast<nDraw::Texture*>(scene.getJointTexture(0))->getRefFrame(), 42);
    const f32* block = reinterpret_cast<const f32*>(slots[sScene::JOINT_BLOCK_OBJECT].mValue);
    EXPECT_FLOAT_EQ(block[0], 3.f / 1024.f);
    EXPECT_FLOAT_EQ(block[1], 0.f);
    EXPECT_FLOAT_EQ(block[2], 1.f / 64.f);
    const uintptr_t palette = reinterpret_cast<uintptr_t>(scene.getJointMapping()) + scene.getJointPitch();
    EXPECT_EQ(slots[32].mValue, palette | 7u);
    EXPECT_EQ(slots[33].mValue, palette | 7u);
    EXPECT_EQ(slots[34].mValue, table.mSlots[34].mValue) << "no previous mapping yet";
    scene.unmapJointTexture();
    nDraw::Resource::mCurrentFrame = 0;
    keys = {};
}

TEST_F(SceneDeviceTest, GeneratedTexturesReadBackFromTheDevice) {
    sScene scene;
    EXPECT_EQ(texel(scene.getSystemTexture(sScene::TEXTURE_GREY), 0, 0, 0), 0xFF808080u);
    EXPECT_EQ(texel(scene.getSystemTexture(sScene::TEXTURE_DITHER), 0, 1, 0), 200u * 0x01010101u);
    EXPECT_EQ(texel(scene.getSystemTexture(sScene::TEXTURE_NORMAL_DECODE), 0, 128, 128), 0xFF8080FEu);
    for (u32 f = 0; f < 6; ++f) {
        EXPECT_EQ(texel(scene.getSystemTexture(sScene::TEXTURE_FACE_COLOR_CUBE), f, 0, 0), sScene::faceColor(f)) << f;
        EXPECT_EQ(texel(scene.getSystemTexture(sScene::TEXTURE_FACE_INDEX_CUBE), f, 0, 0), sScene::faceIndex(f)) << f;
    }
    auto* cube = static_cast<nDraw::Texture*>(scene.getSystemTexture(sScene::TEXTURE_FACE_COORD_CUBE));
    EXPECT_EQ(cube->getKind(), nDraw::Texture::KIND_CUBE);
    EXPECT_EQ(cube->getFormat(), 12u);
}

} // namespace
