#include "runtime/sEffect.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A wind object that records its steps and blows along x by the step.
class cTestWind : public ZtObject {
    ZT_OBJECT(cTestWind)

public:
    std::vector<f32> mSteps;
};

// A filter unit that records what the effect system hands it.
class uTestFilter : public cUnit {
    ZT_OBJECT(uTestFilter)

public:
    u32 mNum = 0;
    u32 mPass = 0;
    u32 mPriority = 0;
    u32 mDrawMax = 0;
    u32 mFirstPass = 0; // pass set when the unit was registered
    u32 mPassSets = 0;
    std::vector<u32> mRequestViews;
    std::vector<u32> mRequestKinds;
    std::vector<u32> mRequestArgs;
};

// Stand-ins registered under the standard material's class name, and a
// class derived from it.
class tStdMaterial : public ZtObject {
    ZT_OBJECT(tStdMaterial)
};
class tStdMaterialSkin : public tStdMaterial {
    ZT_OBJECT(tStdMaterialSkin)
};

} // namespace

ZtDTIT<tStdMaterial> tStdMaterial::DTI("nDraw::MaterialStd", &ZtObject::DTI, sizeof(tStdMaterial), 0, 0, 0);
ZT_DEFINE_CLASS(tStdMaterialSkin, tStdMaterial, 0, 0);
ZT_DEFINE_CLASS(cTestWind, ZtObject, 0, 0);
ZT_DEFINE_CLASS(uTestFilter, cUnit, 0, 0);

namespace {

// Slot count the test filter units report after setDrawNum.
u32 gGrantedSlots = 16;

void windUpdate(ZtObject* wind, ZtVector4* out, f32 dt) {
    static_cast<cTestWind*>(wind)->mSteps.push_back(dt);
    *out = ZtVector4(3.f * dt, 0.f, 4.f * dt, 9.f);
}

u32 filterSetDrawNum(cUnit* unit, u32 num) {
    static_cast<uTestFilter*>(unit)->mNum = num;
    return gGrantedSlots;
}
void filterSetDrawMax(cUnit* unit, u32 n) { static_cast<uTestFilter*>(unit)->mDrawMax = n; }
void filterSetPass(cUnit* unit, u32 pass) {
    auto* f = static_cast<uTestFilter*>(unit);
    if (f->mPassSets++ == 0) f->mFirstPass = pass;
    f->mPass = pass;
}
void filterSetPriority(cUnit* unit, u32 priority) { static_cast<uTestFilter*>(unit)->mPriority = priority; }
void filterRequest(cUnit* unit, u32 kind, const u32* request, u32 argument) {
    auto* f = static_cast<uTestFilter*>(unit);
    f->mRequestViews.push_back(request[0]);
    f->mRequestKinds.push_back(kind);
    f->mRequestArgs.push_back(argument);
}

class sEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        gGrantedSlots = 16;
        sEffect::sWindLink.windClass = &cTestWind::DTI;
        sEffect::sWindLink.update = &windUpdate;
        sEffect::FilterLink& link = sEffect::sFilterLink;
        for (const ZtDTI*& c : link.unitClass) c = &uTestFilter::DTI;
        link.setDrawNum = &filterSetDrawNum;
        link.setDrawMax = &filterSetDrawMax;
        link.setPass = &filterSetPass;
        link.setPriority = &filterSetPriority;
        link.request = &filterRequest;
        mEffect = static_cast<sEffect*>(sEffect::DTI.newInstance());
        ASSERT_NE(mEffect, nullptr);
    }
    void TearDown() override {
        delete mEffect;
        delete mUnits;
        delete mMain;
        sEffect::sWindLink = {};
        sEffect::sFilterLink = {};
    }

    void makeMain() {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
    }
    void makeUnits() {
        mUnits = static_cast<sUnit*>(sUnit::DTI.newInstance());
        ASSERT_NE(mUnits, nullptr);
    }
    cTestWind* wind() { return static_cast<cTestWind*>(mEffect->getWind()); }
    uTestFilter* filterUnit(u32 kind, u32 view) {
        return static_cast<uTestFilter*>(mEffect->getFilterGroup(kind).mpUnit[view]);
    }

    sEffect* mEffect = nullptr;
    sMain* mMain = nullptr;
    sUnit* mUnits = nullptr;
};

TEST_F(sEffectTest, ConstructionGivesTheDefaults) {
    EXPECT_EQ(sEffect::get(), mEffect);
    EXPECT_TRUE(mEffect->isLockEnabled());
    EXPECT_EQ(mEffect->getEventRandomSeed(), 0x19700709u);
    EXPECT_FLOAT_EQ(mEffect->mEffectFps, 60.f); // no main system
    EXPECT_EQ(mEffect->getKillNoMin(), 1);
    EXPECT_EQ(mEffect->getKillNoMax(), 1);
    EXPECT_EQ(mEffect->getTempBuffSize(), 32768u);
    EXPECT_EQ(mEffect->getAdhesionLimitMax(), 32u);
    EXPECT_EQ(mEffect->mAdhesionDivideMax, 16);
    EXPECT_EQ(mEffect->mForceDir, ZtVector4(0.f, 0.f, 1.f, 0.f));
    EXPECT_TRUE(mEffect->mbDrawEffect);
    EXPECT_EQ(mEffect->getCollisionAttribute(), 0x7FFFFFFFu);
    EXPECT_EQ(mEffect->getCollisionCheck(), 0x3FFFFFFFu);
    EXPECT_EQ(mEffect->getFilterUnitLine(), 29u);
    EXPECT_EQ(mEffect->getFilterUnitGroup(), 0x10u);
    ASSERT_NE(wind(), nullptr);

    const u32 priority[4] = {4100, 26000, 1024, 1000};
    for (u32 k = 0; k < 4; ++k) {
        const sEffect::FilterGroup& g = mEffect->getFilterGroup(k);
        EXPECT_EQ(g.mKind, k);
        EXPECT_EQ(g.mPass, 5);
        EXPECT_EQ(g.mNum, 16);
        EXPECT_EQ(g.mDrawMax, 1);
        EXPECT_EQ(g.mPriority, priority[k]);
    }
    const f32 cull[8] = {20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(mEffect->getCullDistEntry(i).mDist, cull[i]);
        EXPECT_FLOAT_EQ(mEffect->getCullDistEntry(i).mDistSq, cull[i] * cull[i]);
        EXPECT_FLOAT_EQ(mEffect->mLensFlareScale[i], 1.f);
    }
}

TEST_F(sEffectTest, EffectFpsFollowsTheMainSystemUnlessEnabled) {
    makeMain();
    mMain->mFps = 30.f;
    mEffect->mEffectFps = 50.f;
    EXPECT_FLOAT_EQ(mEffect->getEffectFps(), 30.f);
    mEffect->mEffectFpsEnable = true;
    EXPECT_FLOAT_EQ(mEffect->getEffectFps(), 50.f);
}

TEST_F(sEffectTest, KillNumberBounds) {
    struct Case {
        s32 min0, max0; // starting bounds
        bool setMin;
        s32 value;
        u16 min, max;
    };
    const Case cases[] = {
        {1, 1, true, 0, 1, 1},      {1, 1, true, 70000, 1, 1},   {1, 1, false, 0, 1, 1},
        {1, 1, false, 65536, 1, 1}, {1, 5, true, 9, 9, 9},       {9, 9, false, 3, 3, 3},
        {2, 5, true, 4, 4, 5},      {2, 5, false, 65535, 2, 65535},
    };
    for (const Case& c : cases) {
        mEffect->setKillNoMax(c.max0);
        mEffect->setKillNoMin(c.min0);
        mEffect->setKillNoMax(c.max0);
        ASSERT_EQ(mEffect->getKillNoMin(), c.min0);
        ASSERT_EQ(mEffect->getKillNoMax(), c.max0);
        if (c.setMin)
            mEffect->setKillNoMin(c.value);
        else
            mEffect->setKillNoMax(c.value);
        EXPECT_EQ(mEffect->getKillNoMin(), c.min) << c.value;
        EXPECT_EQ(mEffect->getKillNoMax(), c.max) << c.value;
    }
}

TEST_F(sEffectTest, AdhesionBudget) {
    mEffect->setAdhesionLimitMax(257);
    EXPECT_EQ(mEffect->getAdhesionLimitMax(), 32u);
    mEffect->setAdhesionLimitMax(256);
    EXPECT_EQ(mEffect->getAdhesionLimitMax(), 256u);
    mEffect->setAdhesionLimitMax(2);

    mEffect->removeAdhesion();
    EXPECT_EQ(mEffect->getAdhesionLimitCount(), 0u);
    EXPECT_TRUE(mEffect->canAddAdhesion());
    mEffect->addAdhesion();
    EXPECT_TRUE(mEffect->canAddAdhesion());
    mEffect->addAdhesion();
    EXPECT_FALSE(mEffect->canAddAdhesion());
    mEffect->removeAdhesion();
    EXPECT_TRUE(mEffect->canAddAdhesion());

    mEffect->setAdhesionDivideMax(0);
    mEffect->setAdhesionDivideMax(256);
    EXPECT_EQ(mEffect->mAdhesionDivideMax, 16);
    mEffect->setAdhesionDivideMax(255);
    EXPECT_EQ(mEffect->mAdhesionDivideMax, 255);
}

TEST_F(sEffectTest, ForceVectorDirectionAndPower) {
    mEffect->setForceVec(ZtVector4(0.f, 0.f, 0.f, 7.f));
    EXPECT_EQ(mEffect->mForceDir, ZtVector4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(mEffect->mForcePower, 0.f);

    mEffect->setForceVec(ZtVector4(3.f, 0.f, 4.f, 7.f));
    EXPECT_EQ(mEffect->mForceVec, ZtVector4(3.f, 0.f, 4.f, 0.f));
    EXPECT_FLOAT_EQ(mEffect->mForcePower, 5.f);
    EXPECT_FLOAT_EQ(mEffect->mForceDir.x, 0.6f);
    EXPECT_FLOAT_EQ(mEffect->mForceDir.z, 0.8f);
    EXPECT_EQ(mEffect->mForceDir.w, 0.f);

    mEffect->setForcePower(10.f);
    EXPECT_FLOAT_EQ(mEffect->mForceVec.x, 6.f);
    EXPECT_FLOAT_EQ(mEffect->mForceVec.z, 8.f);
    mEffect->setForceDir(ZtVector4(0.f, 1.f, 0.f, 5.f));
    EXPECT_EQ(mEffect->mForceVec, ZtVector4(0.f, 10.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(mEffect->mForcePower, 10.f);
}

TEST_F(sEffectTest, LODLevelsByBand) {
    struct Case {
        u32 band;
        f32 distance;
        u32 level;
    };
    const Case cases[] = {
        {0, 1999.f, 0}, {0, 2000.f, 1}, {0, 4999.f, 1}, {0, 5000.f, 3}, {1, 6000.f, 1}, {2, 3000.f, 0},
        {2, 5000.f, 1}, {3, 0.f, 3},    {3, 2500.f, 1}, {3, 5000.f, 0}, {4, 10.f, 1},   {5, 2000.f, 0},
        {5, 1.f, 1},    {6, 1.f, 0},    {99, 9e9f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(mEffect->getLODLevel(c.band, c.distance), c.level) << c.band << " " << c.distance;
}

TEST_F(sEffectTest, TempBufferSlices) {
    u8* block = static_cast<u8*>(mEffect->getTempBuffer(0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(mEffect->getTempBuffer(3), block + 3 * 32768);
    EXPECT_EQ(mEffect->getTempBuffer(15), block + 15 * 32768);
    EXPECT_EQ(mEffect->getTempBuffer(-1), nullptr);
    EXPECT_EQ(mEffect->getTempBuffer(16), nullptr);
    EXPECT_EQ(mEffect->getTempBuffer(-2), nullptr);
    EXPECT_EQ(mEffect->getTempBuffer(2, 0), nullptr);
    EXPECT_EQ(mEffect->getTempBuffer(2, 32769), nullptr);
    EXPECT_EQ(mEffect->getTempBuffer(2, 32768), block + 2 * 32768);
    // The last slice is writable to its end.
    std::memset(mEffect->getTempBuffer(15, 32768), 0xAB, 32768);

    mEffect->setTempBuffSize(0);
    mEffect->setTempBuffSize(-5);
    mEffect->setTempBuffSize(0x7FFFFFFF); // 16 slices would not fit 32 bits
    EXPECT_EQ(mEffect->getTempBuffSize(), 32768u);
    EXPECT_NE(mEffect->getTempBuffer(0), nullptr);

    mEffect->setTempBuffSize(100);
    EXPECT_EQ(mEffect->getTempBuffSize(), 112u);
    u8* small = static_cast<u8*>(mEffect->getTempBuffer(0));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(mEffect->getTempBuffer(1), small + 112);
    EXPECT_EQ(mEffect->getTempBuffer(1, 113), nullptr);
}

TEST_F(sEffectTest, TempBuffSizeWrittenAsPropertyCannotWidenSlices) {
    ZtPropertyList list;
    mEffect->registerProperties(&list);
    ZtProperty* size = list.find("mTempBuffSize");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getU32(), 32768u);
    size->setU32(1u << 20);
    u8* block = static_cast<u8*>(mEffect->getTempBuffer(0));
    EXPECT_EQ(mEffect->getTempBuffer(15), block + 15 * 32768);
    EXPECT_EQ(mEffect->getTempBuffer(15, 40000), nullptr);
}

TEST_F(sEffectTest, RandomNumbersAndSeed) {
    ZtRandom reference(0x19700709);
    EXPECT_EQ(mEffect->getRandom(true), reference.next());
    EXPECT_EQ(mEffect->getRandom(true), reference.next());

    ZtRandom global = gZtRandom;
    EXPECT_EQ(mEffect->getRandom(false), global.next());

    ZtPropertyList list;
    mEffect->registerProperties(&list);
    ZtProperty* seed = list.find("EventRandomSeed");
    ASSERT_NE(seed, nullptr);
    seed->setU32(1234);
    EXPECT_EQ(mEffect->getEventRandomSeed(), 1234u);
    ZtRandom reseeded(1234);
    EXPECT_EQ(mEffect->getRandom(true), reseeded.next());
}

TEST_F(sEffectTest, SerialNumbersCountUpAndResetClearsThem) {
    EXPECT_EQ(mEffect->takeSerialNo(), 0u);
    EXPECT_EQ(mEffect->takeSerialNo(), 1u);
    EXPECT_EQ(mEffect->takeSerialNo(), 2u);
    mEffect->addAdhesion();
    mEffect->setKillNoMax(7);
    mEffect->mLensFlareScale[3] = 4.f;
    mEffect->move();
    mEffect->reset();
    EXPECT_EQ(mEffect->takeSerialNo(), 0u);
    EXPECT_EQ(mEffect->getAdhesionLimitCount(), 0u);
    EXPECT_EQ(mEffect->getKillNoMax(), 1);
    EXPECT_EQ(mEffect->mLensFlareScale[3], 1.f);
    EXPECT_EQ(mEffect->getFrameCount(), 0u);
}

// ---- Wind ----

TEST_F(sEffectTest, WindIsSteppedOnlyWhenSwitchedOn) {
    makeMain();
    mEffect->move();
    EXPECT_EQ(mEffect->getFrameCount(), 1u);
    EXPECT_TRUE(wind()->mSteps.empty());

    mEffect->mWindMove = true;
    mMain->mDeltaTime = 0.5f;
    mEffect->move();
    ASSERT_EQ(wind()->mSteps.size(), 1u);
    EXPECT_FLOAT_EQ(wind()->mSteps[0], 0.5f);
    // The wind's vector becomes the force field.
    EXPECT_EQ(mEffect->mForceVec, ZtVector4(1.5f, 0.f, 2.f, 0.f));
    EXPECT_FLOAT_EQ(mEffect->mForcePower, 2.5f);

    mEffect->mWindDeltaTimeActive = true;
    mEffect->mWindDeltaTime = 2.f;
    mEffect->move();
    ASSERT_EQ(wind()->mSteps.size(), 2u);
    EXPECT_FLOAT_EQ(wind()->mSteps[1], 2.f);
    EXPECT_EQ(mEffect->getFrameCount(), 3u);
}

TEST_F(sEffectTest, WindHoldsWhilePausedUnlessAStepIsPending) {
    makeMain();
    mEffect->mWindMove = true;
    mMain->mPause = true;
    mEffect->move();
    EXPECT_TRUE(wind()->mSteps.empty());
    EXPECT_EQ(mEffect->getFrameCount(), 1u); // the frame still counts

    mMain->skip();
    mEffect->move();
    EXPECT_EQ(wind()->mSteps.size(), 1u);

    mMain->mPause = false;
    mEffect->move();
    EXPECT_EQ(wind()->mSteps.size(), 2u);
}

// ---- Filters ----

TEST_F(sEffectTest, FilterRequestMakesOneUnitPerRequestedView) {
    makeUnits();
    const u32 request[4] = {0b101, 11, 22, 33};
    mEffect->requestFilter(sEffect::FILTER_GOD_RAYS, request, 77);

    for (u32 v = 0; v < 8; ++v) {
        uTestFilter* unit = filterUnit(sEffect::FILTER_GOD_RAYS, v);
        if (v != 0 && v != 2) {
            EXPECT_EQ(unit, nullptr) << v;
            continue;
        }
        ASSERT_NE(unit, nullptr) << v;
        EXPECT_EQ(unit->getDrawView(), 1u << v);
        EXPECT_TRUE(unit->getDraw());
        EXPECT_EQ(unit->getMoveLine(), 29u);
        EXPECT_EQ(unit->mUnitGroup, 0x10u);
        EXPECT_EQ(unit->mNum, 16u);
        EXPECT_EQ(unit->mDrawMax, 1u);
        EXPECT_EQ(unit->mPriority, 1024u);
        EXPECT_EQ(unit->mPass, 5u);
        ASSERT_EQ(unit->mRequestViews.size(), 1u);
        EXPECT_EQ(unit->mRequestViews[0], 0b101u); // the request goes whole
        EXPECT_EQ(unit->mRequestKinds[0], sEffect::FILTER_GOD_RAYS);
        EXPECT_EQ(unit->mRequestArgs[0], 0u); // only blur takes the argument
    }
    EXPECT_EQ(mUnits->getLine(29)->getUnitNum(), 2u);
    // Other kinds are untouched.
    EXPECT_EQ(filterUnit(sEffect::FILTER_BLUR, 0), nullptr);
}

TEST_F(sEffectTest, FilterRequestReusesUnitsAndReplacesDeadOnes) {
    makeUnits();
    const u32 request[1] = {0b1};
    mEffect->requestFilter(sEffect::FILTER_BLUR, request, 9);
    uTestFilter* first = filterUnit(sEffect::FILTER_BLUR, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mRequestArgs[0], 9u);

    mEffect->requestFilter(sEffect::FILTER_BLUR, request, 4);
    EXPECT_EQ(filterUnit(sEffect::FILTER_BLUR, 0), first);
    EXPECT_EQ(first->mRequestArgs.size(), 2u);
    EXPECT_EQ(mUnits->getLine(29)->getUnitNum(), 1u);

    first->kill();
    mEffect->requestFilter(sEffect::FILTER_BLUR, request, 4);
    uTestFilter* second = filterUnit(sEffect::FILTER_BLUR, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(first->mRequestArgs.size(), 2u);
    EXPECT_EQ(second->mRequestArgs.size(), 1u);
}

TEST_F(sEffectTest, FilterPassIsNormalisedOnlyWhenTheUnitIsRegistered) {
    makeUnits();
    struct Case {
        u8 groupPass;
        u32 firstPass;
    };
    const Case cases[] = {{1, 1}, {3, 3}, {6, 6}, {2, 5}, {0, 5}, {7, 5}};
    u32 view = 0;
    for (const Case& c : cases) {
        mEffect->filterGroup(sEffect::FILTER_BLOOM).mPass = c.groupPass;
        const u32 request[1] = {1u << view};
        mEffect->requestFilter(sEffect::FILTER_BLOOM, request, 0);
        uTestFilter* unit = filterUnit(sEffect::FILTER_BLOOM, view);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mFirstPass, c.firstPass) << int(c.groupPass);
        // The group's own pass is copied in again for the request.
        EXPECT_EQ(unit->mPass, c.groupPass);
        ++view;
    }
}

TEST_F(sEffectTest, FilterUnitWithoutSlotsIsKilledAndNotKept) {
    makeUnits();
    gGrantedSlots = 0;
    const u32 request[1] = {0b11};
    mEffect->requestFilter(sEffect::FILTER_COLOR_CORRECT, request, 0);
    EXPECT_EQ(filterUnit(sEffect::FILTER_COLOR_CORRECT, 0), nullptr);
    EXPECT_EQ(filterUnit(sEffect::FILTER_COLOR_CORRECT, 1), nullptr);
    sUnit::MoveLine* line = mUnits->getLine(29);
    ASSERT_EQ(line->getUnitNum(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        auto* unit = static_cast<uTestFilter*>(line->getUnit(i));
        EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_KILL);
        EXPECT_TRUE(unit->mRequestViews.empty());
    }
}

TEST_F(sEffectTest, FilterRequestWithoutUnitManagerOrClassMakesNothing) {
    const u32 request[1] = {0xFFFFFFFF};
    mEffect->requestFilter(sEffect::FILTER_BLUR, request, 0); // no unit manager
    for (u32 v = 0; v < 8; ++v) EXPECT_EQ(filterUnit(sEffect::FILTER_BLUR, v), nullptr);

    makeUnits();
    sEffect::sFilterLink.unitClass[sEffect::FILTER_BLUR] = nullptr;
    mEffect->requestFilter(sEffect::FILTER_BLUR, request, 0);
    for (u32 v = 0; v < 8; ++v) EXPECT_EQ(filterUnit(sEffect::FILTER_BLUR, v), nullptr);
    // View bits above 7 and unknown kinds are ignored.
    mEffect->requestFilter(sEffect::FILTER_BLOOM, request, 0);
    EXPECT_EQ(mUnits->getLine(29)->getUnitNum(), 8u);
    mEffect->requestFilter(4, request, 0);
    mEffect->requestFilter(sEffect::FILTER_BLOOM, nullptr, 0);
    EXPECT_EQ(mUnits->getLine(29)->getUnitNum(), 8u);
}

TEST_F(sEffectTest, PruneDropsDeadFilterUnits) {
    makeUnits();
    const u32 request[1] = {0b11};
    mEffect->requestFilter(sEffect::FILTER_GOD_RAYS, request, 0);
    ASSERT_NE(filterUnit(sEffect::FILTER_GOD_RAYS, 0), nullptr);
    filterUnit(sEffect::FILTER_GOD_RAYS, 0)->kill();
    mEffect->pruneFilterUnits();
    EXPECT_EQ(filterUnit(sEffect::FILTER_GOD_RAYS, 0), nullptr);
    EXPECT_NE(filterUnit(sEffect::FILTER_GOD_RAYS, 1), nullptr);
}

// ---- Properties ----

TEST_F(sEffectTest, PropertyOrderAndAccessors) {
    ZtPropertyList list;
    mEffect->registerProperties(&list);
    // Names and whole type words (type number and flags) in order.
    const struct {
        const char* name;
        u32 type;
    } expected[] = {
        {"mKillNoMin", 0x800006},  {"mKillNoMax", 0x800006},
        {"mMBFPass", 0x800006},    {"mMBFNum", 0x800006},    {"mMBFDrawMax", 0x800006},  {"mMBFDrawPriority", 0x800006},
        {"mMCCFPass", 0x800006},   {"mMCCFNum", 0x800006},   {"mMCCFDrawMax", 0x800006}, {"mMCCFDrawPriority", 0x800006},
        {"mMGRFPass", 0x800006},   {"mMGRFNum", 0x800006},   {"mMGRFDrawMax", 0x800006}, {"mMGRFDrawPriority", 0x800006},
        {"mMBFPass", 0x800006},    {"mMBFNum", 0x800006},    {"mMBFDrawMax", 0x800006},  {"mMBFDrawPriority", 0x800006},
        {"mAdhesionLimitMax", 0x800006}, {"mAdhesionLimitCount", 0x10006}, {"mExclusionTrait", 0x6},
        {"mLifeRateCurveFlag", 0x3}, {"mChildUnitLevel", 0x6},
        {"mHMLDist", 0x800037},    {"mHMMDist", 0x800037},   {"mHHMDist", 0x800037},
        {"mLMHDist", 0x800037},    {"mMMHDist", 0x800037},   {"mMHHDist", 0x800037},
        {"mDefaultLODType", 0x6},  {"mCullDist", 0xA0000C},  {"mLensFlareScale", 0x20000C},
        {"mAdhesionDivideMax", 0x800006}, {"mEffectFps", 0xC}, {"mEffectFpsEnable", 0x3},
        {"EventRandomSeed", 0x800006}, {"mTempBuffSize", 0x30006}, {"mDefaultSizeAdjustType", 0x6},
        {"mDefaultScreenSize", 0x30011}, {"mOcclusionParticleDraw", 0x800003},
        {"mForceVec", 0x800014},   {"mForceDir", 0x800014},  {"mForcePower", 0x80000C},
        {"mWindMove", 0x3},        {"mWindDeltaTimeActive", 0x3}, {"mWindDeltaTime", 0xC},
        {"mWind", 0x1},            {"mbDrawEffect", 0x3},
    };
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(list.getAt(i)->name, expected[i].name) << i;
        EXPECT_EQ(list.getAt(i)->type, expected[i].type) << expected[i].name;
    }

    // Groups 0 and 3 write their own fields under the shared names.
    list.getAt(3)->setU32(4);
    list.getAt(15)->setU32(8);
    EXPECT_EQ(mEffect->getFilterGroup(0).mNum, 4);
    EXPECT_EQ(mEffect->getFilterGroup(3).mNum, 8);

    list.find("mKillNoMin")->setU32(70000);
    EXPECT_EQ(mEffect->getKillNoMin(), 1);
    list.find("mAdhesionDivideMax")->setU32(0);
    EXPECT_EQ(mEffect->mAdhesionDivideMax, 16);
    list.find("mForcePower")->setF32(2.f);
    EXPECT_EQ(mEffect->mForceVec, ZtVector4(0.f, 0.f, 2.f, 0.f));
    EXPECT_EQ(list.find("mWind")->getType(), u32(ZtProperty::TYPE_CLASS));
}

TEST_F(sEffectTest, CullDistElementStoresItsSquare) {
    ZtPropertyList list;
    mEffect->registerProperties(&list);
    ZtProperty element = *list.find("mCullDist");
    element.index = 2;
    element.setF32(300.f);
    EXPECT_FLOAT_EQ(mEffect->getCullDistEntry(2).mDist, 300.f);
    EXPECT_FLOAT_EQ(mEffect->getCullDistEntry(2).mDistSq, 90000.f);
    EXPECT_FLOAT_EQ(element.getF32(), 300.f);
    // An element past the table changes nothing.
    element.index = 8;
    element.setF32(1.f);
    EXPECT_FLOAT_EQ(mEffect->getCullDistEntry(7).mDist, 1000.f);
}

TEST_F(sEffectTest, LODBandRangeProperty) {
    ZtPropertyList list;
    mEffect->registerProperties(&list);
    ZtProperty* band = list.find("mLMHDist");
    ASSERT_NE(band, nullptr);
    f32 out[2] = {};
    const f32* got = static_cast<const f32*>(band->getRangeF(out));
    ASSERT_NE(got, nullptr);
    EXPECT_FLOAT_EQ(got[0], 2000.f);
    EXPECT_FLOAT_EQ(got[1], 3000.f);
    const f32 value[2] = {100.f, 50.f};
    band->setRangeF(value);
    EXPECT_FLOAT_EQ(mEffect->getLODBandEntry(3).mStart, 100.f);
    EXPECT_FLOAT_EQ(mEffect->getLODBandEntry(3).mEnd, 150.f);
    EXPECT_EQ(mEffect->getLODLevel(3, 120.f), 1u);
    EXPECT_EQ(mEffect->getLODLevel(3, 150.f), 0u);
}

TEST_F(sEffectTest, StandardMaterialNeedsTheMaterialClass) {
    EXPECT_FALSE(mEffect->isStandardMaterial(nullptr));
    EXPECT_FALSE(mEffect->isStandardMaterial(mEffect));
    // An object of the class, or of one derived from it, matches.
    ASSERT_EQ(ZtDTI::findByName("nDraw::MaterialStd"), &tStdMaterial::DTI);
    tStdMaterial material;
    tStdMaterialSkin skin;
    EXPECT_TRUE(mEffect->isStandardMaterial(&material));
    EXPECT_TRUE(mEffect->isStandardMaterial(&skin));
}

TEST(sEffectPlainTest, WithoutLinksThereIsNoWindAndMoveOnlyCounts) {
    sEffect* effect = static_cast<sEffect*>(sEffect::DTI.newInstance());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->getWind(), nullptr);
    effect->mWindMove = true;
    effect->move();
    EXPECT_EQ(effect->getFrameCount(), 1u);
    EXPECT_EQ(effect->mForceVec, ZtVector4(0.f, 0.f, 0.f, 0.f));
    ZtPropertyList list;
    effect->registerProperties(&list);
    EXPECT_EQ(list.find("mWind"), nullptr);
    delete effect;
    EXPECT_EQ(sEffect::get(), nullptr);
}

} // namespace
