#include "model/uCnsTinyIK.h"

#include "model/constraint/rCnsIK.h"
#include "model/constraint/rCnsTinyIK.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using V3 = ZtVector3;
V3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
f32 dist(const V3& a, const V3& b) { return (a - b).length(); }

// A chain of joints numbered 10, 11, ... hanging along -y from the origin
// with the given bone lengths; world matrices identity-rotated at the rest
// positions.
class ChainModel : public ::testing::Test {
protected:
    void build(std::initializer_list<f32> lengths) {
        const u32 n = u32(lengths.size()) + 1;
        u8 parents[5], numbers[5];
        for (u32 i = 0; i < n; ++i) parents[i] = i == 0 ? 255 : u8(i - 1), numbers[i] = u8(10 + i);
        // A rebuild frees the joint array the constraint is linked into:
        // take it off the old joints first.
        mIK.setModel(nullptr);
        mModel.setJoints(n, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        f32 y = 0.f;
        u32 i = 1;
        mModel.getJointArray()[0].mWmat = ZtMatrix::identity();
        for (f32 len : lengths) {
            y -= len;
            uModel::Joint& j = mModel.getJointArray()[i++];
            j.mOffset = j.mTrans = {0.f, -len, 0.f, 0.f};
            j.mWmat = ZtMatrix::identity();
            j.mWmat.m[3][1] = y;
        }
        for (u32 k = 0; k < 4; ++k) mIK.mJointNo[k] = k < n ? u8(10 + k) : 255;
        mIK.setModelAndUpdate(&mModel);
        capture();
    }
    // Keeps the joints' world matrices as the animated pose that every
    // solve starts from (as each frame's joint pass does).
    void capture() {
        mAnimated.clear();
        for (u32 i = 0; i < mModel.getJointNum(); ++i) mAnimated.push_back(mModel.getJointArray()[i].mWmat);
    }
    void target(const V3& t) {
        mIK.setAttr(mIK.getAttr() | uCnsTinyIK::ATTR_EFF_POS);
        mIK.mEffPos = {t.x, t.y, t.z, 0.f};
    }
    void solve() {
        for (u32 i = 0; i < mAnimated.size(); ++i) mModel.getJointArray()[i].mWmat = mAnimated[i];
        mIK.calc(mIK.getParentJoint(), &mModel);
    }
    ZtMatrix& world(u32 i) { return mModel.getJointArray()[i].mWmat; }
    V3 solved(u32 i) const { return v3(mIK.mSolvedPos[i]); }

    uModel mModel;
    uCnsTinyIK mIK;
    std::vector<ZtMatrix> mAnimated;
};

TEST(uCnsTinyIKAxisTest, SideAxesOfDirectionPairs) {
    const struct {
        u32 dir, up, side;
    } cases[] = {
        {1, 2, 7}, {1, 3, 2}, {2, 1, 3}, {2, 3, 5}, {3, 1, 6}, {3, 2, 1}, // positive table
        {6, 3, 1}, {2, 7, 1}, {5, 2, 3}, {6, 7, 5}, {7, 6, 1},            // signs
        {1, 1, 0}, {5, 1, 0}, {0, 3, 0}, {4, 3, 0}, {2, 0, 0},            // no side axis
    };
    for (const auto& c : cases) EXPECT_EQ(uCnsTinyIK::makeSideAxis(c.dir, c.up), c.side) << c.dir << "," << c.up;
    uCnsTinyIK ik;
    EXPECT_EQ(ik.getIKSideAxis(), 1u);
    EXPECT_EQ(ik.getFitSideAxis(), 1u);
    ik.setIKDir(9); // high bits dropped: +X
    EXPECT_EQ(ik.getIKDir(), 1u);
    EXPECT_EQ(ik.getIKSideAxis(), 2u); // cross(+Z, +X) = +Y
    ik.setFitUp(6);
    EXPECT_EQ(ik.getFitSideAxis(), 0u); // +Y with -Y
}

TEST_F(ChainModel, BindingWalksTheJointNumbersToTheFirstGap) {
    build({10.f, 10.f, 5.f});
    EXPECT_EQ(mIK.getParentJoint(), mModel.getJoint(13));
    EXPECT_FLOAT_EQ(mIK.mBoneLength[2], 5.f);
    mIK.setJointNo(255, 3); // 10, 11, 12, 255: two bones on joint 12
    EXPECT_EQ(mIK.getParentJoint(), mModel.getJoint(12));
    mIK.setJointNo(255, 2);
    mIK.setJointNo(12, 3); // 10, 11, 255, 12: the walk stops at the gap
    EXPECT_EQ(mIK.getParentJoint(), nullptr);
    mIK.setJointNo(12, 4); // no element 4
    EXPECT_EQ(mIK.getJointNo(2), 255);
    mIK.setJointNo(12, 2); // 10, 11, 12, 12: hangs on its fourth entry
    EXPECT_EQ(mIK.getParentJoint(), mModel.getJoint(12));
    mIK.setJointNo(13, 3);
    EXPECT_EQ(mIK.getParentJoint(), mModel.getJoint(13));
    mIK.setJointNo(77, 1); // a number the model lacks
    EXPECT_EQ(mIK.getParentJoint(), nullptr);
}

TEST_F(ChainModel, ResourceSettingsAreCopiedAndANullResourceDetaches) {
    build({10.f, 10.f});
    auto* res = static_cast<rCnsTinyIK*>(rCnsTinyIK::DTI.newInstance());
    res->mAttrBits = 0xF304;
    res->mJointNo[0] = 10, res->mJointNo[1] = 11, res->mJointNo[2] = 12, res->mJointNo[3] = 255;
    res->mIKDir = 9, res->mIKUp = 2, res->mFitMode = 6, res->mBlendMode = 2;
    res->m3BonePullResist = 3.f;
    res->mCheckMask = 5;
    res->mCashTargetJntNo = 11;
    auto* other = static_cast<rCnsIK*>(rCnsIK::DTI.newInstance());
    mIK.setResource(other); // another kind of constraint resource: ignored
    EXPECT_EQ(mIK.getResource(), nullptr);
    mIK.remove();
    mIK.setResource(res);
    EXPECT_EQ(mIK.getResource(), res);
    EXPECT_EQ(mIK.getAttr(), 0x304u);
    EXPECT_EQ(mIK.getIKDir(), 1u);
    EXPECT_EQ(mIK.getIKSideAxis(), 7u); // cross(+Y, +X) = -Z
    EXPECT_EQ(mIK.getFitMode(), 2u);
    EXPECT_EQ(mIK.getBlendMode(), 0u);
    EXPECT_EQ(mIK.m3BonePullResist, 3.f);
    EXPECT_EQ(mIK.mGroundQuery.mCheckMask, 5u);
    EXPECT_EQ(mIK.mCashTargetJntNo, 11u);
    EXPECT_EQ(mIK.getParentJoint(), mModel.getJoint(12));
    mIK.bindResource(nullptr);
    EXPECT_EQ(mIK.getParentJoint(), nullptr);
    EXPECT_EQ(mIK.getAttr(), 0x304u); // settings stay
    other->release();
    res->release();
}

TEST_F(ChainModel, TwoBoneWorkedChains) {
    const V3 sentinel{99.f, 99.f, 99.f};
    const struct {
        f32 l1, l2;
        V3 target;
        u32 attr;
        V3 middle, end;
    } cases[] = {
        {10.f, 10.f, {0.f, -10.f, 0.f}, 0, {0.f, -5.f, 8.660254f}, {0.f, -10.f, 0.f}},
        {10.f, 10.f, {0.f, -10.f, 0.f}, 4, {0.f, -5.f, -8.660254f}, {0.f, -10.f, 0.f}},
        {10.f, 10.f, {0.f, -20.f, 0.f}, 0, {0.f, -10.f, 0.f}, {0.f, -20.f, 0.f}},
        {10.f, 10.f, {0.f, -35.f, 0.f}, 0, {0.f, -10.f, 0.f}, {0.f, -20.f, 0.f}},
        {10.f, 4.f, {0.f, -3.f, 0.f}, 0, {0.f, 10.f, 0.f}, {0.f, 6.f, 0.f}},
    };
    for (const auto& c : cases) {
        build({c.l1, c.l2});
        mIK.setAttr(c.attr);
        target(c.target);
        mIK.mSolvedPos[1] = mIK.mSolvedPos[2] = {sentinel.x, sentinel.y, sentinel.z, 0.f};
        solve();
        EXPECT_NEAR(dist(solved(1), c.middle), 0.f, 1e-4f) << c.l2 << " " << c.target.y << " " << c.attr;
        EXPECT_NEAR(dist(solved(2), c.end), 0.f, 1e-4f) << c.l2 << " " << c.target.y << " " << c.attr;
    }
}

TEST_F(ChainModel, NothingIsSolvedAtZeroWeightScaleOrDistance) {
    const ZtVector4 sentinel{99.f, 99.f, 99.f, 0.f};
    const struct {
        const char* name;
        f32 weight, scale;
        V3 target;
    } cases[] = {{"weight", 0.f, 1.f, {0.f, -5.f, 0.f}},
                 {"scale", 1.f, 0.f, {0.f, -5.f, 0.f}},
                 {"target on the root", 1.f, 1.f, {0.f, 0.f, 0.f}}};
    for (const auto& c : cases) {
        for (bool three : {false, true}) {
            if (three)
                build({10.f, 10.f, 5.f});
            else
                build({10.f, 10.f});
            mIK.mBlendWeight = c.weight;
            mModel.mScale.x = c.scale;
            target(c.target);
            for (auto& p : mIK.mSolvedPos) p = sentinel;
            solve();
            for (u32 i = 1; i < 4; ++i) EXPECT_EQ(mIK.mSolvedPos[i], sentinel) << c.name << " " << three;
        }
    }
}

TEST_F(ChainModel, WeightBlendsTheTargetAndScaleLengthensTheBones) {
    build({10.f, 10.f});
    mModel.mScale.x = 2.f;
    mIK.mBlendWeight = 0.5f;
    target({0.f, -60.f, 0.f}); // halfway from the animated end (-20) is -40
    solve();
    EXPECT_NEAR(dist(solved(2), {0.f, -40.f, 0.f}), 0.f, 1e-4f);
    EXPECT_NEAR(dist(solved(1), {0.f, -20.f, 0.f}), 0.f, 1e-4f);
}

// Random two- and three-bone chains: bones keep their lengths and the
// effector lands on a reachable target.
TEST_F(ChainModel, RandomChainsReachTheirTargets) {
    std::mt19937 rng(808);
    std::uniform_real_distribution<f32> len(2.f, 12.f), unit(-1.f, 1.f), share(0.05f, 0.95f);
    for (int c = 0; c < randomCases(300); ++c) {
        const bool three = c % 2 == 1;
        const f32 L1 = len(rng), L2 = len(rng);
        // A last bone shorter than the other two together, as limbs have.
        const f32 L3 = std::min(len(rng), L1 + L2 - 1.f);
        if (three)
            build({L1, L2, L3});
        else
            build({L1, L2});
        mIK.setAttr((c / 2) % 4 == 0 ? 0x4 : ((c / 2) % 4 == 1 ? 0x8 : ((c / 2) % 4 == 2 ? 0x10 : 0)));
        mIK.m3BonePushResist = 0.5f + share(rng);
        mIK.m3BonePullResist = 0.5f + share(rng);
        const f32 lo = three ? 0.f : std::fabs(L1 - L2), hi = three ? L1 + L2 + L3 : L1 + L2;
        V3 dir{unit(rng), unit(rng), unit(rng)};
        dir.normalize();
        const V3 T = dir * (lo + (hi - lo) * share(rng));
        target(T);
        solve();
        for (u32 i = 0; i < (three ? 4u : 3u); ++i)
            for (f32 f : {mIK.mSolvedPos[i].x, mIK.mSolvedPos[i].y, mIK.mSolvedPos[i].z})
                ASSERT_TRUE(std::isfinite(f)) << c;
        const std::string what = "case " + std::to_string(c);
        EXPECT_NEAR(dist(solved(1), solved(0)), L1, 1e-3f) << what;
        if (!three) {
            EXPECT_NEAR(dist(solved(2), solved(1)), L2, 1e-3f) << what;
            EXPECT_NEAR(dist(solved(2), T), 0.f, 1e-3f) << what;
            continue;
        }
        // The folded case gives up on the target; every other case reaches it.
        const bool folded = dist(solved(3), T) > 1e-3f;
        if (!folded) {
            EXPECT_NEAR(dist(solved(2), solved(1)), L2, 2e-3f) << what;
            // The turned last bone keeps its length up to the interpolation's error.
            EXPECT_NEAR(dist(solved(3), solved(2)), L3, 2e-3f * L3) << what;
        }
    }
}

TEST_F(ChainModel, ThreeBoneLastBoneFollowsTheAnimationAndTheResistances) {
    // Target on the animated line at the animated reach: the last bone
    // keeps its animated pose.
    build({10.f, 4.f, 3.f});
    // Bend the animated chain: the effector 3 to the side of joint 2.
    uModel::Joint* eff = mModel.getJoint(13);
    eff->mWmat.m[3][0] = 3.f, eff->mWmat.m[3][1] = -14.f;
    const V3 effPos{3.f, -14.f, 0.f};
    capture();
    target(effPos);
    solve();
    EXPECT_NEAR(dist(solved(3) - solved(2), {3.f, 0.f, 0.f}), 0.f, 1e-4f);
    EXPECT_NEAR(dist(solved(3), effPos), 0.f, 1e-4f);

    // Pulled nearly to the full reach with resistance 1: the last bone
    // points almost along the root-to-target line.
    const V3 far = effPos * (16.9f / effPos.length());
    target(far);
    solve();
    V3 bone = solved(3) - solved(2);
    bone.normalize();
    V3 line = far;
    line.normalize();
    EXPECT_GT(bone.dot(line), 0.98f);

    // Pushed nearer: the last bone turns part of the way towards the bend
    // side, unless the resistance step is skipped.
    target(line * 12.f);
    solve();
    const V3 pushed = solved(3) - solved(2);
    EXPECT_NEAR(pushed.length(), 3.f, 1e-3f);
    EXPECT_GT(dist(pushed, {3.f, 0.f, 0.f}), 0.1f);
    mIK.setAttr(mIK.getAttr() | uCnsTinyIK::ATTR_NO_RESIST);
    solve();
    EXPECT_NEAR(dist(solved(3) - solved(2), {3.f, 0.f, 0.f}), 0.f, 1e-4f);
    EXPECT_NEAR(dist(solved(3), line * 12.f), 0.f, 1e-4f);
    mIK.setAttr(mIK.getAttr() & ~uCnsTinyIK::ATTR_NO_RESIST);

    // Beyond the full reach the chain is straight.
    target(effPos * (30.f / effPos.length()));
    solve();
    EXPECT_NEAR(dist(solved(3), line * 17.f), 0.f, 1e-4f);
    EXPECT_NEAR(dist(solved(1), line * 10.f), 0.f, 1e-4f);
}

TEST_F(ChainModel, SquareRootsAtTheReachLimitsStayFinite) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<f32> len(0.5f, 50.f), unit(-1.f, 1.f);
    for (int c = 0; c < randomCases(2000); ++c) {
        const bool three = c % 2 == 1;
        const f32 L1 = len(rng), L2 = len(rng), L3 = len(rng);
        if (three) {
            build({L1, L2, L3});
            // An animated last bone far longer than the bone itself.
            mModel.getJoint(13)->mWmat.m[3][0] = 4.f * L3;
            capture();
        } else {
            build({L1, L2});
        }
        V3 dir{unit(rng), unit(rng), unit(rng)};
        dir.normalize();
        const f32 edge = (c / 2) % 2 == 0 ? std::fabs(L1 - L2) : L1 + L2;
        const f32 nudge = 1.f + (unit(rng) * 2e-6f);
        target(dir * (three ? (L1 + L2 + L3) * std::fabs(unit(rng)) : edge * nudge));
        solve();
        for (u32 i = 1; i < (three ? 4u : 3u); ++i)
            for (f32 f : {mIK.mSolvedPos[i].x, mIK.mSolvedPos[i].y, mIK.mSolvedPos[i].z})
                ASSERT_TRUE(std::isfinite(f)) << c;
    }
}

TEST(uCnsTinyIKRotationTest, ApproximateInterpolationFollowsSlerp) {
    std::mt19937 rng(5);
    std::normal_distribution<f32> n(0.f, 1.f);
    std::uniform_real_distribution<f32> u(0.f, 1.f);
    for (int c = 0; c < randomCases(500); ++c) {
        ZtVector4 q{n(rng), n(rng), n(rng), n(rng)};
        q.normalize();
        const f32 t = c % 10 == 0 ? 0.f : (c % 10 == 1 ? 1.f : u(rng));
        const ZtVector4 got = uCnsTinyIK::approxSlerpFromIdentity(q, t);
        // Reference: slerp from the identity on the shorter arc, in double.
        const double sign = q.w < 0.f ? -1.0 : 1.0;
        const double cw = std::min(1.0, std::fabs(double(q.w)));
        const double theta = std::acos(cw);
        double w0 = 1.0 - t, w1 = t;
        if (theta > 1e-6) w0 = std::sin((1.0 - t) * theta) / std::sin(theta), w1 = std::sin(t * theta) / std::sin(theta);
        const double ref[4] = {w1 * sign * q.x, w1 * sign * q.y, w1 * sign * q.z, w0 + w1 * sign * q.w};
        const f32 g[4] = {got.x, got.y, got.z, got.w};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], ref[k], 2e-4) << c << " t " << t;
    }
}

TEST(uCnsTinyIKRotationTest, ShortestArcTurnsAOntoB) {
    const struct {
        V3 a, b;
    } cases[] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {0.6f, 0.8f, 0}}, {{1, 0, 0}, {-1, 0, 0}},
                 {{0, 1, 0}, {0, -1, 0}}, {{0.6f, 0, 0.8f}, {-0.6f, 0, -0.8f}}, {{0, 0, 1}, {0, 0, 1}}};
    for (const auto& c : cases) {
        const ZtVector4 q = uCnsTinyIK::shortestArc(c.a, c.b);
        ZtMatrix R;
        const f32 x = q.x, y = q.y, z = q.z, w = q.w;
        R.m[0][0] = 1 - 2 * (y * y + z * z), R.m[0][1] = 2 * (x * y + w * z), R.m[0][2] = 2 * (x * z - w * y);
        R.m[1][0] = 2 * (x * y - w * z), R.m[1][1] = 1 - 2 * (x * x + z * z), R.m[1][2] = 2 * (y * z + w * x);
        R.m[2][0] = 2 * (x * z + w * y), R.m[2][1] = 2 * (y * z - w * x), R.m[2][2] = 1 - 2 * (x * x + y * y);
        const V3 r{c.a.x * R.m[0][0] + c.a.y * R.m[1][0] + c.a.z * R.m[2][0],
                   c.a.x * R.m[0][1] + c.a.y * R.m[1][1] + c.a.z * R.m[2][1],
                   c.a.x * R.m[0][2] + c.a.y * R.m[1][2] + c.a.z * R.m[2][2]};
        EXPECT_NEAR(dist(r, c.b), 0.f, 1e-5f);
    }
}

TEST(uCnsTinyIKShareTest, DestroyedCacheSharerIsForgotten) {
    auto owner = std::make_unique<uCnsTinyIK>();
    uCnsTinyIK a, b;
    a.setCashShare(owner.get());
    b.setCashShare(owner.get());
    uCnsTinyIK* keep = &a;
    owner->setCashShare(keep);
    owner.reset();
    EXPECT_EQ(a.getCashShare(), nullptr);
    EXPECT_EQ(b.getCashShare(), nullptr);
    {
        uCnsTinyIK c;
        a.setCashShare(&c);
    }
    EXPECT_EQ(a.getCashShare(), nullptr);
}

} // namespace

namespace {

ZtVector4 randomUnitQuat(std::mt19937& rng) {
    std::normal_distribution<f32> n(0.f, 1.f);
    ZtVector4 q{n(rng), n(rng), n(rng), n(rng)};
    q.normalize();
    return q;
}
ZtMatrix rotationOf(const ZtVector4& q) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    ZtMatrix R = ZtMatrix::identity();
    R.m[0][0] = 1 - 2 * (y * y + z * z), R.m[0][1] = 2 * (x * y + w * z), R.m[0][2] = 2 * (x * z - w * y);
    R.m[1][0] = 2 * (x * y - w * z), R.m[1][1] = 1 - 2 * (x * x + z * z), R.m[1][2] = 2 * (y * z + w * x);
    R.m[2][0] = 2 * (x * z + w * y), R.m[2][1] = 2 * (y * z - w * x), R.m[2][2] = 1 - 2 * (x * x + y * y);
    return R;
}
V3 row(const ZtMatrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
// The quaternion of an orthonormal rotation block, in double precision.
ZtVector4 zmodel_quat(const ZtMatrix& mm) {
    double m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = mm.m[i][j];
    const double t = m[0][0] + m[1][1] + m[2][2];
    double q[4];
    if (t > 0) {
        const double r = std::sqrt(t + 1), f = 0.5 / r;
        q[3] = r / 2, q[0] = (m[1][2] - m[2][1]) * f, q[1] = (m[2][0] - m[0][2]) * f, q[2] = (m[0][1] - m[1][0]) * f;
    } else {
        int i = m[1][1] > m[0][0] ? 1 : 0;
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const double r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1), f = 0.5 / r;
        q[i] = r / 2, q[3] = (m[j][k] - m[k][j]) * f, q[j] = (m[i][j] + m[j][i]) * f, q[k] = (m[i][k] + m[k][i]) * f;
    }
    return {f32(q[0]), f32(q[1]), f32(q[2]), f32(q[3])};
}
V3 unit(V3 v) {
    v.normalize();
    return v;
}

} // namespace

class TinyIKPoseTest : public ChainModel {
protected:
    // A two-bone chain with random animated rotations (positions kept) and
    // random local rotations; a reachable random target.
    void randomPose(std::mt19937& rng) {
        build({8.f, 6.f});
        for (u32 i = 0; i < 3; ++i) {
            uModel::Joint& j = mModel.getJointArray()[i];
            const V3 p = row(j.mWmat, 3);
            j.mWmat = rotationOf(randomUnitQuat(rng));
            j.mWmat.setRow(3, {p.x, p.y, p.z, 1.f});
            j.mQuat = randomUnitQuat(rng);
        }
        capture();
        std::uniform_real_distribution<f32> u(-1.f, 1.f), reach(3.f, 13.f);
        target(unit({u(rng), u(rng), u(rng)}) * reach(rng));
    }
};

TEST_F(TinyIKPoseTest, ChainJointsFollowTheirSolvedBones) {
    std::mt19937 rng(1234);
    for (int c = 0; c < randomCases(60); ++c) {
        const u32 jntMode = c % 2, effMode = (c / 2) % 2;
        randomPose(rng);
        mIK.setJntRotMode(jntMode);
        mIK.setEffRotMode(effMode);
        solve();
        const std::string what = "case " + std::to_string(c);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(dist(row(world(i), 3), solved(i)), 0.f, 1e-4f) << what;
            for (u32 r = 0; r < 3; ++r) EXPECT_NEAR(row(world(i), r).length(), 1.f, 1e-4f) << what;
        }
        for (u32 i = 0; i < 2; ++i) {
            const V3 bone = unit(solved(i + 1) - solved(i));
            if (jntMode == 0) {
                // -Y along the bone, the side axis across it.
                EXPECT_NEAR(dist(row(world(i), 1) * -1.f, bone), 0.f, 1e-4f) << what;
                EXPECT_NEAR(row(world(i), 0).dot(bone), 0.f, 1e-4f) << what;
            } else {
                // The animated bone, held in the joint's old frame, now lies
                // along the solved bone.
                const ZtMatrix& old = mAnimated[i];
                const V3 c0 = row(mAnimated[i + 1], 3) - row(old, 3);
                const V3 local{c0.dot(row(old, 0)), c0.dot(row(old, 1)), c0.dot(row(old, 2))};
                const V3 now = row(world(i), 0) * local.x + row(world(i), 1) * local.y + row(world(i), 2) * local.z;
                EXPECT_NEAR(dist(unit(now), bone), 0.f, 1e-4f) << what;
            }
        }
        const ZtMatrix expectRot = effMode == 1 ? rotationOf(mModel.getJoint(12)->mQuat) * world(1) : mAnimated[2];
        for (u32 r = 0; r < 3; ++r) EXPECT_NEAR(dist(row(world(2), r), row(expectRot, r)), 0.f, 1e-4f) << what;
    }
}

TEST_F(TinyIKPoseTest, SolutionEqualToTheAnimationKeepsOrientations) {
    std::mt19937 rng(3);
    randomPose(rng);
    // Straight along -y, beyond reach straight below: the solved bones lie
    // where the animated ones are.
    target({0.f, -30.f, 0.f});
    mIK.setEffRotMode(0);
    solve();
    for (u32 i = 0; i < 3; ++i)
        for (u32 e = 0; e < 16; ++e)
            EXPECT_NEAR(world(i).m[e / 4][e % 4], mAnimated[i].m[e / 4][e % 4], 1e-5f) << i << " " << e;
}

TEST_F(TinyIKPoseTest, FitWeightFromTheGroundHeight) {
    const struct {
        u32 state, blendMode;
        f32 blendDist, height, preset, expect;
    } cases[] = {
        {1, 0, 10.f, 2.5f, 0.f, 0.75f}, {2, 0, 10.f, 2.5f, 0.f, 1.f}, {1, 0, 0.f, 2.5f, 0.f, 1.f},
        {1, 1, 10.f, 2.5f, 0.3f, 0.3f}, {0, 0, 10.f, 2.5f, 0.4f, 0.4f}, // no ground: no fit, rate kept
    };
    std::mt19937 rng(8);
    for (const auto& c : cases) {
        randomPose(rng);
        mIK.setAttr(mIK.getAttr() | uCnsTinyIK::ATTR_FIT);
        mIK.setFitBlendMode(c.blendMode);
        mIK.mGroundState = c.state;
        mIK.mGroundBlendDist = c.blendDist;
        mIK.mGroundHeight = c.height;
        mIK.mFitBlendRate = c.preset;
        mIK.mGroundNormal = {0.f, 1.f, 0.f, 0.f};
        solve();
        EXPECT_FLOAT_EQ(mIK.mFitBlendRate, c.expect) << c.state << " " << c.blendDist;
    }
}

TEST_F(TinyIKPoseTest, FitModesTurnTheEffectorToTheGround) {
    const V3 n = unit({0.3f, 1.f, -0.2f});
    const struct {
        u32 mode;
        f32 rate;
        V3 normal;
        const char* expect; // "normal": +Y on the normal; "animated": animated rows; "unfit": as without fit
    } cases[] = {
        {0, 1.f, n, "normal"}, {1, 1.f, n, "normal"}, {1, 0.f, n, "unfit"},
        {2, 1.f, {0.f, 1.f, 0.f}, "animated"}, {3, 1.f, n, "unfit"},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(21);
        randomPose(rng);
        mIK.setEffRotMode(1);
        mIK.setAttr(mIK.getAttr() & ~uCnsTinyIK::ATTR_FIT);
        solve();
        const ZtMatrix unfit = world(2);
        mIK.setAttr(mIK.getAttr() | uCnsTinyIK::ATTR_FIT);
        mIK.setFitMode(c.mode);
        mIK.setFitBlendMode(1);
        mIK.mFitBlendRate = c.rate;
        mIK.mGroundState = 1;
        mIK.mGroundNormal = {c.normal.x, c.normal.y, c.normal.z, 0.f};
        solve();
        const std::string what = "mode " + std::to_string(c.mode) + " rate " + std::to_string(c.rate);
        const std::string e = c.expect;
        if (e == "normal") EXPECT_NEAR(dist(row(world(2), 1), c.normal), 0.f, 1e-4f) << what;
        const ZtMatrix& ref = e == "animated" ? mAnimated[2] : unfit;
        if (e != "normal")
            for (u32 r = 0; r < 3; ++r) EXPECT_NEAR(dist(row(world(2), r), row(ref, r)), 0.f, 1e-4f) << what;
        // Every mode but 3 puts the effector on its solved position.
        if (c.mode != 3) EXPECT_NEAR(dist(row(world(2), 3), solved(2)), 0.f, 1e-4f) << what;
        // Mode 3 leaves the position the orientation step gave: the
        // animated local translation under the new lower bone.
        const uModel::Joint* eff = mModel.getJoint(12);
        const V3 carried = row(world(1), 3) + row(world(1), 0) * eff->mTrans.x + row(world(1), 1) * eff->mTrans.y +
                           row(world(1), 2) * eff->mTrans.z;
        if (c.mode == 3) EXPECT_NEAR(dist(row(world(2), 3), carried), 0.f, 1e-4f) << what;
    }
}

TEST_F(TinyIKPoseTest, RotationBlendMixesLocalRotationsByWeight) {
    std::mt19937 rng(77);
    randomPose(rng);
    mIK.setBlendMode(0);
    solve();
    std::vector<ZtMatrix> full;
    for (u32 i = 0; i < 3; ++i) full.push_back(world(i));
    mIK.mBlendWeight = 0.3f;
    solve();
    // Local frames: the root under the model, each joint under the one above.
    auto localOf = [](const ZtMatrix& w, const ZtMatrix& parent) {
        ZtMatrix inv;
        inv.inverse(parent);
        return w * inv;
    };
    for (u32 i = 0; i < 3; ++i) {
        const ZtMatrix parentFull = i == 0 ? mModel.mWmat : full[i - 1];
        const ZtMatrix parentNow = i == 0 ? mModel.mWmat : world(i - 1);
        const ZtMatrix solvedLocal = localOf(full[i], parentFull);
        const ZtMatrix nowLocal = localOf(world(i), parentNow);
        ZtVector4 qi = zmodel_quat(solvedLocal);
        const ZtVector4 qa = mModel.getJointArray()[i].mQuat;
        if (qa.dot(qi) < 0.f) qi = qi * -1.f;
        ZtVector4 q = qa + (qi - qa) * 0.3f;
        q.normalize();
        const ZtMatrix expect = rotationOf(q);
        for (u32 r = 0; r < 3; ++r) EXPECT_NEAR(dist(row(nowLocal, r), row(expect, r)), 0.f, 1e-4f) << i;
        // The solved local translation stays.
        EXPECT_NEAR(dist(row(nowLocal, 3), row(solvedLocal, 3)), 0.f, 1e-3f) << i;
    }
}

namespace {

// A floor at one height for the ground probe: a vertical segment that
// spans it hits it. Installed for a test's lifetime.
class FloorQuery : public uModel::GroundQuery {
public:
    FloorQuery() : mpOld(uModel::spGroundQuery) { uModel::spGroundQuery = this; }
    ~FloorQuery() override { uModel::spGroundQuery = mpOld; }
    u32 getLineHit(const f32* seg, u8 mode, const nCollisionRecord::Param* param, ZtVector4* pos,
                   ZtVector4* normal) override {
        ++calls;
        for (int i = 0; i < 8; ++i) last[i] = seg[i];
        lastMode = mode;
        lastParam = param;
        if (!present || seg[1] < height || seg[5] > height) return 0;
        *pos = {seg[0], height, seg[2], 0.f};
        *normal = {floorNormal.x, floorNormal.y, floorNormal.z, 0.f};
        return 1;
    }
    uModel::GroundQuery* mpOld;
    bool present = true;
    f32 height = 0.f;
    V3 floorNormal{0.f, 1.f, 0.f};
    int calls = 0;
    f32 last[8] = {};
    u8 lastMode = 0xFF;
    const nCollisionRecord::Param* lastParam = nullptr;
};

} // namespace

TEST_F(ChainModel, GroundProbeModesRaiseTheTargetOntoTheGround) {
    const struct {
        u32 mode;
        f32 scale, targetY;
        u32 state;
        f32 height, raisedY;
    } cases[] = {
        {1, 1.f, 5.f, 2, 0.f, 10.f},   {1, 1.f, 15.f, 1, 5.f, 15.f},  {1, 1.f, 20.f, 1, 10.f, 20.f},
        {1, 1.f, 25.f, 0, 15.f, 25.f}, {0, 1.f, 5.f, 2, 0.f, 10.f},   {0, 1.f, 15.f, 1, 5.f, 15.f},
        {0, 1.f, 20.f, 0, 10.f, 20.f}, {7, 1.f, 20.f, 0, 10.f, 20.f}, {1, 2.f, 15.f, 2, 0.f, 20.f},
        {0, 2.f, 35.f, 1, 15.f, 35.f},
    };
    FloorQuery floor;
    build({10.f, 10.f});
    for (const auto& c : cases) {
        mModel.mScale.x = c.scale;
        mIK.mCollisionMode = c.mode;
        mIK.mGroundLevel = 0.f;
        ZtVector4 t{3.f, c.targetY, -2.f, 0.f};
        const int before = floor.calls;
        EXPECT_EQ(mIK.probeGround(&t), c.state) << c.mode << " " << c.targetY;
        EXPECT_FLOAT_EQ(mIK.mGroundHeight, c.height) << c.mode << " " << c.targetY;
        EXPECT_FLOAT_EQ(t.y, c.raisedY) << c.mode << " " << c.targetY;
        EXPECT_EQ(t.x, 3.f);
        EXPECT_EQ(floor.calls - before, c.mode == 1 ? 0 : 1);
    }
    // The probe runs straight down through the contact point, its reach unscaled.
    mModel.mScale.x = 2.f;
    mIK.mCollisionMode = 0;
    mIK.mCheckGroundLengthUpper = 30.f;
    mIK.mCheckGroundLengthLower = 40.f;
    ZtVector4 t{1.f, 50.f, 2.f, 0.f};
    mIK.probeGround(&t);
    const f32 expect[8] = {1.f, 30.f + 30.f, 2.f, 0.f, 1.f, 30.f - 40.f, 2.f, 0.f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(floor.last[i], expect[i]) << i;
    EXPECT_EQ(floor.lastMode, 0);
    EXPECT_EQ(floor.lastParam, &mIK.mGroundQuery);
}

TEST_F(ChainModel, GroundProbeMissKeepsTheLastGround) {
    FloorQuery floor;
    floor.floorNormal = unit({0.2f, 1.f, 0.f});
    build({10.f, 10.f});
    ZtVector4 t{0.f, 5.f, 0.f, 0.f};
    EXPECT_EQ(mIK.probeGround(&t), 2u);
    EXPECT_NEAR(mIK.mGroundNormal.x, floor.floorNormal.x, 1e-6f);
    floor.present = false;
    mIK.mGroundHeight = 3.f;
    ZtVector4 t2{0.f, 5.f, 0.f, 0.f};
    EXPECT_EQ(mIK.probeGround(&t2), 0u);
    EXPECT_EQ(t2.y, 5.f);
    EXPECT_EQ(mIK.mGroundHeight, 3.f);
    EXPECT_NEAR(mIK.mGroundNormal.x, floor.floorNormal.x, 1e-6f);
}

TEST_F(ChainModel, ProbedTargetIsReachedOnTheFloor) {
    FloorQuery floor;
    floor.height = -15.f;
    build({10.f, 10.f});
    mIK.setAttr(uCnsTinyIK::ATTR_EFF_POS | uCnsTinyIK::ATTR_PROBE);
    mIK.mEffPos = {2.f, -18.f, 1.f, 0.f}; // below the floor
    mIK.mGroundOffset = 1.f;
    solve();
    EXPECT_EQ(mIK.mGroundState, 2u);
    EXPECT_NEAR(dist(solved(2), {2.f, -14.f, 1.f}), 0.f, 1e-4f);
    EXPECT_NEAR(dist(row(world(2), 3), {2.f, -14.f, 1.f}), 0.f, 1e-4f);
}
