#pragma once
// The scroll-object registry: the collision system's record of the scroll
// collision geometry units, filed in 32 still and 32 moving dynamic box
// trees by scroll group.
//
// Units ask for registration and unregistration from any thread; each
// request goes to the queue of the caller's thread slot (the shared slot 32
// takes a lock) and takes effect at the collision system's safe point
// (update), which also runs every registered unit's per-frame step. The
// tree leaves hold the units' handles, so a query meets a unit only through
// a handle that still names it.

#include "collision/broadphase/cDynamicBVHCollision.h"
#include "framework/ZtArray.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

#include <atomic>
#include <mutex>

class uScrollCollisionGeometry;

namespace nSbcRegistry {

class SbcObject;

// The handle a registered unit keeps.
class SbcObjectRegisterInfo : public ZtObject {
    ZT_OBJECT(SbcObjectRegisterInfo)

public:
    // Request states.
    enum : u8 {
        STATE_QUEUED = 0,     // registration requested
        STATE_REGISTERED = 1, // applied: the unit has a leaf
        STATE_CANCELLED = 2,  // unregistered before the registration applied
        STATE_RELEASED = 3,   // unregistration requested
    };

    SbcObjectRegisterInfo() = default;

    bool isRegist() const { return mState.load(std::memory_order_acquire) == STATE_REGISTERED; }
    // The unit, or null once its unregistration has been requested.
    uScrollCollisionGeometry* getUnit() const { return mpUnit.load(std::memory_order_acquire); }

    std::atomic<u8> mState{STATE_QUEUED};
    std::atomic<uScrollCollisionGeometry*> mpUnit{nullptr};
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
    s32 mCategory = -1; // -1 none, 0 still tree, 1 moving tree
    u32 mGroup = 0;
    // Held by a registration queue (a queue dropped by clear lets go).
    std::atomic<u8> mbQueued{0};
    // Marked for a re-filing at the next safe point, and the tree the unit
    // was in when the re-filing was reserved.
    std::atomic<u8> mbUpdateMark{0};
    s32 mReservedCategory = -1;
};

class SbcObject : public ZtObject {
    ZT_OBJECT(SbcObject)

public:
    using cRegisterInfo = SbcObjectRegisterInfo;
    static constexpr u32 GROUP_NUM = 32;
    static constexpr u32 SLOT_NUM = 33;

    SbcObject();
    ~SbcObject() override;
    SbcObject(const SbcObject&) = delete;
    SbcObject& operator=(const SbcObject&) = delete;

    // Queues a registration of `unit`; the handle is registered at the next
    // update.
    cRegisterInfo* regist(uScrollCollisionGeometry* unit);
    // Queues the unregistration of a registered handle; a handle whose
    // registration is still queued is cancelled (and deleted by the next
    // update). The caller drops the handle either way.
    void unregist(cRegisterInfo* handle);
    // Re-files the unit's leaf after its bounds or move state changed.
    void updateObject(cRegisterInfo* handle, u32 status);
    // Marks a registered handle for a re-filing (any thread).
    void markUpdate(cRegisterInfo* handle);
    // When the handle is marked: clears the mark, records the unit's
    // current tree and queues the handle in the calling thread's update
    // queue; the queue is applied at the next safe point. False when
    // nothing was queued.
    bool reserveUpdate(cRegisterInfo* handle);
    // Re-files every queued handle that still has its unit (run by update
    // and, first, by applyUnregist, so no queue outlives a handle).
    void applyUpdate();
    u32 getPendingUpdate() const { return mPendingUpdate.load(); }
    // The per-frame step at the safe point.
    void update();
    void applyRegist();
    void applyUnregist();
    // Every registered unit re-placed with the position as translation.
    void shiftWorld(const ZtVector3& position);
    // Frees the trees' pools and drops every queued request.
    void clear();
    void setReleasePools(bool on) { mbReleasePools = on ? 1 : 0; }

    u32 getRegistNum() const { return mRegistered.getLength(); }
    cRegisterInfo* getRegistered(u32 i) const { return static_cast<cRegisterInfo*>(mRegistered.get(i)); }
    cDynamicBVHCollision& getStillTree(u32 group) { return mStill[group % GROUP_NUM]; }
    cDynamicBVHCollision& getMovingTree(u32 group) { return mMoving[group % GROUP_NUM]; }
    u32 getPendingRegist() const { return mPendingRegist.load(); }
    u32 getPendingUnregist() const { return mPendingUnregist.load(); }

private:
    void push(ZtArray* queues, cRegisterInfo* handle);
    void removeLeaf(cDynamicBVHCollision& tree, cRegisterInfo* handle);
    void insertLeaf(cRegisterInfo* handle, uScrollCollisionGeometry* unit, u32 group, bool moving);

    u8 mbReleasePools = 0;
    ZtArray mRegistered;
    std::atomic<u32> mPendingRegist{0};
    std::atomic<u32> mPendingUnregist{0};
    ZtArray mRegistQueue[SLOT_NUM];
    ZtArray mUnregistQueue[SLOT_NUM];
    std::atomic<u32> mPendingUpdate{0};
    ZtArray mUpdateQueue[SLOT_NUM];
    // The shared slot serves every unregistered thread at once.
    std::mutex mSharedSlotLock;
    cDynamicBVHCollision mStill[GROUP_NUM];
    cDynamicBVHCollision mMoving[GROUP_NUM];
};

} // namespace nSbcRegistry
