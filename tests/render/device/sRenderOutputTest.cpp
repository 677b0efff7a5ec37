// The screen output passes on the headless device: the output of each
// display (its target, order, technique, constant and quad, and the copy and
// draw the device gets), the frame cache (one capture per request, drawn
// only while captured) and the mip generation level by level.

#include "framework/geometry/ZtStringHash.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/device/RenderTestKit.h"
#include "tests/render/draw/DrawTestKit.h"

#include <cstring>
#include <vector>

using namespace rendertest;
using nDraw::handleIndex;

namespace {

// The effect objects the passes find by name, at indices of a small table.
constexpr u32 TECH_OUTPUT = 20, TECH_OUTPUT_SRGB = 21, CB_OUTPUT = 22, TEX_SOURCE = 23, CB_MIP = 24,
              TECH_DOWN = 25;
constexpr u32 OBJECTS = 64;

u32 hashOf(const char* name) { return crc32(name, 0xFFFFFFFFu) & 0xFFFFF; }
u32 handleOf(const char* name, u32 index) { return (hashOf(name) << 12) | index; }

// What one shader setup of the list was asked for.
struct Seen {
    u32 technique, variant;
    nDraw::RenderTargetView* target;
    nDraw::DepthStencilView* depth;
    u32 sortWord;
    s32 viewport[4];
    uintptr_t source;
    f32 outputScale, mipLevel;
    nDraw::BlendState* blend;
    nDraw::DepthStencilState* depthState;
    u32 stencilRef;
};
std::vector<Seen> gSeen;

f32 firstFloat(uintptr_t block) {
    f32 v = -1.f;
    if (block != 0) std::memcpy(&v, reinterpret_cast<const void*>(block), sizeof v);
    return v;
}

class OutputFixture : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        mTable = std::make_unique<drawtest::ShaderTable>(OBJECTS);
        name(TECH_OUTPUT, "TOutput");
        name(TECH_OUTPUT_SRGB, "TOutputSRGB");
        name(CB_OUTPUT, "CBOutput");
        name(TEX_SOURCE, "tOutputSource");
        name(CB_MIP, "CBMipSource");
        name(TECH_DOWN, "TDownsample");
        gSeen.clear();
        cDraw::sShaderLink.updateShader = [](cDraw* l) {
            const cDrawState& s = l->getState();
            Seen seen{s.mTechnique,
                      s.mVariant,
                      s.mpTarget[0],
                      s.mpDepthTarget,
                      s.mSortWord,
                      {},
                      l->getSlots()[TEX_SOURCE].mValue,
                      firstFloat(l->getSlots()[CB_OUTPUT].mValue),
                      firstFloat(l->getSlots()[CB_MIP].mValue),
                      s.mpBlendState,
                      s.mpDepthStencilState,
                      s.mRenderStateWord & 0xFF};
            std::memcpy(seen.viewport, s.mViewport, sizeof seen.viewport);
            gSeen.push_back(seen);
            // Without an effect no program is chosen: only the target block
            // is written, so that the device gets the draw's targets.
            l->flushTargetBlock();
            return 0u;
        };
    }
    void TearDown() override {
        mRender.reset();
        mTable.reset();
        RenderFixture::TearDown();
    }
    void name(u32 index, const char* text) { mTable->mIds[index].mWord = hashOf(text); }

    // A render system whose first device check built the back buffers, the
    // primary scene and the frame cache.
    sRender* start(u32 flags = sRender::FLAG_NO_RENDER_THREAD) {
        create(flags, false, true);
        mRender->checkDevice();
        EXPECT_NE(mRender->mpPrimaryScene, nullptr);
        return mRender.get();
    }
    void frame() {
        mRender->kick();
        mRender->move();
        mRender->present();
    }
    // The setups of the output techniques (the screen copies left out).
    static std::vector<Seen> outputs() {
        std::vector<Seen> out;
        for (const Seen& s : gSeen)
            if (s.technique != cDraw::SCREEN_TECHNIQUE) out.push_back(s);
        return out;
    }
    std::vector<LogEntry> find(Call call) {
        std::vector<LogEntry> out;
        for (const LogEntry& e : log())
            if (e.call == call) out.push_back(e);
        return out;
    }

    std::unique_ptr<drawtest::ShaderTable> mTable;
};

TEST_F(OutputFixture, EachFrameEndsWithTheOutputTextureDrawnIntoTheBackBuffer) {
    sRender* r = start();
    r->setGamma(2.f);
    clearLog();
    frame();

    const std::vector<Seen> out = outputs();
    ASSERT_EQ(out.size(), 1u);
    const Seen& s = out[0];
    EXPECT_EQ(s.target, r->getDisplay(0).mpBackBuffer);
    EXPECT_EQ(s.depth, nullptr);
    EXPECT_EQ(s.sortWord, (~31u) | 23u); // order all ones, pass 23 kept
    // A window with sRGB handling: the second technique; 1 / 2.0 for gamma.
    EXPECT_EQ(s.technique, handleOf("TOutputSRGB", TECH_OUTPUT_SRGB));
    EXPECT_FLOAT_EQ(s.outputScale, 0.5f);
    EXPECT_EQ(s.source, reinterpret_cast<uintptr_t>(r->mpPrimaryScene->mpPostTarget));
    EXPECT_EQ(s.blend, nullptr);
    EXPECT_EQ(s.depthState, nullptr);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.viewport[i], r->mPresentRect[i]);
    // The output texture is stamped for the frame that samples it.
    EXPECT_EQ(r->mpPrimaryScene->mpPostTarget->getRefFrame(), nDraw::Resource::mCurrentFrame + 1);

    // On the device: the copy of the finished image, then the quad's four
    // vertices drawn into the back buffer over the present rectangle.
    const std::vector<LogEntry> copies = find(Call::StretchRect);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].args[0], u64(r->mScreenSize[0]));
    EXPECT_EQ(copies[0].args[1], u64(r->mScreenSize[1]));
    const u64 backBuffer = u64(uintptr_t(r->getDisplay(0).mpBackBuffer->mpHandle));
    const std::vector<LogEntry> entries = log();
    u64 target = 0, viewportWidth = 0;
    u32 draws = 0;
    bool copied = false;
    for (const LogEntry& e : entries) {
        if (e.call == Call::StretchRect) copied = true;
        if (e.call == Call::SetRenderTarget && e.args[0] == 0) target = e.args[1];
        if (e.call == Call::SetViewport) viewportWidth = e.args[2];
        if (e.call == Call::DrawPrimitive && target == backBuffer) {
            EXPECT_TRUE(copied) << "the output draw comes after the copy";
            EXPECT_EQ(viewportWidth, u64(r->mPresentRect[2] - r->mPresentRect[0]));
            ++draws;
        }
    }
    EXPECT_EQ(draws, 1u);
}

TEST_F(OutputFixture, ASecondDisplayGetsItsOwnCopyAndOutput) {
    sRender::sSubWindow = plat::createWindow(u"RenderTestWindow", u"Sub", 0, 400, 0, 320, 180, plat::kNoWindow);
    ASSERT_NE(sRender::sSubWindow, plat::kNoWindow);
    sRender* r = start();
    sRender::sSubWindow = plat::kNoWindow;
    ASSERT_EQ(r->getDisplayNum(), 2u);
    ASSERT_NE(r->getDisplay(1).mpBackBuffer, nullptr);
    clearLog();
    frame();
    const std::vector<Seen> out = outputs();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].target, r->getDisplay(0).mpBackBuffer);
    EXPECT_EQ(out[1].target, r->getDisplay(1).mpBackBuffer);
    EXPECT_EQ(out[1].source, reinterpret_cast<uintptr_t>(r->mpPrimaryScene->mpPostTarget));
    // The image is copied into the output texture again before the second
    // output: copy, output 0, copy, output 1 on the device.
    const u64 first = u64(uintptr_t(r->getDisplay(0).mpBackBuffer->mpHandle));
    const u64 second = u64(uintptr_t(r->getDisplay(1).mpBackBuffer->mpHandle));
    std::vector<int> order; // 0 copy, 1 draw into display 0, 2 into display 1
    u64 target = 0;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetRenderTarget && e.args[0] == 0) target = e.args[1];
        if (e.call == Call::StretchRect) order.push_back(0);
        if (e.call == Call::DrawPrimitive && (target == first || target == second))
            order.push_back(target == first ? 1 : 2);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 0, 2}));
}

TEST_F(OutputFixture, TheTechniqueAndConstantFollowTheWindowAndSrgbSettings) {
    struct Case {
        u32 flags;
        bool fullScreen;
        f32 gamma;
        u32 technique;
        f32 scale;
    };
    const Case cases[] = {
        {sRender::FLAG_NO_RENDER_THREAD, false, 2.f, TECH_OUTPUT_SRGB, 0.5f},
        {sRender::FLAG_NO_RENDER_THREAD | sRender::FLAG_NO_SRGB, false, 2.f, TECH_OUTPUT, 0.5f},
        {sRender::FLAG_NO_RENDER_THREAD | sRender::FLAG_NO_SRGB, true, 2.f, TECH_OUTPUT_SRGB, 1.f},
        {sRender::FLAG_NO_RENDER_THREAD, false, 0.f, TECH_OUTPUT_SRGB, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SCOPED_TRACE(c.fullScreen);
        mRender.reset();
        start(c.flags);
        if (c.fullScreen) {
            const u32 full[2] = {1280, 720};
            mRender->requestDisplayChange(true, full, false);
            mRender->checkDevice();
        }
        ASSERT_EQ(mRender->isFullScreen(), c.fullScreen);
        mRender->setGamma(c.gamma);
        gSeen.clear();
        frame();
        const std::vector<Seen> out = outputs();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(handleIndex(out[0].technique), c.technique);
        EXPECT_FLOAT_EQ(out[0].outputScale, c.scale);
    }
}

TEST_F(OutputFixture, ACacheRequestCapturesOneFrameAndEndCacheStopsItsDraws) {
    sRender* r = start();
    ASSERT_NE(r->mpFrameCacheBuffer, nullptr);
    r->beginCache();
    r->beginCache();
    frame();
    EXPECT_EQ(r->getFrameCacheState(), sRender::FRAME_CACHE_CAPTURED);
    // The capture quad draws the scene's target texture into the cache with
    // the first technique, before the output of the display.
    std::vector<Seen> out = outputs();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].target, r->mpFrameCacheBuffer->getRTV());
    EXPECT_EQ(handleIndex(out[0].technique), TECH_OUTPUT);
    EXPECT_EQ(out[0].source, reinterpret_cast<uintptr_t>(r->mpPrimaryScene->mpMainTarget));
    EXPECT_EQ(out[1].target, r->getDisplay(0).mpBackBuffer);
    // The floating-point scene target cannot be copied into the 8-bit cache
    // by the device: only the output copy is recorded, and the device
    // refused no copy.
    u32 copies = 0;
    for (const Seen& s : gSeen) copies += s.technique == cDraw::SCREEN_TECHNIQUE ? 1 : 0;
    EXPECT_EQ(copies, 1u);
    for (const LogEntry& e : log())
        if (e.call == Call::StretchRect) EXPECT_EQ(e.note, nullptr);

    // The next frame captures nothing.
    gSeen.clear();
    frame();
    EXPECT_EQ(outputs().size(), 1u);

    // While captured the cache is drawn from and into the given rectangles.
    drawtest::List list;
    list.begin();
    gSeen.clear();
    const s32 destination[4] = {10, 20, 110, 70};
    const s32 source[4] = {0, 0, 160, 90};
    r->drawFrameCache(*list.draw, destination, source);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(handleIndex(gSeen[0].technique), TECH_OUTPUT);
    EXPECT_EQ(gSeen[0].source, reinterpret_cast<uintptr_t>(r->mpFrameCacheBuffer));
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gSeen[0].viewport[i], destination[i]);
    r->endCache();
    gSeen.clear();
    r->drawFrameCache(*list.draw, nullptr, nullptr);
    EXPECT_TRUE(gSeen.empty());
}

class MipFixture : public OutputFixture {
protected:
    void SetUp() override {
        OutputFixture::SetUp();
        start();
        // Vertex memory is there between the kick and the present.
        mRender->kick();
        mList = std::make_unique<drawtest::List>();
        mList->begin();
        gSeen.clear();
    }
    void TearDown() override {
        mList.reset();
        mRender->present();
        for (nDraw::Texture* t : mTextures) t->release();
        OutputFixture::TearDown();
    }
    nDraw::Texture* texture(u32 w, u32 h, u32 levels) {
        auto* t = new nDraw::Texture(w, h, levels, 1, 39, 2, 0, nullptr, nullptr, 0);
        mTextures.push_back(t);
        return t;
    }
    std::unique_ptr<drawtest::List> mList;
    std::vector<nDraw::Texture*> mTextures;
};

TEST_F(MipFixture, EachLevelIsDrawnFromTheLevelAboveAtItsOwnSize) {
    nDraw::Texture* t = texture(8, 4, 4); // 8x4, 4x2, 2x1, 1x1
    ASSERT_EQ(t->getLevelCount(), 4u);
    const u32 technique = handleOf("TDownsample", TECH_DOWN);
    mRender->generateMips(*mList->draw, t, nullptr, technique, 0, 3);
    const s32 sizes[3][2] = {{4, 2}, {2, 1}, {1, 1}};
    ASSERT_EQ(gSeen.size(), 3u);
    for (u32 l = 1; l <= 3; ++l) {
        SCOPED_TRACE(l);
        const Seen& s = gSeen[l - 1];
        EXPECT_EQ(s.target, t->getRTV(l));
        EXPECT_EQ(s.technique, technique);
        EXPECT_EQ(s.variant, 3u);
        EXPECT_FLOAT_EQ(s.mipLevel, f32(l - 1));
        EXPECT_EQ(s.source, reinterpret_cast<uintptr_t>(t));
        const s32 want[4] = {0, 0, sizes[l - 1][0], sizes[l - 1][1]};
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s.viewport[i], want[i]);
    }
}

TEST_F(MipFixture, AWorkTextureTakesEachLevelFirstAndTheSmallestLevelCanBeCleared) {
    nDraw::Texture* t = texture(4, 4, 3); // 4x4, 2x2, 1x1
    nDraw::Texture* work = texture(4, 4, 1);
    const u32 technique = handleOf("TDownsample", TECH_DOWN);
    const u32 tags = mList->draw->mTagNum;
    mRender->generateMips(*mList->draw, t, work, technique, 1, 0);
    // Level 1: the work pass, then the work result into the level; level 2
    // (1 x 1) is cleared, which records one clear command.
    ASSERT_EQ(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[0].target, work->getRTV(0));
    EXPECT_EQ(gSeen[0].technique, technique);
    EXPECT_EQ(gSeen[1].target, t->getRTV(1));
    EXPECT_EQ(handleIndex(gSeen[1].technique), TECH_OUTPUT);
    EXPECT_EQ(gSeen[1].source, reinterpret_cast<uintptr_t>(work));
    EXPECT_EQ(gSeen[2].technique, cDraw::SCREEN_TECHNIQUE); // the clear's own quad
    EXPECT_EQ(gSeen[2].target, t->getRTV(2));
    ASSERT_EQ(mList->draw->mTagNum, tags + 3);
    const auto* clear = static_cast<const nDraw::ClearCommand*>(mList->draw->mpTag[tags + 2].mpCommand);
    EXPECT_EQ((clear->mHeader >> 16) & 15, u32(nDraw::CMD_CLEAR));
    EXPECT_EQ(clear->mFlags, 0x0Fu);
    EXPECT_FLOAT_EQ(clear->mDepth, 1.f);
    EXPECT_EQ(clear->mStencil, 0u);
    for (u32 c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(clear->mColour[c], 1.f);
}

TEST_F(MipFixture, DeviceMipsOrASingleLevelDrawNothing) {
    nDraw::Texture* single = texture(8, 8, 1);
    nDraw::Texture* automatic = texture(8, 8, 4);
    automatic->mbAutoMip = 1;
    const u32 tags = mList->draw->mTagNum;
    mRender->generateMips(*mList->draw, single, nullptr, handleOf("TDownsample", TECH_DOWN), 0, 0);
    mRender->generateMips(*mList->draw, automatic, nullptr, handleOf("TDownsample", TECH_DOWN), 0, 0);
    mRender->generateMips(*mList->draw, nullptr, nullptr, handleOf("TDownsample", TECH_DOWN), 0, 0);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(mList->draw->mTagNum, tags);
}

} // namespace
