#include "model/uCnsJointOffset.h"

#include "model/constraint/rCnsJointOffset.h"
#include "model/rModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Row-vector elementary rotations, written out here as the reference.
ZtMatrix rx(f32 a) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a), m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
    return m;
}
ZtMatrix ry(f32 b) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = std::cos(b), m.m[0][2] = -std::sin(b), m.m[2][0] = std::sin(b), m.m[2][2] = std::cos(b);
    return m;
}
ZtMatrix rz(f32 c) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = std::cos(c), m.m[0][1] = std::sin(c), m.m[1][0] = -std::sin(c), m.m[1][1] = std::cos(c);
    return m;
}

ZtMatrix mul(const ZtMatrix& a, const ZtMatrix& b) {
    ZtMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            f32 s = 0.f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// A rigid parent frame and an animated local frame with axis scales.
ZtMatrix parentFrame() {
    ZtMatrix p = mul(mul(rx(0.3f), ry(-0.7f)), rz(1.1f));
    p.m[3][0] = 1.f, p.m[3][1] = 2.f, p.m[3][2] = -3.f;
    return p;
}
ZtMatrix animatedLocal(const f32 scale[3]) {
    ZtMatrix l = mul(mul(rz(0.4f), rx(-0.2f)), ry(0.9f));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) l.m[i][j] *= scale[i];
    l.m[3][0] = 0.5f, l.m[3][1] = -0.25f, l.m[3][2] = 2.f;
    return l;
}

class uCnsJointOffsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        const u8 parents[2] = {255, 0};
        const u8 numbers[2] = {3, 7};
        mModel.setJoints(2, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        joint(0)->mWmat = parentFrame();
    }
    uModel::Joint* joint(u32 i) { return &mModel.getJointArray()[i]; }
    // Runs calc on joint 1 set to `local` under the parent; returns the
    // joint's new local matrix (world times the parent's inverse).
    ZtMatrix run(const ZtMatrix& local) {
        joint(1)->mWmat = mul(local, parentFrame());
        mCns.calc(joint(1), &mModel);
        ZtMatrix inv;
        inv.inverse(parentFrame());
        return mul(joint(1)->mWmat, inv);
    }
    uModel mModel;
    uCnsJointOffset mCns;
};

void expectNear(const ZtMatrix& a, const ZtMatrix& b, const std::string& what, f32 tol = 1e-4f) {
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(a.m[e / 4][e % 4], b.m[e / 4][e % 4], tol) << what << " element " << e;
}

TEST_F(uCnsJointOffsetTest, EulerOrdersTurnTheJointInItsOwnFrame) {
    const f32 deg = 0.0174532924f;
    const f32 a = 20.f, b = -35.f, c = 50.f;
    const ZtMatrix X = rx(a * deg), Y = ry(b * deg), Z = rz(c * deg);
    const ZtMatrix R[8] = {mul(mul(X, Y), Z), mul(mul(X, Z), Y), mul(mul(Y, X), Z), mul(mul(Y, Z), X),
                           mul(mul(Z, X), Y), mul(mul(Z, Y), X), ZtMatrix::identity(), ZtMatrix::identity()};
    const u32 orders[8] = {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFF};
    const f32 scale[3] = {1.5f, 0.8f, 2.f};
    const ZtMatrix L = animatedLocal(scale);
    for (u32 k = 0; k < 8; ++k) {
        mCns.mOrder = orders[k];
        mCns.mRot = {a, b, c};
        mCns.mBlendWeight = 1.f;
        // Unit rows of L, turned by R, given back their scales.
        ZtMatrix N = L;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) N.m[i][j] /= scale[i];
        N.m[3][0] = N.m[3][1] = N.m[3][2] = 0.f;
        ZtMatrix expect = mul(R[k], N);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) expect.m[i][j] *= scale[i];
        for (int j = 0; j < 4; ++j) expect.m[3][j] = L.m[3][j];
        const ZtMatrix got = run(L);
        expectNear(got, expect, "order " + std::to_string(orders[k]));
        for (int e = 0; e < 16; ++e) ASSERT_TRUE(std::isfinite(joint(1)->mWmat.m[e / 4][e % 4]));
    }
}

TEST_F(uCnsJointOffsetTest, WeightFadesRotationScaleAndTranslation) {
    const f32 scale[3] = {1.f, 2.f, 0.5f};
    const ZtMatrix L = animatedLocal(scale);
    const struct {
        f32 w;
        ZtVector3 rot, scl, trans;
        f32 rowScale[3];
        f32 dt[3];
        bool unturned; // the rotation part must equal L's
    } cases[] = {
        {0.f, {10.f, 80.f, -30.f}, {3.f, 3.f, 3.f}, {5.f, 5.f, 5.f}, {1.f, 2.f, 0.5f}, {0.f, 0.f, 0.f}, true},
        {0.5f, {0.f, 0.f, 0.f}, {2.f, 1.f, 1.f}, {2.f, -4.f, 6.f}, {1.5f, 2.f, 0.5f}, {1.f, -2.f, 3.f}, true},
        {0.25f, {0.f, 0.f, 0.f}, {1.f, 1.f, 1.f}, {0.f, 0.f, 0.f}, {1.f, 2.f, 0.5f}, {0.f, 0.f, 0.f}, true},
        {1.f, {0.f, 0.f, 0.f}, {1.f, 3.f, 0.f}, {0.f, 0.f, 1.f}, {1.f, 6.f, 0.f}, {0.f, 0.f, 1.f}, false},
    };
    for (const auto& c : cases) {
        mCns.mBlendWeight = c.w;
        mCns.mRot = c.rot;
        mCns.mScl = c.scl;
        mCns.mTrans = c.trans;
        const ZtMatrix got = run(L);
        const std::string what = "w " + std::to_string(c.w);
        for (int i = 0; i < 3; ++i) {
            const f32 len = std::sqrt(got.m[i][0] * got.m[i][0] + got.m[i][1] * got.m[i][1] + got.m[i][2] * got.m[i][2]);
            EXPECT_NEAR(len, c.rowScale[i], 1e-4f) << what << " row " << i;
            if (c.unturned && c.rowScale[i] > 0.f)
                for (int j = 0; j < 3; ++j)
                    EXPECT_NEAR(got.m[i][j] / c.rowScale[i], L.m[i][j] / scale[i], 1e-4f) << what;
        }
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[3][j], L.m[3][j] + c.dt[j], 1e-4f) << what;
    }
}

TEST_F(uCnsJointOffsetTest, PartialWeightTurnsTheShorterWay) {
    const f32 deg = 0.0174532924f;
    for (f32 angle : {-179.f, 179.f, -120.f, 100.f}) {
        mCns.mRot = {0.f, 0.f, angle};
        mCns.mBlendWeight = 0.5f;
        const ZtMatrix got = run(ZtMatrix::identity());
        expectNear(got, rz(angle * 0.5f * deg), "angle " + std::to_string(angle), 1e-3f);
    }
}

TEST_F(uCnsJointOffsetTest, ZeroScaleRowStaysFinite) {
    const f32 scale[3] = {1.f, 0.f, 1.f};
    mCns.mRot = {30.f, 40.f, 50.f};
    mCns.mBlendWeight = 0.7f;
    run(animatedLocal(scale));
    for (int e = 0; e < 16; ++e) EXPECT_TRUE(std::isfinite(joint(1)->mWmat.m[e / 4][e % 4])) << e;
}

TEST_F(uCnsJointOffsetTest, RootJointUsesTheModelsWorldMatrix) {
    mModel.mWmat = parentFrame();
    joint(0)->mWmat = mul(ry(0.5f), parentFrame());
    mCns.mTrans = {0.f, 1.f, 0.f};
    mCns.mBlendWeight = 1.f;
    mCns.calc(joint(0), &mModel);
    ZtMatrix inv;
    inv.inverse(parentFrame());
    const ZtMatrix local = mul(joint(0)->mWmat, inv);
    EXPECT_NEAR(local.m[3][1], 1.f, 1e-5f);
    mCns.mEnable = false;
    const ZtMatrix before = joint(0)->mWmat;
    mCns.calc(joint(0), &mModel);
    EXPECT_EQ(joint(0)->mWmat, before);
}

TEST_F(uCnsJointOffsetTest, ResourceCopiesValuesAndAttaches) {
    auto* res = static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance());
    res->mOrder = 2;
    res->mRot = {1.f, 2.f, 3.f};
    res->mScl = {2.f, 2.f, 2.f};
    res->mTrans = {4.f, 5.f, 6.f};
    res->mJoint = 7;
    res->mPri = 55;
    mCns.setModel(&mModel);
    mCns.setResource(res);
    EXPECT_EQ(mCns.getResource(), res);
    EXPECT_EQ(mCns.mOrder, 2u);
    EXPECT_EQ(mCns.mRot, ZtVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(mCns.mTrans, ZtVector3(4.f, 5.f, 6.f));
    EXPECT_EQ(mCns.getPriority(), 55u);
    EXPECT_EQ(mCns.getParentJoint(), joint(1));
    // The resource already held is not read again.
    mCns.mOrder = 9;
    mCns.setResource(res);
    EXPECT_EQ(mCns.mOrder, 9u);
    // Another class of resource is ignored.
    auto* other = static_cast<rModel*>(rModel::DTI.newInstance());
    mCns.setResource(other);
    EXPECT_EQ(mCns.getResource(), res);
    other->release();
    // A joint number the model lacks leaves it detached.
    mCns.setJointNo(200);
    EXPECT_EQ(mCns.getParentJoint(), nullptr);
    mCns.setup(&mModel, 3, 10);
    EXPECT_EQ(mCns.getParentJoint(), joint(0));
    mCns.setJoints(nullptr, 0);
    EXPECT_EQ(mCns.getParentJoint(), joint(0));
    mCns.setJoints(joint(1), 1);
    EXPECT_EQ(mCns.getParentJoint(), joint(1));
    mCns.remove();
    mCns.setResource(nullptr);
    EXPECT_EQ(mCns.getResource(), nullptr);
    res->release();
}

} // namespace
