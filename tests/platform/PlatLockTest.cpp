#include "platform/PlatAdaptiveLock.h"
#include "platform/PlatLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// The re-entry rules every recursive lock of the platform keeps.
template <class Lock>
class PlatRecursiveLockTest : public ::testing::Test {};
using RecursiveLocks = ::testing::Types<plat::RecursiveLock, plat::AdaptiveRecursiveLock>;
TYPED_TEST_SUITE(PlatRecursiveLockTest, RecursiveLocks);

TYPED_TEST(PlatRecursiveLockTest, OwnerMayEnterAgainAndOthersWait) {
    TypeParam lock;
    lock.enter();
    lock.enter();
    EXPECT_TRUE(lock.isHeld());
    bool otherGot = true;
    std::thread([&] { otherGot = lock.tryEnter(); }).join();
    EXPECT_FALSE(otherGot);
    lock.leave();
    std::thread([&] { otherGot = lock.tryEnter(); }).join();
    EXPECT_FALSE(otherGot); // still held once
    lock.leave();
    EXPECT_FALSE(lock.isHeld());
    std::thread([&] {
        otherGot = lock.tryEnter();
        if (otherGot) lock.leave();
    }).join();
    EXPECT_TRUE(otherGot);
}

TEST(PlatLockTest, ProtectsAPlainCounterAcrossThreads) {
    plat::RecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                plat::LockGuard g(lock);
                plat::LockGuard again(lock);
                ++counter;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 8 * 20000);
}

TEST(PlatLockTest, InterlockedOperationsReturnTheDocumentedValues) {
    volatile uint32_t u = 5;
    EXPECT_EQ(plat::interlockedIncrement(&u), 6u);
    EXPECT_EQ(plat::interlockedDecrement(&u), 5u);
    EXPECT_EQ(plat::interlockedAdd(&u, 10u), 15u);
    EXPECT_EQ(plat::interlockedExchange(&u, 3u), 15u);
    EXPECT_EQ(plat::interlockedCompareExchange(&u, 9u, 4u), 3u); // no match: unchanged
    EXPECT_EQ(u, 3u);
    EXPECT_EQ(plat::interlockedCompareExchange(&u, 9u, 3u), 3u); // match: stored
    EXPECT_EQ(u, 9u);
    volatile int32_t s = 0;
    EXPECT_EQ(plat::interlockedDecrement(&s), -1);
    int a = 1, b = 2;
    int* volatile ptr = &a;
    EXPECT_EQ(plat::interlockedCompareExchangePointer(&ptr, &b, &a), &a);
    EXPECT_EQ(ptr, &b);

    volatile uint32_t shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) plat::interlockedIncrement(&shared);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared, 80000u);
}

TEST(PlatLockTest, ThreadIdsAreStablePerThreadAndDistinct) {
    const uint32_t mine = plat::currentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(plat::currentThreadId(), mine);
    uint32_t other = 0;
    std::thread([&] { other = plat::currentThreadId(); }).join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, mine);
}
