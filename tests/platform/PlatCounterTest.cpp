#include "platform/PlatCounter.h"

#include "platform/PlatClock.h"

#include <gtest/gtest.h>

TEST(PlatCounterTest, CounterRunsAtTenMegahertzOfTheInstalledClock) {
    plat::FakeClock fake;
    plat::Clock* previous = plat::Clock::install(&fake);
    EXPECT_EQ(plat::readHighResCounter(), 0u);
    fake.advanceNanoseconds(199); // below one tick
    EXPECT_EQ(plat::readHighResCounter(), 1u);
    fake.advanceMilliseconds(1000);
    EXPECT_EQ(plat::readHighResCounter(), 10000001u);
    plat::Clock::install(previous == &fake ? nullptr : previous);
}

TEST(PlatCounterTest, FrequencyQueriesAreCountedAndCanFail) {
    const uint32_t before = plat::highResFrequencyQueries();
    EXPECT_EQ(plat::readHighResFrequency(), plat::kHighResFrequency);
    plat::setHighResFrequencyFailure(true);
    EXPECT_EQ(plat::readHighResFrequency(), 0u);
    plat::setHighResFrequencyFailure(false);
    EXPECT_EQ(plat::readHighResFrequency(), plat::kHighResFrequency);
    EXPECT_EQ(plat::highResFrequencyQueries(), before + 3);
}
