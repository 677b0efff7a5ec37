// Nearest line hits against a generated world of about 50,000 triangles
// (a height-field terrain with walls, in 100 parts): the collision system's
// getLineHit against a plain loop over every triangle with the geometry
// layer's segment-triangle test, and the same queries spread over the main
// system's job threads. The "per_query" counter is the time per query.

#include "bench/CollisionBenchWorld.h"
#include "collision/system/sCollision.h"
#include "framework/ZtStream.h"
#include "tests/collision/mesh/SbcTestWriter.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "runtime/sMain.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using collisionbench::kQueries;
using collisionbench::World;
using collisionbench::world;

struct System {
    System() {
        main = static_cast<sMain*>(sMain::DTI.newInstance());
        collision = new sCollision;
        collision->registerSbc(world().mesh);
    }
    ~System() {
        delete collision;
        delete main;
    }
    sMain* main;
    sCollision* collision;
};

void BM_LineHit_System(benchmark::State& state) {
    System s;
    const World& w = world();
    sCollision::Param param;
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 q = 0; q < kQueries; ++q) {
            sCollision::TriangleInfo out;
            hits += s.collision->getLineHit(&w.segments[2 * q].x, 0, &out, &param) != 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LineHit_BruteForce(benchmark::State& state) {
    const World& w = world();
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 q = 0; q < kQueries; ++q) {
            const ZtLineSegment seg{{w.segments[2 * q].x, w.segments[2 * q].y, w.segments[2 * q].z},
                                    {w.segments[2 * q + 1].x, w.segments[2 * q + 1].y, w.segments[2 * q + 1].z}};
            f32 best = 3.4e38f;
            for (const ZtTriangle& t : w.triangles) {
                ZtVector3 at;
                if (ZtCollision::testTriangleLineSegment(&t, &seg, &at)) best = std::fmin(best, (at - seg.p0).length());
            }
            hits += best < 3.4e38f;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct QueryJob {
    sCollision* collision;
    const World* world;
    u32 first, count;
    std::atomic<u32>* hits;
};

void runQueries(void* object) {
    QueryJob* job = static_cast<QueryJob*>(object);
    sCollision::Param param;
    u32 hits = 0;
    for (u32 q = job->first; q < job->first + job->count; ++q) {
        sCollision::TriangleInfo out;
        hits += job->collision->getLineHit(&job->world->segments[2 * q].x, 0, &out, &param) != 0;
    }
    job->hits->fetch_add(hits);
}

void BM_LineHit_SystemJobThreads(benchmark::State& state) {
    System s;
    s.main->setJobThreadNum(u32(state.range(0)));
    s.main->move();
    const World& w = world();
    std::atomic<u32> hits{0};
    constexpr u32 kJobs = 32;
    std::vector<QueryJob> jobs(kJobs);
    for (u32 j = 0; j < kJobs; ++j) jobs[j] = {s.collision, &w, j * (kQueries / kJobs), kQueries / kJobs, &hits};
    for (auto _ : state) {
        for (QueryJob& j : jobs) s.main->addJob(&j, &runQueries);
        s.main->flushJobs(0);
    }
    benchmark::DoNotOptimize(hits.load());
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_LineHit_System)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineHit_BruteForce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineHit_SystemJobThreads)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
