// Legs of four joints: types 3, 4, 13 and 14.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

class uModelProcLegTest : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 5);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.1f, 0.f, 0.f, 0.f};
        J(1).mTrans = {0.1f, 0.f, 0.f, 0.f};
        J(2).mOffset = {0.f, -0.4f, 0.f, 0.f};
        J(3).mOffset = {0.f, -0.4f, 0.f, 0.f};
        J(4).mOffset = {0.f, -0.1f, 0.1f, 0.f};
    }
    uModel::Joint& J(u32 i) { return mModel.getJointArray()[i]; }
    void solve(u8 type, const ZtMatrix& frame = kIdentity) {
        J(1).mType = type;
        const f32* f = &frame.m[0][0];
        switch (type) {
        case 3: mModel.calcProcJoint3(f, 1, 1.f, 1.f); break;
        case 4: mModel.calcProcJoint3(f, 1, -1.f, 1.f); break;
        case 13: mModel.calcProcJoint13(f, 1, 1.f, 1.f); break;
        case 14: mModel.calcProcJoint13(f, 1, -1.f, 1.f); break;
        }
    }
    SolverModel mModel;
};

TEST_F(uModelProcLegTest, WorkedCases) {
    struct Written {
        ZtVector4 quat, trans;
    };
    const struct {
        u8 type;
        Written w[4]; // upper, middle, lower, effector
        ZtVector4 midAt, lowAt;
    } cases[] = {
        {3,
         {{{0.f, 0.94237f, 0.33458f, 0.f}, {0.1f, 0.f, 0.f, 0.f}},
          {{0.77055f, 0.f, 0.f, 0.63738f}, {0.f, -0.4f, 0.f, 0.f}},
          {{0.f, 0.85845f, -0.51289f, 0.f}, {0.f, -0.4f, 0.f, 0.f}},
          {{0.f, 0.f, 0.f, 1.f}, {0.f, -0.1f, 0.1f, 0.f}}},
         {0.1f, 0.6896f, -0.2522f, 0.f},
         {0.1f, 0.5f, 0.1f, 0.f}},
        {4,
         {{{-0.51289f, 0.f, 0.f, 0.85845f}, {0.1f, 0.f, 0.f, 0.f}},
          {{0.77055f, 0.f, 0.f, 0.63738f}, {0.f, -0.4f, 0.f, 0.f}},
          {{0.f, 0.f, 0.f, 0.f}, {0.f, -0.4f, 0.f, 0.f}},
          {{0.f, 0.f, 0.f, 1.f}, {0.f, -0.1f, 0.1f, 0.f}}},
         {0.1f, 0.8104f, 0.3522f, 0.f},
         {0.1f, 0.5f, 0.1f, 0.f}},
        {13,
         {{{0.f, 0.94049f, 0.33983f, 0.f}, {0.1f, 0.f, 0.f, 0.f}},
          {{0.53076f, 0.f, 0.f, 0.84752f}, {0.f, -0.4f, 0.f, 0.f}},
          {{0.38022f, 0.f, 0.f, 0.92490f}, {0.f, -0.31300f, -0.29510f, 0.f}},
          {{0.f, 0.82375f, -0.56695f, 0.f}, {0.f, -0.1f, 0.1f, 0.f}}},
         {0.1f, 0.6924f, -0.2557f, 0.f},
         {0.1f, 0.5291f, 0.1423f, 0.f}},
    };
    for (const auto& c : cases) {
        SetUp();
        for (u32 i = 0; i < 5; ++i) J(i).mQuat = {0.f, 0.f, 0.f, 1.f};
        if (c.type == 13) {
            J(3).mTrans = {0.f, -0.4f, 0.f, 0.f};
            J(4).mTrans = {0.1f, 0.4f, 0.2f, 0.f};
        } else {
            J(3).mTrans = {0.1f, 0.4f, 0.2f, 0.f};
        }
        solve(c.type);
        const std::string name = "type " + std::to_string(c.type);
        for (u32 k = 0; k < 4; ++k) {
            // The type 4 lower rotation is not given; its position is.
            if (!(c.type == 4 && k == 2)) EXPECT_TRUE(near4(J(1 + k).mQuat, c.w[k].quat, 2e-4f)) << name << " joint " << k;
            EXPECT_TRUE(near4(J(1 + k).mTrans, c.w[k].trans, 2e-4f)) << name << " joint " << k;
        }
        EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 2e-4f, true)) << name;
        EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.lowAt, 2e-4f, true)) << name;
        EXPECT_TRUE(near4(worldPos(mModel, 4, kIdentity), {0.1f, 0.4f, 0.2f, 0.f}, 2e-4f, true)) << name;
        EXPECT_EQ(mModel.footCalls, 1) << name;
        EXPECT_TRUE(near4({mModel.footFrom.x, mModel.footFrom.y, mModel.footFrom.z, 0.f}, {0.1f, 1.f, 0.f, 0.f}, 1e-6f))
            << name << ": the post-process starts at the hip";
        mModel.footCalls = 0;
    }
}

// Random parent chains, hints and targets; the written local values checked
// through a plain product up the chain.
TEST_F(uModelProcLegTest, RandomChainsReachOrStretch) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.2f, 0.6f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    int reached = 0, stretched = 0;
    for (int i = 0; i < 400; ++i) {
        const u8 type = u8(i % 2 == 0 ? (i % 4 == 0 ? 3 : 4) : (i % 4 == 1 ? 13 : 14));
        const bool foot = type >= 13;
        const f32 side = (type == 3 || type == 13) ? 1.f : -1.f;
        J(0).mQuat = randQuat();
        J(0).mTrans = {u(rng), u(rng), u(rng), 0.f};
        const f32 a = len(rng), b = len(rng), c = len(rng) * 0.5f;
        J(1).mOffset = {u(rng) * 0.2f, u(rng) * 0.2f, u(rng) * 0.2f, 0.f};
        const ZtVector4 hint(u(rng), u(rng), u(rng), 0.f);
        J(1).mTrans = hint;
        J(2).mOffset = {0.f, -a, 0.f, 0.f};
        J(3).mOffset = {0.f, -b, 0.f, 0.f};
        J(4).mOffset = {0.f, -c, 0.f, 0.f};
        ZtMatrix frame = localMatrix(J(0));
        frame.setRow(3, {u(rng), u(rng), u(rng), 1.f});
        const ZtMatrix P = ZtMatrix::mul(localMatrix(J(0)), frame);
        const ZtVector4 p0w = P.transform({J(1).mOffset.x, J(1).mOffset.y, J(1).mOffset.z, 1.f});
        const ZtVector4 p0(p0w.x, p0w.y, p0w.z, 0.f);
        // Target rotation and position in frame space (before the frame).
        uModel::Joint& target = foot ? J(4) : J(3);
        target.mQuat = randQuat();
        if (!foot) J(4).mQuat = {0.f, 0.f, 0.f, 1.f}; // the foot's own turn (kept as it is)
        const f32 reach = foot ? a + b + c : a + b;
        const ZtVector4 dir = ZtVector4(u(rng), u(rng), u(rng), 0.f);
        // In reach: between the folded limb's reach and the full reach.
        const f32 inner = std::fabs(a - (foot ? b + c : b)) + 0.05f;
        const f32 want = i % 5 == 0 ? reach * 1.3f : inner + (reach * 0.95f - inner) * (u(rng) * 0.5f + 0.5f);
        // The solved point (ankle for 3 and 4, foot end for 13 and 14) at
        // distance `want` from the hip, in frame space.
        const ZtVector4 goal = p0 + dir * (want / std::sqrt(dir.dot(dir)));
        // Target channels are relative to the frame block.
        ZtMatrix inv;
        inv.inverse(frame);
        ZtVector4 tr;
        if (foot) {
            tr = inv.transform({goal.x, goal.y, goal.z, 1.f});
        } else {
            // The ankle is the foot end with the foot bone undone: foot end =
            // ankle + foot offset through the target rotation.
            const ZtMatrix R = ZtMatrix::mul(localMatrix(target), frame);
            const ZtVector4 off = R.transform({0.f, -c, 0.f, 0.f});
            const ZtVector4 end = goal + ZtVector4(off.x, off.y, off.z, 0.f);
            tr = inv.transform({end.x, end.y, end.z, 1.f});
        }
        target.mTrans = {tr.x, tr.y, tr.z, 0.f};
        solve(type, frame);
        ASSERT_TRUE(allFinite(mModel)) << i;
        const ZtVector4 w1 = worldPos(mModel, 1, frame), w2 = worldPos(mModel, 2, frame);
        const ZtVector4 w3 = worldPos(mModel, 3, frame), w4 = worldPos(mModel, 4, frame);
        EXPECT_TRUE(near4(w1, p0, 1e-4f, true)) << i << ": the hip stays";
        EXPECT_NEAR(dist(w1, w2), a, 1e-4f) << i;
        if (!foot) EXPECT_NEAR(dist(w2, w3), b, 1e-4f) << i;
        const ZtVector4 solved = foot ? w4 : w3;
        const ZtVector4 toGoal = goal - p0;
        const f32 d = std::sqrt(toGoal.dot(toGoal));
        if (want < reach - 1e-3f) {
            ++reached;
            EXPECT_TRUE(near4(solved, goal, 2e-4f, true)) << i << " type " << int(type);
            // The knee bends towards +N, N = (-side hint) x (hip - target).
            const ZtVector4 h = P.transform({hint.x * -side, hint.y * -side, hint.z * -side, 0.f});
            const ZtVector4 D = p0 - goal;
            const ZtVector4 N(h.y * D.z - h.z * D.y, h.z * D.x - h.x * D.z, h.x * D.y - h.y * D.x, 0.f);
            const ZtVector4 knee = w2 - p0;
            EXPECT_GT(knee.dot(N), -1e-5f) << i;
        } else if (want > reach + 1e-3f) {
            ++stretched;
            // Straight at the target: the knee on the line at distance a.
            const ZtVector4 along = toGoal * (1.f / d);
            EXPECT_TRUE(near4(w2, p0 + along * a, 2e-4f, true)) << i;
            if (!foot) EXPECT_TRUE(near4(w3, p0 + along * (a + b), 2e-4f, true)) << i;
            if (foot) EXPECT_TRUE(near4(w4, p0 + along * (a + b + c), 2e-4f, true)) << i;
        }
    }
    EXPECT_GT(reached, 200);
    EXPECT_GT(stretched, 40);
}

TEST_F(uModelProcLegTest, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcLegTest&);
    } cases[] = {
        {"target on the hip", [](uModelProcLegTest& t) { t.J(3).mTrans = t.J(4).mTrans = {0.1f, 1.f, 0.f, 0.f}; t.J(4).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcLegTest& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcLegTest& t) { t.J(1).mTrans = {0.f, 0.6f, -0.2f, 0.f}; t.J(4).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero thigh", [](uModelProcLegTest& t) { t.J(2).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero shin", [](uModelProcLegTest& t) { t.J(3).mOffset = {0.f, 0.f, 0.f, 0.f}; t.J(4).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"NaN target", [](uModelProcLegTest& t) { t.J(3).mTrans.x = t.J(4).mTrans.x = NAN; }},
    };
    for (u8 type : {3, 4, 13, 14}) {
        for (const auto& c : cases) {
            SetUp();
            J(3).mTrans = J(4).mTrans = {0.1f, 0.4f, 0.2f, 0.f};
            J(4).mAttr = 0x10;
            c.set(*this);
            const std::string before = snapshot(mModel);
            solve(type);
            EXPECT_TRUE(snapshot(mModel) == before) << c.name << " type " << int(type);
        }
    }
}

TEST_F(uModelProcLegTest, MissingChainJointsStopEverything) {
    // Numbers 254 and 0-2: the chain at 254 wraps through number 255, which
    // names no joint; a chain missing its last number stops as well.
    const u8 parents[5] = {255, 0, 1, 2, 3};
    const struct {
        const char* name;
        u8 numbers[5];
        u8 chain;
    } cases[] = {{"through 255", {10, 254, 0, 1, 2}, 254}, {"no effector", {10, 1, 2, 3, 7}, 1}};
    for (const auto& c : cases) {
        mModel.setJoints(5, parents, c.numbers);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = J(1).mTrans = {0.1f, 0.f, 0.f, 0.f};
        J(2).mOffset = J(3).mOffset = {0.f, -0.4f, 0.f, 0.f};
        J(3).mTrans = J(4).mTrans = {0.1f, 0.4f, 0.2f, 0.f};
        J(4).mOffset = {0.f, -0.1f, 0.1f, 0.f};
        const std::string before = snapshot(mModel);
        mModel.calcProcJoint3(&kIdentity.m[0][0], c.chain, 1.f, 1.f);
        mModel.calcProcJoint13(&kIdentity.m[0][0], c.chain, 1.f, 1.f);
        EXPECT_TRUE(snapshot(mModel) == before) << c.name;
        EXPECT_EQ(mModel.footCalls, 0) << c.name;
    }
}

} // namespace
