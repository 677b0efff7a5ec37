// Triangle gathering and the line queries over a gathered list or from a
// previous hit, on a generated uneven ground.
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "model/uModel.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/collision/system/UnevenGround.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>

using namespace collisiontest;

namespace {

class sCollisionPreTraverseTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mGround = groundtest::makeUnevenGround(24, 2.f, 10, 12);
        mMesh = loadMesh(mGround.mesh);
        mSbc = mCollision->registerSbc(mMesh.get());
        ASSERT_NE(mSbc, sCollision::NONE);
    }
    static ZtGeomSphere sphere(f32 x, f32 y, f32 z, f32 r) {
        ZtGeomSphere s;
        s.mSphere.pos = ZtVector3(x, y, z);
        s.mSphere.r = r;
        return s;
    }
    // (group, leaf) of every ground face the sphere touches, found by
    // testing each face.
    std::set<std::pair<u32, u32>> touched(const ZtGeomSphere& s) const {
        std::set<std::pair<u32, u32>> out;
        for (const groundtest::GroundFace& f : mGround.faces)
            if (ZtCollision::testTriangleSphere(&f.triangle, &s.mSphere)) out.insert({f.group, f.leaf});
        return out;
    }
    static ZtGeomSphere sphere_(const f32* v) { return sphere(v[0], v[1], v[2], v[3]); }
    static f32* segmentDown(f32* seg, f32 x, f32 z) {
        const f32 s[8] = {x, 10.f, z, 0.f, x, -10.f, z, 0.f};
        for (int i = 0; i < 8; ++i) seg[i] = s[i];
        return seg;
    }

    groundtest::UnevenGround mGround;
    MeshRef mMesh;
    u32 mSbc = 0;
    sCollision::Param mParam;
};

TEST_F(sCollisionPreTraverseTest, GathersExactlyTheTrianglesTheSphereTouches) {
    const struct {
        const char* name;
        f32 x, y, z, r;
    } cases[] = {
        {"small, inside one cell", 5.f, 0.f, 7.f, 0.6f},
        {"wide", 14.f, 0.f, 30.f, 5.f},
        {"at the gap's edge", 19.f, 0.f, 21.f, 3.f},
        {"high above the ground", 14.f, 40.f, 14.f, 5.f},
        {"off the ground", -50.f, 0.f, -50.f, 5.f},
    };
    sCollision::PreTraverseResult result;
    for (const auto& c : cases) {
        const ZtGeomSphere s = sphere(c.x, c.y, c.z, c.r);
        const u32 n = mCollision->preTraverse(&s, &result, &mParam);
        EXPECT_EQ(n, result.mEntries.size()) << c.name;
        EXPECT_EQ(result.mbOverflow, 0) << c.name;
        std::set<std::pair<u32, u32>> got;
        for (const auto& e : result.mEntries) {
            EXPECT_EQ(e.mSbcNo, mSbc) << c.name;
            EXPECT_TRUE(got.insert({e.mPartNo, e.mLeafNo}).second) << c.name << ": listed twice";
        }
        EXPECT_EQ(got, touched(s)) << c.name;
    }
}

TEST_F(sCollisionPreTraverseTest, OverflowStopsTheListAndListedQueriesFallBackToTheWorld) {
    sCollision::PreTraverseResult result;
    result.mCapacity = 3;
    const ZtGeomSphere s = sphere(14.f, 0.f, 30.f, 5.f);
    ASSERT_GT(touched(s).size(), 3u);
    EXPECT_EQ(mCollision->preTraverse(&s, &result, &mParam), 3u);
    EXPECT_EQ(result.mbOverflow, 1);
    // An overflowed list stands for every face.
    const sCollision::CandidateList list = result.list();
    f32 seg[8];
    sCollision::TriangleInfo listed, full;
    EXPECT_NE(mCollision->getLineHitTarget(segmentDown(seg, 40.f, 4.f), &list, 0, &listed, &mParam), 0u);
    EXPECT_NE(mCollision->getLineHit(seg, 0, &full, &mParam), 0u);
    EXPECT_FLOAT_EQ(listed.mPos.y, full.mPos.y);
    // A new gathering starts afresh.
    result.mCapacity = 4096;
    const ZtGeomSphere none = sphere(-50.f, 0.f, -50.f, 1.f);
    EXPECT_EQ(mCollision->preTraverse(&none, &result, &mParam), 0u);
    EXPECT_TRUE(result.mEntries.empty());
    EXPECT_EQ(result.mbOverflow, 0);
    // Shapes other than segments, spheres, capsules and boxes gather nothing.
    ZtGeomTriangle triangle;
    EXPECT_EQ(mCollision->preTraverse(&triangle, &result, &mParam), 0u);
}

TEST_F(sCollisionPreTraverseTest, ListedAndHintedLineHitsMatchTheFullQuery) {
    sCollision::PreTraverseResult result;
    const ZtGeomSphere s = sphere(30.f, 0.f, 30.f, 6.f);
    ASSERT_GT(mCollision->preTraverse(&s, &result, &mParam), 0u);
    const sCollision::CandidateList list = result.list();
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> off(-3.f, 3.f);
    sCollision::TriangleInfo previous;
    bool havePrevious = false;
    for (int i = 0; i < 200; ++i) {
        f32 seg[8];
        segmentDown(seg, 30.f + off(rng), 30.f + off(rng));
        sCollision::TriangleInfo full, listed, hinted;
        ASSERT_NE(mCollision->getLineHit(seg, 0, &full, &mParam), 0u) << i;
        ASSERT_NE(mCollision->getLineHitTarget(seg, &list, 0, &listed, &mParam), 0u) << i;
        ASSERT_NE(mCollision->getLineHitWithHint(seg, havePrevious ? &previous : nullptr, &hinted, &mParam), 0u) << i;
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_NEAR((&listed.mPos.x)[k], (&full.mPos.x)[k], 1e-4f) << i;
            EXPECT_NEAR((&hinted.mPos.x)[k], (&full.mPos.x)[k], 1e-4f) << i;
            EXPECT_NEAR((&hinted.mNormal.x)[k], (&full.mNormal.x)[k], 1e-4f) << i;
        }
        previous = hinted;
        havePrevious = true;
    }
    // Outside the gathered area the list finds nothing; the hint falls back
    // to the whole world.
    f32 seg[8];
    sCollision::TriangleInfo listed, hinted;
    EXPECT_EQ(mCollision->getLineHitTarget(segmentDown(seg, 4.f, 4.f), &list, 0, &listed, &mParam), 0u);
    EXPECT_NE(mCollision->getLineHitWithHint(seg, &previous, &hinted, &mParam), 0u);
    EXPECT_EQ(mCollision->getLineHitTarget(seg, nullptr, 0, &listed, &mParam), 0u);
}

TEST_F(sCollisionPreTraverseTest, CachedLineHitsAnswerAsTheWholeGatheredList) {
    // The cache narrows each query to the entries near its segment; the
    // answer must be the one of the whole list, walked entry by entry, for
    // vertical probes and for slanted segments short and long (these cross
    // many parts of the gathered area), and the one of the full query
    // inside the gathered area.
    ASSERT_NE(uModel::spGroundQuery, nullptr);
    const f32 sphere[4] = {30.f, 0.f, 30.f, 9.f};
    uModelGroundRecord cache;
    ASSERT_GT(uModel::spGroundQuery->fillCollisionCache(sphere, &mParam, &cache), 40u);
    sCollision::PreTraverseResult result;
    const ZtGeomSphere s = sphere_(sphere);
    ASSERT_EQ(mCollision->preTraverse(&s, &result, &mParam), cache.mNum);
    const sCollision::CandidateList list = result.list();
    std::mt19937 rng(29);
    std::uniform_real_distribution<f32> unit(-1.f, 1.f), along(0.f, 1.f);
    const struct {
        const char* name;
        f32 spread, reach; // end points' distance from the centre; slant
    } kinds[] = {{"vertical", 6.f, 0.f}, {"slanted, short", 5.f, 1.5f}, {"slanted, long", 5.f, 9.f},
                 {"reaching out of the area", 12.f, 6.f}};
    for (const auto& k : kinds) {
        u32 hits = 0;
        for (int i = 0; i < 300; ++i) {
            const f32 x = 30.f + unit(rng) * k.spread, z = 30.f + unit(rng) * k.spread;
            const f32 seg[8] = {x, 6.f + along(rng) * 4.f, z, 0.f,
                                x + unit(rng) * k.reach, -6.f - along(rng) * 4.f, z + unit(rng) * k.reach, 0.f};
            ZtVector4 pos{}, normal{};
            const u32 cached = uModel::spGroundQuery->getLineHitCached(seg, &cache, &mParam, &pos, &normal);
            sCollision::TriangleInfo listed;
            const u32 whole = mCollision->getLineHitTarget(seg, &list, 0, &listed, &mParam);
            ASSERT_EQ(cached, whole) << k.name << " " << i;
            if (whole == 0) continue;
            ++hits;
            for (u32 c = 0; c < 3; ++c) {
                EXPECT_FLOAT_EQ((&pos.x)[c], (&listed.mPos.x)[c]) << k.name << " " << i;
                EXPECT_FLOAT_EQ((&normal.x)[c], (&listed.mNormal.x)[c]) << k.name << " " << i;
            }
            // Both ends within the gathered sphere: the full query agrees.
            const f32 far = std::max(std::hypot(seg[0] - 30.f, seg[2] - 30.f), std::hypot(seg[4] - 30.f, seg[6] - 30.f));
            if (far > 8.f) continue;
            sCollision::TriangleInfo full;
            ASSERT_NE(mCollision->getLineHit(seg, 0, &full, &mParam), 0u) << k.name << " " << i;
            EXPECT_NEAR(full.mPos.y, pos.y, 1e-4f) << k.name << " " << i;
        }
        EXPECT_GT(hits, 100u) << k.name;
    }
}

} // namespace

namespace {

// One triangle record of two faces whose second face reaches beyond the
// first one's box: a-b-c spans x 0..1, a-c-d spans x 0..2.
class PairedRecordTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        sbctest::Mesh m;
        m.topKind = 1;
        m.groupKind = 1;
        m.attrs.clear();
        addQuad(m, {0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 0}, 0, 1);
        mMesh = loadMesh(m);
        ASSERT_NE(mCollision->registerSbc(mMesh.get()), sCollision::NONE);
    }
    MeshRef mMesh;
    sCollision::Param mParam;
};

TEST_F(PairedRecordTest, ARecordIsListedOnceAndBothFacesAreFoundInTheCache) {
    sCollision::PreTraverseResult result;
    ZtGeomSphere s;
    s.mSphere.pos = ZtVector3(1.f, 0.f, 0.5f);
    s.mSphere.r = 0.5f;
    EXPECT_EQ(mCollision->preTraverse(&s, &result, &mParam), 1u) << "both faces touch: one entry";
    ASSERT_NE(uModel::spGroundQuery, nullptr);
    uModelGroundRecord cache;
    const f32 sphere[4] = {1.f, 0.f, 0.5f, 0.5f};
    EXPECT_EQ(uModel::spGroundQuery->fillCollisionCache(sphere, &mParam, &cache), 1u);
    EXPECT_EQ(cache.mNum, 1u);
    const struct {
        const char* name;
        f32 x, z;
        bool hit;
    } cases[] = {{"first face", 0.3f, 0.6f, true}, {"second face, outside the first's box", 1.7f, 0.15f, true},
                 {"beside the quad", 1.7f, 0.8f, false}};
    for (const auto& c : cases) {
        const f32 seg[8] = {c.x, 1.f, c.z, 0.f, c.x, -1.f, c.z, 0.f};
        ZtVector4 pos, normal;
        EXPECT_EQ(uModel::spGroundQuery->getLineHitCached(seg, &cache, &mParam, &pos, &normal) != 0, c.hit) << c.name;
        if (c.hit) EXPECT_NEAR(pos.y, 0.f, 1e-5f) << c.name;
    }
    // A cache emptied (as a new constraint's) misses.
    cache.clear();
    const f32 seg[8] = {0.3f, 1.f, 0.6f, 0.f, 0.3f, -1.f, 0.6f, 0.f};
    ZtVector4 pos, normal;
    EXPECT_EQ(uModel::spGroundQuery->getLineHitCached(seg, &cache, &mParam, &pos, &normal), 0u);
}

} // namespace
