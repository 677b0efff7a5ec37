#pragma once
// Recursive lock and interlocked operations.
//
// The lock is constant-initialisable so that objects built before any
// constructor runs (the default allocator, the class registry) can hold one.

#include <atomic>
#include <cstdint>

namespace plat {

// Small, stable id of the calling thread (never 0).
uint32_t currentThreadId();

// A recursive lock: the owning thread may enter it again; every enter is
// matched by one leave. A contended enter spins briefly, then blocks on the
// owner word (futex on Linux); leave wakes a waiter only when there is one.
class RecursiveLock {
public:
    constexpr RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    void enter();
    bool tryEnter();
    void leave();
    // True when the calling thread holds the lock.
    bool isHeld() const;

private:
    std::atomic<uint32_t> mOwner{0};
    std::atomic<uint32_t> mWaiters{0}; // threads blocked (or about to block) on mOwner
    uint32_t mDepth = 0;
};

// Scoped enter/leave.
class LockGuard {
public:
    explicit LockGuard(RecursiveLock& lock) : mLock(lock) { mLock.enter(); }
    ~LockGuard() { mLock.leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    RecursiveLock& mLock;
};

// Interlocked operations on plain 32-bit and 64-bit words. Each returns the
// value the interlocked function of the original interface returns: the new
// value for increment/decrement/add, the old value for exchange and
// compare-exchange.
inline int32_t interlockedIncrement(volatile int32_t* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline int32_t interlockedDecrement(volatile int32_t* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline uint32_t interlockedIncrement(volatile uint32_t* p) { return __atomic_add_fetch(p, 1u, __ATOMIC_SEQ_CST); }
inline uint32_t interlockedDecrement(volatile uint32_t* p) { return __atomic_sub_fetch(p, 1u, __ATOMIC_SEQ_CST); }
inline uint32_t interlockedAdd(volatile uint32_t* p, uint32_t v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline int32_t interlockedAdd(volatile int32_t* p, int32_t v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline uint64_t interlockedAdd(volatile uint64_t* p, uint64_t v) { return __atomic_add_fetch(p, v, __ATOMIC_SEQ_CST); }
inline uint32_t interlockedExchange(volatile uint32_t* p, uint32_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline int32_t interlockedExchange(volatile int32_t* p, int32_t v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
// Stores `exchange` when *p equals `comparand`; returns the value *p held.
inline uint32_t interlockedCompareExchange(volatile uint32_t* p, uint32_t exchange, uint32_t comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
inline int32_t interlockedCompareExchange(volatile int32_t* p, int32_t exchange, int32_t comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
template <class T>
inline T* interlockedCompareExchangePointer(T* volatile* p, T* exchange, T* comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

} // namespace plat
