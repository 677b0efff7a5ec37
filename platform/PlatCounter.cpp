#include "platform/PlatCounter.h"

#include "platform/PlatClock.h"

#include <atomic>

namespace plat {

namespace {
std::atomic<uint32_t> gFrequencyQueries{0};
std::atomic<bool> gFrequencyFails{false};
} // namespace

uint64_t readHighResCounter() { return Clock::get().nowNanoseconds() / (1000000000u / kHighResFrequency); }

uint64_t readHighResFrequency() {
    gFrequencyQueries.fetch_add(1, std::memory_order_relaxed);
    return gFrequencyFails.load(std::memory_order_relaxed) ? 0 : kHighResFrequency;
}

uint32_t highResFrequencyQueries() { return gFrequencyQueries.load(std::memory_order_relaxed); }

void setHighResFrequencyFailure(bool fail) { gFrequencyFails.store(fail, std::memory_order_relaxed); }

} // namespace plat
