// Two-bone limbs along -Y with the joint post-process: types 7 to 10 and 41.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

class uModelProcLimbTest : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 4);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.2f, 0.f, 0.f, 0.f};
        J(1).mTrans = {-1.f, 0.f, 0.f, 0.f};
        J(2).mOffset = {0.f, -0.5f, 0.f, 0.f};
        J(3).mOffset = {0.f, -0.4f, 0.f, 0.f};
        J(3).mTrans = {0.2f, 0.3f, 0.1f, 0.f};
    }
    uModel::Joint& J(u32 i) { return mModel.getJointArray()[i]; }
    void solve(u8 type, const ZtMatrix& frame = kIdentity) {
        const f32* f = &frame.m[0][0];
        switch (type) {
        case 7: mModel.calcProcJoint7(f, 1, 1.f, 1.f, false); break;
        case 8: mModel.calcProcJoint7(f, 1, -1.f, 1.f, false); break;
        case 9: mModel.calcProcJoint7(f, 1, 1.f, -1.f, false); break;
        case 10: mModel.calcProcJoint7(f, 1, -1.f, -1.f, false); break;
        case 41: mModel.calcProcJoint7(f, 1, 1.f, 1.f, true); break;
        }
    }
    SolverModel mModel;
};

TEST_F(uModelProcLimbTest, WorkedCases) {
    const ZtVector4 none(9.f, 9.f, 9.f, 9.f);
    const ZtVector4 bent(0.2f, 0.626f, 0.3318f, 0.f), other(0.2f, 0.548f, -0.2138f, 0.f);
    const struct {
        const char* name;
        u8 type;
        ZtVector4 hint, effTrans, midAt, effAt;
        ZtVector4 upQuat, midQuat, effQuat, effLocal;
    } cases[] = {
        {"7", 7, {-1, 0, 0, 0}, {0.2f, 0.3f, 0.1f, 0}, bent, {0.2f, 0.3f, 0.1f, 0}, {-0.3549f, 0, 0, 0.9349f},
         {0.6225f, 0, 0, 0.7826f}, {-0.3042f, 0, 0, 0.9526f}, {0, -0.4f, 0, 0}},
        {"8", 8, {-1, 0, 0, 0}, {0.2f, 0.3f, 0.1f, 0}, other, {0.2f, 0.3f, 0.1f, 0}, none, none, none, {0, -0.4f, 0, 0}},
        {"9", 9, {-1, 0, 0, 0}, {0.2f, 0.3f, 0.1f, 0}, other, {0.2f, 0.3f, 0.1f, 0}, none, {-0.6225f, 0, 0, 0.7826f}, none,
         {0, -0.4f, 0, 0}},
        {"10", 10, {-1, 0, 0, 0}, {0.2f, 0.3f, 0.1f, 0}, bent, {0.2f, 0.3f, 0.1f, 0}, {0, 0.9349f, -0.3549f, 0},
         {-0.6225f, 0, 0, 0.7826f}, none, {0, -0.4f, 0, 0}},
        {"41 point in front", 41, {0.2f, 0, 1, 0}, {0.2f, 0.3f, 0.1f, 0}, bent, {0.2f, 0.3f, 0.1f, 0}, none, none, none, none},
        {"41 point behind", 41, {0.2f, 0, -1, 0}, {0.2f, 0.3f, 0.1f, 0}, other, {0.2f, 0.3f, 0.1f, 0}, none, none, none, none},
        {"exactly at full reach", 7, {-1, 0, 0, 0}, {0.2f, 0.1f, 0, 0}, {0.2f, 0.5f, 0, 0}, {0.2f, 0.1f, 0, 0}, {0, 0, 0, 1},
         {0, 0, 0, 1}, none, none},
        {"beyond reach", 7, {-1, 0, 0, 0}, {0.2f, -0.5f, 0.6f, 0}, {0.2f, 0.5358f, 0.1857f, 0}, {0.2f, 0.1644f, 0.3343f, 0},
         none, none, none, {0, -0.4f, 0, 0}},
        {"closer than the bones' difference", 7, {-1, 0, 0, 0}, {0.2f, 0.95f, 0, 0}, {0.2f, 0.5f, 0, 0}, {0.2f, 0.95f, 0, 0},
         none, none, none, {0, -0.45f, 0, 0}},
    };
    for (const auto& c : cases) {
        SetUp();
        J(1).mTrans = c.hint;
        J(3).mTrans = c.effTrans;
        solve(c.type);
        ASSERT_TRUE(allFinite(mModel)) << c.name;
        EXPECT_EQ(mModel.footCalls, 1) << c.name;
        mModel.footCalls = 0;
        EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.effAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(J(3).mWmat.getRow(3), {c.effAt.x, c.effAt.y, c.effAt.z, 1.f}, 2e-4f)) << c.name;
        EXPECT_TRUE(near4(J(1).mTrans, {0.2f, 0, 0, 0}, 1e-5f)) << c.name;
        EXPECT_TRUE(near4(J(2).mTrans, {0, -0.5f, 0, 0}, 1e-5f)) << c.name;
        if (c.upQuat.w != 9.f) EXPECT_TRUE(near4(J(1).mQuat, c.upQuat, 2e-4f)) << c.name;
        if (c.midQuat.w != 9.f) EXPECT_TRUE(near4(J(2).mQuat, c.midQuat, 2e-4f)) << c.name;
        if (c.effQuat.w != 9.f) EXPECT_TRUE(near4(J(3).mQuat, c.effQuat, 2e-4f)) << c.name;
        if (c.effLocal.w != 9.f) EXPECT_TRUE(near4(J(3).mTrans, c.effLocal, 2e-4f)) << c.name;
    }
}

TEST_F(uModelProcLimbTest, FootAdjustmentMovesTheTarget) {
    const ZtVector4 ground(0.2f, 0.35f, 0.2f, 0.f);
    mModel.clipTo = &ground;
    solve(7);
    EXPECT_TRUE(near4({mModel.footFrom.x, mModel.footFrom.y, mModel.footFrom.z, 0.f}, {0.2f, 1.f, 0.f, 0.f}, 1e-6f));
    EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), ground, 2e-4f, true));
}

TEST_F(uModelProcLimbTest, RandomChains) {
    std::mt19937 rng(73);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.2f, 0.6f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    const u8 pairs[2][2] = {{7, 8}, {9, 10}};
    int reached = 0, stretched = 0;
    for (int i = 0; i < 400; ++i) {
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
        ZtMatrix frame = kIdentity;
        frame.setRow(3, {u(rng), u(rng), u(rng), 1.f});
        ZtVector4 pos[2][4];
        for (int k = 0; k < 2; ++k) {
            SetUp();
            const f32 sx = k == 0 ? 1.f : -1.f; // the second type gets the data mirrored
            J(0).mQuat = k == 0 ? rootQuat : ZtVector4(rootQuat.x, -rootQuat.y, -rootQuat.z, rootQuat.w);
            J(0).mTrans = {rootTrans.x * sx, rootTrans.y, rootTrans.z, 0.f};
            J(1).mOffset = {upOffset.x * sx, upOffset.y, upOffset.z, 0.f};
            J(1).mTrans = {hint.x * sx, hint.y, hint.z, 0.f};
            J(2).mOffset = {0.f, -l1, 0.f, 0.f};
            J(3).mOffset = {0.f, -l2, 0.f, 0.f};
            J(3).mQuat = k == 0 ? effQuat : ZtVector4(effQuat.x, -effQuat.y, -effQuat.z, effQuat.w);
            ZtMatrix fr = frame;
            fr.m[3][0] *= sx;
            const ZtMatrix P = ZtMatrix::mul(localMatrix(J(0)), fr);
            const ZtVector4 p0 = P.transform({J(1).mOffset.x, J(1).mOffset.y, J(1).mOffset.z, 1.f});
            const ZtVector4 pw(p0.x, p0.y, p0.z, 0.f);
            const ZtVector4 gw = pw + ZtVector4(dir.x * sx, dir.y, dir.z, 0.f) * want;
            J(3).mTrans = {gw.x - fr.m[3][0], gw.y - fr.m[3][1], gw.z - fr.m[3][2], 0.f};
            const ZtVector4 hw = P.transform({J(1).mTrans.x, J(1).mTrans.y, J(1).mTrans.z, 0.f});
            const f32 side = (pair[k] == 7 || pair[k] == 9) ? 1.f : -1.f;
            const f32 bend = pair[k] <= 8 ? 1.f : -1.f;
            solve(pair[k], fr);
            ASSERT_TRUE(allFinite(mModel)) << i;
            for (u32 j = 0; j < 4; ++j) pos[k][j] = worldPos(mModel, j, fr);
            EXPECT_TRUE(near4(pos[k][1], pw, 1e-4f, true)) << i;
            EXPECT_NEAR(dist(pos[k][1], pos[k][2]), l1, 1e-4f) << i;
            if (!far) {
                EXPECT_NEAR(dist(pos[k][2], pos[k][3]), l2, 2e-4f) << i;
                EXPECT_TRUE(near4(pos[k][3], gw, 2e-4f, true)) << i;
                // The knee moves out towards bend sign x N, N = H x D with
                // H = -(side hint) and D = start - target.
                const ZtVector4 H(-hw.x * side, -hw.y * side, -hw.z * side, 0.f), D = pw - gw;
                const ZtVector4 N(H.y * D.z - H.z * D.y, H.z * D.x - H.x * D.z, H.x * D.y - H.y * D.x, 0.f);
                EXPECT_GT((pos[k][2] - pw).dot(N) * bend, 0.f) << i << " type " << int(pair[k]);
                if (k == 0) ++reached;
            } else {
                const ZtVector4 along = (gw - pw) * (1.f / want);
                EXPECT_TRUE(near4(pos[k][3], pw + along * reach, 2e-4f, true)) << i;
                if (k == 0) ++stretched;
            }
        }
        for (u32 j = 1; j < 4; ++j)
            EXPECT_TRUE(near4(pos[1][j], {-pos[0][j].x, pos[0][j].y, pos[0][j].z, 0.f}, 2e-4f, true))
                << i << " pair " << int(pair[0]) << " joint " << j;
    }
    EXPECT_GT(reached, 250);
    EXPECT_GT(stretched, 60);
}

TEST_F(uModelProcLimbTest, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcLimbTest&);
    } cases[] = {
        {"target on the upper joint", [](uModelProcLimbTest& t) { t.J(3).mTrans = {0.2f, 1.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcLimbTest& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcLimbTest& t) { t.J(1).mTrans = {0.f, 0.7f, -0.1f, 0.f}; }},
        {"zero upper bone", [](uModelProcLimbTest& t) { t.J(2).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero lower bone", [](uModelProcLimbTest& t) { t.J(3).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"NaN target", [](uModelProcLimbTest& t) { t.J(3).mTrans.z = NAN; }},
    };
    for (u8 type : {7, 8, 9, 10}) {
        for (const auto& c : cases) {
            SetUp();
            J(3).mAttr = 0x10;
            c.set(*this);
            const std::string before = snapshot(mModel);
            solve(type);
            EXPECT_TRUE(snapshot(mModel) == before) << c.name << " type " << int(type);
        }
    }
    // Type 41: the hint point on the target line.
    SetUp();
    J(1).mTrans = {0.2f, -1.4f, 0.2f, 0.f}; // p0 + 2 (t - p0), in parent space
    const std::string before = snapshot(mModel);
    solve(41);
    EXPECT_TRUE(snapshot(mModel) == before);
}

} // namespace
