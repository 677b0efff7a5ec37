// Two-bone limbs held by four joints, the bend on the lower joint: types
// 15, 16, 48 and 49.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

class uModelProcSplitArmTest : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 5);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.2f, 0.f, 0.f, 0.f};
        J(1).mTrans = {0.f, 0.f, 1.f, 0.f};
        J(2).mOffset = {-0.5f, 0.f, 0.f, 0.f};
        J(4).mOffset = {-0.4f, 0.f, 0.f, 0.f};
        J(4).mLength = 1.f;
        J(4).mTrans = {0.3f, -0.6f, 0.1f, 0.f};
    }
    void mirror() {
        for (u32 i = 0; i < 5; ++i) {
            uModel::Joint& j = J(i);
            j.mOffset.x = -j.mOffset.x;
            j.mTrans.x = -j.mTrans.x;
            j.mQuat = {j.mQuat.x, -j.mQuat.y, -j.mQuat.z, j.mQuat.w};
        }
    }
    uModel::Joint& J(u32 i) { return mModel.getJointArray()[i]; }
    void solve(u8 type, const ZtMatrix& frame = kIdentity) {
        mModel.calcProcJoint15(&frame.m[0][0], 1, (type == 15 || type == 48) ? 1.f : -1.f, type >= 48);
    }
    SolverModel mModel;
};

TEST_F(uModelProcSplitArmTest, WorkedCases) {
    const ZtVector4 none(9.f, 9.f, 9.f, 9.f);
    const ZtVector4 bent(0.58097f, 0.68214f, 0.06184f, 0.f), target(0.3f, 0.4f, 0.1f, 0.f);
    const struct {
        const char* name;
        u8 type;
        bool mirrored;
        ZtVector4 rootQuat, upQuatIn, effTrans;
        f32 effLength;
        ZtVector4 midAt, effAt, upQuat, midQuat, midTrans, lowQuat, effQuat, effLocal;
    } cases[] = {
        {"15", 15, false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, 1.f, bent, target,
         {-0.27070f, -0.61175f, 0.71185f, 0.21390f}, {0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0.73314f, 0, 0.68007f},
         {0.70598f, 0.25922f, -0.28565f, 0.59397f}, {-0.4f, 0, 0, 0}},
        {"15 with mLength 2", 15, false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.15f, -0.3f, 0.05f, 0}, 2.f, bent, target,
         {-0.27070f, -0.61175f, 0.71185f, 0.21390f}, {0, 0, 0, 1}, {-0.5f, 0, 0, 0}, {0, 0.73314f, 0, 0.68007f},
         {0.70598f, 0.25922f, -0.28565f, 0.59397f}, {-0.4f, 0, 0, 0}},
        {"16 mirrored", 16, true, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, 1.f, {-0.58097f, 0.68214f, 0.06184f, 0},
         {-0.3f, 0.4f, 0.1f, 0}, {0.27070f, -0.61175f, 0.71185f, -0.21390f}, none, none, {0, -0.73314f, 0, 0.68007f},
         {0.70598f, -0.25922f, 0.28565f, 0.59397f}, {0.4f, 0, 0, 0}},
        {"48 bends towards the hint", 48, false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.3f, -0.6f, 0.1f, 0}, 1.f,
         {0.25321f, 0.68072f, 0.38109f, 0}, target, {0.58663f, 0.69250f, -0.27141f, 0.32039f}, none, none, none,
         {0.59794f, 0.70584f, 0.24551f, 0.28981f}, none},
        {"hint through the frame block, not the turned parent", 15, false, {0, 0.70711f, 0, 0.70711f}, {0, 0, 0, 1},
         {0.3f, -0.6f, 0.1f, 0}, 1.f, {0.40522f, 0.76511f, -0.025f, 0}, target, none, none, none, none, none, none},
        {"upper entry rotation", 15, false, {0, 0, 0, 1}, {0, 0, 0.38268f, 0.92388f}, {0.3f, -0.6f, 0.1f, 0}, 1.f, bent, target,
         {-0.48420f, -0.46159f, 0.73952f, -0.07479f}, {0, 0, -0.38268f, 0.92388f}, {-0.35355f, 0.35355f, 0, 0}, none, none,
         none},
        {"out of reach", 15, false, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.3f, -1.2f, 0.1f, 0}, 1.f, {0.24138f, 0.50344f, 0.04138f, 0},
         {0.27448f, 0.10619f, 0.07448f, 0}, {-0.49993f, -0.50007f, 0.53973f, 0.45683f}, none, none, {0, 0, 0, 1},
         {-0.49993f, -0.50007f, 0.53973f, -0.45683f}, {-0.4f, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        J(4).mTrans = c.effTrans;
        J(4).mLength = c.effLength;
        if (c.mirrored) mirror();
        J(0).mQuat = c.rootQuat;
        J(1).mQuat = c.upQuatIn;
        solve(c.type);
        ASSERT_TRUE(allFinite(mModel)) << c.name;
        EXPECT_EQ(mModel.clipCalls, 1) << c.name;
        mModel.clipCalls = 0;
        EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.midAt, 2e-4f, true)) << c.name << ": lower at the middle";
        EXPECT_TRUE(near4(worldPos(mModel, 4, kIdentity), c.effAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(J(4).mWmat.getRow(3), {c.effAt.x, c.effAt.y, c.effAt.z, 1.f}, 2e-4f)) << c.name;
        EXPECT_TRUE(near4(J(3).mTrans, {0, 0, 0, 0}, 1e-6f)) << c.name;
        if (c.upQuat.w != 9.f) EXPECT_TRUE(near4(J(1).mQuat, c.upQuat, 2e-4f)) << c.name;
        if (c.midQuat.w != 9.f) EXPECT_TRUE(near4(J(2).mQuat, c.midQuat, 2e-4f)) << c.name;
        if (c.midTrans.w != 9.f) EXPECT_TRUE(near4(J(2).mTrans, c.midTrans, 2e-4f)) << c.name;
        if (c.lowQuat.w != 9.f) EXPECT_TRUE(near4(J(3).mQuat, c.lowQuat, 2e-4f)) << c.name;
        if (c.effQuat.w != 9.f) EXPECT_TRUE(near4(J(4).mQuat, c.effQuat, 2e-4f)) << c.name;
        if (c.effLocal.w != 9.f) EXPECT_TRUE(near4(J(4).mTrans, c.effLocal, 2e-4f)) << c.name;
    }
}

TEST_F(uModelProcSplitArmTest, TargetCheckMovesAndTurnsTheTarget) {
    const ZtVector4 stop(0.35f, 0.6f, 0.2f, 0.f);
    mModel.clipTo = &stop;
    solve(15);
    EXPECT_TRUE(near4(worldPos(mModel, 4, kIdentity), stop, 2e-4f, true));
}

TEST_F(uModelProcSplitArmTest, RandomChains) {
    std::mt19937 rng(113);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.2f, 0.6f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    const u8 pairs[2][2] = {{15, 16}, {48, 49}};
    int reached = 0, stretched = 0;
    for (int i = 0; i < 300; ++i) {
        const u8* pair = pairs[i % 2];
        const ZtVector4 rootQuat = randQuat(), rootTrans(u(rng), u(rng), u(rng), 0.f), upQuat = randQuat();
        const ZtVector4 upOffset(u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f, 0.f);
        const ZtVector4 hint(u(rng), u(rng), u(rng), 0.f), effQuat = randQuat();
        const f32 l1 = len(rng), l2 = len(rng);
        const f32 inner = std::fabs(l1 - l2) + 0.05f, reach = l1 + l2;
        const bool far = i % 5 == 0;
        const f32 want = far ? reach * 1.3f : inner + (reach * 0.95f - inner) * (u(rng) * 0.5f + 0.5f);
        ZtVector4 dir(u(rng), u(rng), u(rng), 0.f);
        dir = dir * (1.f / std::sqrt(dir.dot(dir)));
        ZtVector4 pos[2][5];
        for (int k = 0; k < 2; ++k) {
            SetUp();
            J(0).mQuat = rootQuat;
            J(0).mTrans = rootTrans;
            J(1).mQuat = upQuat;
            J(1).mOffset = upOffset;
            J(1).mTrans = hint;
            J(2).mOffset = {-l1, 0.f, 0.f, 0.f};
            J(4).mOffset = {-l2, 0.f, 0.f, 0.f};
            J(4).mQuat = effQuat;
            const ZtMatrix P = localMatrix(J(0));
            const ZtVector4 p0 = P.transform({upOffset.x, upOffset.y, upOffset.z, 1.f});
            const ZtVector4 goal = ZtVector4(p0.x, p0.y, p0.z, 0.f) + dir * want;
            J(4).mTrans = goal - rootTrans;
            if (k == 1) mirror();
            const ZtVector4 pw(k == 1 ? -p0.x : p0.x, p0.y, p0.z, 0.f);
            const ZtVector4 gw(k == 1 ? -goal.x : goal.x, goal.y, goal.z, 0.f);
            solve(pair[k]);
            ASSERT_TRUE(allFinite(mModel)) << i;
            for (u32 j = 0; j < 5; ++j) pos[k][j] = worldPos(mModel, j, kIdentity);
            EXPECT_TRUE(near4(pos[k][1], pw, 1e-4f, true)) << i;
            EXPECT_NEAR(dist(pos[k][1], pos[k][2]), l1, 1e-4f) << i;
            EXPECT_TRUE(near4(pos[k][3], pos[k][2], 1e-5f, true)) << i;
            if (!far) {
                EXPECT_NEAR(dist(pos[k][3], pos[k][4]), l2, 2e-4f) << i;
                EXPECT_TRUE(near4(pos[k][4], gw, 2e-4f, true)) << i;
                if (k == 0) ++reached;
            } else {
                EXPECT_TRUE(near4(pos[k][4], pw + (gw - pw) * (reach / want), 2e-4f, true)) << i;
                if (k == 0) ++stretched;
            }
        }
        for (u32 j = 1; j < 5; ++j)
            EXPECT_TRUE(near4(pos[1][j], {-pos[0][j].x, pos[0][j].y, pos[0][j].z, 0.f}, 2e-4f, true)) << i << " joint " << j;
    }
    EXPECT_GT(reached, 180);
    EXPECT_GT(stretched, 40);
}

TEST_F(uModelProcSplitArmTest, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcSplitArmTest&);
    } cases[] = {
        {"target on the upper joint", [](uModelProcSplitArmTest& t) { t.J(4).mTrans = {0.2f, 0.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcSplitArmTest& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcSplitArmTest& t) { t.J(1).mTrans = {0.1f, -0.6f, 0.1f, 0.f}; }},
        {"zero upper bone", [](uModelProcSplitArmTest& t) { t.J(2).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero lower bone", [](uModelProcSplitArmTest& t) { t.J(4).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"NaN length", [](uModelProcSplitArmTest& t) { t.J(4).mLength = NAN; }},
    };
    for (u8 type : {15, 16, 48, 49}) {
        for (const auto& c : cases) {
            SetUp();
            J(4).mAttr = 0x10;
            c.set(*this);
            const std::string before = snapshot(mModel);
            solve(type);
            EXPECT_TRUE(snapshot(mModel) == before) << c.name << " type " << int(type);
        }
    }
    // A missing lower joint stops the four-joint form only.
    const u8 parents[5] = {255, 0, 1, 2, 3};
    const u8 numbers[5] = {0, 1, 2, 9, 4};
    mModel.setJoints(5, parents, numbers);
    mModel.clipCalls = 0;
    const std::string before = snapshot(mModel);
    solve(15);
    EXPECT_TRUE(snapshot(mModel) == before);
    EXPECT_EQ(mModel.clipCalls, 0);
}

} // namespace
