#pragma once
// Base of every singleton system.
//
// A system owns a lock that is taken only when threads can race: when the
// system's own lock-enabled flag is set, or while the program-wide threading
// flag is on (a job pass running on several threads). The main system drives
// every system through the virtual operations: reset before a scene is
// loaded, move once per frame, registerToolProperties for the tool interface
// and shiftWorld when the world origin moves.

#include "framework/ZtObject.h"
#include "platform/PlatLock.h"

#include <atomic>

class ZtPropertyList;
struct ZtVector3;

class cSystem : public ZtObject {
    ZT_OBJECT(cSystem)

public:
    cSystem();
    ~cSystem() override;
    cSystem(const cSystem&) = delete;
    cSystem& operator=(const cSystem&) = delete;

    u32 propertyHook(void* record) override;
    bool isAlive() override;
    void registerProperties(ZtPropertyList* list) override;

    virtual void reset();
    virtual void move();
    virtual void registerToolProperties(ZtPropertyList* list);
    virtual void shiftWorld(const ZtVector3& offset, u32 argument);

    // The lock rule: enter / leave the system lock when the lock-enabled flag
    // or the program-wide threading flag is set. The lock is recursive.
    void enter() {
        if (mLockEnabled || isThreading()) mLock.enter();
    }
    void leave() {
        if (mLockEnabled || isThreading()) mLock.leave();
    }

    // Program-wide threading flag. Setting it also sets the allocators' flag.
    // Changed only on the main thread between job passes.
    static void setThreading(bool on);
    static bool isThreading() { return sThreading.load(std::memory_order_relaxed); }

    bool isLockEnabled() const { return mLockEnabled; }
    void setLockEnabled(bool on) { mLockEnabled = on; }
    plat::RecursiveLock& getLock() { return mLock; }

protected:
    plat::RecursiveLock mLock;
    bool mLockEnabled = true;

private:
    static std::atomic<bool> sThreading;
};

// Scoped cSystem::enter / leave.
class cSystemLock {
public:
    explicit cSystemLock(cSystem* system) : mpSystem(system) { mpSystem->enter(); }
    ~cSystemLock() { mpSystem->leave(); }
    cSystemLock(const cSystemLock&) = delete;
    cSystemLock& operator=(const cSystemLock&) = delete;

private:
    cSystem* mpSystem;
};
