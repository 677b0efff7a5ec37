#pragma once
// Sync points: six fixed points of every frame with rings of deferred calls.
//
// The frame passes point 0 at the end of the main system's frame clock,
// points 1-4 in the unit manager's passes and point 5 in the render device's
// frame. Each point has a ring of pending calls; passing the point runs them
// in ring order. A call bound to an object runs only while the object is
// still alive (isAlive); otherwise it is dropped.
//
// The rings share one pool allocated by init: the pool holds the smallest
// power of two of 12-byte entries not below the byte count / 12, each point
// gets a sixth of it, and the rings lie one after the other in the block,
// each starting on a 16-byte boundary.

#include "runtime/cSystem.h"

class sSyncPoint : public cSystem {
    ZT_OBJECT(sSyncPoint)

public:
    static constexpr u32 POINT_COUNT = 6;
    // Bytes a ring entry counts for in the pool.
    static constexpr u32 ENTRY_BYTES = 12;

    using Function = void (*)(u32 argument);
    using MemberFunction = void (*)(ZtObject* object, u32 argument);

    // One ring entry. All zero = empty.
    struct Entry {
        ZtObject* object;    // null for a plain function
        Function function;   // object null: called as function(argument)
        MemberFunction call; // object set: called as call(object, argument)
        u32 argument;
    };

    // Bookkeeping of one point's ring.
    class syncPointElement : public ZtObject {
        ZT_OBJECT(syncPointElement)

    public:
        syncPointElement() = default;
        ~syncPointElement() override;
        void registerProperties(ZtPropertyList* list) override;

        Entry* mpRing = nullptr;
        u32 mCallbackWPtr = 0; // index of the last written entry
        u32 mCallbackRPtr = 0; // index of the next entry to run
    };

    sSyncPoint();
    ~sSyncPoint() override;

    void registerProperties(ZtPropertyList* list) override;

    // Allocates the pool (alignment 16, from the class's allocator), sets up
    // the six rings and publishes this system as the instance. False for 0
    // bytes, when the memory cannot be had, or when six rings of at least one
    // entry do not fit in `bytes`; the system then keeps no pool.
    bool init(u32 bytes);
    // Creates the system through its type record and inits it with `bytes`;
    // on failure deletes it and returns null (the instance stays null).
    static sSyncPoint* create(u32 bytes);
    // Current point := point, then runs the point's pending entries. Points
    // outside 0-5 and a system without a pool do nothing.
    void signal(s32 point);

    // Queues a call at the point's ring. False when the point is out of range,
    // there is no pool, or the ring is full (one empty entry always stays
    // ahead of the read index, so that a pass stops).
    bool add(s32 point, Function function, u32 argument);
    bool add(s32 point, ZtObject* object, MemberFunction call, u32 argument);
    // The same for a member function of the object's class taking a u32.
    template <auto F, class C>
    bool add(s32 point, C* object, u32 argument) {
        return add(point, static_cast<ZtObject*>(object), &memberThunk<F, C>, argument);
    }

    s32 getCurrentPoint() const { return mCurrentPoint; }
    const syncPointElement& getElement(u32 point) const { return mCallbackInfo[point]; }
    // Entries per ring (0 before init).
    static u32 getRingCapacity() { return sPoolSize / POINT_COUNT; }
    static u32 getPoolSize() { return sPoolSize; }

    static sSyncPoint* get() { return sInstance; }
    // Passes `point` when the sync point system exists; nothing otherwise.
    static void pass(s32 point) {
        if (sInstance != nullptr) sInstance->signal(point);
    }

    // Passes a point when made; its end does nothing.
    class Scope {
    public:
        explicit Scope(s32 point) { sSyncPoint::pass(point); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    template <auto F, class C>
    static void memberThunk(ZtObject* object, u32 argument) {
        (static_cast<C*>(object)->*F)(argument);
    }
    bool push(s32 point, const Entry& entry);
    void releasePool();

    s32 mCurrentPoint = -1;
    syncPointElement mCallbackInfo[POINT_COUNT];
    void* mpPool = nullptr;

    static u32 sPoolSize;
    static sSyncPoint* sInstance;
};
