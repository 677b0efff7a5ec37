#include "platform/PlatMemory.h"

#include <atomic>
#include <sys/mman.h>

namespace plat::vm {

namespace {
std::atomic<uint32_t> gFailReserves{0};
std::atomic<uint32_t> gFailCommits{0};
std::atomic<size_t> gCommitted{0};

// Live reservations, so that a region can be released by its address alone.
// A fixed table: this layer sits below the allocators and must not allocate.
struct Region {
    uintptr_t start;
    size_t size;
    bool committed; // made by allocate(): all of it is committed
};
constexpr uint32_t kRegionMax = 4096;
Region gRegions[kRegionMax];
uint32_t gRegionCount = 0;
std::atomic_flag gRegionLock = ATOMIC_FLAG_INIT;

struct RegionLock {
    RegionLock() {
        while (gRegionLock.test_and_set(std::memory_order_acquire)) gRegionLock.wait(true);
    }
    ~RegionLock() {
        gRegionLock.clear(std::memory_order_release);
        gRegionLock.notify_one();
    }
};

void remember(void* p, size_t size, bool committed) {
    if (p == nullptr) return;
    RegionLock lock;
    if (gRegionCount < kRegionMax) gRegions[gRegionCount++] = {reinterpret_cast<uintptr_t>(p), size, committed};
}

size_t forget(const void* p, bool* committed) {
    RegionLock lock;
    for (uint32_t i = 0; i < gRegionCount; ++i) {
        if (gRegions[i].start == reinterpret_cast<uintptr_t>(p)) {
            size_t size = gRegions[i].size;
            *committed = gRegions[i].committed;
            gRegions[i] = gRegions[--gRegionCount];
            return size;
        }
    }
    return 0;
}

size_t roundPages(size_t size) { return (size + kPageSize - 1) & ~(kPageSize - 1); }

// Takes `bytes` off the committed count, stopping at zero.
void uncount(size_t bytes) {
    size_t prev = gCommitted.load();
    while (!gCommitted.compare_exchange_weak(prev, prev >= bytes ? prev - bytes : 0)) {
    }
}

bool takeFailure(std::atomic<uint32_t>& counter) {
    uint32_t n = counter.load();
    while (n > 0) {
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

// Maps `size` bytes at a 64 KB boundary with the given protection.
void* mapAligned(size_t size, int prot) {
    const size_t total = size + kGranularity;
    void* raw = mmap(nullptr, total, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (base + kGranularity - 1) & ~uintptr_t(kGranularity - 1);
    if (aligned > base) munmap(raw, aligned - base);
    const uintptr_t end = base + total;
    const uintptr_t alignedEnd = aligned + size;
    if (end > alignedEnd) munmap(reinterpret_cast<void*>(alignedEnd), end - alignedEnd);
    return reinterpret_cast<void*>(aligned);
}
} // namespace

void* reserve(size_t size) {
    if (size == 0 || takeFailure(gFailReserves)) return nullptr;
    const size_t bytes = roundPages(size);
    void* p = mapAligned(bytes, PROT_NONE);
    remember(p, bytes, false);
    return p;
}

bool commit(void* address, size_t size) {
    if (address == nullptr || size == 0) return false;
    if (takeFailure(gFailCommits)) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(kPageSize - 1);
    const uintptr_t end = roundPages(reinterpret_cast<uintptr_t>(address) + size);
    if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) != 0) return false;
    gCommitted.fetch_add(end - start);
    return true;
}

bool decommit(void* address, size_t size) {
    if (address == nullptr || size == 0) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(address) & ~uintptr_t(kPageSize - 1);
    const uintptr_t end = roundPages(reinterpret_cast<uintptr_t>(address) + size);
    void* p = reinterpret_cast<void*>(start);
    madvise(p, end - start, MADV_DONTNEED);
    if (mprotect(p, end - start, PROT_NONE) != 0) return false;
    uncount(end - start);
    return true;
}

bool release(void* address, size_t size) {
    if (address == nullptr) return false;
    bool committed = false;
    const size_t known = forget(address, &committed);
    if (size == 0) size = known;
    if (size == 0) return false;
    if (committed) uncount(roundPages(size));
    return munmap(address, roundPages(size)) == 0;
}

size_t regionSize(const void* address) {
    RegionLock lock;
    for (uint32_t i = 0; i < gRegionCount; ++i)
        if (gRegions[i].start == reinterpret_cast<uintptr_t>(address)) return gRegions[i].size;
    return 0;
}

void* allocate(size_t size) {
    if (size == 0 || takeFailure(gFailReserves)) return nullptr;
    if (takeFailure(gFailCommits)) return nullptr;
    const size_t bytes = roundPages(size);
    void* p = mapAligned(bytes, PROT_READ | PROT_WRITE);
    if (p != nullptr) gCommitted.fetch_add(bytes);
    remember(p, bytes, true);
    return p;
}

void failNextReserves(uint32_t count) { gFailReserves.store(count); }
void failNextCommits(uint32_t count) { gFailCommits.store(count); }
size_t committedBytes() { return gCommitted.load(); }

} // namespace plat::vm
