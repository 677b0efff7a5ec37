#include "collision/physics/units/uCnsRagdoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

ZtMatrix rx(f32 a) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[1][1] = std::cos(a), m.m[1][2] = std::sin(a), m.m[2][1] = -std::sin(a), m.m[2][2] = std::cos(a);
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
ZtMatrix moved(ZtMatrix m, f32 x, f32 y, f32 z) {
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}
ZtMatrix scaled(ZtMatrix m, f32 s) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] *= s;
    return m;
}
void expectNear(const ZtMatrix& a, const ZtMatrix& b, const std::string& what, f32 tol = 1e-4f) {
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(a.m[e / 4][e % 4], b.m[e / 4][e % 4], tol) << what << " element " << e;
}

struct FakeOwner : RagdollPoseOwner {
    u32 mode = MODE_PHYSICS;
    ZtMatrix pose[2] = {ZtMatrix::identity(), ZtMatrix::identity()};
    u32 asked = 0xFFFFFFFFu;
    u32 getRagdollMode() const override { return mode; }
    ZtMatrix getJointMatrixForBody(u32 body) override {
        asked = body;
        return pose[body & 1];
    }
};

class uCnsRagdollTest : public ::testing::Test {
protected:
    void SetUp() override {
        const u8 parents[2] = {255, 0};
        const u8 numbers[2] = {3, 7};
        mModel.setJoints(2, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        joint(0)->mWmat = moved(mul(rx(0.4f), rz(-0.9f)), 1.f, 2.f, 3.f);
        joint(1)->mWmat = moved(mul(rz(0.3f), joint(0)->mWmat), 1.f, 5.f, 3.f);
        mOwner.pose[1] = moved(mul(rx(1.2f), rz(0.5f)), -2.f, 0.5f, 4.f);
        mCns.mpOwner = &mOwner;
        mCns.mBodyIndex = 1;
        mCns.mEnable = true;
    }
    uModel::Joint* joint(u32 i) { return &mModel.getJointArray()[i]; }
    uModel mModel;
    FakeOwner mOwner;
    uCnsRagdoll mCns;
};

} // namespace

TEST_F(uCnsRagdollTest, FullWeightPutsTheJointWhereTheBodyIs) {
    mCns.calc(joint(1), &mModel);
    EXPECT_EQ(mOwner.asked, 1u);
    expectNear(mCns.mMat, mOwner.pose[1], "mMat");
    expectNear(joint(1)->mWmat, mOwner.pose[1], "joint");
}

TEST_F(uCnsRagdollTest, WeightBlendsTowardsTheAnimatedPose) {
    const ZtMatrix animated = joint(1)->mWmat;
    mCns.mBlendWeight = 0.f;
    mCns.calc(joint(1), &mModel);
    expectNear(joint(1)->mWmat, animated, "weight 0");

    // Half weight: the translation lies halfway between the two.
    mCns.mBlendWeight = 0.5f;
    joint(1)->mWmat = animated;
    mCns.calc(joint(1), &mModel);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(joint(1)->mWmat.m[3][k], 0.5f * (animated.m[3][k] + mOwner.pose[1].m[3][k]), 1e-4f) << k;
}

TEST_F(uCnsRagdollTest, ActsOnlyWhenEnabledWithAnOwnerInPhysicsOrBlendOut) {
    struct Case {
        const char* name;
        bool enable;
        bool owner;
        u32 mode;
        bool acts;
    };
    const Case cases[] = {
        {"physics", true, true, 0x20, true},
        {"blend out", true, true, 0x80, true},
        {"both", true, true, 0xA0, true},
        {"animation", true, true, 0x01, false},
        {"no mode", true, true, 0, false},
        {"disabled", false, true, 0x20, false},
        {"no owner", true, false, 0x20, false},
    };
    const ZtMatrix animated = joint(1)->mWmat;
    for (const Case& c : cases) {
        joint(1)->mWmat = animated;
        mOwner.mode = c.mode;
        mCns.mEnable = c.enable;
        mCns.mpOwner = c.owner ? &mOwner : nullptr;
        mCns.calc(joint(1), &mModel);
        if (c.acts)
            expectNear(joint(1)->mWmat, mOwner.pose[1], c.name);
        else
            EXPECT_EQ(joint(1)->mWmat, animated) << c.name;
    }
}

TEST_F(uCnsRagdollTest, ScaledJointKeepsItsAxisLengths) {
    joint(1)->mWmat = scaled(joint(1)->mWmat, 2.f);
    mCns.calc(joint(1), &mModel);
    ZtMatrix expected = scaled(mOwner.pose[1], 2.f);
    expected.m[3][0] = mOwner.pose[1].m[3][0], expected.m[3][1] = mOwner.pose[1].m[3][1];
    expected.m[3][2] = mOwner.pose[1].m[3][2];
    expectNear(joint(1)->mWmat, expected, "scaled joint");
}

TEST_F(uCnsRagdollTest, ParentScaleIsRemovedAndZeroScaleStaysFinite) {
    // A parent scaled by 3: the frame is normalised, so the body pose comes
    // through unchanged.
    joint(0)->mWmat = scaled(joint(0)->mWmat, 3.f);
    mCns.calc(joint(1), &mModel);
    expectNear(joint(1)->mWmat, mOwner.pose[1], "scaled parent");

    // A parent axis of zero length is kept, never divided.
    for (int j = 0; j < 3; ++j) joint(0)->mWmat.m[1][j] = 0.f;
    mCns.calc(joint(1), &mModel);
    for (int e = 0; e < 16; ++e) EXPECT_TRUE(std::isfinite(joint(1)->mWmat.m[e / 4][e % 4])) << e;
}

TEST_F(uCnsRagdollTest, RootJointIsPlacedAgainstTheModelsWorldMatrix) {
    mModel.mWmat = scaled(moved(rz(0.7f), 4.f, -1.f, 2.f), 2.f);
    mCns.mBodyIndex = 0;
    mOwner.pose[0] = moved(rx(0.25f), 6.f, 1.f, 0.f);
    mCns.calc(joint(0), &mModel);
    expectNear(joint(0)->mWmat, mOwner.pose[0], "root at full weight");
    // Half weight against the model frame: halfway between the model-relative
    // translations.
    joint(0)->mWmat = moved(rz(0.7f), 4.f, -1.f, 2.f);
    mCns.mBlendWeight = 0.5f;
    mCns.calc(joint(0), &mModel);
    EXPECT_NEAR(joint(0)->mWmat.m[3][0], 5.f, 1e-4f);
    EXPECT_NEAR(joint(0)->mWmat.m[3][1], 0.f, 1e-4f);
    EXPECT_NEAR(joint(0)->mWmat.m[3][2], 1.f, 1e-4f);
}

TEST_F(uCnsRagdollTest, JointNumberBindsAndRebinds) {
    mCns.setModel(&mModel);
    mCns.setJointNo(7);
    EXPECT_EQ(joint(1)->mpConstraint, mCns.getRecord());
    EXPECT_EQ(mCns.getJointNo(), 7u);
    mCns.setJointNo(3);
    EXPECT_EQ(joint(0)->mpConstraint, mCns.getRecord());
    EXPECT_EQ(joint(1)->mpConstraint, nullptr);
    mCns.remove();
    EXPECT_EQ(joint(0)->mpConstraint, nullptr);
    mCns.update();
    EXPECT_EQ(joint(0)->mpConstraint, mCns.getRecord());
}
