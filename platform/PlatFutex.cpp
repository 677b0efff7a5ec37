#include "platform/PlatFutex.h"

#if defined(__linux__)
#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace plat {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is a plain 32-bit word");

#if defined(__linux__)

namespace {
long futex(std::atomic<uint32_t>& word, int op, uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), op | FUTEX_PRIVATE_FLAG, value, nullptr,
                     nullptr, 0);
}
} // namespace

void futexWait(std::atomic<uint32_t>& word, uint32_t expected) { futex(word, FUTEX_WAIT, expected); }
void futexWakeOne(std::atomic<uint32_t>& word) { futex(word, FUTEX_WAKE, 1); }
void futexWakeAll(std::atomic<uint32_t>& word) { futex(word, FUTEX_WAKE, INT_MAX); }

#else

void futexWait(std::atomic<uint32_t>& word, uint32_t expected) { word.wait(expected, std::memory_order_acquire); }
void futexWakeOne(std::atomic<uint32_t>& word) { word.notify_one(); }
void futexWakeAll(std::atomic<uint32_t>& word) { word.notify_all(); }

#endif

} // namespace plat
