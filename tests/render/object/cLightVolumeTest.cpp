// Deferred light volumes: the one- or two-pass choice and the states each
// pass records (read back at each shader setup of the list), the fade and
// cull rules, the volumes' matrices against hand-worked points, and the cone
// overlap test against points sampled in the cone.

#include "framework/ZtMatrix.h"
#include "render/draw/cDraw.h"
#include "render/light/uLight.h"
#include "render/object/cLightVolume.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawScene.h"
#include "render/shadow/uShadow.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace nDraw;

constexpr u32 OBJECTS = 2304;

// What one shader setup was asked for; state objects as object indices of
// the test table (whose default values are distinct).
struct Seen {
    u32 technique, variant, pass;
    s32 blend, depth, rasterizer;
    u32 stencilRef, drawer;
    u32 slot1718, slot1724;
    u32 topology;
    u32 slot1707;
};
std::vector<Seen> gSeen;
drawtest::ShaderTable* gTable = nullptr;

s32 objectOf(const void* p) {
    if (p == nullptr) return -1;
    // The object whose default value it is (a block or a state object).
    for (size_t i = 0; i < gTable->mSlots.size(); ++i)
        if (gTable->mSlots[i].mValue == reinterpret_cast<uintptr_t>(p)) return s32(i);
    return -2;
}

class LightVolumeTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mMemory = std::make_unique<drawtest::FrameMemory>(4 << 20, 1 << 18, 1 << 16);
        mTable = std::make_unique<drawtest::ShaderTable>(OBJECTS);
        gTable = mTable.get();
        mList = std::make_unique<drawtest::List>();
        mList->begin();
        mSavedShaderLink = cDraw::sShaderLink;
        mSavedSceneLink = cLightVolume::sSceneLink;
        mSavedSettings = cLightVolume::sDefaultSettings;
        cDraw::sShaderLink.updateShader = [](cDraw* l) {
            const cDrawState& s = l->getState();
            gSeen.push_back({s.mTechnique, s.mVariant, s.getPass(), objectOf(s.mpBlendState),
                             objectOf(s.mpDepthStencilState), objectOf(s.mpRasterizerState),
                             s.mRenderStateWord & 0xFF, (s.mRenderStateWord >> 9) & 3,
                             u32(l->getSlots()[1718].mHandle & 0xFFF), u32(l->getSlots()[1724].mHandle & 0xFFF),
                             (s.mPipelineFlags >> 21) & 0xFF, u32(l->getSlots()[1707].mHandle & 0xFFF)});
            return 0u;
        };
        cDraw::sShaderLink.commitDraw = nullptr;
        gSeen.clear();

        mScene = new Scene();
        mScene->mOption = Scene::OPTION_DEFERRED;
        mScene->mLightAccumulationMode = 0;
        mScene->mLightAccumulationPrecision = 2;
        draw()->setScene(mScene);
        // The camera at the origin looking down -z.
        ZtMatrix proj;
        proj.perspectiveFovRH(1.f, 1000.f, 1.f, 16.f / 9.f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        draw()->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
    }
    void TearDown() override {
        cDraw::sShaderLink = mSavedShaderLink;
        cLightVolume::sSceneLink = mSavedSceneLink;
        cLightVolume::sDefaultSettings = mSavedSettings;
        mList.reset();
        mScene->release();
        gTable = nullptr;
        mTable.reset();
        mMemory.reset();
        DeviceFixture::TearDown();
    }
    cDraw* draw() { return mList->draw; }

    // A deferred light of the box kind whose sphere and region sit at
    // depth d (radius r) on the view axis.
    static void place(uLight& light, f32 depth, f32 radius) {
        light.setLocal(true);
        light.mShaderId[0] = 1;
        light.mSphere = {0.f, 0.f, -depth, radius};
        light.mAABB[0] = {-radius, -radius, -depth - radius};
        light.mAABB[1] = {radius, radius, -depth + radius};
    }
    // The light-volume setups only (the stencil clear's own quad apart).
    static std::vector<Seen> lightSetups() {
        std::vector<Seen> out;
        for (const Seen& s : gSeen)
            if (s.technique == cLightVolume::TECHNIQUE) out.push_back(s);
        return out;
    }
    static u32 clearNum() {
        u32 n = 0;
        for (const Seen& s : gSeen) n += s.technique == cDraw::SCREEN_TECHNIQUE ? 1 : 0;
        return n;
    }

    std::unique_ptr<drawtest::FrameMemory> mMemory;
    std::unique_ptr<drawtest::ShaderTable> mTable;
    std::unique_ptr<drawtest::List> mList;
    cDraw::ShaderLink mSavedShaderLink;
    cLightVolume::SceneLink mSavedSceneLink;
    cLightVolume::Settings mSavedSettings;
    Scene* mScene = nullptr;
};

// One pass: variant 4, depth 408, rasterizer 415, the light blend; two
// passes: a stencil clear, the marking pass (variant 0, depth 607 or 606,
// rasterizer 428, drawer bits 1, 1718 taking 1719), then the lighting pass
// (variant 4, depth 610 or 611, drawer bits 2, 1718 at its own value).
TEST_F(LightVolumeTest, TheScreenSizeOfTheVolumeChoosesOneOrTwoPasses) {
    struct Case {
        f32 depth;
        bool translucentScene;
        u32 opaquePasses, translucentPasses;
    };
    // r = 10: q = 100 / d^2 (x 0.25 translucent) against 0.057.
    const Case cases[] = {
        {100.f, false, 1, 0}, // q = 0.01
        {30.f, false, 2, 0},  // q = 0.111
        {30.f, true, 2, 1},   // translucent q = 0.028
        {100.f, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        SCOPED_TRACE(c.translucentScene);
        mScene->mOption = Scene::OPTION_DEFERRED | (c.translucentScene ? Scene::OPTION_TRANSLUCENT : 0);
        uLight light;
        place(light, c.depth, 10.f);
        cLightVolumeBox volume;
        volume.update(&light);
        gSeen.clear();
        drawLight(&volume, *draw(), &light);
        const std::vector<Seen> setups = lightSetups();
        ASSERT_EQ(setups.size(), c.opaquePasses + c.translucentPasses);
        EXPECT_EQ(clearNum(), (c.opaquePasses == 2 ? 1u : 0u) + (c.translucentPasses == 2 ? 1u : 0u));
        u32 at = 0;
        auto expectPasses = [&](u32 passes, u32 scenePass, bool translucent) {
            if (passes == 1) {
                const Seen& s = setups[at++];
                EXPECT_EQ(s.pass, scenePass);
                EXPECT_EQ(s.variant, 4u);
                EXPECT_EQ(s.depth, 408);
                EXPECT_EQ(s.stencilRef, 0u);
                EXPECT_EQ(s.rasterizer, 415);
                EXPECT_EQ(s.blend, 404);
                EXPECT_EQ(s.slot1718, 1718u);
                EXPECT_EQ(s.topology, 3u);
            } else if (passes == 2) {
                const Seen& mark = setups[at++];
                EXPECT_EQ(mark.pass, scenePass);
                EXPECT_EQ(mark.variant, 0u);
                EXPECT_EQ(mark.drawer, 1u);
                EXPECT_EQ(mark.rasterizer, 428);
                EXPECT_EQ(mark.depth, translucent ? 606 : 607);
                EXPECT_EQ(mark.stencilRef, translucent ? 1u : 0u);
                EXPECT_EQ(mark.slot1718, 1719u);
                const Seen& lit = setups[at++];
                EXPECT_EQ(lit.variant, 4u);
                EXPECT_EQ(lit.drawer, 2u);
                EXPECT_EQ(lit.depth, 610);
                EXPECT_EQ(lit.rasterizer, 415);
                EXPECT_EQ(lit.blend, 404);
                EXPECT_EQ(lit.slot1718, 1718u);
            }
        };
        expectPasses(c.translucentPasses, 9, true);
        expectPasses(c.opaquePasses, 7, false);
        // Afterwards the switches are back and the drawer bits clear.
        EXPECT_EQ(draw()->getSlots()[1718].mHandle & 0xFFF, 1718u);
        EXPECT_EQ(draw()->getSlots()[1707].mHandle & 0xFFF, 1707u);
        EXPECT_EQ((draw()->getState().mRenderStateWord >> 9) & 3, 0u);
    }
}

// The shadow-group variants of object 1707 in each pass, without and with
// a shadow unit (which is bound once).
class CountingShadow : public uShadow {
public:
    void bind(cDraw*, u32 slot, u32 flags) override {
        ++mBinds;
        EXPECT_EQ(slot, 0u);
        EXPECT_EQ(flags, 0u);
    }
    u32 mBinds = 0;
};
CountingShadow* gShadow = nullptr;

TEST_F(LightVolumeTest, ShadowGroupsChooseTheLightShaderVariants) {
    mScene->mOption = Scene::OPTION_DEFERRED | Scene::OPTION_TRANSLUCENT;
    struct Case {
        bool shadow;
        f32 g0, g1;
        u32 translucent, opaque;
    };
    const Case cases[] = {
        {false, 1.f, 1.f, 1715, 1710}, {false, 1.f, 0.f, 1713, 1708}, {false, 0.f, 1.f, 1714, 1709},
        {false, 0.f, 0.f, 1707, 1707}, {true, 1.f, 1.f, 1716, 1716},  {true, 0.f, 1.f, 1717, 1717},
        {true, 0.f, 0.f, 1707, 1707},
    };
    CountingShadow shadow;
    gShadow = &shadow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g0);
        SCOPED_TRACE(c.g1);
        SCOPED_TRACE(c.shadow);
        cLightVolume::sSceneLink.getShadow = c.shadow ? +[](uLight*) -> uShadow* { return gShadow; } : nullptr;
        shadow.mBinds = 0;
        uLight light;
        place(light, 100.f, 10.f);
        light.mShadowGroup0 = c.g0;
        light.mShadowGroup1 = c.g1;
        cLightVolumeBox volume;
        volume.update(&light);
        gSeen.clear();
        drawLight(&volume, *draw(), &light);
        const std::vector<Seen> setups = lightSetups();
        ASSERT_EQ(setups.size(), 2u);
        EXPECT_EQ(setups[0].pass, 9u);
        EXPECT_EQ(setups[0].slot1707, c.translucent);
        EXPECT_EQ(setups[1].pass, 7u);
        EXPECT_EQ(setups[1].slot1707, c.opaque);
        EXPECT_EQ(shadow.mBinds, c.shadow ? 1u : 0u);
        EXPECT_EQ(draw()->getSlots()[1707].mHandle & 0xFFF, 1707u);
    }
    gShadow = nullptr;
}

// Each kind's camera test: a volume around the camera (at the origin,
// looking down -z, near plane 1) and the same volume far down the view.
TEST_F(LightVolumeTest, EachKindFindsTheCameraInsideItsOwnVolume) {
    for (const f32 shift : {0.f, -80.f}) {
        SCOPED_TRACE(shift);
        const bool inside = shift == 0.f;
        uPointLight point;
        point.mPos = {0.f, 0.f, shift};
        point.mEnd = 5.f;
        uCapsuleLight capsule;
        capsule.mPos0 = {0.f, 0.f, 5.f + shift};
        capsule.mPos1 = {0.f, 0.f, -5.f + shift};
        capsule.mEnd = 2.f;
        uCuboidLight cuboid;
        cuboid.mPos = {0.f, 0.f, 10.f + shift};
        cuboid.mIncreaseStart = 5.f;
        cuboid.mDecreaseEnd = 20.f;
        cuboid.mWidth = cuboid.mHeight = 4.f;
        uSpotLight spot;
        spot.mPos = {0.f, 0.f, 5.f + shift};
        spot.mCone = 90.f;
        spot.mEnd = 20.f;
        uLight box;
        place(box, -shift, 3.f);
        for (uLight* light : {static_cast<uLight*>(&point), static_cast<uLight*>(&capsule),
                              static_cast<uLight*>(&cuboid), static_cast<uLight*>(&spot), &box}) {
            light->mShaderId[0] = 1;
            std::unique_ptr<cLightVolume> volume(createLightVolume(light));
            SCOPED_TRACE(volume->getKind());
            volume->update(light);
            auto* mesh = static_cast<cLightVolumeMesh*>(volume.get());
            EXPECT_EQ(mesh->isCameraInside(*draw(), light), inside);
            // The near box: the near-plane rectangle of a 1-radian field of
            // view at 16:9, as deep as the near distance, around the camera.
            EXPECT_NEAR(mesh->mNearBox.extent.x, std::tan(0.5f) * 16.f / 9.f, 1e-4f);
            EXPECT_NEAR(mesh->mNearBox.extent.y, std::tan(0.5f), 1e-4f);
            EXPECT_NEAR(mesh->mNearBox.extent.z, 1.f, 1e-4f);
            EXPECT_NEAR(mesh->mNearBox.coord.m[3][2], 0.f, 1e-5f);
        }
    }
}

// The light unit makes its volume on the first frame with a shader id,
// updates it on the next and draws through it.
TEST_F(LightVolumeTest, TheLightUnitMakesUpdatesAndDrawsItsVolume) {
    uLight light;
    place(light, 100.f, 10.f);
    light.mShaderId[0] = 0;
    light.moveAfter();
    EXPECT_EQ(light.mpRenderNode, nullptr);
    light.draw(draw());
    EXPECT_TRUE(gSeen.empty());
    light.mShaderId[0] = 1;
    light.moveAfter();
    ASSERT_NE(light.mpRenderNode, nullptr);
    EXPECT_EQ(light.mpRenderNode->getKind(), u32(cLightVolume::KIND_BOX));
    EXPECT_EQ(light.mUnitGroup & 0x11, 0u); // made, not yet updated
    cLightVolume* node = light.mpRenderNode;
    light.moveAfter();
    EXPECT_EQ(light.mpRenderNode, node);
    EXPECT_EQ(light.mUnitGroup & 0x11, 0x11u);
    light.draw(draw());
    EXPECT_EQ(lightSetups().size(), 1u);
}

TEST_F(LightVolumeTest, TheBlendStateFollowsTheAccumulationTargets) {
    struct Case {
        s32 mode;
        u32 precision;
        s32 blend;
        u32 variant;
    };
    const Case cases[] = {{0, 2, 404, 4}, {2, 2, 618, 5}, {0, 3, 619, 4}, {2, 3, 620, 5}};
    for (const Case& c : cases) {
        mScene->mLightAccumulationMode = c.mode;
        mScene->mLightAccumulationPrecision = c.precision;
        uLight light;
        place(light, 100.f, 10.f);
        cLightVolumeBox volume;
        volume.update(&light);
        gSeen.clear();
        drawLight(&volume, *draw(), &light);
        const std::vector<Seen> setups = lightSetups();
        ASSERT_EQ(setups.size(), 1u);
        EXPECT_EQ(setups[0].blend, c.blend) << c.mode << " " << c.precision;
        EXPECT_EQ(setups[0].variant, c.variant);
    }
}

TEST_F(LightVolumeTest, ACameraInsideAPointLightAlwaysTakesTwoPassesThroughTheMesh) {
    // A 24-vertex stand-in for the scene's sphere mesh.
    static VertexBuffer* sMesh = nullptr;
    sMesh = new VertexBuffer(24 * 12, 0, nullptr);
    cLightVolume::sSceneLink.getMesh = [](u32 which) { return which == 0 ? sMesh : nullptr; };
    uPointLight light;
    light.mShaderId[0] = 1;
    light.mPos = {0.f, 0.f, -2.f};
    light.mEnd = 10.f;
    light.mSphere = {0.f, 0.f, -2.f, 10.f};
    std::unique_ptr<cLightVolume> volume(createLightVolume(&light));
    volume->update(&light);
    const u32 tags = draw()->mTagNum;
    drawLight(volume.get(), *draw(), &light);
    const std::vector<Seen> setups = lightSetups();
    ASSERT_EQ(setups.size(), 2u);
    EXPECT_EQ(setups[1].depth, 611);
    EXPECT_EQ(setups[1].rasterizer, 428);
    // Recorded: the stencil clear and two non-indexed draws of all the
    // mesh's vertices.
    ASSERT_EQ(draw()->mTagNum, tags + 3);
    for (u32 i = 1; i < 3; ++i) {
        const auto* d = static_cast<const DrawCommand*>(draw()->mpTag[tags + i].mpCommand);
        EXPECT_EQ(d->getKind(), u32(CMD_DRAW));
        EXPECT_EQ(d->mCount, 24u);
        EXPECT_EQ(d->mpGeometry->mpVertexBuffer[0], sMesh);
        EXPECT_EQ(d->mpGeometry->mStride[0], 12u);
    }
    EXPECT_EQ(static_cast<const Command*>(draw()->mpTag[tags].mpCommand)->getKind(), u32(CMD_CLEAR));
    sMesh->release();
}

TEST_F(LightVolumeTest, FadeCullAndSkipRules) {
    cLightVolume::sDefaultSettings.mFadeOut = true;
    cLightVolume::sDefaultSettings.mFadeDistance = 1000.f;
    struct Case {
        f32 depth;
        bool fading;
        bool drawn;
        f32 fade;
    };
    const Case cases[] = {
        {900.f, true, true, 0.5f}, {700.f, true, true, 1.f}, {950.f, true, true, 0.25f},
        {1001.f, true, false, 0.f}, {990.f, false, true, 1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        uLight light;
        place(light, c.depth, 1.f);
        if (c.fading) light.mLightFlags |= uLight::FLAG_FADE;
        cLightVolumeBox volume;
        volume.update(&light);
        gSeen.clear();
        drawLight(&volume, *draw(), &light);
        EXPECT_EQ(!lightSetups().empty(), c.drawn);
        if (!c.drawn) continue;
        const auto* block = reinterpret_cast<const f32*>(draw()->getSlots()[621].mValue);
        EXPECT_NEAR(block[0], c.fade, 1e-4f);
        EXPECT_NEAR(block[1], c.depth - 1.f, 1e-3f);
        EXPECT_NEAR(block[2], c.depth + 1.f, 1e-3f);
    }
}

TEST_F(LightVolumeTest, LightsThatCannotDrawRecordNothing) {
    struct Case {
        const char* what;
        void (*change)(uLight&, cDraw&, Scene&);
    };
    const Case cases[] = {
        {"black", [](uLight& l, cDraw&, Scene&) { l.mColor[0] = l.mColor[1] = l.mColor[2] = 0.f; }},
        {"no deferred scene", [](uLight&, cDraw&, Scene& s) { s.mOption = 0; }},
        {"group 0", [](uLight& l, cDraw&, Scene&) { l.mGroup = 0x100; }},
        {"no range", [](uLight& l, cDraw&, Scene&) { l.mShaderId[0] = 0; }},
        {"draw mask", [](uLight&, cDraw& d, Scene&) { d.getState().mDrawMask = 0x2; }},
        {"not deferred", [](uLight& l, cDraw&, Scene&) { l.setLocal(false); }},
        {"behind the camera", [](uLight& l, cDraw&, Scene&) { l.mSphere = {0.f, 0.f, 100.f, 10.f}; }},
        {"forced forward", [](uLight&, cDraw&, Scene&) { cLightVolume::sDefaultSettings.mForcedForward = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uLight light;
        place(light, 100.f, 10.f);
        cLightVolumeBox volume;
        volume.update(&light);
        const u32 tags = draw()->mTagNum;
        const u16 mask = draw()->getState().mDrawMask;
        c.change(light, *draw(), *mScene);
        gSeen.clear();
        drawLight(&volume, *draw(), &light);
        EXPECT_TRUE(gSeen.empty());
        EXPECT_EQ(draw()->mTagNum, tags);
        mScene->mOption = Scene::OPTION_DEFERRED;
        draw()->getState().mDrawMask = mask;
        cLightVolume::sDefaultSettings.mForcedForward = false;
    }
}

TEST_F(LightVolumeTest, ALightEnclosingTheWholeViewIsDrawn) {
    // Radius beyond the far plane around the camera: the frustum test finds
    // it across every plane (mask 0).
    uLight light;
    place(light, 0.f, 5000.f);
    ASSERT_EQ(draw()->isVisibleSphere(&light.mSphere.x), 0);
    cLightVolumeBox volume;
    volume.update(&light);
    drawLight(&volume, *draw(), &light);
    const std::vector<Seen> setups = lightSetups();
    ASSERT_EQ(setups.size(), 2u); // the camera is inside: two passes
    EXPECT_EQ(setups[1].depth, 611);
}

TEST_F(LightVolumeTest, TheScreenKindDrawsOneFullScreenStrip) {
    uLight light; // no deferred flag
    light.mShaderId[0] = 1;
    std::unique_ptr<cLightVolume> volume(createLightVolume(&light));
    ASSERT_EQ(volume->getKind(), u32(cLightVolume::KIND_SCREEN));
    EXPECT_FALSE(volume->cull(*draw(), &light));
    const u32 tags = draw()->mTagNum;
    volume->draw(*draw(), &light, false);
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(gSeen[0].variant, 8u);
    EXPECT_EQ(gSeen[0].depth, 405);
    EXPECT_EQ(gSeen[0].rasterizer, 414);
    EXPECT_EQ(gSeen[0].topology, 4u);
    ASSERT_EQ(draw()->mTagNum, tags + 1);
    const auto* d = static_cast<const DrawCommand*>(draw()->mpTag[tags].mpCommand);
    EXPECT_EQ(d->mCount, 4u);
}

TEST_F(LightVolumeTest, EachLightClassGetsItsVolumeKind) {
    uPointLight point;
    uSpotLight spot;
    uCapsuleLight capsule;
    uCuboidLight cuboid;
    uLight plain;
    plain.setLocal(true);
    uLight screen;
    auto kind = [](uLight* l) {
        std::unique_ptr<cLightVolume> v(createLightVolume(l));
        return v->getKind();
    };
    EXPECT_EQ(kind(&point), u32(cLightVolume::KIND_POINT));
    EXPECT_EQ(kind(&spot), u32(cLightVolume::KIND_SPOT));
    EXPECT_EQ(kind(&capsule), u32(cLightVolume::KIND_CAPSULE));
    EXPECT_EQ(kind(&cuboid), u32(cLightVolume::KIND_CUBOID));
    EXPECT_EQ(kind(&plain), u32(cLightVolume::KIND_BOX));
    EXPECT_EQ(kind(&screen), u32(cLightVolume::KIND_SCREEN));
}

TEST_F(LightVolumeTest, UpdateKeepsTheGroupBitsInStep) {
    uLight light;
    place(light, 100.f, 10.f);
    cLightVolumeBox volume;
    volume.update(&light);
    EXPECT_EQ(light.mUnitGroup & 0x11, 0x11u);
    light.mShaderId[0] = 0;
    volume.update(&light);
    EXPECT_EQ(light.mUnitGroup & 0x11, 0u);
    // The screen kind draws only without hybrid lighting.
    uLight flat;
    flat.mShaderId[0] = 1;
    cLightVolumeScreen screen;
    screen.update(&flat);
    EXPECT_EQ(flat.mUnitGroup & 0x11, 0u);
    cLightVolume::sDefaultSettings.mHybridLighting = false;
    screen.update(&flat);
    EXPECT_EQ(flat.mUnitGroup & 0x11, 0x11u);
}

ZtVector3 apply(const ZtMatrix& m, const ZtVector3& p) {
    const ZtVector4 r = m.transform(ZtVector4{p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z};
}

TEST(LightVolumeShapes, MatricesMapTheUnitVolumeOntoTheLight) {
    auto expectNear = [](const ZtVector3& a, const ZtVector3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-3f);
        EXPECT_NEAR(a.y, b.y, 1e-3f);
        EXPECT_NEAR(a.z, b.z, 1e-3f);
    };
    {
        uCapsuleLight l;
        l.mPos0 = {0.f, 0.f, 0.f};
        l.mPos1 = {0.f, 0.f, 10.f};
        l.mEnd = 2.f;
        cLightVolumeCapsule v;
        v.setup(&l);
        expectNear(apply(v.getMatrix(), {1.f, 1.f, 1.f}), {2.f, 2.f, 12.f});
        expectNear(apply(v.getMatrix(), {0.f, 0.f, -1.f}), {0.f, 0.f, -2.f});
        // Along x: the local z axis turns onto x.
        l.mPos1 = {10.f, 0.f, 0.f};
        v.setup(&l);
        expectNear(apply(v.getMatrix(), {0.f, 0.f, 1.f}), {12.f, 0.f, 0.f});
        // Pointing down -z: a half-turn.
        l.mPos1 = {0.f, 0.f, -10.f};
        v.setup(&l);
        expectNear(apply(v.getMatrix(), {0.f, 0.f, 1.f}), {0.f, 0.f, -12.f});
    }
    {
        uCuboidLight l;
        l.mPos = {0.f, 0.f, 0.f};
        l.mDir = {0.f, 0.f, -1.f};
        l.mUpDir = {0.f, 1.f, 0.f};
        l.mWidth = 4.f;
        l.mHeight = 2.f;
        l.mIncreaseStart = 10.f;
        l.mDecreaseEnd = 30.f;
        cLightVolumeCuboid v;
        v.setup(&l);
        expectNear(apply(v.getMatrix(), {0.f, 0.f, 0.f}), {0.f, 0.f, -20.f});
        expectNear(apply(v.getMatrix(), {1.f, 1.f, 1.f}), {2.f, 1.f, -10.f});
        expectNear(apply(v.getMatrix(), {-1.f, -1.f, -1.f}), {-2.f, -1.f, -30.f});
    }
    {
        uSpotLight l;
        l.mPos = {1.f, 2.f, 3.f};
        l.mDir = {1.f, 0.f, 0.f};
        l.mCone = 90.f;
        l.mEnd = 10.f;
        cLightVolumeSpot v;
        v.setup(&l);
        // The mesh's end centre (local -z) lands at the range along the
        // direction; its rim at tan 45 x 10 x 1.0823922 across.
        expectNear(apply(v.getMatrix(), {0.f, 0.f, -1.f}), {11.f, 2.f, 3.f});
        const ZtVector3 rim = apply(v.getMatrix(), {0.f, 1.f, -1.f}) - ZtVector3{11.f, 2.f, 3.f};
        EXPECT_NEAR(rim.length(), 10.823922f, 1e-3f);
        EXPECT_NEAR(rim.x, 0.f, 1e-3f);
    }
    {
        uPointLight l;
        l.mPos = {5.f, 0.f, 0.f};
        l.mEnd = 10.f;
        cLightVolumePoint v;
        v.setup(&l);
        expectNear(apply(v.getMatrix(), {1.f, 0.f, 0.f}), {5.f + 10.823922f, 0.f, 0.f});
    }
}

// The cone test never misses a box that holds a point of the cone (points
// sampled in the truncated cone, small boxes around them, random frames),
// and separates boxes away from the cone.
TEST(LightVolumeShapes, TheConeTestFindsEveryBoxHoldingAConePoint) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    cVolumeCone::Shape cone;
    cone.mApex = {0.f, 0.f, 0.f};
    cone.mAxis = {0.f, 0.f, -1.f};
    cone.mHalfAngle = 0.5f;
    cone.mLength[0] = 1.f;
    cone.mLength[1] = 10.f;
    for (u32 i = 0; i < 2000; ++i) {
        // A point in the cone.
        const f32 l = 1.f + (u(rng) + 1.f) * 4.5f;
        const f32 r = std::tan(0.5f) * l * (u(rng) + 1.f) * 0.5f;
        const f32 a = u(rng) * 3.14159f;
        ZtOBB box;
        ZtMatrix rot;
        rot.setEulerXYZ({u(rng) * 3.f, u(rng) * 3.f, u(rng) * 3.f}, {r * std::cos(a), r * std::sin(a), -l});
        box.coord = rot;
        // Offset the box so the point lies inside it, off centre.
        box.extent = {0.3f, 0.2f, 0.4f};
        const ZtVector3 shift = ZtVector3{box.coord.m[0][0], box.coord.m[0][1], box.coord.m[0][2]} * (0.25f * u(rng));
        box.coord.m[3][0] += shift.x;
        box.coord.m[3][1] += shift.y;
        box.coord.m[3][2] += shift.z;
        ASSERT_TRUE(cVolumeCone::testConeOBB(cone, box)) << i;
    }
    // Boxes clear of the cone: behind the apex, beyond the end, beside it.
    const ZtVector3 away[] = {{0.f, 0.f, 3.f}, {0.f, 0.f, -14.f}, {12.f, 0.f, -5.f}, {0.f, 0.f, -0.2f}};
    for (const ZtVector3& c : away) {
        ZtOBB box;
        box.coord = ZtMatrix::identity();
        box.coord.m[3][0] = c.x;
        box.coord.m[3][1] = c.y;
        box.coord.m[3][2] = c.z;
        box.extent = {0.5f, 0.5f, 0.5f};
        EXPECT_FALSE(cVolumeCone::testConeOBB(cone, box)) << c.x << " " << c.z;
    }
}

} // namespace
