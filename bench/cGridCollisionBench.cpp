// Collision grid lookups: N segment and N box queries through a 256 x 256
// cGridCollision holding about 20,000 item footprints (small rectangles over
// a 2,048 x 2,048 floor, each listed in every cell it covers), against a
// brute-force loop over every item's footprint, in the same run. Both sides
// test the same footprints exactly and report the same number of hits
// (counter "hits"); items_per_second counts queries.

#include "collision/mesh/cGridCollision.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kItems = 20000;
constexpr u16 kCells = 256;
constexpr f32 kSize = 2048.f; // floor from 0 to kSize in x and z
constexpr u32 kQueries = 4096;

struct Rect {
    f32 x0, z0, x1, z1;
};

struct World {
    std::vector<Rect> items;
    cGridCollision grid;
    std::vector<ZtGeomLineSegment> segments;
    std::vector<ZtGeomAABB> boxes;
    // Per item: stamp of the last query that reported it.
    mutable std::vector<u32> seen;

    World() {
        std::mt19937 gen(99);
        std::uniform_real_distribution<f32> pos(0.f, kSize), extent(1.f, 12.f);
        items.resize(kItems);
        seen.assign(kItems, 0);
        const f32 mn[4] = {0.f, -100.f, 0.f, 0.f}, mx[4] = {kSize, 100.f, kSize, 0.f};
        grid.setup(mn, mx, kCells, kCells, cGridCollision::WIDTH_U32, 0);
        const f32 cell = kSize / kCells;
        for (u32 i = 0; i < kItems; ++i) {
            const f32 x = pos(gen), z = pos(gen), hx = extent(gen), hz = extent(gen);
            Rect r{std::max(0.f, x - hx), std::max(0.f, z - hz), std::min(kSize, x + hx), std::min(kSize, z + hz)};
            items[i] = r;
            const s32 cx0 = s32(r.x0 / cell), cz0 = s32(r.z0 / cell);
            const s32 cx1 = std::min(s32(r.x1 / cell), kCells - 1), cz1 = std::min(s32(r.z1 / cell), kCells - 1);
            for (s32 cz = cz0; cz <= cz1; ++cz)
                for (s32 cx = cx0; cx <= cx1; ++cx) grid.addEntry(u32(cx + kCells * cz), i);
        }
        std::uniform_real_distribution<f32> len(-60.f, 60.f), half(2.f, 30.f);
        for (u32 q = 0; q < kQueries; ++q) {
            ZtGeomLineSegment s;
            const f32 x = pos(gen), z = pos(gen);
            s.mLineSegment = {ZtVector3(x, 0.f, z), ZtVector3(x + len(gen), 0.f, z + len(gen))};
            segments.push_back(s);
            ZtGeomAABB b;
            const f32 bx = pos(gen), bz = pos(gen), h = half(gen);
            b.mAABB = {ZtVector3(bx - h, -1.f, bz - h), ZtVector3(bx + h, 1.f, bz + h)};
            boxes.push_back(b);
        }
    }
};

const World& world() {
    static const World w;
    return w;
}

bool rectBox(const Rect& r, const ZtAABB& b) {
    return r.x0 <= b.maxpos.x && b.minpos.x <= r.x1 && r.z0 <= b.maxpos.z && b.minpos.z <= r.z1;
}

// Slab test of the segment (x, z) against the rectangle.
bool rectSegment(const Rect& r, const ZtLineSegment& s) {
    f32 t0 = 0.f, t1 = 1.f;
    const f32 p[2] = {s.p0.x, s.p0.z}, d[2] = {s.p1.x - s.p0.x, s.p1.z - s.p0.z};
    const f32 lo[2] = {r.x0, r.z0}, hi[2] = {r.x1, r.z1};
    for (int k = 0; k < 2; ++k) {
        if (std::fabs(d[k]) < 1e-12f) {
            if (p[k] < lo[k] || p[k] > hi[k]) return false;
            continue;
        }
        f32 a = (lo[k] - p[k]) / d[k], b = (hi[k] - p[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    return true;
}

struct GridVisit {
    const World* w;
    const ZtGeometry* shape;
    u32 stamp;
    u64 hits = 0;
    static u32 onItem(void* object, u32, u32 item, const cGridCollision::Stamp&) {
        auto* v = static_cast<GridVisit*>(object);
        if (v->w->seen[item] == v->stamp) return 0; // listed in an earlier cell
        v->w->seen[item] = v->stamp;
        const Rect& r = v->w->items[item];
        const bool hit = v->shape->mType == ZtGeometry::TYPE_AABB
                             ? rectBox(r, static_cast<const ZtGeomAABB*>(v->shape)->mAABB)
                             : rectSegment(r, static_cast<const ZtGeomLineSegment*>(v->shape)->mLineSegment);
        v->hits += hit;
        return hit;
    }
};

template <bool Boxes>
void BM_GridQuery(benchmark::State& state) {
    const World& w = world();
    u32 stamp = 0;
    u64 hits = 0;
    u32 q = 0;
    for (auto _ : state) {
        const ZtGeometry* shape = Boxes ? static_cast<const ZtGeometry*>(&w.boxes[q]) : &w.segments[q];
        GridVisit v{&w, shape, ++stamp};
        w.grid.forEachItem(shape, &v, &GridVisit::onItem, 0, 0);
        hits += v.hits;
        q = (q + 1) % kQueries;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = benchmark::Counter(f64(hits) / f64(state.iterations()));
}

template <bool Boxes>
void BM_BruteForceQuery(benchmark::State& state) {
    const World& w = world();
    u64 hits = 0;
    u32 q = 0;
    for (auto _ : state) {
        u64 n = 0;
        if (Boxes) {
            const ZtAABB& b = w.boxes[q].mAABB;
            for (const Rect& r : w.items) n += rectBox(r, b);
        } else {
            const ZtLineSegment& s = w.segments[q].mLineSegment;
            for (const Rect& r : w.items) n += rectSegment(r, s);
        }
        benchmark::DoNotOptimize(n);
        hits += n;
        q = (q + 1) % kQueries;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hits"] = benchmark::Counter(f64(hits) / f64(state.iterations()));
}

BENCHMARK(BM_GridQuery<false>)->Name("cGridCollision/segment/grid")->Iterations(kQueries * 4);
BENCHMARK(BM_BruteForceQuery<false>)->Name("cGridCollision/segment/brute_force")->Iterations(kQueries);
BENCHMARK(BM_GridQuery<true>)->Name("cGridCollision/box/grid")->Iterations(kQueries * 4);
BENCHMARK(BM_BruteForceQuery<true>)->Name("cGridCollision/box/brute_force")->Iterations(kQueries);

} // namespace
