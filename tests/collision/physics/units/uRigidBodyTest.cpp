#include "collision/physics/units/uRigidBody.h"

#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "collision/physics/units/rRigidBody.h"
#include "framework/ZtStream.h"
#include "model/uModel.h"
#include "runtime/sMain.h"
#include "tests/collision/physics/units/RbdTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace nPhysics;

namespace {

rRigidBody* loadResource(const rbdtest::File& f) {
    auto* r = new rRigidBody;
    std::string bytes = f.write();
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

// The offset placed by a matrix's rows (rows normalised over three
// components first), as the test works it out.
Vec4 placed(const ZtMatrix& m, const f32 o[3], f32 scale) {
    Vec4 out;
    for (u32 c = 0; c < 3; ++c) {
        f32 v = m.m[3][c];
        for (u32 r = 0; r < 3; ++r) {
            const f32 len = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
            v += o[r] * scale * m.m[r][c] / len;
        }
        lane(out, c) = v;
    }
    return out;
}

// A main system (frame rate 60, one frame per step), a physics world and a
// model of three joints (numbers 0, 5, 9; 5 and 9 below 0).
class uRigidBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        mMain->mFps = 60.f;
        mMain->mDeltaTime = 1.f;
        SystemDesc d;
        d.maxBodies = 8;
        d.maxPairs = 32;
        d.maxJoints = 2;
        d.materialCount = 2;
        d.processorCount = 1;
        mWorld = std::make_unique<System>(d);
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {0, 5, 9};
        mModel.setJoints(3, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        uModel::Joint* j = mModel.getJointArray();
        j[1].mTrans = {0.f, 50.f, 0.f, 0.f};
        j[2].mTrans = {30.f, 0.f, 0.f, 0.f};
        const f32 s = std::sqrt(0.5f);
        j[1].mQuat = {0.f, 0.f, s, s}; // a quarter turn about z
        mModel.mPos = {100.f, 0.f, 0.f, 0.f};
    }
    void TearDown() override {
        mUnit.release();
        mWorld.reset();
        delete mMain;
    }

    // Bodies at joints 5 and 9, the second offset along x.
    rbdtest::File twoBodies() {
        rbdtest::File f;
        f.scale[0] = f.scale[1] = f.scale[2] = 1.f;
        rbdtest::Body a;
        a.joint = 5;
        a.shapes.push_back({5, 0, 7, 1.f, rbdtest::sphere(0, 0, 0, 5)});
        rbdtest::Body b = a;
        b.joint = 9;
        b.offset[0] = 10.f;
        b.offset[1] = 2.f;
        b.shapes[0].geometry = rbdtest::box(5, 5, 5);
        b.shapes[0].kind = 8;
        f.bodies = {a, b};
        return f;
    }

    sMain* mMain = nullptr;
    std::unique_ptr<System> mWorld;
    uModel mModel;
    uRigidBody mUnit;
};

TEST_F(uRigidBodyTest, BodiesStartAtTheirJointPoses) {
    for (f32 scale : {1.f, 2.f}) {
        SCOPED_TRACE(scale);
        rRigidBody* r = loadResource(twoBodies());
        mUnit.setTarget(&mModel);
        ASSERT_EQ(mUnit.mpModel, &mModel);
        ASSERT_TRUE(mUnit.setResource(r, scale));
        EXPECT_EQ((mUnit.mModeFlags & uRigidBody::MODE_SCALED) != 0, scale != 1.f);
        EXPECT_FLOAT_EQ(mModel.mScale.x, scale);
        ASSERT_EQ(mUnit.getRigidBodyNum(), 2u);
        for (u32 i = 0; i < 2; ++i) {
            const rRigidBody::Body& e = *r->getBody(i);
            const ZtMatrix& m = *mModel.getJointMatrix(s32(e.mJoint));
            const Vec4 want = placed(m, e.mOffset, scale);
            const RigidBody* body = mUnit.getRigidBody(i);
            ASSERT_NE(body, nullptr);
            const Vec4 p = body->getPosition();
            EXPECT_NEAR(p.x, want.x, 1e-3f);
            EXPECT_NEAR(p.y, want.y, 1e-3f);
            EXPECT_NEAR(p.z, want.z, 1e-3f);
            // The body's x axis is the joint's normalised first row.
            const Vec4 axis = qrotate(body->getOrientation(), {1.f, 0.f, 0.f, 0.f});
            const f32 len = std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
            EXPECT_NEAR(axis.x, m.m[0][0] / len, 1e-4f);
            EXPECT_NEAR(axis.y, m.m[0][1] / len, 1e-4f);
            EXPECT_EQ(mUnit.getBodyIndexByJoint(s32(e.mJoint)), s32(i));
        }
        // All bodies of one creation share the first body's group.
        EXPECT_EQ(mUnit.getRigidBody(1)->mpFilter->groupId, mUnit.getRigidBody(0)->mpFilter->groupId);
        EXPECT_EQ(mUnit.getBodyIndexByJoint(-1), 0);
        EXPECT_EQ(mUnit.getBodyIndexByJoint(7), -1);
        r->release();
        mUnit.release();
    }
}

TEST_F(uRigidBodyTest, RefusedResources) {
    rbdtest::File empty;
    rbdtest::File tooMany;
    rbdtest::Body b;
    b.shapes.push_back({5, 0, 7, 1.f, rbdtest::sphere(0, 0, 0, 5)});
    tooMany.bodies.assign(uRigidBody::MAX_BODIES + 1, b);
    rbdtest::File noMode = twoBodies();
    for (auto& e : noMode.bodies) e.modeMask = 2; // not creation mode 0
    struct Case {
        const char* what;
        rbdtest::File file;
        bool target;
    };
    const Case cases[] = {{"no bodies", empty, true},
                          {"more bodies than joints can name", tooMany, true},
                          {"no entry for the creation mode", noMode, true},
                          {"no target", twoBodies(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rRigidBody* r = loadResource(c.file);
        mUnit.setTarget(c.target ? &mModel : nullptr);
        EXPECT_FALSE(mUnit.setResource(r, 1.f));
        EXPECT_EQ(mUnit.getRigidBody(0), nullptr);
        mUnit.release();
        EXPECT_EQ(r->getRefCount(), 1);
        r->release();
    }
    // No case took a body from the world's pool.
    for (u32 i = 0; i < 8; ++i) EXPECT_NE(mWorld->createBody(), nullptr);
}

TEST_F(uRigidBodyTest, AnEmptyPoolReleasesEverything) {
    rbdtest::File f = twoBodies();
    rbdtest::Body extra = f.bodies[0];
    extra.joint = 0;
    f.bodies.assign(9, extra); // the world holds 8
    rRigidBody* r = loadResource(f);
    mUnit.setTarget(&mModel);
    EXPECT_FALSE(mUnit.setResource(r, 1.f));
    EXPECT_EQ(mUnit.mpResource, nullptr);
    EXPECT_EQ(mUnit.mpRigidBodies, nullptr);
    EXPECT_EQ(r->getRefCount(), 1);
    r->release();
}

TEST_F(uRigidBodyTest, CapturedVelocitiesFollowTheJoint) {
    rRigidBody* r = loadResource(twoBodies());
    mUnit.setTarget(&mModel);
    ASSERT_TRUE(mUnit.setResource(r, 1.f));
    uModel::Joint& j = mModel.getJointArray()[2];
    Vec4 lin[2], ang[2];
    // The first capture after a reset gives zero velocities.
    j.mWmat = ZtMatrix::identity();
    mUnit.capturePose(lin, ang, false);
    EXPECT_EQ(dot3(ang[1], ang[1]), 0.f);
    EXPECT_EQ(dot3(lin[1], lin[1]), 0.f);
    // Turn the joint about y by 0.05 a frame and move it 1 along z: at 60
    // frames a second, omega = y * 0.05 * 60 and v = (0, 0, 60) plus the
    // offset swinging about the turning axis.
    const f32 angle = 0.05f;
    for (u32 frame = 1; frame <= 3; ++frame) {
        ZtMatrix m = quatRows({0.f, std::sin(frame * angle / 2), 0.f, std::cos(frame * angle / 2)});
        m.setRow(3, {0.f, 0.f, f32(frame), 1.f});
        j.mWmat = m;
        mUnit.capturePose(lin, ang, false);
        EXPECT_NEAR(ang[1].x, 0.f, 1e-3f);
        EXPECT_NEAR(ang[1].y, angle * 60.f, 1e-3f);
        EXPECT_NEAR(ang[1].z, 0.f, 1e-3f);
    }
    // A frame of no time gives zero velocities.
    mMain->mDeltaTime = 0.f;
    mUnit.capturePose(lin, ang, false);
    EXPECT_EQ(dot3(ang[1], ang[1]), 0.f);
    // A half turn between captures gives pi x rate.
    mMain->mDeltaTime = 1.f;
    ZtMatrix half = quatRows({0.f, 0.f, 1.f, 0.f});
    ZtMatrix before = quatRows({0.f, 0.f, 0.f, 1.f});
    j.mWmat = before;
    mUnit.capturePose(lin, ang, false);
    j.mWmat = half;
    mUnit.capturePose(lin, ang, false);
    EXPECT_NEAR(std::fabs(ang[1].z), 3.14159265f * 60.f, 1e-2f);
    r->release();
}

TEST_F(uRigidBodyTest, AZeroScaleJointKeepsItsRows) {
    rRigidBody* r = loadResource(twoBodies());
    mUnit.setTarget(&mModel);
    uModel::Joint& j = mModel.getJointArray()[2];
    j.mScale = {0.f, 0.f, 0.f, 0.f}; // a joint scaled away when the bodies are made
    ASSERT_TRUE(mUnit.setResource(r, 1.f));
    ASSERT_EQ(j.mWmat.m[0][0], 0.f);
    for (u32 c = 0; c < 4; ++c) {
        EXPECT_FALSE(std::isnan(lane(mUnit.getRigidBody(1)->getPosition(), c)));
        EXPECT_FALSE(std::isnan(lane(mUnit.getRigidBody(1)->getOrientation(), c)));
    }
    ZtMatrix flat = ZtMatrix::identity();
    flat.setRow(1, {0.f, 0.f, 0.f, 0.f}); // collapsed y axis
    flat.setRow(3, {1.f, 2.f, 3.f, 1.f});
    j.mWmat = flat;
    Vec4 lin[2], ang[2];
    mUnit.capturePose(lin, ang, false);
    mUnit.snapToModel();
    for (const Vec4& v : {mUnit.mpPose[1].position, mUnit.mpPose[1].orientation, mUnit.getRigidBody(1)->getPosition()})
        for (u32 c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(lane(v, c)));
    r->release();
}

TEST_F(uRigidBodyTest, FollowSkipsParkedBodiesAndMoveAfterWritesJoints) {
    rRigidBody* r = loadResource(twoBodies());
    mUnit.setTarget(&mModel);
    ASSERT_TRUE(mUnit.setResource(r, 1.f));
    mUnit.mModeFlags |= uRigidBody::MODE_FOLLOW | uRigidBody::MODE_NO_REFRESH;
    RigidBody* parked = mUnit.getRigidBody(0);
    const Vec4 parkedAt = parked->getPosition();
    parked->mpFlags->mirror |= BODY_DISABLED;
    mModel.getJointArray()[1].mWmat.setRow(3, {7.f, 8.f, 9.f, 1.f});
    mModel.getJointArray()[2].mWmat.setRow(3, {-40.f, 8.f, 9.f, 1.f});
    mUnit.move();
    EXPECT_EQ(parked->getPosition().x, parkedAt.x);
    const Vec4 moved = mUnit.getRigidBody(1)->getPosition();
    EXPECT_NEAR(moved.x, mUnit.mpPose[1].position.x, 1e-4f);
    // Back to the joint: the body's pose minus its turned offset.
    mModel.getJointArray()[2].mWmat = ZtMatrix::identity();
    mUnit.moveAfter();
    const ZtMatrix& w = mModel.getJointArray()[2].mWmat;
    const Vec4 offset = qrotate(mUnit.getRigidBody(1)->getOrientation(), mUnit.mpBodyOffsets[1]);
    EXPECT_NEAR(w.m[3][0], moved.x - offset.x, 1e-3f);
    // A killed target kills the unit and writes nothing.
    mModel.setBeFlag(cUnit::STATE_KILL);
    mModel.getJointArray()[2].mWmat = ZtMatrix::identity();
    mUnit.setBeFlag(cUnit::STATE_ACTIVE);
    mUnit.moveAfter();
    EXPECT_EQ(mUnit.getBeFlag(), u32(cUnit::STATE_KILL));
    EXPECT_EQ(mModel.getJointArray()[2].mWmat.m[3][0], 0.f);
    r->release();
}

} // namespace
