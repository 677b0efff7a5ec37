// The instance table's accessors, its immediate changes and the reserved
// changes that move applies at its safe point.
#include "collision/system/sCollision.h"

#include "framework/ZtMatrix.h"

#include <cstring>

namespace nCollisionReserve {

ZtDTIT<cSbcMoveReserveInfo> cSbcMoveReserveInfo::DTI("sCollision::cSbcMoveReserveInfo", &ZtObject::DTI,
                                                     sizeof(cSbcMoveReserveInfo), 0, 0, 0);
ZtDTIT<cSbcMoveReserveInfoAll> cSbcMoveReserveInfoAll::DTI("sCollision::cSbcMoveReserveInfoAll", &ZtObject::DTI,
                                                           sizeof(cSbcMoveReserveInfoAll), 0, 0, 0);
ZtDTIT<cSbcMoveResetReserveInfo> cSbcMoveResetReserveInfo::DTI("sCollision::cSbcMoveResetReserveInfo",
                                                               &ZtObject::DTI, sizeof(cSbcMoveResetReserveInfo), 0,
                                                               0, 0);
ZtDTIT<cSbcMoveResetReserveInfoAll> cSbcMoveResetReserveInfoAll::DTI("sCollision::cSbcMoveResetReserveInfoAll",
                                                                     &ZtObject::DTI,
                                                                     sizeof(cSbcMoveResetReserveInfoAll), 0, 0, 0);
ZtDTIT<cSbcRegistReserveInfo> cSbcRegistReserveInfo::DTI("sCollision::cSbcRegistReserveInfo", &ZtObject::DTI,
                                                         sizeof(cSbcRegistReserveInfo), 0, 0, 0);

bool cSbcMoveReserveInfo::build(Sbc* sbc, u32 part, const f32* matrix, u8 flag) {
    if (sbc == nullptr || !sbc->mpMesh || !sbc->mbEnable || part >= sbc->getPartNum()) return false;
    ZtVector4 min, max;
    if (!sbc->mpMesh->getPartBounds(part, &min, &max)) return false;
    mpSbc = sbc;
    mpPart = &sbc->mParts[part];
    mFlag = flag;
    std::memcpy(mMatrix.m, matrix, sizeof(mMatrix.m));
    return true;
}

bool cSbcMoveReserveInfoAll::build(Sbc* sbc, const f32* matrix, u8 flag) {
    if (sbc == nullptr || !sbc->mpMesh || !sbc->mbEnable) return false;
    mpSbc = sbc;
    mFlag = flag;
    std::memcpy(mMatrix.m, matrix, sizeof(mMatrix.m));
    return true;
}

bool cSbcMoveResetReserveInfo::build(Sbc* sbc, u32 part) {
    if (sbc == nullptr || part >= sbc->getPartNum() || !sbc->mParts[part].mbMovable) return false;
    mpSbc = sbc;
    mpPart = &sbc->mParts[part];
    return true;
}

} // namespace nCollisionReserve

namespace nCollisionSbc {

bool MeshData::isValid() const {
    for (const MeshPart& p : mParts) {
        if (u64(p.mFirstTriangle) + p.mTriangleNum > mTriangles.size()) return false;
        for (u32 t = 0; t < p.mTriangleNum; ++t) {
            const MeshTriangle& tri = mTriangles[p.mFirstTriangle + t];
            if (tri.mAttr >= mAttributes.size()) return false;
            for (u16 v : tri.mVertex) {
                if (u64(p.mFirstVertex) + v >= mVertices.size()) return false;
            }
        }
    }
    return true;
}

bool MeshData::getPartBounds(u32 part, ZtVector4* min, ZtVector4* max) const {
    if (part >= mParts.size()) return false;
    const MeshPart& p = mParts[part];
    if (p.mTriangleNum == 0) return false;
    bool any = false;
    for (u32 t = 0; t < p.mTriangleNum; ++t) {
        const u64 ti = u64(p.mFirstTriangle) + t;
        if (ti >= mTriangles.size()) return false;
        for (u16 v : mTriangles[ti].mVertex) {
            const u64 vi = u64(p.mFirstVertex) + v;
            if (vi >= mVertices.size()) return false;
            const ZtVector4& q = mVertices[vi];
            if (!any) {
                *min = *max = q;
                any = true;
            }
            min->x = std::min(min->x, q.x), min->y = std::min(min->y, q.y), min->z = std::min(min->z, q.z);
            max->x = std::max(max->x, q.x), max->y = std::max(max->y, q.y), max->z = std::max(max->z, q.z);
        }
    }
    return any;
}

} // namespace nCollisionSbc

// ---------------------------------------------------------------------------
// Instance table

u32 sCollision::registerSbc(std::shared_ptr<const MeshData> mesh, const f32* matrix, u8 movable, u8 flag) {
    if (mesh && !mesh->isValid()) return NONE;
    Sbc* sbc = new Sbc;
    const ZtMatrix m = matrix != nullptr ? [&] {
        ZtMatrix r;
        std::memcpy(r.m, matrix, sizeof(r.m));
        return r;
    }()
                                         : ZtMatrix::identity();
    sbc->mbMovable = movable;
    sbc->mFlag = flag;
    sbc->mStatic = m;
    sbc->mPlacement.set(m);
    sbc->mSecond.set(m);
    sbc->mPlacement.mTransform[0] = matrix != nullptr || movable ? 1 : 0;
    const u32 parts = mesh ? mesh->getPartNum() : 0;
    sbc->mParts.resize(parts);
    for (u32 i = 0; i < parts; ++i) {
        Parts& p = sbc->mParts[i];
        p.mPlacement.set(m);
        p.mPlacement.mTransform[0] = sbc->mPlacement.mTransform[0];
        p.mbHasBounds = mesh->getPartBounds(i, &p.mBoundsMin, &p.mBoundsMax) ? 1 : 0;
    }
    sbc->mpMesh = std::move(mesh);
    for (u32 i = 0; i < u32(mSbcArray.size()); ++i) {
        if (mSbcArray[i] == nullptr) {
            mSbcArray[i] = sbc;
            return i;
        }
    }
    mSbcArray.push_back(sbc);
    return u32(mSbcArray.size() - 1);
}

sCollision::Sbc* sCollision::getSbc(u32 index) const {
    return index < mSbcArray.size() ? mSbcArray[index] : nullptr;
}

void sCollision::setSbcEnable(u32 index, u8 on) {
    if (Sbc* sbc = getSbc(index)) sbc->mbEnable = on;
}

u8 sCollision::isSbcEnable(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mbEnable : 0;
}

void sCollision::enableAllSbc() {
    for (Sbc* sbc : mSbcArray)
        if (sbc != nullptr) sbc->mbEnable = 1;
}

void sCollision::disableAllSbc() {
    for (Sbc* sbc : mSbcArray)
        if (sbc != nullptr) sbc->mbEnable = 0;
}

void sCollision::setSbcType(u32 index, u32 type) {
    if (Sbc* sbc = getSbc(index)) sbc->mType = type;
}

u32 sCollision::getSbcType(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mType : 0;
}

void sCollision::setSbcGroup(u32 group, u32 index) {
    if (Sbc* sbc = getSbc(index)) sbc->mGroup = group;
}

u32 sCollision::getSbcGroup(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mGroup : 0;
}

u8 sCollision::getSbcTreeNo(u32 index) const {
    const Sbc* sbc = getSbc(index);
    return sbc != nullptr ? sbc->mTreeNo : 0;
}

void sCollision::setSbcOwner(void* owner, u32 index) {
    if (Sbc* sbc = getSbc(index)) sbc->mpOwner = owner;
}

bool sCollision::getPartMatrixById(u32 index, u32 id, f32 out[16]) const {
    const Sbc* sbc = getSbc(index);
    if (out == nullptr || sbc == nullptr || !sbc->mpMesh) return false;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->mParts.size(); ++p) {
        if (sbc->mpMesh->mParts[p].mId == id) {
            std::memcpy(out, sbc->mParts[p].getMatrix()->m, 16 * sizeof(f32));
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// Immediate changes

void sCollision::setPartsEnableNow(u32 index, u32 part, u8 on) {
    Sbc* sbc = getSbc(index);
    if (sbc != nullptr && part < sbc->getPartNum()) sbc->mParts[part].mbEnable = on;
}

void sCollision::setPartsEnableByIdNow(u32 index, u32 id, u8 on) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || !sbc->mpMesh) return;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->mParts.size(); ++p) {
        if (sbc->mpMesh->mParts[p].mId == id) sbc->mParts[p].mbEnable = on;
    }
}

u8 sCollision::isPartsEnableById(u32 index, u32 id) const {
    const Sbc* sbc = getSbc(index);
    if (sbc == nullptr || !sbc->mpMesh) return 0;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->mParts.size(); ++p) {
        if (sbc->mpMesh->mParts[p].mId == id) return sbc->mParts[p].mbEnable;
    }
    return 0;
}

bool sCollision::moveSbcPartNow(u32 index, u32 part, const f32* matrix, u8 flag) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || (matrix != nullptr && !sbc->mpMesh) || part >= sbc->getPartNum()) return false;
    if (matrix != nullptr) {
        cSbcMoveReserveInfo r;
        if (!r.build(sbc, part, matrix, flag)) return false;
        applyPartMove(r);
    } else {
        cSbcMoveResetReserveInfo r;
        if (!r.build(sbc, part)) return false;
        applyPartReset(r);
    }
    return true;
}

bool sCollision::moveSbcNow(u32 index, const f32* matrix, u8 flag) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || !sbc->mpMesh) return false;
    if (matrix != nullptr) {
        cSbcMoveReserveInfoAll r;
        if (!r.build(sbc, matrix, flag)) return false;
        applyMove(r);
    } else {
        cSbcMoveResetReserveInfoAll r;
        r.mpSbc = sbc;
        applyReset(r);
    }
    return true;
}

void sCollision::releaseInstance(u32 index) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr) return;
    if (sbc->mRefCount == 0 || --sbc->mRefCount == 0) {
        delete sbc;
        mSbcArray[index] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Application (safe point)

void sCollision::applyPartMove(const cSbcMoveReserveInfo& r) {
    Parts* part = r.mpPart;
    if (part->mbSecond) part->mSecond = part->mPlacement;
    part->mPlacement.set(r.mMatrix);
    part->mPlacement.mTransform[0] = 1;
    part->mbMoving = 1;
    part->mMoveFlag = r.mFlag;
}

void sCollision::applyPartReset(const cSbcMoveResetReserveInfo& r) {
    Parts* part = r.mpPart;
    part->mPlacement.set(*r.mpSbc->getMatrix());
    part->mPlacement.mTransform[0] = r.mpSbc->mPlacement.mTransform[0];
    part->mbMoving = 0;
}

void sCollision::applyMove(const cSbcMoveReserveInfoAll& r) {
    Sbc* sbc = r.mpSbc;
    // An instance with a second placement keeps the one it leaves there, so
    // the motion between the two survives.
    if (sbc->mFlag == 0) sbc->mSecond = sbc->mPlacement;
    sbc->mPlacement.set(r.mMatrix);
    sbc->mPlacement.mTransform[0] = 1;
    sbc->mMoveFlag = r.mFlag;
    for (Parts& p : sbc->mParts) {
        if (!p.mbMovable) continue;
        cSbcMoveResetReserveInfo reset;
        reset.mpSbc = sbc;
        reset.mpPart = &p;
        applyPartReset(reset);
    }
}

void sCollision::applyReset(const cSbcMoveResetReserveInfoAll& r) {
    Sbc* sbc = r.mpSbc;
    if (sbc->mbMovable) sbc->mPlacement.set(sbc->mStatic);
    for (Parts& p : sbc->mParts) {
        cSbcMoveResetReserveInfo reset;
        reset.mpSbc = sbc;
        reset.mpPart = &p;
        applyPartReset(reset);
    }
}

void sCollision::applyRegist(const cSbcRegistReserveInfo& r) {
    if (r.mpMesh) registerSbc(r.mpMesh, nullptr, 0, 0);
}

template <class T, class F>
void sCollision::applyList(std::vector<T> (&lists)[SLOT_NUM], u32 kind, F apply) {
    if (mReserveTotal[kind] == 0) return;
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        for (const T& record : lists[s]) apply(record);
        lists[s].clear(); // keeps the capacity
    }
    mReserveTotal[kind] = 0;
}

void sCollision::applyReservations() {
    if (mPartsEnableTotal != 0) {
        for (u32 s = 0; s < SLOT_NUM; ++s) {
            const PartsEnableEntry* row = mpPartsEnable + size_t(s) * mPartsEnableCapacity;
            for (u32 i = 0; i < mPartsEnableCount[s]; ++i) {
                if (row[i].mbById)
                    setPartsEnableByIdNow(row[i].mSbcNo, row[i].mPart, row[i].mValue);
                else
                    setPartsEnableNow(row[i].mSbcNo, row[i].mPart, row[i].mValue);
            }
        }
    }
    for (u32& c : mPartsEnableCount) c = 0;
    mPartsEnableTotal = 0;

    applyList(mPartMoveList, RESERVE_PART_MOVE, [this](const cSbcMoveReserveInfo& r) { applyPartMove(r); });
    applyList(mMoveList, RESERVE_MOVE, [this](const cSbcMoveReserveInfoAll& r) { applyMove(r); });
    applyList(mPartResetList, RESERVE_PART_RESET,
              [this](const cSbcMoveResetReserveInfo& r) { applyPartReset(r); });
    applyList(mResetList, RESERVE_RESET, [this](const cSbcMoveResetReserveInfoAll& r) { applyReset(r); });
    applyList(mReleaseList, RESERVE_RELEASE, [this](u32 index) { releaseInstance(index); });
    applyList(mRegistList, RESERVE_REGIST, [this](const cSbcRegistReserveInfo& r) { applyRegist(r); });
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
    case RESERVE_KIND_NUM: return mPartsEnableCount[slot];
    default: return 0;
    }
}

void sCollision::setPartsEnableReserveCapacity(u32 capacity) {
    delete[] mpPartsEnable;
    mpPartsEnable = nullptr;
    mPartsEnableCapacity = 0;
    if (capacity != 0) {
        mpPartsEnable = new (std::nothrow) PartsEnableEntry[size_t(SLOT_NUM) * capacity];
        if (mpPartsEnable != nullptr) mPartsEnableCapacity = capacity;
    }
    for (u32& c : mPartsEnableCount) c = 0;
    mPartsEnableTotal = 0;
}

bool sCollision::pushPartsEnable(const PartsEnableEntry& entry) {
    const u32 slot = getCurrentThreadSlot();
    if (slot >= SLOT_NUM) return false;
    // Slot 32 is shared by every thread without a slot of its own.
    const bool shared = slot == nCollisionThread::SHARED_SLOT;
    if (shared) mSharedSlotLock.enter();
    u32& count = mPartsEnableCount[slot];
    const bool stored = count < mPartsEnableCapacity;
    if (stored) mpPartsEnable[size_t(slot) * mPartsEnableCapacity + count++] = entry;
    if (shared) mSharedSlotLock.leave();
    if (stored) plat::interlockedIncrement(&mPartsEnableTotal);
    return stored;
}

bool sCollision::reservePartsEnable(u32 index, u32 part, u8 on) {
    const Sbc* sbc = getSbc(index);
    if (sbc == nullptr || !sbc->mpMesh || part >= sbc->mpMesh->getPartNum()) return false;
    return pushPartsEnable({index, 0, part, on});
}

bool sCollision::reservePartsEnableById(u32 index, u32 id, u8 on) {
    const Sbc* sbc = getSbc(index);
    if (sbc == nullptr || !sbc->mpMesh) return false;
    return pushPartsEnable({index, 1, id, on});
}

bool sCollision::reserveSbcPartMove(u32 index, u32 part, const f32 matrix[16], u8 flag) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || matrix == nullptr || !sbc->mpMesh || part >= sbc->getPartNum()) return false;
    cSbcMoveReserveInfo r;
    if (!r.build(sbc, part, matrix, flag)) return false;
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
    if (sbc == nullptr || !sbc->mpMesh) return 0;
    u8 result = 1;
    for (u32 p = 0; p < sbc->getPartNum() && p < sbc->mpMesh->mParts.size(); ++p) {
        if (sbc->mpMesh->mParts[p].mId == id && !reserveSbcPartMove(index, p, matrix, flag)) result = 0;
    }
    return result;
}

u8 sCollision::reserveSbcPartMoveByIdQuat(u32 index, u32 id, const f32 pos[3], const f32 quat[4], u8 flag) {
    f32 m[16];
    makeQuatMatrix(m, pos, quat);
    return reserveSbcPartMoveById(index, id, m, flag);
}

bool sCollision::reserveSbcMove(u32 index, const f32 matrix[16], u8 flag) {
    Sbc* sbc = getSbc(index);
    if (matrix == nullptr) return false;
    cSbcMoveReserveInfoAll r;
    if (!r.build(sbc, matrix, flag)) return false;
    push(mMoveList, RESERVE_MOVE, r);
    return true;
}

bool sCollision::reserveSbcMoveQuat(u32 index, const f32 pos[3], const f32 quat[4], u8 flag) {
    f32 m[16];
    makeQuatMatrix(m, pos, quat);
    return reserveSbcMove(index, m, flag);
}

bool sCollision::reserveSbcPartMoveReset(u32 index, u32 part) {
    cSbcMoveResetReserveInfo r;
    if (!r.build(getSbc(index), part)) return false;
    push(mPartResetList, RESERVE_PART_RESET, r);
    return true;
}

bool sCollision::reserveSbcMoveReset(u32 index) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr || !sbc->mpMesh) return false;
    cSbcMoveResetReserveInfoAll r;
    r.mpSbc = sbc;
    push(mResetList, RESERVE_RESET, r);
    return true;
}

void sCollision::reserveSbcRelease(u32 index) {
    Sbc* sbc = getSbc(index);
    if (sbc == nullptr) return;
    sbc->mbEnable = 0;
    push(mReleaseList, RESERVE_RELEASE, index);
}
