#pragma once
// Program-wide table of registered thread ids.
//
// Subsystems that run threads of their own (the physics world's physics
// thread and workers) enter them here, so that per-thread services (the
// collision system's query slots) can give each such thread a slot of its
// own: the slot is the thread's position in this table. The table holds at
// most 256 ids; a thread that finds it full is simply not entered.

#include "framework/ZtTypes.h"

namespace nThreadSlot {

constexpr u32 MAX_THREADS = 256;

// Enters `threadId` (non-zero) and returns its position, or -1 when the
// table is full. A freed position is reused.
s32 registerThread(u32 threadId);
// Frees the position of `threadId`, if entered.
void unregisterThread(u32 threadId);
// Position of `threadId`, or -1.
s32 findThread(u32 threadId);
// Positions handed out so far (the high-water mark).
u32 getCount();

} // namespace nThreadSlot
