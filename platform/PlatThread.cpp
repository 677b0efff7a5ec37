#include "platform/PlatThread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <climits>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

namespace {
constexpr uint32_t kStillActive = 259;
std::atomic<bool> gFailNextCreate{false};

// All events share one mutex, so that wait-all can look at several events
// at one moment. Each waiting thread has a condition of its own and is
// linked into the events it waits for: a set wakes only those threads.
std::mutex gEventMutex;

struct Waiter {
    std::condition_variable cond;
};
} // namespace

struct Event::WaitLink {
    Waiter* waiter;
    WaitLink* next;
    WaitLink* prev;
};

struct Thread::State {
    Function fn;
    std::mutex m;
    std::condition_variable cv;
    bool resumed = false;
    bool cancelled = false;
    bool suspended = false;
    std::atomic<bool> active{true};
    std::atomic<uint32_t> code{kStillActive};
    int priority = 0;
    pthread_t handle{};
    bool valid = false;
    bool joined = false;
};

namespace {
thread_local Thread::State* tCurrent = nullptr;

void* threadEntry(void* arg) {
    auto* holder = static_cast<std::shared_ptr<Thread::State>*>(arg);
    std::shared_ptr<Thread::State> s = *holder;
    delete holder;
    tCurrent = s.get();
    {
        std::unique_lock<std::mutex> lk(s->m);
        s->cv.wait(lk, [&] { return s->resumed || s->cancelled; });
        if (s->cancelled && !s->resumed) {
            s->code.store(0);
            s->active.store(false);
            return nullptr;
        }
    }
    uint32_t code = s->fn ? s->fn() : 0;
    s->code.store(code);
    s->active.store(false);
    return nullptr;
}
} // namespace

Thread::Thread(Function fn, uint32_t stackSize) : mState(std::make_shared<State>()) {
    mState->fn = std::move(fn);
    if (gFailNextCreate.exchange(false)) {
        mState->active.store(false);
        mState->code.store(0);
        return;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        if (size < 256 * 1024) size = 256 * 1024; // host code (formatting, allocators) needs room
        pthread_attr_setstacksize(&attr, size);
    }
    auto* holder = new std::shared_ptr<State>(mState);
    if (pthread_create(&mState->handle, &attr, threadEntry, holder) != 0) {
        delete holder;
        mState->active.store(false);
        mState->code.store(0);
    } else {
        mState->valid = true;
    }
    pthread_attr_destroy(&attr);
}

Thread::~Thread() { join(); }

void Thread::resume() {
    std::lock_guard<std::mutex> lk(mState->m);
    mState->resumed = true;
    mState->suspended = false;
    mState->cv.notify_all();
}

void Thread::suspend() {
    std::lock_guard<std::mutex> lk(mState->m);
    if (mState->resumed) mState->suspended = true;
}

bool Thread::isSuspendRequested() const {
    std::lock_guard<std::mutex> lk(mState->m);
    return mState->suspended;
}

void Thread::suspensionPoint() {
    State* s = tCurrent;
    if (s == nullptr) return;
    std::unique_lock<std::mutex> lk(s->m);
    s->cv.wait(lk, [&] { return !s->suspended; });
}

uint32_t Thread::join() {
    if (!mState->valid) return mState->code.load();
    if (!mState->joined) {
        {
            std::lock_guard<std::mutex> lk(mState->m);
            if (!mState->resumed) mState->cancelled = true;
            mState->cv.notify_all();
        }
        pthread_join(mState->handle, nullptr);
        mState->joined = true;
    }
    return mState->code.load();
}

bool Thread::isActive() const { return mState->active.load(); }
uint32_t Thread::exitCode() const { return mState->code.load(); }
bool Thread::isValid() const { return mState->valid; }

bool Thread::setPriority(int priority) {
    if (!mState->valid) return false;
    mState->priority = priority;
    return true;
}

int Thread::priority() const { return mState->priority; }

void Thread::failNextCreate() { gFailNextCreate.store(true); }

Event::Event(bool manualReset, bool initialState) : mManual(manualReset), mSignaled(initialState) {}

Event::~Event() = default;

void Event::set() {
    std::lock_guard<std::mutex> lk(gEventMutex);
    mSignaled = true;
    for (WaitLink* l = mpWaiters; l != nullptr; l = l->next) l->waiter->cond.notify_one();
}

void Event::reset() {
    std::lock_guard<std::mutex> lk(gEventMutex);
    mSignaled = false;
}

uint32_t Event::wait(uint32_t timeoutMs) {
    Event* self = this;
    return waitMultiple(1, &self, true, timeoutMs);
}

uint32_t Event::waitMultiple(uint32_t count, Event* const* events, bool all, uint32_t timeoutMs) {
    if (count == 0 || count > kMaxWaitObjects || events == nullptr) return WAIT_FAILED;
    for (uint32_t i = 0; i < count; ++i)
        if (events[i] == nullptr) return WAIT_FAILED;

    std::unique_lock<std::mutex> lk(gEventMutex);
    int32_t ready = -1;
    auto check = [&]() -> bool {
        if (all) {
            for (uint32_t i = 0; i < count; ++i)
                if (!events[i]->mSignaled) return false;
            ready = 0;
            return true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (events[i]->mSignaled) {
                ready = static_cast<int32_t>(i);
                return true;
            }
        }
        return false;
    };

    bool satisfied = check();
    if (!satisfied && timeoutMs != 0) {
        Waiter waiter;
        WaitLink links[kMaxWaitObjects];
        for (uint32_t i = 0; i < count; ++i) {
            links[i] = {&waiter, events[i]->mpWaiters, nullptr};
            if (events[i]->mpWaiters != nullptr) events[i]->mpWaiters->prev = &links[i];
            events[i]->mpWaiters = &links[i];
        }
        if (timeoutMs == kInfinite) {
            waiter.cond.wait(lk, check);
            satisfied = true;
        } else {
            satisfied = waiter.cond.wait_for(lk, std::chrono::milliseconds(timeoutMs), check);
        }
        for (uint32_t i = 0; i < count; ++i) {
            WaitLink& l = links[i];
            if (l.prev != nullptr) l.prev->next = l.next;
            else events[i]->mpWaiters = l.next;
            if (l.next != nullptr) l.next->prev = l.prev;
        }
    }
    if (!satisfied) return WAIT_TIMEOUT;
    if (all) {
        for (uint32_t i = 0; i < count; ++i)
            if (!events[i]->mManual) events[i]->mSignaled = false;
    } else if (!events[ready]->mManual) {
        events[ready]->mSignaled = false;
    }
    return WAIT_OBJECT_0 + static_cast<uint32_t>(ready);
}

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a futex word is a plain 32-bit word");

long futex(const std::atomic<uint32_t>& word, int op, uint32_t value, uint32_t mask) {
    // The kernel reads the word itself; it never writes it.
    auto* address = const_cast<uint32_t*>(reinterpret_cast<const volatile uint32_t*>(&word));
    return syscall(SYS_futex, address, op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, mask);
}
} // namespace

void waitOnAddress(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t mask) {
    if (mask == 0) return;
    futex(word, FUTEX_WAIT_BITSET, expected, mask);
}
void wakeByAddress(const std::atomic<uint32_t>& word, uint32_t mask) {
    if (mask == 0) return;
    futex(word, FUTEX_WAKE_BITSET, INT_MAX, mask);
}
void wakeByAddressSingle(const std::atomic<uint32_t>& word) { futex(word, FUTEX_WAKE_BITSET, 1, ~0u); }

} // namespace plat
