// The physics world's broad phase against Bullet's btAxisSweep3, fed the
// same boxes in the same run.
//
// 10,000 boxes (fixed seed) lie in a world box of ±1000 units on each axis.
// Every step each box is jittered about its base position; the jittered
// boxes come from a table of 64 frames made before timing, so both sides
// read identical boxes and neither pays for the random numbers.
//
// Our side: per step the boxes are written into the world's bounds scratch
// (what the body pass leaves for the broad phase), then the broad-phase
// stages run as `System::step` runs them: sweep axis, quantised entries and
// their sort, pair sweep, release of the scratch, sort of the new pairs and
// the merge with the pair cache. Thread counts 1, 2, 4 and 8.
//
// Bullet's side: updateAabb for every box, then calculateOverlappingPairs,
// on one thread (btAxisSweep3 has no threads of its own).
//
// Before the benchmarks run, one check outside any timing: after the first
// step and after 70 jittered steps both sides' pair sets are compared with
// an exact float test of the same boxes. Every filter accepts every pair
// here (distinct groups, full masks on our side; group 1 / mask all on
// Bullet's), so the sets may differ only by pairs whose separation on some
// axis is within the quantisation step (ours rounds to 1/32767 of the half
// extent, Bullet widens to even/odd cells of 1/65535 of the extent). The
// counts are printed; the program exits with 1 when the check fails.
//
// "steps_per_s" is the step rate (wall clock), "threads" the thread count,
// "pairs" the pair count of the last step.

#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

using namespace nPhysics;

namespace {

constexpr u32 kBoxes = 10000;
constexpr u32 kFrames = 64;
constexpr f32 kHalfWorld = 1000.f;
constexpr f32 kJitter = 3.f;
constexpr u32 kMaxPairs = 65536;

struct Box {
    f32 min[3];
    f32 max[3];
};

// kFrames frames of kBoxes jittered boxes.
const std::vector<Box>& frames() {
    static const std::vector<Box> table = [] {
        std::mt19937 rng(20261217);
        std::uniform_real_distribution<f32> centre(-950.f, 950.f), half(10.f, 40.f), jitter(-kJitter, kJitter);
        std::vector<Box> base(kBoxes);
        for (Box& b : base) {
            for (u32 a = 0; a < 3; ++a) {
                const f32 c = centre(rng), h = half(rng);
                b.min[a] = c - h;
                b.max[a] = c + h;
            }
        }
        std::vector<Box> out(size_t(kFrames) * kBoxes);
        for (u32 f = 0; f < kFrames; ++f) {
            for (u32 k = 0; k < kBoxes; ++k) {
                Box& b = out[size_t(f) * kBoxes + k];
                for (u32 a = 0; a < 3; ++a) {
                    const f32 d = jitter(rng);
                    b.min[a] = base[k].min[a] + d;
                    b.max[a] = base[k].max[a] + d;
                }
            }
        }
        return out;
    }();
    return table;
}

const Box* frame(u32 step) { return &frames()[size_t(step % kFrames) * kBoxes]; }

// ---------------------------------------------------------------------------
// Our broad phase
// ---------------------------------------------------------------------------

// Processor counts that make the world plan 1, 2, 4 and 8 threads.
u32 processorsFor(u32 threads) {
    for (u32 p = 1; p <= 64; ++p) {
        if (System::threadCountFor(p) == threads) return p;
    }
    return 1;
}

struct OurWorld {
    std::unique_ptr<System> world;
    std::vector<u32> slot; // body slot of box k
    std::vector<u32> box;  // box of body slot

    explicit OurWorld(u32 threads) {
        SystemDesc d;
        d.maxBodies = kBoxes;
        d.maxPairs = kMaxPairs;
        d.maxJoints = 4;
        d.materialCount = 4;
        d.halfSize = {kHalfWorld, kHalfWorld, kHalfWorld, 0.f};
        d.processorCount = processorsFor(threads);
        world = std::make_unique<System>(d);
        slot.resize(kBoxes);
        box.assign(kBoxes, 0xFFFFFFFFu);
        const Box* f = frame(0);
        for (u32 k = 0; k < kBoxes; ++k) {
            RigidBody* b = world->createBody();
            RigidBodyDesc desc;
            ZtOBB obb;
            obb.coord = ZtMatrix::identity();
            obb.extent = ZtVector3((f[k].max[0] - f[k].min[0]) * 0.5f, (f[k].max[1] - f[k].min[1]) * 0.5f,
                                   (f[k].max[2] - f[k].min[2]) * 0.5f);
            desc.addBox(obb, 1000.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
            desc.position = {(f[k].max[0] + f[k].min[0]) * 0.5f, (f[k].max[1] + f[k].min[1]) * 0.5f,
                             (f[k].max[2] + f[k].min[2]) * 0.5f, 0.f};
            desc.flags = BODY_NO_GRAVITY;
            b->setup(desc);
            slot[k] = b->mIndex;
            box[b->mIndex] = k;
        }
        world->applyRequests();
    }

    // One broad-phase step over the boxes of `f`. False when the step
    // scratch did not fit (cannot happen with the capacities above).
    bool step(const Box* f) {
        System& w = *world;
        w.mNewPairCount = 0;
        w.mRemovedPairCount = 0;
        w.mRemovedSpareCount = 0;
        w.mActiveCount = kBoxes;
        // The bounds scratch as the body pass pushes and fills it.
        const u32 records = (w.mMaxBodies + w.mMaterialCount + 3) & ~3u;
        w.mpBounds = static_cast<BoundsRecord*>(w.mStack.push(records * sizeof(BoundsRecord), 128));
        if (!w.mpBounds) return false;
        for (u32 k = 0; k < kBoxes; ++k) {
            BoundsRecord& r = w.mpBounds[k];
            const u32 i = slot[k];
            std::memcpy(r.max, f[k].max, sizeof r.max);
            std::memcpy(r.min, f[k].min, sizeof r.min);
            r.index = i;
            r.flags = w.mBodyFlags[i].current;
        }
        w.chooseSweepAxis();
        w.buildSweepEntries();
        w.sweepPairs();
        w.mStack.pop(w.mpSap);
        w.mpSap = nullptr;
        w.mStack.pop(w.mpBounds);
        w.mpBounds = nullptr;
        w.sortRecords(w.mNewPairs, w.mNewPairCount, "New Pair");
        w.mergePairs();
        return w.mStack.getUsed() == 0;
    }

    std::set<u64> pairs() const {
        std::set<u64> out;
        for (u32 i = 0; i < world->mPairCacheCount; ++i) {
            const PairEntry& p = world->mPairCache[i];
            const u32 a = box[p.bodyA], b = box[p.bodyB];
            out.insert(u64(std::min(a, b)) << 32 | std::max(a, b));
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// Bullet's sweep and prune
// ---------------------------------------------------------------------------

struct BulletWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    // No ray-cast accelerator: it is a second tree our side does not keep.
    btAxisSweep3 sweep{btVector3(-kHalfWorld, -kHalfWorld, -kHalfWorld), btVector3(kHalfWorld, kHalfWorld, kHalfWorld),
                       16384, nullptr, true};
    std::vector<btBroadphaseProxy*> proxies;

    BulletWorld() {
        const Box* f = frame(0);
        proxies.resize(kBoxes);
        for (u32 k = 0; k < kBoxes; ++k) {
            proxies[k] = sweep.createProxy(btVector3(f[k].min[0], f[k].min[1], f[k].min[2]),
                                           btVector3(f[k].max[0], f[k].max[1], f[k].max[2]), BOX_SHAPE_PROXYTYPE,
                                           reinterpret_cast<void*>(uintptr_t(k) + 1),
                                           int(btBroadphaseProxy::DefaultFilter), int(btBroadphaseProxy::AllFilter),
                                           &dispatcher);
        }
        sweep.calculateOverlappingPairs(&dispatcher);
    }

    void step(const Box* f) {
        for (u32 k = 0; k < kBoxes; ++k) {
            sweep.setAabb(proxies[k], btVector3(f[k].min[0], f[k].min[1], f[k].min[2]),
                          btVector3(f[k].max[0], f[k].max[1], f[k].max[2]), &dispatcher);
        }
        sweep.calculateOverlappingPairs(&dispatcher);
    }

    u32 pairCount() { return u32(sweep.getOverlappingPairCache()->getNumOverlappingPairs()); }

    std::set<u64> pairs() {
        std::set<u64> out;
        btBroadphasePairArray& arr = sweep.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < arr.size(); ++i) {
            const u32 a = u32(reinterpret_cast<uintptr_t>(arr[i].m_pProxy0->m_clientObject) - 1);
            const u32 b = u32(reinterpret_cast<uintptr_t>(arr[i].m_pProxy1->m_clientObject) - 1);
            out.insert(u64(std::min(a, b)) << 32 | std::max(a, b));
        }
        return out;
    }
};

// ---------------------------------------------------------------------------
// The check, outside timing
// ---------------------------------------------------------------------------

// Largest per-axis gap of two boxes: above 0 apart, below 0 overlapping on
// every axis by at least its magnitude.
f32 largestGap(const Box& x, const Box& y) {
    f32 gap = -1e30f;
    for (u32 a = 0; a < 3; ++a) gap = std::max(gap, std::max(y.min[a] - x.max[a], x.min[a] - y.max[a]));
    return gap;
}

struct CheckResult {
    u32 exact = 0, borderline = 0, ours = 0, bullet = 0, oursWrong = 0, bulletWrong = 0;
};

CheckResult compare(const Box* f, const std::set<u64>& ours, const std::set<u64>& bullet) {
    // Four of Bullet's cells (the coarser quantiser) either way.
    const f32 eps = 4.f * (2.f * kHalfWorld) / 65535.f;
    CheckResult r;
    r.ours = u32(ours.size());
    r.bullet = u32(bullet.size());
    std::set<u64> certain;
    for (u32 x = 0; x < kBoxes; ++x) {
        for (u32 y = x + 1; y < kBoxes; ++y) {
            const f32 g = largestGap(f[x], f[y]);
            if (g <= 0.f) ++r.exact;
            if (g < -eps) certain.insert(u64(x) << 32 | y);
            else if (g <= eps) ++r.borderline;
        }
    }
    auto wrong = [&](const std::set<u64>& got) {
        u32 bad = 0;
        for (u64 p : certain) bad += got.count(p) == 0;
        for (u64 p : got) {
            if (certain.count(p)) continue;
            if (largestGap(f[p >> 32], f[p & 0xFFFFFFFFu]) > eps) ++bad; // apart by more than the rounding
        }
        return bad;
    };
    r.oursWrong = wrong(ours);
    r.bulletWrong = wrong(bullet);
    return r;
}

bool checkPairs() {
    OurWorld one(1), many(8);
    BulletWorld bullet;
    if (one.world->mThreadCount != 1 || many.world->mThreadCount != 8) {
        std::printf("broad-phase check: thread counts %u and %u, expected 1 and 8\n", one.world->mThreadCount,
                    many.world->mThreadCount);
        return false;
    }
    bool ok = true;
    u32 step = 0;
    for (u32 checkpoint : {1u, 70u}) {
        for (; step < checkpoint; ++step) {
            const Box* f = frame(step);
            ok &= one.step(f);
            ok &= many.step(f);
            if (step > 0) bullet.step(f); // step 0: the proxies were made with frame 0
        }
        const Box* f = frame(step - 1);
        const std::set<u64> ours = one.pairs();
        const bool sameThreads = ours == many.pairs();
        const CheckResult r = compare(f, ours, bullet.pairs());
        std::printf("broad-phase check after %u steps: pairs nPhysics %u (8 threads %s), btAxisSweep3 %u, exact %u, "
                    "within the quantisation step %u; wrong: nPhysics %u, btAxisSweep3 %u\n",
                    step, r.ours, sameThreads ? "same" : "DIFFERENT", r.bullet, r.exact, r.borderline, r.oursWrong,
                    r.bulletWrong);
        const u32 diff = r.ours > r.bullet ? r.ours - r.bullet : r.bullet - r.ours;
        ok &= sameThreads && r.oursWrong == 0 && r.bulletWrong == 0 && diff <= r.borderline && r.ours > kBoxes / 4;
    }
    std::printf("broad-phase check: %s\n", ok ? "passed" : "FAILED");
    std::fflush(stdout);
    return ok;
}

// ---------------------------------------------------------------------------
// Benchmarks
// ---------------------------------------------------------------------------

void BM_BroadPhase_nPhysics(benchmark::State& state) {
    const u32 threads = u32(state.range(0));
    OurWorld w(threads);
    if (w.world->mThreadCount != threads) {
        state.SkipWithError("the world did not plan the thread count asked for");
        return;
    }
    u32 step = 0;
    w.step(frame(step++));
    for (auto _ : state) {
        if (!w.step(frame(step++))) {
            state.SkipWithError("step scratch did not fit");
            return;
        }
    }
    state.counters["steps_per_s"] = benchmark::Counter(f64(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = threads;
    state.counters["pairs"] = w.world->mPairCacheCount;
}
BENCHMARK(BM_BroadPhase_nPhysics)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BroadPhase_btAxisSweep3(benchmark::State& state) {
    BulletWorld w;
    u32 step = 1;
    for (auto _ : state) w.step(frame(step++));
    state.counters["steps_per_s"] = benchmark::Counter(f64(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["threads"] = 1;
    state.counters["pairs"] = w.pairCount();
}
BENCHMARK(BM_BroadPhase_btAxisSweep3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!checkPairs()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
