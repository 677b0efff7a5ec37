#include "model/sCollisionParam.h"
#include "model/uModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A stand-in stage: every line meets a plane through `point` with normal
// `normal` (when `hits`), and the last segment and filter are kept.
class FakeGround : public uModel::GroundQuery {
public:
    u32 getLineHit(const f32* segment, u8 mode, const nCollisionRecord::Param* param, ZtVector4* pos,
                   ZtVector4* normal) override {
        ++calls;
        for (int i = 0; i < 8; ++i) lastSegment[i] = segment[i];
        lastMode = mode;
        lastParam = *param;
        lastOwner = param->mpIgnoreUnit;
        if (!hits) return 0;
        *pos = hitPos;
        *normal = hitNormal;
        return result;
    }
    bool hits = true;
    u32 result = 1;
    ZtVector4 hitPos{0.f, 0.f, 0.f, 0.f};
    ZtVector4 hitNormal{0.f, 1.f, 0.f, 0.f};
    int calls = 0;
    f32 lastSegment[8] = {};
    u8 lastMode = 99;
    nCollisionRecord::Param lastParam;
    cUnit* lastOwner = nullptr;
};

class uModelFootJointTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = uModel::spGroundQuery;
        uModel::spGroundQuery = &mGround;
        mJoint.mWmat = ZtMatrix::identity();
        mJoint.mWmat.setRow(3, {1.f, 3.f, 2.f, 1.f});
    }
    void TearDown() override { uModel::spGroundQuery = mSaved; }

    uModel::GroundQuery* mSaved = nullptr;
    FakeGround mGround;
    uModel mModel;
    uModel::Joint mJoint;
    const ZtVector3 mFrom{1.f, 10.f, 2.f};
};

void expectRow(const ZtMatrix& m, u32 r, ZtVector4 v, const char* what) {
    for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], (&v.x)[c], 1e-5f) << what << " row " << r << " col " << c;
}

TEST_F(uModelFootJointTest, QueryLineFilterAndPlacement) {
    const struct {
        const char* name;
        f32 heel;
        f32 hitY; // the hit on the vertical line below `from`
        f32 expectY;
    } cases[] = {
        {"heel 0 lands on the hit", 0.f, 1.f, 1.f},
        {"heel 2 keeps distance D - 2 from the start", 2.f, 1.f, 3.f},
        {"ground below the joint within the heel depth", 2.f, 2.f, 4.f},
    };
    for (const auto& c : cases) {
        mJoint.mWmat.setRow(3, {1.f, 3.f, 2.f, 1.f});
        mModel.mHeelHeight = c.heel;
        mGround.hitPos = {1.f, c.hitY, 2.f, 0.f};
        EXPECT_TRUE(mModel.adjustFootJoint(&mJoint, &mFrom)) << c.name;
        // The line runs from `from` through the joint, longer by the heel.
        const f32 seg[8] = {1.f, 10.f, 2.f, 0.f, 1.f, 3.f - c.heel, 2.f, 0.f};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(mGround.lastSegment[i], seg[i]) << c.name << " " << i;
        expectRow(mJoint.mWmat, 3, {1.f, c.expectY, 2.f, 1.f}, c.name);
    }
    EXPECT_EQ(mGround.lastMode, 0u);
    EXPECT_EQ(mGround.lastParam.mAttrMask, 0xFFFFFFFFu);
    EXPECT_EQ(mGround.lastParam.mCheckMask, 0x3fffffffu);
    EXPECT_EQ(mGround.lastParam.mGroupMask, 3u);
    EXPECT_EQ(mGround.lastParam.mHitLimit, 10u);
    EXPECT_EQ(mGround.lastOwner, &mModel) << "the collision owner is the model itself";
    uModel other;
    mModel.mpCollisionOwner = &other;
    mModel.adjustFootJoint(&mJoint, &mFrom);
    EXPECT_EQ(mGround.lastOwner, &other);
}

TEST_F(uModelFootJointTest, AnkleTurnsTheAxesFromUpToTheSurfaceNormal) {
    const f32 r = std::sqrt(0.5f);
    const struct {
        const char* name;
        ZtVector4 normal;
        u8 ankle;
        ZtVector4 up; // expected row 1 afterwards
    } cases[] = {
        {"level floor keeps the axes", {0.f, 1.f, 0.f, 0.f}, 1, {0.f, 1.f, 0.f, 0.f}},
        {"45 degree slope, normal not of unit length", {-2.f, 2.f, 0.f, 0.f}, 1, {-r, r, 0.f, 0.f}},
        {"slope along z", {0.f, r, r, 0.f}, 1, {0.f, r, r, 0.f}},
        {"ankle off keeps the axes", {-r, r, 0.f, 0.f}, 0, {0.f, 1.f, 0.f, 0.f}},
        {"facing straight down", {0.f, -1.f, 0.f, 0.f}, 1, {0.f, -1.f, 0.f, 0.f}},
    };
    for (const auto& c : cases) {
        mJoint.mWmat = ZtMatrix::identity();
        mJoint.mWmat.setRow(3, {1.f, 3.f, 2.f, 1.f});
        mModel.mAnkleAdjust = c.ankle;
        mGround.hitNormal = c.normal;
        mGround.hitPos = {1.f, 1.f, 2.f, 0.f};
        ASSERT_TRUE(mModel.adjustFootJoint(&mJoint, &mFrom)) << c.name;
        expectRow(mJoint.mWmat, 1, c.up, c.name);
        // The axes stay orthonormal and the position is the hit.
        const ZtVector4 x = mJoint.mWmat.getRow(0), y = mJoint.mWmat.getRow(1), z = mJoint.mWmat.getRow(2);
        EXPECT_NEAR(x.dot(y), 0.f, 1e-5f) << c.name;
        EXPECT_NEAR(x.dot(x), 1.f, 1e-5f) << c.name;
        EXPECT_NEAR(z.dot(z), 1.f, 1e-5f) << c.name;
        expectRow(mJoint.mWmat, 3, {1.f, 1.f, 2.f, 1.f}, c.name);
    }
    // The half turn about -z takes x to -x.
    EXPECT_NEAR(mJoint.mWmat.m[0][0], -1.f, 1e-5f);
}

TEST_F(uModelFootJointTest, ContactBitsFollowHitsAndMisses) {
    const struct {
        bool hit;
        bool result;
        u8 attr; // the contact bits afterwards
    } steps[] = {{true, true, 0x06}, {true, true, 0x02}, {false, false, 0x00}, {true, true, 0x06}, {true, true, 0x02}};
    mJoint.mAttr = 0x08; // other bits are kept
    int i = 0;
    for (const auto& s : steps) {
        mGround.hits = s.hit;
        const ZtMatrix before = mJoint.mWmat;
        EXPECT_EQ(mModel.adjustFootJoint(&mJoint, &mFrom), s.result) << i;
        EXPECT_EQ(mJoint.mAttr, u8(0x08 | s.attr)) << i;
        if (!s.hit) EXPECT_EQ(std::memcmp(&before, &mJoint.mWmat, sizeof before), 0) << "a miss moves nothing";
        ++i;
    }
    // Result bit 1 alone (a wall) is a hit too; bits above 1 alone are not.
    mGround.hits = true;
    mGround.result = 2;
    EXPECT_TRUE(mModel.adjustFootJoint(&mJoint, &mFrom));
    mGround.result = 0x80;
    EXPECT_FALSE(mModel.adjustFootJoint(&mJoint, &mFrom));
}

TEST_F(uModelFootJointTest, SwitchedOffOrWithoutStage) {
    mModel.mFootAdjust = 0;
    mJoint.mAttr = 0x06;
    const ZtMatrix before = mJoint.mWmat;
    EXPECT_FALSE(mModel.adjustFootJoint(&mJoint, &mFrom));
    EXPECT_EQ(mGround.calls, 0);
    EXPECT_EQ(mJoint.mAttr, 0x06) << "the contact bits keep their values";
    EXPECT_EQ(std::memcmp(&before, &mJoint.mWmat, sizeof before), 0);
    mModel.mFootAdjust = 1;
    uModel::spGroundQuery = nullptr;
    EXPECT_FALSE(mModel.adjustFootJoint(&mJoint, &mFrom)) << "no collision system: the line misses";
    EXPECT_EQ(mJoint.mAttr, 0);
    // A joint on the start point: the direction stays unnormalised and
    // nothing becomes NaN.
    uModel::spGroundQuery = &mGround;
    mJoint.mWmat.setRow(3, {1.f, 10.f, 2.f, 1.f});
    mModel.mHeelHeight = 1.f;
    mGround.hitPos = {1.f, 10.f, 2.f, 0.f};
    EXPECT_TRUE(mModel.adjustFootJoint(&mJoint, &mFrom));
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(std::isfinite(mGround.lastSegment[k]));
    for (u32 c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(mJoint.mWmat.m[3][c]));
}

} // namespace
