#include "platform/PlatThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST(PlatThreadTest, ThreadRunsOnlyAfterResume) {
    std::atomic<int> runs{0};
    plat::Event started(true, false);
    plat::Thread thread([&]() -> uint32_t {
        ++runs;
        started.set();
        return 42;
    });
    ASSERT_TRUE(thread.isValid());
    EXPECT_EQ(started.wait(50), uint32_t(plat::WAIT_TIMEOUT)); // still suspended
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(thread.exitCode(), 259u);
    thread.resume();
    thread.resume(); // a second resume does nothing
    EXPECT_EQ(thread.join(), 42u);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_FALSE(thread.isActive());
    EXPECT_EQ(thread.join(), 42u);
}

TEST(PlatThreadTest, NeverResumedThreadIsReleasedWithoutRunning) {
    std::atomic<int> runs{0};
    {
        plat::Thread thread([&]() -> uint32_t {
            ++runs;
            return 1;
        });
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(PlatThreadTest, FailedCreationIsReported) {
    plat::Thread::failNextCreate();
    bool ran = false;
    plat::Thread thread([&]() -> uint32_t {
        ran = true;
        return 0;
    });
    EXPECT_FALSE(thread.isValid());
    thread.resume();
    thread.join();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(thread.setPriority(1));
}

TEST(PlatThreadTest, SmallStackSizesStillRun) {
    plat::Thread thread([]() -> uint32_t { return 5; }, 4096);
    thread.resume();
    EXPECT_EQ(thread.join(), 5u);
    EXPECT_TRUE(thread.setPriority(1));
    EXPECT_EQ(thread.priority(), 1);
}

TEST(PlatEventTest, AutoResetReleasesOneWaitManualStaysSet) {
    plat::Event autoEvent(false, true);
    EXPECT_EQ(autoEvent.wait(0), uint32_t(plat::WAIT_OBJECT_0));
    EXPECT_EQ(autoEvent.wait(0), uint32_t(plat::WAIT_TIMEOUT)); // reset by the first wait

    plat::Event manual(true, false);
    EXPECT_EQ(manual.wait(0), uint32_t(plat::WAIT_TIMEOUT));
    manual.set();
    EXPECT_EQ(manual.wait(0), uint32_t(plat::WAIT_OBJECT_0));
    EXPECT_EQ(manual.wait(0), uint32_t(plat::WAIT_OBJECT_0));
    manual.reset();
    EXPECT_EQ(manual.wait(10), uint32_t(plat::WAIT_TIMEOUT));
}

TEST(PlatEventTest, SetFromAnotherThreadWakesAWaiter) {
    plat::Event ready(false, false);
    plat::Thread setter([&]() -> uint32_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ready.set();
        return 0;
    });
    setter.resume();
    EXPECT_EQ(ready.wait(plat::kInfinite), uint32_t(plat::WAIT_OBJECT_0));
    setter.join();
}

TEST(PlatEventTest, WaitAnyReportsTheFirstSetEventAndResetsOnlyIt) {
    plat::Event a(false, false), b(false, true), c(false, true);
    plat::Event* events[] = {&a, &b, &c};
    EXPECT_EQ(plat::Event::waitMultiple(3, events, false, 0), uint32_t(plat::WAIT_OBJECT_0 + 1));
    EXPECT_EQ(plat::Event::waitMultiple(3, events, false, 0), uint32_t(plat::WAIT_OBJECT_0 + 2));
    EXPECT_EQ(plat::Event::waitMultiple(3, events, false, 0), uint32_t(plat::WAIT_TIMEOUT));
}

TEST(PlatEventTest, WaitAllNeedsEveryEventAtOnceAndResetsTheAutoOnes) {
    plat::Event a(false, true), m(true, true), b(false, false);
    plat::Event* events[] = {&a, &m, &b};
    EXPECT_EQ(plat::Event::waitMultiple(3, events, true, 0), uint32_t(plat::WAIT_TIMEOUT));
    // A failed wait-all consumes nothing.
    EXPECT_EQ(a.wait(0), uint32_t(plat::WAIT_OBJECT_0));
    a.set();
    b.set();
    EXPECT_EQ(plat::Event::waitMultiple(3, events, true, 0), uint32_t(plat::WAIT_OBJECT_0));
    EXPECT_EQ(a.wait(0), uint32_t(plat::WAIT_TIMEOUT));
    EXPECT_EQ(b.wait(0), uint32_t(plat::WAIT_TIMEOUT));
    EXPECT_EQ(m.wait(0), uint32_t(plat::WAIT_OBJECT_0)); // manual-reset stays set
}

TEST(PlatEventTest, BadArgumentsFail) {
    plat::Event a(false, true);
    plat::Event* withNull[] = {&a, nullptr};
    EXPECT_EQ(plat::Event::waitMultiple(0, withNull, false, 0), uint32_t(plat::WAIT_FAILED));
    EXPECT_EQ(plat::Event::waitMultiple(2, withNull, false, 0), uint32_t(plat::WAIT_FAILED));
    EXPECT_EQ(plat::Event::waitMultiple(1, nullptr, true, 0), uint32_t(plat::WAIT_FAILED));
}

TEST(PlatThreadTest, SuspensionIsCooperativeAtSuspensionPoints) {
    std::atomic<int> passes{0};
    std::atomic<bool> stop{false};
    plat::Thread thread([&]() -> uint32_t {
        while (!stop.load()) {
            plat::Thread::suspensionPoint();
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 3;
    });
    thread.suspend(); // not started yet: nothing to suspend
    EXPECT_FALSE(thread.isSuspendRequested());
    thread.resume();
    while (passes.load() < 3) std::this_thread::yield();
    thread.suspend();
    EXPECT_TRUE(thread.isSuspendRequested());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int parked = passes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(passes.load(), parked + 1); // at most the pass in flight finishes
    stop.store(true);
    thread.resume();
    EXPECT_EQ(thread.join(), 3u);
    plat::Thread::suspensionPoint(); // not on a Thread: returns at once
}
