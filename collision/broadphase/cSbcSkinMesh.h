#pragma once
// The skinned-mesh list: the collision system's record of the skinned
// collision mesh units, with one dynamic box tree over their world boxes.
//
// Units ask for registration and unregistration from any thread (the shared
// slot 32 takes a lock); the list applies the requests at the collision
// system's safe point, drives the skinning and refit of every active unit
// (as jobs of the main system when it has job threads) and keeps each unit's
// box as a leaf. Leaves hold handles, so a query meets a unit only through a
// handle that still names it.

#include "collision/broadphase/cDynamicBVHCollision.h"
#include "framework/ZtArray.h"
#include "framework/ZtObject.h"

#include <atomic>
#include <mutex>

class uDynamicSbc;

namespace nSbcRegistry {

class SbcSkinMeshRegisterInfo : public ZtObject {
    ZT_OBJECT(SbcSkinMeshRegisterInfo)

public:
    SbcSkinMeshRegisterInfo() = default;
    bool isRegist() const { return mbRegistered.load(std::memory_order_acquire) != 0; }
    uDynamicSbc* getUnit() const { return mpUnit.load(std::memory_order_acquire); }

    std::atomic<u8> mbRegistered{0};
    std::atomic<uDynamicSbc*> mpUnit{nullptr};
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
};

class cSbcSkinMesh : public ZtObject {
    ZT_OBJECT(cSbcSkinMesh)

public:
    using cRegisterInfo = SbcSkinMeshRegisterInfo;
    static constexpr u32 SLOT_NUM = 33;

    cSbcSkinMesh() { mRegistered.setAutoDelete(true); }
    ~cSbcSkinMesh() override;
    cSbcSkinMesh(const cSbcSkinMesh&) = delete;
    cSbcSkinMesh& operator=(const cSbcSkinMesh&) = delete;

    // Null for a unit whose class is not exactly uDynamicSbc.
    cRegisterInfo* regist(uDynamicSbc* unit);
    // Each handle once; the unit drops it afterwards.
    void unregist(cRegisterInfo* handle);
    void update();
    void applyRegist();
    void applyUnregist();
    cDynamicBVHCollision& getTree() { return mTree; }
    void releaseTreePool() { mTree.freePools(); }
    void clearQueues();

    u32 getRegistNum() const { return mRegistered.getLength(); }
    cRegisterInfo* getRegistered(u32 i) const { return static_cast<cRegisterInfo*>(mRegistered.get(i)); }

private:
    void push(ZtArray* queues, cRegisterInfo* handle);
    void placeLeaf(cRegisterInfo* handle, uDynamicSbc* unit);

    ZtArray mRegistered;
    std::atomic<u32> mPendingRegist{0};
    std::atomic<u32> mPendingUnregist{0};
    ZtArray mRegistQueue[SLOT_NUM];
    ZtArray mUnregistQueue[SLOT_NUM];
    std::mutex mSharedSlotLock;
    cDynamicBVHCollision mTree;
};

} // namespace nSbcRegistry
