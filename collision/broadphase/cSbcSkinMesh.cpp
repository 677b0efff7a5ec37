#include "collision/broadphase/cSbcSkinMesh.h"

#include "collision/dynamic/uDynamicSbc.h"
#include "collision/system/sCollisionThreadSlot.h"
#include "runtime/sMain.h"

namespace nSbcRegistry {

ZtDTIT<SbcSkinMeshRegisterInfo> SbcSkinMeshRegisterInfo::DTI("sCollision::cSbcSkinMesh::cRegisterInfo",
                                                             &ZtObject::DTI, sizeof(SbcSkinMeshRegisterInfo), 0, 0, 0);
ZtDTIT<cSbcSkinMesh> cSbcSkinMesh::DTI("sCollision::cSbcSkinMesh", &ZtObject::DTI, sizeof(cSbcSkinMesh), 0, 0, 0);

namespace {

bool takesPart(const uDynamicSbc* unit) { return unit != nullptr && unit->getMove(); }

} // namespace

cSbcSkinMesh::~cSbcSkinMesh() {
    for (u32 i = 0; i < mRegistered.getLength(); ++i)
        if (cRegisterInfo* h = getRegistered(i))
            if (uDynamicSbc* unit = h->getUnit()) unit->detachList();
    mRegistered.clear(true);
    mTree.clear();
    clearQueues();
}

void cSbcSkinMesh::clearQueues() {
    for (u32 s = SLOT_NUM; s-- > 0;) {
        ZtArray& queue = mRegistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* h = static_cast<cRegisterInfo*>(queue.get(i));
            if (uDynamicSbc* unit = h->getUnit()) unit->detachList();
            delete h;
        }
        queue.setLength(0);
        mUnregistQueue[s].setLength(0);
    }
    mPendingRegist.store(0);
    mPendingUnregist.store(0);
}

void cSbcSkinMesh::push(ZtArray* queues, cRegisterInfo* handle) {
    const u32 slot = getCurrentThreadSlot();
    if (slot >= nCollisionThread::SHARED_SLOT) {
        std::lock_guard<std::mutex> lock(mSharedSlotLock);
        queues[nCollisionThread::SHARED_SLOT].push(handle);
    } else {
        queues[slot].push(handle);
    }
}

cSbcSkinMesh::cRegisterInfo* cSbcSkinMesh::regist(uDynamicSbc* unit) {
    // Exactly the skinned mesh class: a derived class is refused.
    if (unit == nullptr || unit->getDTI()->getId() != uDynamicSbc::DTI.getId()) return nullptr;
    auto* handle = new cRegisterInfo();
    if (handle == nullptr) return nullptr;
    handle->mpUnit.store(unit);
    push(mRegistQueue, handle);
    mPendingRegist.fetch_add(1);
    return handle;
}

void cSbcSkinMesh::unregist(cRegisterInfo* handle) {
    if (handle == nullptr) return;
    handle->mbRegistered.store(0);
    // From now on a query meeting the leaf sees no unit.
    handle->mpUnit.store(nullptr);
    push(mUnregistQueue, handle);
    mPendingUnregist.fetch_add(1);
}

void cSbcSkinMesh::applyRegist() {
    if (mPendingRegist.load() == 0) return;
    mPendingRegist.store(0);
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        ZtArray& queue = mRegistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* h = static_cast<cRegisterInfo*>(queue.get(i));
            h->mbRegistered.store(1);
            mRegistered.push(h);
        }
        queue.setLength(0);
    }
}

void cSbcSkinMesh::applyUnregist() {
    if (mPendingUnregist.load() == 0) return;
    mPendingUnregist.store(0);
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        ZtArray& queue = mUnregistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* h = static_cast<cRegisterInfo*>(queue.get(i));
            if (h->mpLeaf != nullptr) mTree.remove(h->mpLeaf);
            h->mpLeaf = nullptr;
            const u32 n = mRegistered.getLength();
            for (u32 k = 0; k < n; ++k) {
                if (mRegistered.get(k) != h) continue;
                delete h;
                for (u32 j = k; j + 1 < n; ++j) mRegistered.mpArray[j] = mRegistered.mpArray[j + 1];
                mRegistered.mpArray[n - 1] = nullptr;
                mRegistered.resize(n - 1);
                break;
            }
        }
        queue.setLength(0);
    }
}

void cSbcSkinMesh::placeLeaf(cRegisterInfo* handle, uDynamicSbc* unit) {
    const ZtAABB& box = unit->getBounds();
    if (handle->mpLeaf != nullptr) mTree.update(&box, handle->mpLeaf, 2);
    else handle->mpLeaf = mTree.insert(&box, handle);
}

void cSbcSkinMesh::update() {
    applyRegist();
    applyUnregist();
    const u32 n = mRegistered.getLength();
    sMain* main = sMain::get();
    const bool serial = main == nullptr || main->getJobThreadNum() <= 1;
    if (serial) {
        for (u32 i = 0; i < n; ++i) {
            cRegisterInfo* h = getRegistered(i);
            uDynamicSbc* unit = h->getUnit();
            if (!takesPart(unit)) continue;
            unit->mFlgMultiThread = false;
            unit->update(true, true, true, true);
            placeLeaf(h, unit);
        }
        return;
    }
    bool any = false;
    for (u32 i = 0; i < n; ++i) {
        uDynamicSbc* unit = getRegistered(i)->getUnit();
        if (!takesPart(unit)) continue;
        unit->mFlgMultiThread = true;
        unit->update(true, false, false, false);
        any = true;
    }
    if (any) main->flushJobs(2);
    for (u32 i = 0; i < n; ++i) {
        uDynamicSbc* unit = getRegistered(i)->getUnit();
        if (takesPart(unit)) unit->update(false, true, false, false);
    }
    if (any) main->flushJobs(2);
    for (u32 i = 0; i < n; ++i) {
        cRegisterInfo* h = getRegistered(i);
        uDynamicSbc* unit = h->getUnit();
        if (!takesPart(unit)) continue;
        unit->update(false, false, true, true);
        placeLeaf(h, unit);
    }
}

} // namespace nSbcRegistry
