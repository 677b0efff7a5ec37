#include "platform/PlatLock.h"


namespace plat {

namespace {
std::atomic<uint32_t> gNextThreadId{1};
thread_local uint32_t tThreadId = 0;
} // namespace

uint32_t currentThreadId() {
    if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(1, std::memory_order_relaxed);
    return tThreadId;
}

void RecursiveLock::enter() {
    const uint32_t self = currentThreadId();
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mDepth;
        return;
    }
    // Short spin: most critical sections of the engine are a few hundred
    // instructions long.
    for (int spin = 0; spin < 128; ++spin) {
        uint32_t expected = 0;
        if (mOwner.load(std::memory_order_relaxed) == 0 &&
            mOwner.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) {
            mDepth = 1;
            return;
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    mWaiters.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        uint32_t expected = 0;
        if (mOwner.compare_exchange_strong(expected, self, std::memory_order_seq_cst, std::memory_order_seq_cst))
            break;
        mOwner.wait(expected, std::memory_order_seq_cst);
    }
    mWaiters.fetch_sub(1, std::memory_order_relaxed);
    mDepth = 1;
}

bool RecursiveLock::tryEnter() {
    const uint32_t self = currentThreadId();
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mDepth;
        return true;
    }
    uint32_t expected = 0;
    if (mOwner.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed)) {
        mDepth = 1;
        return true;
    }
    return false;
}

void RecursiveLock::leave() {
    if (--mDepth == 0) {
        mOwner.store(0, std::memory_order_seq_cst);
        if (mWaiters.load(std::memory_order_seq_cst) != 0) mOwner.notify_one();
    }
}

bool RecursiveLock::isHeld() const { return mOwner.load(std::memory_order_relaxed) == currentThreadId(); }

} // namespace plat
