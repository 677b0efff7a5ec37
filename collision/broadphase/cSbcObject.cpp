#include "collision/broadphase/cSbcObject.h"

#include "collision/scroll/uScrollCollisionGeometry.h"
#include "collision/system/sCollisionThreadSlot.h"

namespace nSbcRegistry {

ZtDTIT<SbcObjectRegisterInfo> SbcObjectRegisterInfo::DTI("sCollision::SbcObject::cRegisterInfo", &ZtObject::DTI,
                                                         sizeof(SbcObjectRegisterInfo), 0, 0, 0);
ZtDTIT<SbcObject> SbcObject::DTI("sCollision::SbcObject", &ZtObject::DTI, sizeof(SbcObject), 0, 0, 0);

namespace {

bool isMoving(const uScrollCollisionGeometry* unit) { return unit->isMatrixSet() && !unit->isMatrixStop(); }

} // namespace

SbcObject::SbcObject() { mRegistered.setAutoDelete(true); }

SbcObject::~SbcObject() {
    for (u32 g = GROUP_NUM; g-- > 0;) mMoving[g].clear();
    for (u32 g = GROUP_NUM; g-- > 0;) mStill[g].clear();
    // Queued handles go with the registry; their units and the registered
    // ones drop their handles.
    for (u32 s = SLOT_NUM; s-- > 0;) {
        ZtArray& queue = mRegistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* handle = static_cast<cRegisterInfo*>(queue.get(i));
            if (uScrollCollisionGeometry* unit = handle->getUnit()) unit->detachRegistry();
            delete handle;
        }
        queue.setLength(0);
        mUnregistQueue[s].setLength(0);
        mUpdateQueue[s].setLength(0);
    }
    for (u32 i = 0; i < mRegistered.getLength(); ++i)
        if (auto* handle = getRegistered(i)) {
            if (uScrollCollisionGeometry* unit = handle->getUnit()) unit->detachRegistry();
        }
}

void SbcObject::push(ZtArray* queues, cRegisterInfo* handle) {
    const u32 slot = getCurrentThreadSlot();
    if (slot >= nCollisionThread::SHARED_SLOT) {
        std::lock_guard<std::mutex> lock(mSharedSlotLock);
        queues[nCollisionThread::SHARED_SLOT].push(handle);
    } else {
        queues[slot].push(handle);
    }
}

SbcObject::cRegisterInfo* SbcObject::regist(uScrollCollisionGeometry* unit) {
    if (unit == nullptr) return nullptr;
    auto* handle = new cRegisterInfo();
    if (handle == nullptr) return nullptr;
    handle->mpUnit.store(unit);
    handle->mbQueued.store(1);
    push(mRegistQueue, handle);
    mPendingRegist.fetch_add(1);
    return handle;
}

void SbcObject::unregist(cRegisterInfo* handle) {
    if (handle == nullptr) return;
    u8 expected = cRegisterInfo::STATE_QUEUED;
    if (handle->mState.compare_exchange_strong(expected, cRegisterInfo::STATE_CANCELLED)) {
        // Not applied yet: the registration is cancelled. The queue deletes
        // the handle; one that clear dropped is deleted here.
        handle->mpUnit.store(nullptr);
        if (handle->mbQueued.load() == 0) delete handle;
        return;
    }
    expected = cRegisterInfo::STATE_REGISTERED;
    if (!handle->mState.compare_exchange_strong(expected, cRegisterInfo::STATE_RELEASED)) return;
    if (uScrollCollisionGeometry* unit = handle->getUnit()) handle->mGroup = unit->getFilter().getScrGroupTree();
    // From now on queries meeting the leaf see no unit.
    handle->mpUnit.store(nullptr);
    push(mUnregistQueue, handle);
    mPendingUnregist.fetch_add(1);
}

void SbcObject::markUpdate(cRegisterInfo* handle) {
    if (handle != nullptr && handle->isRegist()) handle->mbUpdateMark.store(1);
}

bool SbcObject::reserveUpdate(cRegisterInfo* handle) {
    // Only a registered handle: its deletion waits for the safe point that
    // also empties the update queues first.
    if (handle == nullptr || !handle->isRegist() || handle->mbUpdateMark.exchange(0) == 0) return false;
    handle->mReservedCategory = handle->mCategory;
    push(mUpdateQueue, handle);
    mPendingUpdate.fetch_add(1);
    return true;
}

void SbcObject::applyUpdate() {
    if (mPendingUpdate.load() == 0) return;
    mPendingUpdate.store(0);
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        ZtArray& queue = mUpdateQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* handle = static_cast<cRegisterInfo*>(queue.get(i));
            // A handle whose unregistration is queued has no unit any more.
            if (handle->isRegist() && handle->getUnit() != nullptr) {
                handle->getUnit()->updateBounds();
                updateObject(handle, 0);
            }
        }
        queue.setLength(0);
    }
}

void SbcObject::removeLeaf(cDynamicBVHCollision& tree, cRegisterInfo* handle) {
    if (handle->mpLeaf != nullptr) tree.remove(handle->mpLeaf);
    handle->mpLeaf = nullptr;
    if (mbReleasePools != 0) tree.freePools();
}

void SbcObject::insertLeaf(cRegisterInfo* handle, uScrollCollisionGeometry* unit, u32 group, bool moving) {
    cDynamicBVHCollision& tree = moving ? mMoving[group] : mStill[group];
    handle->mpLeaf = tree.insert(&unit->getBounds(), handle);
    handle->mCategory = handle->mpLeaf != nullptr ? (moving ? 1 : 0) : -1;
    handle->mGroup = group;
}

void SbcObject::applyRegist() {
    if (mPendingRegist.load() == 0) return;
    mPendingRegist.store(0);
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        ZtArray& queue = mRegistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* handle = static_cast<cRegisterInfo*>(queue.get(i));
            handle->mbQueued.store(0);
            u8 expected = cRegisterInfo::STATE_QUEUED;
            if (!handle->mState.compare_exchange_strong(expected, cRegisterInfo::STATE_REGISTERED)) {
                delete handle; // cancelled before it applied
                continue;
            }
            uScrollCollisionGeometry* unit = handle->getUnit();
            unit->updateBounds();
            mRegistered.push(handle);
            insertLeaf(handle, unit, unit->getFilter().getScrGroupTree(), isMoving(unit));
        }
        queue.setLength(0);
    }
    mbReleasePools = 0;
}

void SbcObject::applyUnregist() {
    applyUpdate();
    if (mPendingUnregist.load() == 0) return;
    mPendingUnregist.store(0);
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        ZtArray& queue = mUnregistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* handle = static_cast<cRegisterInfo*>(queue.get(i));
            if (handle->mCategory == 0 || handle->mCategory == 1)
                removeLeaf(handle->mCategory == 1 ? mMoving[handle->mGroup % GROUP_NUM]
                                                  : mStill[handle->mGroup % GROUP_NUM],
                           handle);
            const u32 n = mRegistered.getLength();
            for (u32 k = 0; k < n; ++k) {
                if (mRegistered.get(k) != handle) continue;
                delete handle;
                for (u32 j = k; j + 1 < n; ++j) mRegistered.mpArray[j] = mRegistered.mpArray[j + 1];
                mRegistered.mpArray[n - 1] = nullptr;
                mRegistered.resize(n - 1);
                break;
            }
        }
        queue.setLength(0);
    }
}

void SbcObject::update() {
    applyRegist();
    applyUnregist();
    for (u32 i = 0; i < mRegistered.getLength(); ++i) {
        cRegisterInfo* handle = getRegistered(i);
        if (uScrollCollisionGeometry* unit = handle != nullptr ? handle->getUnit() : nullptr) unit->update();
    }
    mbReleasePools = 0;
}

void SbcObject::updateObject(cRegisterInfo* handle, u32) {
    if (handle == nullptr || handle->mCategory < 0) return;
    uScrollCollisionGeometry* unit = handle->getUnit();
    if (unit == nullptr) return;
    const u32 group = unit->getFilter().getScrGroupTree();
    const bool moving = isMoving(unit);
    cDynamicBVHCollision& from = handle->mCategory == 1 ? mMoving[handle->mGroup % GROUP_NUM]
                                                        : mStill[handle->mGroup % GROUP_NUM];
    if (handle->mCategory == (moving ? 1 : 0) && handle->mGroup == group && handle->mpLeaf != nullptr) {
        from.update(&unit->getBounds(), handle->mpLeaf, 2);
        return;
    }
    // Another tree (or another group): the leaf moves over.
    removeLeaf(from, handle);
    insertLeaf(handle, unit, group, moving);
}

void SbcObject::shiftWorld(const ZtVector3& position) {
    const ZtVector4 t(position.x, position.y, position.z, 1.f);
    for (u32 i = 0; i < mRegistered.getLength(); ++i) {
        cRegisterInfo* handle = getRegistered(i);
        uScrollCollisionGeometry* unit = handle != nullptr ? handle->getUnit() : nullptr;
        if (unit == nullptr) continue;
        const nCollision::cScrCollisionMoveMatrix& mm = unit->getScrMatrix();
        ZtMatrix current = *mm.getCurrent();
        ZtMatrix previous = ZtMatrix::identity();
        for (u32 r = 0; r < 3; ++r) previous.setRow(r, mm.getMatrix(2)->getRow(r));
        current.setRow(3, t);
        previous.setRow(3, t);
        if (isMoving(unit)) {
            unit->setReserveMatrix(previous, false);
            unit->update();
            unit->setReserveMatrix(current, false);
            unit->update();
        } else {
            unit->setReserveMatrix(current, true);
            unit->update();
        }
    }
}

void SbcObject::clear() {
    for (u32 g = 0; g < GROUP_NUM; ++g) {
        mStill[g].freePools();
        mMoving[g].freePools();
    }
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        ZtArray& queue = mRegistQueue[s];
        for (u32 i = 0; i < queue.getLength(); ++i) {
            auto* handle = static_cast<cRegisterInfo*>(queue.get(i));
            if (handle->mState.load() == cRegisterInfo::STATE_CANCELLED) delete handle;
            else handle->mbQueued.store(0);
        }
        queue.setLength(0);
        mUnregistQueue[s].setLength(0);
        mUpdateQueue[s].setLength(0);
    }
    mPendingRegist.store(0);
    mPendingUnregist.store(0);
    mPendingUpdate.store(0);
}

} // namespace nSbcRegistry
