#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/rCollision.h"

#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomAABB4.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using sbctest::Box;

// Records the leaves a walk reports; answers `value(leaf)`.
struct Recorder {
    std::vector<u32> leaves;
    u32 user = 0;
    u32 mode = 0; // 0: 1 << (leaf % 3); 1: leaf + 1
    u32 onLeaf(u32 u, u32 leaf, u32 third) {
        user = u;
        EXPECT_EQ(third, 0u);
        leaves.push_back(leaf);
        return value(leaf);
    }
    u32 value(u32 leaf) const { return mode == 0 ? 1u << (leaf % 3) : leaf + 1; }
};
constexpr cBVHCollision::LeafFn RECORD = &cBVHCollision::callMember<Recorder, &Recorder::onLeaf>;

class TreeWalkTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cBVHCollision::createStackPool()); }
    void TearDown() override { cBVHCollision::destroyStackPool(); }
};

std::vector<Box> randomBoxes(std::mt19937& rng, u32 n) {
    std::uniform_real_distribution<f32> pos(-50.f, 50.f), size(0.2f, 6.f);
    std::vector<Box> boxes;
    for (u32 i = 0; i < n; ++i) {
        Box b;
        for (int k = 0; k < 3; ++k) {
            b.min[k] = pos(rng);
            b.max[k] = b.min[k] + size(rng);
        }
        boxes.push_back(b);
    }
    return boxes;
}

std::unique_ptr<cBVHCollision> loadTree(const std::string& bytes) {
    auto tree = std::make_unique<cBVHCollision>();
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 20480);
    EXPECT_TRUE(tree->load(&reader));
    return tree;
}

ZtAABB recordOf(const Box& b) {
    ZtAABB r;
    r.minpos = ZtVector3(b.min[0], b.min[1], b.min[2]);
    r.maxpos = ZtVector3(b.max[0], b.max[1], b.max[2]);
    return r;
}

// The query shapes of a case: kind and object.
std::unique_ptr<ZtGeometry> randomShape(std::mt19937& rng, u32 kind, f32 reach) {
    std::uniform_real_distribution<f32> pos(-60.f, 60.f), dir(-1.f, 1.f), len(0.f, reach);
    const ZtVector3 p(pos(rng), pos(rng), pos(rng));
    switch (kind) {
    case ZtGeometry::TYPE_LINESEGMENT: {
        auto g = std::make_unique<ZtGeomLineSegment>();
        g->mLineSegment.p0 = p;
        g->mLineSegment.p1 = ZtVector3(p.x + dir(rng) * reach, p.y + dir(rng) * reach, p.z + dir(rng) * reach);
        return g;
    }
    case ZtGeometry::TYPE_RAY: {
        auto g = std::make_unique<ZtGeomRay>();
        f32 d[3] = {dir(rng), dir(rng), dir(rng)};
        const f32 l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-6f;
        g->mRay.from = p;
        g->mRay.dir = ZtVector3(d[0] / l, d[1] / l, d[2] / l);
        return g;
    }
    case ZtGeometry::TYPE_RAYY: {
        auto g = std::make_unique<ZtGeomRayY>();
        g->mRayY.from.x = p.x * 0.8f;
        g->mRayY.from.y = p.y;
        g->mRayY.from.z = p.z * 0.8f;
        g->mRayY.dirY = dir(rng) < 0.f ? -1.f : 0.f;
        return g;
    }
    default: {
        auto g = std::make_unique<ZtGeomAABB>();
        const f32 s = len(rng);
        g->mAABB.minpos = p;
        g->mAABB.maxpos = ZtVector3(p.x + s, p.y + s * 0.5f, p.z + s);
        return g;
    }
    }
}

// Whether a tree of `treeKind` must report a leaf with `box`, by the walks'
// own tests (brute force over every leaf).
bool expected(u32 treeKind, const ZtGeometry& shape, const Box& box) {
    const ZtAABB r = recordOf(box);
    switch (shape.mType) {
    case ZtGeometry::TYPE_LINESEGMENT:
        if (treeKind == 1) return cBVHCollision::testSegmentBox(&static_cast<const ZtGeomLineSegment&>(shape).mLineSegment, box.min, box.max);
        if (treeKind == 0) return shape.testAABB(&r);
        return ZtCollision::testAABBLineSegment(&r, &static_cast<const ZtGeomLineSegment&>(shape).mLineSegment);
    case ZtGeometry::TYPE_RAY:
        return treeKind == 1 && ZtCollision::testAABBRay(&r, &static_cast<const ZtGeomRay&>(shape).mRay);
    case ZtGeometry::TYPE_RAYY:
        return treeKind != 2 && ZtCollision::testRayYAABB(&static_cast<const ZtGeomRayY&>(shape).mRayY, &r);
    default: {
        const ZtAABB& q = static_cast<const ZtGeomAABB&>(shape).mAABB;
        return box.min[0] <= q.maxpos.x && box.min[1] <= q.maxpos.y && box.min[2] <= q.maxpos.z &&
               q.minpos.x <= box.max[0] && q.minpos.y <= box.max[1] && q.minpos.z <= box.max[2];
    }
    }
}

TEST_F(TreeWalkTest, EveryTreeKindReportsTheLeavesBruteForceFinds) {
    std::mt19937 rng(34);
    const auto boxes = randomBoxes(rng, 300);
    auto wide4 = loadTree(sbctest::tree4(boxes));
    auto wide2 = loadTree(sbctest::tree2(boxes));
    // The run-time tree pairs leaves in their given order.
    std::vector<cBVHCollision::Bounds> leafBoxes;
    cBVHCollision::Bounds all{{1e30f, 1e30f, 1e30f, 0}, {-1e30f, -1e30f, -1e30f, 0}};
    for (const Box& b : boxes) {
        leafBoxes.push_back({{b.min[0], b.min[1], b.min[2], 0}, {b.max[0], b.max[1], b.max[2], 0}});
        for (int k = 0; k < 3; ++k) {
            all.mMin[k] = std::min(all.mMin[k], b.min[k]);
            all.mMax[k] = std::max(all.mMax[k], b.max[k]);
        }
    }
    cBVHCollision runtime;
    runtime.setLeafCount(u32(boxes.size()), true, true);
    runtime.build(all, leafBoxes.data(), false);

    const std::pair<u32, const cBVHCollision*> trees[] = {{1, wide4.get()}, {2, wide2.get()}, {0, &runtime}};
    u32 nonEmpty = 0;
    for (auto [treeKind, tree] : trees) {
        for (u32 kind : {ZtGeometry::TYPE_LINESEGMENT, ZtGeometry::TYPE_RAY, ZtGeometry::TYPE_RAYY, ZtGeometry::TYPE_AABB}) {
            for (f32 reach : {4.f, 3000.f}) {
                for (u32 c = 0; c < 60; ++c) {
                    SCOPED_TRACE(testing::Message() << "tree " << treeKind << " shape " << kind << " case " << c);
                    auto shape = randomShape(rng, kind, reach);
                    std::set<u32> want;
                    u32 wantOr = 0;
                    Recorder rec;
                    for (u32 i = 0; i < boxes.size(); ++i)
                        if (expected(treeKind, *shape, boxes[i])) want.insert(i), wantOr |= rec.value(i);
                    nonEmpty += !want.empty();
                    const u32 all = tree->queryAll(shape.get(), &rec, RECORD, 77, 3);
                    EXPECT_EQ(all, wantOr);
                    EXPECT_EQ(std::set<u32>(rec.leaves.begin(), rec.leaves.end()), want);
                    EXPECT_EQ(rec.leaves.size(), want.size()); // each leaf once
                    if (!rec.leaves.empty()) EXPECT_EQ(rec.user, 77u);
                    Recorder first;
                    first.mode = 1;
                    const u32 one = tree->query(shape.get(), &first, RECORD, 0, 3);
                    EXPECT_EQ(one != 0, !want.empty());
                    if (one != 0) {
                        EXPECT_EQ(first.leaves.size(), 1u);
                        EXPECT_TRUE(want.count(one - 1));
                    }
                    EXPECT_EQ(cBVHCollision::nestCounter(3), 0u);
                }
            }
        }
    }
    EXPECT_GT(nonEmpty, 200u); // the cases do reach leaves
}

// Many threads walk one tree at once, each on its own slot.
TEST_F(TreeWalkTest, ThreadsWalkOneTreeOnTheirOwnSlots) {
    std::mt19937 rng(11);
    const auto boxes = randomBoxes(rng, 400);
    auto tree = loadTree(sbctest::tree4(boxes));
    std::vector<std::unique_ptr<ZtGeometry>> shapes;
    std::vector<std::set<u32>> want;
    for (u32 i = 0; i < 64; ++i) {
        shapes.push_back(randomShape(rng, i % 2 ? ZtGeometry::TYPE_AABB : ZtGeometry::TYPE_LINESEGMENT, 40.f));
        Recorder rec;
        tree->queryAll(shapes.back().get(), &rec, RECORD, 0, 0);
        want.emplace_back(rec.leaves.begin(), rec.leaves.end());
    }
    std::vector<std::thread> threads;
    std::vector<u32> wrong(8, 0);
    for (u32 t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (u32 round = 0; round < 20; ++round)
                for (u32 i = 0; i < shapes.size(); ++i) {
                    Recorder rec;
                    tree->queryAll(shapes[i].get(), &rec, RECORD, 0, t * 4);
                    if (std::set<u32>(rec.leaves.begin(), rec.leaves.end()) != want[i]) ++wrong[t];
                }
        });
    }
    for (auto& th : threads) th.join();
    for (u32 t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0u) << t;
}

TEST_F(TreeWalkTest, SlotsWithoutPoolStacksWalkFourWideTreesOnly) {
    std::mt19937 rng(7);
    const auto boxes = randomBoxes(rng, 80);
    auto wide4 = loadTree(sbctest::tree4(boxes));
    auto wide2 = loadTree(sbctest::tree2(boxes));
    ZtGeomAABB query;
    query.mAABB.minpos = ZtVector3(-60, -60, -60);
    query.mAABB.maxpos = ZtVector3(60, 60, 60);
    Recorder pooled, deep, two;
    EXPECT_EQ(wide4->queryAll(&query, &pooled, RECORD, 0, 5), 7u);
    EXPECT_EQ(wide4->queryAll(&query, &deep, RECORD, 0, 33), 7u);
    EXPECT_EQ(std::set<u32>(pooled.leaves.begin(), pooled.leaves.end()),
              std::set<u32>(deep.leaves.begin(), deep.leaves.end()));
    EXPECT_EQ(deep.leaves.size(), 80u);
    EXPECT_EQ(wide2->queryAll(&query, &two, RECORD, 0, 33), 0u);
    EXPECT_TRUE(two.leaves.empty());
}

// A callback that walks the same tree again, `levels` deep.
struct Nester {
    const cBVHCollision* tree;
    const ZtGeometry* shape;
    u32 levels = 0;
    u32 inner = 0;
    u32 onLeaf(u32, u32, u32) {
        if (levels == 0) return 1;
        --levels;
        inner = tree->query(shape, this, &cBVHCollision::callMember<Nester, &Nester::onLeaf>, 0, 4);
        return 1;
    }
};

TEST_F(TreeWalkTest, ACallbackMayNestOneWalkNotTwo) {
    std::mt19937 rng(9);
    const auto boxes = randomBoxes(rng, 20);
    auto tree = loadTree(sbctest::tree2(boxes));
    ZtGeomAABB query;
    query.mAABB.minpos = ZtVector3(-60, -60, -60);
    query.mAABB.maxpos = ZtVector3(60, 60, 60);
    Nester once{tree.get(), &query, 1};
    EXPECT_EQ(tree->query(&query, &once, &cBVHCollision::callMember<Nester, &Nester::onLeaf>, 0, 4), 1u);
    EXPECT_EQ(once.inner, 1u);
    Nester twice{tree.get(), &query, 2};
    EXPECT_EQ(tree->query(&query, &twice, &cBVHCollision::callMember<Nester, &Nester::onLeaf>, 0, 4), 1u);
    EXPECT_EQ(twice.inner, 1u); // the second level ran; its own nested walk (third) answered 0
    EXPECT_EQ(cBVHCollision::nestCounter(4), 0u);
}

TEST_F(TreeWalkTest, AWalkPastTheStackAnswersZero) {
    // Every node names the next one four times: pending entries grow by
    // three a level, past 255 long before the leaves at the bottom.
    const u32 levels = 100;
    sbctest::Bytes b;
    sbctest::treeHeader(b, 1, Box{{0, 0, 0}, {1, 1, 1}}, levels);
    for (u32 n = 0; n < levels; ++n) {
        const bool last = n + 1 == levels;
        for (int i = 0; i < 4; ++i) b.u8v(last ? 0xF0 : 0x0F);
        for (int i = 0; i < 4; ++i) b.u16v(last ? u32(i) : n + 1);
        b.u32v(0);
        for (int m = 0; m < 2; ++m)
            for (int axis = 0; axis < 3; ++axis)
                for (int i = 0; i < 4; ++i) b.f32v(m == 0 ? 0.f : 1.f);
    }
    auto tree = loadTree(b.s);
    ZtGeomAABB query;
    query.mAABB.minpos = ZtVector3(0, 0, 0);
    query.mAABB.maxpos = ZtVector3(1, 1, 1);
    Recorder rec;
    EXPECT_EQ(tree->queryAll(&query, &rec, RECORD, 0, 2), 0u);
    EXPECT_TRUE(rec.leaves.empty());
    EXPECT_EQ(cBVHCollision::nestCounter(2), 0u);
}

TEST_F(TreeWalkTest, MeshWalksChooseTheGroupOrTheTopTree) {
    sbctest::Mesh m = sbctest::makeMesh(5, 6);
    m.topKind = 1;
    m.groupKind = 0;
    const std::string bytes = m.write();
    rCollision mesh;
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(mesh.load(&stream));
    ZtGeomAABB query;
    query.mAABB.minpos = ZtVector3(-1, -5, 2.5f); // rows z 3-5 and 6-8: groups 1 and 2
    query.mAABB.maxpos = ZtVector3(2.5f, 5, 6.5f);
    Recorder groups;
    mesh.queryAll(&query, &groups, RECORD, 0, 1);
    EXPECT_EQ(std::set<u32>(groups.leaves.begin(), groups.leaves.end()), (std::set<u32>{1, 2}));
    Recorder tris;
    mesh.queryGroupAll(1, &query, &tris, RECORD, 0, 1);
    EXPECT_EQ(std::set<u32>(tris.leaves.begin(), tris.leaves.end()), (std::set<u32>{0, 1})); // x 0-3.5
    Recorder none;
    EXPECT_EQ(mesh.queryGroupAll(5, &query, &none, RECORD, 0, 1), 0u);
    EXPECT_EQ(mesh.queryGroup(5, &query, &none, RECORD, 0, 1), 0u);
    EXPECT_TRUE(none.leaves.empty());

    // One group: leaf 0 whenever the shape reaches the group's box.
    sbctest::Mesh single = sbctest::makeMesh(1, 3);
    single.topKind = 7;
    const std::string one = single.write();
    rCollision small;
    ZtMemoryStream s2(const_cast<char*>(one.data()), u32(one.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(small.load(&s2));
    query.mAABB.minpos = ZtVector3(-1, -5, -1);
    query.mAABB.maxpos = ZtVector3(2.5f, 5, 1);
    Recorder only;
    EXPECT_EQ(small.query(&query, &only, RECORD, 0, 1), 1u);
    EXPECT_EQ(only.leaves, std::vector<u32>{0});
    query.mAABB.minpos = ZtVector3(100, 100, 100);
    query.mAABB.maxpos = ZtVector3(101, 101, 101);
    EXPECT_EQ(small.queryAll(&query, &only, RECORD, 0, 1), 0u);
    EXPECT_EQ(only.leaves.size(), 1u);
}

// The four-wide segment test against the slab test of segments and boxes.
TEST(cBVHCollisionSegmentTest, FourWideSegmentTestAgreesWithTheSlabTest) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<f32> pos(-10.f, 10.f), size(1.f, 12.f);
    u32 hits = 0;
    for (u32 c = 0; c < 5000; ++c) {
        Box b;
        for (int k = 0; k < 3; ++k) b.min[k] = pos(rng), b.max[k] = b.min[k] + size(rng);
        ZtLineSegment seg;
        seg.p0 = ZtVector3(pos(rng), pos(rng), pos(rng));
        seg.p1 = ZtVector3(pos(rng), pos(rng), pos(rng));
        const ZtAABB r = recordOf(b);
        const bool slab = ZtCollision::testAABBLineSegment(&r, &seg);
        EXPECT_EQ(cBVHCollision::testSegmentBox(&seg, b.min, b.max), slab) << c;
        hits += slab;
    }
    EXPECT_GT(hits, 200u); // both answers occur often
    EXPECT_LT(hits, 4500u);
}

TEST(ZtGeomAABB4Test, BoundsSphereAndCopy) {
    ZtGeomAABB4 a;
    const f32 rows[6][4] = {{0, -2, 1, 3}, {0, 0, -4, 1}, {5, 6, 2, 7}, {1, 0, 2, 4}, {2, 1, 0, 3}, {6, 8, 9, 7}};
    std::memcpy(&a.mAABB4, rows, sizeof(rows));
    ZtAABB box;
    a.getAABB(&box);
    EXPECT_EQ(box.minpos.x, -2.f);
    EXPECT_EQ(box.minpos.y, -4.f);
    EXPECT_EQ(box.minpos.z, 2.f);
    EXPECT_EQ(box.maxpos.x, 4.f);
    EXPECT_EQ(box.maxpos.y, 3.f);
    EXPECT_EQ(box.maxpos.z, 9.f);
    ZtSphere s;
    a.getBoundingSphere(&s);
    EXPECT_FLOAT_EQ(s.pos.x, 1.f);
    EXPECT_FLOAT_EQ(s.pos.y, -0.5f);
    EXPECT_FLOAT_EQ(s.pos.z, 5.5f);
    EXPECT_FLOAT_EQ(s.r, std::sqrt(9.f + 12.25f + 12.25f));
    ZtGeomAABB4 b;
    EXPECT_EQ(b.copy(&a), &a);
    EXPECT_EQ(std::memcmp(&b.mAABB4, &a.mAABB4, sizeof(ZtAABB4)), 0);
}

TEST(ZtCollisionRayYTest, VerticalRayAgainstBoxes) {
    ZtAABB box;
    box.minpos = ZtVector3(0, 0, 0);
    box.maxpos = ZtVector3(1, 2, 1);
    struct Case {
        f32 x, y, z, dir;
        bool hit;
    };
    const Case cases[] = {
        {0.5f, 5.f, 0.5f, -0.5f, true},  {0.5f, 0.f, 0.5f, -0.5f, true},   {0.5f, -0.1f, 0.5f, -0.5f, false},
        {0.5f, 5.f, 0.5f, 0.f, false},   {0.5f, 2.f, 0.5f, 0.f, true},     {0.5f, -9.f, 0.5f, 1.f, true},
        {1.f, 1.f, 1.f, -1.f, true},     {1.01f, 1.f, 0.5f, -1.f, false},  {0.5f, 1.f, -0.01f, 1.f, false},
    };
    for (const Case& c : cases) {
        ZtRayY ray;
        ray.from.x = c.x;
        ray.from.y = c.y;
        ray.from.z = c.z;
        ray.dirY = c.dir;
        EXPECT_EQ(ZtCollision::testRayYAABB(&ray, &box), c.hit) << c.x << " " << c.y << " " << c.z << " " << c.dir;
    }
}

} // namespace
