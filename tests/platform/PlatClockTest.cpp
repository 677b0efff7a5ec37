#include "platform/PlatClock.h"

#include <gtest/gtest.h>

TEST(PlatClockTest, HostClockNeverGoesBackwards) {
    plat::Clock& c = plat::Clock::get();
    uint64_t last = c.nowNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = c.nowNanoseconds();
        EXPECT_GE(now, last);
        last = now;
    }
    const uint64_t before = c.nowNanoseconds();
    c.sleep(2);
    EXPECT_GE(c.nowNanoseconds() - before, 2000000u);
}

TEST(PlatClockTest, FakeClockReplacesTheHostClockUntilRemoved) {
    plat::FakeClock fake;
    plat::Clock* previous = plat::Clock::install(&fake);
    EXPECT_EQ(&plat::Clock::get(), &fake);
    EXPECT_EQ(plat::Clock::get().nowNanoseconds(), 0u);
    fake.advanceMilliseconds(1500);
    EXPECT_EQ(plat::Clock::get().tickCount(), 1500u);
    plat::sleepMs(20);
    EXPECT_EQ(plat::Clock::get().tickCount(), 1520u);
    EXPECT_EQ(fake.sleepCount(), 1u);
    plat::Clock::install(nullptr);
    EXPECT_NE(&plat::Clock::get(), &fake);
    EXPECT_EQ(&plat::Clock::get(), previous);
}
