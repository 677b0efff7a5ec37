// The screen quad of the output passes (its viewport, layout, strip topology
// and the texture coordinates written into vertex memory) and the output
// constant of the display pass.

#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

#include "render/device/sRender.h"
#include "render/object/nDrawTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace nDraw;

struct Seen {
    u32 layout, topology;
    s32 viewport[4];
    u32 vertexUsed;
};
std::vector<Seen> gSeen;
u32 gCommits = 0;
drawtest::FrameMemory* gMemory = nullptr;

class sRenderScreenQuadTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        drawtest::DeviceFixture::SetUp();
        mMemory = std::make_unique<drawtest::FrameMemory>(1 << 20, 1 << 16, 1 << 12);
        gMemory = mMemory.get();
        mTable = std::make_unique<drawtest::ShaderTable>(2048);
        mList = std::make_unique<drawtest::List>();
        mList->begin();
        gSeen.clear();
        gCommits = 0;
        mSavedLink = cDraw::sShaderLink;
        cDraw::sShaderLink.updateShader = [](cDraw* l) {
            const cDrawState& s = l->getState();
            Seen seen{s.mInputLayout[0] & 0xFF, (s.mPipelineFlags >> 21) & 0xFF, {}, gMemory->vertexUsed()};
            std::memcpy(seen.viewport, s.mViewport, sizeof seen.viewport);
            gSeen.push_back(seen);
            return 0u;
        };
        cDraw::sShaderLink.commitDraw = [](cDraw*) { ++gCommits; };
        mView.mSize = 1280 | (720 << 16);
        draw()->setRenderTarget(&mView, nullptr, 0, 0);
    }
    void TearDown() override {
        cDraw::sShaderLink = mSavedLink;
        mList.reset();
        mTable.reset();
        gMemory = nullptr;
        mMemory.reset();
        drawtest::DeviceFixture::TearDown();
    }
    cDraw* draw() { return mList->draw; }
    // The four vertices the last quad wrote, {x, y, u, v} each: the list
    // hands out its vertex window in order.
    std::vector<f32> lastQuad() {
        if (draw()->mpVertex == nullptr || draw()->mpVertex - draw()->mpVertexBase < 64) return {};
        const auto* v = reinterpret_cast<const f32*>(draw()->mpVertex - 64);
        return std::vector<f32>(v, v + 16);
    }

    std::unique_ptr<drawtest::FrameMemory> mMemory;
    std::unique_ptr<drawtest::ShaderTable> mTable;
    std::unique_ptr<drawtest::List> mList;
    cDraw::ShaderLink mSavedLink;
    RenderTargetView mView;
};

TEST_F(sRenderScreenQuadTest, TheQuadCoversTheViewportAndSamplesTheSourceRectangle) {
    struct Case {
        s32 source[4];
        s32 size[2];
        f32 uMin, vMin, uMax, vMax;
    };
    const Case cases[] = {
        {{0, 0, 640, 360}, {1280, 720}, 0.f, 0.f, 0.5f, 0.5f},
        {{0, 0, 1280, 720}, {1280, 720}, 0.f, 0.f, 1.f, 1.f},
        {{64, 32, 128, 96}, {256, 128}, 0.25f, 0.25f, 0.5f, 0.75f},
    };
    const s32 viewport[4] = {100, 50, 740, 410};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source[2]);
        gSeen.clear();
        gCommits = 0;
        const u32 tags = draw()->mTagNum;
        sRender::drawScreenQuad(*draw(), viewport, c.source, c.size, 0);
        ASSERT_EQ(gSeen.size(), 1u);
        EXPECT_EQ(gSeen[0].layout, 4u);
        EXPECT_EQ(gSeen[0].topology, 4u); // triangle strip
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gSeen[0].viewport[i], viewport[i]);
        EXPECT_EQ(gCommits, 1u);
        EXPECT_EQ(draw()->mTagNum, tags + 1); // one draw recorded
        const std::vector<f32> q = lastQuad();
        ASSERT_EQ(q.size(), 16u);
        const f32 expected[16] = {-1.f, 1.f,  c.uMin, c.vMin, -1.f, -1.f, c.uMin, c.vMax,
                                  1.f,  1.f,  c.uMax, c.vMin, 1.f,  -1.f, c.uMax, c.vMax};
        for (u32 i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(q[i], expected[i]) << "float " << i;
    }
}

TEST_F(sRenderScreenQuadTest, NoVertexMemoryOrNoTextureSizeWritesNothing) {
    const s32 viewport[4] = {0, 0, 1280, 720};
    const s32 source[4] = {0, 0, 1280, 720};
    const s32 empty[2] = {0, 720};
    sRender::drawScreenQuad(*draw(), viewport, source, empty, 0);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(mMemory->vertexUsed(), 0u);

    // Vertex memory used up: the draw is set up and committed, nothing written.
    const u32 before = mMemory->vertexUsed();
    while (mMemory->allocTempVertexMemory(4096) != nullptr) {
    }
    const s32 size[2] = {1280, 720};
    const u32 tags = draw()->mTagNum;
    sRender::drawScreenQuad(*draw(), viewport, source, size, 0);
    EXPECT_EQ(draw()->mTagNum, tags);
    EXPECT_GE(mMemory->vertexUsed(), before);
}

TEST(sRenderOutputConstant, FullScreenIsOneAndAWindowTakesTheReciprocalGamma) {
    struct Case {
        bool fullScreen;
        f32 gamma, expected;
    };
    const Case cases[] = {
        {false, 2.f, 0.5f}, {false, 1.f, 1.f}, {false, 0.8f, 1.25f}, {true, 2.f, 1.f},
        {false, 0.f, 1.f},  {false, -1.f, 1.f}, {false, std::nanf(""), 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gamma);
        EXPECT_FLOAT_EQ(sRender::outputConstant(c.fullScreen, c.gamma), c.expected);
    }
}

} // namespace
