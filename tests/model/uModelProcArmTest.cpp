// Two-bone limbs along X: types 5, 6, 21, 22 and 44 to 47.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

struct ArmArgs {
    f32 side;
    bool grand, cross;
};
ArmArgs argsOf(u8 type) {
    switch (type) {
    case 5: return {1.f, true, false};
    case 6: return {-1.f, true, false};
    case 21: return {1.f, false, false};
    case 22: return {-1.f, false, false};
    case 44: return {1.f, true, true};
    case 45: return {-1.f, true, true};
    case 46: return {1.f, false, true};
    default: return {-1.f, false, true}; // 47
    }
}

class uModelProcArmTest : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 4);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.2f, 0.f, 0.f, 0.f};
        J(1).mTrans = {0.f, 0.f, 1.f, 0.f};
        J(2).mOffset = {-0.5f, 0.f, 0.f, 0.f};
        J(3).mOffset = {-0.4f, 0.f, 0.f, 0.f};
        J(3).mLength = 1.f;
        J(3).mTrans = {0.3f, -0.6f, 0.1f, 0.f};
    }
    // The same chain mirrored across x = 0.
    void mirror() {
        for (u32 i = 0; i < 4; ++i) {
            uModel::Joint& j = J(i);
            j.mOffset.x = -j.mOffset.x;
            j.mTrans.x = -j.mTrans.x;
            j.mQuat = {j.mQuat.x, -j.mQuat.y, -j.mQuat.z, j.mQuat.w};
        }
    }
    uModel::Joint& J(u32 i) { return mModel.getJointArray()[i]; }
    void solve(u8 type, const ZtMatrix& frame = kIdentity) {
        const ArmArgs a = argsOf(type);
        mModel.calcProcJoint5(&frame.m[0][0], 1, a.side, a.grand, a.cross);
    }
    SolverModel mModel;
};

TEST_F(uModelProcArmTest, WorkedCases) {
    const ZtVector4 none(9.f, 9.f, 9.f, 9.f);
    const struct {
        const char* name;
        u8 type;
        bool mirrored;
        ZtVector4 hint, rootQuat, effTrans;
        ZtVector4 midAt, effAt;
        ZtVector4 upQuat, midQuat, effQuat; // `none`: not given
    } cases[] = {
        {"21", 21, false, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {0.5810f, 0.6821f, 0.0618f, 0}, {0.3f, 0.4f, 0.1f, 0},
         {-0.27070f, -0.61175f, 0.71185f, 0.21390f}, {0, 0.73314f, 0, 0.68007f}, {0.70598f, 0.25922f, -0.28565f, 0.59397f}},
        {"22 mirrored", 22, true, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {-0.5810f, 0.6821f, 0.0618f, 0}, {-0.3f, 0.4f, 0.1f, 0},
         none, {0, -0.73314f, 0, 0.68007f}, none},
        {"46 bends towards the hint", 46, false, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {0.2532f, 0.6807f, 0.3811f, 0}, {0.3f, 0.4f, 0.1f, 0},
         none, none, none},
        {"46 hint +x", 46, false, {1, 0, 0, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {0.5811f, 0.6807f, 0.0532f, 0}, {0.3f, 0.4f, 0.1f, 0},
         none, none, none},
        {"21 hint +x", 21, false, {1, 0, 0, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {0.2618f, 0.5758f, -0.2573f, 0}, {0.3f, 0.4f, 0.1f, 0},
         none, none, none},
        {"21 hint through the turned parent", 21, false, {0, 0, 1, 0}, {0, 0.70711f, 0, 0.70711f}, {0.3f, -0.6f, 0.1f, 0},
         {0.1750f, 0.5349f, -0.2552f, 0}, {0.3f, 0.4f, 0.1f, 0}, none, none, none},
        {"5 hint through the frame block", 5, false, {0, 0, 1, 0}, {0, 0.70711f, 0, 0.70711f}, {0.3f, -0.6f, 0.1f, 0},
         {0.4052f, 0.7651f, -0.0250f, 0}, {0.3f, 0.4f, 0.1f, 0}, none, none, none},
        {"21 out of reach", 21, false, {0, 0, 1, 0}, {0, 0, 0, 1}, {0.3f, -1.2f, 0.1f, 0}, none, {0.2745f, 0.1062f, 0.0745f, 0},
         none, {0, 0, 0, 1}, none},
        {"21 mirrored pair", 21, false, {1, 0, 0.5f, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {0.4061f, 0.6049f, -0.2267f, 0}, none,
         none, none, none},
        {"22 mirrored pair", 22, true, {1, 0, 0.5f, 0}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, {-0.4061f, 0.6049f, -0.2267f, 0}, none,
         none, none, none},
    };
    for (const auto& c : cases) {
        SetUp();
        J(0).mQuat = c.rootQuat;
        J(1).mTrans = c.hint;
        J(3).mTrans = c.effTrans;
        if (c.mirrored) mirror();
        J(0).mQuat = c.rootQuat; // the turned parent is not mirrored
        solve(c.type);
        ASSERT_TRUE(allFinite(mModel)) << c.name;
        if (c.midAt.w != 9.f) EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 2e-4f, true)) << c.name;
        if (c.effAt.w != 9.f) {
            EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.effAt, 2e-4f, true)) << c.name;
            EXPECT_TRUE(near4(J(3).mWmat.getRow(3), {c.effAt.x, c.effAt.y, c.effAt.z, 1.f}, 2e-4f)) << c.name;
        }
        if (c.upQuat.w != 9.f) EXPECT_TRUE(near4(J(1).mQuat, c.upQuat, 2e-4f)) << c.name;
        if (c.midQuat.w != 9.f) EXPECT_TRUE(near4(J(2).mQuat, c.midQuat, 2e-4f)) << c.name;
        if (c.effQuat.w != 9.f) EXPECT_TRUE(near4(J(3).mQuat, c.effQuat, 2e-4f)) << c.name;
        EXPECT_TRUE(near4(J(2).mTrans, c.mirrored ? ZtVector4(0.5f, 0, 0, 0) : ZtVector4(-0.5f, 0, 0, 0), 2e-4f)) << c.name;
        if (c.rootQuat.w == 1.f)
            EXPECT_TRUE(near4(J(1).mTrans, c.mirrored ? ZtVector4(-0.2f, 0, 0, 0) : ZtVector4(0.2f, 0, 0, 0), 2e-4f)) << c.name;
    }
}

TEST_F(uModelProcArmTest, TargetCheckMovesTheTarget) {
    const ZtVector4 stop(0.35f, 0.6f, 0.2f, 0.f);
    mModel.clipTo = &stop;
    solve(21);
    EXPECT_EQ(mModel.clipCalls, 1);
    EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), stop, 2e-4f, true));
    EXPECT_NEAR(dist(worldPos(mModel, 2, kIdentity), worldPos(mModel, 1, kIdentity)), 0.5f, 1e-4f);
}

// Random chains from a fixed seed, checked through a plain product up the
// chain: within reach the effector lands on the target and the bones keep
// their lengths; out of reach the limb points straight at the target; the
// cross types bend towards the hint; the two types of a pair given mirrored
// data give mirrored positions.
TEST_F(uModelProcArmTest, RandomChains) {
    std::mt19937 rng(57);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.2f, 0.6f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    const u8 pairs[4][2] = {{5, 6}, {21, 22}, {44, 45}, {46, 47}};
    int reached = 0, stretched = 0;
    for (int i = 0; i < 400; ++i) {
        const u8* pair = pairs[i % 4];
        const ZtVector4 rootQuat = randQuat(), rootTrans(u(rng), u(rng), u(rng), 0.f);
        const ZtVector4 upOffset(u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f, 0.f);
        const ZtVector4 hint(u(rng), u(rng), u(rng), 0.f);
        const ZtVector4 effQuat = randQuat();
        const f32 l1 = len(rng), l2 = len(rng);
        const f32 inner = std::fabs(l1 - l2) + 0.05f, reach = l1 + l2;
        const bool far = i % 5 == 0;
        const f32 want = far ? reach * 1.3f : inner + (reach * 0.95f - inner) * (u(rng) * 0.5f + 0.5f);
        ZtVector4 dir(u(rng), u(rng), u(rng), 0.f);
        dir = dir * (1.f / std::sqrt(dir.dot(dir)));
        ZtVector4 pos[2][4];
        for (int k = 0; k < 2; ++k) {
            SetUp();
            J(0).mQuat = rootQuat;
            J(0).mTrans = rootTrans;
            J(1).mOffset = upOffset;
            J(1).mTrans = hint;
            J(2).mOffset = {-l1, 0.f, 0.f, 0.f};
            J(3).mOffset = {-l2, 0.f, 0.f, 0.f};
            J(3).mQuat = effQuat;
            J(3).mLength = 2.f;
            // Target offset from the parent's origin, halved for mLength 2.
            const ZtMatrix P = localMatrix(J(0));
            const ZtVector4 p0 = P.transform({upOffset.x, upOffset.y, upOffset.z, 1.f});
            const ZtVector4 goal = ZtVector4(p0.x, p0.y, p0.z, 0.f) + dir * want;
            J(3).mTrans = (goal - ZtVector4(rootTrans.x, rootTrans.y, rootTrans.z, 0.f)) * 0.5f;
            // The second type of the pair gets the data mirrored (bones along +X).
            if (k == 1) {
                for (u32 j = 0; j < 4; ++j) {
                    J(j).mOffset.x = -J(j).mOffset.x;
                    J(j).mTrans.x = -J(j).mTrans.x;
                    J(j).mQuat = {J(j).mQuat.x, -J(j).mQuat.y, -J(j).mQuat.z, J(j).mQuat.w};
                }
            }
            const ZtVector4 pw(k == 1 ? -p0.x : p0.x, p0.y, p0.z, 0.f);
            const ZtVector4 hintIn = J(1).mTrans;
            const ZtVector4 gw(k == 1 ? -goal.x : goal.x, goal.y, goal.z, 0.f);
            solve(pair[k]);
            ASSERT_TRUE(allFinite(mModel)) << i;
            for (u32 j = 0; j < 4; ++j) pos[k][j] = worldPos(mModel, j, kIdentity);
            EXPECT_TRUE(near4(pos[k][1], pw, 1e-4f, true)) << i;
            EXPECT_NEAR(dist(pos[k][1], pos[k][2]), l1, 1e-4f) << i;
            if (!far) {
                EXPECT_NEAR(dist(pos[k][2], pos[k][3]), l2, 2e-4f) << i;
                EXPECT_TRUE(near4(pos[k][3], gw, 2e-4f, true)) << i << " type " << int(pair[k]);
                if (argsOf(pair[k]).cross) {
                    // Bends towards the hint: the knee's offset from the line
                    // has a positive share of the hint's part across the line.
                    const ZtMatrix Q = argsOf(pair[k]).grand ? kIdentity : localMatrix(J(0));
                    const ZtVector4 hv = Q.transform({hintIn.x, hintIn.y, hintIn.z, 0.f});
                    const ZtVector4 line = (gw - pw) * (1.f / want);
                    const ZtVector4 knee = pos[k][2] - pw;
                    const ZtVector4 kneeAcross = knee - line * knee.dot(line);
                    const ZtVector4 hintAcross = hv - line * hv.dot(line);
                    EXPECT_GT(kneeAcross.dot(hintAcross), 0.f) << i << " type " << int(pair[k]);
                }
            } else {
                const ZtVector4 along = (gw - pw) * (1.f / want);
                EXPECT_TRUE(near4(pos[k][3], pw + along * reach, 2e-4f, true)) << i;
                EXPECT_TRUE(near4(pos[k][2], pw + along * l1, 2e-4f, true)) << i;
            }
            (k == 0 ? ++(far ? stretched : reached) : 0);
        }
        for (u32 j = 1; j < 4; ++j)
            EXPECT_TRUE(near4(pos[1][j], {-pos[0][j].x, pos[0][j].y, pos[0][j].z, 0.f}, 2e-4f, true))
                << i << " pair " << int(pair[0]) << " joint " << j;
    }
    EXPECT_GT(reached, 250);
    EXPECT_GT(stretched, 60);
}

TEST_F(uModelProcArmTest, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcArmTest&);
    } cases[] = {
        {"target on the upper joint", [](uModelProcArmTest& t) { t.J(3).mTrans = {0.2f, 0.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcArmTest& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcArmTest& t) { t.J(1).mTrans = {0.1f, -0.6f, 0.1f, 0.f}; }},
        {"zero upper bone", [](uModelProcArmTest& t) { t.J(2).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero lower bone", [](uModelProcArmTest& t) { t.J(3).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"infinite target", [](uModelProcArmTest& t) { t.J(3).mTrans.y = INFINITY; }},
    };
    for (u8 type : {5, 6, 21, 22, 44, 45, 46, 47}) {
        for (const auto& c : cases) {
            SetUp();
            J(3).mAttr = 0x10;
            c.set(*this);
            const std::string before = snapshot(mModel);
            solve(type);
            EXPECT_TRUE(snapshot(mModel) == before) << c.name << " type " << int(type);
        }
    }
}

TEST_F(uModelProcArmTest, RootUpperJointUsesTheFrameBlock) {
    // The upper joint without a parent: parent matrix and hint space are
    // the frame block (joint index 255 is never read).
    const u8 parents[3] = {255, 0, 1};
    mModel.setJoints(3, parents, nullptr);
    ZtMatrix frame = kIdentity;
    frame.setRow(3, {0.f, 1.f, 0.f, 1.f});
    J(0).mOffset = {0.2f, 0.f, 0.f, 0.f};
    J(0).mTrans = {0.f, 0.f, 1.f, 0.f};
    J(1).mOffset = {-0.5f, 0.f, 0.f, 0.f};
    J(2).mOffset = {-0.4f, 0.f, 0.f, 0.f};
    J(2).mLength = 1.f;
    J(2).mTrans = {0.3f, -0.6f, 0.1f, 0.f};
    for (bool grand : {false, true}) {
        mModel.calcProcJoint5(&frame.m[0][0], 0, 1.f, grand, false);
        ASSERT_TRUE(allFinite(mModel));
        // The same pose as the worked case with a root at (0, 1, 0).
        EXPECT_TRUE(near4(worldPos(mModel, 1, frame), {0.5810f, 0.6821f, 0.0618f, 0}, 2e-4f, true)) << grand;
        EXPECT_TRUE(near4(worldPos(mModel, 2, frame), {0.3f, 0.4f, 0.1f, 0}, 2e-4f, true)) << grand;
        J(0).mTrans = {0.f, 0.f, 1.f, 0.f};
        J(2).mTrans = {0.3f, -0.6f, 0.1f, 0.f};
        J(2).mQuat = {0.f, 0.f, 0.f, 1.f};
        J(0).mQuat = {0.f, 0.f, 0.f, 1.f};
    }
}

} // namespace
