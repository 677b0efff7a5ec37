#include "collision/mesh/cGridCollision.h"

#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/rCollision.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/RandomCases.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

// A 7 x 5 grid over x 0..14, z 0..10 whose cell c lists the item c.
struct CellGrid {
    cGridCollision grid;
    CellGrid() {
        const f32 mn[4] = {0.f, -1.f, 0.f, 0.f}, mx[4] = {14.f, 1.f, 10.f, 0.f};
        EXPECT_TRUE(grid.setup(mn, mx, 7, 5, cGridCollision::WIDTH_U32, 0));
        for (u32 c = 0; c < 35; ++c) grid.addEntry(c, c);
    }
};

struct Visits {
    std::vector<u32> items;
    std::vector<u32> stamps;
    u32 answer = 0;
    static u32 onItem(void* object, u32, u32 item, const cGridCollision::Stamp& stamp) {
        auto* v = static_cast<Visits*>(object);
        v->items.push_back(item);
        v->stamps.push_back(stamp.mValue | stamp.mLevel << 24);
        return v->answer;
    }
};

// Cells whose rectangle, grown (or shrunk, for a negative grow) by `grow`,
// the segment (x, z) meets.
std::set<u32> cellsMet(f32 ax, f32 az, f32 bx, f32 bz, f32 grow) {
    std::set<u32> out;
    for (u32 z = 0; z < 5; ++z)
        for (u32 x = 0; x < 7; ++x) {
            const f32 lo[2] = {f32(x) * 2.f - grow, f32(z) * 2.f - grow}, hi[2] = {f32(x + 1) * 2.f + grow, f32(z + 1) * 2.f + grow};
            f32 t0 = 0.f, t1 = 1.f;
            const f32 s[2] = {ax, az}, d[2] = {bx - ax, bz - az};
            bool hit = true;
            for (int k = 0; k < 2 && hit; ++k) {
                if (std::fabs(d[k]) < 1e-9f) {
                    hit = s[k] >= lo[k] && s[k] <= hi[k];
                    continue;
                }
                f32 a = (lo[k] - s[k]) / d[k], b = (hi[k] - s[k]) / d[k];
                if (a > b) std::swap(a, b);
                t0 = std::max(t0, a), t1 = std::min(t1, b);
                hit = t0 <= t1;
            }
            if (hit) out.insert(x + 7 * z);
        }
    return out;
}

// Segments, inside and across the grid's edges: every cell the segment
// truly crosses is visited, once, and no cell it stays away from.
TEST(cGridCollisionQuery, SegmentsVisitTheCellsTheyCross) {
    CellGrid g;
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> x(-4.f, 18.f), z(-4.f, 14.f);
    u32 crossed = 0;
    for (int i = 0; i < randomCases(3000); ++i) {
        ZtGeomLineSegment s;
        s.mLineSegment.p0 = ZtVector3(x(rng), 0.f, z(rng));
        s.mLineSegment.p1 = i % 7 == 0 ? s.mLineSegment.p0 + ZtVector3(0.3f, 0.f, 0.f) : ZtVector3(x(rng), 0.f, z(rng));
        Visits v;
        v.answer = 1;
        const u32 r = g.grid.query(&s, &v, &Visits::onItem, 0, 0, false);
        const std::set<u32> seen(v.items.begin(), v.items.end());
        ASSERT_EQ(seen.size(), v.items.size()) << "a cell twice, case " << i;
        const ZtVector3 &a = s.mLineSegment.p0, &b = s.mLineSegment.p1;
        // End cells as the grid takes them (truncated toward zero): ends in
        // one column or row give the clamped rectangle between them, a
        // superset checked with the edge cases.
        const s32 ax = s32(a.x / 2.f), az = s32(a.z / 2.f), bx = s32(b.x / 2.f), bz = s32(b.z / 2.f);
        if (ax == bx || az == bz) continue;
        const std::set<u32> must = cellsMet(a.x, a.z, b.x, b.z, -1e-3f);
        const std::set<u32> may = cellsMet(a.x, a.z, b.x, b.z, 1e-3f);
        for (u32 c : must) ASSERT_TRUE(seen.count(c)) << "missed cell " << c << " case " << i;
        for (u32 c : seen) ASSERT_TRUE(may.count(c)) << "stray cell " << c << " case " << i << " " << a.x << "," << a.z << " " << b.x << "," << b.z;
        EXPECT_EQ(r, seen.empty() ? 0u : 1u);
        crossed += u32(must.size());
    }
    EXPECT_GT(crossed, u32(randomShare(3000)));
}

TEST(cGridCollisionQuery, ShapesAndEdgeCases) {
    CellGrid g;
    const cGridCollision& grid = g.grid;
    Visits v;
    auto run = [&](const ZtGeometry& shape, bool first = false, u32 slot = 0) {
        v.items.clear();
        return grid.query(&shape, &v, &Visits::onItem, 0, slot, first);
    };
    ZtGeomRayY down;
    down.mRayY.from = ZtVector3(5.f, 3.f, 3.f);
    down.mRayY.dirY = -1.f;
    run(down);
    EXPECT_EQ(v.items, std::vector<u32>{2 + 7 * 1});
    down.mRayY.from = ZtVector3(14.f, 3.f, 3.f); // on the maximum x edge: column 7 does not exist
    run(down);
    EXPECT_TRUE(v.items.empty());
    down.mRayY.from = ZtVector3(14.5f, 3.f, 3.f);
    run(down);
    EXPECT_TRUE(v.items.empty());

    ZtGeomAABB box;
    box.mAABB = {ZtVector3(3.f, 2.f, 3.f), ZtVector3(5.f, 3.f, 5.f)}; // over the grid, above it in y
    EXPECT_EQ(run(box), 0u);
    EXPECT_TRUE(v.items.empty());
    box.mAABB = {ZtVector3(-3.f, 0.f, 3.f), ZtVector3(3.f, 0.5f, 4.5f)};
    v.answer = 1;
    run(box);
    EXPECT_EQ(v.items, (std::vector<u32>{7, 14, 8, 15})) << "x outer, z inner, the lower corner raised to 0";
    run(box, true);
    EXPECT_EQ(v.items, std::vector<u32>{7}) << "first: the first cell with a hit ends the walk";

    ZtGeomLineSegment inOne;
    inOne.mLineSegment = {ZtVector3(4.2f, 0.f, 4.2f), ZtVector3(5.1f, 0.f, 5.3f)};
    run(inOne);
    EXPECT_EQ(v.items, std::vector<u32>{2 + 7 * 2});
    ZtGeomLineSegment row;
    row.mLineSegment = {ZtVector3(1.f, 0.f, 1.f), ZtVector3(9.f, 0.f, 1.5f)};
    run(row, true);
    EXPECT_EQ(v.items, (std::vector<u32>{0})) << "a row is a rectangle: first stops it";
    ZtGeomLineSegment diagonal;
    diagonal.mLineSegment = {ZtVector3(1.f, 0.f, 1.f), ZtVector3(9.f, 0.f, 7.f)};
    run(diagonal, true);
    EXPECT_GT(v.items.size(), 4u) << "the line walk does not stop early";

    ZtGeomRay ray;
    ray.mRay.from = ZtVector3(-5.f, 0.f, 1.f);
    ray.mRay.dir = ZtVector3(1.f, 0.f, 0.f);
    run(ray);
    EXPECT_EQ(v.items, (std::vector<u32>{0, 1, 2, 3, 4, 5, 6}));
    ray.mRay.from = ZtVector3(-5.f, 5.f, 1.f); // above the grid box
    run(ray);
    EXPECT_TRUE(v.items.empty());

    EXPECT_EQ(run(down, false, 33), 0u) << "slot 33";
    ZtGeomSphere sphere;
    EXPECT_EQ(run(sphere), 0u) << "other kinds";

    const f32 at[3] = {5.f, 0.f, 3.f};
    const u32* items = nullptr;
    u16 count = 0;
    EXPECT_FALSE(grid.findCellItems(at, &items, &count)) << "cell lists, not the packed form";
}

// Nested queries on one slot take stamps of their own level; a third level
// is refused.
struct Nest {
    const cGridCollision* grid;
    const ZtGeometry* shape;
    std::vector<u32> stamps;
    u32 third = 99;
    static u32 onItem(void* object, u32, u32, const cGridCollision::Stamp& stamp) {
        auto* n = static_cast<Nest*>(object);
        n->stamps.push_back(stamp.index() << 16 | stamp.mValue);
        if (stamp.mLevel == 0) n->grid->query(n->shape, n, &onItem, 0, stamp.mSlot, true);
        else if (stamp.mLevel == 1) n->third = n->grid->query(n->shape, n, &onItem, 0, stamp.mSlot, true);
        return 0;
    }
};

TEST(cGridCollisionQuery, NestedQueriesHaveTheirOwnStamps) {
    CellGrid g;
    ZtGeomRayY down;
    down.mRayY.from = ZtVector3(5.f, 3.f, 3.f);
    Nest n{&g.grid, &down};
    g.grid.query(&down, &n, &Nest::onItem, 0, 4, false);
    ASSERT_EQ(n.stamps.size(), 2u);
    EXPECT_EQ(n.stamps[0], (0u * 33 + 4) << 16 | 1u);
    EXPECT_EQ(n.stamps[1], (1u * 33 + 4) << 16 | 1u);
    EXPECT_EQ(n.third, 0u);
    g.grid.query(&down, &n, &Nest::onItem, 0, 4, false);
    EXPECT_EQ(n.stamps[2], (0u * 33 + 4) << 16 | 2u) << "a new stamp per query";
    EXPECT_EQ(g.grid.mSlotDepth[4], 0u);
}

// Mesh walks over grid groups under a grid top: the records reported are
// those whose stored box the shape reaches, each once.
TEST(cGridCollisionQuery, GridMeshWalksMatchBruteForce) {
    ASSERT_TRUE(cBVHCollision::createStackPool());
    sbctest::Mesh m = sbctest::makeMesh(6, 14);
    m.topKind = 2;
    m.groupKind = 2;
    const std::string bytes = m.write();
    rCollision mesh;
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(mesh.load(&stream));
    ASSERT_NE(mesh.mpTopGrid, nullptr);

    struct Walk {
        const rCollision* mesh;
        const ZtGeometry* shape;
        std::multiset<std::pair<u32, u32>> seen;
        u32 group = 0;
        u32 onGroup(u32, u32 g, u32) {
            group = g;
            return mesh->queryGroupAll(g, shape, this, &cBVHCollision::callMember<Walk, &Walk::onRecord>, 0, 0);
        }
        u32 onRecord(u32, u32 leaf, u32) {
            seen.insert({group, leaf});
            return 1;
        }
    };
    std::mt19937 rng(21);
    std::uniform_real_distribution<f32> x(-3.f, 30.f), z(-3.f, 19.f), y(-3.f, 3.f), s(0.f, 4.f);
    u32 reached = 0;
    for (int i = 0; i < randomCases(800); ++i) {
        std::unique_ptr<ZtGeometry> shape;
        switch (i % 3) {
        case 0: {
            auto b = std::make_unique<ZtGeomAABB>();
            b->mAABB.minpos = ZtVector3(x(rng), y(rng), z(rng));
            b->mAABB.maxpos = b->mAABB.minpos + ZtVector3(s(rng), s(rng), s(rng));
            shape = std::move(b);
            break;
        }
        case 1: {
            auto l = std::make_unique<ZtGeomLineSegment>();
            l->mLineSegment = {ZtVector3(x(rng), y(rng), z(rng)), ZtVector3(x(rng), y(rng), z(rng))};
            shape = std::move(l);
            break;
        }
        default: {
            auto r = std::make_unique<ZtGeomRayY>();
            r->mRayY.from = ZtVector3(x(rng), 5.f, z(rng));
            r->mRayY.dirY = -1.f;
            shape = std::move(r);
            break;
        }
        }
        Walk w{&mesh, shape.get()};
        mesh.queryAll(shape.get(), &w, &cBVHCollision::callMember<Walk, &Walk::onGroup>, 0, 0);
        std::multiset<std::pair<u32, u32>> want;
        for (u32 g = 0; g < 6; ++g) {
            const std::vector<sbctest::Box> boxes = m.groupTriBoxes(g);
            const sbctest::Box gb = m.groupBox(g);
            ZtAABB groupBox{ZtVector3(gb.min[0], gb.min[1], gb.min[2]), ZtVector3(gb.max[0], gb.max[1], gb.max[2])};
            if (!shape->testAABB(&groupBox)) continue;
            for (u32 l = 0; l < boxes.size(); ++l) {
                ZtAABB b{ZtVector3(boxes[l].min[0], boxes[l].min[1], boxes[l].min[2]),
                         ZtVector3(boxes[l].max[0], boxes[l].max[1], boxes[l].max[2])};
                if (shape->testAABB(&b)) want.insert({g, l});
            }
        }
        ASSERT_EQ(w.seen, want) << "case " << i;
        reached += u32(want.size());
    }
    EXPECT_GT(reached, u32(randomShare(300)));
    cBVHCollision::destroyStackPool();
}

// Walks on several threads at once, each on its own slot, give the answers
// of a walk alone: stamps and depths are per slot.
TEST(cGridCollisionQuery, ThreadsOnTheirOwnSlotsDoNotDisturbEachOther) {
    ASSERT_TRUE(cBVHCollision::createStackPool());
    sbctest::Mesh m = sbctest::makeMesh(6, 14);
    m.topKind = 2;
    m.groupKind = 2;
    const std::string bytes = m.write();
    rCollision mesh;
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(mesh.load(&stream));
    struct Count {
        const rCollision* mesh;
        const ZtGeometry* shape;
        u32 slot;
        u32 records = 0;
        u32 onGroup(u32, u32 g, u32) {
            return mesh->queryGroupAll(g, shape, this, &cBVHCollision::callMember<Count, &Count::onRecord>, 0, slot);
        }
        u32 onRecord(u32, u32, u32) {
            ++records;
            return 1;
        }
    };
    std::vector<ZtGeomLineSegment> shapes(200);
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> x(-3.f, 30.f), z(-3.f, 19.f), y(-3.f, 3.f);
    for (auto& s : shapes) s.mLineSegment = {ZtVector3(x(rng), y(rng), z(rng)), ZtVector3(x(rng), y(rng), z(rng))};
    auto walk = [&](u32 slot, std::vector<u32>* out) {
        for (const auto& s : shapes) {
            Count c{&mesh, &s, slot};
            mesh.queryAll(&s, &c, &cBVHCollision::callMember<Count, &Count::onGroup>, 0, slot);
            out->push_back(c.records);
        }
    };
    std::vector<u32> alone;
    walk(0, &alone);
    std::vector<std::vector<u32>> results(4);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t) threads.emplace_back([&, t] { walk(1 + t, &results[t]); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, alone);
    cBVHCollision::destroyStackPool();
}

} // namespace
