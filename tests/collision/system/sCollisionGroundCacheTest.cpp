// The small IK ground probe over a real collision mesh: the cached probe
// (mode 3) and the probe from the last hit (mode 2) against the full line
// query (mode 0), and when the cache is refilled.
#include "model/uCnsTinyIK.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/collision/system/UnevenGround.h"

#include <memory>
#include <random>

using namespace collisiontest;

namespace {

class sCollisionGroundCacheTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        // 48 x 48 units; the cells 10 and 11 on both axes (20 to 24) are a gap.
        mMesh = loadMesh(groundtest::makeUnevenGround(24, 2.f, 10, 12).mesh);
        ASSERT_NE(mCollision->registerSbc(mMesh.get()), sCollision::NONE);
        const u8 parents[2] = {255, 0}, numbers[2] = {10, 11};
        mModel.setJoints(2, parents, numbers);
        mModel.getJointArray()[0].mWmat = ZtMatrix::identity();
        mModel.getJointArray()[1].mWmat = ZtMatrix::identity();
        for (uCnsTinyIK* ik : {&mFull, &mCached, &mFrom, &mSharer}) {
            ik->setModelAndUpdate(&mModel);
            ik->mCashRange = 6.f;
        }
        mFull.mCollisionMode = 0;
        mFrom.mCollisionMode = 2;
        mCached.mCollisionMode = 3;
        mSharer.mCollisionMode = 3;
    }
    void TearDown() override {
        mSharer.setCashShare(nullptr);
        CollisionFixture::TearDown();
    }
    void placeJoint(u32 i, f32 x, f32 z) {
        mModel.getJointArray()[i].mWmat.m[3][0] = x;
        mModel.getJointArray()[i].mWmat.m[3][2] = z;
    }
    // Probes with `ik` and with the full query at (x, y, z); both must give
    // the same state, height, normal and target.
    void expectSameAsFull(uCnsTinyIK& ik, f32 x, f32 y, f32 z, const char* what) {
        ZtVector4 a{x, y, z, 0.f}, b{x, y, z, 0.f};
        const u32 full = mFull.probeGround(&a);
        EXPECT_EQ(ik.probeGround(&b), full) << what << " at " << x << " " << z;
        EXPECT_NEAR(ik.mGroundHeight, mFull.mGroundHeight, 1e-4f) << what;
        EXPECT_NEAR(b.y, a.y, 1e-4f) << what;
        for (u32 k = 0; k < 3; ++k) EXPECT_NEAR((&ik.mGroundNormal.x)[k], (&mFull.mGroundNormal.x)[k], 1e-4f) << what;
    }

    MeshRef mMesh;
    uModel mModel;
    uCnsTinyIK mFull, mCached, mFrom, mSharer;
};

TEST_F(sCollisionGroundCacheTest, CachedAndLastHitProbesFindTheGroundOfTheFullQuery) {
    mModel.mPos = {30.f, 0.f, 30.f, 0.f};
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> off(-3.f, 3.f), height(-4.f, 25.f);
    for (int i = 0; i < 200; ++i) {
        const f32 x = 30.f + off(rng), y = height(rng), z = 30.f + off(rng);
        expectSameAsFull(mCached, x, y, z, "cached");
        expectSameAsFull(mFrom, x, y, z, "from the last hit");
    }
    EXPECT_NE(mFull.mGroundState + mCached.mGroundState, 0u) << "the points reach the ground";
    // The empty cache missed once; every later point lay inside the cache.
    EXPECT_EQ(mCached.mCacheRefillNum, 1u);
    EXPECT_TRUE(mCached.mLastGroundHit.isEmpty()) << "only the probe from the last hit keeps one";
    EXPECT_FALSE(mFrom.mLastGroundHit.isEmpty());
}

TEST_F(sCollisionGroundCacheTest, TheCacheIsRefilledWhenTheFootLeavesItAndEveryFrameOverAGap) {
    mModel.mPos = {30.f, 0.f, 30.f, 0.f};
    expectSameAsFull(mCached, 31.f, 2.f, 29.f, "first probe");
    EXPECT_EQ(mCached.mCacheRefillNum, 1u);
    expectSameAsFull(mCached, 28.f, 2.f, 32.f, "inside");
    EXPECT_EQ(mCached.mCacheRefillNum, 1u);
    // The model walked on: the foot is outside the cached sphere.
    mModel.mPos = {8.f, 0.f, 8.f, 0.f};
    expectSameAsFull(mCached, 8.f, 2.f, 9.f, "left the cache");
    EXPECT_EQ(mCached.mCacheRefillNum, 2u);
    expectSameAsFull(mCached, 7.f, 2.f, 8.f, "inside the new cache");
    EXPECT_EQ(mCached.mCacheRefillNum, 2u);
    // Over the gap even the full query finds nothing: a refill per frame.
    mModel.mPos = {22.f, 0.f, 22.f, 0.f};
    for (u32 frame = 1; frame <= 3; ++frame) {
        ZtVector4 t{22.f, 2.f, 22.f, 0.f};
        EXPECT_EQ(mCached.probeGround(&t), 0u);
        EXPECT_EQ(t.y, 2.f);
        EXPECT_EQ(mCached.mCacheRefillNum, 2u + frame);
    }
}

TEST_F(sCollisionGroundCacheTest, ASharedCacheIsFilledAroundTheOwnersTargetJoint) {
    // The model stands far from the feet; joint 11 stands over them.
    mModel.mPos = {4.f, 0.f, 4.f, 0.f};
    placeJoint(1, 36.f, 36.f);
    const struct {
        const char* name;
        u32 targetJoint;
        bool found; // the probe at (36, 36) finds ground in the refilled cache
    } cases[] = {
        {"joint 11", 11, true},
        {"255: the model's position", 255, false},
        {"a number of no joint", 77, false},
    };
    for (const auto& c : cases) {
        mCached.mCollisionCache.clear();
        mCached.mCashTargetJntNo = c.targetJoint;
        mSharer.setCashShare(&mCached);
        const u32 ownerBefore = mCached.mCacheRefillNum;
        ZtVector4 t{36.5f, 2.f, 35.5f, 0.f};
        mSharer.mGroundHeight = -1.f;
        mSharer.probeGround(&t);
        EXPECT_EQ(mCached.mCacheRefillNum, ownerBefore + 1) << c.name << ": the owner's cache is refilled";
        EXPECT_EQ(mSharer.mCacheRefillNum, 0u) << c.name;
        EXPECT_TRUE(mSharer.mCollisionCache.isEmpty()) << c.name;
        EXPECT_EQ(mSharer.mGroundHeight != -1.f, c.found) << c.name;
        if (!c.found) continue;
        // The owner probes near the same joint from the shared cache.
        expectSameAsFull(mCached, 35.f, 2.f, 37.f, c.name);
        EXPECT_EQ(mCached.mCacheRefillNum, ownerBefore + 1) << c.name;
    }
}

TEST_F(sCollisionGroundCacheTest, TheCacheRadiusFollowsTheModelScale) {
    // Range 6 at (8, 8): the foot 9 away is outside at scale 1, inside at 2.
    const struct {
        f32 scale;
        bool found;
    } cases[] = {{1.f, false}, {2.f, true}};
    for (const auto& c : cases) {
        mModel.mPos = {8.f, 0.f, 8.f, 0.f};
        mModel.mScale.x = c.scale;
        mCached.mCollisionCache.clear();
        mCached.refreshCollisionCache();
        mModel.mPos = {17.f, 0.f, 8.f, 0.f}; // the next refill would reach the foot
        mCached.mGroundHeight = -1.f;
        const u32 before = mCached.mCacheRefillNum;
        ZtVector4 t{17.f, 2.f, 8.f, 0.f};
        mCached.probeGround(&t);
        EXPECT_EQ(mCached.mCacheRefillNum - before, c.found ? 0u : 1u) << c.scale;
    }
}

TEST_F(sCollisionGroundCacheTest, ADestroyedOwnerIsNoLongerShared) {
    mModel.mPos = {30.f, 0.f, 30.f, 0.f};
    auto owner = std::make_unique<uCnsTinyIK>();
    owner->setModelAndUpdate(&mModel);
    owner->mCashRange = 6.f;
    mSharer.setCashShare(owner.get());
    owner.reset();
    EXPECT_EQ(mSharer.getCashShare(), nullptr);
    // The sharer falls back on its own cache.
    expectSameAsFull(mSharer, 30.f, 2.f, 30.f, "own cache");
    EXPECT_EQ(mSharer.mCacheRefillNum, 1u);
}

} // namespace
