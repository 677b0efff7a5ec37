#include "RenderTestKit.h"
#include "runtime/sCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace rendertest;

struct CaptureReadBack : RenderFixture {};

TEST_F(CaptureReadBack, TheCaptureTargetIsACopyOfThePresentedBackBuffer) {
    create();
    Surface* depthSurface = nullptr;
    ASSERT_EQ(device()->createDepthStencilSurface(mRender->mBackBufferSize[0], mRender->mBackBufferSize[1], FMT_D24S8,
                                                  MULTISAMPLE_NONE, 0, false, &depthSurface),
              RES_OK);
    ASSERT_EQ(device()->setDepthStencilSurface(depthSurface), RES_OK);
    ASSERT_EQ(device()->beginScene(), RES_OK);
    ASSERT_EQ(device()->clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF102030u, 0.5f, 0), RES_OK);
    ASSERT_EQ(device()->endScene(), RES_OK);
    sCapture::Image image = {};
    ASSERT_TRUE(sCapture::sRenderLink.lockCaptureTarget(&image));
    EXPECT_EQ(image.mWidth, mRender->mBackBufferSize[0]);
    EXPECT_EQ(image.mHeight, mRender->mBackBufferSize[1]);
    u32 texel;
    std::memcpy(&texel, image.mpData + size_t(image.mHeight - 1) * image.mPitch + (image.mWidth - 1) * 4, 4);
    EXPECT_EQ(texel & 0xFFFFFF, 0x102030u);
    u8 rgba[4];
    u8 gamma[256] = {};
    ASSERT_TRUE(sCapture::decodeTexel(image.mpData, image.mFormat, gamma, false, rgba));
    EXPECT_EQ(rgba[0], 0x10);
    EXPECT_EQ(rgba[2], 0x30);
    sCapture::sRenderLink.unlockCaptureTarget();

    // A D24S8 surface cannot be locked: the depth read-back refuses (and the
    // capture writes no depth file) instead of reading what it cannot.
    sCapture::Image depth = {};
    EXPECT_FALSE(sCapture::sRenderLink.lockDepthTarget(&depth));
    device()->setDepthStencilSurface(nullptr);
    EXPECT_FALSE(sCapture::sRenderLink.lockDepthTarget(&depth)) << "no depth surface";
    depthSurface->release();
    mRender.reset();
    EXPECT_FALSE(sCapture::sRenderLink.lockCaptureTarget(&image)) << "no render system, no target";
}

} // namespace
