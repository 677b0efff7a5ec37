#pragma once
// Thread slots of the collision code.
//
// Every per-thread array of the collision code has 33 entries: slot 0 is the
// main thread, 1-15 the main system's job threads, 16 + i the thread at
// position i of the process-wide worker-thread table (the physics threads),
// and 32 every other thread, which therefore share it.

#include "framework/ZtTypes.h"

#include <mutex>

namespace nCollisionThread {

constexpr u32 SLOT_NUM = 33;
constexpr u32 WORKER_SLOT_BASE = 16;
constexpr u32 SHARED_SLOT = 32;

// Position of a thread (by platform thread id) in the worker-thread table,
// or a negative value when the thread is not in it.
using WorkerLookup = s32 (*)(u32 threadId);

// Installs the worker-table lookup. By default it is the process-wide
// worker-thread table's own lookup when that table is part of the build.
void setWorkerLookup(WorkerLookup lookup);
WorkerLookup getWorkerLookup();

// Slot of a worker-table position: 16 + position below 16; a position of
// 16 or more (or none) shares slot 32.
constexpr u32 slotOfWorkerPosition(s32 position) {
    return (position >= 0 && position < s32(SHARED_SLOT - WORKER_SLOT_BASE)) ? WORKER_SLOT_BASE + u32(position)
                                                                             : SHARED_SLOT;
}

// Locks `lock` while the calling thread works on a per-slot list of `slot`
// when that is the shared slot, which several threads use at once; the
// other slots belong to one thread each and need no lock.
inline std::unique_lock<std::mutex> lockIfShared(std::mutex& lock, u32 slot) {
    return slot == SHARED_SLOT ? std::unique_lock<std::mutex>(lock) : std::unique_lock<std::mutex>();
}

} // namespace nCollisionThread

// The calling thread's slot, 0-32.
u32 getCurrentThreadSlot();
