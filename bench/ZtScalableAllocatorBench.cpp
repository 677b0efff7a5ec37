// Scalable heap against the C library's malloc/free on a mixed small-block
// pattern: sizes 16-4,096 bytes, frees interleaved with allocations, a
// working set of a few thousand live blocks per thread. The same pattern runs
// on both, single-threaded and with several threads sharing one heap.

#include "framework/ZtScalableAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr u32 kSlots = 4096;     // live blocks per thread, at most
constexpr u32 kPattern = 1 << 16; // operations before the pattern repeats

struct Pattern {
    std::vector<u32> slot;
    std::vector<u32> size;
};

// Sizes spread over 16-4,096 bytes with small ones more frequent (each
// power-of-two band equally likely), slots drawn at random so frees land
// all over the working set.
const Pattern& pattern(u32 seed) {
    static thread_local Pattern p;
    if (p.slot.empty()) {
        u32 x = seed * 2654435761u + 1;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        p.slot.resize(kPattern);
        p.size.resize(kPattern);
        for (u32 i = 0; i < kPattern; ++i) {
            p.slot[i] = next() % kSlots;
            const u32 band = 4 + next() % 8; // 16 .. 2,048
            const u32 low = 1u << band;
            p.size[i] = low + next() % (low + 1); // up to 4,096
        }
    }
    return p;
}

struct Malloc {
    void* alloc(u32 size) { return std::malloc(size); }
    void free(void* p) { std::free(p); }
};

ZtScalableAllocator* sharedHeap() {
    // A heap made like the engine's named heaps (granule index 4), large
    // enough for every thread's working set.
    static ZtScalableAllocator* heap = [] {
        ZtScalableAllocator* h = new ZtScalableAllocator();
        h->initHeap("\"Bench\"", 0, 0x10000000, 0x0006, 4, 6);
        return h;
    }();
    return heap;
}

struct Scalable {
    ZtScalableAllocator* heap = sharedHeap();
    void* alloc(u32 size) { return heap->alloc(size, 16); }
    void free(void* p) { heap->free(p); }
};

template <class A>
void BM_MixedSmallBlocks(benchmark::State& state) {
    A a;
    const Pattern& p = pattern(static_cast<u32>(state.thread_index()) + 1);
    std::vector<void*> live(kSlots, nullptr);
    u32 i = 0;
    for (auto _ : state) {
        const u32 slot = p.slot[i];
        if (live[slot] != nullptr) a.free(live[slot]);
        void* q = a.alloc(p.size[i]);
        if (q == nullptr) {
            state.SkipWithError("allocation failed");
            break;
        }
        static_cast<char*>(q)[0] = static_cast<char>(i); // touch the block
        live[slot] = q;
        benchmark::DoNotOptimize(q);
        i = (i + 1) & (kPattern - 1);
    }
    for (void* q : live)
        if (q != nullptr) a.free(q);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Malloc)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Scalable)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
