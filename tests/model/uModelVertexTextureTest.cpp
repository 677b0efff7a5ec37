// The animated model's vertex-deformation textures on a headless device.
#include "model/rModel.h"
#include "model/uModel.h"
#include "render/object/nDrawTexture.h"
#include "tests/model/ModelTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

class uModelVertexTextureTest : public drawtest::DeviceFixture {};

Model withVertexTextures(bool extra) {
    Model m;
    m.joints.resize(2);
    m.joints[1].no = 1, m.joints[1].parent = 0;
    m.extra = extra;
    m.extraSize[0] = 8, m.extraSize[1] = 4;
    return m;
}

} // namespace

TEST_F(uModelVertexTextureTest, MadeWithTheModelSharedScratchReleasedWithIt) {
    ModelRef r(withVertexTextures(true));
    ASSERT_NE(r.get(), nullptr);
    ASSERT_EQ(r.get()->getVertexTextureWidth(), 8u);
    uModel a, b;
    a.setModel(r.get());
    b.setModel(r.get());
    for (u32 i = 0; i < 5; ++i) {
        ASSERT_NE(a.mpVertexTex[i], nullptr) << i;
        EXPECT_EQ(a.mpVertexTex[i]->getWidth(), 8u) << i;
        EXPECT_EQ(a.mpVertexTex[i]->getHeight(), 4u) << i;
        EXPECT_EQ(a.mpVertexTex[i]->getLevelCount(), 1u) << i;
        EXPECT_NE(a.mpVertexTex[i]->getRTV(), nullptr) << "a render target " << i;
    }
    EXPECT_TRUE(a.mpVertexTex[4]->isNamed());
    EXPECT_FALSE(a.mpVertexTex[0]->isNamed());
    EXPECT_NE(a.mpVertexTex[0], a.mpVertexTex[1]);
    EXPECT_EQ(a.mpVertexTex[4]->getTexture2D(), b.mpVertexTex[4]->getTexture2D()) << "one scratch target for all";
    EXPECT_NE(a.mpVertexTex[0]->getTexture2D(), b.mpVertexTex[0]->getTexture2D());
    // A model resource without vertex-texture data has none.
    ModelRef plain(withVertexTextures(false));
    a.setModel(plain.get());
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(a.mpVertexTex[i], nullptr) << i;
    b.setModel(nullptr);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(b.mpVertexTex[i], nullptr) << i;
}

TEST(uModelVertexTextureNoDevice, FailedCreationLeavesNoTexture) {
    nDraw::Device::resetLink();
    ModelRef r(withVertexTextures(true));
    ASSERT_NE(r.get(), nullptr);
    uModel a;
    a.setModel(r.get());
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(a.mpVertexTex[i], nullptr) << i;
}
