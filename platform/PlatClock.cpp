#include "platform/PlatClock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

namespace {
HostClock gHostClock;
std::atomic<Clock*> gClock{nullptr};
} // namespace

Clock& Clock::get() {
    Clock* c = gClock.load(std::memory_order_acquire);
    return c ? *c : gHostClock;
}

Clock* Clock::install(Clock* clock) {
    Clock* old = gClock.exchange(clock, std::memory_order_acq_rel);
    return old ? old : &gHostClock;
}

uint64_t HostClock::nowNanoseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

void HostClock::sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace plat
