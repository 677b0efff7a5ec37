#include "collision/broadphase/cSbcReserve.h"

#include "collision/mesh/rCollision.h"
#include "collision/system/sCollisionThreadSlot.h"

#include <new>

namespace nSbcRegistry {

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

bool cSbcMoveReserveInfo::set(Sbc* entry, Sbc::Parts* part, const ZtMatrix& matrix, u8 stop) {
    if (entry == nullptr || part == nullptr || entry->mpMesh == nullptr || entry->mActive == 0) return false;
    Box local;
    if (!part->getLocalBox(&local)) return false;
    mpSbc = entry;
    mpPart = part;
    mStop = stop;
    mMatrix = matrix;
    return true;
}

bool cSbcMoveReserveInfoAll::set(Sbc* entry, const ZtMatrix& matrix, u8 stop) {
    if (entry == nullptr || entry->mpMesh == nullptr || entry->mActive == 0) return false;
    mpSbc = entry;
    mStop = stop;
    mMatrix = matrix;
    return true;
}

bool cSbcMoveResetReserveInfo::set(Sbc* entry, Sbc::Parts* part) {
    if (part == nullptr || !part->mMoveMatrix.isSet()) return false;
    mpSbc = entry;
    mpPart = part;
    return true;
}

cSbcRegistReserveInfo::~cSbcRegistReserveInfo() { setMesh(nullptr); }

cSbcRegistReserveInfo::cSbcRegistReserveInfo(const cSbcRegistReserveInfo& other)
    : ZtObject(other), mpResult(other.mpResult), mScrType(other.mScrType), mScrGroup(other.mScrGroup) {
    setMesh(other.mpMesh);
}

cSbcRegistReserveInfo& cSbcRegistReserveInfo::operator=(const cSbcRegistReserveInfo& other) {
    if (this == &other) return *this;
    setMesh(other.mpMesh);
    mpResult = other.mpResult;
    mScrType = other.mScrType;
    mScrGroup = other.mScrGroup;
    return *this;
}

void cSbcRegistReserveInfo::setMesh(rCollision* mesh) {
    if (mesh != nullptr) mesh->addRef();
    if (mpMesh != nullptr) mpMesh->release();
    mpMesh = mesh;
}

void cSbcPartsFlagReserveTable::reserve(u32 capacity) {
    delete[] mpRecords;
    mpRecords = nullptr;
    mCapacity = 0;
    if (capacity != 0) {
        mpRecords = new (std::nothrow) cSbcPartsFlagReserveInfo[size_t(SLOT_NUM) * capacity];
        if (mpRecords != nullptr) mCapacity = capacity;
    }
    clearCounts();
}

void cSbcPartsFlagReserveTable::clearCounts() {
    for (u32& c : mCount) c = 0;
}

bool cSbcPartsFlagReserveTable::push(const cSbcPartsFlagReserveInfo& record, u32 slot) {
    if (slot == 0xFFFFFFFFu) slot = getCurrentThreadSlot();
    if (slot >= SLOT_NUM) return false;
    // Only slot 32 has more than one writer.
    const bool shared = slot == SHARED_SLOT;
    if (shared) mSharedLock.enter();
    u32& count = mCount[slot];
    const bool stored = count < mCapacity;
    if (stored) mpRecords[size_t(slot) * mCapacity + count++] = record;
    if (shared) mSharedLock.leave();
    return stored;
}

} // namespace nSbcRegistry
