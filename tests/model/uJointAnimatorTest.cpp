// The joint animator base (through the chain unit, its concrete kind):
// buffers per target, capture, blend towards the identity, write-back and
// world shifts, against hand-worked poses.
#include "model/uChain.h"
#include "model/uModel.h"
#include "tests/model/chain/ChainJobKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr f32 kH = 0.70710678f; // sin 45°, cos 45°

// The row-vector rotation of `deg` degrees about +z with translation t.
ZtMatrix rotZ(f32 deg, const ZtVector3& t, f32 scale = 1.f) {
    const f32 r = deg * 3.14159265f / 180.f;
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = std::cos(r) * scale;
    m.m[0][1] = std::sin(r) * scale;
    m.m[1][0] = -std::sin(r) * scale;
    m.m[1][1] = std::cos(r) * scale;
    m.m[2][2] = scale;
    m.setRow(3, {t.x, t.y, t.z, 1.f});
    return m;
}

void expectMatrix(const ZtMatrix& a, const ZtMatrix& b, const char* what) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

void expectQuat(const ZtVector4& a, const ZtVector4& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
    EXPECT_NEAR(a.w, b.w, 1e-5f) << what;
}

class uJointAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        mModel.reset(static_cast<uModel*>(uModel::DTI.newInstance()));
        ASSERT_NE(mModel, nullptr);
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {5, 7, 9};
        mModel->setJoints(3, parents, numbers);
        mModel->setBeFlag(cUnit::STATE_ACTIVE);
        mUnit.reset(static_cast<uChain*>(uChain::DTI.newInstance()));
        ASSERT_NE(mUnit, nullptr);
        // Joint 1: a quarter turn about z, scale 2, at (1, 2, 3).
        uModel::Joint* j = mModel->getJointArray();
        j[0].mWmat = ZtMatrix::identity();
        j[1].mWmat = rotZ(90.f, {1.f, 2.f, 3.f}, 2.f);
        j[1].mQuat = {0.f, 0.f, kH, kH};
        j[2].mWmat = rotZ(90.f, {1.f, 2.f, 3.f});
        j[2].mQuat = {0.f, 0.f, kH, kH};
    }
    std::unique_ptr<uModel> mModel;
    std::unique_ptr<uChain> mUnit;
};

TEST_F(uJointAnimatorTest, TargetBuffersAndTables) {
    uJointAnimator& a = *mUnit;
    EXPECT_EQ(a.mBlendRatio, 1.f);
    EXPECT_EQ(a.mJointNum, 0u);
    // A shift before any target changes nothing (and does not crash).
    a.translate(ZtVector3(1.f, 1.f, 1.f));
    a.moveAfter();
    EXPECT_EQ(a.mbCaptured, 0);
    a.setTargetModel(mModel.get());
    EXPECT_EQ(a.mJointNum, 3u);
    ASSERT_NE(a.mpJointNoTable, nullptr);
    EXPECT_EQ(a.mpJointNoTable[5], 0);
    EXPECT_EQ(a.mpJointNoTable[9], 2);
    EXPECT_EQ(a.mpJointNoTable[6], 255);
    // Without a model resource both rest tables are the identity.
    for (u32 i = 0; i < 3; ++i) {
        expectMatrix(a.mpRestLocal[i], ZtMatrix::identity(), "rest local");
        expectMatrix(a.mpRestSecond[i], ZtMatrix::identity(), "rest second");
    }
    a.setTargetModel(nullptr);
    EXPECT_EQ(a.mJointNum, 0u);
    EXPECT_EQ(a.mpBasePose, nullptr);
    EXPECT_EQ(a.mpJointNoTable, nullptr);
}

TEST_F(uJointAnimatorTest, CaptureTakesMatrixScaleRotationAndPosition) {
    uJointAnimator& a = *mUnit;
    a.setTargetModel(mModel.get());
    a.moveAfter();
    ASSERT_EQ(a.mbCaptured, 1);
    const auto& p = a.mpBasePose[1];
    expectMatrix(p.mMatrix, rotZ(90.f, {1.f, 2.f, 3.f}, 2.f), "base");
    expectMatrix(a.mpWorkPose[1].mMatrix, p.mMatrix, "work");
    // Scale flag clear: unit scale even for the scaled joint.
    expectQuat(p.mScale, {1.f, 1.f, 1.f, 0.f}, "scale");
    expectQuat(p.mQuat, {0.f, 0.f, kH, kH}, "rotation");
    expectQuat(p.mPos, {1.f, 2.f, 3.f, 0.f}, "position");
    // A layer animating scale: the row lengths.
    mModel->mMotion[3].mAttr |= 0x40;
    a.moveAfter();
    expectQuat(a.mpBasePose[1].mScale, {2.f, 2.f, 2.f, 0.f}, "scaled");
    // A dead target is not captured.
    mModel->setBeFlag(cUnit::STATE_KILL);
    a.moveAfter();
    EXPECT_EQ(a.mbCaptured, 0);
}

TEST_F(uJointAnimatorTest, BlendTowardsTheIdentityByTheRatio) {
    uJointAnimator& a = *mUnit;
    a.setTargetModel(mModel.get());
    const ZtMatrix captured = rotZ(90.f, {1.f, 2.f, 3.f});
    const struct {
        const char* name;
        f32 ratio;
        ZtVector4 quat;  // the work rotation afterwards
        ZtMatrix matrix; // the work matrix afterwards
    } cases[] = {
        // Ratio 1: q' is the identity; the captured pose stays.
        {"ratio 1", 1.f, {0.f, 0.f, kH, kH}, captured},
        // Ratio 0: q' is the quarter turn of T: another quarter turn, the
        // translation row rotated too: (1,2,3) -> (-2,1,3).
        {"ratio 0", 0.f, {0.f, 0.f, 1.f, 0.f}, rotZ(180.f, {-2.f, 1.f, 3.f})},
        // Ratio 0.5: an eighth turn: 135° in all; (1,2,3) turned 45°.
        {"ratio 0.5", 0.5f, {0.f, 0.f, std::sin(3.14159265f * 135.f / 360.f), std::cos(3.14159265f * 135.f / 360.f)},
         rotZ(135.f, {(1.f - 2.f) * kH, (1.f + 2.f) * kH, 3.f})},
    };
    for (const auto& c : cases) {
        a.moveAfter();
        a.mBlendRatio = c.ratio;
        a.calcBlend();
        expectQuat(a.mpWorkPose[2].mQuat, c.quat, c.name);
        expectMatrix(a.mpWorkPose[2].mMatrix, c.matrix, c.name);
    }
    // The blended turn goes before the captured rotation: a joint turned a
    // quarter about z in the world, a quarter about x locally, at ratio 0:
    // (0, 0, h, h) x (h, 0, 0, h) = (0.5, 0.5, 0.5, 0.5).
    mModel->getJointArray()[0].mWmat = rotZ(90.f, {0.f, 0.f, 0.f});
    mModel->getJointArray()[0].mQuat = {kH, 0.f, 0.f, kH};
    a.moveAfter();
    a.mBlendRatio = 0.f;
    a.calcBlend();
    expectQuat(a.mpWorkPose[0].mQuat, {0.5f, 0.5f, 0.5f, 0.5f}, "order");
    // A work rotation with negative w blends as its positive twin.
    a.moveAfter();
    a.mBlendRatio = 0.5f;
    a.mpWorkPose[2].mQuat = {0.f, 0.f, -kH, -kH};
    a.applyBlend();
    expectMatrix(a.mpWorkPose[2].mMatrix, cases[2].matrix, "negative w");
    // Nothing happens before a capture.
    a.mbCaptured = 0;
    a.mpWorkPose[2].mMatrix = ZtMatrix::identity();
    a.calcBlend();
    expectMatrix(a.mpWorkPose[2].mMatrix, ZtMatrix::identity(), "not captured");
}

TEST_F(uJointAnimatorTest, WriteJointsAndWorldShift) {
    uJointAnimator& a = *mUnit;
    a.setTargetModel(mModel.get());
    a.moveAfter();
    a.mpWorkPose[0].mMatrix = rotZ(30.f, {4.f, 5.f, 6.f});
    a.translate(ZtVector3(10.f, 20.f, 30.f));
    EXPECT_EQ(a.mpBasePose[1].mMatrix.m[3][0], 11.f);
    EXPECT_EQ(a.mpBasePose[1].mPos.y, 22.f);
    EXPECT_EQ(a.mpWorkPose[1].mPos.z, 30.f); // the work position is not captured, only shifted
    EXPECT_EQ(a.mpWorkPose[0].mMatrix.m[3][2], 36.f);
    a.writeJoints();
    expectMatrix(mModel->getJointArray()[0].mWmat, rotZ(30.f, {14.f, 25.f, 36.f}), "written");
    expectMatrix(mModel->getJointArray()[2].mWmat, rotZ(90.f, {11.f, 22.f, 33.f}), "written");
}

TEST_F(uJointAnimatorTest, AFailedAllocationForcesTheUnitInvalid) {
    uJointAnimator& a = *mUnit;
    {
        chaintest::CountingProbe probe(uJointAnimator::DTI.getCategory());
        probe.mFailFrom = 2; // the third buffer
        a.setTargetModel(mModel.get());
        EXPECT_EQ(a.mForcedInvalid, 1);
        a.moveAfter();
        EXPECT_EQ(a.mbCaptured, 0);
        a.setTargetModel(nullptr); // frees what was taken
        EXPECT_EQ(probe.mLive.load(), 0);
    }
    // Once forced invalid the unit stays so; capture does nothing.
    a.setTargetModel(mModel.get());
    a.moveAfter();
    EXPECT_EQ(a.mbCaptured, 0);
    a.mForcedInvalid = 0;
    a.moveAfter();
    EXPECT_EQ(a.mbCaptured, 1);
}

} // namespace
