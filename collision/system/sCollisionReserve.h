#pragma once
// Reservation records: a change to the instance table that some thread
// asked for, kept by value until the collision system applies it at its
// safe point.

#include "collision/system/sCollisionSbc.h"
#include "framework/ZtObject.h"

namespace nCollisionReserve {

using nCollisionSbc::Parts;
using nCollisionSbc::Sbc;

// Move of one part.
class cSbcMoveReserveInfo : public ZtObject {
    ZT_OBJECT(cSbcMoveReserveInfo)

public:
    cSbcMoveReserveInfo() = default;
    cSbcMoveReserveInfo(const cSbcMoveReserveInfo&) = default;
    cSbcMoveReserveInfo& operator=(const cSbcMoveReserveInfo&) = default;
    // False when the instance has no mesh data, is disabled, or the mesh
    // holds no bounds for the part.
    bool build(Sbc* sbc, u32 part, const f32* matrix, u8 flag);

    Sbc* mpSbc = nullptr;
    Parts* mpPart = nullptr;
    u8 mFlag = 0;
    ZtMatrix mMatrix;
};

// Move of a whole instance.
class cSbcMoveReserveInfoAll : public ZtObject {
    ZT_OBJECT(cSbcMoveReserveInfoAll)

public:
    cSbcMoveReserveInfoAll() = default;
    cSbcMoveReserveInfoAll(const cSbcMoveReserveInfoAll&) = default;
    cSbcMoveReserveInfoAll& operator=(const cSbcMoveReserveInfoAll&) = default;
    // False when the instance is disabled or has no mesh data.
    bool build(Sbc* sbc, const f32* matrix, u8 flag);

    Sbc* mpSbc = nullptr;
    u8 mFlag = 0;
    ZtMatrix mMatrix;
};

// Reset of one part's motion.
class cSbcMoveResetReserveInfo : public ZtObject {
    ZT_OBJECT(cSbcMoveResetReserveInfo)

public:
    cSbcMoveResetReserveInfo() = default;
    cSbcMoveResetReserveInfo(const cSbcMoveResetReserveInfo&) = default;
    cSbcMoveResetReserveInfo& operator=(const cSbcMoveResetReserveInfo&) = default;
    // False when the part is out of range or not movable.
    bool build(Sbc* sbc, u32 part);

    Sbc* mpSbc = nullptr;
    Parts* mpPart = nullptr;
};

// Reset of the motion of an instance and all its parts.
class cSbcMoveResetReserveInfoAll : public ZtObject {
    ZT_OBJECT(cSbcMoveResetReserveInfoAll)

public:
    cSbcMoveResetReserveInfoAll() = default;
    cSbcMoveResetReserveInfoAll(const cSbcMoveResetReserveInfoAll&) = default;
    cSbcMoveResetReserveInfoAll& operator=(const cSbcMoveResetReserveInfoAll&) = default;

    Sbc* mpSbc = nullptr;
};

// Registration of an instance: the mesh (held for the record's lifetime)
// and three words.
class cSbcRegistReserveInfo : public ZtObject {
    ZT_OBJECT(cSbcRegistReserveInfo)

public:
    cSbcRegistReserveInfo() = default;
    cSbcRegistReserveInfo(const cSbcRegistReserveInfo&) = default;
    cSbcRegistReserveInfo& operator=(const cSbcRegistReserveInfo&) = default;

    std::shared_ptr<const nCollisionSbc::MeshData> mpMesh;
    u32 mWord[3] = {0, 0xFFFFFFFFu, 0};
};

// A part-enable reservation (no class).
struct PartsEnableEntry {
    u32 mSbcNo = 0xFFFFFFFFu;
    u8 mbById = 0;
    u32 mPart = 0; // part number or part id
    u8 mValue = 1;
};

} // namespace nCollisionReserve
