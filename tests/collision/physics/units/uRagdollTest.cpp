#include "collision/physics/units/uRagdoll.h"

#include "collision/physics/Constraint.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "framework/ZtStream.h"
#include "model/uModel.h"
#include "runtime/sMain.h"
#include "tests/collision/physics/units/RddTestWriter.h"

#include <gtest/gtest.h>

#include <memory>

using namespace nPhysics;

namespace {

rRagdoll* loadRagdoll(const rddtest::File& f) {
    auto* r = new rRagdoll;
    std::string bytes = f.write();
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

// A physics world and a model whose joints 0, 1, 2 form a chain along y,
// ten units apart: a three-body chain ragdoll lies along them.
class uRagdollTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        mMain->mFps = 60.f;
        mMain->mDeltaTime = 1.f;
        SystemDesc d;
        d.maxBodies = 8;
        d.maxPairs = 32;
        d.maxJoints = 16;
        d.materialCount = 2;
        d.processorCount = 1;
        mWorld = std::make_unique<System>(d);
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {0, 1, 2};
        mModel.setJoints(3, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        uModel::Joint* j = mModel.getJointArray();
        j[1].mTrans = {0.f, 10.f, 0.f, 0.f};
        j[2].mTrans = {0.f, 10.f, 0.f, 0.f};
        mUnit.setTarget(&mModel);
    }
    void TearDown() override {
        mUnit.release();
        if (mRes) mRes->release();
        mWorld.reset();
        delete mMain;
    }
    bool build(const rddtest::File& f) {
        mRes = loadRagdoll(f);
        const bool ok = mUnit.setup(mRes, 1.f);
        return ok;
    }

    sMain* mMain = nullptr;
    std::unique_ptr<System> mWorld;
    uModel mModel;
    uRagdoll mUnit;
    rRagdoll* mRes = nullptr;
};

} // namespace

TEST_F(uRagdollTest, SetupMakesOneRecordPerBodyAndOneJointPerLink) {
    rddtest::File f = rddtest::chain(3);
    f.limits.resize(2);
    f.limits[1].flags = 4; // the second joint is a hinge
    ASSERT_TRUE(build(f));
    EXPECT_EQ(mUnit.mModeFlags & uRagdoll::MODE_SIMULATED, uRagdoll::MODE_SIMULATED);
    ASSERT_EQ(mUnit.getBodyInfoCount(), 3u);
    ASSERT_EQ(mUnit.getJointInfoCount(), 2u);
    EXPECT_EQ(mUnit.mLimitSet, 0);
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        uRagdoll::RIGID_BODY_INFO* b = mUnit.getBodyInfo(i);
        EXPECT_EQ(b->mpBody, mUnit.getRigidBody(i));
        EXPECT_EQ(b->mJointNo, i);
        EXPECT_EQ(b->mFlags, (i == 0 ? uRagdoll::BODY_ROOT : 0u) | uRagdoll::BODY_SETUP);
        EXPECT_EQ(b->mCns.getPriority(), i == 0 ? 0u : 1u);
        EXPECT_EQ(b->mCns.getModel(), &mModel);
        EXPECT_EQ(b->mCns.getJointNo(), i);
        EXPECT_EQ(b->mCns.mBodyIndex, i);
        EXPECT_FALSE(b->mCns.mEnable);
        EXPECT_EQ(b->mpParent, i == 0 ? nullptr : mUnit.getBodyInfo(i - 1));
        EXPECT_EQ(b->mpFirstChild, i == 2 ? nullptr : mUnit.getBodyInfo(i + 1));
        EXPECT_EQ(mUnit.getBodyInfoByJoint(s32(i)), b);
    }
    EXPECT_EQ(mUnit.getBodyInfoByJoint(7), nullptr);
    const u32 kinds[2] = {KIND_CONE_TWIST, KIND_HINGE};
    for (u32 j = 0; j < 2; ++j) {
        const uRagdoll::JOINT_INFO* info = mUnit.getJointInfo(j);
        ASSERT_NE(info->mpJoint, nullptr);
        EXPECT_EQ(info->mpJoint->kind, kinds[j]);
        EXPECT_EQ(info->mpJoint->bodyA, mUnit.getRigidBody(j));
        EXPECT_EQ(info->mpJoint->bodyB, mUnit.getRigidBody(j + 1));
        EXPECT_EQ(info->mJointNoB, j + 1);
        EXPECT_EQ(info->mJointIndexB, mModel.getJointIndex(j + 1));
        EXPECT_FLOAT_EQ(info->mStrength[0], 200.f);
    }
    // Constraints are switched together.
    mUnit.physicsOn();
    EXPECT_TRUE(mUnit.mModeFlags & uRagdoll::MODE_CNS_ON);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(mUnit.getBodyInfo(i)->mCns.mEnable);
    mUnit.physicsOff();
    for (u32 i = 0; i < 3; ++i) EXPECT_FALSE(mUnit.getBodyInfo(i)->mCns.mEnable);
}

TEST_F(uRagdollTest, LimitSetsSwitchOnlyToAnotherExistingSet) {
    rddtest::File f = rddtest::chain(3);
    f.limitSets = 2;
    ASSERT_TRUE(build(f));
    struct Case {
        u32 set;
        bool ok;
        s32 inUse;
    } cases[] = {{0, false, 0}, {2, false, 0}, {1, true, 1}, {1, false, 1}, {0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(mUnit.setLimitSet(c.set), c.ok);
        EXPECT_EQ(mUnit.mLimitSet, c.inUse);
        for (u32 j = 0; j < 2; ++j) EXPECT_NE(mUnit.getJointInfo(j)->mpJoint, nullptr);
    }
}

TEST_F(uRagdollTest, SetupFailsAndReleasesWithoutALimitSetOrModel) {
    rddtest::File f = rddtest::chain(2);
    f.limitSets = 0;
    EXPECT_FALSE(build(f));
    EXPECT_EQ(mUnit.getBodyInfoCount(), 0u);
    EXPECT_EQ(mUnit.getRigidBodyNum(), 0u);
    EXPECT_EQ(mUnit.mpRagdoll, nullptr);
    mWorld->applyRequests(); // bodies are given back by the next request pass
    EXPECT_EQ(mWorld->getActiveBodyCount(), 0u);

    uRagdoll noModel;
    EXPECT_FALSE(noModel.setup(mRes, 1.f));
    EXPECT_EQ(noModel.mpRagdoll, nullptr);
}

TEST_F(uRagdollTest, MassesSpreadFromAnchoredBodies) {
    rddtest::File f = rddtest::chain(3);
    f.rbd.bodies[0].mass = 2.f;
    f.rbd.bodies[1].mass = 0.f;
    f.rbd.bodies[2].mass = 4.f;
    ASSERT_TRUE(build(f));
    struct Case {
        u32 anchored; // bit per body
        f32 mass[3];
    } cases[] = {
        // No anchor: the authored masses, a massless body immovable.
        {0u, {2.f, 0.f, 4.f}},
        // Body 0 anchored: weights 1, 0.7, 0.49 of W = 2.19, M = 6.
        {1u, {6.f / 2.19f, 4.2f / 2.19f, 2.94f / 2.19f}},
        // Body 1 anchored: weights 0.7, 1, 0.7 of W = 2.4.
        {2u, {4.2f / 2.4f, 6.f / 2.4f, 4.2f / 2.4f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchored);
        for (u32 i = 0; i < 3; ++i) {
            uRagdoll::RIGID_BODY_INFO* b = mUnit.getBodyInfo(i);
            b->mFlags = (b->mFlags & ~uRagdoll::BODY_ANCHORED) | ((c.anchored >> i & 1u) ? uRagdoll::BODY_ANCHORED : 0u);
        }
        mUnit.redistributeMasses();
        for (u32 i = 0; i < 3; ++i) {
            const RigidBody* body = mUnit.getRigidBody(i);
            EXPECT_NEAR(body->mMass, c.mass[i], 1e-5f) << i;
            EXPECT_NEAR(body->mpDynamics->inverseMass, c.mass[i] > 0.f ? 1.f / c.mass[i] : 0.f, 1e-4f) << i;
        }
    }
}

TEST_F(uRagdollTest, BlendReachesOneAfterEightFrames) {
    ASSERT_TRUE(build(rddtest::chain(2)));
    mUnit.mModeFlags |= uRagdoll::MODE_BLENDING | uRagdoll::MODE_COUNT;
    mUnit.mBlendRate = 0.f;
    for (u32 frame = 1; frame <= 8; ++frame) {
        mUnit.move();
        EXPECT_FLOAT_EQ(mUnit.mBlendRate, frame * 0.125f);
        EXPECT_EQ((mUnit.mModeFlags & uRagdoll::MODE_BLENDING) != 0, frame < 8) << frame;
    }
    mUnit.move();
    EXPECT_FLOAT_EQ(mUnit.mBlendRate, 1.f);
    EXPECT_EQ(mUnit.mFrameCount, 9u);
}

TEST_F(uRagdollTest, UnitDiesWithItsModel) {
    ASSERT_TRUE(build(rddtest::chain(2)));
    mModel.setBeFlag(cUnit::STATE_KILL);
    mUnit.move();
    EXPECT_EQ(mUnit.mpModel, nullptr);
}

TEST_F(uRagdollTest, ModelJointsFollowTheBodiesWhileConstraintsAreOn) {
    ASSERT_TRUE(build(rddtest::chain(3)));
    // The animation moves the model 5 along x; the bodies stay where they
    // were built (joint 0 at the origin, joint 2 at y 20).
    mModel.mPos = {5.f, 0.f, 0.f, 0.f};
    mModel.calcLocalMatrix();
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        if (on) mUnit.physicsOn();
        else mUnit.physicsOff();
        mModel.updateWorldMatrix();
        const ZtMatrix root = mUnit.getJointMatrixForBody(0);
        EXPECT_NEAR(root.m[3][0], 0.f, 1e-4f);
        EXPECT_NEAR(mModel.getJointMatrix(0)->m[3][0], on ? 0.f : 5.f, 1e-4f);
        EXPECT_NEAR(mModel.getJointMatrix(2)->m[3][0], on ? 0.f : 5.f, 1e-4f);
        EXPECT_NEAR(mModel.getJointMatrix(2)->m[3][1], 20.f, 1e-4f);
    }
    EXPECT_EQ(mUnit.getJointMatrixForBody(9).m[3][0], ZtMatrix::identity().m[3][0]);
}
