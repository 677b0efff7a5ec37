#include "framework/ZtThread.h"

#include "platform/PlatClock.h"
#include "platform/PlatThread.h"

#include <cstdio>

ZT_DEFINE_CLASS(ZtThread, ZtObject, 0, 0);

ZtThread::ZtThread() : ZtThread(4096, 0, nullptr) {}

ZtThread::ZtThread(u32 stackSize, u32 argument, const char* name) : mArgument(argument) {
    std::snprintf(mName, sizeof(mName), "%s", name ? name : "ZtThread");
    mpThread = new plat::Thread([this]() -> uint32_t { return entry(this); }, stackSize);
}

ZtThread::~ZtThread() {
    stop();
    delete mpThread;
}

void ZtThread::run(u32) {}

u32 ZtThread::entry(ZtThread* self) {
    if (self->mbStopRequested.load(std::memory_order_acquire)) return 0;
    {
        plat::ScopedLock lock(self->mLock);
        self->mState = STATE_RUNNING;
    }
    self->run(self->mArgument);
    {
        plat::ScopedLock lock(self->mLock);
        self->mState = STATE_FINISHED;
    }
    return 0;
}

void ZtThread::start() {
    plat::ScopedLock lock(mLock);
    if (mState == STATE_SUSPENDED) {
        mState = STATE_RUNNING;
        mpThread->resume();
    }
}

void ZtThread::suspend() {
    plat::ScopedLock lock(mLock);
    if (mState == STATE_RUNNING) {
        mState = STATE_SUSPENDED;
        mpThread->suspend();
    }
}

void ZtThread::stop() {
    {
        plat::ScopedLock lock(mLock);
        if (mbStopRequested.load(std::memory_order_relaxed)) return;
        mbStopRequested.store(true, std::memory_order_release);
        if (mState == STATE_SUSPENDED) mpThread->resume();
    }
    // Wait outside the lock: the thread takes it to record its final state.
    while (mpThread->isActive()) plat::sleepMs(1);
    plat::ScopedLock lock(mLock);
    mState = STATE_FINISHED;
}

bool ZtThread::isStopRequested() {
    plat::Thread::suspensionPoint();
    return mbStopRequested.load(std::memory_order_acquire);
}

bool ZtThread::setPriority(s32 priority) { return mpThread->setPriority(priority); }

u32 ZtThread::getState() {
    plat::ScopedLock lock(mLock);
    return mState;
}
