// The scene render-target set on the headless device: which targets exist
// for a table of option sets and device capabilities, with their format,
// size, misc bits and shared storage, the pass table, zero sizes and the
// release of everything with the scene.

#include "render/object/nDrawScene.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

using namespace nDraw;

namespace {

class nDrawSceneTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Device::setSRGB(true);
        Device::setBackBufferSize(1280, 720);
        mBaseObjects = mLayer.liveTotal(mDevice);
        setCaps(6, 0x6, 0);
    }
    void TearDown() override {
        Scene::setDeviceCaps({});
        EXPECT_EQ(mLayer.liveTotal(mDevice), mBaseObjects);
        EXPECT_EQ(Texture::getNamedCount(), 0u);
        DeviceFixture::TearDown();
    }
    static void setCaps(u32 blendable, u16 samples, u32 coverage) {
        Scene::DeviceCaps caps;
        caps.mBlendableTargets = blendable;
        for (u32 i = 0; i < 3; ++i) {
            caps.mMultisample[i] = samples;
            caps.mCoverage[i] = coverage;
        }
        Scene::setDeviceCaps(caps);
    }
    // The texture whose device storage `t` uses.
    static const Texture* storage(const Texture* t) {
        while (t->mpAlias != nullptr) t = t->mpAlias;
        return t;
    }
    u32 mBaseObjects = 0;
};

TEST_F(nDrawSceneTest, TargetsFollowOptionsAndCapabilities) {
    struct Expect {
        const char* name;
        Texture* Scene::*field;
        u32 width, height, format, misc; // width 0: must be null
    };
    struct Case {
        const char* name;
        u32 blendable, hdr, msaa, option;
        s32 accMode;
        u32 precision, trans;
        u32 hdrMode, msaaMode, precisionAfter;
        std::vector<Expect> expects;
    };
    const u32 S = 2; // screen relative
    const std::vector<Case> cases = {
        {"plain LDR",
         6, 0, 0, 0, 1, 3, 0, 0, 0, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 40, 0},
          {"post", &Scene::mpRTPostTarget, 1280, 720, 40, 0},
          {"depth", &Scene::mpDepthStencil, 1280, 720, 15, 0},
          {"no gbuffer", &Scene::mpGBuffer, 0, 0, 0, 0},
          {"no stencil", &Scene::mpStencil, 0, 0, 0, 0},
          {"no HDR", &Scene::mpHDRTarget, 0, 0, 0, 0}}},
        {"HDR 2 without FP16 blending falls back",
         4, 2, 0, 0x8 | 0x100, 1, 3, 0, 1, 0, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 40, S | 0x60D000},
          {"post A2B10", &Scene::mpPostTarget, 1280, 720, 6, S},
          {"half HDR", &Scene::mpHDRTarget, 640, 360, 40, S | 0x711000},
          {"quarter HDR", &Scene::mpHDRTargetQuarter, 320, 180, 40, S | 0x711000}}},
        {"HDR 2 with FP16",
         6, 2, 0, 0x8, 1, 3, 0, 2, 0, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 2, 0x10D000},
          {"half HDR", &Scene::mpHDRTarget, 640, 360, 2, 0},
          {"quarter HDR", &Scene::mpHDRTargetQuarter, 320, 180, 2, 0}}},
        {"float main option",
         6, 1, 0, 0x800, 1, 3, 0, 1, 0, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 2, 0x80000000u},
          {"post", &Scene::mpPostTarget, 1280, 720, 40, 0x80000000u}}},
        {"MSAA 4x accepted",
         6, 0, 2, 0x10 | 0x4, 1, 3, 0, 0, 2, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 40, 0x200},
          {"main depth", &Scene::mpMainDepth, 1280, 720, 15, 0x200},
          {"resolve", &Scene::mpMainTarget, 1280, 720, 40, 0},
          {"depth colour", &Scene::mpDepthStencil, 1280, 720, 15, 0x80},
          {"stencil view", &Scene::mpStencil, 1280, 720, 15, 0x10000},
          {"light mask", &Scene::mpLightMask, 1280, 720, 39, 0}}},
        {"MSAA 8x unsupported", 6, 0, 3, 0, 1, 3, 0, 0, 0, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 40, 0}}},
        {"coverage mode 5 accepted", 6, 0, 5, 0, 1, 3, 0, 0, 5, 3,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 40, 0x500}}},
        {"deferred turns MSAA off",
         6, 0, 2, 0x4000, 2, 1, 0, 0, 0, 1,
         {{"main", &Scene::mpRTMainTarget, 1280, 720, 40, 0},
          {"gbuffer", &Scene::mpGBuffer, 1280, 720, 39, 0},
          {"accumulation 0", &Scene::mpLightAccumulation0, 1280, 720, 2, 0},
          {"accumulation 1", &Scene::mpLightAccumulation1, 1280, 720, 2, 0}}},
        {"precision 1 mode 1 without FP16",
         4, 0, 0, 0x4000, 1, 1, 0, 0, 0, 3,
         {{"accumulation 0", &Scene::mpLightAccumulation0, 1280, 720, 39, 0},
          {"no accumulation 1", &Scene::mpLightAccumulation1, 0, 0, 0, 0}}},
        {"precision 0 mode 2 HDR 2 with A2B10",
         6, 2, 0, 0x4000, 2, 0, 0, 2, 0, 0,
         {{"accumulation 0", &Scene::mpLightAccumulation0, 1280, 720, 6, 0},
          {"accumulation 1", &Scene::mpLightAccumulation1, 1280, 720, 6, 0}}},
        {"accumulation mode 3 makes none",
         6, 0, 0, 0x4000, 3, 1, 0, 0, 0, 1,
         {{"no accumulation 0", &Scene::mpLightAccumulation0, 0, 0, 0, 0}}},
        {"translucent at half size",
         6, 0, 0, 0x4000 | 0x2000 | 0x20, 1, 3, 0, 0, 0, 3,
         {{"reduction depth", &Scene::mpReductionDepth, 640, 360, 15, 0},
          {"gbuffer trans", &Scene::mpGBufferTrans, 640, 360, 39, 0},
          {"dsf trans", &Scene::mpDSFBufferTrans, 640, 360, 39, 0},
          {"accumulation trans", &Scene::mpLightAccumulationTrans0, 640, 360, 39, 0},
          {"no full trans depth", &Scene::mpDepthStencilTrans, 0, 0, 0, 0},
          {"reduction main", &Scene::mpMainTargetReduction, 640, 360, 40, 0x8060D000u}}},
        {"translucent at full size",
         6, 0, 0, 0x4000 | 0x2000, 1, 3, 2, 0, 0, 3,
         {{"trans depth", &Scene::mpDepthStencilTrans, 1280, 720, 15, 0},
          {"gbuffer trans", &Scene::mpGBufferTrans, 1280, 720, 39, 0},
          {"no reduction depth", &Scene::mpReductionDepth, 0, 0, 0, 0}}},
        {"scratch targets",
         6, 0, 0, 0x200 | 0x10000 | 0x20000, 1, 3, 0, 0, 0, 3,
         {{"distortion", &Scene::mpTempDistortionTex, 1280, 720, 40, 0},
          {"back face", &Scene::mpBackFaceDepthStencil, 1280, 720, 15, 0x80},
          {"ambient", &Scene::mpAmbientMask, 1280, 720, 39, 0},
          {"no blend target", &Scene::mpBlendTarget, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        setCaps(c.blendable, 0x6, 0x2);
        auto* scene = new Scene(1280, 720, c.hdr, c.msaa, c.option, 0.f, 0, c.accMode, c.precision, c.trans);
        EXPECT_EQ(scene->mHDRMode, c.hdrMode) << c.name;
        EXPECT_EQ(scene->mMSAAMode, c.msaaMode) << c.name;
        EXPECT_EQ(scene->mLightAccumulationPrecision, c.precisionAfter) << c.name;
        for (const Expect& e : c.expects) {
            const Texture* t = scene->*e.field;
            if (e.width == 0) {
                EXPECT_EQ(t, nullptr) << c.name << ": " << e.name;
                continue;
            }
            ASSERT_NE(t, nullptr) << c.name << ": " << e.name;
            EXPECT_EQ(t->getWidth(), e.width) << c.name << ": " << e.name;
            EXPECT_EQ(t->getHeight(), e.height) << c.name << ": " << e.name;
            EXPECT_EQ(t->getFormat(), e.format) << c.name << ": " << e.name;
            // The bits the scene chose; decode and encode modes where the
            // case names them (an sRGB target's encode modes 1 and 2 read
            // as 6 and 7).
            const u32 chosen = Texture::MISC_SCREEN_RELATIVE | Texture::MISC_MSAA_MASK | 0x80 | 0x10000 |
                               0x80000000u | ((e.misc & Texture::MISC_DECODE_MASK) != 0 ? Texture::MISC_DECODE_MASK : 0) |
                               ((e.misc & Texture::MISC_ENCODE_MASK) != 0 ? Texture::MISC_ENCODE_MASK : 0);
            EXPECT_EQ(t->getMiscFlags() & chosen, e.misc) << c.name << ": " << e.name;
        }
        scene->release();
    }
}

TEST_F(nDrawSceneTest, StorageIsSharedOnlyBetweenCompatibleTargets) {
    auto* scene = new Scene(1280, 720, 0, 0, 0x10 | 0x4, 0.f, 0, 1, 3, 0);
    EXPECT_EQ(storage(scene->mpRTPostTarget), scene->mpRTMainTarget);
    EXPECT_EQ(storage(scene->mpPostTarget), scene->mpMainTarget);
    EXPECT_NE(scene->mpRTMainTarget->mpHandle, scene->mpMainTarget->mpHandle);
    EXPECT_EQ(storage(scene->mpStencil), scene->mpDepthStencil);
    // Without multisampling the main depth and the depth read are the
    // depth-stencil target itself.
    EXPECT_EQ(scene->mpMainDepth, scene->mpDepthStencil);
    EXPECT_EQ(scene->mpDepthRead, scene->mpDepthStencil);
    // Its own, the main depth's, the depth read's and the stencil view's.
    EXPECT_EQ(scene->mpDepthStencil->getRefCount(), 4);
    scene->release();

    // HDR 2 with A2B10 blending: main and post differ in format, so nothing
    // is shared.
    setCaps(6, 0x6, 0);
    scene = new Scene(1280, 720, 2, 0, 0, 0.f, 0, 1, 3, 0);
    EXPECT_EQ(scene->mpRTPostTarget->mpAlias, nullptr);
    EXPECT_NE(scene->mpRTPostTarget->mpHandle, scene->mpRTMainTarget->mpHandle);
    scene->release();
}

TEST_F(nDrawSceneTest, OneSceneReducesOnceAndTwoScenesShareNamedTargets) {
    auto* a = new Scene(1280, 720, 0, 0, 0x4000 | 0x2000 | 0x20, 0.f, 0, 1, 3, 0);
    const u32 named = Texture::getNamedCount();
    // GBuffer, accumulation, reduction depth, GBuffer and DSF trans,
    // accumulation trans, Z prepass dummy: the reduction step made no second
    // reduction depth.
    EXPECT_EQ(named, 7u);
    // One owner's named targets never share with each other.
    EXPECT_EQ(a->mpGBufferTrans->mpAlias, nullptr);
    auto* b = new Scene(1280, 720, 0, 0, 0x4000 | 0x2000 | 0x20, 0.f, 0, 1, 3, 0);
    EXPECT_EQ(Texture::getNamedCount(), 14u);
    a->release();
    b->release();
}

TEST_F(nDrawSceneTest, PassTableRows) {
    auto* s = new Scene(1280, 720, 0, 0, 0x4 | 0x10 | 0x20 | 0x2000 | 0x4000 | 0x10000 | 0x20000, 0.f, 0, 2, 0, 0);
    struct Row {
        u32 pass;
        Texture *c0, *c1, *depth, *resolve;
    };
    const Row rows[] = {
        {0, nullptr, nullptr, nullptr, nullptr},
        {1, nullptr, nullptr, nullptr, nullptr},
        {2, s->mpBackFaceDepthStencil, nullptr, s->mpBackFaceDepthStencil, nullptr},
        {3, s->mpDepthStencil, nullptr, s->mpDepthStencil, nullptr},
        {4, s->mpGBuffer, nullptr, s->mpDepthStencil, s->mpGBuffer},
        {5, s->mpGBuffer, nullptr, s->mpDepthStencil, s->mpGBuffer},
        {6, s->mpLightMask, nullptr, s->mpDepthStencil, s->mpLightMask},
        {7, s->mpLightAccumulation0, s->mpLightAccumulation1, s->mpDepthStencil, s->mpLightAccumulation0},
        {8, s->mpGBufferTrans, s->mpDSFBufferTrans, s->mpReductionDepth, s->mpGBufferTrans},
        {9, s->mpLightAccumulationTrans0, s->mpLightAccumulationTrans1, s->mpReductionDepth,
         s->mpLightAccumulationTrans0},
        {10, s->mpAmbientMask, nullptr, s->mpDepthStencil, s->mpAmbientMask},
        {11, s->mpRTMainTarget, nullptr, s->mpMainDepth, s->mpMainTarget},
        {16, s->mpRTMainTarget, nullptr, s->mpMainDepth, s->mpMainTarget},
        {17, s->mpDepthStencil, nullptr, s->mpDepthStencil, nullptr},
        {18, s->mpMainTargetReduction, nullptr, s->mpReductionDepth, s->mpMainTargetReduction},
        {19, s->mpRTMainTarget, nullptr, nullptr, s->mpMainTarget},
        {20, s->mpRTPostTarget, nullptr, s->mpDepthStencil, s->mpPostTarget},
        {23, s->mpRTPostTarget, nullptr, s->mpDepthStencil, s->mpPostTarget},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(r.pass < 2 || r.pass == 19 || r.depth != nullptr) << r.pass;
        EXPECT_EQ(s->mPass[r.pass][0], r.c0) << r.pass;
        EXPECT_EQ(s->mPass[r.pass][1], r.c1) << r.pass;
        EXPECT_EQ(s->mPass[r.pass][2], nullptr) << r.pass;
        EXPECT_EQ(s->mpPassDepth[r.pass], r.depth) << r.pass;
        EXPECT_EQ(s->mpPassResolve[r.pass], r.resolve) << r.pass;
    }
    EXPECT_EQ(s->getPassView(7, 1), s->mpLightAccumulation1->getRTV());
    u32 size[2];
    s->getSize(size);
    EXPECT_EQ(size[0], 1280u);
    EXPECT_EQ(size[1], 720u);
    s->release();

    // Without the stencil option the depth-only passes bind the dummy.
    s = new Scene(64, 64, 0, 0, 0, 0.f, 0, 1, 3, 0);
    EXPECT_EQ(s->mPass[3][0], s->mpZPrepassDummy);
    EXPECT_EQ(s->mpPassDepth[3], s->mpMainDepth);
    EXPECT_EQ(s->mPass[4][0], nullptr);
    EXPECT_EQ(s->mPass[2][0], nullptr);
    s->release();
}

TEST_F(nDrawSceneTest, ZeroSizesMakeNoTargets) {
    mLayer.clearLog(mDevice);
    auto* empty = static_cast<Scene*>(Scene::DTI.newInstance());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->mpRTMainTarget, nullptr);
    EXPECT_EQ(empty->mpDepthStencil, nullptr);
    EXPECT_EQ(empty->mLightAccumulationPrecision, 3u);
    EXPECT_EQ(mLayer.liveTotal(mDevice), mBaseObjects);
    for (u32 p = 0; p < Scene::PASS_NUM; ++p) EXPECT_EQ(empty->mPass[p][0], nullptr) << p;
    empty->release();

    // A 2 x 2 scene: the quarter-size HDR target would be 0 x 0.
    auto* small = new Scene(2, 2, 1, 0, 0x8 | 0x20, 0.f, 0, 1, 3, 0);
    ASSERT_NE(small->mpHDRTarget, nullptr);
    EXPECT_EQ(small->mpHDRTarget->getWidth(), 1u);
    EXPECT_EQ(small->mpHDRTargetQuarter, nullptr);
    small->release();
    auto* one = new Scene(1, 1, 1, 0, 0x8 | 0x20, 0.f, 0, 1, 3, 0);
    EXPECT_EQ(one->mpHDRTarget, nullptr);
    EXPECT_EQ(one->mpMainTargetReduction, nullptr);
    EXPECT_EQ(one->mPass[18][0], nullptr);
    EXPECT_NE(one->mpRTMainTarget, nullptr);
    one->release();
}

} // namespace

namespace {

TEST_F(nDrawSceneTest, PropertiesListTheTargetsThenTheColourAndEmphasis) {
    auto* scene = new Scene(64, 32, 0, 0, 0x4 | 0x10, 0.5f, 0x11223344, 1, 3, 0);
    ZtPropertyList list;
    scene->registerProperties(&list);
    const char* names[] = {"mpRTPostTarget", "mpRTMainTarget", "mpPostTarget", "mpMainTarget", "mpHDRTarget",
                           "mpLightMask", "mpAmbientMask", "mpDepthStencil", "mpStencil", "mpBlendTarget",
                           "mpMainTargetReduction", "mpGBuffer", "mpLightAccumulation0", "mpLightAccumulation1",
                           "mpGBufferTrans", "mpDSFBufferTrans", "mpLightAccumulationTrans0",
                           "mpLightAccumulationTrans1", "mpTempDistortionTex", "mpBackFaceDepthStencil"};
    ZtProperty* first = list.find("mpRTPostTarget");
    ASSERT_NE(first, nullptr);
    u32 at = 0;
    while (list.getAt(at) != first) ++at;
    for (const char* name : names) {
        ZtProperty* p = list.getAt(at++);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_STREQ(p->name, name);
        EXPECT_EQ(p->type, 0x30002u) << name;
    }
    EXPECT_STREQ(list.getAt(at)->name, "mClearColor");
    EXPECT_EQ(list.getAt(at)->type, 0x2000Fu);
    EXPECT_STREQ(list.getAt(at + 1)->name, "mHDREmphasis");
    EXPECT_EQ(list.getAt(at + 1)->type, 12u);
    EXPECT_EQ(list.find("mpLightMask")->getObject(), scene->mpLightMask);
    scene->release();
}

} // namespace
