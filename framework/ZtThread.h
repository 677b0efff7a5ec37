#pragma once
// A thread that runs one virtual operation of the object once.
//
// A subclass overrides run(), which loops until isStopRequested(). The thread
// is created suspended, started with start(), can be suspended and started
// again, and is ended by stop(), which raises the stop request and waits for
// the thread to finish. Suspension is cooperative: a running thread pauses
// the next time it asks isStopRequested(), never in the middle of its work.

#include "framework/ZtObject.h"
#include "platform/PlatAdaptiveLock.h"

#include <atomic>

namespace plat {
class Thread;
}

class ZtThread : public ZtObject {
    ZT_OBJECT(ZtThread)

public:
    enum State : u32 { STATE_SUSPENDED = 0, STATE_RUNNING = 1, STATE_FINISHED = 2 };

    // The record's create operation: stack 4,096, argument 0, default name.
    ZtThread();
    // Creates the thread suspended. A null name gives "ZtThread"; at most 63
    // characters are kept.
    ZtThread(u32 stackSize, u32 argument, const char* name);
    // Stops the thread (starting it first if it never ran) and waits for it.
    ~ZtThread() override;

    // Runs on the thread with the stored argument; empty here.
    virtual void run(u32 argument);

    // Starts a created or suspended thread; does nothing otherwise.
    void start();
    // Suspends a running thread; does nothing otherwise.
    void suspend();
    // Raises the stop request and waits until the thread has ended. A second
    // call returns at once.
    void stop();
    // The stop request, read by run() to know when to return. A suspended
    // thread waits here until it is started again.
    bool isStopRequested();
    // Platform priority value (0 normal, 1 one step above); true on success.
    bool setPriority(s32 priority);

    u32 getState();
    const char* getName() const { return mName; }
    u32 getArgument() const { return mArgument; }

private:
    static u32 entry(ZtThread* self);

    plat::AdaptiveRecursiveLock mLock;
    plat::Thread* mpThread = nullptr;
    u32 mArgument = 0;
    std::atomic<bool> mbStopRequested{false}; // read by the thread without the lock
    char mName[64] = {};
    u32 mState = STATE_SUSPENDED;
};
