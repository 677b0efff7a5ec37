// Swept-sphere queries against the generated world of about 50,000
// triangles: the collision system's getSphereHit (the world walk with the
// swept face tests) against a plain loop of the geometry layer's
// sweepSphereTriangle over every triangle keeping the earliest contact (the
// faces the system does not meet, behind the start or left by the move,
// skipped the same way). Both find the same contacts; that is checked before
// timing. The "per_query" counter is the time per query.

#include "bench/CollisionBenchWorld.h"
#include "collision/system/sCollision.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "runtime/sMain.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using collisionbench::kQueries;
using collisionbench::World;
using collisionbench::world;

constexpr f32 kRadius = 0.5f;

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

ZtVector3 from(const World& w, u32 q) { return {w.segments[2 * q].x, w.segments[2 * q].y, w.segments[2 * q].z}; }
ZtVector3 to(const World& w, u32 q) {
    return {w.segments[2 * q + 1].x, w.segments[2 * q + 1].y, w.segments[2 * q + 1].z};
}

// The fraction of the move to the first contact; -1 for none.
f32 systemSweep(sCollision* collision, const World& w, u32 q) {
    const ZtVector3 a = from(w, q), b = to(w, q);
    const f32 start[4] = {a.x, a.y, a.z, 0.f};
    f32 target[4] = {b.x, b.y, b.z, 0.f};
    const f32 sphere[4] = {a.x, a.y, a.z, kRadius};
    sCollision::Param param;
    sCollision::TriangleInfo out;
    return collision->getSphereHit(target, start, sphere, &out, &param) != 0 ? out.mTime : -1.f;
}

f32 bruteSweep(const World& w, u32 q) {
    const ZtVector3 a = from(w, q), b = to(w, q);
    const ZtVector3 m = b - a;
    const f32 length = m.length();
    ZtSphere s;
    s.pos = a;
    s.r = kRadius;
    f32 best = 3.4e38f;
    for (const ZtTriangle& t : w.triangles) {
        ZtVector3 n = (t.p1 - t.p0).cross(t.p2 - t.p0);
        n.normalize();
        if (n.dot(a - t.p0) < 0.f || n.dot(m) > 0.f) continue;
        f32 travel = 0.f;
        if (ZtCollision::sweepSphereTriangle(&s, &t, &m, &travel, nullptr, nullptr) && travel < best) best = travel;
    }
    return best <= length ? best / length : -1.f;
}

bool sameContacts(sCollision* collision, const World& w) {
    for (u32 q = 0; q < kQueries; ++q) {
        const f32 a = systemSweep(collision, w, q), b = bruteSweep(w, q);
        if ((a < 0.f) != (b < 0.f) || std::fabs(a - b) > 1e-3f) return false;
    }
    return true;
}

void BM_SphereSweep_System(benchmark::State& state) {
    System s;
    const World& w = world();
    if (!sameContacts(s.collision, w)) {
        state.SkipWithError("the system's contacts differ from the brute-force ones");
        return;
    }
    f32 sum = 0.f;
    for (auto _ : state)
        for (u32 q = 0; q < kQueries; ++q) sum += systemSweep(s.collision, w, q);
    benchmark::DoNotOptimize(sum);
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SphereSweep_BruteForce(benchmark::State& state) {
    const World& w = world();
    f32 sum = 0.f;
    for (auto _ : state)
        for (u32 q = 0; q < kQueries; ++q) sum += bruteSweep(w, q);
    benchmark::DoNotOptimize(sum);
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_SphereSweep_System)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SphereSweep_BruteForce)->Unit(benchmark::kMillisecond);
