// The full IK solve on a model's joint pass: guards, chain preparation,
// target and pole, and the solved chain against hand-worked and analytic
// positions.
#include "model/uCnsIK.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using V3 = ZtVector3;
V3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
V3 posOf(const ZtMatrix& m) { return v3(m.getRow(3)); }
f32 dist(const V3& a, const V3& b) { return (a - b).length(); }

void expectNear(const V3& a, const V3& b, f32 tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

ZtVector4 quatOf(const V3& axis, f32 angle) {
    V3 a = axis;
    a.normalize();
    const f32 s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

// A model whose joint 0 (number 0) carries a chain of joints numbered 1,
// 2, ... hanging along -Y of their parents with the given bone lengths,
// and a full IK bound to the chain. The constraint is declared after the
// model, so it leaves its joints before the model frees them.
struct Rig {
    explicit Rig(std::vector<f32> lengths, V3 rootPos = {5.f, 100.f, -3.f}, u32 extraJoints = 0) {
        const u32 n = u32(lengths.size()) + 2 + extraJoints;
        std::vector<u8> parents(n);
        for (u32 i = 0; i < n; ++i) parents[i] = i == 0 ? 255 : u8(i - 1);
        model.setJoints(n, parents.data(), nullptr);
        model.setBeFlag(cUnit::STATE_ACTIVE);
        model.mWmat = ZtMatrix::identity();
        uModel::Joint* j = model.getJointArray();
        j[0].mTrans = {rootPos.x, rootPos.y, rootPos.z, 0.f};
        for (u32 i = 0; i < lengths.size(); ++i) j[i + 2].mTrans = {0.f, -lengths[i], 0.f, 0.f};
        const u32 chain = u32(lengths.size()) + 1;
        for (u32 i = 0; i < 4; ++i) ik.mJointInfo[i].setJntNo(i < chain ? s32(i + 1) : -1);
        ik.setModelAndUpdate(&model);
    }
    // The joint pass, with or without the constraints.
    void pass(bool constraints = true) {
        model.updateJointMatrices(model.getJointCalcOrder(), model.getJointNum(), constraints ? 0 : 2);
    }
    V3 jointPos(u32 number) { return posOf(model.getJoint(number)->mWmat); }
    void aim(const V3& t) {
        ik.mManipulateEffectorPos = true;
        ik.mEffectorPos = {t.x, t.y, t.z, 0.f};
    }

    uModel model;
    uCnsIK ik;
};

TEST(uCnsIKSolveTest, ThreeJointsOnTheModel) {
    // Bones of 50 along -Y from the root at (5, 100, -3); the knee bends to
    // the chain's up side (+Z, "Up" 2).
    const struct {
        const char* what;
        f32 D;
        u32 status;
        V3 knee, end; // relative to the root
    } cases[] = {
        {"equilateral", 50.f, 0u, {0.f, -25.f, 43.30127f}, {0.f, -50.f, 0.f}},
        {"just in reach", 100.f, 2u, {0.f, -50.f, 0.f}, {0.f, -100.f, 0.f}},
        {"out of reach: stretched towards the target", 130.f, 2u, {0.f, -50.f, 0.f}, {0.f, -100.f, 0.f}},
        {"close", 30.f, 0u, {0.f, -15.f, 47.69696f}, {0.f, -30.f, 0.f}},
    };
    for (const auto& c : cases) {
        Rig r({50.f, 50.f});
        const V3 root{5.f, 100.f, -3.f};
        r.aim(root + V3{0.f, -c.D, 0.f});
        r.pass();
        EXPECT_EQ(r.ik.mIKStatus, c.status) << c.what;
        expectNear(r.jointPos(1), root, 1e-4f, c.what);
        expectNear(r.jointPos(2), root + c.knee, 2e-3f, c.what);
        expectNear(r.jointPos(3), root + c.end, 2e-3f, c.what);
        // A manipulated target is kept.
        EXPECT_EQ(r.ik.mEffectorPos, ZtVector4(root.x, root.y - c.D, root.z, 0.f)) << c.what;
        EXPECT_TRUE(r.ik.mJointInfo[2].mCnsJoint.mIsEffector);
        EXPECT_FALSE(r.ik.mJointInfo[1].mCnsJoint.mIsEffector);
    }
}

TEST(uCnsIKSolveTest, AutomaticPoleAndCurrentEffector) {
    // Root at the origin, bones of 40 along -Y, "Up" -Z: the root's aim
    // frame has its Z row along +X, and the pole stands 100 to its side of
    // the chain's middle.
    Rig r({40.f, 40.f}, {0.f, 0.f, 0.f});
    r.ik.mUp = 5;
    r.ik.mJointInfo[3].mCnsJoint.mIsEffector = true; // an unused entry keeps its flag
    r.pass();
    EXPECT_EQ(r.ik.mJointInfo[0].mAimMat.getRow(2), ZtVector4(1.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(r.ik.mUpVectorPos, ZtVector4(0.f, -40.f, -100.f, 0.f));
    EXPECT_EQ(r.ik.mEffectorPos, ZtVector4(0.f, -80.f, 0.f, 0.f));
    EXPECT_EQ(r.ik.mIKStatus, 2u); // the straight chain just reaches itself
    EXPECT_TRUE(r.ik.mJointInfo[3].mCnsJoint.mIsEffector);
    EXPECT_EQ(r.ik.mJointInfo[0].mLen, 40.f);
    EXPECT_EQ(r.ik.mJointInfo[2].mLen, 0.f);

    // The current effector is projected onto the previous bone's line.
    Rig q({40.f, 40.f}, {0.f, 0.f, 0.f});
    q.model.getJointArray()[3].mTrans = {7.f, -40.f, 0.f, 0.f};
    q.pass();
    EXPECT_NEAR(q.ik.mEffectorPos.x, 0.f, 1e-5f);
    EXPECT_NEAR(q.ik.mEffectorPos.y, -80.f, 1e-5f);
}

TEST(uCnsIKSolveTest, RefusalsLeaveEverything) {
    const struct {
        const char* what;
        f32 blend;
        s32 numbers[3]; // entry joint numbers
        bool solves;
    } cases[] = {
        {"weight at FLT_EPSILON", 1e-7f, {1, 2, 3}, false},
        {"weight just above", 2e-7f, {1, 2, 3}, true},
        {"two joints", 1.f, {1, 2, -1}, false},
        {"a repeated joint", 1.f, {5, 6, 5}, false},
        {"a joint the model lacks", 1.f, {1, 2, 40}, false},
    };
    for (const auto& c : cases) {
        Rig r({30.f, 30.f}, {0.f, 0.f, 0.f}, 5);
        for (u32 i = 0; i < 3; ++i) r.ik.mJointInfo[i].setJntNo(c.numbers[i]);
        r.ik.mBlendWeight = c.blend;
        r.pass(false);
        r.ik.mIKStatus = 0xF0;
        r.ik.mEffectorPos = {1.f, 2.f, 3.f, 0.f};
        uModel::Joint* root = r.model.getJoint(u32(c.numbers[0]));
        const ZtMatrix before = root->mWmat;
        r.ik.calc(root, &r.model);
        if (c.solves) {
            EXPECT_EQ(r.ik.mIKStatus & 0xF0, 0u) << c.what;
            EXPECT_NE(r.ik.mEffectorPos, ZtVector4(1.f, 2.f, 3.f, 0.f)) << c.what;
        } else {
            // A missing joint clears the status but stops before the target.
            EXPECT_EQ(r.ik.mIKStatus, c.numbers[2] == 40 ? 0u : 0xF0u) << c.what;
            EXPECT_EQ(r.ik.mEffectorPos, ZtVector4(1.f, 2.f, 3.f, 0.f)) << c.what;
            EXPECT_EQ(root->mWmat, before) << c.what;
        }
    }
}

TEST(uCnsIKSolveTest, PrepareChainLengths) {
    // The measured distance plus "mOffset", times "mScaleOffset".
    Rig r({30.f, 30.f});
    r.ik.mJointInfo[0].mOffset = 5.f;
    r.ik.mJointInfo[0].mScaleOffset = 2.f;
    r.pass(false);
    ASSERT_TRUE(r.ik.prepareChain(&r.model, r.ik.mJointInfo, 3, r.ik.mDir, r.ik.mUp));
    EXPECT_FLOAT_EQ(r.ik.mJointInfo[0].mLen, 70.f);
    EXPECT_FLOAT_EQ(r.ik.mJointInfo[1].mLen, 30.f);
    EXPECT_EQ(r.ik.mJointInfo[2].mLen, 0.f);
    EXPECT_EQ(r.ik.mJointInfo[1].mpJoint, r.model.getJoint(2));

    // Two coinciding joints: no bone, no solve; the root gets nothing.
    Rig q({0.f, 30.f});
    q.pass(false);
    EXPECT_FALSE(q.ik.prepareChain(&q.model, q.ik.mJointInfo, 3, q.ik.mDir, q.ik.mUp));
    q.ik.mIKStatus = 0xF0;
    q.aim({0.f, 50.f, 40.f});
    const ZtMatrix before = q.model.getJoint(1)->mWmat;
    q.ik.calc(q.model.getJoint(1), &q.model);
    EXPECT_EQ(q.ik.mIKStatus, 0u);
    EXPECT_EQ(q.model.getJoint(1)->mWmat, before);
    // An offset gives the bone its length back.
    q.ik.mJointInfo[0].mOffset = 20.f;
    EXPECT_TRUE(q.ik.prepareChain(&q.model, q.ik.mJointInfo, 3, q.ik.mDir, q.ik.mUp));
    EXPECT_FLOAT_EQ(q.ik.mJointInfo[0].mLen, 20.f);
}

TEST(uCnsIKSolveTest, GroundCheckRaisesTheTarget) {
    class Floor : public uModel::GroundQuery {
    public:
        u32 getLineHit(const f32* s, u8, const nCollisionRecord::Param*, ZtVector4* pos, ZtVector4* normal) override {
            *pos = {s[0], 40.f, s[2], 0.f};
            *normal = {0.f, 1.f, 0.f, 0.f};
            return 1;
        }
    } ground;
    uModel::GroundQuery* saved = uModel::spGroundQuery;
    uModel::spGroundQuery = &ground;
    Rig r({50.f, 50.f}, {0.f, 100.f, 0.f});
    r.ik.mCollisionEnable = true;
    r.ik.mFit = false;
    // A target 3 below the heel offset above the floor is put on it.
    // The target comes from an enabled target switch without a model, so
    // the pose does not overwrite it, and the ground check may move it.
    r.ik.mEffectorTargetModelEnable = true;
    r.ik.mpEffectorTargetModel = nullptr;
    r.ik.mEffectorPos = {0.f, 47.f, 20.f, 0.f};
    r.pass();
    EXPECT_EQ(r.ik.mIKStatus, 5u);
    EXPECT_EQ(r.ik.mEffectorPos, ZtVector4(0.f, 50.f, 20.f, 0.f));
    expectNear(r.jointPos(3), {0.f, 50.f, 20.f}, 2e-3f, "effector on the floor");
    // "Collision Mode" 1 runs no ground check.
    r.ik.mCollisionMode = 1;
    r.ik.mEffectorPos = {0.f, 47.f, 20.f, 0.f};
    r.pass();
    EXPECT_EQ(r.ik.mIKStatus, 0u);
    expectNear(r.jointPos(3), {0.f, 47.f, 20.f}, 2e-3f, "no ground check");
    uModel::spGroundQuery = saved;
}

TEST(uCnsIKSolveTest, TargetModelsAndPole) {
    // Another model whose joints 1 and 2 stand at known places.
    uModel other;
    const u8 parents[3] = {255, 0, 0};
    other.setJoints(3, parents, nullptr);
    other.getJointArray()[1].mWmat.setRow(3, {0.f, -60.f, 30.f, 1.f});
    other.getJointArray()[2].mWmat.setRow(3, {0.f, -40.f, -200.f, 1.f});
    const struct {
        const char* what;
        bool effOn, upOn;
        u32 effNo, upNo;
        V3 effector, pole; // expected positions afterwards
    } cases[] = {
        // automatic pole: the midpoint plus 100 along the root's aim Z row
        // (-X) crossed with the target line (0, -60, 30)
        {"effector from joint 1", true, false, 1, 0, {0.f, -60.f, 30.f}, {0.f, 14.72136f, 104.44272f}},
        {"pole from joint 2", false, true, 0, 2, {0.f, -80.f, 0.f}, {0.f, -40.f, -200.f}},
        {"both", true, true, 1, 2, {0.f, -60.f, 30.f}, {0.f, -40.f, -200.f}},
        {"equal numbers cancel both", true, true, 1, 1, {7.f, 7.f, 7.f}, {8.f, 8.f, 8.f}},
    };
    for (const auto& c : cases) {
        Rig r({40.f, 40.f}, {0.f, 0.f, 0.f});
        r.ik.mEffectorPos = {7.f, 7.f, 7.f, 0.f};
        r.ik.mUpVectorPos = {8.f, 8.f, 8.f, 0.f};
        r.ik.setEffectorTargetModel(&other);
        r.ik.setUpVectorTargetModel(&other);
        r.ik.mEffectorTargetModelEnable = c.effOn, r.ik.mUpVectorTargetModelEnable = c.upOn;
        r.ik.mEffectorTargetJointNo = c.effNo, r.ik.mUpVectorTargetJointNo = c.upNo;
        r.pass();
        expectNear(v3(r.ik.mEffectorPos), c.effector, 1e-4f, c.what);
        expectNear(v3(r.ik.mUpVectorPos), c.pole, 1e-3f, c.what);
        // The effector reaches its target; the knee of a bent chain bends
        // towards the pole.
        const V3 root{0.f, 0.f, 0.f};
        expectNear(r.jointPos(3), c.effector, 2e-3f, c.what);
        const V3 mid = (root + c.effector) * 0.5f;
        if (c.effector.y == -60.f) EXPECT_GT((r.jointPos(2) - mid).dot(c.pole - mid), 0.f) << c.what;
    }
    // A manipulated pole is kept and steers the bend.
    Rig m({40.f, 40.f}, {0.f, 0.f, 0.f});
    m.aim({0.f, -50.f, 0.f});
    m.ik.mManipulateUpVector = true;
    m.ik.mUpVectorPos = {300.f, -25.f, 0.f, 0.f};
    m.pass();
    EXPECT_EQ(m.ik.mUpVectorPos, ZtVector4(300.f, -25.f, 0.f, 0.f));
    EXPECT_GT(m.jointPos(2).x, 20.f);
    EXPECT_NEAR(m.jointPos(2).z, 0.f, 1e-3f);
}

TEST(uCnsIKSolveTest, EffectorControl) {
    const struct {
        const char* what;
        u32 bits;
        ZtVector4 offsetRow3, transScale;
        V3 effector;
    } cases[] = {
        {"offset with an identity matrix changes nothing", 1u, {0.f, 0.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 0.f},
         {0.f, -80.f, 0.f}},
        {"offset translation", 1u, {3.f, 5.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 0.f}, {3.f, -75.f, 0.f}},
        {"centre scaling", 4u, {0.f, 0.f, 0.f, 1.f}, {1.f, 0.5f, 1.f, 0.f}, {0.f, -40.f, 0.f}},
        {"from the local poses", 8u, {0.f, 0.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 0.f}, {0.f, -80.f, 0.f}},
    };
    for (const auto& c : cases) {
        Rig r({40.f, 40.f}, {0.f, 0.f, 0.f});
        r.ik.mEffectorControl = c.bits;
        r.ik.mOffsetMat.setRow(3, c.offsetRow3);
        r.ik.mTransScale = c.transScale;
        r.pass();
        expectNear(v3(r.ik.mEffectorPos), c.effector, 1e-4f, c.what);
        expectNear(r.jointPos(3), c.effector, 2e-3f, c.what);
    }
}

TEST(uCnsIKSolveTest, LimitCoordinateFrames) {
    // The root may not turn from its limit frame's X axis (range [0, 0]).
    // "Limit Coordinate" 0 measures in the root's current aim frame (bone
    // along -Y, up +Z); 1 in its rest frame turned by the offset angles: 90
    // degrees about Z swing the rest bone axis from -Y to +X. The target
    // lies 80 below the root, so the root wants to turn 36.87 degrees
    // towards +Z; held at heading 0 it keeps only its part along the frame's
    // Z axis.
    const struct {
        s32 coord;
        f32 offsetZ;
        V3 knee;
    } cases[] = {
        {0, 0.f, {0.f, -50.f, 0.f}},
        {1, 0.f, {0.f, -50.f, 0.f}},
        {2, 1.5707964f, {0.f, -50.f, 0.f}},
        {1, 1.5707964f, {30.f, -40.f, 0.f}},
    };
    for (const auto& c : cases) {
        Rig r({50.f, 50.f}, {0.f, 0.f, 0.f});
        r.aim({0.f, -80.f, 0.f});
        r.ik.mJointLimitEnable = true;
        r.ik.mJointInfo[0].mRotMin = r.ik.mJointInfo[0].mRotMax = 0.f;
        r.ik.mLimitCoord = c.coord;
        r.ik.mLimitCoordOffset = {0.f, 0.f, c.offsetZ, 0.f};
        r.pass();
        EXPECT_TRUE(r.ik.mJointInfo[0].mLimited) << c.coord << " " << c.offsetZ;
        expectNear(r.jointPos(2), c.knee, 2e-3f, "knee");
    }
}

TEST(uCnsIKSolveTest, RandomChainsKeepBonesAndReachTargets) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<f32> len(20.f, 60.f), unit(-1.f, 1.f), angle(-1.2f, 1.2f), frac(0.05f, 0.95f);
    for (int i = 0; i < randomCases(200); ++i) {
        const bool four = (i & 1) != 0;
        std::vector<f32> L = {len(rng), len(rng)};
        if (four) L.push_back(len(rng));
        const V3 rootPos{unit(rng) * 50.f, 100.f + unit(rng) * 50.f, unit(rng) * 50.f};
        Rig r(L, rootPos);
        r.ik.mUseScale = (i & 2) != 0;
        r.ik.mJointInfo[1].mReverse = (i & 4) != 0 && !four;
        uModel::Joint* j = r.model.getJointArray();
        for (u32 k = 1; k < r.model.getJointNum(); ++k)
            j[k].mQuat = quatOf({unit(rng), unit(rng), unit(rng)}, angle(rng));
        r.model.mWmat.setRow(3, {unit(rng) * 10.f, unit(rng) * 10.f, unit(rng) * 10.f, 1.f});
        // Some models are drawn at twice their size: bones twice as long.
        const f32 scale = (i & 8) != 0 ? 2.f : 1.f;
        for (u32 row = 0; row < 3; ++row) r.model.mWmat.m[row][row] = scale;
        for (f32& l : L) l *= scale;

        // A reachable target in a random direction from the root.
        r.pass(false);
        const V3 root = r.jointPos(1);
        f32 lo, hi;
        if (!four) {
            lo = std::fabs(L[0] - L[1]), hi = L[0] + L[1];
        } else {
            lo = std::max(std::fabs(L[0] - L[1] - L[2]), std::fabs(L[0] + L[1] - L[2]));
            hi = L[0] + L[1] + L[2];
        }
        V3 d{unit(rng), unit(rng), unit(rng)};
        d.normalize();
        const f32 D = lo + (hi - lo) * frac(rng);
        const V3 target = root + d * D;
        r.aim(target);
        r.pass();
        ASSERT_EQ(r.ik.mIKStatus, 0u) << i;
        for (u32 k = 0; k < L.size(); ++k)
            EXPECT_NEAR(dist(r.jointPos(k + 1), r.jointPos(k + 2)), L[k], 2e-3f * L[k]) << i << " bone " << k;
        EXPECT_NEAR(dist(r.jointPos(u32(L.size()) + 1), target), 0.f, 0.02f) << i << (four ? " four" : " three");
        expectNear(r.jointPos(1), root, 1e-3f, "root stays");
        // Solved joints keep orthonormal axes.
        for (u32 k = 1; k <= L.size() + 1; ++k) {
            const ZtMatrix& w = r.model.getJoint(k)->mWmat;
            for (u32 row = 0; row < 3; ++row)
                EXPECT_NEAR(w.getRow(row).length(), scale, 1e-4f * scale) << i << " joint " << k;
            EXPECT_NEAR(v3(w.getRow(0)).dot(v3(w.getRow(1))), 0.f, 1e-3f) << i;
        }
    }
}

} // namespace
