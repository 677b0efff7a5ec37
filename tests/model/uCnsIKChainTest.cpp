// The full IK's closed-form chain solvers, called directly with an effector
// frame at the origin whose X axis points at the target: bend matrices and
// reach against hand-worked triangles, limits against hand-worked headings.
#include "model/uCnsIK.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr f32 kDeg = 3.14159265f / 180.f;

f32 dot3(const ZtVector4& a, const ZtVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Heading (degrees) of M's X axis in R's XY plane.
f32 headingIn(const ZtMatrix& M, const ZtMatrix& R) {
    const ZtVector4 x = M.getRow(0);
    return std::atan2(dot3(x, R.getRow(1)), dot3(x, R.getRow(0))) / kDeg;
}

bool finite(const ZtMatrix& m) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

void expectRow(const ZtMatrix& m, u32 r, ZtVector4 v, const char* what) {
    for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], (&v.x)[c], 2e-5f) << what << " row " << r << " col " << c;
}

// The end of a solved bone: its frame's position plus its length along X.
ZtVector4 boneEnd(const ZtMatrix& m, f32 len) { return m.getRow(3) + m.getRow(0) * len; }

class uCnsIKChainTest : public ::testing::Test {
protected:
    uCnsIK::JointInfo& J(u32 i) { return mIK.mJointInfo[i]; }
    void lengths(f32 a, f32 b, f32 c = 0.f) {
        J(0).mLen = a, J(1).mLen = b, J(2).mLen = c, J(3).mLen = 0.f;
    }
    void solve3(f32 D, const ZtVector4* e = nullptr) {
        const ZtVector4 t = e != nullptr ? *e : ZtVector4{D, 0.f, 0.f, 0.f};
        mIK.solveThreeJoints(J(0), J(1), J(2), t, ZtMatrix::identity(), mL);
    }
    void solve4(f32 D) {
        mIK.solveFourJoints(J(0), J(1), J(2), J(3), {D, 0.f, 0.f, 0.f}, ZtMatrix::identity(), mL);
    }
    uCnsIK mIK;
    ZtMatrix mL = ZtMatrix::identity();
};

TEST_F(uCnsIKChainTest, ThreeJointTriangles) {
    const struct {
        const char* what;
        f32 L0, L1, D;
        bool reverse;
        u32 status;
        f32 c0, c1; // hand-worked cosines: root angle and inner middle angle
        bool reaches;
    } cases[] = {
        {"straight, just in reach", 50.f, 50.f, 100.f, false, 2u, 1.f, -1.f, true},
        {"equilateral", 50.f, 50.f, 50.f, false, 0u, 0.5f, 0.5f, true},
        {"equilateral, reversed", 50.f, 50.f, 50.f, true, 0u, 0.5f, 0.5f, true},
        {"out of reach stretches", 50.f, 50.f, 120.f, false, 2u, 1.f, -1.f, false},
        {"close", 50.f, 50.f, 30.f, false, 0u, 0.3f, 0.82f, true},
        {"uneven bones", 30.f, 40.f, 50.f, false, 0u, 0.6f, 0.f, true},
        {"target on the root folds fully", 50.f, 50.f, 0.f, false, 0u, 1.f, 1.f, false},
        {"closer than the folded chain", 30.f, 50.f, 10.f, false, 0u, -1.f, 1.f, false},
    };
    for (const auto& c : cases) {
        mIK.mIKStatus = 0;
        lengths(c.L0, c.L1);
        J(1).mReverse = c.reverse;
        solve3(c.D);
        EXPECT_EQ(mIK.mIKStatus, c.status) << c.what;
        const f32 s0 = std::sqrt(1.f - c.c0 * c.c0), s1 = std::sqrt(1.f - c.c1 * c.c1);
        const f32 sign = c.reverse ? -1.f : 1.f;
        expectRow(J(0).mBendMat, 0, {c.c0, sign * s0, 0.f, 0.f}, c.what);
        expectRow(J(0).mBendMat, 1, {-sign * s0, c.c0, 0.f, 0.f}, c.what);
        expectRow(J(0).mBendMat, 3, {0.f, 0.f, 0.f, 1.f}, c.what);
        expectRow(J(1).mBendMat, 0, {-c.c1, -sign * s1, 0.f, 0.f}, c.what);
        expectRow(J(1).mBendMat, 1, {sign * s1, -c.c1, 0.f, 0.f}, c.what);
        expectRow(J(1).mBendMat, 2, {0.f, 0.f, 1.f, 0.f}, c.what);
        expectRow(J(1).mBendMat, 3, {c.L0, 0.f, 0.f, 1.f}, c.what);
        EXPECT_TRUE(finite(J(0).mSolvedAimMat) && finite(J(1).mSolvedAimMat)) << c.what;
        // The knee stands at the end of the upper bone; the bones keep their
        // lengths; the chain reaches the target when it can.
        expectRow(J(1).mSolvedAimMat, 3, boneEnd(J(0).mSolvedAimMat, c.L0), c.what);
        const ZtVector4 end = boneEnd(J(1).mSolvedAimMat, c.L1);
        if (c.reaches) {
            EXPECT_NEAR(end.x, c.D, 2e-3f) << c.what;
            EXPECT_NEAR(end.y, 0.f, 2e-3f) << c.what;
        }
        EXPECT_NEAR(end.z, 0.f, 1e-5f) << c.what;
    }
    // The root turns 60 degrees towards +Y, or -Y with "mReverse".
    lengths(50.f, 50.f);
    J(1).mReverse = false;
    solve3(50.f);
    EXPECT_NEAR(headingIn(J(0).mSolvedAimMat, ZtMatrix::identity()), 60.f, 1e-3f);
    J(1).mReverse = true;
    solve3(50.f);
    EXPECT_NEAR(headingIn(J(0).mSolvedAimMat, ZtMatrix::identity()), -60.f, 1e-3f);
    // The effector entry is not touched.
    J(2).mSolvedAimMat.m[3][0] = 123.f;
    solve3(70.f);
    EXPECT_EQ(J(2).mSolvedAimMat.m[3][0], 123.f);
}

TEST_F(uCnsIKChainTest, ThreeJointMiddleBendsToOneSideOnly) {
    // The root is held away from its solution, so the middle joint is
    // re-aimed at the target, which asks it to bend the wrong way (115
    // degrees): the range [-30, 40] acts as [-30, 0] and stops it at 0;
    // reversed, it acts as [0, 40].
    const struct {
        bool reverse;
        f32 rootMin, rootMax, rootHeading;
    } cases[] = {{false, -60.f, -50.f, -50.f}, {true, 50.f, 60.f, 50.f}};
    for (const auto& c : cases) {
        lengths(50.f, 50.f);
        mIK.mJointLimitEnable = true;
        J(1).mReverse = c.reverse;
        J(0).mRotMin = c.rootMin, J(0).mRotMax = c.rootMax;
        J(1).mRotMin = -30.f, J(1).mRotMax = 40.f;
        solve3(50.f);
        EXPECT_TRUE(J(0).mLimited);
        EXPECT_NEAR(headingIn(J(0).mSolvedAimMat, ZtMatrix::identity()), c.rootHeading, 1e-3f);
        EXPECT_TRUE(J(1).mLimited);
        EXPECT_NEAR(headingIn(J(1).mSolvedAimMat, J(0).mSolvedAimMat), 0.f, 1e-3f) << c.reverse;
        expectRow(J(1).mSolvedAimMat, 3, boneEnd(J(0).mSolvedAimMat, 50.f), "knee");
    }
    // Without the root limit the middle joint's own bend (-120) is within
    // [-150, 0] and stays.
    J(1).mReverse = false;
    J(0).mRotMin = -180.f, J(0).mRotMax = 180.f;
    J(1).mRotMin = -150.f, J(1).mRotMax = 40.f;
    solve3(50.f);
    EXPECT_FALSE(J(0).mLimited);
    EXPECT_FALSE(J(1).mLimited);
    EXPECT_NEAR(headingIn(J(1).mSolvedAimMat, J(0).mSolvedAimMat), -120.f, 1e-3f);
}

TEST_F(uCnsIKChainTest, ThreeJointLimitFramesAndState) {
    // The root's range is measured in L with "Limit Coordinate" 1, in the
    // root's aim frame otherwise (2 acts like 0).
    ZtMatrix L = ZtMatrix::identity();
    L.setRow(0, {std::cos(60.f * kDeg), std::sin(60.f * kDeg), 0.f, 0.f});
    L.setRow(1, {-std::sin(60.f * kDeg), std::cos(60.f * kDeg), 0.f, 0.f});
    mL = L;
    const struct {
        s32 coord;
        bool limited;
        f32 heading;
    } cases[] = {{0, true, 10.f}, {1, false, 60.f}, {2, true, 10.f}};
    for (const auto& c : cases) {
        lengths(50.f, 50.f);
        mIK.mJointLimitEnable = true;
        mIK.mLimitCoord = c.coord;
        J(0).mRotMin = -10.f, J(0).mRotMax = 10.f;
        J(1).mRotMin = -180.f, J(1).mRotMax = 180.f;
        solve3(50.f);
        EXPECT_EQ(J(0).mLimited, c.limited) << c.coord;
        EXPECT_NEAR(headingIn(J(0).mSolvedAimMat, ZtMatrix::identity()), c.heading, 1e-3f) << c.coord;
    }
    // Limit states are kept only in "Joint Limit Mode" 0.
    mIK.mLimitCoord = 0;
    mIK.mJointLimitMode = 1;
    solve3(50.f);
    EXPECT_EQ(J(0).mLimitState, ZtVector4(0.f, 0.f, 0.f, 0.f));
    mIK.mJointLimitMode = 0;
    solve3(50.f);
    EXPECT_NEAR(J(0).mLimitState.x, std::cos(10.f * kDeg), 1e-6f);
    EXPECT_NEAR(J(0).mLimitState.y, std::sin(10.f * kDeg), 1e-6f);
    EXPECT_NE(J(1).mLimitState, ZtVector4(0.f, 0.f, 0.f, 0.f));
}

TEST_F(uCnsIKChainTest, ThreeJointReaimAlongTheBendAxisLeavesTheMiddleJoint) {
    // The root is held at heading 0; the target sits straight above the
    // knee along the root's Z axis, so re-aiming has no direction.
    lengths(50.f, 50.f);
    mIK.mJointLimitEnable = true;
    J(0).mRotMin = 0.f, J(0).mRotMax = 0.f;
    J(1).mRotMin = -30.f, J(1).mRotMax = 0.f;
    J(1).mLimited = false;
    const ZtVector4 e{50.f, 0.f, 30.f, 0.f};
    solve3(0.f, &e);
    EXPECT_TRUE(J(0).mLimited);
    EXPECT_EQ(J(1).mSolvedAimMat, J(1).mBendMat * J(0).mSolvedAimMat);
    EXPECT_FALSE(J(1).mLimited);
    // Its own bend, outside [-30, 0], is kept: no limit was applied.
    const f32 inner = std::acos((2500.f + 2500.f - 3400.f) / 5000.f) / kDeg;
    EXPECT_NEAR(headingIn(J(1).mSolvedAimMat, J(0).mSolvedAimMat), inner - 180.f, 1e-3f);
}

// The four-joint root angles with the middle joint folded (A) and with the
// lower joint folded (B), from the law of cosines in double precision.
struct Extremes {
    f64 a, b;
};
Extremes extremes(f64 L0, f64 L1, f64 L2, f64 D) {
    return {std::acos((L0 * L0 + D * D - (L1 + L2) * (L1 + L2)) / (2 * D * L0)),
            std::acos(((L0 + L1) * (L0 + L1) + D * D - L2 * L2) / (2 * D * (L0 + L1)))};
}

TEST_F(uCnsIKChainTest, FourJointRootAngleBlend) {
    const f32 L0 = 40.f, L1 = 40.f, L2 = 20.f;
    const struct {
        const char* what;
        f32 D, nearRatio, farRatio, distMin, distMax;
        f64 w; // expected blend from the extreme A to B
    } cases[] = {
        {"mean of the extremes", 70.f, 0.5f, 0.5f, 0.f, 200.f, 0.5},
        {"fully folded at the middle", 70.f, 0.f, 0.f, 0.f, 200.f, 0.0},
        {"distance ratio from near to far", 70.f, 0.f, 1.f, 0.f, 200.f, 0.35},
        {"below the distance range", 70.f, 0.2f, 1.f, 80.f, 200.f, 0.2},
        {"above the distance range", 70.f, 0.2f, 0.6f, 0.f, 50.f, 0.6},
        {"equal distance ends give the near ratio", 70.f, 0.25f, 0.75f, 50.f, 50.f, 0.25},
        {"equal ends above the target", 60.f, 0.25f, 0.75f, 90.f, 90.f, 0.25},
    };
    for (const auto& c : cases) {
        mIK.mIKStatus = 0;
        lengths(L0, L1, L2);
        mIK.mBendRatioFixed = true;
        mIK.mBendRatioNear = c.nearRatio, mIK.mBendRatioFar = c.farRatio;
        mIK.mBendDistMin = c.distMin, mIK.mBendDistMax = c.distMax;
        solve4(c.D);
        const Extremes x = extremes(L0, L1, L2, c.D);
        const f64 a = (1 - c.w) * x.a + c.w * x.b;
        expectRow(J(0).mBendMat, 0, {f32(std::cos(a)), f32(std::sin(a)), 0.f, 0.f}, c.what);
        EXPECT_EQ(mIK.mHalfChainLength, 50.f) << c.what;
        EXPECT_EQ(mIK.mIKStatus, 0u) << c.what;
        EXPECT_TRUE(finite(J(2).mSolvedAimMat)) << c.what;
        // Bones kept, target reached.
        expectRow(J(1).mSolvedAimMat, 3, boneEnd(J(0).mSolvedAimMat, L0), c.what);
        expectRow(J(2).mSolvedAimMat, 3, boneEnd(J(1).mSolvedAimMat, L1), c.what);
        const ZtVector4 end = boneEnd(J(2).mSolvedAimMat, L2);
        EXPECT_NEAR(end.x, c.D, 2e-3f) << c.what;
        EXPECT_NEAR(end.y, 0.f, 2e-3f) << c.what;
        EXPECT_FALSE(J(1).mLimited) << c.what;
        EXPECT_FALSE(J(2).mLimited) << c.what;
    }
    // Out of reach: status bit 2, the chain stretched along X.
    solve4(120.f);
    EXPECT_EQ(mIK.mIKStatus, 2u);
    EXPECT_NEAR(boneEnd(J(2).mSolvedAimMat, L2).x, 100.f, 1e-3f);
}

TEST_F(uCnsIKChainTest, FourJointCurrentPoseRatio) {
    // Near the target the chain keeps the bend distribution of its pose:
    // the upper bone now lies a quarter of the way from extreme A to B.
    const f32 L0 = 40.f, L1 = 40.f, L2 = 20.f, D = 70.f;
    const Extremes x = extremes(L0, L1, L2, D);
    const f64 cur = x.a + 0.25 * (x.b - x.a);
    const struct {
        const char* what;
        f32 effectorOff; // distance of the effector's current position from the target
        f64 w;
    } cases[] = {
        {"effector on the target: the pose decides", 0.f, 0.25},
        {"half way: an even mix", 25.f, 0.5 * 0.25 + 0.5 * 0.9},
        {"a half chain away: the distance decides", 50.f, 0.9},
        {"further: still the distance", 80.f, 0.9},
    };
    for (const auto& c : cases) {
        lengths(L0, L1, L2);
        mIK.mBendRatioFixed = false;
        mIK.mBendRatioNear = mIK.mBendRatioFar = 0.9f;
        J(0).mAimMat = ZtMatrix::identity();
        J(0).mAimMat.setRow(0, {f32(std::cos(cur)), f32(std::sin(cur)), 0.f, 0.f});
        J(0).mAimMat.setRow(1, {-f32(std::sin(cur)), f32(std::cos(cur)), 0.f, 0.f});
        J(3).mAimMat = ZtMatrix::identity();
        J(3).mAimMat.setRow(3, {D, 0.f, c.effectorOff, 1.f});
        solve4(D);
        const f64 a = (1 - c.w) * x.a + c.w * x.b;
        expectRow(J(0).mBendMat, 0, {f32(std::cos(a)), f32(std::sin(a)), 0.f, 0.f}, c.what);
    }
}

TEST_F(uCnsIKChainTest, FourJointLowerJointsBendToTheirSideWithoutLimits) {
    // A ratio of 1.1 turns the root short of the straight-upper extreme, so
    // the middle joint would have to bend the wrong way (about 9 degrees):
    // it is held straight (heading 0 to the root) and the lower joint
    // re-aimed at the target, which it then reaches on its own side.
    const f32 L0 = 40.f, L1 = 40.f, L2 = 20.f, D = 70.f;
    for (bool reverse : {false, true}) {
        lengths(L0, L1, L2);
        mIK.mJointLimitEnable = false;
        mIK.mBendRatioFixed = true;
        mIK.mBendRatioNear = mIK.mBendRatioFar = 1.1f;
        J(1).mReverse = J(2).mReverse = reverse;
        solve4(D);
        EXPECT_TRUE(J(1).mLimited) << reverse;
        EXPECT_NEAR(headingIn(J(1).mSolvedAimMat, J(0).mSolvedAimMat), 0.f, 1e-3f) << reverse;
        const f32 lower = headingIn(J(2).mSolvedAimMat, J(1).mSolvedAimMat);
        EXPECT_NEAR(lower, reverse ? 135.473f : -135.473f, 0.02f) << reverse;
        EXPECT_FALSE(J(2).mLimited) << reverse;
        // The lower bone was re-aimed at the target from where it stands.
        const ZtVector4 toTarget = ZtVector4{D, 0.f, 0.f, 0.f} - J(2).mSolvedAimMat.getRow(3);
        const f32 len = std::sqrt(dot3(toTarget, toTarget));
        EXPECT_NEAR(dot3(J(2).mSolvedAimMat.getRow(0), toTarget) / len, 1.f, 1e-4f) << reverse;
    }
}

} // namespace
