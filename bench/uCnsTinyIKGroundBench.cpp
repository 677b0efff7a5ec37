// The small IK ground probe of N walking models with two feet each over a
// generated uneven ground of 20,000 triangles (100 x 100 cells of 20
// units): probe mode 3 (the feet of a model share one triangle cache of
// radius 100 around it) against mode 0 (a line query against the whole
// collision world) in the same run. "per_frame" is the time of one frame
// of probes of every foot; "refills_per_frame" the cache refills of a
// frame over all models.

#include "collision/system/sCollision.h"
#include "model/uCnsTinyIK.h"
#include "runtime/sMain.h"
#include "tests/collision/system/UnevenGround.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr u32 kCells = 100;
constexpr f32 kCell = 20.f;
constexpr u32 kFrames = 120;

rCollision* groundMesh() {
    static rCollision* mesh = [] {
        const std::string bytes = groundtest::makeUnevenGround(kCells, kCell, 0, 0, 12.f).mesh.write();
        auto* m = new rCollision; // kept for the program's life
        ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        if (!m->load(&stream)) std::abort();
        return m;
    }();
    return mesh;
}

struct Walker {
    uModel model;
    uCnsTinyIK feet[2];
    f32 cx = 0.f, cz = 0.f, phase = 0.f;
};

struct Scene {
    explicit Scene(u32 n, u32 mode) : walkers(n) {
        main = static_cast<sMain*>(sMain::DTI.newInstance());
        collision = new sCollision;
        collision->registerSbc(groundMesh());
        for (u32 i = 0; i < n; ++i) {
            Walker& w = walkers[i];
            w.cx = 300.f + f32(i % 8) * 180.f;
            w.cz = 300.f + f32(i / 8 % 8) * 180.f;
            w.phase = f32(i) * 0.7f;
            for (uCnsTinyIK& f : w.feet) {
                f.setModelAndUpdate(&w.model);
                f.mCollisionMode = mode;
            }
            w.feet[1].setCashShare(&w.feet[0]);
        }
    }
    ~Scene() {
        walkers.clear();
        delete collision;
        delete main;
    }
    // One frame: every model walks on along its circle (about 5 units a
    // frame) and probes the ground under both feet.
    u32 frame(u32 f) {
        u32 raised = 0;
        for (Walker& w : walkers) {
            const f32 a = w.phase + f32(f) * 0.06f;
            const f32 x = w.cx + std::cos(a) * 80.f, z = w.cz + std::sin(a) * 80.f;
            w.model.mPos = {x, 0.f, z, 0.f};
            const f32 step = std::sin(f32(f) * 0.3f) * 25.f;
            for (u32 k = 0; k < 2; ++k) {
                const f32 side = k == 0 ? -15.f : 15.f;
                ZtVector4 t{x - std::sin(a) * side + std::cos(a) * (k == 0 ? step : -step), 0.f,
                            z + std::cos(a) * side + std::sin(a) * (k == 0 ? step : -step), 0.f};
                raised += w.feet[k].probeGround(&t) == 2;
            }
        }
        return raised;
    }
    u32 refills() const {
        u32 n = 0;
        for (const Walker& w : walkers) n += w.feet[0].mCacheRefillNum + w.feet[1].mCacheRefillNum;
        return n;
    }
    sMain* main = nullptr;
    sCollision* collision = nullptr;
    std::vector<Walker> walkers;
};

void run(benchmark::State& state, u32 mode) {
    Scene scene(u32(state.range(0)), mode);
    u32 raised = 0, frames = 0;
    for (auto _ : state) {
        for (u32 f = 0; f < kFrames; ++f) raised += scene.frame(frames + f);
        frames += kFrames;
    }
    benchmark::DoNotOptimize(raised);
    state.counters["per_frame"] =
        benchmark::Counter(f64(frames) / f64(state.iterations()), benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
    state.counters["refills_per_frame"] = f64(scene.refills()) / f64(frames);
    state.counters["grounded"] = f64(raised) / f64(frames * 2 * state.range(0));
}

void BM_TinyIKGround_Mode0_FullQuery(benchmark::State& state) { run(state, 0); }
void BM_TinyIKGround_Mode3_SharedCache(benchmark::State& state) { run(state, 3); }

BENCHMARK(BM_TinyIKGround_Mode0_FullQuery)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TinyIKGround_Mode3_SharedCache)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace
