// Clears recorded by the draw list and executed by the render system on the
// headless device: the target holds the clear colour inside the viewport
// and its old contents outside, and clearBorders fills exactly the bands
// around the viewport.

#include "RenderTestKit.h"

#include "render/draw/cDraw.h"
#include "render/object/nDrawTexture.h"

#include <vector>

using namespace rendertest;

namespace {

struct ClearReadBack : RenderFixture {
    static constexpr u32 W = 40, H = 30;

    void SetUp() override {
        RenderFixture::SetUp();
        create();
        ASSERT_EQ(device()->createRenderTarget(W, H, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &mSurface), RES_OK);
        mView = new nDraw::RenderTargetView(mSurface, W, H);
        // The kick locks the frame's vertex memory that the clear quads take.
        mRender->kick();
        mList = static_cast<cDraw*>(cDraw::DTI.newInstance());
        mEntries.resize(256);
        mList->begin(mEntries.data(), u32(mEntries.size()));
        mList->setRenderTarget(mView, nullptr, 0, 0);
    }
    void TearDown() override {
        delete mList;
        mView->release();
        mSurface->release();
        RenderFixture::TearDown();
    }
    void execute() {
        ASSERT_GT(mList->mTagNum, 0u);
        sRender::Context context;
        mRender->beginDeviceContext(context);
        device()->beginScene();
        mRender->renderList(mList->mpTag, mList->mTagNum, context);
        device()->endScene();
        mList->mTagNum = 0;
    }
    u32 texel(u32 x, u32 y) {
        u32 v = 0;
        EXPECT_TRUE(mLayer.readTexel(mSurface, x, y, 0, &v));
        return v;
    }

    Surface* mSurface = nullptr;
    nDraw::RenderTargetView* mView = nullptr;
    cDraw* mList = nullptr;
    std::vector<nDraw::Entry> mEntries;
};

TEST_F(ClearReadBack, ClearsInsideTheViewportAndBordersAround) {
    const f32 red[4] = {1.f, 0.f, 0.f, 1.f}, blue[4] = {0.f, 0.f, 1.f, 1.f}, green[4] = {0.f, 1.f, 0.f, 1.f};
    const s32 full[4] = {0, 0, s32(W), s32(H)};
    mList->setViewport(full);
    mList->clear(0x01, red, 1.f, 0);
    const s32 inner[4] = {10, 5, 30, 20};
    mList->setViewport(inner);
    mList->clear(0x01, blue, 1.f, 0);
    execute();
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 20;
            ASSERT_EQ(texel(x, y), inside ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
        }

    mList->clearBorders(0x01, green, 1.f, 0);
    execute();
    for (u32 y = 0; y < H; ++y)
        for (u32 x = 0; x < W; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 20;
            ASSERT_EQ(texel(x, y), inside ? 0xFF0000FFu : 0xFF00FF00u) << x << "," << y;
        }
}

} // namespace
