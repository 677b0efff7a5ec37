// Draw state: scenes and passes, targets, viewport constants, key range,
// fade and queries.

#include "render/draw/cDraw.h"

#include "render/object/nDrawQuery.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace nDraw;

namespace {

// A texture with one render-target or depth-stencil view of its size.
struct TestTexture {
    TestTexture(u32 w, u32 h, u32 misc, bool depth) {
        texture.mSizeWord = w | (h << 16);
        texture.MiscFlags = misc;
        texture.mViewNum = 1;
        rtv.mpTexture = &texture;
        rtv.mSize = w | (h << 16);
        rtv.mMiscFlags = misc;
        rtvs[0] = &rtv;
        texture.mpRTV = rtvs;
        if (depth) {
            dsv.mpTexture = &texture;
            dsv.mWidth = u16(w);
            dsv.mHeight = u16(h);
            dsv.mMiscFlags = misc;
            dsvs[0] = &dsv;
            texture.mpDSV = dsvs;
            if ((misc & 0x80) == 0) texture.mpRTV = nullptr;
        }
    }
    // The views and their arrays belong to this fixture, not to the texture.
    ~TestTexture() {
        texture.mpRTV = nullptr;
        texture.mpDSV = nullptr;
        texture.mViewNum = 0;
    }
    Texture texture;
    RenderTargetView rtv;
    DepthStencilView dsv;
    RenderTargetView* rtvs[1] = {};
    DepthStencilView* dsvs[1] = {};
};

class cDrawStateTest : public ::testing::Test {
protected:
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    drawtest::ShaderTable mShader{1024};
    drawtest::List mList{1024};
    cDraw* d = nullptr;
    s32 mSavedFrame = 0;

    void SetUp() override {
        mSavedFrame = Resource::mCurrentFrame;
        Resource::mCurrentFrame = 40;
        mList.begin();
        d = mList.draw;
    }
    void TearDown() override { Resource::mCurrentFrame = mSavedFrame; }

    cDrawState& s() { return d->getState(); }
    const f32* viewportBlock() {
        return reinterpret_cast<const f32*>(d->getSlots()[handleIndex(cDraw::HANDLE_VIEWPORT)].mValue);
    }
    const f32* alphaBlock() {
        return reinterpret_cast<const f32*>(d->getSlots()[handleIndex(cDraw::HANDLE_ALPHA)].mValue);
    }
};

TEST_F(cDrawStateTest, SetSceneStampsItAndSelectsPassOne) {
    Scene scene;
    s().mSortWord = 7 | (123u << 5);
    s().mDrawMask = 4;
    d->setScene(&scene);
    EXPECT_EQ(s().mpScene, &scene);
    EXPECT_EQ(s().mSortWord, 1u | (123u << 5));
    EXPECT_EQ(s().mDrawMask, 1u);
    EXPECT_EQ(scene.getRefFrame(), 41);
}

TEST_F(cDrawStateTest, ScenePassBindsItsTargetsWithItsFlags) {
    struct Case {
        const char* name;
        u32 option, pass, transMode;
        u8 reduction;
        u32 bindingFlags;
    };
    const Case cases[] = {
        {"plain pass", 0, 4, 0, 0, 3},
        {"pre-pass copies in pass 11", 0x10000, 11, 0, 0, 0x43},
        {"pre-pass option outside 11 and 12", 0x10000, 13, 0, 0, 3},
        {"half resolution translucent pass 9", 0x6000, 9, 0, 0, 0x23},
        {"translucent at full size", 0x6000, 9, 2, 0, 3},
        {"reduction pass 18", 0, 18, 0, 1, 0x23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestTexture colour(640, 360, 0, false), depth(640, 360, 0, true);
        Scene scene;
        scene.mOption = c.option;
        scene.mTransMode = c.transMode;
        scene.mbReduction = c.reduction;
        scene.mPass[c.pass][0] = &colour.texture;
        scene.mpPassDepth[c.pass] = &depth.texture;
        d->begin(mList.entries.data(), 1024);
        d->setScene(&scene);
        d->setScenePass(c.pass, false);
        EXPECT_EQ(s().getPass(), c.pass);
        EXPECT_EQ(s().mpTarget[0], &colour.rtv);
        EXPECT_EQ(s().mpDepthTarget, &depth.dsv);
        EXPECT_EQ((s().mTargetFlags >> 4) & 0xFFF, c.bindingFlags);
        EXPECT_EQ(s().mTargetFlags & 7, 1u);
        EXPECT_EQ(s().mTargetWidth, 640u);
    }
}

TEST_F(cDrawStateTest, ScenePassIsLeftAloneUnlessForcedOrChanged) {
    TestTexture a(64, 64, 0, false), b(32, 32, 0, false);
    Scene scene;
    scene.mPass[5][0] = &a.texture;
    d->setScene(&scene);
    d->setScenePass(5, false);
    ASSERT_EQ(s().mpTarget[0], &a.rtv);
    scene.mPass[5][0] = &b.texture;
    d->setScenePass(5, false);
    EXPECT_EQ(s().mpTarget[0], &a.rtv);
    d->setScenePass(5, true);
    EXPECT_EQ(s().mpTarget[0], &b.rtv);
    // A pass without targets only changes the pass bits.
    d->setScenePass(6, false);
    EXPECT_EQ(s().getPass(), 6u);
    EXPECT_EQ(s().mpTarget[0], &b.rtv);
    // Without a scene likewise; passes beyond the table bind nothing.
    d->setScenePass(30, false);
    EXPECT_EQ(s().getPass(), 30u);
    EXPECT_EQ(s().mpTarget[0], &b.rtv);
}

TEST_F(cDrawStateTest, ScenePassWithSeveralColourTargetsBindsThemAll) {
    TestTexture t0(128, 64, 1u << 20, false), t1(128, 64, (2u << 20) | 0x80000000u, false),
        t2(128, 64, 11u << 20, false);
    Scene scene;
    scene.mPass[3][0] = &t0.texture;
    scene.mPass[3][1] = &t1.texture;
    scene.mPass[3][2] = &t2.texture;
    d->setScene(&scene);
    d->setScenePass(3, false);
    EXPECT_EQ(s().mTargetFlags & 7, 3u);
    EXPECT_EQ(s().mpTarget[2], &t2.rtv);
    EXPECT_EQ(s().mpTarget[3], nullptr);
    EXPECT_EQ(s().mTargetEncode, 1u | (2u << 4) | (11u << 8));
    EXPECT_EQ(t1.rtv.getRefFrame(), 41);
    // Each new target resets the target-dependent slots by its own flag: the
    // last one has none.
    EXPECT_EQ(d->getSlots()[357].mValue, mShader.mSlots[357].mValue);
    d->getSlots()[357] = {9, 9};
    RenderTargetView* views[2] = {&t0.rtv, &t1.rtv};
    d->setRenderTargets(2, views, nullptr, 3, 0);
    EXPECT_EQ(d->getSlots()[357].mValue, 9u); // unchanged targets reset nothing
    views[0] = &t1.rtv;
    d->setRenderTargets(2, views, nullptr, 3, 0);
    EXPECT_EQ(d->getSlots()[357].mValue, mShader.mSlots[400].mValue);
    EXPECT_EQ(s().mpTarget[2], nullptr);
}

TEST_F(cDrawStateTest, BindingTheSameTargetTwiceChangesNothing) {
    TestTexture t(100, 50, 0, false);
    d->setRenderTarget(&t.rtv, nullptr, 3, 0);
    s().mTargetFlags &= ~cDrawState::TARGET_DIRTY;
    const uintptr_t block = d->getSlots()[handleIndex(cDraw::HANDLE_VIEWPORT)].mValue;
    d->setRenderTarget(&t.rtv, nullptr, 3, 0);
    EXPECT_EQ(s().mTargetFlags & cDrawState::TARGET_DIRTY, 0u);
    EXPECT_EQ(d->getSlots()[handleIndex(cDraw::HANDLE_VIEWPORT)].mValue, block);
    // Other flags rewrite the binding flags.
    d->setRenderTarget(&t.rtv, nullptr, 0x23, 0);
    EXPECT_EQ(s().mTargetFlags, (0x23u << 4) | 1u | cDrawState::TARGET_DIRTY);
}

TEST_F(cDrawStateTest, HalvedRectanglesRoundTowardZero) {
    const s32 rect[4] = {-3, -3, 5, 5};
    d->setViewport(rect);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(s().mHalfViewport[i], (i < 2 ? -1 : 2)) << i;
    EXPECT_EQ(s().mViewport[2], 5);
}

TEST_F(cDrawStateTest, ViewportBeforeTheTargetFeedsTheTargetsConstants) {
    const uintptr_t before = d->getSlots()[handleIndex(cDraw::HANDLE_VIEWPORT)].mValue;
    const s32 rect[4] = {64, 32, 704, 392};
    s().mTargetFlags = 0;
    d->setViewport(rect);
    // No target size yet: only the rectangles change.
    EXPECT_EQ(d->getSlots()[handleIndex(cDraw::HANDLE_VIEWPORT)].mValue, before);
    EXPECT_EQ(s().mTargetFlags, cDrawState::TARGET_DIRTY);

    TestTexture t(1280, 720, 0, false);
    d->setRenderTarget(&t.rtv, nullptr, 3, 0);
    const f32* v = viewportBlock();
    ASSERT_NE(reinterpret_cast<uintptr_t>(v), before);
    // 640 x 360 pixels at (64, 32) of 1280 x 720.
    const f32 expected[10] = {1.2f, -(1.f + 32.f / 180.f), 0.25f, -0.25f, 1280.f, 720.f,
                              1.f / 1280.f, 1.f / 720.f, 1.f / 640.f, 1.f / 360.f};
    for (u32 i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << i;
    // The object's other words come from its defaults.
    EXPECT_EQ(v[12], mShader.defaultBlock(handleIndex(cDraw::HANDLE_VIEWPORT))[12]);
    EXPECT_EQ(s().mPipelineFlags & 1, 1u);
}

TEST_F(cDrawStateTest, ATargetBoundBeforeAnyViewportGivesFloatInfinities) {
    TestTexture t(320, 240, 0, false);
    d->setRenderTarget(&t.rtv, nullptr, 3, 0);
    const f32* v = viewportBlock();
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_TRUE(std::isinf(v[8]));
    EXPECT_FLOAT_EQ(v[4], 320.f);
    EXPECT_FLOAT_EQ(v[7], 1.f / 240.f);
}

TEST_F(cDrawStateTest, ViewportChangesKeepTheSizeWordsAndHalfBindingsUseTheHalvedRectangle) {
    TestTexture t(1000, 500, 0, false);
    const s32 full[4] = {0, 0, 1000, 500};
    d->setViewport(full);
    d->setRenderTarget(&t.rtv, nullptr, 0x20 | 3, 0); // half-resolution binding
    const f32* v = viewportBlock();
    // R = {0, 0, 500, 250}: sx = 500 / 1000 / 2.
    EXPECT_FLOAT_EQ(v[2], 0.25f);
    EXPECT_FLOAT_EQ(v[8], 1.f / 500.f);
    const s32 inner[4] = {100, 50, 600, 450};
    d->setViewport(inner);
    const f32* u = viewportBlock();
    ASSERT_NE(u, v);
    // R = {50, 25, 300, 225}; words 8 and 9 from the full rectangle.
    EXPECT_FLOAT_EQ(u[0], 50.f / 1000.f / 0.125f + 1.f);
    EXPECT_FLOAT_EQ(u[2], 0.125f);
    EXPECT_FLOAT_EQ(u[3], -0.2f);
    EXPECT_FLOAT_EQ(u[4], 1000.f);
    EXPECT_FLOAT_EQ(u[8], 1.f / 500.f);
    EXPECT_FLOAT_EQ(u[9], 1.f / 400.f);
    // The same size again: a copy with new size words only.
    TestTexture other(1000, 500, 0, false);
    d->setRenderTarget(&other.rtv, nullptr, 0x20 | 3, 0);
    const f32* w = viewportBlock();
    ASSERT_NE(w, u);
    EXPECT_EQ(w[0], u[0]);
    EXPECT_EQ(w[9], u[9]);
}

TEST_F(cDrawStateTest, NewTargetsResetTheTargetDependentSlots) {
    TestTexture plain(16, 16, 0, false), alternative(16, 16, 0x80000000u, false);
    for (const auto& pair : cDraw::TARGET_GROUP) d->getSlots()[pair[0]] = {1, 1};
    d->setRenderTarget(&alternative.rtv, nullptr, 3, 0);
    for (const auto& pair : cDraw::TARGET_GROUP)
        EXPECT_EQ(d->getSlots()[pair[0]].mValue, mShader.mSlots[pair[1]].mValue) << pair[0];
    d->setRenderTarget(&plain.rtv, nullptr, 3, 0);
    for (const auto& pair : cDraw::TARGET_GROUP)
        EXPECT_EQ(d->getSlots()[pair[0]].mValue, mShader.mSlots[pair[0]].mValue) << pair[0];
    // A null target leaves the group alone.
    d->getSlots()[357] = {5, 5};
    d->setRenderTarget(nullptr, nullptr, 3, 0);
    EXPECT_EQ(d->getSlots()[357].mValue, 5u);
    EXPECT_EQ(s().mTargetEncode, 13u);
    EXPECT_EQ(s().mTargetWidth, 1u);
}

TEST_F(cDrawStateTest, EncodeModeChangesAskForAnotherProgram) {
    TestTexture srgb(8, 8, 5u << 20, false);
    s().mPipelineFlags = 0;
    d->setRenderTarget(&srgb.rtv, nullptr, 3, 0);
    EXPECT_EQ(s().mTargetEncode, 5u);
    EXPECT_EQ(s().mPipelineFlags & 3, 3u);
    EXPECT_EQ(srgb.rtv.getRefFrame(), 41);
}

TEST_F(cDrawStateTest, DepthTargetsSetThePassCopyTargets) {
    TestTexture colour(64, 64, 0, false), depth(64, 64, 0, true), readable(64, 64, 0x80, true);
    d->setRenderTarget(&colour.rtv, &depth.dsv, 1, 0);
    EXPECT_EQ(s().mpPassColour, &colour.rtv);
    EXPECT_EQ(s().mpPassDepth, &depth.dsv);
    EXPECT_EQ(depth.dsv.getRefFrame(), 41);
    // A depth texture readable as colour is drawn to through its colour view.
    d->setRenderTarget(&colour.rtv, &readable.dsv, 2, 0);
    EXPECT_EQ(s().mpPassColour, &readable.rtv);
    EXPECT_EQ(s().mpPassDepth, &readable.dsv);
    // Depth only: the size comes from the depth view.
    TestTexture small(48, 24, 0, true);
    d->setRenderTarget(nullptr, &small.dsv, 0, 0);
    EXPECT_EQ(s().mTargetWidth, 48u);
    EXPECT_EQ(s().mTargetHeight, 24u);
}

TEST_F(cDrawStateTest, KeyRangeRefusesSortWordsOutsideIt) {
    d->setKeyRange(true, 2, 100, 4, 0);
    struct Case {
        u32 pass, order;
        bool inside;
    };
    const Case cases[] = {{2, 100, true}, {2, 99, false}, {3, 0x7FFFFFF, true}, {4, 0, false}, {1, 500, false}};
    for (const Case& c : cases) {
        s().mDrawOption &= ~cDrawState::OPTION_KEY_REFUSED;
        s().mSortWord = c.pass | (c.order << 5);
        EXPECT_EQ(d->checkKeyRange(), c.inside) << c.pass << " " << c.order;
        EXPECT_EQ((s().mDrawOption & cDrawState::OPTION_KEY_REFUSED) != 0, !c.inside);
    }
    d->setKeyRange(true, 0, 0, 31, 0x7FFFFFF);
    EXPECT_EQ(s().mDrawOption & cDrawState::OPTION_KEY_REFUSED, 0u);
    d->setKeyRange(false, 0, 0, 0, 0);
    s().mSortWord = 31 | (0x7FFFFFFu << 5);
    EXPECT_TRUE(d->checkKeyRange());
}

TEST_F(cDrawStateTest, FadeWritesANewAlphaBlock) {
    const f32* before = alphaBlock();
    s().mPipelineFlags = 0;
    d->setFade(1.f);
    EXPECT_EQ(alphaBlock(), before);
    EXPECT_EQ(s().mPipelineFlags, 0u);
    d->setFade(0.25f);
    const f32* after = alphaBlock();
    ASSERT_NE(after, before);
    EXPECT_EQ(after[4], 0.25f);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(before[4], mShader.defaultBlock(handleIndex(cDraw::HANDLE_ALPHA))[4]); // never changed in place
    EXPECT_EQ(s().mPipelineFlags, 1u);
    EXPECT_EQ(s().mFade, 0.25f);
}

TEST_F(cDrawStateTest, QueriesRecordKindSevenCommands) {
    Query query;
    s().mSortWord = 6 | (9u << 5);
    d->beginQuery(&query);
    d->endQuery(&query);
    ASSERT_EQ(d->mTagNum, 2u);
    for (u32 i = 0; i < 2; ++i) {
        auto* c = reinterpret_cast<QueryCommand*>(d->mpTag[i].mpCommand);
        EXPECT_EQ(c->getKind(), u32(CMD_QUERY));
        EXPECT_EQ(c->mEnd, i);
        EXPECT_EQ(c->mpQuery, &query);
        EXPECT_EQ(d->mpTag[i].mKey, drawtest::keyOf(6, 9));
    }
    EXPECT_EQ(query.getRefFrame(), 41);
}

TEST(cDrawStateSmallEffectTest, AnEffectWithoutTheFixedObjectsIsLeftAlone) {
    drawtest::FrameMemory frame{1 << 16, 1 << 12, 1 << 10};
    drawtest::ShaderTable shader{100};
    drawtest::List list{64};
    list.begin();
    TestTexture t(64, 64, 0x80000000u, false);
    list->setRenderTarget(&t.rtv, nullptr, 3, 0);
    list->setFade(0.5f);
    ASSERT_TRUE(list->pushState(false));
    ASSERT_TRUE(list->popState(false));
    EXPECT_EQ(list->getState().mTargetWidth, 64u);
    EXPECT_EQ(list->mpCommand, nullptr); // no block was written
}

} // namespace
