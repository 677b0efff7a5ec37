#pragma once
// Waiting on a 32-bit word: the primitive below the engine's blocking locks.
//
// futexWait blocks the calling thread while `word` still holds `expected`
// and returns when another thread wakes the word (or spuriously: callers
// re-check their condition in a loop). On Linux it is the futex system call
// on a process-private word; elsewhere the C++ library's atomic wait.

#include <atomic>
#include <cstdint>

namespace plat {

void futexWait(std::atomic<uint32_t>& word, uint32_t expected);
// Wakes one thread blocked on `word` (none when nobody waits).
void futexWakeOne(std::atomic<uint32_t>& word);
// Wakes every thread blocked on `word`.
void futexWakeAll(std::atomic<uint32_t>& word);

} // namespace plat
