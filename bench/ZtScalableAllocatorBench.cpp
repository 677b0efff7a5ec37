// Scalable heap against the C library's malloc/free and mimalloc on a mixed
// small-block pattern: sizes 16-4,096 bytes, frees interleaved with
// allocations, a working set of 1,024 or 4,096 live blocks per thread. The
// same pattern runs on all three, on one thread and with 4, 8 and 16 threads
// sharing one heap.
//
// mimalloc's shared library also exports malloc and free; linked into the
// program it would replace the C library's allocator everywhere (and with it
// the reference). It is therefore loaded privately at run time and called
// through its own mi_malloc/mi_free entry points only.

#include "framework/ZtScalableAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dlfcn.h>
#include <vector>

namespace {

constexpr u32 kMaxSlots = 4096;   // live blocks per thread, at most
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
    static thread_local u32 madeFor = 0;
    if (madeFor != seed) {
        madeFor = seed;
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
            p.slot[i] = next() % kMaxSlots;
            const u32 band = 4 + next() % 8; // 16 .. 2,048
            const u32 low = 1u << band;
            p.size[i] = low + next() % (low + 1); // up to 4,096
        }
    }
    return p;
}

struct Malloc {
    bool ready() const { return true; }
    void* alloc(u32 size) { return std::malloc(size); }
    void free(void* p) { std::free(p); }
};

struct MimallocLib {
    using AllocFn = void* (*)(size_t);
    using FreeFn = void (*)(void*);
    AllocFn alloc = nullptr;
    FreeFn free = nullptr;

    MimallocLib() {
#ifdef ZT_MIMALLOC_PATH
        void* lib = dlopen(ZT_MIMALLOC_PATH, RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return;
        alloc = reinterpret_cast<AllocFn>(dlsym(lib, "mi_malloc"));
        free = reinterpret_cast<FreeFn>(dlsym(lib, "mi_free"));
        if (alloc == nullptr || free == nullptr) alloc = nullptr;
#endif
    }
};

const MimallocLib& mimalloc() {
    static MimallocLib lib;
    return lib;
}

struct Mimalloc {
    const MimallocLib& lib = mimalloc();
    bool ready() const { return lib.alloc != nullptr; }
    void* alloc(u32 size) { return lib.alloc(size); }
    void free(void* p) { lib.free(p); }
};

ZtScalableAllocator* sharedHeap() {
    // A heap made like the engine's named heaps (granule index 4), large
    // enough for every thread's working set at 16 threads.
    static ZtScalableAllocator* heap = [] {
        ZtScalableAllocator* h = new ZtScalableAllocator();
        h->initHeap("\"Bench\"", 0, 0x20000000, 0x0006, 4, 6);
        return h;
    }();
    return heap;
}

struct Scalable {
    ZtScalableAllocator* heap = sharedHeap();
    bool ready() const { return heap->getRegionCount() != 0; }
    void* alloc(u32 size) { return heap->alloc(size, 16); }
    void free(void* p) { heap->free(p); }
};

template <class A>
void BM_MixedSmallBlocks(benchmark::State& state) {
    A a;
    if (!a.ready()) {
        state.SkipWithError("allocator not available");
        return;
    }
    const u32 liveMask = static_cast<u32>(state.range(0)) - 1;
    const Pattern& p = pattern(static_cast<u32>(state.thread_index()) + 1);
    std::vector<void*> live(liveMask + 1, nullptr);
    u32 i = 0;
    for (auto _ : state) {
        const u32 slot = p.slot[i] & liveMask;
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

void threadsAndLiveBlocks(benchmark::internal::Benchmark* b) {
    b->ArgName("live")->Arg(1024)->Arg(4096);
    for (int threads : {1, 4, 8, 16}) b->Threads(threads);
    b->UseRealTime();
}

} // namespace

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Malloc)->Apply(threadsAndLiveBlocks);
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Mimalloc)->Apply(threadsAndLiveBlocks);
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Scalable)->Apply(threadsAndLiveBlocks);
