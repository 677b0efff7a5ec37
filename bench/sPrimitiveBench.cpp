// Closing a primitive bracket: 50,000 quads over three batches are sorted,
// merged, joined and written as indices and vertices. The reference does
// the plain work of the same size: one std::stable_sort of the entries, a
// vertex copy and a simple index fill.

#include "tests/render/prim/PrimTestKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 QUADS = 50000;
constexpr u32 BATCHES = 3;
constexpr u32 PARTS = 3;

std::vector<u32> depths() {
    std::vector<u32> d(QUADS);
    std::mt19937 random(3);
    for (u32& v : d) v = random() % 32768;
    return d;
}

void BM_PrimitiveEndTag(benchmark::State& state) {
    const std::vector<u32> depth = depths();
    const auto quad = primtest::vertices(4, 0);
    auto* fixture = new primtest::Fixture(QUADS + 16, QUADS * 4 * 32 + 0x100000);
    // Frame memory for the whole bracket, touched once before timing.
    fixture->memory.~FrameMemory();
    new (&fixture->memory) drawtest::FrameMemory(1 << 24, 1 << 24, 1 << 20);
    fixture->system.mParallelFlush = false;
    drawtest::List second(1 << 17), third(1 << 17);
    cDraw* lists[PARTS] = {fixture->list.draw, second.draw, third.draw};
    for (auto _ : state) {
        state.PauseTiming();
        fixture->memory.rewind();
        fixture->list.entries.resize(1 << 17);
        fixture->list.begin();
        second.begin();
        third.begin();
        second->mContextNo = 1;
        third->mContextNo = 2;
        fixture->system.beginFrame(BATCHES);
        fixture->system.beginTag(fixture->list.draw, lists, PARTS, 1);
        bool refused = false;
        for (u32 b = 0; b < BATCHES; ++b) {
            cPrim* p = fixture->system.getPrim(lists[b], 5, nullptr);
            for (u32 i = b; i < QUADS; i += BATCHES)
                refused |= !p->addPrimitive(11, 0, s32(depth[i]), quad.data(), 4, nullptr);
        }
        if (refused) {
            state.SkipWithError("record refused");
            break;
        }
        state.ResumeTiming();
        fixture->system.endTag(fixture->list.draw, lists, PARTS);
    }
    delete fixture;
    state.SetItemsProcessed(state.iterations() * QUADS);
}
BENCHMARK(BM_PrimitiveEndTag)->Unit(benchmark::kMillisecond);

void BM_PrimitiveReference(benchmark::State& state) {
    const std::vector<u32> depth = depths();
    const auto quad = primtest::vertices(4, 0);
    std::vector<nPrim::Entry> entries(QUADS);
    std::vector<primtest::Vertex> vertices(size_t(QUADS) * 4);
    std::vector<u16> indices(size_t(QUADS) * 6);
    for (auto _ : state) {
        state.PauseTiming();
        for (u32 i = 0; i < QUADS; ++i) entries[i] = {nullptr, (5u << 27) | (depth[i] << 12)};
        state.ResumeTiming();
        std::stable_sort(entries.begin(), entries.end(),
                         [](const nPrim::Entry& a, const nPrim::Entry& b) { return a.mKey > b.mKey; });
        for (u32 i = 0; i < QUADS; ++i) std::memcpy(&vertices[size_t(i) * 4], quad.data(), 4 * 32);
        for (u32 i = 0; i < QUADS * 6; ++i) indices[i] = u16(i);
        benchmark::DoNotOptimize(entries.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * QUADS);
}
BENCHMARK(BM_PrimitiveReference)->Unit(benchmark::kMillisecond);

} // namespace
