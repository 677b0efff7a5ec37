// The camera system's texture hooks while a render system exists: the size
// and draw target of a scene texture resource and of a render-target
// texture measured against the render system's own screen.

#include "RenderTestKit.h"

#include "framework/ZtStream.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/rRenderTargetTexture.h"
#include "render/shader/rSceneTexture.h"
#include "runtime/sCamera.h"
#include "tests/render/shader/RtexWriter.h"

using namespace rendertest;

namespace {

TEST_F(RenderFixture, CameraTextureHooksMeasureAndTargetTextureResources) {
    create();
    const sCamera::RenderLink& link = sCamera::sRenderLink;
    ASSERT_NE(link.getTextureSize, nullptr);
    ASSERT_NE(link.getDeviceTexture, nullptr);

    // A scene texture is drawn into through its target set.
    auto* scene = new rSceneTexture;
    ASSERT_TRUE(scene->create(96, 40, 0, 0, 0, 0xFF000000));
    EXPECT_EQ(link.getTextureSize(scene), 96u | (40u << 16));
    EXPECT_EQ(link.getDeviceTexture(scene), static_cast<void*>(scene->getScene()));

    // A render target at half the render system's 320 x 180 screen.
    rtex::Spec spec;
    spec.screen = true;
    spec.width = spec.height = 2048;
    std::string bytes = rtex::write(spec);
    auto* target = new rRenderTargetTexture;
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(target->load(&stream));
    EXPECT_EQ(link.getTextureSize(target), 160u | (90u << 16));
    EXPECT_EQ(link.getDeviceTexture(target), static_cast<void*>(target->getTexture()));

    scene->release();
    target->release();
    mRender.reset();
    EXPECT_EQ(sCamera::sRenderLink.getTextureSize, nullptr);
    EXPECT_EQ(sCamera::sRenderLink.getDeviceTexture, nullptr);
}

} // namespace
