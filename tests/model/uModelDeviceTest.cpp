#include "model/uModel.h"

#include "render/object/nDrawTexture.h"
#include "tests/model/MotionTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

using namespace motiontest;

namespace {

class uModelDeviceTest : public drawtest::DeviceFixture {};

} // namespace

TEST_F(uModelDeviceTest, ShaderAttributeTextureHoldsTheJointColours) {
    modtest::ModelRef model(skeleton(3));
    Animated m;
    m.setModel(model.get());
    m.getJointArray()[1].mShaderAttributes = 0xFF800040u;
    m.updateShaderAttrTexture();
    EXPECT_EQ(m.mpShaderAttrTex[0], nullptr) << "switched off: no texture";
    m.mDrawFlagsB |= uBaseModel::B_SHADER_ATTRIBUTES;
    m.updateShaderAttrTexture();
    ASSERT_NE(m.mpShaderAttrTex[0], nullptr);
    m.updateShaderAttrTexture();
    const nDraw::Texture::LockInfo lock = m.mpShaderAttrTex[0]->lock(0, 0, nullptr);
    ASSERT_NE(lock.mpData, nullptr);
    const f32* texel = static_cast<const f32*>(lock.mpData);
    EXPECT_FLOAT_EQ(texel[4 * 1 + 0], 0x40 * 0.003921569f);
    EXPECT_FLOAT_EQ(texel[4 * 1 + 1], 0.f);
    EXPECT_FLOAT_EQ(texel[4 * 1 + 2], 0x80 * 0.003921569f);
    EXPECT_FLOAT_EQ(texel[4 * 1 + 3], 0xFF * 0.003921569f);
    m.mpShaderAttrTex[0]->unlock(0);
    m.mDrawFlagsB &= ~uBaseModel::B_SHADER_ATTRIBUTES;
    m.updateShaderAttrTexture();
    EXPECT_EQ(m.mpShaderAttrTex[0], nullptr);
}
