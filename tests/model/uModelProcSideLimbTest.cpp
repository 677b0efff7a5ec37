// Two-bone limbs along X bending about Z: types 42 and 43.
#include "tests/model/ProcSolverKit.h"

#include <random>

using namespace proctest;

namespace {

const ZtMatrix kIdentity = ZtMatrix::identity();

class uModelProcSideLimbTest : public ::testing::Test {
public:
    void SetUp() override {
        makeChain(mModel, 4);
        J(0).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(1).mOffset = {0.2f, 0.f, 0.f, 0.f};
        J(1).mTrans = {0.f, 1.f, 0.f, 0.f};
        J(2).mOffset = {-0.5f, 0.f, 0.f, 0.f};
        J(3).mOffset = {-0.4f, 0.f, 0.f, 0.f};
        J(3).mTrans = {0.9f, 1.f, 0.1f, 0.f};
    }
    // Bones along +X for type 42.
    void bonesFor(u8 type) {
        const f32 s = type == 42 ? -1.f : 1.f;
        J(2).mOffset.x = -s * std::fabs(J(2).mOffset.x);
        J(3).mOffset.x = -s * std::fabs(J(3).mOffset.x);
    }
    uModel::Joint& J(u32 i) { return mModel.getJointArray()[i]; }
    void solve(u8 type, const ZtMatrix& frame = kIdentity) {
        mModel.calcProcJoint42(&frame.m[0][0], 1, type == 42 ? -1.f : 1.f);
    }
    SolverModel mModel;
};

TEST_F(uModelProcSideLimbTest, WorkedCases) {
    const ZtVector4 none(9.f, 9.f, 9.f, 9.f), target(0.9f, 1.f, 0.1f, 0.f);
    const ZtVector4 above(0.613f, 1.2756f, 0.059f, 0.f), front(0.574f, 1.f, 0.3318f, 0.f);
    const struct {
        const char* name;
        u8 type;
        ZtVector4 hint, effTrans, midAt, effAt, upQuat, midQuat, effQuat;
    } cases[] = {
        {"43", 43, {0, 1, 0, 0}, {0.9f, 1, 0.1f, 0}, above, target, {-0.287f, 0.9553f, -0.0204f, 0.0679f},
         {0, 0, 0.6225f, 0.7826f}, {0.37f, 0.9263f, 0.0263f, -0.0658f}},
        {"42", 42, {0, 1, 0, 0}, {0.9f, 1, 0.1f, 0}, above, target, {-0.0204f, -0.0679f, 0.287f, 0.9553f},
         {0, 0, -0.6225f, 0.7826f}, {-0.0263f, 0.0658f, 0.37f, 0.9263f}},
        {"43 hint +z", 43, {0, 0, 1, 0}, {0.9f, 1, 0.1f, 0}, front, target, none, none, none},
        {"42 hint +z", 42, {0, 0, 1, 0}, {0.9f, 1, 0.1f, 0}, front, target, none, none, none},
        {"43 beyond reach", 43, {0, 1, 0, 0}, {1.9f, 1, 0.1f, 0}, {0.6991f, 1, 0.0294f, 0}, {1.0984f, 1, 0.0528f, 0},
         {0, 0.9996f, 0, 0.0294f}, {0, 0, 0, 1}, none},
        {"42 beyond reach", 42, {0, 1, 0, 0}, {1.9f, 1, 0.1f, 0}, {0.6991f, 1, 0.0294f, 0}, {1.0984f, 1, 0.0528f, 0},
         {0, -0.0294f, 0, 0.9996f}, {0, 0, 0, 1}, none},
    };
    for (const auto& c : cases) {
        SetUp();
        bonesFor(c.type);
        J(1).mTrans = c.hint;
        J(3).mTrans = c.effTrans;
        const ZtVector4 midOffset = J(2).mOffset, effOffset = J(3).mOffset;
        solve(c.type);
        ASSERT_TRUE(allFinite(mModel)) << c.name;
        EXPECT_EQ(mModel.footCalls, 1) << c.name;
        mModel.footCalls = 0;
        EXPECT_TRUE(near4(worldPos(mModel, 2, kIdentity), c.midAt, 6e-4f, true)) << c.name;
        EXPECT_TRUE(near4(worldPos(mModel, 3, kIdentity), c.effAt, 2e-4f, true)) << c.name;
        EXPECT_TRUE(near4(J(3).mWmat.getRow(3), {c.effAt.x, c.effAt.y, c.effAt.z, 1.f}, 2e-4f)) << c.name;
        EXPECT_TRUE(near4(J(1).mTrans, {0.2f, 0, 0, 0}, 1e-5f)) << c.name;
        EXPECT_TRUE(near4(J(2).mTrans, midOffset, 1e-5f)) << c.name;
        EXPECT_TRUE(near4(J(3).mTrans, effOffset, 2e-4f)) << c.name;
        if (c.upQuat.w != 9.f) EXPECT_TRUE(near4(J(1).mQuat, c.upQuat, 2e-4f)) << c.name;
        if (c.midQuat.w != 9.f) EXPECT_TRUE(near4(J(2).mQuat, c.midQuat, 2e-4f)) << c.name;
        if (c.effQuat.w != 9.f) EXPECT_TRUE(near4(J(3).mQuat, c.effQuat, 2e-4f)) << c.name;
    }
}

// Random chains: both types reach the target, keep their bones, bend the
// middle joint out towards the hint and put it at the same place.
TEST_F(uModelProcSideLimbTest, RandomChains) {
    std::mt19937 rng(151);
    std::uniform_real_distribution<f32> u(-1.f, 1.f), len(0.2f, 0.6f);
    auto randQuat = [&] {
        ZtVector4 q(u(rng), u(rng), u(rng), u(rng));
        return q * (1.f / std::sqrt(q.dot(q)));
    };
    int reached = 0, stretched = 0;
    for (int i = 0; i < 300; ++i) {
        const ZtVector4 rootQuat = randQuat(), rootTrans(u(rng), u(rng), u(rng), 0.f);
        const ZtVector4 upOffset(u(rng) * 0.3f, u(rng) * 0.3f, u(rng) * 0.3f, 0.f);
        const ZtVector4 hint(u(rng), u(rng), u(rng), 0.f), effQuat = randQuat();
        const f32 l1 = len(rng), l2 = len(rng);
        const f32 inner = std::fabs(l1 - l2) + 0.05f, reach = l1 + l2;
        const bool far = i % 5 == 0;
        const f32 want = far ? reach * 1.3f : inner + (reach * 0.95f - inner) * (u(rng) * 0.5f + 0.5f);
        ZtVector4 dir(u(rng), u(rng), u(rng), 0.f);
        dir = dir * (1.f / std::sqrt(dir.dot(dir)));
        ZtVector4 mids[2];
        for (int k = 0; k < 2; ++k) {
            const u8 type = k == 0 ? 43 : 42;
            SetUp();
            J(0).mQuat = rootQuat;
            J(0).mTrans = rootTrans;
            J(1).mOffset = upOffset;
            J(1).mTrans = hint;
            J(2).mOffset = {-l1, 0.f, 0.f, 0.f};
            J(3).mOffset = {-l2, 0.f, 0.f, 0.f};
            bonesFor(type);
            J(3).mQuat = effQuat;
            const ZtMatrix P = localMatrix(J(0));
            const ZtVector4 p = P.transform({upOffset.x, upOffset.y, upOffset.z, 1.f});
            const ZtVector4 pw(p.x, p.y, p.z, 0.f), gw = pw + dir * want;
            const ZtVector4 hw = P.transform({hint.x, hint.y, hint.z, 0.f});
            J(3).mTrans = gw;
            solve(type);
            ASSERT_TRUE(allFinite(mModel)) << i;
            const ZtVector4 w1 = worldPos(mModel, 1, kIdentity), w2 = worldPos(mModel, 2, kIdentity);
            const ZtVector4 w3 = worldPos(mModel, 3, kIdentity);
            mids[k] = w2;
            EXPECT_TRUE(near4(w1, pw, 1e-4f, true)) << i;
            EXPECT_NEAR(dist(w1, w2), l1, 1e-4f) << i;
            EXPECT_NEAR(dist(w2, w3), l2, 2e-4f) << i;
            if (!far) {
                EXPECT_TRUE(near4(w3, gw, 2e-4f, true)) << i << " type " << int(type);
                const ZtVector4 knee = w2 - pw;
                const ZtVector4 kneeAcross = knee - dir * knee.dot(dir), hintAcross = hw - dir * hw.dot(dir);
                EXPECT_GT(kneeAcross.dot(hintAcross), 0.f) << i << " type " << int(type);
                if (k == 0) ++reached;
            } else {
                EXPECT_TRUE(near4(w3, pw + dir * reach, 2e-4f, true)) << i;
                if (k == 0) ++stretched;
            }
        }
        EXPECT_TRUE(near4(mids[0], mids[1], 2e-4f, true)) << i;
    }
    EXPECT_GT(reached, 180);
    EXPECT_GT(stretched, 40);
}

TEST_F(uModelProcSideLimbTest, DegenerateGeometryWritesNothing) {
    const struct {
        const char* name;
        void (*set)(uModelProcSideLimbTest&);
    } cases[] = {
        {"target on the upper joint", [](uModelProcSideLimbTest& t) { t.J(3).mTrans = {0.2f, 1.f, 0.f, 0.f}; }},
        {"zero hint", [](uModelProcSideLimbTest& t) { t.J(1).mTrans = {0.f, 0.f, 0.f, 0.f}; }},
        {"hint along the target line", [](uModelProcSideLimbTest& t) { t.J(1).mTrans = {0.7f, 0.f, 0.1f, 0.f}; }},
        {"zero upper bone", [](uModelProcSideLimbTest& t) { t.J(2).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"zero lower bone", [](uModelProcSideLimbTest& t) { t.J(3).mOffset = {0.f, 0.f, 0.f, 0.f}; }},
        {"NaN target", [](uModelProcSideLimbTest& t) { t.J(3).mTrans.x = NAN; }},
    };
    for (u8 type : {42, 43}) {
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
