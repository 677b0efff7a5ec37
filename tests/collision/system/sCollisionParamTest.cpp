#include "collision/system/sCollisionParam.h"

#include <gtest/gtest.h>

using Param = nCollisionRecord::Param;

namespace {

TEST(sCollisionParam, DefaultsMatchEveryCallersArguments) {
    const Param p;
    EXPECT_EQ(p.mAttrMask, 0x7FFFFFFFu);
    EXPECT_EQ(p.mGroupMask, 3u);
    EXPECT_EQ(p.mCheckMask, 0x3FFFFFFFu);
    EXPECT_EQ(p.mpIgnoreUnit, nullptr);
    EXPECT_EQ(p.mTargetMask, 15u);
    EXPECT_EQ(p.mHitLimit, 10u);
    EXPECT_EQ(p.mRetryNum, 3u);
    EXPECT_EQ(p.mClassifyMode, 0u);
    EXPECT_FLOAT_EQ(p.mMargin, 0.1f);
    const f32 tolerances[6] = {0.f, 0.f, 0.001f, 5.f, 0.1f, 0.25f};
    for (u32 i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(p.mTolerance[i], tolerances[i]) << i;
    EXPECT_EQ(p.mSweepFlag, 1u);
    EXPECT_EQ(p.mbCullBackFace, 1u);
    EXPECT_EQ(p.mbSearchScr, 1u);
    EXPECT_EQ(p.mbSearchSkin, 1u);
    EXPECT_EQ(p.mOption4, 1u);
    EXPECT_EQ(p.mOption3, 0u);
    EXPECT_EQ(p.mRegionKind, 0u);
    EXPECT_EQ(p.mRegionOffset, ZtVector4());
    EXPECT_NE(ZtDTI::findByName("sCollision::Param"), nullptr);
}

TEST(sCollisionParam, GroupMaskAlwaysCarriesBit1) {
    const struct {
        u32 group, expect;
    } cases[] = {{0, 2}, {1, 3}, {4, 6}, {2, 2}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        Param p;
        p.mbSearchScr = 0;
        p.setFilter(0x11, 0x22, c.group, 1);
        EXPECT_EQ(p.mGroupMask, c.expect) << c.group;
        EXPECT_EQ(p.mAttrMask, 0x11u);
        EXPECT_EQ(p.mCheckMask, 0x22u);
        EXPECT_EQ(p.mbSearchScr, 1u);
        const Param made(0x7FFFFFFF, 0x3FFFFFFF, 0, 0, 10, 0, 1, c.group, 0, 1);
        EXPECT_EQ(made.mGroupMask, c.expect) << c.group;
    }
}

TEST(sCollisionParam, ClassifyModeKeepsBit31OnlyWhenAskedAndSet) {
    const struct {
        u32 before, mode;
        bool keep;
        u32 after;
    } cases[] = {
        {0x80000000, 2, true, 0x80000002}, {0x80000000, 2, false, 2}, {0x00000001, 2, true, 2},
        {0x40000000, 5, true, 5},          {0x80000003, 0x80000001, false, 0x80000001},
    };
    for (const auto& c : cases) {
        Param p;
        p.mClassifyMode = c.before;
        p.setClassifyMode(c.mode, c.keep);
        EXPECT_EQ(p.mClassifyMode, c.after) << std::hex << c.before << " " << c.mode << " " << c.keep;
    }
}

TEST(sCollisionParam, StepModeSetsItsFlagsAndValue) {
    for (bool lowOnly : {false, true}) {
        Param p;
        p.mStepFlag[1] = 1;
        p.mMargin = 3.f;
        p.setStepMode(lowOnly, 0.1f);
        EXPECT_EQ(p.mClassifyMode & 0x80000000u, 0x80000000u);
        EXPECT_EQ((p.mClassifyMode & 0x40000000u) != 0, lowOnly);
        EXPECT_EQ(p.mStepFlag[0], lowOnly ? 0u : 1u);
        EXPECT_EQ(p.mStepFlag[1], 0u);
        EXPECT_FLOAT_EQ(p.mTolerance[3], 0.f);
        EXPECT_FLOAT_EQ(p.mMargin, 0.1f);
        EXPECT_FLOAT_EQ(p.mStepValue, 0.1f);
    }
}

TEST(sCollisionParam, AssignmentKeepsTheDestinationsUnitMethod3AndStepFlag2) {
    Param src;
    src.mAttrMask = 5;
    src.mpIgnoreUnit = reinterpret_cast<cUnit*>(0x100);
    src.mHitCallback.mMethod3 = [](ZtObject*, void*, nCollisionRecord::SbcInfo*, void*) -> u32 { return 7; };
    src.mStepFlag[2] = 1;
    src.mStepFlag[0] = 1;
    src.mRegionSegment[0] = {1.f, 2.f, 3.f, 9.f};
    src.mRegionSphere = {1.f, 2.f, 3.f, 4.f};
    src.mRegionOffset = {1.f, 1.f, 1.f, 8.f};
    src.mTolerance[0] = 0.5f;

    Param dst;
    dst.mpIgnoreUnit = reinterpret_cast<cUnit*>(0x200);
    dst = src;
    EXPECT_EQ(dst.mAttrMask, 5u);
    EXPECT_EQ(dst.mpIgnoreUnit, reinterpret_cast<cUnit*>(0x200));
    EXPECT_EQ(dst.mHitCallback.mMethod3, nullptr);
    EXPECT_EQ(dst.mStepFlag[2], 0u);
    EXPECT_EQ(dst.mStepFlag[0], 1u);
    EXPECT_EQ(dst.mRegionSegment[0], ZtVector4(1.f, 2.f, 3.f, 0.f));
    EXPECT_EQ(dst.mRegionSphere, ZtVector4(1.f, 2.f, 3.f, 4.f)) << "the radius is copied";
    EXPECT_EQ(dst.mRegionOffset, ZtVector4(1.f, 1.f, 1.f, 0.f));
    EXPECT_FLOAT_EQ(dst.mTolerance[0], 0.5f);

    const Param copy(src); // the copy constructor copies everything
    EXPECT_EQ(copy.mpIgnoreUnit, src.mpIgnoreUnit);
    EXPECT_EQ(copy.mStepFlag[2], 1u);
    EXPECT_EQ(copy.mHitCallback.mMethod3, src.mHitCallback.mMethod3);
}

struct CallLog {
    int two = 0, three = 0;
    void* user = nullptr;
    void* query = nullptr;
};

TEST(sCollisionParam, NotifyHitCallsTheFirstInstalledForm) {
    CallLog log;
    ZtObject object;
    auto two = [](ZtObject*, nCollisionRecord::SbcInfo*, void* u) -> u32 {
        static_cast<CallLog*>(u)->two++;
        return 20;
    };
    auto three = [](ZtObject*, void* q, nCollisionRecord::SbcInfo*, void* u) -> u32 {
        static_cast<CallLog*>(u)->three++;
        static_cast<CallLog*>(u)->query = q;
        return 30;
    };
    Param p;
    EXPECT_NE(p.notifyHit(nullptr, nullptr), 0u) << "nothing installed";
    p.mHitCallback.mMethod = two;
    p.mHitCallback.mpUser = &log;
    EXPECT_NE(p.notifyHit(nullptr, nullptr), 0u);
    EXPECT_EQ(log.two, 0) << "no object: nothing is called";

    p.setHitCallback(&object, two, &log);
    p.mHitCallback.mMethod3 = three;
    EXPECT_EQ(p.notifyHit(&log, nullptr), 20u);
    EXPECT_EQ(log.two, 1);
    EXPECT_EQ(log.three, 0);
    p.mHitCallback.mMethod = nullptr;
    EXPECT_EQ(p.notifyHit(&object, nullptr), 30u);
    EXPECT_EQ(log.three, 1);
    EXPECT_EQ(log.query, &object);
    p.mHitCallback.mMethod3 = nullptr;
    EXPECT_NE(p.notifyHit(nullptr, nullptr), 0u);
}

TEST(sCollisionParam, RegionAccessors) {
    Param p;
    EXPECT_FALSE(p.isSegmentRegion());
    EXPECT_FALSE(p.isSphereRegion());
    p.mRegionKind = 1;
    EXPECT_TRUE(p.isSegmentRegion());
    EXPECT_EQ(p.getSegment(), p.mRegionSegment);
    p.mRegionKind = 2;
    EXPECT_TRUE(p.isSphereRegion());
    EXPECT_EQ(p.getSphere(), &p.mRegionSphere);
}

} // namespace
