#pragma once
// Threads and events.
//
// Threads are created suspended and run their function once resumed. Events
// are auto-reset (one waiter released per set) or manual-reset (stay set
// until reset); a thread can wait for one event or for all of a set.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Results of the wait functions, with the values of the original interface.
enum WaitResult : uint32_t {
    WAIT_OBJECT_0 = 0,
    WAIT_TIMEOUT = 258,
    WAIT_FAILED = 0xFFFFFFFFu,
};

class Thread {
public:
    using Function = std::function<uint32_t()>;

    // Creates a suspended thread that will run `fn` once resumed.
    // `stackSize` 0 takes the host default; a small size is raised to the
    // host minimum.
    explicit Thread(Function fn, uint32_t stackSize = 0);
    ~Thread(); // joins the thread; a never-resumed thread is released without running
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Lets a created thread start, or lets a suspended thread go on.
    void resume();
    // Asks the thread to pause. Suspension is cooperative here: the thread
    // pauses the next time it passes a suspension point (suspensionPoint()),
    // never in the middle of its work, and stays there until resumed.
    void suspend();
    bool isSuspendRequested() const;
    // Called by code running on a Thread: blocks while that thread is
    // suspended. Does nothing on other threads.
    static void suspensionPoint();
    // Waits until the function has returned (or, for a thread never
    // resumed, releases it without running). Returns its exit code.
    uint32_t join();
    // True while the function has not returned.
    bool isActive() const;
    // The function's result; 259 (still active) while it runs.
    uint32_t exitCode() const;
    // Platform thread priority; stored and reported only.
    bool setPriority(int priority);
    int priority() const;

    // Test hook: make the next thread creation fail (constructor leaves the
    // object in a failed state: isValid() false, join() returns at once).
    static void failNextCreate();
    bool isValid() const;

    struct State;

private:
    std::shared_ptr<State> mState;
};

class Event {
public:
    Event(bool manualReset, bool initialState);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isManualReset() const { return mManual; }

    // Waits up to `timeoutMs` for the event. Returns WAIT_OBJECT_0 or
    // WAIT_TIMEOUT. An auto-reset event is reset by a successful wait.
    uint32_t wait(uint32_t timeoutMs = kInfinite);

    // Waits for any (`all` false: result WAIT_OBJECT_0 + index of the first
    // set event) or all (`all` true: WAIT_OBJECT_0 once every event is set at
    // the same moment; auto-reset ones are then reset together) of `count`
    // events (at most kMaxWaitObjects). WAIT_FAILED for no events, too many
    // or a null entry.
    static uint32_t waitMultiple(uint32_t count, Event* const* events, bool all, uint32_t timeoutMs = kInfinite);

    static constexpr uint32_t kMaxWaitObjects = 64;

    // A thread blocked in a wait, linked into every event it waits for, so
    // that setting an event wakes only the threads waiting for it.
    struct WaitLink;

private:
    bool mManual;
    bool mSignaled;
    WaitLink* mpWaiters = nullptr;
};

// Sleeping on a word (a futex here): the cheapest way for a thread to block
// until another changes a 32-bit word. waitOnAddress blocks only while `word`
// still holds `expected`; it may return early (a wake-up meant for a previous
// value, a signal), so callers test their condition in a loop. A sleeper
// gives a mask (non-zero); wakeByAddress wakes, in one call, every sleeper on
// the word whose mask shares a bit with `mask`. A thread that changes the
// word wakes the sleepers after the change; each wake is a system call even
// when nobody sleeps, so callers keep a flag of their own to skip it.
void waitOnAddress(const std::atomic<uint32_t>& word, uint32_t expected, uint32_t mask = ~0u);
void wakeByAddress(const std::atomic<uint32_t>& word, uint32_t mask = ~0u);
void wakeByAddressSingle(const std::atomic<uint32_t>& word);

// Hint to the processor that the calling thread spins on a word (lets a
// sibling hardware thread run and saves power).
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace plat
