#pragma once
// Reservation records of changes to the mesh registry.
//
// Any thread may ask for a mesh or one of its parts to move, to lose its move
// matrix, to change its movable flag, or for a mesh to be registered. Each
// request is kept by value as a small record until the collision system's
// safe point, where the registry applies it (cSbcArrayBP::apply*). Records
// are filled by their `set` operations, which refuse what could never be
// applied; a refused record is not queued.

#include "collision/broadphase/cSbcArrayBP.h"
#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "platform/PlatLock.h"

class rCollision;

namespace nSbcRegistry {

// Move of one part.
class cSbcMoveReserveInfo : public ZtObject {
    ZT_OBJECT(cSbcMoveReserveInfo)

public:
    cSbcMoveReserveInfo() = default;
    cSbcMoveReserveInfo(const cSbcMoveReserveInfo&) = default;
    cSbcMoveReserveInfo& operator=(const cSbcMoveReserveInfo&) = default;
    // False unless the entry has a mesh, is active and the part's mesh-space
    // box can be read.
    bool set(Sbc* entry, Sbc::Parts* part, const ZtMatrix& matrix, u8 stop);

    Sbc* mpSbc = nullptr;
    Sbc::Parts* mpPart = nullptr;
    u8 mStop = 0;
    ZtMatrix mMatrix = ZtMatrix::identity();
};

// Move of a whole mesh.
class cSbcMoveReserveInfoAll : public ZtObject {
    ZT_OBJECT(cSbcMoveReserveInfoAll)

public:
    cSbcMoveReserveInfoAll() = default;
    cSbcMoveReserveInfoAll(const cSbcMoveReserveInfoAll&) = default;
    cSbcMoveReserveInfoAll& operator=(const cSbcMoveReserveInfoAll&) = default;
    // False unless the entry has a mesh and is active.
    bool set(Sbc* entry, const ZtMatrix& matrix, u8 stop);

    Sbc* mpSbc = nullptr;
    u8 mStop = 0;
    ZtMatrix mMatrix = ZtMatrix::identity();
};

// Takes a part's move matrix away.
class cSbcMoveResetReserveInfo : public ZtObject {
    ZT_OBJECT(cSbcMoveResetReserveInfo)

public:
    cSbcMoveResetReserveInfo() = default;
    cSbcMoveResetReserveInfo(const cSbcMoveResetReserveInfo&) = default;
    cSbcMoveResetReserveInfo& operator=(const cSbcMoveResetReserveInfo&) = default;
    // False unless the part has a move matrix.
    bool set(Sbc* entry, Sbc::Parts* part);

    Sbc* mpSbc = nullptr;
    Sbc::Parts* mpPart = nullptr;
};

// Takes the move matrices of a mesh and all its parts away.
class cSbcMoveResetReserveInfoAll : public ZtObject {
    ZT_OBJECT(cSbcMoveResetReserveInfoAll)

public:
    cSbcMoveResetReserveInfoAll() = default;
    cSbcMoveResetReserveInfoAll(const cSbcMoveResetReserveInfoAll&) = default;
    cSbcMoveResetReserveInfoAll& operator=(const cSbcMoveResetReserveInfoAll&) = default;
    bool set(Sbc* entry) {
        mpSbc = entry;
        return true;
    }

    Sbc* mpSbc = nullptr;
};

// Registration of a mesh. The record holds one reference to its mesh: a copy
// takes its own, so every copy drops exactly the reference it holds.
class cSbcRegistReserveInfo : public ZtObject {
    ZT_OBJECT(cSbcRegistReserveInfo)

public:
    cSbcRegistReserveInfo() = default;
    ~cSbcRegistReserveInfo() override;
    cSbcRegistReserveInfo(const cSbcRegistReserveInfo& other);
    cSbcRegistReserveInfo& operator=(const cSbcRegistReserveInfo& other);
    // Holds `mesh` (one reference taken), dropping the one held before.
    void setMesh(rCollision* mesh);

    rCollision* mpMesh = nullptr;
    u32* mpResult = nullptr;
    u32 mScrType = 0xFFFFFFFFu;
    u8 mScrGroup = 0;
};

// A part-flag request: kind 0 names a part by index, kind 1 every part whose
// mesh group carries the id in `key`.
struct cSbcPartsFlagReserveInfo {
    u32 mSbcIndex = 0xFFFFFFFFu;
    u8 mKind = 0;
    u32 mKey = 0;
    u8 mValue = 1;
};

// The part-flag requests of one frame: a fixed row of `capacity` records per
// thread slot, allocated once, never grown.
class cSbcPartsFlagReserveTable {
public:
    static constexpr u32 SLOT_NUM = 33;
    static constexpr u32 SHARED_SLOT = 32;

    explicit cSbcPartsFlagReserveTable(u32 capacity = 0) { reserve(capacity); }
    ~cSbcPartsFlagReserveTable() { delete[] mpRecords; }
    cSbcPartsFlagReserveTable(const cSbcPartsFlagReserveTable&) = delete;
    cSbcPartsFlagReserveTable& operator=(const cSbcPartsFlagReserveTable&) = delete;

    // Replaces the rows by rows of `capacity` records (none for 0); every
    // count becomes 0.
    void reserve(u32 capacity);
    // Appends to the row of `slot` (all bits set: the calling thread's).
    // False for a slot of 33 or more or a full row. Slot 32 is shared by
    // every thread without a slot of its own, so its pushes take a lock.
    bool push(const cSbcPartsFlagReserveInfo& record, u32 slot = 0xFFFFFFFFu);
    u32 getCapacity() const { return mCapacity; }
    u32 getCount(u32 slot) const { return slot < SLOT_NUM ? mCount[slot] : 0; }
    const cSbcPartsFlagReserveInfo* getRow(u32 slot) const {
        return slot < SLOT_NUM && mpRecords != nullptr ? mpRecords + size_t(slot) * mCapacity : nullptr;
    }
    // Sets every count to 0.
    void clearCounts();

private:
    cSbcPartsFlagReserveInfo* mpRecords = nullptr;
    u32 mCapacity = 0;
    u32 mCount[SLOT_NUM] = {};
    plat::RecursiveLock mSharedLock;
};

} // namespace nSbcRegistry
