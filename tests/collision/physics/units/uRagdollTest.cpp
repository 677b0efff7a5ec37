#include "collision/physics/units/uRagdoll.h"

#include "collision/physics/Constraint.h"
#include "collision/physics/ContactGeneration.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "framework/ZtStream.h"
#include "model/uModel.h"
#include "runtime/sMain.h"
#include "tests/collision/physics/units/RddTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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

namespace {

Quat axisAngleQ(const Vec4& axis, f32 angle) {
    const Vec4 a = normalize3(axis);
    const f32 s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

// Angle of the rotation taking q to r, in radians.
f32 angleBetween(const Quat& q, const Quat& r) {
    const f32 d = std::fabs(q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w);
    return 2.f * std::acos(d > 1.f ? 1.f : d);
}

Quat relative(const RigidBody* a, const RigidBody* b) {
    return normalizeQ(qmul(qconj(a->mpState->orientation), b->mpState->orientation));
}

} // namespace

// One frame of the game: the unit's move, then one physics step.
class uRagdollDriveTest : public uRagdollTest {
protected:
    void frame() {
        mUnit.move();
        mWorld->applyRequests();
        mWorld->step();
    }
};

TEST_F(uRagdollDriveTest, AnAnchoredBodyIsDrivenToTheAnimatedPose) {
    ASSERT_TRUE(build(rddtest::chain(3)));
    mWorld->applyRequests();
    RigidBody* root = mUnit.getRigidBody(0);
    // Built at the model: body 0 stands at joint 0 (the origin), its
    // capsule running up to joint 1.
    ASSERT_NEAR(root->mpState->position.y, 0.f, 1e-4f);
    mUnit.mModeFlags = uRagdoll::MODE_SIMULATED | uRagdoll::MODE_DRIVE;
    mUnit.getBodyInfo(0)->mFlags |= uRagdoll::BODY_ANCHORED;
    // The animation carries the root joint along at (0.4, 0.1, -0.2) a
    // frame, turning it by 1.5 degrees a frame about z: after 30 frames the
    // root stands at (12, 3, -6), turned by 45 degrees, and body 0 is to be
    // there with it.
    frame(); // the pose at rest: no velocity yet
    Quat turn{0.f, 0.f, 0.f, 1.f};
    for (u32 i = 1; i <= 30; ++i) {
        turn = axisAngleQ({0, 0, 1, 0}, f32(i) * 1.5f * 0.017453292f);
        mModel.getJointArray()[0].mTrans = {0.4f * f32(i), 0.1f * f32(i), -0.2f * f32(i), 0.f};
        mModel.getJointArray()[0].mQuat = {turn.x, turn.y, turn.z, turn.w};
        mModel.calcLocalMatrix();
        frame();
    }
    const Vec4 p = root->mpState->position;
    const Vec4 target{12.f, 3.f, -6.f, 0.f};
    const Vec4 miss = sub3(p, target);
    EXPECT_LT(std::sqrt(dot3(miss, miss)), 1.f) << p.x << " " << p.y << " " << p.z;
    // The turn follows behind through the drive's soft angular rows: less
    // than half of the 45 degrees is still to go.
    EXPECT_LT(angleBetween(root->mpState->orientation, turn), 22.5f * 0.017453292f);
    // Only the anchored body has a drive; the masses follow the anchor.
    EXPECT_NE(mUnit.getBodyInfo(0)->mpDrive, nullptr);
    EXPECT_EQ(mUnit.getBodyInfo(1)->mpDrive, nullptr);
    EXPECT_GT(root->mMass, mUnit.getRigidBody(1)->mMass);
    // Leaving the drive mode destroys the drives.
    const u32 records = mWorld->getConstraintCount();
    mUnit.mModeFlags = uRagdoll::MODE_SIMULATED | uRagdoll::MODE_MUSCLES;
    mUnit.move();
    EXPECT_EQ(mUnit.getBodyInfo(0)->mpDrive, nullptr);
    mWorld->applyRequests();
    // The drive's two records go, one muscle record per joint comes.
    EXPECT_EQ(mWorld->getConstraintCount(), records - 2 + 2);
}

// Muscles turn each joint's relative orientation to the animated one, to
// within the 3 degrees the muscle rows leave uncorrected (measured there by
// the rows' approximate arc cosine, good to 0.15 degrees). A muscle's strengths bound its pull: a weak one
// cannot carry the joint past its cone, whose limit holds.
TEST_F(uRagdollDriveTest, MusclesReachTheAnimatedRelativeTurnWithinTheirStrength) {
    constexpr f32 kDegree = 0.017453292f;
    struct Case {
        f32 target;   // swing of model joint 1 about x, radians
        f32 cone;     // the joint's cone limit
        f32 strength; // of each muscle row
        f32 expected;
    };
    const Case cases[] = {
        {0.5f, 1.2f, 200.f, 0.5f},
        {-0.35f, 1.2f, 200.f, -0.35f},
        {1.2f, 0.6f, 0.2f, 0.6f}, // past the cone: a weak muscle stops at the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        mUnit.release();
        if (mRes) mRes->release();
        mRes = nullptr;
        mWorld = nullptr;
        SystemDesc d;
        d.maxBodies = 8;
        d.maxPairs = 32;
        d.maxJoints = 16;
        d.materialCount = 2;
        d.processorCount = 1;
        mWorld = std::make_unique<System>(d);
        mWorld->mGravity = mWorld->mGravityStep = {0.f, 0.f, 0.f, 0.f};
        for (u32 j = 0; j < 3; ++j) mModel.getJointArray()[j].mQuat = {0.f, 0.f, 0.f, 1.f};
        mModel.calcLocalMatrix();
        mModel.updateWorldMatrix();
        rddtest::File f = rddtest::chain(2);
        f.limits.resize(1);
        f.limits[0].limit0 = c.cone;
        f.joints[0].friction = 0.f;
        ASSERT_TRUE(build(f));
        RigidBody* a = mUnit.getRigidBody(0);
        RigidBody* b = mUnit.getRigidBody(1);
        ASSERT_LT(angleBetween(relative(a, b), {0.f, 0.f, 0.f, 1.f}), 1e-4f);
        mUnit.mModeFlags = uRagdoll::MODE_SIMULATED | uRagdoll::MODE_MUSCLES;
        for (f32& s : mUnit.getJointInfo(0)->mStrength) s = c.strength;
        const Quat turn = axisAngleQ({1, 0, 0, 0}, c.target);
        mModel.getJointArray()[1].mQuat = {turn.x, turn.y, turn.z, turn.w};
        mModel.calcLocalMatrix();
        for (u32 i = 0; i < 120; ++i) frame();
        ASSERT_NE(mUnit.getJointInfo(0)->mpMuscle, nullptr);
        const f32 miss = angleBetween(relative(a, b), axisAngleQ({1, 0, 0, 0}, c.expected));
        EXPECT_LT(miss, 3.15f * kDegree) << miss / kDegree;
        // The limit rows leave 3 degrees past the cone uncorrected.
        EXPECT_LT(angleBetween(relative(a, b), {0.f, 0.f, 0.f, 1.f}), c.cone + 3.5f * kDegree);
    }
}

// The muscle of a cone-twist joint pulls on all three rows with the
// joint's strengths; a hinge's only on the first. Leaving the muscle mode
// destroys the muscles.
TEST_F(uRagdollDriveTest, MuscleRowsTakeTheJointsStrengths) {
    rddtest::File f = rddtest::chain(3);
    f.limits.resize(2);
    f.limits[1].flags = 4; // the second joint is a hinge
    ASSERT_TRUE(build(f));
    mUnit.getJointInfo(0)->mStrength[0] = 30.f;
    mUnit.getJointInfo(0)->mStrength[1] = 20.f;
    mUnit.getJointInfo(0)->mStrength[2] = 10.f;
    mUnit.getJointInfo(1)->mStrength[0] = 40.f;
    mUnit.mModeFlags = uRagdoll::MODE_SIMULATED | uRagdoll::MODE_MUSCLES;
    mUnit.move();
    const Constraint::Muscle* cone = mUnit.getJointInfo(0)->mpMuscle;
    const Constraint::Muscle* hinge = mUnit.getJointInfo(1)->mpMuscle;
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(hinge, nullptr);
    EXPECT_EQ(cone->kind, u32(KIND_MUSCLE));
    EXPECT_EQ(cone->getFlags() & 1u, 1u);
    EXPECT_EQ(cone->bodyA, mUnit.getRigidBody(0));
    EXPECT_EQ(cone->bodyB, mUnit.getRigidBody(1));
    const Vec4 s0 = cone->record->area[3], s1 = hinge->record->area[3];
    // Rows 0, 1, 2: the second strength drives the twist row (row 2).
    EXPECT_FLOAT_EQ(s0.x, 30.f);
    EXPECT_FLOAT_EQ(s0.y, 10.f);
    EXPECT_FLOAT_EQ(s0.z, 20.f);
    EXPECT_FLOAT_EQ(s1.x, 40.f);
    EXPECT_FLOAT_EQ(s1.y, 0.f);
    EXPECT_FLOAT_EQ(s1.z, 0.f);
    mUnit.mModeFlags = uRagdoll::MODE_SIMULATED | uRagdoll::MODE_DRIVE;
    mUnit.move();
    EXPECT_EQ(mUnit.getJointInfo(0)->mpMuscle, nullptr);
    EXPECT_EQ(mUnit.getJointInfo(1)->mpMuscle, nullptr);
}

namespace {

// The sound system as a recorder of joint sound requests: every joint
// number has key 0, whose one entry plays from a relative turning speed of
// 2 radians per second.
struct JointSoundRecorder : nPhysicsSound::PhysicsSoundService {
    struct Request {
        u32 soundNo;
        void* owner;
        uModel* model;
        s32 joint;
    };
    std::vector<Request> requests;
    cResource res;
    std::vector<s32> firstByKey = std::vector<s32>(500, -1);
    std::vector<s32> keyByJoint = std::vector<s32>(500, 0);
    nPhysicsSound::JointEntry entry{0, 2.f, 0xFFFFFFFFu, 1, 77};
    JointSoundRecorder() { firstByKey[0] = 0; }

    void playSe(u32, u32, void*, const ZtVector4&, uintptr_t, uintptr_t) override {}
    void playSeOnJoint(u32, u32 soundNo, void* owner, uModel* model, s32 joint, uintptr_t, uintptr_t) override {
        requests.push_back({soundNo, owner, model, joint});
    }
    bool viewRigidBodySound(const cResource*, nPhysicsSound::RigidBodySoundView*) override { return false; }
    bool viewJointSound(const cResource* r, nPhysicsSound::JointSoundView* out) override {
        if (r != &res) return false;
        out->firstByKey = firstByKey.data();
        out->keyByJoint = keyByJoint.data();
        out->count = 1;
        out->entries = &entry;
        return true;
    }
    u32 getListCount(const cResource*) override { return 0; }
    cResource* getListResource(const cResource*, u32) override { return nullptr; }
    s32 getListIndex(const cResource*, s32) override { return -1; }
};

} // namespace

TEST_F(uRagdollTest, JointSoundsFollowTheRelativeTurningSpeed) {
    JointSoundRecorder sound;
    nPhysicsSound::setService(&sound);
    ASSERT_TRUE(build(rddtest::chain(2)));
    mWorld->mGravity = mWorld->mGravityStep = {0.f, 0.f, 0.f, 0.f};
    const u32 before = mWorld->getStepCallbackCount();
    mUnit.setJointSound(&sound.res, 5, 6);
    EXPECT_EQ(mWorld->getStepCallbackCount(), before + 1);
    // Replacing the resource keeps one registration.
    mUnit.setJointSound(&sound.res, 5, 6);
    EXPECT_EQ(mWorld->getStepCallbackCount(), before + 1);
    ASSERT_NE(mUnit.getJointSoundPlayer(), nullptr);
    EXPECT_EQ(mUnit.getJointSoundPlayer()->mCallback, 5u);

    struct Case {
        f32 spin; // body 1 about y, radians per second (body 0 still)
        bool plays;
    };
    const Case cases[] = {{0.f, false}, {1.5f, false}, {3.f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spin);
        sound.requests.clear();
        RigidBody* a = mUnit.getRigidBody(0);
        RigidBody* b = mUnit.getRigidBody(1);
        a->mpState->angularVelocity = {0.f, 0.f, 0.f, a->mpState->angularVelocity.w};
        a->mpState->linearVelocity = {0.f, 0.f, 0.f, a->mpState->linearVelocity.w};
        // Per step in the simulation state.
        b->mpState->angularVelocity = {0.f, c.spin / 60.f, 0.f, b->mpState->angularVelocity.w};
        b->mpState->linearVelocity = {0.f, 0.f, 0.f, b->mpState->linearVelocity.w};
        // The registered callback runs after the step.
        mUnit.jointSoundStep();
        ASSERT_EQ(sound.requests.size(), c.plays ? 1u : 0u);
        if (!c.plays) continue;
        EXPECT_EQ(sound.requests[0].soundNo, 77u);
        EXPECT_EQ(sound.requests[0].joint, 1); // body B's model joint
        EXPECT_EQ(sound.requests[0].owner, &mUnit);
        EXPECT_EQ(sound.requests[0].model, &mModel);
    }
    // Through the world: a step runs the registered pass (with a floor of
    // 0 every joint plays, whatever the step did to the bodies).
    sound.requests.clear();
    sound.entry.threshold = 0.f;
    mWorld->advance(1.f / 60.f);
    EXPECT_FALSE(sound.requests.empty());
    // Killing the unit unregisters the pass; release drops the player and
    // the resource.
    mUnit.kill();
    EXPECT_EQ(mWorld->getStepCallbackCount(), before);
    mUnit.release();
    EXPECT_EQ(mUnit.getJointSoundPlayer(), nullptr);
    EXPECT_EQ(mUnit.mpJointSoundRes, nullptr);
    nPhysicsSound::setService(nullptr);
}

namespace {

// A flat stage at y = 0: two triangles whose edges all admit contacts.
struct FlatFloor {
    StageFace faces[2];
    FlatFloor() {
        const Vec4 a{-1000, 0, -1000, 0}, b{-1000, 0, 1000, 0}, c{1000, 0, 1000, 0}, d{1000, 0, -1000, 0};
        for (StageFace& f : faces) {
            f.triangle = true;
            f.normal = {0, 1, 0, 0};
            f.flags = 0x7E;
        }
        faces[0].a = a;
        faces[0].b = b;
        faces[0].c = c;
        faces[1].a = a;
        faces[1].b = c;
        faces[1].c = d;
    }
    static void query(void* context, System& w, u32 body, const ZtAABB& box, u32, u32) {
        if (box.minpos.y > 0.f) return;
        for (const StageFace& f : static_cast<FlatFloor*>(context)->faces) w.contactFace(f, body);
    }
};

} // namespace

// Three capsules joined by two cone-twist joints fall onto a floor. Each
// joint's pivot, carried rigidly by both bodies from where the model put it,
// stays within half a unit on either side; the bend between two capsules
// (the angle between their long axes, which the joint frames turn onto the
// cone axis) never passes the cone by more than the 3 degrees the limit rows
// leave uncorrected; and the ragdoll comes to rest and sleeps.
TEST_F(uRagdollDriveTest, ThreeCapsulesFallOntoTheFloorWithinTheirConesAndSleep) {
    constexpr f32 kDegree = 0.017453292f;
    constexpr f32 kCone = 30.f * kDegree;
    FlatFloor floor;
    StageQuery q;
    q.context = &floor;
    q.query = &FlatFloor::query;
    mWorld->setStageQuery(q);
    // The model: the root 25 above the floor, its chain leaning 70 degrees
    // from upright about z, joint 1 bent a further 25 degrees and joint 2
    // a further 20 about x, inside the cone.
    const Quat lean = axisAngleQ({0, 0, 1, 0}, 70.f * kDegree);
    const Quat bend1 = axisAngleQ({0, 0, 1, 0}, 25.f * kDegree);
    const Quat bend2 = axisAngleQ({1, 0, 0, 0}, 20.f * kDegree);
    uModel::Joint* mj = mModel.getJointArray();
    mj[0].mTrans = {0.f, 25.f, 0.f, 0.f};
    mj[0].mQuat = {lean.x, lean.y, lean.z, lean.w};
    mj[1].mQuat = {bend1.x, bend1.y, bend1.z, bend1.w};
    mj[2].mQuat = {bend2.x, bend2.y, bend2.z, bend2.w};
    // Pivots worked by hand: joint 1 is 10 along the root's leaning y axis,
    // joint 2 a further 10 along joint 1's y axis.
    const Quat turn1 = qmul(lean, bend1);
    const Vec4 root{0.f, 25.f, 0.f, 0.f};
    const Vec4 pivot1 = add3(root, qrotate(lean, {0.f, 10.f, 0.f, 0.f}));
    const Vec4 pivot2 = add3(pivot1, qrotate(turn1, {0.f, 10.f, 0.f, 0.f}));

    rddtest::File f = rddtest::chain(3);
    // Joint frames turn the frame z axis onto the capsules' long y axis.
    const f32 h = std::sqrt(0.5f);
    for (rddtest::Joint& j : f.joints) {
        const f32 frame[4] = {-h, 0.f, 0.f, h};
        std::copy(frame, frame + 4, j.frame);
        j.friction = 0.f;
    }
    f.limits.resize(2);
    for (rddtest::Limit& l : f.limits) {
        l.limit0 = kCone;
        l.axis[2] = -0.6f;
        l.limit2 = 0.6f;
    }
    // Capsules of radius 4 from each joint to the next, the body's origin
    // (its centre of mass) half way along; the inertia of a unit mass of
    // that shape about its centre, worked by hand: across 12, along 8.
    for (rbdtest::Body& b : f.rbd.bodies) {
        b.offset[1] = 5.f;
        b.shapes[0].geometry = {0, rbdtest::f2u(-5.f), 0, 0, rbdtest::f2u(5.f), 0, rbdtest::f2u(4.f)};
        const f32 inertia[9] = {12.f, 0.f, 0.f, 0.f, 8.f, 0.f, 0.f, 0.f, 12.f};
        std::copy(inertia, inertia + 9, b.inertia);
        b.angularDamping = b.linearDamping = 0.f;
    }
    ASSERT_TRUE(build(f));
    mWorld->applyRequests();
    ASSERT_EQ(mUnit.getJointInfoCount(), 2u);
    for (u32 j = 0; j < 2; ++j) ASSERT_EQ(mUnit.getJointInfo(j)->mpJoint->kind, u32(KIND_CONE_TWIST));

    // Each pivot in both bodies' own frames, from the hand-worked pivots.
    struct Anchor {
        RigidBody* a;
        RigidBody* b;
        Vec4 inA, inB;
    } anchors[2];
    const Vec4 pivots[2] = {pivot1, pivot2};
    for (u32 j = 0; j < 2; ++j) {
        RigidBody* a = mUnit.getRigidBody(j);
        RigidBody* b = mUnit.getRigidBody(j + 1);
        anchors[j] = {a, b, qunrotate(a->mpState->orientation, sub3(pivots[j], a->mpState->position)),
                      qunrotate(b->mpState->orientation, sub3(pivots[j], b->mpState->position))};
        // Built where the model stands: both sides meet at the pivot.
        const Vec4 wa = add3(a->mpState->position, qrotate(a->mpState->orientation, anchors[j].inA));
        const Vec4 wb = add3(b->mpState->position, qrotate(b->mpState->orientation, anchors[j].inB));
        const Vec4 gap = sub3(wa, wb);
        ASSERT_LT(std::sqrt(dot3(gap, gap)), 1e-3f) << j;
    }
    // Each capsule's two segment ends (its joint and 10 along the joint's
    // y axis) in the body's own frame.
    const Vec4 jointAt[3] = {root, pivot1, pivot2};
    const Quat jointTurn[3] = {lean, turn1, qmul(turn1, bend2)};
    Vec4 ends[3][2];
    for (u32 i = 0; i < 3; ++i) {
        const RigidBody* body = mUnit.getRigidBody(i);
        const Vec4 tip = add3(jointAt[i], qrotate(jointTurn[i], {0.f, 10.f, 0.f, 0.f}));
        ends[i][0] = qunrotate(body->mpState->orientation, sub3(jointAt[i], body->mpState->position));
        ends[i][1] = qunrotate(body->mpState->orientation, sub3(tip, body->mpState->position));
    }
    auto boneAxis = [](const RigidBody* body) { return qrotate(body->mpState->orientation, {0.f, 1.f, 0.f, 0.f}); };
    auto bend = [&](u32 j) {
        const f32 c = dot3(boneAxis(anchors[j].a), boneAxis(anchors[j].b));
        return std::acos(std::clamp(c, -1.f, 1.f));
    };
    ASSERT_NEAR(bend(0), 25.f * kDegree, 1e-3f);
    ASSERT_NEAR(bend(1), 20.f * kDegree, 1e-3f);

    f32 worstGap = 0.f, worstBend = 0.f;
    u32 asleepAt = 0;
    for (u32 step = 1; step <= 900 && !asleepAt; ++step) {
        frame();
        for (u32 j = 0; j < 2; ++j) {
            const Anchor& an = anchors[j];
            const Vec4 wa = add3(an.a->mpState->position, qrotate(an.a->mpState->orientation, an.inA));
            const Vec4 wb = add3(an.b->mpState->position, qrotate(an.b->mpState->orientation, an.inB));
            const Vec4 gap = sub3(wa, wb);
            worstGap = std::max(worstGap, std::sqrt(dot3(gap, gap)));
            worstBend = std::max(worstBend, bend(j));
        }
        bool all = true;
        for (u32 i = 0; i < 3; ++i) {
            all = all && (mUnit.getRigidBody(i)->mpFlags->current & BODY_ASLEEP);
        }
        if (all) asleepAt = step;
    }
    EXPECT_LT(worstGap, 0.5f);
    // The limit row leaves 3 degrees of slop, measured with the solver's
    // approximate arc cosine, which reads about 0.15 degree short there.
    EXPECT_LE(worstBend, kCone + 3.15f * kDegree) << worstBend / kDegree;
    ASSERT_NE(asleepAt, 0u) << "worst gap " << worstGap << ", worst bend " << worstBend / kDegree;
    // Asleep on the floor, not in the air nor through it: no capsule
    // (radius 4) sinks by a unit (the contacts allow half a unit, the
    // joints pull a little further), and the lowest one touches the floor.
    f32 lowestCap = 1e9f;
    for (u32 i = 0; i < 3; ++i) {
        const RigidBody* body = mUnit.getRigidBody(i);
        for (const Vec4& end : ends[i]) {
            const f32 y = body->mpState->position.y + qrotate(body->mpState->orientation, end).y - 4.f;
            EXPECT_GT(y, -1.f) << i;
            lowestCap = std::min(lowestCap, y);
        }
    }
    EXPECT_LT(lowestCap, 0.1f);
    // The landing folded the first joint from 25 degrees onto its cone: the
    // limit, not the starting pose, holds it.
    EXPECT_GT(bend(0), kCone - 1.f * kDegree) << bend(0) / kDegree;
}
