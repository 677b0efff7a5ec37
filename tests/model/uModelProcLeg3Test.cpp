// Three-bone legs with shared-out bend: types 11 and 12.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

f32 length3(const ZtVector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

class uModelProcLeg3Test : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 5);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.2f, 0.f, 0.f, 0.f};
        J(1).mTrans = {0.f, 0.f, 1.f, 0.f};
        J(2).mOffset = J(3).mOffset = {0.f, -0.5f, 0.f, 0.f};
        J(4).mOffset = {0.f, -0.3f, 0.f, 0.f};
        J(4).mTrans = {0.2f, 0.3f, 0.1f, 0.f};
    }
    uModel::Joint& J(u32 i) { return mModel.getJointArray()[i]; }
    void solve(u8 type, const ZtMatrix& frame = kIdentity) {
        mModel.calcProcJoint11(&frame.m[0][0], 1, type == 11 ? 1.f : -1.f, 1.f);
    }
    SolverModel mModel;
};

TEST_F(uModelProcLeg3Test, WorkedCases) {
    const ZtVector4 none(9.f, 9.f, 9.f, 9.f);
    const struct {
        const char* name;
        u8 type;
        ZtVector4 effTrans, midAt, lowAt, effAt, lowLocal, effLocal;
    } cases[] = {
        {"11", 11, {0.2f, 0.3f, 0.1f, 0}, {0.2386f, 0.6297f, 0.3338f, 0}, {0.2771f, 0.0130f, 0.1410f, 0}, {0.2f, 0.3f, 0.1f, 0},
         {0.5562f, -0.1576f, 0.2914f, 0}, {0, -0.3f, 0, 0}},
        {"12 mirrors across x = 0.2", 12, {0.2f, 0.3f, 0.1f, 0}, {0.1614f, 0.6297f, 0.3338f, 0}, {0.1229f, 0.0130f, 0.1410f, 0},
         {0.2f, 0.3f, 0.1f, 0}, {-0.5562f, -0.1576f, 0.2914f, 0}, {0, -0.3f, 0, 0}},
        // Full reach 1.3 straight down from (0.2, 1, 0).
        {"exactly at full reach", 11, {0.2f, -0.3f, 0.f, 0}, {0.2f, 0.5f, 0.f, 0}, {0.2f, 0.f, 0.f, 0}, {0.2f, -0.3f, 0.f, 0},
         {0, -0.5f, 0, 0}, {0, -0.3f, 0, 0}},
        {"beyond reach", 11, {0.2f, -1.6f, 0.f, 0}, {0.2f, 0.5f, 0.f, 0}, {0.2f, 0.f, 0.f, 0}, {0.2f, -0.3f, 0.f, 0}, none,
         {0, -0.3f, 0, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        J(4).mTrans = c.effTrans;
        solve(c.type);
        ASSERT_TRUE(allFinite(mModel)) << c.name;
        EXPECT_EQ(mModel.footCalls, 1) << c.name;
        mModel.footCalls = 0;
        EXPECT_TRUE(near4(worldPos(mModel, 1, kIdentity), {0.2f, 1.f, 0.f, 0.f}, 1e-5f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.lowAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 4, kIdentity), c.effAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(J(4).mWmat.getRow(3), {c.effAt.x, c.effAt.y, c.effAt.z, 1.f}, 2e-4f)) << c.name;
        EXPECT_TRUE(near4(J(1).mTrans, {0.2f, 0, 0, 0}, 1e-5f)) << c.name;
        EXPECT_TRUE(near4(J(2).mTrans, {0, -0.5f, 0, 0}, 1e-5f)) << c.name;
        if (c.lowLocal.w != 9.f) EXPECT_TRUE(near4(J(3).mTrans, c.lowLocal, 2e-4f)) << c.name;
        EXPECT_TRUE(near4(J(4).mTrans, c.effLocal, 2e-4f)) << c.name;
        // The middle joint turns about its own X axis only.
        EXPECT_NEAR(J(2).mQuat.y, 0.f, 1e-6f);
        EXPECT_NEAR(J(2).mQuat.z, 0.f, 1e-6f);
    }
}

TEST_F(uModelProcLeg3Test, RandomChains) {
    std::mt19937 rng(91);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.15f, 0.4f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    int reached = 0, stretched = 0;
    for (int i = 0; i < 300; ++i) {
        const ZtVector4 rootQuat = randQuat(), rootTrans(u(rng), u(rng), u(rng), 0.f);
        const ZtVector4 upOffset(u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f, 0.f);
        const ZtVector4 hint(u(rng), u(rng), u(rng), 0.f), effQuat = randQuat();
        const f32 m1 = len(rng), m2 = len(rng), c = len(rng);
        const f32 a = m1 + m2, inner = std::fabs(a - c) + 0.05f, reach = a + c;
        const bool far = i % 5 == 0;
        const f32 want = far ? reach * 1.3f : inner + (reach * 0.95f - inner) * (u(rng) * 0.5f + 0.5f);
        ZtVector4 dir(u(rng), u(rng), u(rng), 0.f);
        dir = dir * (1.f / std::sqrt(dir.dot(dir)));
        ZtVector4 pos[2][5];
        for (int k = 0; k < 2; ++k) {
            SetUp();
            const f32 sx = k == 0 ? 1.f : -1.f; // type 12 gets the data mirrored
            J(0).mQuat = k == 0 ? rootQuat : ZtVector4(rootQuat.x, -rootQuat.y, -rootQuat.z, rootQuat.w);
            J(0).mTrans = {rootTrans.x * sx, rootTrans.y, rootTrans.z, 0.f};
            J(1).mOffset = {upOffset.x * sx, upOffset.y, upOffset.z, 0.f};
            J(1).mTrans = {hint.x * sx, hint.y, hint.z, 0.f};
            J(2).mOffset = {0.f, -m1, 0.f, 0.f};
            J(3).mOffset = {0.f, -m2, 0.f, 0.f};
            J(4).mOffset = {0.f, -c, 0.f, 0.f};
            J(4).mQuat = k == 0 ? effQuat : ZtVector4(effQuat.x, -effQuat.y, -effQuat.z, effQuat.w);
            const ZtMatrix P = localMatrix(J(0));
            const ZtVector4 p0 = P.transform({J(1).mOffset.x, J(1).mOffset.y, J(1).mOffset.z, 1.f});
            const ZtVector4 pw(p0.x, p0.y, p0.z, 0.f);
            const ZtVector4 gw = pw + ZtVector4(dir.x * sx, dir.y, dir.z, 0.f) * want;
            J(4).mTrans = gw;
            solve(k == 0 ? 11 : 12);
            ASSERT_TRUE(allFinite(mModel)) << i;
            for (u32 j = 0; j < 5; ++j) pos[k][j] = worldPos(mModel, j, kIdentity);
            // The upper joint tilts about its parent's X axis through the
            // parent's origin: it keeps its distance from that origin.
            EXPECT_NEAR(dist(pos[k][1], pos[k][0]), length3(upOffset), 1e-4f) << i;
            EXPECT_NEAR(dist(pos[k][1], pos[k][2]), m1, 1e-4f) << i;
            EXPECT_NEAR(dist(pw, pos[k][3]), a, 2e-4f) << i << ": the lower joint at the triangle corner";
            EXPECT_NEAR(dist(pos[k][3], pos[k][4]), c, 2e-4f) << i;
            if (!far) {
                EXPECT_TRUE(near4(pos[k][4], gw, 2e-4f, true)) << i;
                if (k == 0) ++reached;
            } else {
                const ZtVector4 along = (gw - pw) * (1.f / want);
                EXPECT_TRUE(near4(pos[k][3], pw + along * a, 2e-4f, true)) << i;
                EXPECT_TRUE(near4(pos[k][4], pw + along * reach, 2e-4f, true)) << i;
                if (k == 0) ++stretched;
            }
        }
        for (u32 j = 1; j < 5; ++j)
            EXPECT_TRUE(near4(pos[1][j], {-pos[0][j].x, pos[0][j].y, pos[0][j].z, 0.f}, 2e-4f, true)) << i << " joint " << j;
    }
    EXPECT_GT(reached, 180);
    EXPECT_GT(stretched, 40);
}

TEST_F(uModelProcLeg3Test, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcLeg3Test&);
    } cases[] = {
        {"target on the upper joint", [](uModelProcLeg3Test& t) { t.J(4).mTrans = {0.2f, 1.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcLeg3Test& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcLeg3Test& t) { t.J(1).mTrans = {0.f, 0.7f, -0.1f, 0.f}; }},
        {"zero thigh and shin", [](uModelProcLeg3Test& t) { t.J(2).mOffset = t.J(3).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero foot", [](uModelProcLeg3Test& t) { t.J(4).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"NaN target", [](uModelProcLeg3Test& t) { t.J(4).mTrans.x = NAN; }},
    };
    for (u8 type : {11, 12}) {
        for (const auto& c : cases) {
            SetUp();
            J(4).mAttr = 0x10;
            c.set(*this);
            const std::string before = snapshot(mModel);
            solve(type);
            EXPECT_TRUE(snapshot(mModel) == before) << c.name << " type " << int(type);
        }
    }
}

} // namespace
