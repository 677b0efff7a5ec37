#include "platform/PlatAdaptiveLock.h"
#include "platform/PlatFutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits (up to a few seconds) until `done` holds.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Threads that take the lock many times, each holding it for a short or a
// long while, so that some spin and some park: a plain counter and a
// "somebody inside" flag catch any overlap of two holders.
template <class Lock>
void hammer(Lock& lock, int threads, int rounds) {
    long counter = 0;
    int inside = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                plat::ScopedLock<Lock> g(lock);
                if (inside++ != 0) overlaps.fetch_add(1);
                ++counter;
                // Now and then a long hold, longer than any spin.
                if ((i + t) % 500 == 0) std::this_thread::sleep_for(200us);
                --inside;
            }
        });
    }
    for (auto& th : pool) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, long(threads) * rounds);
}

} // namespace

TEST(PlatAdaptiveLockTest, ExcludesAcrossSpinningAndParkedThreads) {
    plat::AdaptiveLock lock;
    hammer(lock, 8, 5000);
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(lock.getParkedCount(), 0u);
}

TEST(PlatAdaptiveLockTest, RecursiveKindExcludesToo) {
    plat::AdaptiveRecursiveLock lock;
    hammer(lock, 8, 5000);
}

TEST(PlatAdaptiveLockTest, ParkedThreadIsWokenWhenTheLockIsLeft) {
    plat::AdaptiveLock lock;
    lock.enter();
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        lock.enter();
        got = true;
        lock.leave();
    });
    // The waiter spins out its budget and parks.
    ASSERT_TRUE(eventually([&] { return lock.getParkedCount() == 1; }));
    std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(got.load());
    EXPECT_FALSE(lock.tryEnter());
    lock.leave();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(lock.getParkedCount(), 0u);
    EXPECT_TRUE(lock.tryEnter());
    lock.leave();
}

TEST(PlatAdaptiveLockTest, LongParkedThreadIsHandedTheLockBeforeABargingOne) {
    plat::AdaptiveLock lock;
    lock.enter();
    std::atomic<int> order{0};
    int waiterTurn = 0, bargerTurn = 0;
    std::thread waiter([&] {
        lock.enter();
        waiterTurn = ++order;
        lock.leave();
    });
    ASSERT_TRUE(eventually([&] { return lock.getParkedCount() == 1; }));
    // Parked far longer than the fair wait.
    std::this_thread::sleep_for(20ms);
    std::atomic<bool> barging{false};
    std::thread barger([&] {
        barging = true;
        while (!lock.tryEnter()) {
        }
        bargerTurn = ++order;
        lock.leave();
    });
    ASSERT_TRUE(eventually([&] { return barging.load(); }));
    std::this_thread::sleep_for(1ms);
    // Released, the lock would go to the thread polling it long before the
    // parked one runs again; it is handed over to the parked one instead.
    lock.leave();
    waiter.join();
    barger.join();
    EXPECT_EQ(waiterTurn, 1);
    EXPECT_EQ(bargerTurn, 2);
}

TEST(PlatFutexTest, WaitReturnsOnceTheWordChangesAndIsWoken) {
    std::atomic<uint32_t> word{0};
    // A word that no longer holds the expected value does not block.
    word = 1;
    plat::futexWait(word, 0);
    std::atomic<bool> done{false};
    std::thread sleeper([&] {
        while (word.load() == 1) plat::futexWait(word, 1);
        done = true;
    });
    std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(done.load());
    word = 2;
    plat::futexWakeAll(word);
    sleeper.join();
    EXPECT_TRUE(done.load());
}
