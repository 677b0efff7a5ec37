#pragma once
// The work record of one collision query.
//
// A query front-end builds one on its stack, installs the callbacks of its
// query kind and runs the collision system's world traversal with it. The
// traversal walks the broad-phase trees the query's filter allows, prepares
// one hit record per visited mesh, group or part and hands each accepted
// triangle record or face to the callbacks, which keep the query's result
// in the user record (the query's info record).

#include "collision/system/sCollisionHitInfo.h"
#include "collision/system/sCollisionParam.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeometry.h"

class sCollision;

namespace nCollisionQuery {

using nCollisionRecord::Param;
using nCollisionRecord::SbcInfo;
using nCollisionRecord::SbcInfoBase;

struct QueryContext;

// Faces of a triangle record or single faces: (hit record, user record) ->
// nonzero for a hit.
using FaceCallback = u32 (*)(SbcInfo* hit, void* user);
// Per-object set-up: (box to fill with the query's extent in the object's
// frame, or null; hit record of the object; user record) -> 0.
using SetupCallback = u32 (*)(ZtGeometry* out, SbcInfo* hit, void* user);
// Scroll collision units: (query geometry, work record, unit, user record).
using ScrollCallback = u32 (*)(const ZtGeometry* geometry, QueryContext* work, void* unit, void* user);

// One row of callbacks: whole triangle record (both faces at once), face,
// set-up for an object with its own move matrix, set-up for an object in
// world space, scroll unit.
struct QueryCallbacks {
    FaceCallback mpTriangle = nullptr;
    FaceCallback mpFace = nullptr;
    SetupCallback mpSetupLocal = nullptr;
    SetupCallback mpSetupWorld = nullptr;
    ScrollCallback mpScroll = nullptr;
};

// Faces a listed query re-tests; an overflowed list means every face.
struct CandidateList {
    const SbcInfoBase* mpRecords = nullptr;
    u32 mNum = 0;
    u8 mbOverflow = 0;
};

struct QueryContext {
    static constexpr u32 LAYER_NUM = 3;

    explicit QueryContext(sCollision* system = nullptr, const Param* param = nullptr)
        : mpSystem(system), mpParam(param) {}

    // The row of the current layer.
    const QueryCallbacks& callbacks() const { return mCallbacks[mLayer < LAYER_NUM ? mLayer : 0]; }
    QueryCallbacks& callbacks() { return mCallbacks[mLayer < LAYER_NUM ? mLayer : 0]; }

    sCollision* mpSystem = nullptr;
    // Zero: no callback is ever called.
    u8 mbCallbacks = 1;
    QueryCallbacks mCallbacks[LAYER_NUM];
    u32 mLayer = 0;
    // The shape the trees are walked with, and its box.
    const ZtGeometry* mpGeometry = nullptr;
    ZtVector4 mQueryMin;
    ZtVector4 mQueryMax;
    // The query's info record, handed to every callback.
    void* mpUser = nullptr;
    const Param* mpParam = nullptr;
    // The entry whose groups are walked.
    const void* mpSbc = nullptr;
    // The dynamic mesh cursor: unit, part record and chunk.
    void* mpDynamicUnit = nullptr;
    u32 mDynamicPart = 0;
    u32 mDynamicChunk = 0;
    // The hit record the callbacks receive.
    SbcInfo* mpHit = nullptr;
    // When set, trees are walked with the alternate geometries.
    u8 mbAlternate = 0;
    const ZtGeometry* mpAltGeometry = nullptr;
    const ZtGeometry* mpAltGroupGeometry = nullptr;
    const CandidateList* mpCandidates = nullptr;
    const SbcInfoBase* mpHint = nullptr;
    // Static trees stop at their first hit.
    u8 mbFirstHit = 0;
    u32 mSlot = 0;
    // The front-end's scratch box.
    ZtGeomAABB mBox;
};

} // namespace nCollisionQuery
