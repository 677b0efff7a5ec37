// Two-bone limbs with the target scaled by the effector's bone: types 17,
// 18, 50 and 51.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

class uModelProcReachTest : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 4);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.2f, 0.f, 0.f, 0.f};
        J(1).mTrans = {0.f, 0.f, 1.f, 0.f};
        J(2).mOffset = {-0.5f, 0.f, 0.f, 0.f};
        J(3).mOffset = {-0.4f, 0.f, 0.f, 0.f};
        J(3).mTrans = {0.75f, -1.5f, 0.25f, 0.f};
        J(3).mLength = 7.f; // not read
    }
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
        const bool plus = type == 17 || type == 50;
        mModel.calcProcJoint17(&frame.m[0][0], 1, plus ? 1.f : -1.f, plus, type >= 50);
    }
    SolverModel mModel;
};

TEST_F(uModelProcReachTest, WorkedCases) {
    const ZtVector4 none(9.f, 9.f, 9.f, 9.f), target(0.3f, 0.4f, 0.1f, 0.f);
    const struct {
        const char* name;
        u8 type;
        bool mirrored;
        ZtVector4 hint, effTrans, effOffset, midAt, effAt, upQuat, midQuat, effQuat;
    } cases[] = {
        {"17", 17, false, {0, 0, 1, 0}, {0.75f, -1.5f, 0.25f, 0}, {-0.4f, 0, 0, 0}, {0.5810f, 0.6821f, 0.0618f, 0}, target,
         {-0.27070f, -0.61175f, 0.71185f, 0.21390f}, {0, 0.73314f, 0, 0.68007f}, {0.70598f, 0.25922f, -0.28565f, 0.59397f}},
        {"18 mirrored keeps the middle's orientation", 18, true, {0, 0, 1, 0}, {0.75f, -1.5f, 0.25f, 0}, {-0.4f, 0, 0, 0},
         {-0.5810f, 0.6821f, 0.0618f, 0}, {-0.3f, 0.4f, 0.1f, 0}, {0.27070f, -0.61175f, 0.71185f, -0.21390f},
         {0, -0.73314f, 0, 0.68007f}, {0, 0, 0, 1}},
        {"50", 50, false, {0, 0, 1, 0}, {0.75f, -1.5f, 0.25f, 0}, {-0.4f, 0, 0, 0}, {0.2532f, 0.6807f, 0.3811f, 0}, target,
         {0.58663f, 0.69250f, -0.27141f, 0.32039f}, none, none},
        {"50 hint +x", 50, false, {1, 0, 0, 0}, {0.75f, -1.5f, 0.25f, 0}, {-0.4f, 0, 0, 0}, {0.5811f, 0.6807f, 0.0532f, 0},
         target, none, none, none},
        {"17 hint +x", 17, false, {1, 0, 0, 0}, {0.75f, -1.5f, 0.25f, 0}, {-0.4f, 0, 0, 0}, {0.2618f, 0.5758f, -0.2573f, 0},
         target, none, none, none},
        {"out of reach", 17, false, {0, 0, 1, 0}, {0.75f, -3.f, 0.25f, 0}, {-0.4f, 0, 0, 0}, none, {0.2745f, 0.1062f, 0.0745f, 0},
         none, {0, 0, 0, 1}, none},
        {"the bone length scales the target", 17, false, {0, 0, 1, 0}, {0.75f, -1.5f, 0.25f, 0}, {-0.8f, 0, 0, 0}, none,
         {0.6f, -0.2f, 0.2f, 0}, none, none, none},
    };
    for (const auto& c : cases) {
        SetUp();
        J(1).mTrans = c.hint;
        J(3).mTrans = c.effTrans;
        J(3).mOffset = c.effOffset;
        if (c.mirrored) mirror();
        solve(c.type);
        ASSERT_TRUE(allFinite(mModel)) << c.name;
        EXPECT_EQ(mModel.clipCalls, 1) << c.name;
        mModel.clipCalls = 0;
        if (c.midAt.w != 9.f) EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.effAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(J(3).mWmat.getRow(3), {c.effAt.x, c.effAt.y, c.effAt.z, 1.f}, 2e-4f)) << c.name;
        if (c.upQuat.w != 9.f) EXPECT_TRUE(near4(J(1).mQuat, c.upQuat, 2e-4f)) << c.name;
        if (c.midQuat.w != 9.f) EXPECT_TRUE(near4(J(2).mQuat, c.midQuat, 2e-4f)) << c.name;
        if (c.effQuat.w != 9.f) EXPECT_TRUE(near4(J(3).mQuat, c.effQuat, 2e-4f)) << c.name;
    }
}

TEST_F(uModelProcReachTest, RandomChains) {
    std::mt19937 rng(127);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.2f, 0.6f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    const u8 pairs[2][2] = {{17, 18}, {50, 51}};
    int reached = 0, stretched = 0;
    for (int i = 0; i < 300; ++i) {
        const u8* pair = pairs[i % 2];
        const ZtVector4 rootQuat = randQuat(), rootTrans(u(rng), u(rng), u(rng), 0.f);
        const ZtVector4 upOffset(u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f, 0.f);
        const ZtVector4 hint(u(rng), u(rng), u(rng), 0.f), effQuat = randQuat();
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
            const ZtMatrix P = localMatrix(J(0));
            const ZtVector4 p0 = P.transform({upOffset.x, upOffset.y, upOffset.z, 1.f});
            const ZtVector4 goal = ZtVector4(p0.x, p0.y, p0.z, 0.f) + dir * want;
            J(3).mTrans = (goal - rootTrans) * (1.f / l2);
            if (k == 1) mirror();
            const ZtVector4 pw(k == 1 ? -p0.x : p0.x, p0.y, p0.z, 0.f);
            const ZtVector4 gw(k == 1 ? -goal.x : goal.x, goal.y, goal.z, 0.f);
            solve(pair[k]);
            ASSERT_TRUE(allFinite(mModel)) << i;
            for (u32 j = 0; j < 4; ++j) pos[k][j] = worldPos(mModel, j, kIdentity);
            EXPECT_TRUE(near4(pos[k][1], pw, 1e-4f, true)) << i;
            EXPECT_NEAR(dist(pos[k][1], pos[k][2]), l1, 1e-4f) << i;
            EXPECT_NEAR(dist(pos[k][2], pos[k][3]), l2, 2e-4f) << i;
            if (!far) {
                EXPECT_TRUE(near4(pos[k][3], gw, 2e-4f, true)) << i;
                if (k == 0) ++reached;
            } else {
                EXPECT_TRUE(near4(pos[k][3], pw + (gw - pw) * (reach / want), 2e-4f, true)) << i;
                if (k == 0) ++stretched;
            }
            if (k == 1) {
                // Without the effector option the effector's axes are the middle joint's.
                const ZtMatrix m = worldMatrix(mModel, 2, kIdentity), e = worldMatrix(mModel, 3, kIdentity);
                for (u32 r = 0; r < 3; ++r) EXPECT_TRUE(near4(e.getRow(r), m.getRow(r), 1e-4f)) << i;
            }
        }
        for (u32 j = 1; j < 4; ++j)
            EXPECT_TRUE(near4(pos[1][j], {-pos[0][j].x, pos[0][j].y, pos[0][j].z, 0.f}, 2e-4f, true)) << i << " joint " << j;
    }
    EXPECT_GT(reached, 180);
    EXPECT_GT(stretched, 40);
}

TEST_F(uModelProcReachTest, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcReachTest&);
    } cases[] = {
        {"target on the upper joint", [](uModelProcReachTest& t) { t.J(3).mTrans = {0.5f, 0.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcReachTest& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcReachTest& t) { t.J(1).mTrans = {0.1f, -0.6f, 0.1f, 0.f}; }},
        {"zero upper bone", [](uModelProcReachTest& t) { t.J(2).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero lower bone", [](uModelProcReachTest& t) { t.J(3).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"NaN hint", [](uModelProcReachTest& t) { t.J(1).mTrans.y = NAN; }},
    };
    for (u8 type : {17, 18, 50, 51}) {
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

} // namespace

namespace {

// The pass runs the real solvers in array order: a chain hung below another
// chain's effector is solved from that chain's new local values.
TEST(uModelProcPassTest, OverlappingChainsSolveInArrayOrder) {
    SolverModel m;
    const u8 parents[8] = {255, 0, 1, 2, 3, 4, 5, 0};
    m.setJoints(8, parents, nullptr);
    static const ZtMatrix rest[8] = {};
    m.setRestMatrices(rest);
    m.mLmat = kIdentity;
    uModel::Joint* j = m.getJointArray();
    j[0].mTrans = {0.f, 1.f, 0.f, 0.f};
    j[1].mType = 21;
    j[1].mOffset = {0.2f, 0.f, 0.f, 0.f};
    j[1].mTrans = {0.f, 0.f, 1.f, 0.f};
    j[2].mOffset = {-0.5f, 0.f, 0.f, 0.f};
    // Replaced by the first chain: the second chain must not see it.
    j[2].mQuat = {0.f, 0.70711f, 0.f, 0.70711f};
    j[3].mOffset = {-0.4f, 0.f, 0.f, 0.f};
    j[3].mLength = 1.f;
    j[3].mTrans = {0.3f, -0.6f, 0.1f, 0.f};
    j[4].mType = 17;
    j[4].mOffset = {-0.1f, 0.f, 0.f, 0.f};
    j[4].mTrans = {0.f, 0.f, 1.f, 0.f};
    j[5].mOffset = {-0.3f, 0.f, 0.f, 0.f};
    j[6].mOffset = {-0.2f, 0.f, 0.f, 0.f};
    // Target (0.4, 0.1, 0.2): the offset from joint 3 at (0.3, 0.4, 0.1),
    // over the effector's bone length 0.2.
    j[6].mTrans = {0.5f, -1.5f, 0.5f, 0.f};
    // Walked over: no solver of its own here.
    j[7].mType = 19;
    j[7].mTrans = {5.f, 5.f, 5.f, 0.f};
    m.calcProceduralJoints();
    ASSERT_TRUE(allFinite(m));
    EXPECT_TRUE(near4(worldPos(m, 3, kIdentity), {0.3f, 0.4f, 0.1f, 0.f}, 2e-4f, true));
    EXPECT_TRUE(near4(worldPos(m, 6, kIdentity), {0.4f, 0.1f, 0.2f, 0.f}, 2e-4f, true));
    EXPECT_EQ(m.clipCalls, 2);
    EXPECT_EQ(j[7].mTrans, ZtVector4(5.f, 5.f, 5.f, 0.f));
}

} // namespace
