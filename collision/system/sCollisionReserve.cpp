// The mesh registry's accessors, its immediate changes and the reserved
// changes that move applies at its safe point.
#include "collision/system/sCollision.h"

#include "collision/mesh/rCollision.h"
#include "framework/ZtMatrix.h"
#include "runtime/sResource.h"

#include <cstring>

namespace {

ZtMatrix toMatrix(const f32* m) {
    ZtMatrix r;
    std::memcpy(r.m, m, sizeof(r.m));
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Registry

u32 sCollision::registerSbc(rCollision* mesh, u32 scrType, u8 scrGroup) {
    if (mesh == nullptr) return NONE;
    return mSbcArray.regist(mesh, scrType, scrGroup);
}

u32 sCollision::registerSbc(const char* path, u32 scrType, u8 scrGroup) {
    sResource* manager = sResource::get();
    if (manager == nullptr || path == nullptr) return NONE;
    cResource* resource = manager->getResource(&rCollision::DTI, path, sResource::LOAD_NOW);
    rCollision* mesh = ztCast<rCollision>(resource);
    // The registry takes its own reference; a mesh without groups holds nothing.
    const u32 index = mesh != nullptr && mesh->getGroupNum() != 0 ? registerSbc(mesh, scrType, scrGroup) : NONE;
    if (resource != nullptr) resource->release();
    return index;
}

sCollision::Sbc* sCollision::getSbc(u32 index) const {
    Sbc* sbc = mSbcArray.get(index);
    return sbc != nullptr && sbc->mpMesh != nullptr ? sbc : nullptr;
}

void sCollision::setSbcEnable(u32 index, u8 on) {
    if (Sbc* sbc = getSbc(index)) sbc->mActive = on;
}

u8 sCollision::isSbcEnable(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mActive : 0;
}

void sCollision::enableAllSbc() {
    for (u32 i = 0; i < mSbcArray.getLength(); ++i)
        if (Sbc* sbc = getSbc(i)) sbc->mActive = 1;
}

void sCollision::disableAllSbc() {
    for (u32 i = 0; i < mSbcArray.getLength(); ++i)
        if (Sbc* sbc = getSbc(i)) sbc->mActive = 0;
}

void sCollision::setSbcType(u32 index, u32 type) {
    if (Sbc* sbc = getSbc(index)) sbc->mFilter.mScrType = type;
}

u32 sCollision::getSbcType(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mFilter.mScrType : 0;
}

void sCollision::setSbcGroup(u32 group, u32 index) {
    if (Sbc* sbc = getSbc(index)) sbc->setGroup(group);
}

u32 sCollision::getSbcGroup(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mFilter.mScrGroup : 0;
}

u8 sCollision::getSbcTreeNo(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? u8(sbc->getTree()) : 0;
}

void sCollision::setSbcOwner(void* owner, u32 index) {
    if (Sbc* sbc = getSbc(index)) sbc->mOwnerId = reinterpret_cast<uintptr_t>(owner);
}

bool sCollision::getPartMatrixById(u32 index, u32 id, f32 out[16]) const {
    const Sbc* sbc = getSbc(index);
    if (out == nullptr || sbc == nullptr || sbc->mpMesh->mpGroups == nullptr) return false;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->getGroupNum(); ++p) {
        if (sbc->mpMesh->mpGroups[p].mId != id) continue;
        const Parts* part = sbc->getPart(p);
        const ZtMatrix* m = part->mMoveMatrix.isSet()  ? part->mMoveMatrix.getCurrent()
                            : sbc->mMoveMatrix.isSet() ? sbc->mMoveMatrix.getCurrent()
                                                       : &nCollision::cScrCollisionMoveMatrix::sharedIdentity();
        std::memcpy(out, m->m, 16 * sizeof(f32));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Immediate changes

void sCollision::setPartsEnableNow(u32 index, u32 part, u8 on) {
    if (getSbc(index) != nullptr) mSbcArray.applyPartsFlag({index, 0, part, on});
}

void sCollision::setPartsEnableByIdNow(u32 index, u32 id, u8 on) {
    if (getSbc(index) != nullptr) mSbcArray.applyPartsFlag({index, 1, id, on});
}

u8 sCollision::isPartsEnableById(u32 index, u32 id) const {
    const Sbc* sbc = getSbc(index);
    if (sbc == nullptr || sbc->mpMesh->mpGroups == nullptr) return 0;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->getGroupNum(); ++p)
        if (sbc->mpMesh->mpGroups[p].mId == id) return sbc->getPart(p)->mMovable;
    return 0;
}

bool sCollision::setSbcPartMatrixNow(u32 index, u32 part, const f32* matrix, u8 still) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || part >= sbc->getPartNum()) return false;
    if (matrix != nullptr) {
        cSbcMoveReserveInfo r;
        if (!r.set(sbc, sbc->getPart(part), toMatrix(matrix), still)) return false;
        mSbcArray.applyMove(r);
    } else {
        cSbcMoveResetReserveInfo r;
        if (!r.set(sbc, sbc->getPart(part))) return false;
        mSbcArray.applyMoveReset(r);
    }
    return true;
}

bool sCollision::setSbcMatrixNow(u32 index, const f32* matrix, u8 still) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr) return false;
    if (matrix != nullptr) {
        cSbcMoveReserveInfoAll r;
        if (!r.set(sbc, toMatrix(matrix), still)) return false;
        mSbcArray.applyMoveAll(r);
    } else {
        cSbcMoveResetReserveInfoAll r;
        r.set(sbc);
        mSbcArray.applyMoveResetAll(r);
    }
    return true;
}

void sCollision::releaseInstance(u32 index) { mSbcArray.applyUnregist(index); }

// ---------------------------------------------------------------------------
// Application (safe point)

template <class T, class F>
void sCollision::applyList(std::vector<T> (&lists)[SLOT_NUM], u32 kind, F apply) {
    if (mReserveTotal[kind] == 0) return;
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        for (T& record : lists[s]) apply(record);
        lists[s].clear(); // keeps the capacity
    }
    mReserveTotal[kind] = 0;
}

void sCollision::applyReservations() {
    if (mPartsEnableTotal != 0) {
        for (u32 s = 0; s < SLOT_NUM; ++s) {
            const cSbcPartsFlagReserveInfo* row = mPartsFlag.getRow(s);
            for (u32 i = 0; i < mPartsFlag.getCount(s); ++i) mSbcArray.applyPartsFlag(row[i]);
        }
    }
    mPartsFlag.clearCounts();
    mPartsEnableTotal = 0;

    applyList(mPartMoveList, RESERVE_PART_MOVE, [this](cSbcMoveReserveInfo& r) { mSbcArray.applyMove(r); });
    applyList(mMoveList, RESERVE_MOVE, [this](cSbcMoveReserveInfoAll& r) { mSbcArray.applyMoveAll(r); });
    applyList(mPartResetList, RESERVE_PART_RESET,
              [this](cSbcMoveResetReserveInfo& r) { mSbcArray.applyMoveReset(r); });
    applyList(mResetList, RESERVE_RESET, [this](cSbcMoveResetReserveInfoAll& r) { mSbcArray.applyMoveResetAll(r); });
    applyList(mReleaseList, RESERVE_RELEASE, [this](u32 index) { mSbcArray.applyUnregist(index); });
    applyList(mRegistList, RESERVE_REGIST, [this](cSbcRegistReserveInfo& r) { mSbcArray.applyRegist(r); });
}

// ---------------------------------------------------------------------------
// Reservations

template <class T>
void sCollision::push(std::vector<T> (&lists)[SLOT_NUM], u32 kind, const T& record) {
    const u32 slot = getCurrentThreadSlot();
    std::vector<T>& list = lists[slot];
    auto store = [&] {
        // Grows by one record at a time; the capacity is kept across frames.
        if (list.size() == list.capacity()) list.reserve(list.capacity() + 1);
        list.push_back(record);
    };
    if (slot == nCollisionThread::SHARED_SLOT) {
        plat::LockGuard guard(mSharedSlotLock);
        store();
    } else {
        store();
    }
    plat::interlockedIncrement(&mReserveTotal[kind]);
}

u32 sCollision::getReserveTotal(u32 kind) const { return kind < RESERVE_KIND_NUM ? mReserveTotal[kind] : 0; }

u32 sCollision::getReserveCount(u32 kind, u32 slot) const {
    if (slot >= SLOT_NUM) return 0;
    switch (kind) {
    case RESERVE_PART_MOVE: return u32(mPartMoveList[slot].size());
    case RESERVE_MOVE: return u32(mMoveList[slot].size());
    case RESERVE_PART_RESET: return u32(mPartResetList[slot].size());
    case RESERVE_RESET: return u32(mResetList[slot].size());
    case RESERVE_RELEASE: return u32(mReleaseList[slot].size());
    case RESERVE_REGIST: return u32(mRegistList[slot].size());
    case RESERVE_KIND_NUM: return mPartsFlag.getCount(slot);
    default: return 0;
    }
}

void sCollision::setPartsEnableReserveCapacity(u32 capacity) {
    mPartsFlag.reserve(capacity);
    mPartsEnableTotal = 0;
}

bool sCollision::pushPartsEnable(const cSbcPartsFlagReserveInfo& entry) {
    if (!mPartsFlag.push(entry)) return false;
    plat::interlockedIncrement(&mPartsEnableTotal);
    return true;
}

bool sCollision::reservePartsEnable(u32 index, u32 part, u8 on) {
    const Sbc* sbc = getSbc(index);
    if (sbc == nullptr || part >= sbc->mpMesh->getGroupNum()) return false;
    return pushPartsEnable({index, 0, part, on});
}

bool sCollision::reservePartsEnableById(u32 index, u32 id, u8 on) {
    if (getSbc(index) == nullptr) return false;
    return pushPartsEnable({index, 1, id, on});
}

bool sCollision::reserveSbcPartMove(u32 index, u32 part, const f32 matrix[16], u8 flag) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || matrix == nullptr || part >= sbc->getPartNum()) return false;
    cSbcMoveReserveInfo r;
    if (!r.set(sbc, sbc->getPart(part), toMatrix(matrix), flag)) return false;
    push(mPartMoveList, RESERVE_PART_MOVE, r);
    return true;
}

void sCollision::makeQuatMatrix(f32 out[16], const f32 pos[3], const f32 q[4]) {
    const f32 x = q[0], y = q[1], z = q[2], w = q[3];
    const f32 m[16] = {1.f - 2.f * (y * y + z * z), 2.f * (x * y + w * z), 2.f * (x * z - w * y), 0.f,
                       2.f * (x * y - w * z), 1.f - 2.f * (x * x + z * z), 2.f * (y * z + w * x), 0.f,
                       2.f * (x * z + w * y), 2.f * (y * z - w * x), 1.f - 2.f * (x * x + y * y), 0.f,
                       pos[0], pos[1], pos[2], 1.f};
    std::memcpy(out, m, sizeof(m));
}

bool sCollision::reserveSbcPartMoveQuat(u32 index, u32 part, const f32 pos[3], const f32 quat[4], u8 flag) {
    f32 m[16];
    makeQuatMatrix(m, pos, quat);
    return reserveSbcPartMove(index, part, m, flag);
}

u8 sCollision::reserveSbcPartMoveById(u32 index, u32 id, const f32 matrix[16], u8 flag) {
    const Sbc* sbc = getSbc(index);
    if (sbc == nullptr || sbc->mpMesh->mpGroups == nullptr) return 0;
    u8 result = 1;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->getGroupNum(); ++p) {
        if (sbc->mpMesh->mpGroups[p].mId == id && !reserveSbcPartMove(index, p, matrix, flag)) result = 0;
    }
    return result;
}

u8 sCollision::reserveSbcPartMoveByIdQuat(u32 index, u32 id, const f32 pos[3], const f32 quat[4], u8 flag) {
    f32 m[16];
    makeQuatMatrix(m, pos, quat);
    return reserveSbcPartMoveById(index, id, m, flag);
}

bool sCollision::reserveSbcMove(u32 index, const f32 matrix[16], u8 flag) {
    if (matrix == nullptr) return false;
    cSbcMoveReserveInfoAll r;
    if (!r.set(getSbc(index), toMatrix(matrix), flag)) return false;
    push(mMoveList, RESERVE_MOVE, r);
    return true;
}

bool sCollision::reserveSbcMoveQuat(u32 index, const f32 pos[3], const f32 quat[4], u8 flag) {
    f32 m[16];
    makeQuatMatrix(m, pos, quat);
    return reserveSbcMove(index, m, flag);
}

bool sCollision::reserveSbcPartMoveReset(u32 index, u32 part) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr) return false;
    cSbcMoveResetReserveInfo r;
    if (!r.set(sbc, sbc->getPart(part))) return false;
    push(mPartResetList, RESERVE_PART_RESET, r);
    return true;
}

bool sCollision::reserveSbcMoveReset(u32 index) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr) return false;
    cSbcMoveResetReserveInfoAll r;
    r.set(sbc);
    push(mResetList, RESERVE_RESET, r);
    return true;
}

void sCollision::reserveSbcRelease(u32 index) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr) return;
    sbc->mActive = 0;
    push(mReleaseList, RESERVE_RELEASE, index);
}

bool sCollision::reserveSbcRegist(rCollision* mesh, u32* result, u32 scrType, u8 scrGroup) {
    if (mesh == nullptr) return false;
    cSbcRegistReserveInfo r;
    r.setMesh(mesh);
    r.mpResult = result;
    r.mScrType = scrType;
    r.mScrGroup = scrGroup;
    push(mRegistList, RESERVE_REGIST, r);
    return true;
}
