#pragma once
// Virtual memory: reserve address space, commit and decommit pages of it,
// release it; and plain committed regions.
//
// Sizes are rounded up to the page size (4 KB); reservations start on the
// 64 KB allocation granularity. Test hooks make the next reservations or
// commits fail and report how much is committed.

#include <cstddef>
#include <cstdint>

namespace plat::vm {

constexpr size_t kPageSize = 4096;
constexpr size_t kGranularity = 65536;

// Reserves `size` bytes of address space (no memory behind it). Null on failure.
void* reserve(size_t size);
// Commits read-write memory for [address, address + size) inside a
// reservation; the range reads as zeros the first time. False on failure.
bool commit(void* address, size_t size);
// Gives the memory of [address, address + size) back; the range stays reserved.
bool decommit(void* address, size_t size);
// Releases a reservation made by reserve() or allocate() (size 0: the size
// it was made with).
bool release(void* address, size_t size = 0);
// Size of the reservation that starts at `address`; 0 when none does.
size_t regionSize(const void* address);
// Reserves and commits `size` bytes of fresh zeroed read-write memory.
void* allocate(size_t size);

// Test hooks and counters.
void failNextReserves(uint32_t count);
void failNextCommits(uint32_t count);
size_t committedBytes(); // bytes committed through this layer and not yet given back

} // namespace plat::vm
