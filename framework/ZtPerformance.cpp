#include "framework/ZtPerformance.h"

#include "platform/PlatCounter.h"

#include <atomic>

ZT_DEFINE_CLASS(ZtPerformanceCounter, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtPerformance, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtPerformanceTimer, ZtObject, 0, 0);

namespace {
// The cached counter frequency; 0 until first asked. Several threads embed
// clocks, so the cache is read and written atomically.
std::atomic<u64> gFrequency{0};
} // namespace

ZtPerformanceCounter::~ZtPerformanceCounter() = default;
ZtPerformance::~ZtPerformance() = default;
ZtPerformanceTimer::~ZtPerformanceTimer() = default;

u64 ZtPerformance::readCounter() { return plat::readHighResCounter(); }

u64 ZtPerformance::getFrequency() {
    u64 frequency = gFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        frequency = plat::readHighResFrequency();
        gFrequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

void ZtPerformance::clearFrequencyCache() { gFrequency.store(0, std::memory_order_relaxed); }

void ZtPerformance::refreshFrequency() {
    mFrequency = getFrequency();
    // An unavailable counter (frequency 0) gives 0 seconds instead of
    // infinities.
    mSecondsPerTick = mFrequency != 0 ? 1.0 / f64(mFrequency) : 0.0;
}

void ZtPerformance::reset(bool start) {
    refreshFrequency();
    const u64 now = readCounter();
    mCounter.mCountA = now;
    mCounter.mCountB = now;
    mCounter.mElapsedCount = 0;
    mCounter.mStartCount = start ? now : 0;
    mCounter.mSecondCount = start ? now : 0;
    mSecondsA = f64(now) * mSecondsPerTick;
    mSecondsB = mSecondsA;
    mElapsedSeconds = 0.f;
}

void ZtPerformance::update(bool refresh) {
    if (refresh) refreshFrequency();
    mCounter.mCountA = readCounter();
    mCounter.mElapsedCount = u32(mCounter.mCountA - mCounter.mCountB);
    mCounter.mCountB = mCounter.mCountA;
    mSecondsA = f64(mCounter.mCountA) * mSecondsPerTick;
    mElapsedSeconds = f32(mSecondsA - mSecondsB);
    mSecondsB = mSecondsA;
}

void ZtPerformance::peek() {
    mCounter.mCountB = readCounter();
    mCounter.mElapsedCount = u32(mCounter.mCountB - mCounter.mCountA);
    mSecondsB = f64(mCounter.mCountB) * mSecondsPerTick;
    mElapsedSeconds = f32(mSecondsB - mSecondsA);
}

void ZtPerformance::lap() {
    mCounter.mCountB = readCounter();
    mCounter.mElapsedCount = u32(mCounter.mCountB - mCounter.mCountA);
    mCounter.mCountA = mCounter.mCountB;
    mCounter.mSecondCount = mCounter.mCountB;
    mSecondsB = f64(mCounter.mCountB) * mSecondsPerTick;
    mElapsedSeconds = f32(mSecondsB - mSecondsA);
    mSecondsA = mSecondsB;
}
