#include "platform/PlatAdaptiveLock.h"

#include "platform/PlatFutex.h"

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace plat {

namespace {

// A cheap, monotonic clock for spin timing. On x86 the time-stamp counter
// (about one tick per cycle); elsewhere nanoseconds. The bounds below are
// "about" figures on either scale.
inline uint64_t ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

inline void cpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Spin bounds: never less than about a microsecond and a half, never more
// than about what parking and waking a thread costs.
constexpr uint64_t kMinSpin = 4000;
constexpr uint64_t kMaxSpin = 30000;
// Pauses between two polls of the lock word grow up to this.
constexpr uint32_t kMaxPauses = 2;
// A parked thread that has waited this long gets the lock handed to it, at
// most once per such interval (a hand-over keeps the lock idle until the
// woken thread runs, so it is rationed).
constexpr uint64_t kFairWait = 1000000;

constexpr uint32_t WAITING = 0;
constexpr uint32_t WOKEN = 1;   // woken to compete for the lock
constexpr uint32_t GRANTED = 2; // woken owning the lock

} // namespace

struct AdaptiveLock::Waiter {
    std::atomic<uint32_t> state{WAITING};
    uint64_t since = 0; // when this thread first parked in this enter
    Waiter* prev = nullptr;
    Waiter* next = nullptr;
};

uint64_t AdaptiveLock::spinBudget() const {
    const uint64_t budget = 2 * uint64_t(mSpinEstimate.load(std::memory_order_relaxed));
    return budget < kMinSpin ? kMinSpin : budget > kMaxSpin ? kMaxSpin : budget;
}

void AdaptiveLock::learn(uint64_t waited) {
    // A running average (1/8 weight) of how long contended enters waited.
    const int64_t estimate = mSpinEstimate.load(std::memory_order_relaxed);
    const int64_t sample = static_cast<int64_t>(waited < kMaxSpin ? waited : kMaxSpin);
    mSpinEstimate.store(static_cast<uint32_t>(estimate + (sample - estimate) / 8), std::memory_order_relaxed);
}

bool AdaptiveLock::frontStarving() const {
    const uint64_t now = ticks();
    return now - mFrontSince.load(std::memory_order_relaxed) >= kFairWait &&
           now - mLastHandOver.load(std::memory_order_relaxed) >= kFairWait;
}

void AdaptiveLock::lockQueue() {
    // Held for a few instructions at a time.
    for (uint32_t spins = 0;; ++spins) {
        if (mQueueLock.load(std::memory_order_relaxed) == 0 &&
            mQueueLock.exchange(1, std::memory_order_acquire) == 0)
            return;
        if (spins >= 1000) std::this_thread::yield();
        else cpuPause();
    }
}

uint32_t AdaptiveLock::getParkedCount() {
    lockQueue();
    uint32_t n = 0;
    for (Waiter* w = mHead; w != nullptr; w = w->next) ++n;
    unlockQueue();
    return n;
}

void AdaptiveLock::enterSlow() {
    Waiter me;
    bool awake = false;  // this thread answers for the AWAKE bit
    bool parked = false; // parked before in this enter
    for (;;) {
        // Spin: poll the word, taking the lock when it is free.
        const uint64_t start = ticks();
        const uint64_t budget = spinBudget();
        uint32_t pauses = 1;
        for (;;) {
            uint32_t w = mWord.load(std::memory_order_relaxed);
            if ((w & HELD) == 0) {
                const uint32_t next = awake ? (w | HELD) & ~AWAKE : w | HELD;
                if (mWord.compare_exchange_weak(w, next, std::memory_order_acquire, std::memory_order_relaxed)) {
                    if (!parked) learn(ticks() - start);
                    return;
                }
                cpuPause();
                continue;
            }
            // Parked threads need no wake-up while this one is about to take the lock.
            if (!awake && (w & (PARKED | AWAKE)) == PARKED &&
                mWord.compare_exchange_weak(w, w | AWAKE, std::memory_order_relaxed, std::memory_order_relaxed)) {
                awake = true;
                continue;
            }
            if (ticks() - start >= budget) break;
            for (uint32_t i = 0; i < pauses; ++i) cpuPause();
            if (pauses < kMaxPauses) pauses <<= 1;
        }

        // Park, unless the lock came free meanwhile (then spin again).
        lockQueue();
        uint32_t w = mWord.load(std::memory_order_relaxed);
        bool free = false;
        for (;;) {
            if ((w & HELD) == 0) {
                free = true;
                break;
            }
            const uint32_t next = awake ? (w | PARKED) & ~AWAKE : w | PARKED;
            if (mWord.compare_exchange_weak(w, next, std::memory_order_relaxed, std::memory_order_relaxed)) break;
        }
        if (free) {
            unlockQueue();
            continue;
        }
        awake = false;
        me.state.store(WAITING, std::memory_order_relaxed);
        if (!parked) {
            // A first park goes to the back of the queue.
            me.since = ticks();
            me.prev = mTail;
            me.next = nullptr;
            if (mTail != nullptr) mTail->next = &me;
            else mHead = &me;
            mTail = &me;
        } else {
            // Woken before and lost the lock again: back to the front.
            me.prev = nullptr;
            me.next = mHead;
            if (mHead != nullptr) mHead->prev = &me;
            else mTail = &me;
            mHead = &me;
        }
        parked = true;
        mFrontSince.store(mHead->since, std::memory_order_relaxed);
        unlockQueue();

        uint32_t state;
        while ((state = me.state.load(std::memory_order_acquire)) == WAITING) futexWait(me.state, WAITING);
        if (state == GRANTED) return;
        // Woken to compete: the leaving thread set AWAKE on this one's behalf.
        awake = true;
    }
}

void AdaptiveLock::leaveSlow() {
    for (;;) {
        uint32_t w = mWord.load(std::memory_order_relaxed);
        if ((w & PARKED) == 0 || !frontStarving()) {
            // Release at once. When threads are parked and none is awake,
            // this thread also wakes the front one after releasing (AWAKE is
            // set on its behalf in the same step), so the lock is never held
            // while the queue is worked on.
            const bool wake = (w & (PARKED | AWAKE)) == PARKED;
            const uint32_t next = wake ? (w & ~HELD) | AWAKE : w & ~HELD;
            if (!mWord.compare_exchange_weak(w, next, std::memory_order_release, std::memory_order_relaxed)) continue;
            if (wake) wakeFront();
            return;
        }
        // The front thread has waited too long: hand the lock over, still held.
        lockQueue();
        w = mWord.load(std::memory_order_relaxed);
        if ((w & PARKED) == 0 || !frontStarving()) {
            unlockQueue();
            continue;
        }
        Waiter* head = popFront();
        mLastHandOver.store(ticks(), std::memory_order_relaxed);
        std::atomic<uint32_t>& word = head->state;
        // Once the state is stored the waiter may return and its record go
        // away; waking the (still mapped) address afterwards is harmless.
        word.store(GRANTED, std::memory_order_release);
        unlockQueue();
        futexWakeOne(word);
        return;
    }
}

AdaptiveLock::Waiter* AdaptiveLock::popFront() {
    // Under the queue lock; PARKED changes only there.
    Waiter* head = mHead;
    mHead = head->next;
    if (mHead != nullptr) {
        mHead->prev = nullptr;
        mFrontSince.store(mHead->since, std::memory_order_relaxed);
    } else {
        mTail = nullptr;
        mWord.fetch_and(~PARKED, std::memory_order_relaxed);
    }
    return head;
}

void AdaptiveLock::wakeFront() {
    lockQueue();
    if (mHead == nullptr) {
        // The front thread was handed the lock meanwhile: nobody is woken,
        // so nobody answers for AWAKE.
        mWord.fetch_and(~AWAKE, std::memory_order_relaxed);
        unlockQueue();
        return;
    }
    Waiter* head = popFront();
    std::atomic<uint32_t>& word = head->state;
    word.store(WOKEN, std::memory_order_release);
    unlockQueue();
    futexWakeOne(word);
}

} // namespace plat
