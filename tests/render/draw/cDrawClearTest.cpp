// Clears and texture copies of the draw-command list: the command that takes
// the quad's entry, the states and shader the quad is set up with (seen by a
// shader setup installed by the test), the border bands, the copy rectangle
// rules and the draw state coming back afterwards.

#include "render/draw/cDraw.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace nDraw;

struct Seen {
    u32 technique, variant, layout, topology, stencilRef, blendFactor, encode;
    uintptr_t blend, depthStencil, rasterizer;
};
std::vector<Seen> gSeen;
u32 gCommits = 0;

class cDrawClearTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mMemory = std::make_unique<drawtest::FrameMemory>(1 << 20, 1 << 16, 1 << 12);
        mTable = std::make_unique<drawtest::ShaderTable>(2048);
        mList = std::make_unique<drawtest::List>();
        (*mList).begin();
        gSeen.clear();
        gCommits = 0;
        mSavedLink = cDraw::sShaderLink;
        cDraw::sShaderLink.updateShader = [](cDraw* l) {
            const cDrawState& s = l->getState();
            gSeen.push_back({s.mTechnique, s.mVariant, s.mInputLayout[0], (s.mPipelineFlags >> 21) & 0xFF,
                             s.mRenderStateWord & 0xFF, s.mBlendFactor, s.mTargetEncode,
                             reinterpret_cast<uintptr_t>(s.mpBlendState),
                             reinterpret_cast<uintptr_t>(s.mpDepthStencilState),
                             reinterpret_cast<uintptr_t>(s.mpRasterizerState)});
            return 0u;
        };
        cDraw::sShaderLink.commitDraw = [](cDraw*) { ++gCommits; };
        for (u32 i = 0; i < 4; ++i) {
            mView[i].mSize = 100 | (80 << 16);
            mViewPtr[i] = &mView[i];
        }
        draw()->setRenderTarget(&mView[0], nullptr, 0, 0);
        const s32 viewport[4] = {10, 10, 90, 70};
        draw()->setViewport(viewport);
    }
    void TearDown() override {
        cDraw::sShaderLink = mSavedLink;
        mList.reset();
        mTable.reset();
        mMemory.reset();
        DeviceFixture::TearDown();
    }
    cDraw* draw() { return mList->draw; }
    uintptr_t defaultValue(u32 index) const { return mTable->mSlots[index].mValue; }
    const Command* entry(u32 i) { return draw()->mpTag[i].mpCommand; }

    std::unique_ptr<drawtest::FrameMemory> mMemory;
    std::unique_ptr<drawtest::ShaderTable> mTable;
    std::unique_ptr<drawtest::List> mList;
    cDraw::ShaderLink mSavedLink;
    RenderTargetView mView[4];
    RenderTargetView* mViewPtr[4];
};

TEST_F(cDrawClearTest, AClearTakesTheQuadsEntryAndLeavesTheStateAsItWas) {
    cDrawState before = draw()->getState();
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.f};
    draw()->clear(0x31, colour, 0.5f, 7);
    ASSERT_EQ(draw()->mTagNum, 1u);
    ASSERT_EQ(entry(0)->getKind(), u32(CMD_CLEAR));
    const auto* c = static_cast<const ClearCommand*>(entry(0));
    EXPECT_EQ(c->mFlags, 0x31u);
    EXPECT_FLOAT_EQ(c->mDepth, 0.5f);
    EXPECT_EQ(c->mStencil, 7u);
    EXPECT_EQ(std::memcmp(c->mColour, colour, sizeof(colour)), 0);
    ASSERT_NE(c->mpQuad, nullptr);
    EXPECT_EQ(c->mpQuad->getKind(), u32(CMD_DRAW));
    EXPECT_EQ(c->mpQuad->mCount, 4u);
    // The quad's target block is the state's, viewport included.
    ASSERT_NE(c->mpQuad->mpTargetBlock, nullptr);
    EXPECT_EQ(c->mpQuad->mpTargetBlock->mpTarget[0], &mView[0]);
    EXPECT_EQ(c->mpQuad->mpTargetBlock->mViewport[2], 90);
    // Strip corners with the depth and the colour.
    const auto* v = reinterpret_cast<const f32*>(mMemory->getTempVertexBase() +
                                                 c->mpQuad->mpGeometry->mOffset[0] + c->mpQuad->mStart * 28);
    const f32 corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i * 7 + 0], corners[i][0]);
        EXPECT_FLOAT_EQ(v[i * 7 + 1], corners[i][1]);
        EXPECT_FLOAT_EQ(v[i * 7 + 2], 0.5f);
        EXPECT_FLOAT_EQ(v[i * 7 + 4], 0.5f);
    }
    ASSERT_EQ(gSeen.size(), 1u);
    const Seen& s = gSeen[0];
    EXPECT_EQ(s.technique, cDraw::SCREEN_TECHNIQUE);
    EXPECT_EQ(s.variant, 1u);
    EXPECT_EQ(s.layout, cDraw::SCREEN_INPUT_LAYOUT);
    EXPECT_EQ(s.topology, 4u);
    EXPECT_EQ(s.depthStencil, defaultValue(410));
    EXPECT_EQ(s.stencilRef, 7u);
    EXPECT_EQ(s.rasterizer, defaultValue(414));
    EXPECT_EQ(s.blend, defaultValue(0x335641B8 & 0xFFF));
    EXPECT_EQ(s.blendFactor, 0x00FFFFFFu);
    EXPECT_EQ(gCommits, 1u);

    const cDrawState& after = draw()->getState();
    EXPECT_EQ(after.mTechnique, before.mTechnique);
    EXPECT_EQ(after.mVariant, before.mVariant);
    EXPECT_EQ(after.mpBlendState, before.mpBlendState);
    EXPECT_EQ(after.mpDepthStencilState, before.mpDepthStencilState);
    EXPECT_EQ(after.mInputLayout[0], before.mInputLayout[0]);
    EXPECT_EQ(after.mRenderStateWord & 0xFF, before.mRenderStateWord & 0xFF);
    EXPECT_EQ(after.mSortWord, before.mSortWord);
    EXPECT_EQ(std::memcmp(after.mViewport, before.mViewport, sizeof(after.mViewport)), 0);
    EXPECT_EQ(draw()->getStackDepth(), 0u);
}

TEST_F(cDrawClearTest, DepthStencilBlendAndVariantFollowTheFlagsAndTargets) {
    const u32 blend[16] = {0x52518170, 0x335641B8, 0xF34B31B9, 0x804251BA, 0x66FC51BB, 0x15F531BC,
                           0xD5E841BD, 0xA6E121BE, 0x862971BF, 0xF52011C0, 0x353D61C1, 0x463401C2,
                           0xA08A01C3, 0xD38361C4, 0x139E11C5, 0x4D2C8162};
    struct Case {
        u32 flags, object, reference;
    };
    const Case cases[] = {{0x0F, 405, 0}, {0x10, 409, 0}, {0x20, 413, 9}, {0x30, 410, 9}};
    const f32 colour[4] = {};
    for (const Case& c : cases) {
        gSeen.clear();
        draw()->clear(c.flags, colour, 1.f, 9);
        ASSERT_EQ(gSeen.size(), 1u);
        EXPECT_EQ(gSeen[0].depthStencil, defaultValue(c.object)) << c.flags;
        EXPECT_EQ(gSeen[0].stencilRef, c.reference) << c.flags;
    }
    for (u32 mask = 0; mask < 16; ++mask) {
        gSeen.clear();
        draw()->clear(mask, colour, 1.f, 0);
        ASSERT_EQ(gSeen.size(), 1u);
        EXPECT_EQ(gSeen[0].blend, defaultValue(blend[mask] & 0xFFF)) << mask;
    }
    const u32 variant[5] = {0, 1, 14, 15, 16};
    for (u32 count = 1; count <= 4; ++count) {
        gSeen.clear();
        draw()->setRenderTargets(count, mViewPtr, nullptr, 0, 0);
        draw()->clear(0x0F, colour, 1.f, 0);
        ASSERT_EQ(gSeen.size(), 1u);
        EXPECT_EQ(gSeen[0].variant, variant[count]) << count;
    }
}

TEST_F(cDrawClearTest, ClearBordersClearsTheBandsOutsideTheViewport) {
    const f32 colour[4] = {};
    const s32 full[4] = {0, 0, 100, 80};
    draw()->setViewport(full);
    draw()->clearBorders(0x0F, colour, 1.f, 0);
    EXPECT_EQ(draw()->mTagNum, 0u);

    const s32 left[4] = {0, 10, 60, 70};
    draw()->setViewport(left);
    draw()->clearBorders(0x0F, colour, 1.f, 0);
    ASSERT_EQ(draw()->mTagNum, 3u);
    const s32 bands[3][4] = {{0, 0, 100, 10}, {0, 70, 100, 80}, {60, 0, 100, 80}};
    for (u32 i = 0; i < 3; ++i) {
        const auto* c = static_cast<const ClearCommand*>(entry(i));
        ASSERT_EQ(c->getKind(), u32(CMD_CLEAR));
        EXPECT_EQ(std::memcmp(c->mpQuad->mpTargetBlock->mViewport, bands[i], sizeof(bands[i])), 0) << i;
    }
    EXPECT_EQ(std::memcmp(draw()->getState().mViewport, left, sizeof(left)), 0);
}

TEST_F(cDrawClearTest, CopyRectanglesAreCheckedAndClipped) {
    auto* texture = new Texture(64, 48, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    ASSERT_NE(texture->getRTV(), nullptr);
    struct Case {
        const char* name;
        s32 source[4];
        s32 destination[2];
        bool recorded;
        s32 wantSource[4];
        s32 wantDestination[2];
    };
    const Case cases[] = {
        {"inside", {10, 10, 30, 20}, {5, 6}, true, {10, 10, 30, 20}, {5, 6}},
        {"empty", {10, 10, 10, 20}, {0, 0}, false, {}, {}},
        {"inverted", {30, 20, 10, 10}, {0, 0}, false, {}, {}},
        {"past the target", {90, 70, 120, 100}, {0, 0}, true, {90, 70, 100, 80}, {0, 0}},
        {"past the texture", {0, 0, 100, 80}, {40, 40}, true, {0, 0, 24, 8}, {40, 40}},
        {"negative source", {-5, -3, 10, 10}, {0, 0}, true, {0, 0, 10, 10}, {5, 3}},
        {"negative destination", {0, 0, 10, 10}, {-4, 0}, true, {4, 0, 10, 10}, {0, 0}},
        {"destination outside", {0, 0, 10, 10}, {64, 0}, false, {}, {}},
    };
    for (const Case& c : cases) {
        const u32 before = draw()->mTagNum;
        draw()->copyTargetRect(c.source, c.destination, texture, 0, 0);
        if (!c.recorded) {
            EXPECT_EQ(draw()->mTagNum, before) << c.name;
            continue;
        }
        ASSERT_EQ(draw()->mTagNum, before + 1) << c.name;
        const auto* copy = static_cast<const CopyCommand*>(entry(before));
        ASSERT_EQ(copy->getKind(), u32(CMD_COPY)) << c.name;
        EXPECT_EQ(copy->mpTexture, texture);
        EXPECT_EQ(std::memcmp(copy->mSource, c.wantSource, sizeof(c.wantSource)), 0) << c.name;
        EXPECT_EQ(std::memcmp(copy->mDestination, c.wantDestination, sizeof(c.wantDestination)), 0) << c.name;
    }
    // A depth copy takes the whole target, but an inverted rectangle still
    // records nothing.
    const s32 inverted[4] = {8, 8, 4, 4}, some[4] = {0, 0, 4, 4}, origin[2] = {0, 0};
    u32 at = draw()->mTagNum;
    draw()->copyTargetRect(inverted, origin, texture, 4, 0);
    EXPECT_EQ(draw()->mTagNum, at);
    draw()->copyTargetRect(some, origin, texture, 4, 0);
    EXPECT_EQ(draw()->mTagNum, at + 1);
    // Never onto itself: the texture bound as colour target 0.
    draw()->setRenderTarget(texture->getRTV(), nullptr, 0, 0);
    const u32 before = draw()->mTagNum;
    draw()->copyTargetToTexture(texture, 0, 0);
    EXPECT_EQ(draw()->mTagNum, before);
    // The whole-texture form copies the texture's size.
    auto* other = new Texture(32, 16, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    draw()->copyTargetToTexture(other, 0, 0);
    ASSERT_EQ(draw()->mTagNum, before + 1);
    const auto* copy = static_cast<const CopyCommand*>(entry(before));
    const s32 whole[4] = {0, 0, 32, 16};
    EXPECT_EQ(std::memcmp(copy->mSource, whole, sizeof(whole)), 0);
    EXPECT_EQ(gSeen.back().variant, 1u);
    EXPECT_EQ(gSeen.back().blend, defaultValue(354));
    EXPECT_EQ(gSeen.back().depthStencil, defaultValue(405));
    texture->release();
    other->release();
}

TEST_F(cDrawClearTest, OutsideTheKeyRangeNothingIsRecorded) {
    draw()->setKeyRange(true, 20, 0, 21, 0);
    const f32 colour[4] = {};
    draw()->clear(0x3F, colour, 1.f, 0);
    draw()->clearBorders(0x3F, colour, 1.f, 0);
    auto* texture = new Texture(64, 48, 1, 1, 39, 2, 0, nullptr, nullptr, 0);
    draw()->copyTargetToTexture(texture, 0, 0);
    EXPECT_EQ(draw()->mTagNum, 0u);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_NE(draw()->getState().mDrawOption & cDrawState::OPTION_KEY_REFUSED, 0u);
    texture->release();
}

} // namespace
