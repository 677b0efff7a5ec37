#pragma once
// High-resolution performance counter.
//
// The counter runs at a fixed frequency of 10 MHz, derived from the installed
// clock (plat::Clock), so a fake clock drives it in tests. At that rate a
// 32-bit difference of two readings covers about seven minutes.

#include <cstdint>

namespace plat {

constexpr uint64_t kHighResFrequency = 10000000u;

// The counter value: the clock's nanoseconds in units of 100 ns.
uint64_t readHighResCounter();
// The counter frequency in ticks per second; 0 while a test makes the query
// fail. Every call is counted.
uint64_t readHighResFrequency();

// Test hooks.
// Number of readHighResFrequency calls so far in this process.
uint32_t highResFrequencyQueries();
// While set, readHighResFrequency reports 0 (an unavailable counter).
void setHighResFrequencyFailure(bool fail);

} // namespace plat
