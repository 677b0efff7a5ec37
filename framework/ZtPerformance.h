#pragma once
// Performance counters and timers.
//
// ZtPerformance is a small clock object over the high-resolution performance
// counter: it keeps two counter readings (A, the reference, and B), the
// seconds they stand for and the time between them. The counter frequency is
// asked of the system once and cached for the whole run.

#include "framework/ZtObject.h"
#include "framework/ZtTypes.h"

// Raw counter readings of a ZtPerformance.
class ZtPerformanceCounter : public ZtObject {
    ZT_OBJECT(ZtPerformanceCounter)

public:
    ZtPerformanceCounter() = default;
    ~ZtPerformanceCounter() override;

    u64 mCountA = 0;       // reading A (the reference)
    u64 mCountB = 0;       // reading B (the latest)
    u32 mElapsedCount = 0; // low 32 bits of the last difference
    u64 mStartCount = 0;   // start mark
    u64 mSecondCount = 0;  // second mark (the last lap)
};

class ZtPerformance : public ZtObject {
    ZT_OBJECT(ZtPerformance)

public:
    ZtPerformance() = default;
    ~ZtPerformance() override;

    // The counter value now.
    static u64 readCounter();
    // The counter frequency (ticks per second). The first call asks the
    // system and caches the answer; later calls return the cached value, or
    // ask again while the cache holds 0.
    static u64 getFrequency();
    // Forgets the cached frequency so that the next getFrequency asks the
    // system again (for a change of counter source, and for tests).
    static void clearFrequencyCache();

    // Starts over: both readings := now, elapsed 0. The start and second
    // marks become now when `start` is set, else 0.
    void reset(bool start);
    void restart() { reset(true); }
    // Time since the previous update (or reset); B becomes the new reference.
    // With `refresh`, re-reads the frequency first.
    void update(bool refresh);
    // Time since reading A; A stays.
    void peek();
    // Time since reading A, then A := now (a new reference).
    void lap();

    f32 getElapsedSeconds() const { return mElapsedSeconds; }
    u32 getElapsedCount() const { return mCounter.mElapsedCount; }
    f64 getSecondsA() const { return mSecondsA; }
    f64 getSecondsB() const { return mSecondsB; }
    const ZtPerformanceCounter& getCounter() const { return mCounter; }

    f64 mSecondsA = 0.0;       // reading A x seconds per tick
    f64 mSecondsB = 0.0;       // reading B x seconds per tick
    f32 mElapsedSeconds = 0.f; // B - A or A - previous, in seconds
    ZtPerformanceCounter mCounter;
    f64 mSecondsPerTick = 0.0; // 1 / frequency
    u64 mFrequency = 0;

private:
    void refreshFrequency();
};

// Registered for completeness; it carries no state of its own.
class ZtPerformanceTimer : public ZtObject {
    ZT_OBJECT(ZtPerformanceTimer)

public:
    ZtPerformanceTimer() = default;
    ~ZtPerformanceTimer() override;
};
