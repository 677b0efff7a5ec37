// Zone point queries: 10,000 listener positions against a layout of 5,000
// elements (spheres and boxes over a 4,000 x 4,000 floor) searched through
// its layout grid (search mode 2), against the reference scan of the same
// layout (search mode 0) in the same run. items_per_second counts queries;
// both report the same number of hits.

#include "collision/cGridEntry.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/zone/cZoneListener.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/nZoneShapes.h"
#include "collision/zone/rZone.h"
#include "collision/zone/sZone.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr u32 kElements = 5000;
constexpr u32 kQueries = 10000;
constexpr u32 kCells = 64;
constexpr f32 kHalf = 2000.f;

class tCountingListener : public cZoneListener {
public:
    void notified(nZone::cLayoutElement*) override { ++mHits; }
    ZtVector3* getPosition(ZtVector3* out) override {
        *out = mPos;
        return out;
    }
    ZtVector3 mPos;
    u64 mHits = 0;
};

rZone* buildZone(u32 mode) {
    std::mt19937 gen(2024);
    std::uniform_real_distribution<f32> pos(-kHalf + 60.f, kHalf - 60.f), size(10.f, 50.f), height(-20.f, 20.f);
    auto* zone = new rZone();
    zone->createLayoutElements(kElements);
    std::vector<ZtAABB> boxes(kElements);
    for (u32 i = 0; i < kElements; ++i) {
        const ZtVector3 c(pos(gen), height(gen), pos(gen));
        nZone::ShapeInfoBase* shape;
        if (i % 2 == 0) {
            auto* s = new nZone::ShapeInfoSphere();
            s->mSphere.pos = c;
            s->mSphere.r = size(gen);
            shape = s;
        } else {
            auto* b = new nZone::ShapeInfoAABB();
            const ZtVector3 h(size(gen), size(gen), size(gen));
            b->minpos = c - h;
            b->maxpos = c + h;
            shape = b;
        }
        shape->getAABB(&boxes[i]);
        zone->mLayoutElementArray[i].mpShapeInfo = shape;
        zone->mLayoutElementArray[i].mIndex = i;
    }
    zone->mSearchMode = mode;
    if (mode == rZone::SEARCH_LAYOUT_GRID) {
        auto* grid = new cGridCollision();
        const f32 lo[4] = {-kHalf, -1000.f, -kHalf, 0.f}, hi[4] = {kHalf, 1000.f, kHalf, 0.f};
        grid->setup(lo, hi, kCells, kCells, cGridCollision::WIDTH_U32, 0);
        const f32 cell = 2.f * kHalf / f32(kCells);
        for (u32 n = 0; n < kElements; ++n) {
            const u32 x0 = u32((boxes[n].minpos.x + kHalf) / cell), x1 = u32((boxes[n].maxpos.x + kHalf) / cell);
            const u32 z0 = u32((boxes[n].minpos.z + kHalf) / cell), z1 = u32((boxes[n].maxpos.z + kHalf) / cell);
            for (u32 z = z0; z <= z1 && z < kCells; ++z)
                for (u32 x = x0; x <= x1 && x < kCells; ++x) grid->addEntry(x + kCells * z, n);
        }
        zone->mpGrid = grid;
        zone->mGridEntryArray = cGridEntry::createArray(kElements);
        for (u32 i = 0; i < kElements; ++i) {
            cGridEntry& e = zone->mGridEntryArray[i];
            e.mMin[0] = boxes[i].minpos.x, e.mMin[1] = boxes[i].minpos.y, e.mMin[2] = boxes[i].minpos.z;
            e.mMax[0] = boxes[i].maxpos.x, e.mMax[1] = boxes[i].maxpos.y, e.mMax[2] = boxes[i].maxpos.z;
        }
    }
    return zone;
}

const std::vector<ZtVector3>& positions() {
    static const std::vector<ZtVector3> points = [] {
        std::mt19937 gen(99);
        std::uniform_real_distribution<f32> pos(-kHalf, kHalf), height(-20.f, 20.f);
        std::vector<ZtVector3> out(kQueries);
        for (ZtVector3& p : out) p = ZtVector3(pos(gen), height(gen), pos(gen));
        return out;
    }();
    return points;
}

void runQueries(benchmark::State& state, u32 mode) {
    sZone system;
    rZone* zone = buildZone(mode);
    const u32 index = system.addLayout(zone);
    tCountingListener listener;
    listener.mPriorityRuleType = 2;
    system.attachListener(&listener, index);
    const std::vector<ZtVector3>& points = positions();
    for (auto _ : state) {
        for (const ZtVector3& p : points) {
            listener.mPos = p;
            benchmark::DoNotOptimize(system.updateListener(&listener));
        }
    }
    state.SetItemsProcessed(s64(state.iterations()) * kQueries);
    state.counters["hits_per_pass"] = f64(listener.mHits) / f64(state.iterations());
    system.reset();
    zone->release();
}

void BM_ZonePointQuery_LayoutGrid(benchmark::State& state) { runQueries(state, rZone::SEARCH_LAYOUT_GRID); }
void BM_ZonePointQuery_ScanReference(benchmark::State& state) { runQueries(state, rZone::SEARCH_SCAN); }

BENCHMARK(BM_ZonePointQuery_LayoutGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZonePointQuery_ScanReference)->Unit(benchmark::kMillisecond);

} // namespace
