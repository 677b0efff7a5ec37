#include "model/uCnsIK.h"

#include "framework/ZtPropertyList.h"
#include "model/constraint/rCnsIK.h"
#include "model/constraint/rCnsJointOffset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A model with joints numbered 0 to 5 in a parent line.
class uCnsIKTest : public ::testing::Test {
protected:
    void SetUp() override {
        const u8 parents[6] = {255, 0, 1, 2, 3, 4};
        mModel.setJoints(6, parents, nullptr);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
    }
    // The unit hanging first on joint number n's chain, null for none.
    uConstraint* unitOn(u32 n) {
        auto* record = ztCast<uConstraint::cConstraint>(mModel.getJoint(n)->mpConstraint);
        return record != nullptr ? record->mpParent : nullptr;
    }
    rCnsIK* newRes(s32 jointNum, s32 firstJoint) {
        auto* r = static_cast<rCnsIK*>(rCnsIK::DTI.newInstance());
        r->mJointNum = jointNum;
        for (u32 i = 0; i < rCnsIK::MAX_JOINT; ++i) {
            r->mJoint[i].mJntNo = firstJoint + s32(i);
            r->mJoint[i].mRotMin = -10.f * f32(i);
            r->mJoint[i].mOffset = f32(i);
            r->mJoint[i].mReverse = i == 1;
        }
        return r;
    }
    uModel mModel;
    uCnsIK mIK;
};

TEST_F(uCnsIKTest, FreshChainAndEntries) {
    EXPECT_EQ(mIK.mJointNum, 3);
    EXPECT_EQ(mIK.mEffNo, 2);
    const s32 numbers[4] = {1, 2, 3, -1};
    for (u32 i = 0; i < 4; ++i) {
        uCnsIK::JointInfo* e = mIK.getJointInfo(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mJntNo, numbers[i]);
        EXPECT_EQ(e->mIndex, s32(i));
        EXPECT_EQ(e->mRotMin, -90.f);
        EXPECT_EQ(e->mRotMax, 90.f);
        EXPECT_EQ(e->mOffset, 0.f);
        EXPECT_EQ(e->mScaleOffset, 1.f);
        EXPECT_EQ(e->mAxisScale, 1.f);
        EXPECT_EQ(e->mLen, 0.f);
        EXPECT_FALSE(e->mReverse);
        EXPECT_EQ(e->mSolvedMat, ZtMatrix::identity());
        EXPECT_EQ(e->mLimitState, ZtVector4(0.f, 0.f, 0.f, 0.f));
        EXPECT_EQ(e->mCnsJoint.mpJointInfo, e);
        EXPECT_EQ(e->mCnsJoint.mpIK, &mIK);
        EXPECT_FALSE(e->mCnsJoint.mIsEffector);
    }
    EXPECT_EQ(mIK.getJointInfo(4), nullptr);
    EXPECT_EQ(mIK.getJointInfo(0xFFFFFFFF), nullptr);
    EXPECT_EQ(mIK.mHeelHeight, 10.f);
    EXPECT_EQ(mIK.mEffDistMin, 20.f);
    EXPECT_EQ(mIK.mTransScale, ZtVector4(1.f, 1.f, 1.f, 0.f));
}

TEST_F(uCnsIKTest, EntryPropertiesListTheJointOnlyOnceResolved) {
    uCnsIK::JointInfo* e = mIK.getJointInfo(1);
    {
        ZtPropertyList list;
        e->registerProperties(&list);
        ASSERT_EQ(list.getCount(), 8u);
        EXPECT_STREQ(list.getAt(7)->name, "mCnsJoint");
        EXPECT_STREQ(list.getAt(0)->name, "mJntNo");
    }
    e->mpJoint = mModel.getJoint(2);
    ZtPropertyList list;
    e->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 9u);
    EXPECT_STREQ(list.getAt(8)->name, "mpJoint");
}

TEST_F(uCnsIKTest, BindingHangsTheChainOnItsJoints) {
    mIK.setModelAndUpdate(&mModel);
    EXPECT_EQ(unitOn(1), &mIK);
    EXPECT_EQ(unitOn(2), &mIK.getJointInfo(1)->mCnsJoint);
    EXPECT_EQ(unitOn(3), &mIK.getJointInfo(2)->mCnsJoint);
    EXPECT_EQ(unitOn(4), nullptr);
    EXPECT_EQ(mIK.mpEffectorTargetModel, &mModel);
    EXPECT_EQ(mIK.mpUpVectorTargetModel, &mModel);
    // All units of the chain carry the IK's priority.
    mIK.setPriority(77);
    EXPECT_EQ(mIK.getJointInfo(1)->mCnsJoint.getPriority(), 77u);
    EXPECT_EQ(mIK.getJointInfo(2)->mCnsJoint.getPriority(), 77u);
    // A negative number is stored as -1 and detaches its unit; the chain
    // ends before it.
    mIK.getJointInfo(1)->setJntNo(-5);
    EXPECT_EQ(mIK.getJointInfo(1)->mJntNo, -1);
    EXPECT_EQ(unitOn(2), nullptr);
    EXPECT_EQ(mIK.mJointNum, 1);
    EXPECT_EQ(mIK.mEffNo, 0);
    mIK.getJointInfo(1)->setJntNo(2);
    mIK.getJointInfo(3)->setJntNo(4);
    EXPECT_EQ(mIK.mJointNum, 4);
    EXPECT_EQ(unitOn(4), &mIK.getJointInfo(3)->mCnsJoint);
    mIK.mManipulateEffectorPos = true;
    mIK.remove();
    for (u32 n = 1; n <= 4; ++n) EXPECT_EQ(unitOn(n), nullptr) << n;
    EXPECT_FALSE(mIK.mManipulateEffectorPos);
    // setJoints takes joint numbers from joint records.
    mIK.setJoints(mModel.getJoint(2), 3);
    EXPECT_EQ(mIK.getJointInfo(0)->mJntNo, 2);
    EXPECT_EQ(mIK.getJointInfo(2)->mJntNo, 4);
    EXPECT_EQ(unitOn(2), &mIK);
    mIK.remove();
}

TEST_F(uCnsIKTest, ResourceFillsAtMostFourEntries) {
    const struct {
        s32 resJointNum, jointNum, effNo;
    } cases[] = {{4, 4, 3}, {2, 2, 1}, {6, 4, 3}, {3, 3, 2}};
    mIK.setModel(&mModel);
    for (const auto& c : cases) {
        rCnsIK* r = newRes(c.resJointNum, 1);
        r->mHeelHeight = -5.f;
        r->mEffDistMax = 33.f;
        r->mPri = 400;
        r->mDir = 1;
        r->mEffectorTargetModel = true;
        r->mCenterPosOffset[1] = 2.f;
        mIK.mManipulateEffectorPos = true;
        mIK.setResource(r);
        EXPECT_EQ(mIK.getResource(), r);
        EXPECT_EQ(mIK.mJointNum, c.jointNum) << c.resJointNum;
        EXPECT_EQ(mIK.mEffNo, c.effNo) << c.resJointNum;
        for (s32 i = 0; i < 4; ++i) EXPECT_EQ(mIK.getJointInfo(i)->mJntNo, i < c.jointNum ? 1 + i : -1);
        EXPECT_EQ(mIK.getJointInfo(1)->mRotMin, -10.f);
        EXPECT_TRUE(mIK.getJointInfo(1)->mReverse);
        EXPECT_EQ(unitOn(1), &mIK);
        EXPECT_EQ(mIK.mHeelHeight, 0.f); // never negative
        EXPECT_EQ(mIK.mEffDistMax, 33.f);
        EXPECT_EQ(mIK.mDir, 1);
        EXPECT_EQ(mIK.getPriority(), 400u);
        EXPECT_EQ(mIK.mpEffectorTargetModel, nullptr);
        EXPECT_FALSE(mIK.mManipulateEffectorPos);
        EXPECT_EQ(mIK.mCenterPosOffset, ZtVector4(0.f, 2.f, 0.f, 0.f));
        r->release();
    }
    // Another kind of resource is ignored; null lets go of the resource.
    auto* jof = static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance());
    cResource* held = mIK.getResource();
    mIK.setResource(jof);
    EXPECT_EQ(mIK.getResource(), held);
    jof->release();
    mIK.setResource(nullptr);
    EXPECT_EQ(mIK.getResource(), nullptr);
    mIK.remove();
}

TEST_F(uCnsIKTest, EffectorRotationAndTargetModels) {
    ZtMatrix rot = ZtMatrix::identity();
    rot.m[0][1] = 0.5f;
    rot.m[3][0] = 9.f;
    mIK.setEffectorRot(rot);
    mIK.mEffectorPos = {1.f, 2.f, 3.f, 0.f};
    const ZtMatrix got = mIK.getEffectorRot();
    EXPECT_EQ(got.m[0][1], 0.5f);
    EXPECT_EQ(got.getRow(3), ZtVector4(1.f, 2.f, 3.f, 1.f));
    ZtPropertyList list;
    mIK.registerProperties(&list);
    EXPECT_NE(list.find("IK Status"), nullptr);
    EXPECT_NE(list.find("CollisionCheckGroupBit"), nullptr);
    EXPECT_STREQ(list.getAt(list.getCount() - 1)->name, "CollisionCheckGroupBit");

    mIK.mManipulateEffectorPos = mIK.mManipulateUpVector = true;
    mIK.setEffectorTargetJointNo(4);
    EXPECT_TRUE(mIK.mManipulateEffectorPos);
    mIK.setEffectorTargetModel(&mModel);
    EXPECT_FALSE(mIK.mManipulateEffectorPos);
    EXPECT_TRUE(mIK.mManipulateUpVector);
    mIK.setUpVectorTargetModel(&mModel);
    EXPECT_FALSE(mIK.mManipulateUpVector);

    const struct {
        bool effOn, upOn;
        u32 effNo, upNo;
        u32 count;
        s32 ref0, ref1; // joint numbers, -1 for null
    } cases[] = {
        {false, false, 4, 5, 0, -1, -1}, {true, false, 4, 5, 1, 4, 4},  {false, true, 4, 5, 1, 5, 5},
        {true, true, 4, 5, 2, 4, 5},     {true, true, 99, 5, 1, 5, 5}, {true, true, 99, 98, 0, -1, -1},
    };
    for (const auto& c : cases) {
        mIK.mEffectorTargetModelEnable = c.effOn;
        mIK.mUpVectorTargetModelEnable = c.upOn;
        mIK.setEffectorTargetJointNo(c.effNo);
        mIK.setUpVectorTargetJointNo(c.upNo);
        EXPECT_EQ(mIK.getRefJointNum(), c.count);
        uModel::Joint* r0 = mIK.getRefJoint(0);
        uModel::Joint* r1 = mIK.getRefJoint(1);
        EXPECT_EQ(r0, c.ref0 < 0 ? nullptr : mModel.getJoint(u32(c.ref0)));
        EXPECT_EQ(r1, c.ref1 < 0 ? nullptr : mModel.getJoint(u32(c.ref1)));
    }
    mIK.translate({1.f, 1.f, 1.f, 5.f}, 0);
    EXPECT_EQ(mIK.mEffectorPos, ZtVector4(2.f, 3.f, 4.f, 0.f));
}

TEST_F(uCnsIKTest, DestroyedEntryLeavesItsJointsChain) {
    auto* entry = new uCnsIK::JointInfo();
    ASSERT_TRUE(entry->mCnsJoint.attachJoint(&mModel, 3));
    EXPECT_EQ(unitOn(3), &entry->mCnsJoint);
    delete entry;
    EXPECT_EQ(mModel.getJoint(3)->mpConstraint, nullptr);
}

} // namespace
