#include "render/scene/sSceneQuery.h"

#include "../draw/DrawTestKit.h"
#include "render/filter/uFog.h"
#include "render/grass/uGrassWind.h"
#include "render/light/uLight.h"
#include "render/object/nDrawScene.h"
#include "render/shadow/uShadow.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// ---- Test units: they record what the scene asks of them ----

std::vector<std::string>& calls() {
    static std::vector<std::string> log;
    return log;
}

class uTestLight : public uLight {
    ZT_OBJECT(uTestLight)

public:
    bool addSH(cDraw*, const ZtVector4&, f32* out) override {
        if (!mContributes) return false;
        for (u32 i = 0; i < SH_FLOATS; ++i) out[i] = mSH[i];
        return true;
    }
    void writeParams(cDraw*, u32 position, u32 mode, Accumulator*) override {
        calls().push_back("light " + std::to_string(mId) + " at " + std::to_string(position) + " mode " +
                          std::to_string(mode));
    }
    u32 mId = 0;
    bool mContributes = false;
    f32 mSH[SH_FLOATS] = {};
};

class uTestFog : public uFog {
    ZT_OBJECT(uTestFog)

public:
    void writeParams(cDraw*) override {
        calls().push_back("fog " + std::to_string(mId) + " blend " + std::to_string(int(mBlendFactor[0])) +
                          std::to_string(int(mBlendFactor[1])));
    }
    u32 mId = 0;
};

class uTestToneMap : public uToneMapControl {
    ZT_OBJECT(uTestToneMap)

public:
    void writeParams(cDraw*) override { calls().push_back("tonemap"); }
};

class uTestShadow : public uShadow {
    ZT_OBJECT(uTestShadow)

public:
    bool accepts(u32 param) override { return param != mRefuse; }
    void bind(cDraw*, u32 slot, u32) override {
        calls().push_back("bind " + std::to_string(slot) + " " + std::to_string(mOrder));
    }
    void unbind(cDraw*, u32 slot) override { calls().push_back("unbind " + std::to_string(slot)); }
    u32 mRefuse = 0xFFFFFFFF;
};

class uTestRegion : public uShadowRegion {
    ZT_OBJECT(uTestRegion)

public:
    f32 getIntensity(const ZtVector4&) override { return mIntensity; }
    f32 mIntensity = 0.f;
};

class uScenePlain : public cUnit {
    ZT_OBJECT(uScenePlain)
};

} // namespace

ZT_DEFINE_CLASS(uTestLight, uLight, 0, 0);
ZT_DEFINE_CLASS(uTestFog, uFog, 0, 0);
ZT_DEFINE_CLASS(uTestToneMap, uToneMapControl, 0, 0);
ZT_DEFINE_CLASS(uTestShadow, uShadow, 0, 0);
ZT_DEFINE_CLASS(uTestRegion, uShadowRegion, 0, 0);
ZT_DEFINE_CLASS(uScenePlain, cUnit, 0, 0);

namespace {

void activate(cUnit* unit, u32 drawMode = 1) {
    unit->setBeFlag(cUnit::STATE_ACTIVE);
    unit->setDrawMode(drawMode);
}

class SceneQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        calls().clear();
        sCamera::setCurrentViewNo(0);
        nSceneQuery::keys() = {};
        list.begin();
        list->getState().mDrawMask = 1;
        list->getState().mDrawOption |= nSceneQuery::OPTION_LIGHTING;
    }
    void TearDown() override {
        nSceneQuery::keys() = {};
        sCamera::setCurrentViewNo(0);
    }

    const f32* block(u32 object) { return reinterpret_cast<const f32*>(list->getSlots()[object].mValue); }
    uintptr_t slot(u32 object) { return list->getSlots()[object].mValue; }

    drawtest::FrameMemory memory{1 << 20, 1 << 16, 1 << 12};
    drawtest::ShaderTable table{1024};
    drawtest::List list;
    sScene scene;
};

// ---- Classification and order ----

TEST_F(SceneQueryTest, MoveSortsLikeAFullSortOfIndependentlyWorkedKeys) {
    std::mt19937 random(11);
    for (u32 round = 0; round < 20; ++round) {
        scene.reset();
        std::vector<std::unique_ptr<cUnit>> units;
        std::vector<u32> expectedKinds;
        std::vector<bool> dead;
        for (u32 i = 0; i < 60; ++i) {
            const u32 pick = random() % 9;
            cUnit* u = nullptr;
            u32 kind = sScene::KIND_NONE;
            const bool active = random() % 5 != 0;
            const bool drawn = random() % 4 != 0;
            if (pick <= 2) {
                auto* l = pick == 2 ? new uAmbientLight : static_cast<uLight*>(new uTestLight);
                l->setPriority(random() % 6);
                l->mSecondaryOrder = random() % 4;
                l->setLocal(random() % 2 == 0);
                if (pick == 2) kind = drawn ? 3 : 10;
                else kind = drawn ? (l->isLocal() ? 0 : 1) : (l->isLocal() ? 11 : 12);
                u = l;
            } else if (pick == 3) {
                u = new uTestShadow, kind = 4;
            } else if (pick == 4) {
                u = new uTestFog, kind = 5;
            } else if (pick == 5) {
                u = new uTestRegion, kind = 2;
            } else if (pick == 6) {
                auto* w = random() % 2 ? static_cast<uGrassWind*>(new uGrassWindDirection) : new uGrassWindPoint;
                w->mPriority = random() % 4;
                kind = w->getDTI()->isKindOf(&uGrassWindDirection::DTI) ? 8 : 7;
                u = w;
            } else if (pick == 7) {
                u = new uTestToneMap, kind = 6;
            } else {
                u = new uScenePlain;
                scene.registerUnit(u);
            }
            activate(u);
            if (!drawn) u->setDraw(false);
            if (!active) {
                u->setBeFlag(cUnit::STATE_KILL);
                kind = sScene::KIND_NONE;
            }
            units.emplace_back(u);
            expectedKinds.push_back(kind);
            dead.push_back(!active);
        }
        scene.move();
        std::vector<u32> keys;
        for (size_t i = 0; i < units.size(); ++i) {
            const u32 kind = expectedKinds[i];
            cUnit* u = units[i].get();
            const uintptr_t address = reinterpret_cast<uintptr_t>(u);
            u32 key;
            // A dead unit keeps its address key; a live one of another
            // class is keyed like any unit of kind 9.
            if (dead[i]) {
                key = 0x90000000u | (u32(address) & 0xFFFFF0u);
            } else {
                u32 pri = 0, order = 0;
                if (kind == 0 || kind == 1 || kind == 3 || kind == 10 || kind == 11 || kind == 12)
                    pri = 255 - (static_cast<uLight*>(u)->getPriority() & 0xFF);
                if (kind == 7 || kind == 8) pri = 255 - static_cast<uGrassWind*>(u)->mPriority;
                if (kind == 0 || kind == 1 || kind == 11 || kind == 12) order = static_cast<uLight*>(u)->mSecondaryOrder;
                key = (kind << 28) | (pri << 20) | ((255 - order) << 12) | (u32(address >> 10) & 0xFFF);
            }
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        ASSERT_EQ(scene.getUnitNum(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(scene.getUnits()[i].mKey, keys[i]) << round << " " << i;
        for (u32 k = 0; k < sScene::KIND_NUM; ++k) {
            const u32 count = u32(std::count(expectedKinds.begin(), expectedKinds.end(), k));
            ASSERT_EQ(scene.getKindRange(k).mCount, count) << k;
            if (count != 0) ASSERT_EQ(scene.getUnits()[scene.getKindRange(k).mFirst].mKey >> 28, k);
        }
    }
}

TEST_F(SceneQueryTest, ALightThatIsSwitchedOffLeavesTheQueries) {
    uTestLight light;
    activate(&light);
    light.setLocal(true);
    light.mpLightData = &light;
    light.mSphere = ZtVector4(0, 0, 0, 5);
    scene.move();
    cUnit* out[8];
    EXPECT_EQ(scene.collectLights(out, list.draw, 1, 8, ZtVector4(1, 0, 0, 1), 0), 1u);
    light.setDraw(false);
    scene.move();
    EXPECT_EQ(scene.getKindRange(sScene::KIND_LOCAL_LIGHT_OFF).mCount, 1u);
    EXPECT_EQ(scene.collectLights(out, list.draw, 1, 8, ZtVector4(1, 0, 0, 1), 0), 0u);
    light.setBeFlag(cUnit::STATE_KILL);
    scene.move();
    EXPECT_EQ(scene.getKindRange(sScene::KIND_NONE).mCount, 1u);
}

// ---- Lights ----

TEST_F(SceneQueryTest, CollectLightsMatchesBruteForceSelection) {
    std::mt19937 random(3);
    for (u32 round = 0; round < 200; ++round) {
        scene.reset();
        std::vector<std::unique_ptr<uTestLight>> lights;
        const u32 n = random() % 14;
        for (u32 i = 0; i < n; ++i) {
            auto l = std::make_unique<uTestLight>();
            activate(l.get());
            l->mId = i;
            l->setLocal(random() % 3 != 0);
            l->setPriority(random() % 5);
            l->mGroup = 1u << (random() % 3);
            l->mSphere = ZtVector4(f32(random() % 20), 0, 0, f32(random() % 4));
            l->mpLightData = random() % 8 != 0 ? l.get() : nullptr;
            l->setDrawView(random() % 6 != 0 ? 1 : 2);
            lights.push_back(std::move(l));
        }
        scene.move();
        const u32 mask = 1 + random() % 7, max = random() % 9;
        const ZtVector4 sphere(f32(random() % 20), 0, 0, f32(random() % 3));
        cUnit* out[8];
        const u32 got = scene.collectLights(out, list.draw, mask, max, sphere, 0);

        // Brute force: every light that passes, globals ahead of locals (the
        // scene's own order), stably sorted by priority, the first `max`.
        std::vector<uTestLight*> pass;
        for (int local = 0; local < 2; ++local) {
            const u32 kind = local ? sScene::KIND_LOCAL_LIGHT : sScene::KIND_GLOBAL_LIGHT;
            for (u32 i = 0; i < scene.getKindRange(kind).mCount; ++i) {
                auto* l = static_cast<uTestLight*>(scene.getKindUnit(kind, i));
                if ((l->mGroup & mask) == 0 || (l->getDrawView() & 1) == 0 || l->mpLightData == nullptr) continue;
                if (local) {
                    const f32 dx = l->mSphere.x - sphere.x, r = l->mSphere.w + sphere.w;
                    if (l->mSphere.w <= 0 || sphere.w <= 0 || dx * dx > r * r) continue;
                }
                pass.push_back(l);
            }
        }
        std::stable_sort(pass.begin(), pass.end(),
                         [](const uTestLight* a, const uTestLight* b) { return a->getPriority() > b->getPriority(); });
        if (pass.size() > max) pass.resize(max);
        ASSERT_EQ(got, pass.size()) << round;
        for (u32 i = 0; i < got; ++i) ASSERT_EQ(out[i], pass[i]) << round << " " << i;
    }
}

TEST_F(SceneQueryTest, CollectLightsCases) {
    uTestLight l[4];
    const u32 priority[4] = {5, 9, 7, 20};
    for (u32 i = 0; i < 4; ++i) {
        activate(&l[i]);
        l[i].setLocal(true);
        l[i].setPriority(priority[i]);
        l[i].mpLightData = &l[i];
        l[i].mSphere = ZtVector4(0, 0, 0, i == 3 ? 0.f : 2.f); // the last one has radius 0
    }
    scene.move();
    cUnit* out[8];
    ASSERT_EQ(scene.collectLights(out, list.draw, 1, 2, ZtVector4(1, 0, 0, 1), 0), 2u);
    EXPECT_EQ(out[0], &l[1]);
    EXPECT_EQ(out[1], &l[2]);
    EXPECT_EQ(scene.collectLights(out, list.draw, 1, 8, ZtVector4(0, 0, 0, 0), 0), 0u); // query radius 0
}

TEST_F(SceneQueryTest, SetupLightsOrdersByModeWritesRangesAndResetsFreePositions) {
    auto& k = nSceneQuery::keys();
    for (u32 p = 0; p < 8; ++p) {
        for (u32 e = 0; e < 4; ++e) k.mLightEntry[p][e] = 100 + p * 4 + e;
        k.mLightDefault[p][0] = 200 + p;
        k.mLightDefault[p][1] = 300 + p;
    }
    uTestLight l[3];
    const u32 forward[3] = {30, 10, 20}, deferred[3] = {1, 3, 2};
    const u32 shader[3] = {0x4A0FB512, 0x6EEF251A, 0x4A0FB512}; // B, A, B
    for (u32 i = 0; i < 3; ++i) {
        activate(&l[i]);
        l[i].mId = i;
        l[i].mpLightData = &l[i];
        l[i].mForwardOrder = forward[i];
        l[i].mDeferredOrder = deferred[i];
        l[i].mShaderId[1] = shader[i];
        l[i].mShaderId[0] = 0;
    }
    scene.move();
    // Some positions hold other objects before the call.
    list->setSlotLogged(100 + 3 * 4 + 2, 77, 0);
    scene.setupLights(list.draw, 1, 8, ZtVector4(0, 0, 0, 1), 51);
    const std::vector<std::string> want = {"light 1 at 0 mode 1", "light 2 at 1 mode 1", "light 0 at 2 mode 1"};
    EXPECT_EQ(calls(), want);
    const f32* range = block(nSceneQuery::BLOCK_LIGHT_RANGE);
    const f32 expected[6] = {0, 0, 1, 2, 8, 0};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(range[i], expected[i]) << i;
    for (u32 p = 0; p < 8; ++p) {
        const bool free = p >= 3;
        EXPECT_EQ(slot(100 + p * 4) == table.mSlots[200 + p].mValue, free) << p;
        EXPECT_EQ(slot(100 + p * 4 + 1) == table.mSlots[300 + p].mValue, free) << p;
        if (free) EXPECT_EQ(slot(100 + p * 4 + 2), 0u) << p;
    }
    EXPECT_FLOAT_EQ(block(nSceneQuery::BLOCK_BYTE_PARAM)[0], 51.f / 255.f);

    // Deferred draws order by the deferred value; no lighting bit, no lights.
    calls().clear();
    list->getState().mDrawOption |= nSceneQuery::OPTION_DEFERRED;
    scene.setupLights(list.draw, 1, 8, ZtVector4(0, 0, 0, 1), 51);
    EXPECT_EQ(calls(), (std::vector<std::string>{"light 0 at 0 mode 0", "light 2 at 1 mode 0", "light 1 at 2 mode 0"}));
    calls().clear();
    list->getState().mDrawOption &= ~nSceneQuery::OPTION_LIGHTING;
    scene.setupLights(list.draw, 1, 8, ZtVector4(0, 0, 0, 1), 51);
    EXPECT_TRUE(calls().empty());
}

TEST_F(SceneQueryTest, ByteParamMakesANewBlockOnlyWhenTheValueChanges) {
    nSceneQuery::setByteParam(list.draw, 10);
    const f32* first = block(nSceneQuery::BLOCK_BYTE_PARAM);
    EXPECT_FLOAT_EQ(first[0], 10.f / 255.f);
    nSceneQuery::setByteParam(list.draw, 10);
    EXPECT_EQ(block(nSceneQuery::BLOCK_BYTE_PARAM), first);
    nSceneQuery::setByteParam(list.draw, 11);
    EXPECT_NE(block(nSceneQuery::BLOCK_BYTE_PARAM), first);
    // Through the scene, and logged while a multi-pass material records.
    const uintptr_t held = slot(nSceneQuery::BLOCK_BYTE_PARAM);
    list->mFlags |= cDraw::FLAG_MULTI_PASS;
    scene.setLightGroup(list.draw, 12);
    EXPECT_FLOAT_EQ(block(nSceneQuery::BLOCK_BYTE_PARAM)[0], 12.f / 255.f);
    ASSERT_EQ(list->mUndoNum, 1u);
    EXPECT_EQ(list->mUndo[0].mTarget, nSceneQuery::BLOCK_BYTE_PARAM);
    EXPECT_EQ(list->mUndo[0].mValue, held);
}

// ---- Ambient ----

TEST_F(SceneQueryTest, ShPackingMatchesHandWorkedConstants) {
    // c0 = 0.2820948, c1 = 0.3257350, c2 = 0.2731371, c3 = 0.0788479.
    f32 acc[35] = {};
    for (u32 ch = 0; ch < 3; ++ch) {
        for (u32 i = 0; i < 9; ++i) acc[ch * 12 + i] = f32(ch * 10 + i + 1);
    }
    ZtVector4 v[7];
    nSceneQuery::packSH(acc, v);
    // Red: L = 1..9.
    EXPECT_NEAR(v[0].x, -0.3257350 * 4, 1e-5);
    EXPECT_NEAR(v[0].y, -0.3257350 * 2, 1e-5);
    EXPECT_NEAR(v[0].z, 0.3257350 * 3, 1e-5);
    EXPECT_NEAR(v[0].w, 0.2820948 * 1 - 0.0788479 * 7, 1e-5);
    EXPECT_NEAR(v[3].x, 0.2731371 * 5, 1e-5);
    EXPECT_NEAR(v[3].y, -0.2731371 * 6, 1e-5);
    EXPECT_NEAR(v[3].z, 3 * 0.0788479 * 7, 1e-5);
    EXPECT_NEAR(v[3].w, -0.2731371 * 8, 1e-5);
    // Blue: L = 21..29.
    EXPECT_NEAR(v[2].w, 0.2820948 * 21 - 0.0788479 * 27, 1e-4);
    EXPECT_NEAR(v[5].x, 0.2731371 * 25, 1e-4);
    EXPECT_NEAR(v[6].x, 0.2731371 / 2 * 9, 1e-5);
    EXPECT_NEAR(v[6].y, 0.2731371 / 2 * 19, 1e-5);
    EXPECT_NEAR(v[6].z, 0.2731371 / 2 * 29, 1e-5);
    EXPECT_EQ(v[6].w, 1.f);
}

TEST_F(SceneQueryTest, AmbientWithoutLightsWritesDefaultsAndTheConstantTerm) {
    scene.move();
    scene.setupAmbient(list.draw, 1, 7, ZtVector4(0, 0, 0, 1));
    const f32* b = block(nSceneQuery::BLOCK_AMBIENT);
    const f32 head[8] = {0, 0, 0, 1, 1, 0, 0, 0.125f};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(b[i], head[i]) << i;
    for (u32 i = 8; i < 8 + 24; ++i) EXPECT_EQ(b[i], 0.f) << i;
    EXPECT_EQ(b[8 + 24 + 3], 1.f);
}

TEST_F(SceneQueryTest, AmbientSumsContributionsAndTakesRegionMaxima) {
    auto& k = nSceneQuery::keys();
    k.mShEntry = 40;
    k.mShValue = 41;
    k.mNoShValue = 42;
    uTestLight global, local, noSh;
    for (uTestLight* l : {&global, &local, &noSh}) {
        activate(l);
        l->mContributes = true;
        l->mLightFlags |= uLight::ATTR_SH;
        l->mpLightData = l;
    }
    noSh.mLightFlags &= ~uLight::ATTR_SH;
    local.setLocal(true);
    local.mSphere = ZtVector4(0, 0, 0, 1);
    for (u32 i = 0; i < 35; ++i) {
        global.mSH[i] = 1.f;
        local.mSH[i] = 2.f;
        noSh.mSH[i] = 100.f;
    }
    uAmbientLight ambient;
    activate(&ambient);
    ambient.mColor[0] = 0.5f;
    ambient.mAmbientFactor[1] = 3.f;
    uTestRegion r0, r1, r2;
    for (uTestRegion* r : {&r0, &r1, &r2}) activate(r), r->mSphere = ZtVector4(0, 0, 0, 1);
    r0.mIntensity = 0.25f;
    r1.mIntensity = 0.75f;
    r1.mShadowGroup = 2;
    r2.mIntensity = 0.5f;
    scene.move();
    scene.setupAmbient(list.draw, 1, 3, ZtVector4(0.5f, 0, 0, 1));
    const f32* b = block(nSceneQuery::BLOCK_AMBIENT);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[4], 3.f);
    EXPECT_EQ(b[5], 0.5f);
    EXPECT_EQ(b[6], 0.75f);
    // Every coefficient is 1 + 2 = 3: L00 term of red.
    EXPECT_NEAR(b[8 + 3], 0.2820948f * 3 - 0.0788479f * 3, 1e-5);
    EXPECT_EQ(slot(40), table.mSlots[41].mValue);

    // Away from the local light only the global one adds.
    scene.setupAmbient(list.draw, 1, 1, ZtVector4(50, 0, 0, 1));
    EXPECT_NEAR(block(nSceneQuery::BLOCK_AMBIENT)[8 + 3], 0.2820948f - 0.0788479f, 1e-5);
    global.mContributes = local.mContributes = false;
    scene.setupAmbient(list.draw, 1, 1, ZtVector4(0, 0, 0, 1));
    EXPECT_EQ(slot(40), table.mSlots[42].mValue);
}

// ---- Fog and tone map ----

TEST_F(SceneQueryTest, TheLastMatchingFogWinsAndFillsItsViewportBlock) {
    auto& k = nSceneQuery::keys();
    k.mFogBlockEntry = 60;
    k.mFogShaderEntry[0] = 61;
    k.mUberFogValue[0] = 62;
    uTestFog a, b, other;
    for (uTestFog* f : {&a, &b, &other}) activate(f);
    a.mId = 1;
    b.mId = 2;
    other.mId = 3;
    other.mFogMask = 4;
    b.mDiffuseBlend = true;
    b.mParams[0] = 42.f;
    scene.move();
    // The later one in sorted order wins.
    const uTestFog* last = nullptr;
    for (u32 i = 0; i < 3; ++i) {
        auto* f = static_cast<uTestFog*>(scene.getKindUnit(sScene::KIND_FOG, i));
        if (f != &other) last = f;
    }
    scene.selectSceneUnit(list.draw, 1);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0], "fog " + std::to_string(last->mId) + " blend " + (last == &b ? "10" : "00"));
    EXPECT_EQ(slot(60), reinterpret_cast<uintptr_t>(uFog::sViewportParams[0]));
    EXPECT_EQ(slot(61), table.mSlots[62].mValue);

    // Viewport 3: parameters written, the block binding stays.
    list->setSlotLogged(60, 5, 0);
    sCamera::setCurrentViewNo(3);
    a.setDrawView(8), b.setDrawView(8);
    calls().clear();
    scene.selectSceneUnit(list.draw, 1);
    EXPECT_EQ(calls().size(), 1u);
    EXPECT_EQ(slot(60), 5u);

    // Mask 0: the no-fog block.
    sCamera::setCurrentViewNo(0);
    scene.selectSceneUnit(list.draw, 0);
    EXPECT_EQ(slot(60), reinterpret_cast<uintptr_t>(uFog::sNoFogParams));
}

TEST_F(SceneQueryTest, WithoutUberFogNoFogSetsThePlainObjects) {
    auto& k = nSceneQuery::keys();
    for (u32 i = 0; i < 3; ++i) k.mFogEntry[i] = 70 + i, k.mNoFogValue[i] = 80 + i;
    scene.mUberFog = false;
    scene.move();
    scene.selectSceneUnit(list.draw, 1);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(slot(70 + i), table.mSlots[80 + i].mValue);
}

TEST_F(SceneQueryTest, ToneMapFallsBackToDefaults) {
    scene.move();
    nSceneQuery::selectToneMap(&scene, list.draw);
    const f32* b = block(nSceneQuery::BLOCK_TONE_MAP);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(b[1], 2.f);
    EXPECT_EQ(b[4], table.defaultBlock(nSceneQuery::BLOCK_TONE_MAP)[4]);
    uTestToneMap t;
    activate(&t);
    scene.move();
    nSceneQuery::selectToneMap(&scene, list.draw);
    EXPECT_EQ(calls(), std::vector<std::string>{"tonemap"});
}

// ---- Shadows ----

TEST_F(SceneQueryTest, SelectShadowsKeepsTheTwoSmallestOrdersPerType) {
    uTestShadow s[5];
    const u32 order[5] = {30, 10, 40, 20, 5};
    for (u32 i = 0; i < 5; ++i) activate(&s[i]), s[i].mOrder = order[i];
    s[4].mDisableReceive = 1;
    scene.move();
    nSceneQuery::selectShadows(&scene, list.draw, 3, 5, 0, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"bind 0 10", "bind 1 20", "unbind 2", "unbind 3"}));
    calls().clear();
    s[1].mRefuse = 9;
    nSceneQuery::selectShadows(&scene, list.draw, 3, 5, 0, 9);
    EXPECT_EQ(calls(), (std::vector<std::string>{"bind 0 20", "bind 1 30", "unbind 2", "unbind 3"}));
    EXPECT_TRUE(nSceneQuery::hasShadowOverlap(&scene));
    s[0].mShadowType = s[2].mShadowType = 1;
    s[3].setDraw(false);
    EXPECT_TRUE(nSceneQuery::hasShadowOverlap(&scene)); // type 1 holds two
    s[2].setDraw(false);
    EXPECT_FALSE(nSceneQuery::hasShadowOverlap(&scene));
}

TEST_F(SceneQueryTest, FastShadowReceiveDrawsAQuadPerTypeWithShadows) {
    auto& k = nSceneQuery::keys();
    k.mShadowTypeEntry = 50;
    k.mShadowTypeValue[0] = 51;
    k.mShadowTypeValue[1] = 52;
    uTestShadow s0, s1, off;
    for (uTestShadow* s : {&s0, &s1, &off}) activate(s);
    s1.mShadowType = 1;
    off.mShadowType = 1;
    off.mDisableReceive = 1;
    scene.move();
    nDraw::Scene target;
    target.addRef();
    list->setScene(&target);
    struct Case {
        bool fast, early;
        u32 option;
        bool type1;
        u32 draws;
    };
    const Case cases[] = {
        {false, false, 0x4002, true, 0}, {true, false, 0, true, 0},     {true, false, 0x2, true, 2},
        {true, true, 0x4000, true, 4},   {true, false, 0x2, false, 1},  {true, true, 0x2, false, 2},
    };
    for (const Case& c : cases) {
        scene.mFastMode = c.fast;
        scene.mEarlyStencilSceneReceiveDeferredShadow = c.early;
        target.mOption = c.option;
        s1.setDraw(c.type1);
        const u32 before = list->mTagNum;
        nSceneQuery::renderFastShadowReceive(&scene, list.draw);
        EXPECT_EQ(list->mTagNum - before, c.draws) << c.fast << c.early << c.option << c.type1;
    }
    // The last receive pass was type 0's.
    EXPECT_EQ(slot(50), table.mSlots[51].mValue);
}

// ---- Winds ----

TEST_F(SceneQueryTest, SetupWindsOrdersGroupsClampsToEightAndZeroesTheRest) {
    std::vector<std::unique_ptr<uGrassWind>> winds;
    auto add = [&](uGrassWind* w, u32 priority, f32 amp) {
        activate(w);
        w->mPriority = priority;
        w->mAmplification = amp;
        w->mBox[0] = ZtVector4(-1, -1, -1, 0);
        w->mBox[1] = ZtVector4(1, 1, 1, 0);
        w->mWindVector = ZtVector4(amp, 0, 0, 0);
        winds.emplace_back(w);
    };
    add(new uGrassWindDirection, 0, 1.f);
    for (u32 i = 0; i < 12; ++i) {
        uGrassWind* w = i % 2 ? static_cast<uGrassWind*>(new uGrassWindPoint) : new uGrassWindGlobal;
        if (i % 2 == 0) w->mWindType = 4;
        add(w, 20 - i, 10.f + f32(i));
    }
    scene.move();
    const ZtVector4 box[2] = {ZtVector4(0, 0, 0, 0), ZtVector4(0.5f, 0.5f, 0.5f, 0)};
    nSceneQuery::setupWinds(&scene, list.draw, 12, box, 0xFF, 1, 2.f, 3.f, 5.f);
    const f32* b = block(nSceneQuery::BLOCK_WIND);
    // Eight positions: the direction wind, then the seven highest locals
    // (priorities 20..14 = i 0..6), points (i 1, 3, 5) in order, the others
    // (i 0, 2, 4, 6) reversed.
    EXPECT_EQ(b[0], 1.f);
    EXPECT_EQ(b[1], 4.f);
    EXPECT_EQ(b[2], 8.f);
    const f32 amp[8] = {1, 11, 13, 15, 16, 14, 12, 10};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(b[4 + i * 4], amp[i] * (i == 0 ? 3.f : 5.f)) << i;
        EXPECT_EQ(b[4 + 32 + i * 4], amp[i]) << i;
    }
    // Two winds: positions 2-7 are zeros.
    nSceneQuery::setupWinds(&scene, list.draw, 2, box, 0xFF, 1, 2.f, 3.f, 5.f);
    b = block(nSceneQuery::BLOCK_WIND);
    EXPECT_EQ(b[2], 2.f);
    for (u32 i = 2; i < 8; ++i) {
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(b[4 + i * 4 + c], 0.f) << i;
    }

    uGrassWind* out[8];
    const u32 n = nSceneQuery::collectWinds(&scene, 4, box, out, 0xFF, 1);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(out[0], winds[0].get());
    EXPECT_EQ(out[1], winds[2].get()); // point, priority 19
    EXPECT_EQ(out[2], winds[3].get()); // others reversed: priority 18, then 20
    EXPECT_EQ(out[3], winds[1].get());
}

// ---- Draw-list entries ----

TEST_F(SceneQueryTest, StateEntriesAreLoggedWhileAMultiPassMaterialIsRecorded) {
    list->setStateEntry(10, 0);
    EXPECT_EQ(slot(10), table.mSlots[10].mValue);
    list->setStateEntry(0x5000 | 10, 0x3000 | 20);
    EXPECT_EQ(slot(10), table.mSlots[20].mValue);
    EXPECT_EQ(list->getSlots()[10].mHandle, 0x6000u | 20);
    EXPECT_EQ(list->mUndoNum, 0u);
    list->mFlags |= cDraw::FLAG_MULTI_PASS;
    list->getState().mPipelineFlags = 0;
    list->setStateEntry(10, 20); // holds it already
    EXPECT_EQ(list->mUndoNum, 0u);
    EXPECT_EQ(list->getState().mPipelineFlags, 0u);
    list->setStateEntry(10, 30);
    ASSERT_EQ(list->mUndoNum, 1u);
    EXPECT_EQ(list->mUndo[0].mTarget, 10u);
    EXPECT_EQ(list->mUndo[0].mValue, table.mSlots[20].mValue);
    EXPECT_EQ(list->mUndo[0].mHandle, 0x6000u | 20);
    EXPECT_EQ(list->getState().mPipelineFlags & 3, 3u);
}

TEST_F(SceneQueryTest, FullScreenQuadWithoutAProgramSwitchesTheLayoutAndDrawsNothing) {
    list->getState().mInputLayout[0] = 0x1207;
    const u32 before = list->mTagNum;
    list->drawFullScreenQuad();
    EXPECT_EQ(list->getState().mInputLayout[0], 0x1204u);
    EXPECT_EQ(list->mTagNum, before);
    // The failed setup is consumed by the draw's commit.
    EXPECT_EQ(list->mFlags & (cDraw::FLAG_SHADER_FAILED | cDraw::FLAG_SHADER_OK), 0u);
}

TEST_F(SceneQueryTest, SceneDrawWritesTheFrameConstants) {
    nSceneQuery::keys().mEnvironmentEntry = 90;
    scene.mTestParam = ZtVector4(1, 2, 3, 4);
    scene.mTestType = 9;
    scene.draw(list.draw);
    const f32* t = block(nSceneQuery::BLOCK_TEST);
    EXPECT_EQ(t[0], 1.f);
    EXPECT_EQ(t[3], 4.f);
    EXPECT_EQ(t[5], 1.f); // test direction y
    EXPECT_EQ(t[7], 9.f);
    EXPECT_EQ(t[8], 1.f);
    EXPECT_EQ(t[12], table.defaultBlock(nSceneQuery::BLOCK_TEST)[12]);
    const u32* s = reinterpret_cast<const u32*>(block(nSceneQuery::BLOCK_SCENE));
    EXPECT_EQ(s[0], 0xFFFFFFFFu);
    EXPECT_EQ(slot(90), reinterpret_cast<uintptr_t>(scene.getSystemTexture(sScene::TEXTURE_DEFAULT_CUBE)));
}

} // namespace
