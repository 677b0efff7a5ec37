#include "framework/ZtPerformance.h"

#include "platform/PlatClock.h"
#include "platform/PlatCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// Drives the performance counter from a fake clock (10 MHz: 100 ns a tick)
// and starts every test with an empty frequency cache.
class ZtPerformanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = plat::Clock::install(&mClock);
        ZtPerformance::clearFrequencyCache();
    }
    void TearDown() override {
        plat::setHighResFrequencyFailure(false);
        ZtPerformance::clearFrequencyCache();
        plat::Clock::install(mPrevious == &mClock ? nullptr : mPrevious);
    }
    void advanceUs(uint64_t us) { mClock.advanceNanoseconds(us * 1000u); }

    plat::FakeClock mClock;
    plat::Clock* mPrevious = nullptr;
};

TEST_F(ZtPerformanceTest, ResetTakesBothReadingsAndOptionalMarks) {
    advanceUs(2500000); // 2.5 s: counter 25,000,000
    ZtPerformance p;
    p.mElapsedSeconds = 7.f;
    p.reset(true);
    EXPECT_EQ(p.mFrequency, 10000000u);
    EXPECT_DOUBLE_EQ(p.mSecondsPerTick, 1e-7);
    EXPECT_EQ(p.mCounter.mCountA, 25000000u);
    EXPECT_EQ(p.mCounter.mCountB, 25000000u);
    EXPECT_EQ(p.mCounter.mStartCount, 25000000u);
    EXPECT_EQ(p.mCounter.mSecondCount, 25000000u);
    EXPECT_EQ(p.getElapsedCount(), 0u);
    EXPECT_DOUBLE_EQ(p.getSecondsA(), 2.5);
    EXPECT_DOUBLE_EQ(p.getSecondsB(), 2.5);
    EXPECT_EQ(p.getElapsedSeconds(), 0.f);

    advanceUs(1000);
    p.reset(false);
    EXPECT_EQ(p.mCounter.mCountA, 25010000u);
    EXPECT_EQ(p.mCounter.mStartCount, 0u);
    EXPECT_EQ(p.mCounter.mSecondCount, 0u);

    advanceUs(1000);
    p.restart();
    EXPECT_EQ(p.mCounter.mStartCount, 25020000u);
}

TEST_F(ZtPerformanceTest, UpdateMeasuresTheTimeSinceTheLastUpdate) {
    ZtPerformance p;
    p.reset(true);
    advanceUs(16500);
    p.update(false);
    EXPECT_EQ(p.getElapsedCount(), 165000u);
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.0165f);
    EXPECT_EQ(p.mCounter.mCountA, p.mCounter.mCountB);

    advanceUs(5000);
    p.update(true);
    EXPECT_EQ(p.getElapsedCount(), 50000u);
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.005f);

    // No time passed: zero.
    p.update(false);
    EXPECT_EQ(p.getElapsedCount(), 0u);
    EXPECT_EQ(p.getElapsedSeconds(), 0.f);
}

TEST_F(ZtPerformanceTest, PeekKeepsTheReferenceAndLapMovesIt) {
    ZtPerformance p;
    p.reset(true);
    const u64 start = p.mCounter.mCountA;

    advanceUs(1000);
    p.peek();
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.001f);
    advanceUs(2000);
    p.peek();
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.003f);
    EXPECT_EQ(p.getElapsedCount(), 30000u);
    EXPECT_EQ(p.mCounter.mCountA, start);

    advanceUs(1000);
    p.lap();
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.004f);
    EXPECT_EQ(p.mCounter.mCountA, start + 40000);
    EXPECT_EQ(p.mCounter.mSecondCount, start + 40000);
    EXPECT_EQ(p.mCounter.mStartCount, start);
    EXPECT_DOUBLE_EQ(p.getSecondsA(), p.getSecondsB());

    advanceUs(500);
    p.peek();
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.0005f);
}

TEST_F(ZtPerformanceTest, ElapsedSecondsComeFromFull64BitReadings) {
    // Ten days in: the counter is near 8.6e12, far beyond float precision,
    // yet one millisecond is measured exactly.
    mClock.advanceNanoseconds(uint64_t(864000) * 1000000000u);
    ZtPerformance p;
    p.reset(true);
    advanceUs(1000);
    p.update(false);
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.001f);

    // Elapsed ticks keep only the low 32 bits of a long difference.
    advanceUs(500000000); // 500 s = 5e9 ticks
    p.update(false);
    EXPECT_EQ(p.getElapsedCount(), u32(5000000000ull & 0xFFFFFFFFu));
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 500.f);
}

TEST_F(ZtPerformanceTest, FrequencyIsQueriedOncePerRun) {
    const u32 before = plat::highResFrequencyQueries();
    EXPECT_EQ(ZtPerformance::getFrequency(), plat::kHighResFrequency);
    EXPECT_EQ(ZtPerformance::getFrequency(), plat::kHighResFrequency);
    ZtPerformance p;
    p.reset(true);
    p.update(true);
    p.restart();
    EXPECT_EQ(plat::highResFrequencyQueries(), before + 1);
}

TEST_F(ZtPerformanceTest, AnUnavailableFrequencyIsAskedForAgain) {
    plat::setHighResFrequencyFailure(true);
    const u32 before = plat::highResFrequencyQueries();
    EXPECT_EQ(ZtPerformance::getFrequency(), 0u);
    EXPECT_EQ(ZtPerformance::getFrequency(), 0u);
    EXPECT_EQ(plat::highResFrequencyQueries(), before + 2);

    // Without a frequency the clock reads zero seconds, not NaN.
    ZtPerformance p;
    p.reset(true);
    advanceUs(1000);
    p.update(false);
    EXPECT_EQ(p.getElapsedSeconds(), 0.f);
    EXPECT_EQ(p.getElapsedCount(), 10000u);

    plat::setHighResFrequencyFailure(false);
    EXPECT_EQ(ZtPerformance::getFrequency(), plat::kHighResFrequency);
    EXPECT_EQ(ZtPerformance::getFrequency(), plat::kHighResFrequency);
    EXPECT_EQ(plat::highResFrequencyQueries(), before + 4);
    // A refreshing update picks the frequency up; the interval after it is
    // measured in seconds again.
    p.update(true);
    advanceUs(1000);
    p.update(false);
    EXPECT_FLOAT_EQ(p.getElapsedSeconds(), 0.001f);
}

TEST(ZtPerformanceClassTest, ClassesAreRegisteredAndCreatedThroughTheirRecords) {
    for (const char* name : {"ZtPerformance", "ZtPerformanceCounter", "ZtPerformanceTimer"}) {
        SCOPED_TRACE(name);
        ZtDTI* record = ZtDTI::findByName(name);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->getParent(), &ZtObject::DTI);
        EXPECT_FALSE(record->isAbstract());
        ZtObject* object = record->newInstance();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        EXPECT_EQ(object->getDTI(), record);
        delete object;
    }
    ZtObject* object = ZtPerformance::DTI.newInstance();
    ZtPerformance* p = ztCast<ZtPerformance>(object);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->mCounter.getDTI(), &ZtPerformanceCounter::DTI);
    EXPECT_EQ(p->getElapsedSeconds(), 0.f);
    delete p;
}

} // namespace
