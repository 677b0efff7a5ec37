#include "collision/physics/units/uLinkRagdoll.h"

#include "collision/physics/Constraint.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "collision/physics/units/uRagdoll.h"
#include "framework/ZtStream.h"
#include "model/uModel.h"
#include "runtime/sMain.h"
#include "tests/collision/physics/units/RddTestWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace nPhysics;

namespace {

template <class R>
R* loadFrom(const std::string& bytes) {
    auto* r = new R;
    std::string copy = bytes;
    ZtMemoryStream s(copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

// Two three-body chain ragdolls on two models (joints 0, 1, 2 ten apart
// along y): A's root at the origin, B's at (0, 30, 0). The link joins A's
// last body (joint 2) to B's root body (joint 0) at A's joint 2, (0, 20, 0).
class uLinkRagdollTest : public ::testing::Test {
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
        mRes = loadFrom<rRagdoll>(rddtest::chain(3).write());
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {0, 1, 2};
        for (uModel* m : {&mModelA, &mModelB}) {
            m->setJoints(3, parents, numbers);
            m->setBeFlag(cUnit::STATE_ACTIVE);
            uModel::Joint* j = m->getJointArray();
            j[1].mTrans = {0.f, 10.f, 0.f, 0.f};
            j[2].mTrans = {0.f, 10.f, 0.f, 0.f};
        }
        mModelB.getJointArray()[0].mTrans = {0.f, 30.f, 0.f, 0.f};
        for (uModel* m : {&mModelA, &mModelB}) m->calcLocalMatrix();
        mA.setTarget(&mModelA);
        mB.setTarget(&mModelB);
        ASSERT_TRUE(mA.setup(mRes, 1.f));
        ASSERT_TRUE(mB.setup(mRes, 1.f));
        mA.setBeFlag(cUnit::STATE_ACTIVE);
        mB.setBeFlag(cUnit::STATE_ACTIVE);
        mLink.setBeFlag(cUnit::STATE_ACTIVE);
        mParam.jointA = 2;
        mParam.jointB = 0;
        mParam.pivotJoint = 2;
        mParam.frameB[0] = 0.f;
        mParam.frameB[1] = 2.f; // not unit: normalised by the link
        mParam.frameB[2] = 0.f;
        mParam.frameB[3] = 2.f;
        mParam.cone = 90.f;
        mParam.twistLower = -30.f;
        mParam.twistUpper = 45.f;
    }
    void TearDown() override {
        mLink.unlink();
        mA.release();
        mB.release();
        if (mRes) mRes->release();
        mWorld.reset();
        delete mMain;
    }
    // The link resource from the test-side writer, read into the unit.
    void applyParam() {
        rLinkRagdoll* r = loadFrom<rLinkRagdoll>(mParam.write());
        mLink.setParam(r);
        r->release();
        mLink.mpRagdollA = &mA;
        mLink.mpRagdollB = &mB;
    }
    u32 records() {
        mWorld->applyRequests();
        return mWorld->getConstraintCount();
    }

    sMain* mMain = nullptr;
    std::unique_ptr<System> mWorld;
    rRagdoll* mRes = nullptr;
    uModel mModelA, mModelB;
    uRagdoll mA, mB;
    uLinkRagdoll mLink;
    rddtest::Link mParam;
};

TEST_F(uLinkRagdollTest, ConstructedEmpty) {
    uLinkRagdoll l;
    EXPECT_EQ(l.mPivotJoint, uLinkRagdoll::NO_JOINT);
    EXPECT_EQ(l.mJointA, uLinkRagdoll::NO_JOINT);
    EXPECT_EQ(l.mJointB, uLinkRagdoll::NO_JOINT);
    EXPECT_EQ(l.mConeLimit, 0.f);
    EXPECT_EQ(l.mFrameA.w, 1.f);
    EXPECT_EQ(l.getJoint(), nullptr);
    EXPECT_FALSE(l.link()); // no ragdolls
}

TEST_F(uLinkRagdollTest, LinkJoinsTheTwoBodiesAtThePivotJoint) {
    applyParam();
    EXPECT_EQ(mLink.mJointA, 2u);
    EXPECT_EQ(mLink.mJointB, 0u);
    EXPECT_EQ(mLink.mPivotJoint, 2u);
    EXPECT_FLOAT_EQ(mLink.mConeLimit, 90.f); // kept in degrees
    const u32 before = records();
    ASSERT_TRUE(mLink.link());
    EXPECT_EQ(records(), before + 2); // a cone-twist's ball and limit records
    Constraint::ConeTwist* j = mLink.getJoint();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->kind, u32(KIND_CONE_TWIST));
    EXPECT_EQ(mLink.mBodyIndexA, 2u);
    EXPECT_EQ(mLink.mBodyIndexB, 0u);
    RigidBody* a = mA.getRigidBody(2);
    RigidBody* b = mB.getRigidBody(0);
    EXPECT_EQ(j->bodyA, a);
    EXPECT_EQ(j->bodyB, b);
    // Both anchors lie on A's joint 2 at (0, 20, 0).
    const Vec4 anchorA = add3(a->mpState->position, qrotate(a->mpState->orientation, j->record->area[0]));
    const Vec4 anchorB = add3(b->mpState->position, qrotate(b->mpState->orientation, j->record->area[1]));
    for (const Vec4& p : {anchorA, anchorB}) {
        EXPECT_NEAR(p.x, 0.f, 1e-4f);
        EXPECT_NEAR(p.y, 20.f, 1e-4f);
        EXPECT_NEAR(p.z, 0.f, 1e-4f);
    }
    EXPECT_FLOAT_EQ(j->record->errorReduction, 0.1f);
    // Limits in radians: 90 degrees is 1.5707963; the lower twist is
    // stored negated.
    const Vec4 limits = j->limitRecord->area[2];
    EXPECT_FLOAT_EQ(limits.x, 1.5707963f);
    EXPECT_FLOAT_EQ(limits.y, 0.f); // no friction
    EXPECT_FLOAT_EQ(limits.z, 0.5235988f);
    EXPECT_FLOAT_EQ(limits.w, 0.7853982f);
    // Frames normalised.
    const Vec4 fa = j->limitRecord->area[0], fb = j->limitRecord->area[1];
    EXPECT_FLOAT_EQ(fa.w, 1.f);
    EXPECT_NEAR(fb.y, 0.70710678f, 1e-6f);
    EXPECT_NEAR(fb.w, 0.70710678f, 1e-6f);
    // A second link replaces the joint.
    ASSERT_TRUE(mLink.link());
    EXPECT_EQ(records(), before + 2);
}

// Without either body record or the pivot joint nothing is linked and the
// body indices stay as they were.
TEST_F(uLinkRagdollTest, LinkWithoutABodyOrPivotLeavesNoJoint) {
    struct Case {
        const char* what;
        u32 jointA, jointB, pivot;
        bool ragdollB;
    };
    const Case cases[] = {
        {"no body on A's joint", 7, 0, 2, true},
        {"no body on B's joint", 2, 9, 2, true},
        {"no pivot joint in A's model", 2, 0, 40, true},
        {"no ragdoll B", 2, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mParam.jointA = c.jointA;
        mParam.jointB = c.jointB;
        mParam.pivotJoint = c.pivot;
        applyParam();
        if (!c.ragdollB) mLink.mpRagdollB = nullptr;
        ASSERT_TRUE(mLink.link() == false);
        mLink.mBodyIndexA = 77;
        mLink.mBodyIndexB = 88;
        const u32 before = records();
        EXPECT_FALSE(mLink.link());
        EXPECT_EQ(mLink.getJoint(), nullptr);
        EXPECT_EQ(records(), before);
        EXPECT_EQ(mLink.mBodyIndexA, 77u);
        EXPECT_EQ(mLink.mBodyIndexB, 88u);
    }
}

// Each frame the joint is dropped once either side is gone or has lost the
// linked body; a dead ragdoll's pointer is cleared.
TEST_F(uLinkRagdollTest, MoveDropsTheJointWhenASideGoes) {
    enum Spoil { NONE, KILL_A, KILL_B, UNSET_B, BODIES_A, BODIES_B };
    struct Case {
        const char* what;
        Spoil spoil;
        bool keeps;
        bool clearsA, clearsB;
    };
    const Case cases[] = {
        {"both sides well", NONE, true, false, false},
        {"ragdoll A killed", KILL_A, false, true, false},
        {"ragdoll B killed", KILL_B, false, false, true},
        {"ragdoll B unset", UNSET_B, false, false, true},
        {"ragdoll A lost its bodies", BODIES_A, false, false, false},
        {"ragdoll B lost its bodies", BODIES_B, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bodies and joints given back last frame return to the pools.
        mWorld->applyRequests();
        for (uRagdoll* r : {&mA, &mB}) {
            r->setBeFlag(cUnit::STATE_ACTIVE);
            if (r->getRigidBodyNum() == 0) ASSERT_TRUE(r->setup(mRes, 1.f));
        }
        applyParam();
        ASSERT_TRUE(mLink.link());
        switch (c.spoil) {
            case NONE: break;
            case KILL_A: mA.setBeFlag(cUnit::STATE_KILL); break;
            case KILL_B: mB.setBeFlag(cUnit::STATE_KILL); break;
            case UNSET_B: mLink.mpRagdollB = nullptr; break;
            case BODIES_A: mA.release(); break;
            case BODIES_B: mB.release(); break;
        }
        mLink.move();
        EXPECT_EQ(mLink.getJoint() != nullptr, c.keeps);
        EXPECT_EQ(mLink.mpRagdollA == nullptr, c.clearsA);
        EXPECT_EQ(mLink.mpRagdollB == nullptr, c.clearsB);
    }
}

TEST_F(uLinkRagdollTest, KillDestroysTheJoint) {
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed);
        applyParam();
        mLink.setBeFlag(cUnit::STATE_ACTIVE);
        mLink.setFix(fixed);
        ASSERT_TRUE(mLink.link());
        const u32 with = records();
        mLink.kill();
        EXPECT_EQ(mLink.getJoint(), nullptr);
        EXPECT_EQ(records(), with - 2);
        // The fix bit keeps the unit alive.
        EXPECT_EQ(mLink.getBeFlag(), fixed ? u32(cUnit::STATE_ACTIVE) : u32(cUnit::STATE_KILL));
    }
}

// Linked, the two ragdolls move as one: with gravity off, B is thrown
// sideways and upwards; a second later B's root still meets A's last body
// at the pivot, and A has been carried along.
TEST_F(uLinkRagdollTest, TheLinkHoldsTheBodiesTogether) {
    mWorld->mGravity = mWorld->mGravityStep = {0.f, 0.f, 0.f, 0.f};
    applyParam();
    ASSERT_TRUE(mLink.link());
    for (u32 i = 0; i < 3; ++i) {
        RigidBody* b = mB.getRigidBody(i);
        const f32 w = b->mpState->linearVelocity.w;
        b->mpState->linearVelocity = {0.5f, 0.2f, 0.f, w};
    }
    for (u32 i = 0; i < 60; ++i) {
        mLink.move();
        mWorld->step();
    }
    ASSERT_NE(mLink.getJoint(), nullptr);
    Constraint::ConeTwist* j = mLink.getJoint();
    RigidBody* a = mA.getRigidBody(2);
    RigidBody* b = mB.getRigidBody(0);
    const Vec4 anchorA = add3(a->mpState->position, qrotate(a->mpState->orientation, j->record->area[0]));
    const Vec4 anchorB = add3(b->mpState->position, qrotate(b->mpState->orientation, j->record->area[1]));
    const Vec4 gap = sub3(anchorA, anchorB);
    EXPECT_LT(std::sqrt(dot3(gap, gap)), 0.5f);
    // A's last body has moved with B (by several units of the 30 B would
    // have gone alone).
    EXPECT_GT(a->mpState->position.x, 3.f);
}

} // namespace
