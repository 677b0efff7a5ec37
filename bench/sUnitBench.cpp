// The unit manager's move pass over 10,000 units spread over its move lines,
// all of them parallel: the cost per unit with one thread (every move called
// on the game thread) against the job threads, for a light move and a
// heavier one. The units are spread over all 32 lines (one job flush per
// line) and, to show what a flush costs, over 2 lines. The per-unit figure is
// the "per_unit" counter (time per unit moved).

#include "runtime/sMain.h"
#include "runtime/sUnit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

constexpr u32 kUnits = 10000;

// A unit that integrates a small particle system of its own; `mWork` steps
// per move.
class uBenchUnit : public cUnit {
    ZT_OBJECT(uBenchUnit)

public:
    void move() override {
        f32 x = mPos, v = mVel;
        for (u32 i = 0; i < mWork; ++i) {
            v += (0.5f - x) * 0.01f * mDeltaTime;
            x += v * mDeltaTime;
        }
        mPos = x;
        mVel = v;
    }
    f32 mPos = 0.f;
    f32 mVel = 0.f;
    u32 mWork = 1;
};

} // namespace

ZT_DEFINE_CLASS(uBenchUnit, cUnit, 0, 0);

namespace {

// Arguments: job threads taking part (main thread included), move steps,
// lines the units are spread over.
void BM_UnitMovePass(benchmark::State& state) {
    const u32 threads = static_cast<u32>(state.range(0));
    const u32 work = static_cast<u32>(state.range(1));
    const u32 spread = static_cast<u32>(state.range(2));
    auto* main = static_cast<sMain*>(sMain::DTI.newInstance());
    main->setJobThreadNum(threads);
    main->move(); // the requested count takes effect at a frame start
    main->mDeltaTime = 1.f;
    if (main->getActiveJobThreadNum() != threads) {
        state.SkipWithError("not enough processors for this thread count");
        delete main;
        return;
    }
    auto* units = static_cast<sUnit*>(sUnit::DTI.newInstance());
    const u32 lines = std::min(spread, units->getLineNum());
    for (u32 i = 0; i < kUnits; ++i) {
        auto* unit = static_cast<uBenchUnit*>(uBenchUnit::DTI.newInstance());
        unit->mWork = work;
        unit->mPos = f32(i % 97) * 0.01f;
        units->add(i % lines, unit);
    }
    units->move(); // initialise every unit; start the job threads

    for (auto _ : state) {
        units->move();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUnits);
    state.counters["per_unit"] = benchmark::Counter(static_cast<double>(kUnits),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    delete units;
    delete main;
}

void unitMoveArgs(benchmark::internal::Benchmark* b) {
    const u32 hardware = std::max(1u, std::thread::hardware_concurrency());
    const u32 all = sMain::jobThreadsFor(hardware);
    std::vector<u32> counts = {1, 2, 4, 8, all};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (u32 lines : {32u, 2u}) {
        for (u32 work : {1u, 64u}) {
            for (u32 n : counts) {
                if (n <= all) b->Args({n, work, lines});
            }
        }
    }
    b->ArgNames({"threads", "steps", "lines"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_UnitMovePass)->Apply(unitMoveArgs);

} // namespace
