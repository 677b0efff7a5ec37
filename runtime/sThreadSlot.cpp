#include "runtime/sThreadSlot.h"

#include <atomic>
#include <mutex>

namespace nThreadSlot {

namespace {
std::atomic<u32> sIds[MAX_THREADS];
std::atomic<u32> sCount{0};
std::mutex sWriteLock; // writers only; readers scan the atomics
} // namespace

s32 registerThread(u32 threadId) {
    if (threadId == 0) return -1;
    std::lock_guard<std::mutex> guard(sWriteLock);
    const u32 n = sCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < n; ++i) {
        if (sIds[i].load(std::memory_order_relaxed) == 0) {
            sIds[i].store(threadId, std::memory_order_release);
            return s32(i);
        }
    }
    if (n >= MAX_THREADS) return -1;
    sIds[n].store(threadId, std::memory_order_release);
    sCount.store(n + 1, std::memory_order_release);
    return s32(n);
}

void unregisterThread(u32 threadId) {
    if (threadId == 0) return;
    std::lock_guard<std::mutex> guard(sWriteLock);
    const u32 n = sCount.load(std::memory_order_relaxed);
    for (u32 i = 0; i < n; ++i) {
        if (sIds[i].load(std::memory_order_relaxed) == threadId) sIds[i].store(0, std::memory_order_release);
    }
}

s32 findThread(u32 threadId) {
    if (threadId == 0) return -1;
    const u32 n = sCount.load(std::memory_order_acquire);
    for (u32 i = 0; i < n; ++i) {
        if (sIds[i].load(std::memory_order_acquire) == threadId) return s32(i);
    }
    return -1;
}

u32 getCount() { return sCount.load(std::memory_order_acquire); }

} // namespace nThreadSlot
