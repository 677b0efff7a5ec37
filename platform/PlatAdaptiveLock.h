#pragma once
// Adaptive lock: spins about as long as the lock is usually held, then parks.
//
// A contended enter first polls the lock word with a growing pause between
// polls, for about twice the time that recent contended enters had to wait
// (learned per lock, within fixed bounds). Only when that runs out does the
// thread park on a word of its own (futex), in a first-come queue.
//
// Leaving releases the lock first and then wakes one parked thread, and only
// when no contender is already awake (spinning, or woken and on its way), so
// a busy lock does not turn every hand-over into a context switch. A woken thread competes with spinners; if
// it loses it parks again at the front of the queue, keeping its place. Once
// the thread at the front has waited longer than about half a millisecond,
// the next leave hands the lock to it directly instead of releasing it, so
// no parked thread is starved by threads that keep arriving. Hand-overs keep
// the lock idle until the woken thread runs, so there is at most one per
// such interval.
//
// AdaptiveLock is not recursive; AdaptiveRecursiveLock adds an owner and a
// depth for critical sections that the owning thread may enter again.
// Both are constant-initialisable.

#include "platform/PlatLock.h"

#include <atomic>
#include <cstdint>

namespace plat {

class AdaptiveLock {
public:
    constexpr AdaptiveLock() = default;
    AdaptiveLock(const AdaptiveLock&) = delete;
    AdaptiveLock& operator=(const AdaptiveLock&) = delete;

    void enter() {
        uint32_t expected = 0;
        if (!mWord.compare_exchange_weak(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed))
            enterSlow();
    }
    bool tryEnter() {
        uint32_t w = mWord.load(std::memory_order_relaxed);
        while ((w & HELD) == 0)
            if (mWord.compare_exchange_weak(w, w | HELD, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void leave() {
        uint32_t expected = HELD;
        if (!mWord.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed))
            leaveSlow();
    }
    // True while some thread holds the lock (a snapshot).
    bool isLocked() const { return (mWord.load(std::memory_order_relaxed) & HELD) != 0; }

    // Test hooks: the learned spin time in clock ticks, and the number of
    // threads parked right now.
    uint32_t getSpinEstimate() const { return mSpinEstimate.load(std::memory_order_relaxed); }
    uint32_t getParkedCount();

private:
    struct Waiter;
    static constexpr uint32_t HELD = 1;   // some thread owns the lock
    static constexpr uint32_t PARKED = 2; // the queue holds parked threads
    static constexpr uint32_t AWAKE = 4;  // a contender is awake and will take the lock (no wake needed)

    void enterSlow();
    void leaveSlow();
    Waiter* popFront();
    void wakeFront();
    void lockQueue();
    void unlockQueue() { mQueueLock.store(0, std::memory_order_release); }
    uint64_t spinBudget() const;
    void learn(uint64_t waited);
    bool frontStarving() const;

    std::atomic<uint32_t> mWord{0};
    std::atomic<uint32_t> mQueueLock{0};
    std::atomic<uint32_t> mSpinEstimate{4000};
    // When the thread at the front of the queue first parked (under the queue lock).
    std::atomic<uint64_t> mFrontSince{0};
    // When the lock was last handed to a parked thread.
    std::atomic<uint64_t> mLastHandOver{0};
    Waiter* mHead = nullptr;
    Waiter* mTail = nullptr;
};

// The adaptive lock with an owner and a depth: the owning thread may enter
// again; every enter is matched by one leave.
class AdaptiveRecursiveLock {
public:
    constexpr AdaptiveRecursiveLock() = default;
    AdaptiveRecursiveLock(const AdaptiveRecursiveLock&) = delete;
    AdaptiveRecursiveLock& operator=(const AdaptiveRecursiveLock&) = delete;

    void enter() {
        const uint32_t self = currentThreadId();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        mLock.enter();
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
    }
    bool tryEnter() {
        const uint32_t self = currentThreadId();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return true;
        }
        if (!mLock.tryEnter()) return false;
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        return true;
    }
    void leave() {
        if (--mDepth == 0) {
            mOwner.store(0, std::memory_order_relaxed);
            mLock.leave();
        }
    }
    // True when the calling thread holds the lock.
    bool isHeld() const { return mOwner.load(std::memory_order_relaxed) == currentThreadId(); }

private:
    AdaptiveLock mLock;
    std::atomic<uint32_t> mOwner{0};
    uint32_t mDepth = 0;
};

// Scoped enter/leave for either kind.
template <class L>
class ScopedLock {
public:
    explicit ScopedLock(L& lock) : mLock(lock) { mLock.enter(); }
    ~ScopedLock() { mLock.leave(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    L& mLock;
};

} // namespace plat
