// Triangle gathering with every query shape the chains and IK use
// (segments, spheres, capsules, axis-aligned and oriented boxes) against a
// brute-force test of every triangle of a generated mesh; the shared result
// pool: exhaustion, giving room back, and gatherings on several threads.
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "model/uChain.h"
#include "model/uModel.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/collision/system/UnevenGround.h"

#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace collisiontest;

namespace {

using Key = std::pair<u32, u32>;

class PreTraverseShapesTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mGround = groundtest::makeUnevenGround(32, 2.f, 10, 14, 3.f);
        mMesh = loadMesh(mGround.mesh);
        ASSERT_NE(mCollision->registerSbc(mMesh.get()), sCollision::NONE);
    }
    void TearDown() override {
        sCollision::getResultPool().setCapacity(sCollision::ResultPool::DEFAULT_CAPACITY);
        CollisionFixture::TearDown();
    }
    // Every face's (group, leaf) that `touches` accepts.
    template <class F>
    std::set<Key> bruteForce(F touches) const {
        std::set<Key> out;
        for (const groundtest::GroundFace& f : mGround.faces)
            if (touches(&f.triangle)) out.insert({f.group, f.leaf});
        return out;
    }
    std::set<Key> gathered(const ZtGeometry* shape, sCollision::PreTraverseResult* result, const char* what) {
        const u32 n = mCollision->preTraverse(shape, result, &mParam);
        EXPECT_EQ(n, result->mEntries.size()) << what;
        EXPECT_EQ(result->mbOverflow, 0) << what;
        std::set<Key> out;
        for (const auto& e : result->mEntries) EXPECT_TRUE(out.insert({e.mPartNo, e.mLeafNo}).second) << what;
        return out;
    }

    groundtest::UnevenGround mGround;
    MeshRef mMesh;
    sCollision::Param mParam;
};

TEST_F(PreTraverseShapesTest, EveryShapeGathersExactlyTheTrianglesItTouches) {
    std::mt19937 rng(132);
    std::uniform_real_distribution<f32> across(-4.f, 68.f), height(-6.f, 8.f), size(0.1f, 9.f), unit(-1.f, 1.f);
    sCollision::PreTraverseResult result;
    u32 nonEmpty[5] = {};
    for (int i = 0; i < 60; ++i) {
        const ZtVector3 c(across(rng), height(rng), across(rng));
        const ZtVector3 d(unit(rng) * size(rng), unit(rng) * size(rng), unit(rng) * size(rng));
        {
            ZtGeomSphere s;
            s.mSphere.pos = c;
            s.mSphere.r = size(rng);
            const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleSphere(t, &s.mSphere); });
            EXPECT_EQ(gathered(&s, &result, "sphere"), want) << "sphere " << i;
            nonEmpty[0] += !want.empty();
        }
        {
            ZtGeomCapsule s;
            s.mCapsule.p0 = c;
            s.mCapsule.p1 = c + d;
            s.mCapsule.r = size(rng) * 0.5f;
            const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleCapsule(t, &s.mCapsule); });
            EXPECT_EQ(gathered(&s, &result, "capsule"), want) << "capsule " << i;
            nonEmpty[1] += !want.empty();
        }
        {
            ZtGeomLineSegment s;
            s.mLineSegment.p0 = c;
            s.mLineSegment.p1 = c + d * 2.f;
            const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleLineSegment(t, &s.mLineSegment); });
            EXPECT_EQ(gathered(&s, &result, "segment"), want) << "segment " << i;
            nonEmpty[2] += !want.empty();
        }
        {
            ZtGeomAABB s;
            s.mAABB.minpos = c;
            s.mAABB.maxpos = c + ZtVector3(size(rng), size(rng), size(rng));
            const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleAABB(t, &s.mAABB); });
            EXPECT_EQ(gathered(&s, &result, "box"), want) << "box " << i;
            nonEmpty[3] += !want.empty();
        }
        {
            ZtGeomOBB s;
            ZtMatrix m = ZtMatrix::identity();
            const f32 a = unit(rng) * 3.f;
            m.m[0][0] = std::cos(a);
            m.m[0][2] = -std::sin(a);
            m.m[2][0] = std::sin(a);
            m.m[2][2] = std::cos(a);
            m.setRow(3, {c.x, c.y, c.z, 1.f});
            s.mOBB.coord = m;
            s.mOBB.extent = ZtVector3(size(rng), size(rng) * 0.5f, size(rng));
            const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleOBB(t, &s.mOBB); });
            EXPECT_EQ(gathered(&s, &result, "oriented box"), want) << "oriented box " << i;
            nonEmpty[4] += !want.empty();
        }
    }
    // The cases reach the mesh (and miss it) often enough to mean something.
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_GT(nonEmpty[k], 10u) << k;
        EXPECT_LT(nonEmpty[k], 60u) << k;
    }
}

TEST_F(PreTraverseShapesTest, TheSharedPoolStopsTheCountAndTakesRoomBack) {
    ZtGeomAABB wide;
    wide.mAABB.minpos = ZtVector3(0.f, -10.f, 0.f);
    wide.mAABB.maxpos = ZtVector3(20.f, 10.f, 20.f);
    const auto all = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleAABB(t, &wide.mAABB); });
    ASSERT_GT(all.size(), 50u);
    sCollision::ResultPool& pool = sCollision::getResultPool();
    ASSERT_EQ(pool.getUsed(), 0u);
    sCollision::PreTraverseResult first, second;
    EXPECT_EQ(mCollision->preTraverse(&wide, &first, &mParam), all.size());
    EXPECT_EQ(pool.getUsed(), all.size());
    // A second gathering on the same record gives the first room back.
    EXPECT_EQ(mCollision->preTraverse(&wide, &first, &mParam), all.size());
    EXPECT_EQ(pool.getUsed(), all.size());
    // With room for 30 more, another record stops at 30 and overflows;
    // what it gathered are triangles the box touches.
    pool.setCapacity(u32(all.size()) + 30);
    EXPECT_EQ(mCollision->preTraverse(&wide, &second, &mParam), 30u);
    EXPECT_EQ(second.mbOverflow, 1);
    EXPECT_EQ(second.mEntries.size(), 30u);
    for (const auto& e : second.mEntries) EXPECT_EQ(all.count({e.mPartNo, e.mLeafNo}), 1u);
    EXPECT_EQ(pool.getUsed(), pool.getCapacity());
    // Room given back (a new gathering, or the record's end) serves again.
    ZtGeomSphere none;
    none.mSphere.pos = ZtVector3(-500.f, 0.f, -500.f);
    none.mSphere.r = 1.f;
    EXPECT_EQ(mCollision->preTraverse(&none, &first, &mParam), 0u);
    EXPECT_TRUE(first.mEntries.empty());
    EXPECT_EQ(pool.getUsed(), 30u);
    EXPECT_EQ(mCollision->preTraverse(&wide, &second, &mParam), all.size());
    EXPECT_EQ(second.mbOverflow, 0);
    {
        sCollision::PreTraverseResult temporary;
        mCollision->preTraverse(&none, &temporary, &mParam);
    }
    second.giveBack();
    EXPECT_EQ(pool.getUsed(), 0u);
}

TEST_F(PreTraverseShapesTest, ThePoolHandsOutWhatRoomIsLeft) {
    sCollision::ResultPool& pool = sCollision::getResultPool();
    pool.setCapacity(10);
    const struct {
        u32 ask, taken, used;
    } steps[] = {{4, 4, 4}, {0, 0, 4}, {10, 6, 10}, {1, 0, 10}};
    for (const auto& st : steps) {
        EXPECT_EQ(pool.growUpTo(st.ask), st.taken) << st.ask;
        EXPECT_EQ(pool.getUsed(), st.used) << st.ask;
    }
    pool.giveBack(10);
    EXPECT_EQ(pool.getUsed(), 0u);
}

struct GatherJob {
    sCollision* collision;
    const ZtGeometry* shape;
    const sCollision::Param* param;
    std::unique_ptr<sCollision::PreTraverseResult> result = std::make_unique<sCollision::PreTraverseResult>();
    u32 count = 0;
};

void runGatherJob(void* object) {
    auto* job = static_cast<GatherJob*>(object);
    for (int i = 0; i < 20; ++i) job->count = job->collision->preTraverse(job->shape, job->result.get(), job->param);
}

TEST_F(PreTraverseShapesTest, GatheringsOnTheJobThreadsShareThePool) {
    mCollision->setMultiThread(true);
    mMain->setJobThreadNum(4);
    mMain->move();
    ASSERT_EQ(mMain->getActiveJobThreadNum(), 4u);
    ZtGeomSphere s;
    s.mSphere.pos = ZtVector3(30.f, 0.f, 30.f);
    s.mSphere.r = 8.f;
    const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleSphere(t, &s.mSphere); });
    ASSERT_FALSE(want.empty());
    const u32 jobs = 8;
    std::vector<GatherJob> work(jobs);
    for (GatherJob& job : work) {
        job.collision = mCollision;
        job.shape = &s;
        job.param = &mParam;
        ASSERT_TRUE(mMain->addJob(&job, &runGatherJob));
    }
    mMain->flushJobs(0);
    for (u32 t = 0; t < jobs; ++t) EXPECT_EQ(work[t].count, want.size()) << t;
    EXPECT_EQ(sCollision::getResultPool().getUsed(), jobs * want.size());
    work.clear();
    EXPECT_EQ(sCollision::getResultPool().getUsed(), 0u);
}

TEST_F(PreTraverseShapesTest, TheChainUnitGathersWithABoxAroundItsNodes) {
    auto chain = std::unique_ptr<uChain>(static_cast<uChain*>(uChain::DTI.newInstance()));
    ASSERT_NE(chain, nullptr);
    const ZtVector4 nodes[3] = {{10.f, 2.f, 10.f, 0.f}, {14.f, -1.f, 12.f, 0.f}, {12.f, 0.f, 17.f, 0.f}};
    const f32 radii[3] = {1.f, 2.f, 0.5f};
    ZtAABB box{{9.f, -3.f, 9.f}, {16.f, 3.f, 17.5f}};
    const auto want = bruteForce([&](const ZtTriangle* t) { return ZtCollision::testTriangleAABB(t, &box); });
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(chain->gatherCollisionTriangles(nodes, radii, 3, &mParam), want.size());
    EXPECT_EQ(chain->mCollisionCache.mNum, want.size());
    EXPECT_EQ(chain->gatherCollisionTriangles(nodes, radii, 0, &mParam), 0u);
    EXPECT_TRUE(chain->mCollisionCache.isEmpty());
}

} // namespace
