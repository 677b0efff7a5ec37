#include "model/constraint/rCnsIK.h"
#include "model/constraint/rCnsTinyIK.h"

#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class R>
struct Ref {
    Ref() : r(static_cast<R*>(R::DTI.newInstance())) {}
    ~Ref() { r->release(); }
    R* r;
};

std::vector<u8> bytesOf(ZtMemoryStream& out) {
    const u8* b = static_cast<const u8*>(out.getBuffer());
    return std::vector<u8>(b, b + out.getPosition());
}

template <class R>
bool loadInto(R* r, const std::vector<u8>& bytes, size_t size) {
    ZtMemoryStream in(const_cast<u8*>(bytes.data()), u32(size), ZtMemoryStream::MODE_READ);
    return r->load(&in);
}

std::vector<u8> writeTik(rCnsTinyIK* r) {
    ZtMemoryStream out;
    EXPECT_TRUE(r->write(&out));
    return bytesOf(out);
}
std::vector<u8> writeIk(rCnsIK* r) {
    ZtMemoryStream out;
    EXPECT_TRUE(r->save(&out));
    return bytesOf(out);
}

void expectTikDefaults(const rCnsTinyIK* r, const std::string& what) {
    EXPECT_EQ(r->mAttrBits, 0u) << what;
    for (u32 j : r->mJointNo) EXPECT_EQ(j, 255u) << what;
    EXPECT_EQ(r->mIKDir, 6) << what;
    EXPECT_EQ(r->mIKUp, 3) << what;
    EXPECT_EQ(r->mFitDir, 2) << what;
    EXPECT_EQ(r->mFitUp, 7) << what;
    EXPECT_EQ(r->mBlendMode, 1) << what;
    EXPECT_EQ(r->mEffRotMode, 1) << what;
    EXPECT_EQ(r->mFitBlendMode, 0) << what;
    EXPECT_EQ(r->mGroundOffset, 10.f) << what;
    EXPECT_EQ(r->mCheckGroundLengthLower, 100.f) << what;
    EXPECT_EQ(r->mAttrMask, 0x7fffffffu) << what;
    EXPECT_EQ(r->mGroupMask, 0x3fffffffu) << what;
    EXPECT_EQ(r->mCheckMask, 0u) << what;
    EXPECT_EQ(r->mCashTargetJntNo, -1) << what;
    EXPECT_EQ(r->mCashRange, 100.f) << what;
}

void expectIkDefaults(const rCnsIK* r, const std::string& what) {
    EXPECT_EQ(r->mJointNum, 3) << what;
    for (const auto& j : r->mJoint) {
        EXPECT_EQ(j.mJntNo, -1) << what;
        EXPECT_EQ(j.mScaleOffset, 1.f) << what;
        EXPECT_FALSE(j.mReverse) << what;
    }
    EXPECT_EQ(r->mEffPitchMin, -90.f) << what;
    EXPECT_EQ(r->mEffPitchMax, 90.f) << what;
    EXPECT_EQ(r->mEffRotMin, -180.f) << what;
    EXPECT_EQ(r->mEffRotMax, 180.f) << what;
    EXPECT_EQ(r->mEffDistMin, 0.f) << what;
    EXPECT_EQ(r->mEffDistMax, 100.f) << what;
    EXPECT_EQ(r->mGroundLevel, -100000000.f) << what;
    EXPECT_TRUE(r->mFit) << what;
    EXPECT_TRUE(r->mUseScale) << what;
    EXPECT_EQ(r->mOffsetMat, ZtMatrix::identity()) << what;
    EXPECT_EQ(r->mCenterRefJntNo, -1) << what;
}

TEST(rCnsTinyIKTest, WrittenSettingsReadBackWithOutOfRangeValuesAsStored) {
    Ref<rCnsTinyIK> a, b;
    EXPECT_STREQ(a.r->getExtension(), "tik");
    EXPECT_EQ(a.r->getAttr() & 16u, 16u);
    EXPECT_FALSE(a.r->save(nullptr));
    expectTikDefaults(a.r, "fresh");
    // Axis codes, modes and joint numbers beyond their ranges load as
    // stored: the constraint drops the high bits when it copies them.
    a.r->mAttrBits = 0xFFFFF;
    a.r->mJointNo[0] = 3, a.r->mJointNo[1] = 4, a.r->mJointNo[2] = 300, a.r->mJointNo[3] = 255;
    a.r->mIKDir = 9, a.r->mFitUp = 0, a.r->mFitBlendMode = 7;
    a.r->m3BonePushResist = 0.25f;
    a.r->mCollisionMode = 42;
    a.r->mGroundOffset = -3.f;
    a.r->mAttrMask = 1, a.r->mGroupMask = 2, a.r->mCheckMask = 3;
    a.r->mCashTargetJntNo = 7;
    a.r->mCashRange = 55.f;
    const auto bytes = writeTik(a.r);
    ASSERT_TRUE(loadInto(b.r, bytes, bytes.size()));
    EXPECT_EQ(b.r->mAttrBits, 0xFFFFFu);
    EXPECT_EQ(b.r->mJointNo[2], 300u);
    EXPECT_EQ(b.r->mJointNo[3], 255u);
    EXPECT_EQ(b.r->mIKDir, 9);
    EXPECT_EQ(b.r->mFitUp, 0);
    EXPECT_EQ(b.r->mFitBlendMode, 7);
    EXPECT_EQ(b.r->m3BonePushResist, 0.25f);
    EXPECT_EQ(b.r->mCollisionMode, 42u);
    EXPECT_EQ(b.r->mGroundOffset, -3.f);
    EXPECT_EQ(b.r->mCheckMask, 3u);
    EXPECT_EQ(b.r->mCashTargetJntNo, 7);
    EXPECT_EQ(b.r->mCashRange, 55.f);
}

TEST(rCnsTinyIKTest, TruncatedAndEmptyFiles) {
    Ref<rCnsTinyIK> a;
    a.r->mJointNo[0] = 1;
    a.r->mIKDir = 1;
    a.r->mCashRange = 5.f;
    const auto bytes = writeTik(a.r);
    for (size_t size = 0; size < bytes.size(); ++size) {
        Ref<rCnsTinyIK> b;
        b.r->mIKDir = 5;
        EXPECT_FALSE(loadInto(b.r, bytes, size)) << size;
        expectTikDefaults(b.r, "size " + std::to_string(size));
    }
    ZtMemoryStream out;
    ZtSerializer s;
    ASSERT_TRUE(s.saveBinary(&out, rCnsTinyIK::CLASS_VERSION, a.r, ZtSerializer::MODE_CONFIG));
    Ref<rCnsTinyIK> c;
    c.r->mIKDir = 5;
    ASSERT_TRUE(loadInto(c.r, bytesOf(out), out.getPosition()));
    expectTikDefaults(c.r, "empty");
}

TEST(rCnsIKTest, SavedSettingsReadBack) {
    Ref<rCnsIK> a, b;
    EXPECT_STREQ(a.r->getExtension(), "ik");
    expectIkDefaults(a.r, "fresh");
    a.r->mJointNum = 4;
    for (u32 i = 0; i < rCnsIK::MAX_JOINT; ++i) {
        a.r->mJoint[i].mJntNo = s32(10 + i);
        a.r->mJoint[i].mRotMin = -f32(i);
        a.r->mJoint[i].mRotMax = f32(i);
        a.r->mJoint[i].mOffset = 0.5f * f32(i);
        a.r->mJoint[i].mScaleOffset = 2.f;
        a.r->mJoint[i].mReverse = (i & 1) != 0;
    }
    a.r->mDir = 7;
    a.r->mHeelHeight = -5.f; // negative heights load as stored
    a.r->mEffDistMax = 12.f;
    a.r->mGroundLevel = 3.f;
    a.r->mEffectorTargetJointNo = 9;
    a.r->mOffsetMat.m[3][1] = 4.f;
    a.r->mTransScale[2] = 0.5f;
    a.r->mCenterPosOffset[0] = -1.f;
    a.r->mLimitCoordOffset = {1.f, 2.f, 3.f};
    a.r->mUseScale = false;
    a.r->mPri = 77;
    a.r->mBehaviorValue = 1.f; // not part of the file
    const auto bytes = writeIk(a.r);
    ASSERT_TRUE(loadInto(b.r, bytes, bytes.size()));
    EXPECT_EQ(b.r->mJointNum, 4);
    for (u32 i = 0; i < rCnsIK::MAX_JOINT; ++i) {
        EXPECT_EQ(b.r->mJoint[i].mJntNo, s32(10 + i));
        EXPECT_EQ(b.r->mJoint[i].mRotMin, -f32(i));
        EXPECT_EQ(b.r->mJoint[i].mRotMax, f32(i));
        EXPECT_EQ(b.r->mJoint[i].mOffset, 0.5f * f32(i));
        EXPECT_EQ(b.r->mJoint[i].mScaleOffset, 2.f);
        EXPECT_EQ(b.r->mJoint[i].mReverse, (i & 1) != 0);
    }
    EXPECT_EQ(b.r->mDir, 7);
    EXPECT_EQ(b.r->mHeelHeight, -5.f);
    EXPECT_EQ(b.r->mEffDistMax, 12.f);
    EXPECT_EQ(b.r->mGroundLevel, 3.f);
    EXPECT_EQ(b.r->mEffectorTargetJointNo, 9u);
    EXPECT_EQ(b.r->mOffsetMat, a.r->mOffsetMat);
    EXPECT_EQ(b.r->mTransScale[2], 0.5f);
    EXPECT_EQ(b.r->mCenterPosOffset[0], -1.f);
    EXPECT_EQ(b.r->mLimitCoordOffset, a.r->mLimitCoordOffset);
    EXPECT_FALSE(b.r->mUseScale);
    EXPECT_EQ(b.r->mPri, 77u);
    EXPECT_EQ(b.r->mBehaviorValue, 100.f);
}

TEST(rCnsIKTest, JointCountsAreClampedForUsers) {
    const struct {
        s32 stored;
        u32 used;
    } cases[] = {{3, 3}, {16, 16}, {17, 16}, {1000, 16}, {0, 0}, {-5, 0}};
    for (const auto& c : cases) {
        Ref<rCnsIK> a, b;
        a.r->mJointNum = c.stored;
        const auto bytes = writeIk(a.r);
        ASSERT_TRUE(loadInto(b.r, bytes, bytes.size()));
        EXPECT_EQ(b.r->mJointNum, c.stored);
        EXPECT_EQ(b.r->getJointCount(), c.used) << c.stored;
    }
}

TEST(rCnsIKTest, TruncatedFilesAndFilesWithoutJoints) {
    Ref<rCnsIK> a;
    a.r->mJointNum = 5;
    a.r->mJoint[0].mJntNo = 3;
    a.r->mEffPitchMin = -10.f;
    const auto bytes = writeIk(a.r);
    for (size_t size = 0; size < bytes.size(); size += 7) {
        Ref<rCnsIK> b;
        b.r->mJointNum = 9;
        EXPECT_FALSE(loadInto(b.r, bytes, size)) << size;
        expectIkDefaults(b.r, "size " + std::to_string(size));
    }
    // A file of the resource base alone: no joints stored.
    auto* base = static_cast<rConstraint*>(rConstraint::DTI.newInstance());
    ASSERT_NE(base, nullptr);
    base->mPri = 12;
    ZtMemoryStream out;
    ZtSerializer s;
    ASSERT_TRUE(s.saveBinary(&out, rCnsIK::CLASS_VERSION, base, ZtSerializer::MODE_DATA));
    base->release();
    Ref<rCnsIK> c;
    ASSERT_TRUE(loadInto(c.r, bytesOf(out), out.getPosition()));
    expectIkDefaults(c.r, "base only");
    EXPECT_EQ(c.r->mPri, 12u);
}

} // namespace
