// The full IK's joint units: how a chain joint takes its entry's solve
// (blend, bone length, scale) and how the effector decides its orientation
// (given, fitted to the ground, animated), against hand-worked frames.
#include "model/uCnsIK.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr f32 kDeg = 3.14159265f / 180.f;

f32 dot3(const ZtVector4& a, const ZtVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
f32 len3(const ZtVector4& a) { return std::sqrt(dot3(a, a)); }

// Rotation by `deg` about the axis (0 X, 1 Y, 2 Z), at position p.
ZtMatrix rot(u32 axis, f32 deg, ZtVector4 p = {0.f, 0.f, 0.f, 1.f}) {
    const f32 c = std::cos(deg * kDeg), s = std::sin(deg * kDeg);
    const u32 i = (axis + 1) % 3, j = (axis + 2) % 3;
    ZtMatrix m = ZtMatrix::identity();
    m.m[i][i] = c, m.m[i][j] = s;
    m.m[j][i] = -s, m.m[j][j] = c;
    m.setRow(3, p);
    return m;
}

// The angle (degrees) between the rotations of two frames.
f32 angleBetween(const ZtMatrix& a, const ZtMatrix& b) {
    f32 trace = 0.f;
    for (u32 r = 0; r < 3; ++r) trace += dot3(a.getRow(r), b.getRow(r)) / (len3(a.getRow(r)) * len3(b.getRow(r)));
    const f32 c = std::fmax(-1.f, std::fmin(1.f, (trace - 1.f) * 0.5f));
    return std::acos(c) / kDeg;
}

void expectRow(const ZtMatrix& m, u32 r, ZtVector4 v, const char* what, f32 tol = 2e-5f) {
    for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], (&v.x)[c], tol) << what << " row " << r << " col " << c;
}

// A model with joints 0 (root) to 4 in a line; the IK's chain is joints 1,
// 2 and 3. Tests set the entries' solve results by hand and run a joint
// unit on its joint.
struct JointRig {
    JointRig() {
        const u8 parents[5] = {255, 0, 1, 2, 3};
        model.setJoints(5, parents, nullptr);
        model.setBeFlag(cUnit::STATE_ACTIVE);
        model.mWmat = ZtMatrix::identity();
        ik.setModelAndUpdate(&model);
        ik.mUseScale = false;
        joint(1).mWmat = rot(1, 30.f, {1.f, 2.f, 3.f, 1.f});
        ik.mJointInfo[0].mLen = 45.f;
        ik.mJointInfo[1].mLen = 40.f;
    }
    uModel::Joint& joint(u32 n) { return *model.getJoint(n); }
    uCnsIK::uCnsJoint& unit(u32 entry) { return ik.mJointInfo[entry].mCnsJoint; }
    void run(u32 entry) { unit(entry).calc(&joint(entry + 1), &model); }

    uModel model;
    uCnsIK ik;
};

TEST(uCnsIKJointUnit, FullWeightTakesTheSolvedMatrix) {
    JointRig r;
    const ZtMatrix P = r.joint(1).mWmat;
    r.joint(2).mWmat = rot(0, 20.f, {0.f, -30.f, 0.f, 1.f}) * P;
    const ZtMatrix S = rot(2, 50.f, {7.f, 8.f, 9.f, 1.f});
    r.ik.mJointInfo[1].mSolvedMat = S;
    r.run(1);
    EXPECT_EQ(r.joint(2).mWmat, S);
    // With scale handling and unit scales, still verbatim.
    r.ik.mUseScale = true;
    r.ik.mJointInfo[1].mJointScale = {1.f, 1.f, 1.f, 0.f};
    r.run(1);
    EXPECT_EQ(r.joint(2).mWmat, S);
}

TEST(uCnsIKJointUnit, PartialWeightBlendsAndKeepsTheSolvedBoneLength) {
    JointRig r;
    const ZtMatrix P = r.joint(1).mWmat;
    // The animated bone points along the parent's -Y at 30; the solve
    // turns the joint 90 degrees about Z and wants the bone 45 long.
    const ZtMatrix animated = rot(2, 0.f, {0.f, -30.f, 0.f, 1.f}) * P;
    const ZtMatrix solved = rot(2, 90.f, {20.f, 0.f, 0.f, 1.f}) * P;
    r.ik.mJointInfo[1].mSolvedMat = solved;
    const struct {
        f32 weight, angle; // blend weight, turn from the animated rotation
    } cases[] = {{0.999f, 89.91f}, {0.5f, 45.f}, {0.25f, 22.5f}};
    for (const auto& c : cases) {
        r.ik.mBlendWeight = c.weight;
        r.joint(2).mWmat = animated;
        r.run(1);
        const ZtMatrix& W = r.joint(2).mWmat;
        EXPECT_NEAR(angleBetween(W, animated), c.angle, 1e-2f) << c.weight;
        EXPECT_NEAR(angleBetween(W, solved), 90.f - c.angle, 1e-2f) << c.weight;
        // The expected frame: the animated one turned by the blended angle
        // about the joint's Z axis, its bone 45 long along the parent's -Y.
        const ZtMatrix want = rot(2, c.angle, {0.f, -45.f, 0.f, 1.f}) * P;
        for (u32 row = 0; row < 4; ++row) expectRow(W, row, want.getRow(row), "blend", 2e-3f);
    }
}

TEST(uCnsIKJointUnit, ScaleRestoreAlongTheBoneAxis) {
    const struct {
        s32 dir;
        ZtVector4 lengths; // expected row lengths
    } cases[] = {
        {4, {2.f, 4.5f, 4.f, 0.f}}, {1, {2.f, 4.5f, 4.f, 0.f}}, {0, {3.f, 3.f, 4.f, 0.f}},
        {5, {2.f, 3.f, 6.f, 0.f}},
        // "Dir" codes that name no axis skip the scale restore.
        {-1, {1.f, 1.f, 1.f, 0.f}}, {6, {1.f, 1.f, 1.f, 0.f}}, {100, {1.f, 1.f, 1.f, 0.f}},
    };
    for (const auto& c : cases) {
        for (f32 weight : {1.f, 0.7f}) {
            JointRig r;
            r.ik.mUseScale = true;
            r.ik.mDir = c.dir;
            r.ik.mBlendWeight = weight;
            r.ik.mJointInfo[1].mJointScale = {2.f, 3.f, 4.f, 0.f};
            r.ik.mJointInfo[1].mScaleOffset = 1.5f;
            r.ik.mJointInfo[1].mSolvedMat = rot(2, 40.f, {0.f, -10.f, 0.f, 1.f}) * r.joint(1).mWmat;
            r.joint(2).mWmat = rot(0, 10.f, {0.f, -30.f, 0.f, 1.f}) * r.joint(1).mWmat;
            r.run(1);
            const ZtMatrix& W = r.joint(2).mWmat;
            EXPECT_NEAR(W.getRow(0).length(), c.lengths.x, 1e-4f) << c.dir << " " << weight;
            EXPECT_NEAR(W.getRow(1).length(), c.lengths.y, 1e-4f) << c.dir << " " << weight;
            EXPECT_NEAR(W.getRow(2).length(), c.lengths.z, 1e-4f) << c.dir << " " << weight;
        }
    }
}

TEST(uCnsIKJointUnit, GuardsLeaveTheJoint) {
    const struct {
        const char* what;
        f32 weight;
        bool ownerOn, unitOn;
        s32 thirdJoint; // joint number of entry 2
        bool applies;
    } cases[] = {
        {"applies", 1.f, true, true, 3, true},
        {"weight at FLT_EPSILON", 1e-7f, true, true, 3, false},
        {"owner disabled", 1.f, false, true, 3, false},
        {"joint unit disabled", 1.f, true, false, 3, false},
        {"two chain joints", 1.f, true, true, -1, false},
        {"entries 0 and 2 on one joint", 1.f, true, true, 1, false},
    };
    for (const auto& c : cases) {
        JointRig r;
        r.ik.mJointInfo[2].setJntNo(c.thirdJoint);
        r.ik.mBlendWeight = c.weight;
        r.ik.mEnable = c.ownerOn;
        r.unit(1).setEnable(c.unitOn);
        const ZtMatrix before = rot(0, 5.f, {1.f, 1.f, 1.f, 1.f});
        r.joint(2).mWmat = before;
        r.ik.mJointInfo[1].mSolvedMat = rot(2, 60.f);
        r.run(1);
        EXPECT_EQ(r.joint(2).mWmat == before, !c.applies) << c.what;
    }
    // A joint unit without an owner does nothing.
    JointRig r;
    uCnsIK::uCnsJoint lone;
    const ZtMatrix before = r.joint(2).mWmat;
    lone.calc(&r.joint(2), &r.model);
    EXPECT_EQ(r.joint(2).mWmat, before);
}

// ---------------------------------------------------------------------------
// The effector

struct EffectorRig : JointRig {
    EffectorRig() {
        unit(2).mIsEffector = true;
        joint(3).mWmat = ZtMatrix::identity();
        joint(3).mWmat.setRow(3, {4.f, 10.f, -2.f, 1.f});
        ik.mGroundNormal = {std::sin(30.f * kDeg), std::cos(30.f * kDeg), 0.f, 0.f};
        ik.mHeelHeight = 10.f;
    }
    void fit(u32 status, f32 distance) {
        ik.mFit = true;
        ik.mIKStatus = status;
        ik.mGroundDistance = distance;
        run(2);
    }
    const ZtMatrix& W() { return joint(3).mWmat; }
};

TEST(uCnsIKEffector, GroundFitBlendsWithTheHeight) {
    // Default axes: the foot's Y axis turns to the ground normal, its Z axis
    // stays. Fully on the ground at contact, half way at half the heel
    // height (the normalised blend of a single turn halves its angle), not
    // at all from the heel height on.
    const struct {
        u32 status;
        f32 distance, heel, turn; // turn of the foot about -Z, degrees
        bool blended;
    } cases[] = {
        {5u, 0.f, 10.f, 30.f, true},   {4u, 5.f, 10.f, 15.f, true},  {4u, 10.f, 10.f, 0.f, true},
        {4u, 25.f, 10.f, 0.f, true},   {5u, 0.f, 0.f, 30.f, false},  {4u, 3.f, 0.f, 0.f, false},
        {5u, 0.f, 0.1f, 30.f, false},
    };
    for (const auto& c : cases) {
        EffectorRig r;
        r.ik.mHeelHeight = c.heel;
        r.fit(c.status, c.distance);
        const f32 a = c.turn * kDeg;
        expectRow(r.W(), 0, {std::cos(a), -std::sin(a), 0.f, 0.f}, "fit X");
        expectRow(r.W(), 1, {std::sin(a), std::cos(a), 0.f, 0.f}, "fit Y");
        expectRow(r.W(), 2, {0.f, 0.f, 1.f, 0.f}, "fit Z");
        EXPECT_EQ(r.W().getRow(3), ZtVector4(4.f, 10.f, -2.f, 1.f));
        EXPECT_EQ((r.ik.mIKStatus & 8) != 0, c.blended) << c.distance << " " << c.heel;
    }
    // The chain scale stretches the heel height: at scale 2 a distance of
    // 5 blends three quarters of the way (normalised linear blend).
    EffectorRig r;
    r.ik.mJointInfo[0].mAxisScale = 2.f;
    r.fit(4u, 5.f);
    const f32 h = 15.f * kDeg;
    const f32 want = 2.f * std::atan2(0.75f * std::sin(h), 0.25f + 0.75f * std::cos(h)) / kDeg;
    EXPECT_NEAR(std::atan2(r.W().m[1][0], r.W().m[1][1]) / kDeg, want, 1e-3f);
    EXPECT_GT(std::fabs(want - 22.5f), 1e-2f);
    // Without bit 2 there is no fit.
    EffectorRig n;
    n.fit(1u, 0.f);
    EXPECT_EQ(n.W().getRow(1), ZtVector4(0.f, 1.f, 0.f, 0.f));
}

TEST(uCnsIKEffector, FitAxesThatAreNoPairKeepTheOrientation) {
    const struct {
        s32 dir, up;
    } cases[] = {{1, 1}, {1, 4}, {0, 3}, {-1, 2}, {6, 2}, {1, 7}, {2, -3}};
    for (const auto& c : cases) {
        EffectorRig r;
        r.ik.mFitDir = c.dir, r.ik.mFitUp = c.up;
        const ZtMatrix before = r.W();
        r.fit(5u, 0.f);
        EXPECT_EQ(r.W(), before) << c.dir << "," << c.up;
        EXPECT_EQ(r.ik.mIKStatus & 8, 0u);
    }
    // Other pairs fit with their own axes: aim -Y (the foot's -Y axis
    // along the normal), up +X.
    EffectorRig r;
    r.ik.mFitDir = 4, r.ik.mFitUp = 0;
    r.fit(5u, 0.f);
    expectRow(r.W(), 1, r.ik.mGroundNormal * -1.f, "aim -Y");
    EXPECT_NEAR(r.W().m[0][2], 0.f, 1e-6f); // X stays in the plane of X and the normal
}

TEST(uCnsIKEffector, GivenOrientationAndOwnScale) {
    const ZtMatrix given = rot(0, 35.f, {9.f, 9.f, 9.f, 1.f});
    for (s32 mode : {0, 1}) {
        EffectorRig r;
        r.ik.mFit = false;
        r.ik.mManipulateEffectorRot = mode == 0;
        r.ik.mEffectorBehavior = mode;
        r.ik.mEffectorRot = given;
        r.run(2);
        for (u32 row = 0; row < 3; ++row) EXPECT_EQ(r.W().getRow(row), given.getRow(row)) << mode;
        EXPECT_EQ(r.W().getRow(3), ZtVector4(4.f, 10.f, -2.f, 1.f));
    }
    // Animated orientation otherwise.
    EffectorRig a;
    a.ik.mFit = false;
    a.ik.mEffectorRot = given;
    a.run(2);
    EXPECT_EQ(a.W().getRow(0), ZtVector4(1.f, 0.f, 0.f, 0.f));

    // With scale handling the effector carries exactly its own measured
    // scale at the solved bone length (40) from its parent, whatever scale
    // its animated rows had.
    EffectorRig s;
    s.ik.mUseScale = true;
    s.ik.mFit = false;
    s.ik.mManipulateEffectorRot = true;
    s.ik.mEffectorRot = given;
    s.joint(2).mWmat = rot(2, 25.f, {0.f, 50.f, 0.f, 1.f});
    ZtMatrix animated = rot(1, 10.f);
    for (u32 row = 0; row < 3; ++row) animated.setRow(row, animated.getRow(row) * 2.f);
    animated.setRow(3, s.joint(2).mWmat.getRow(3) + s.joint(2).mWmat.getRow(1) * -30.f);
    s.joint(3).mWmat = animated;
    s.ik.mJointInfo[2].mJointScale = {1.5f, 2.f, 2.5f, 0.f};
    s.run(2);
    const f32 want[3] = {1.5f, 2.f, 2.5f};
    for (u32 row = 0; row < 3; ++row) {
        EXPECT_NEAR(s.W().getRow(row).length(), want[row], 1e-5f);
        EXPECT_NEAR(dot3(s.W().getRow(row), given.getRow(row)) / want[row], 1.f, 1e-5f);
    }
    const ZtVector4 offset = s.W().getRow(3) - s.joint(2).mWmat.getRow(3);
    const ZtVector4 bone = s.joint(2).mWmat.getRow(1) * -40.f;
    EXPECT_NEAR(offset.x, bone.x, 1e-4f);
    EXPECT_NEAR(offset.y, bone.y, 1e-4f);
    EXPECT_NEAR(offset.z, bone.z, 1e-4f);
}

} // namespace
