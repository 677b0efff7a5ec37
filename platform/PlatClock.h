#pragma once
// Clock and sleep.
//
// The engine reads time through one clock object. The headless default is the
// host's monotonic clock; tests install a fake clock whose time only moves
// when the test moves it.

#include <cstdint>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    // Nanoseconds since an arbitrary fixed origin; never goes backwards.
    virtual uint64_t nowNanoseconds() = 0;
    // Milliseconds since an arbitrary fixed origin (the tick count).
    uint32_t tickCount() { return static_cast<uint32_t>(nowNanoseconds() / 1000000u); }
    // Suspends the calling thread for about `ms` milliseconds (0 yields).
    virtual void sleep(uint32_t ms) = 0;

    // The clock in use. Never null.
    static Clock& get();
    // Installs `clock` (null restores the host clock). Returns the previous one.
    static Clock* install(Clock* clock);
};

// The host's monotonic clock.
class HostClock final : public Clock {
public:
    uint64_t nowNanoseconds() override;
    void sleep(uint32_t ms) override;
};

// A clock for tests: time stands still until advanced; sleeping advances it.
class FakeClock final : public Clock {
public:
    uint64_t nowNanoseconds() override { return mNow; }
    void sleep(uint32_t ms) override {
        mNow += uint64_t(ms) * 1000000u;
        ++mSleeps;
    }
    void advanceNanoseconds(uint64_t ns) { mNow += ns; }
    void advanceMilliseconds(uint64_t ms) { mNow += ms * 1000000u; }
    uint32_t sleepCount() const { return mSleeps; }

private:
    uint64_t mNow = 0;
    uint32_t mSleeps = 0;
};

inline void sleepMs(uint32_t ms) { Clock::get().sleep(ms); }

} // namespace plat
