#pragma once
// The collision system: one per process.
//
// It owns the collision world (the registry of static collision meshes with
// its broad-phase trees, a pool of scratch query shapes, a small block pool)
// and the per-thread reservation lists through which any thread asks for
// changes to the world; move applies them once a frame at a safe point, so
// queries on any thread see the world as it stood at the last safe point.
// Every query runs one traversal of the world that hands the reached faces
// to the query's callbacks. It also holds the surface classification angles
// and the face filter rule.

#include "collision/broadphase/cSbcArrayBP.h"
#include "collision/broadphase/cSbcObject.h"
#include "collision/broadphase/cSbcSkinMesh.h"
#include "collision/broadphase/cSbcReserve.h"
#include "collision/query/QueryContext.h"
#include "collision/query/ScrCollisionInfo.h"
#include "collision/system/sCollisionHitInfo.h"
#include "collision/system/sCollisionParam.h"
#include "collision/system/sCollisionThreadSlot.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"
#include "platform/PlatLock.h"
#include "runtime/cSystem.h"

#include <cfloat>
#include <memory>
#include <utility>
#include <vector>

class ZtAllocator;
class ZtCollisionGjk;
namespace nCollisionQuery {
class ScrCollisionInfoAdjustPosition;
}
class rCollision;
class cUnit;
struct ZtAABB;

class sCollision : public cSystem {
    ZT_OBJECT(sCollision)

public:
    using Param = nCollisionRecord::Param;
    using SbcInfoBase = nCollisionRecord::SbcInfoBase;
    using SbcInfo = nCollisionRecord::SbcInfo;
    using TriangleInfo = nCollisionRecord::TriangleInfo;
    using SbcLockInfo = nCollisionRecord::SbcLockInfo;
    using SbcObject = nSbcRegistry::SbcObject;
    using cSbcSkinMesh = nSbcRegistry::cSbcSkinMesh;
    using cSbcArrayBP = nSbcRegistry::cSbcArrayBP;
    using Sbc = nSbcRegistry::Sbc;
    using Parts = nSbcRegistry::Sbc::Parts;
    using cSbcMoveReserveInfo = nSbcRegistry::cSbcMoveReserveInfo;
    using cSbcMoveReserveInfoAll = nSbcRegistry::cSbcMoveReserveInfoAll;
    using cSbcMoveResetReserveInfo = nSbcRegistry::cSbcMoveResetReserveInfo;
    using cSbcMoveResetReserveInfoAll = nSbcRegistry::cSbcMoveResetReserveInfoAll;
    using cSbcRegistReserveInfo = nSbcRegistry::cSbcRegistReserveInfo;
    using cSbcPartsFlagReserveInfo = nSbcRegistry::cSbcPartsFlagReserveInfo;
    using cSbcPartsFlagReserveTable = nSbcRegistry::cSbcPartsFlagReserveTable;
    using QueryContext = nCollisionQuery::QueryContext;
    using QueryCallbacks = nCollisionQuery::QueryCallbacks;
    using CandidateList = nCollisionQuery::CandidateList;
    using ScrCollisionInfoBase = nCollisionQuery::ScrCollisionInfoBase;
    using ScrCollisionInfo = nCollisionQuery::ScrCollisionInfo;
    using ScrCollisionInfoFind = nCollisionQuery::ScrCollisionInfoFind;
    using ScrCollisionInfoCastConvex = nCollisionQuery::ScrCollisionInfoCastConvex;
    using ScrCollisionInfoOriginal = nCollisionQuery::ScrCollisionInfoOriginal;
    using ScrCollisionInfoPreTraverse = nCollisionQuery::ScrCollisionInfoPreTraverse;
    using ScrCollisionInfoGetAreaPoly = nCollisionQuery::ScrCollisionInfoGetAreaPoly;
    using ScrCollisionInfoFind4 = nCollisionQuery::ScrCollisionInfoFind4;

    static constexpr u32 SLOT_NUM = nCollisionThread::SLOT_NUM;
    static constexpr u32 NONE = 0xFFFFFFFFu;
    static constexpr f32 DEG_TO_RAD = 0.0174532924f;
    static constexpr f32 LONG_SEGMENT_SQ = 3000.f * 3000.f;
    static constexpr u32 BLOCK_POOL_SIZE = 131072;
    static constexpr u32 BLOCK_SIZE = 576;
    static constexpr u32 QUERY_SHAPE_BANKS = 6;

    // A block taken from the system's block pool.
    struct BlockHandle {
        void* mpBlock = nullptr;
        u32 mWord = 0;
        u8 mByte = 0;
        void clear() { *this = BlockHandle(); }
        // Returns the block to the pool; nothing when the system is gone or
        // the pointer is null.
        void release();
    };

    sCollision();
    ~sCollision() override;

    static sCollision* get() { return sInstance; }

    // A unit's collision node (collision/node/sCollisionNode.h).
    class Node;
    class Collider;
    class NodeList;
    class ActiveNodeInfo;
    class ColliderActiveNodeInfo;
    class ColliderPassiveNodeInfo;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;
    void registerToolProperties(ZtPropertyList* list) override;
    // The system-base form: a shift with no origin.
    void shiftWorld(const ZtVector3& shift, u32 argument) override;
    // Adds shift to the world offset when origin is zero, else the offset
    // becomes origin; every registered mesh and every part with its own
    // matrix is re-placed there at once (still), keeping its rotation.
    void shiftWorld(const ZtVector3& shift, const ZtVector3& origin);
    virtual void clearHitFlags();
    // Face filter: bits 0-29 of filter and attribute must overlap; bit 30 on
    // either side inverts the result.
    virtual bool isFilterMatch(u32 filter, const u32* attribute);
    virtual void getDebugColor(u32* out, u32, u32, u32);
    virtual void getDefaultFilter(u32* out, u32, u32, u32);

    // Called once a frame before the systems move.
    void preMove();
    void setMultiThread(bool on) { mbMultiThread = on ? 1 : 0; }
    bool isMultiThread() const { return mbMultiThread != 0; }
    void setColliderEnable(bool on) { mbColliderEnable = on ? 1 : 0; }
    // The node collider: units register their nodes on it every step; the
    // frame start and the per-frame update drive it.
    Collider& getCollider() { return *mpCollider; }
    const Collider& getCollider() const { return *mpCollider; }

    // ---- Surface classification ----
    void setFloorAngle(f32 deg);
    void setWallAngle(f32 deg);
    void setCeilingAngle(f32 deg);
    f32 getFloorAngle() const { return mFloorAngle; }
    f32 getWallAngle() const { return mWallAngle; }
    f32 getCeilingAngle() const { return mCeilingAngle; }
    f32 getFloorCos() const { return mFloorCos; }
    f32 getWallCos() const { return mWallCos; }
    f32 getCeilingSin() const { return mCeilingSin; }
    // Class code of a face from the up component of its normal.
    u32 classifySurface(u32 mode, f32 ny) const;
    // The same after the force masks (floor, slope, wall, in that order).
    u32 classifySurfaceByAttribute(u32 mode, const f32* normal, u32 attribute) const;

    // The contact record of the dynamic collision meshes, as far as the
    // contact decisions read it.
    struct DynamicSbcContact {
        const Param* mpParam = nullptr;
        SbcInfo mHit;
        f32 mTime = 0.f;
        f32 mTime2 = FLT_MAX; // contacts are accepted only while it is FLT_MAX
        u8 mbAcceptOpposite = 0;
    };
    // Prefers floor between a new contact (time t, normal a, face b) and the
    // recorded one: 2 the new one is floor and the old is not, 1 the
    // reverse, 0 neither or both, or gap above 0.001.
    u32 compareFloorContacts(f32 t, const f32* a, const SbcInfo* b, const DynamicSbcContact* info, const f32* n,
                             f32 tolerance, f32 gap) const;
    bool acceptContact(f32 t, const f32* a, const SbcInfo* b, const DynamicSbcContact* info, const f32* n,
                       f32 tolerance) const;

    // ---- Queries (any thread; the world as of the last safe point) ----
    // Sphere: centre x, y, z and radius. Segment: two float4 points.
    // Capsule: two float4 points and a radius. True when a face was hit.
    bool checkSphere(const f32* sphere, const Param* param);
    bool checkLine(const f32* segment, const Param* param);
    bool checkCapsule(const f32* capsule, const Param* param);
    // The nearest face the segment meets from its front: its class code
    // (mode 0), with out filled in world space; 0 and out untouched without
    // a hit.
    u32 getLineHit(const f32* segment, u8 mode, TriangleInfo* out, const Param* param);
    // A world traversal (traverse, traverseCandidates, traverseWithHint).
    using Traversal = u32 (sCollision::*)(const ZtGeometry*, QueryContext*);
    // The nearest face the segment meets, walked with `traversal` (traverse
    // when null): as getLineHit, and with `twoSided` faces met from behind
    // count too. With the parameters' line-edge flag a segment lying
    // parallel to a single face hits it where it passes within 0.001 of an
    // edge. A segment of zero length hits nothing.
    // With `list`, traverseCandidates walks that candidate list; with
    // `hint`, traverseWithHint re-tests that previous hit first.
    u32 traceLine(const f32* segment, bool twoSided, TriangleInfo* out, const Param* param,
                  Traversal traversal = nullptr, const CandidateList* list = nullptr,
                  const SbcInfoBase* hint = nullptr);
    // As getLineHit over the faces of a candidate list only (an overflowed
    // list walks everything). Without a list getLineHitTarget finds nothing
    // and getLineHitTargetOrAll walks everything.
    u32 getLineHitTarget(const f32* segment, const CandidateList* list, u8 mode, TriangleInfo* out,
                         const Param* param);
    u32 getLineHitTargetOrAll(const f32* segment, const CandidateList* list, u8 mode, TriangleInfo* out,
                              const Param* param);
    // As getLineHit, re-testing a previous hit first (the whole world when
    // that misses or without one).
    u32 getLineHitWithHint(const f32* segment, const SbcInfoBase* hint, TriangleInfo* out, const Param* param);

    // Triangle gathering: the candidate records of the triangles a query
    // shape reaches, kept by the caller for listed queries.
    //
    // Every gathered entry takes room from the process-wide result pool,
    // shared by every caller on every thread under its lock; a record gives
    // its room back at its next gathering or when it is destroyed. When the
    // pool (or the record's own capacity) has no more room, the count stops
    // and the overflow byte is set; the entries gathered so far stay valid.
    class ResultPool {
    public:
        static constexpr u32 DEFAULT_CAPACITY = 65536; // entries
        // Takes room for n more entries; false (nothing taken) when the
        // pool has less left.
        bool grow(u32 n);
        // Takes room for up to n more entries, as much as is left; the
        // number taken.
        u32 growUpTo(u32 n);
        void giveBack(u32 n);
        void setCapacity(u32 entries);
        u32 getCapacity() const;
        u32 getUsed() const;

    private:
        mutable plat::RecursiveLock mLock;
        u32 mCapacity = DEFAULT_CAPACITY;
        u32 mUsed = 0;
    };
    static ResultPool& getResultPool();

    struct PreTraverseResult {
        PreTraverseResult() = default;
        PreTraverseResult(const PreTraverseResult&) = delete;
        PreTraverseResult& operator=(const PreTraverseResult&) = delete;
        ~PreTraverseResult() { giveBack(); }
        // Empties the record and gives its room back to the pool.
        void giveBack();

        std::vector<SbcInfoBase> mEntries;
        // Per entry, the world box of its faces as gathered; entries of
        // objects with their own matrix and of skinned meshes (which move)
        // get a box that holds everything.
        std::vector<ZtAABB> mBounds;
        u32 mCapacity = 4096;
        // Entries of room taken from the pool.
        u32 mGranted = 0;
        u8 mbOverflow = 0;
        CandidateList list() const { return {mEntries.data(), u32(mEntries.size()), mbOverflow}; }
    };
    // Gives the record's previous entries back, then gathers every
    // static-mesh triangle record that touches the shape (a segment,
    // sphere, capsule, axis-aligned or oriented box; any other shape
    // gathers nothing) and every skinned-mesh triangle whose box overlaps
    // the shape's box, under the filter; the number gathered.
    u32 preTraverse(const ZtGeometry* shape, PreTraverseResult* result, const Param* filter);
    // Swept shapes: move the shape from start towards target (float4
    // points); on a hit target becomes where the shape may go (0.1 short of
    // the surface), out (may be null) is filled and the class code returned;
    // 0 and nothing written without a hit. Sphere {x, y, z, r}; capsule {p0,
    // p1 (float4), r}; box {min, max (float4)}.
    u32 getSphereHit(f32* target, const f32* start, const f32* sphere, TriangleInfo* out, const Param* param);
    u32 getSphereHitAlt(f32* target, const f32* start, const f32* sphere, TriangleInfo* out, const Param* param) {
        return getSphereHit(target, start, sphere, out, param);
    }
    u32 moveSphere(f32* target, const f32* start, const f32* sphere, const Param* param) {
        return getSphereHit(target, start, sphere, nullptr, param);
    }
    u32 getCapsuleHit(f32* target, const f32* start, const f32* capsule, TriangleInfo* out, const Param* param);
    u32 getBoxHit(f32* target, const f32* start, const f32* box, TriangleInfo* out, const Param* param);
    // By the shape's kind (sphere, capsule, axis-aligned box); 0 for any other.
    static u32 getShapeHit(f32* target, const f32* start, const ZtGeomConvex* shape, TriangleInfo* out,
                           const Param* param);
    u32 getCapsuleHitListed(f32* target, const f32* start, const f32* capsule, const CandidateList* list,
                            TriangleInfo* out, const Param* param);
    u32 sweepSphereListed(f32* target, const f32* start, const f32* sphere, const CandidateList* list,
                          TriangleInfo* out, const Param* param);

    // ---- Area queries ----
    // The faces that the convex shape (segment, sphere, capsule, axis-aligned
    // or oriented box; any other kind answers 0) touches, in world space, up
    // to `capacity` of them (0 or below answers 0). getAreaPoly writes
    // polygon records without the facing test, getAreaPolyFacing with the
    // parameters' facing test, getAreaTriangles only the three world
    // vertices (facing test as the parameters give it). Faces of a skinned
    // mesh carry the id 0xFFFFFFFF; degenerate ones are never returned.
    using AreaPolygon = nCollisionQuery::AreaPolygon;
    u32 getAreaPoly(const ZtGeomConvex* shape, AreaPolygon* out, s32 capacity, const Param* param);
    u32 getAreaPolyFacing(const ZtGeomConvex* shape, AreaPolygon* out, s32 capacity, const Param* param);
    u32 getAreaTriangles(const ZtGeomConvex* shape, ZtVector4 (*out)[3], s32 capacity, const Param* param);
    // getAreaPoly with the box {min x, y, z, -, max x, y, z, -}.
    u32 getAreaPolyBox(const f32* box, AreaPolygon* out, s32 capacity, const Param* param);

    // ---- World traversal ----
    // Visits what the work's parameters allow (flags bit 2: the static,
    // movable and parts banks of the mesh registry) and hands the reached
    // faces to the work's callbacks; the OR of their results. The first-hit
    // form stops inside each static tree at its first hit.
    u32 traverse(const ZtGeometry* geometry, QueryContext* work);
    u32 traverseFirstHit(const ZtGeometry* geometry, QueryContext* work);
    // traverse with a box geometry made from the two corners.
    u32 traverseBox(const ZtVector4& min, const ZtVector4& max, QueryContext* work);
    // Re-tests the work's candidate list; traverse when it overflowed.
    u32 traverseCandidates(const ZtGeometry* geometry, QueryContext* work);
    // Tests the work's hint first; traverse when it yields nothing.
    u32 traverseWithHint(const ZtGeometry* geometry, QueryContext* work);
    u32 traverseStaticSbc(const ZtGeometry* geometry, QueryContext* work, bool firstHit);
    u32 traverseMovableSbc(const ZtGeometry* geometry, QueryContext* work, u32 slot, bool firstHit);
    u32 traverseSbcParts(const ZtGeometry* geometry, QueryContext* work, u32 slot, bool firstHit);
    // The still, then the moving trees of the scroll-object registry; each
    // selected unit goes to the scroll-unit visitor.
    u32 traverseScrollUnits(const ZtGeometry* geometry, QueryContext* work);
    // The skinned-mesh tree; each ready unit's active chunk trees down to
    // their triangles.
    u32 traverseDynamicSbc(const ZtGeometry* geometry, QueryContext* work);
    // True when the hit's entry or part has its own move matrix.
    static bool isSbcLocal(const SbcInfo* hit);
    // The entry tests of every bank: active, owner, excluded entry, type
    // and group masks, a mesh.
    bool acceptSbc(const Sbc* sbc, const Param* param) const;

    // ---- Query shape preparation ----
    // World-frame and object-frame set-ups of the swept queries (user: the
    // query's ScrCollisionInfo).
    static u32 setupSphereWorld(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 setupSphereLocal(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 setupSphereLocalMoving(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 setupCapsuleWorld(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 setupCapsuleLocal(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 setupBoxWorld(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 setupBoxLocal(ZtGeometry* out, SbcInfo* hit, void* info);
    // The calling thread's scratch box of the operand slot filled with the
    // box the query's shape sweeps; null for shapes other than sphere,
    // capsule and box, and for an operand of 6 or more.
    ZtGeomAABB* getSweptQueryBox(const ScrCollisionInfo* info, u32 operand, bool extend);
    // The fixed box of a sphere query (centre and radius).
    static void setSphereQueryBox(const f32* sphere, ScrCollisionInfo* info);
    // The calling thread's scratch shape of the same kind moved by offset;
    // null for other kinds and for an operand of 6 or more.
    ZtGeometry* getTranslatedShape(const ZtGeometry* shape, u32 operand, const ZtVector4& offset);

    // ---- Swept-shape face tests ----
    // Callbacks of the swept queries (user: the query's
    // ScrCollisionInfoCastConvex, its active origin, move and shape set by
    // the set-ups above): the earliest contact with one face, or with both
    // faces of a triangle record, kept in the record. Nonzero when accepted.
    static u32 sweepSphereTriangle(SbcInfo* hit, void* info);
    static u32 sweepSphereFace(SbcInfo* hit, void* info);
    static u32 sweepCapsuleFace(SbcInfo* hit, void* info);
    static u32 sweepBoxFace(SbcInfo* hit, void* info);
    // Edge 0 (vertex 0-1), 1 (1-2) or 2 (2-0) of the hit's face takes part in
    // contacts: always for skinned-mesh hits; for static faces when its flag
    // byte is 0 or has bit 1 set.
    static bool isEdgeActive(const SbcInfo* hit, u32 edge);
    static bool isBetterUnitHit(f32 secondBest, f32 best, f32 distance, f32 time);
    // Whether a contact after the start, at `fraction` of the move, replaces
    // the best one kept in `info`: a strictly smaller fraction, within the
    // move.
    static bool acceptSweepHit(const ZtGeometry* geometry, f32 fraction, const ZtCollision::Contact& contact,
                               const SbcInfo* hit, const ScrCollisionInfoCastConvex* info, const ZtVector4& plane,
                               f32 tolerance);
    // Sweep of convex a along `move` against convex b with the GJK solver:
    // the contact (t = travel along the move). With `contactAtStart`, shapes
    // touching at the start give their static contact.
    static bool sweepConvexGjk(ZtCollisionGjk* solver, const ZtGeomConvex* a, const ZtGeomConvex* b,
                               const ZtVector3* move, ZtCollision::Contact* contact, bool contactAtStart);

    // ---- Scroll units ----
    // The per-shape test a scroll-unit visitor runs on each selected shape
    // entry of a unit: (test object, work, hit record naming the entry,
    // entry shape in the unit's frame, user record, unit, entry index) ->
    // nonzero low byte for a hit.
    using UnitShapeTest = u32 (*)(void* object, QueryContext* work, SbcInfo* hit, const ZtGeomConvex* shape,
                                  void* user, uScrollCollisionGeometry* unit, u32 entry);
    // Walks the active shape entries of one unit that pass the query's
    // filters and boxes and runs `test` on each; nonzero when one hit.
    u32 visitScrollUnit(const ZtGeometry* geometry, QueryContext* work, uScrollCollisionGeometry* unit, void* user,
                        void* testObject, UnitShapeTest test);
    // The scroll-unit callback of the swept queries: visitScrollUnit with
    // testUnitShape (user: the query's ScrCollisionInfoCastConvex).
    static u32 visitScrollUnitConvex(const ZtGeometry* geometry, QueryContext* work, void* unit, void* user);
    // The active shape at the active origin met by one unit shape: a static
    // contact without a move, else the swept contact; the earliest is kept.
    static u32 testUnitShape(void* system, QueryContext* work, SbcInfo* hit, const ZtGeomConvex* shape, void* user,
                             uScrollCollisionGeometry* unit, u32 entry);

    // ---- Position adjustment ----
    // Runs `passes` passes of the world walk over the record's region (its
    // filter record's segment or swept sphere) with the adjust-position
    // callbacks: resetPass before and finalizeSlots after each. The record's
    // two slots then hold the nearest contact along the move and the
    // nearest probe contact; the caller resolves the position from them.
    void adjustPosition(nCollisionQuery::ScrCollisionInfoAdjustPosition* info, u32 passes);

    // Smallest box holding both boxes (min, max float4 each).
    static void unionBox(f32* out, const f32* a, const f32* b);

    // ---- Mesh registry ----
    // Registers a loaded mesh at once (stage set-up or the safe point) under
    // the scroll type and group; returns the entry's index, or NONE without
    // a mesh.
    u32 registerSbc(rCollision* mesh, u32 scrType = 0xFFFFFFFFu, u8 scrGroup = 0);
    // Loads the mesh at `path` through the resource manager and registers
    // it; NONE without a manager or when the file is refused.
    u32 registerSbc(const char* path, u32 scrType = 0xFFFFFFFFu, u8 scrGroup = 0);
    cSbcArrayBP& getSbcArray() { return mSbcArray; }
    // The scroll-object registry.
    SbcObject& getSbcObject() { return mSbcObject; }
    // The skinned-mesh list.
    cSbcSkinMesh& getSkinMeshList() { return mSkinMeshList; }
    cSbcSkinMesh::cRegisterInfo* registSkinMesh(uDynamicSbc* unit) { return mSkinMeshList.regist(unit); }
    void unregistSkinMesh(cSbcSkinMesh::cRegisterInfo* handle) { mSkinMeshList.unregist(handle); }
    // The current world matrix of joint `joint` of skinned mesh `mesh` (its
    // place in the skinned-mesh list); false without an out matrix, for
    // NONE, a number past the list, an empty slot, a mesh without a model
    // or a model without that joint. The decal draw reaches it through its
    // joint hook, which the system installs while it exists.
    bool getSkinJointMatrix(u32 mesh, u32 joint, ZtMatrix* out);
    SbcObject::cRegisterInfo* registSbcObject(uScrollCollisionGeometry* unit) { return mSbcObject.regist(unit); }
    void unregistSbcObject(SbcObject::cRegisterInfo* handle) { mSbcObject.unregist(handle); }
    void updateSbcObject(SbcObject::cRegisterInfo* handle, u32 status) { mSbcObject.updateObject(handle, status); }
    // A scroll unit's tree proxy: re-filed now (safe point only), or queued
    // for the next safe point when the unit is marked for update (any
    // thread; false when nothing was queued).
    void updateScrProxy(uScrollCollisionGeometry* unit, u32 status);
    bool reserveScrUpdate(uScrollCollisionGeometry* unit);
    const cSbcArrayBP& getSbcArray() const { return mSbcArray; }
    u32 getSbcNum() const { return mSbcArray.getLength(); }
    // The entry at index, or null for -1, an index out of range, an empty
    // slot or a released entry (one without a mesh).
    Sbc* getSbc(u32 index) const;
    // Accessors: the active byte, the filter's type word and group mask,
    // the tree of the scroll group and the owner id. Bad indices are
    // ignored; getters then answer 0.
    void setSbcEnable(u32 index, u8 on);
    void setSbcEnableAt(u8 on, u32 index) { setSbcEnable(index, on); }
    u8 isSbcEnable(u32 index) const;
    void enableAllSbc();
    void disableAllSbc();
    void setSbcType(u32 index, u32 type);
    u32 getSbcType(u32 index) const;
    // Files the entry under the group mask's lowest bit (its leaves move to
    // that group's trees).
    void setSbcGroup(u32 group, u32 index);
    u32 getSbcGroup(u32 index) const;
    u8 getSbcTreeNo(u32 index) const;
    void setSbcOwner(void* owner, u32 index);
    // The current matrix of the first part whose group has the id: the
    // part's own move matrix, else the entry's, else identity.
    bool getPartMatrixById(u32 index, u32 id, f32 out[16]) const;

    // ---- Immediate changes (safe point only) ----
    // A part's movable byte: 0 refuses moves and hides the part from queries.
    void setPartsEnableNow(u32 index, u32 part, u8 on);
    void setPartsEnableByIdNow(u32 index, u32 id, u8 on);
    u8 isPartsEnableById(u32 index, u32 id) const;
    // A part move (matrix given) or part move reset (null), applied at once.
    bool setSbcPartMatrixNow(u32 index, u32 part, const f32* matrix, u8 still);
    // A whole-mesh move or move reset, applied at once.
    bool setSbcMatrixNow(u32 index, const f32* matrix, u8 still);
    bool moveSbcPartNow(u32 index, u32 part, const f32* matrix, u8 flag) {
        return setSbcPartMatrixNow(index, part, matrix, flag);
    }
    bool moveSbcNow(u32 index, const f32* matrix, u8 flag) { return setSbcMatrixNow(index, matrix, flag); }
    // Drops one reference; the entry is released when none is left.
    void releaseInstance(u32 index);

    // ---- Reservations (any thread) ----
    void setPartsEnableReserveCapacity(u32 capacity);
    bool reservePartsEnable(u32 index, u32 part, u8 on);
    bool reservePartsEnableById(u32 index, u32 id, u8 on);
    bool reservePartsFlag(u32 index, u32 part, u8 on) { return reservePartsEnable(index, part, on); }
    bool reservePartsFlagById(u32 index, u32 id, u8 on) { return reservePartsEnableById(index, id, on); }
    bool reserveSbcPartMove(u32 index, u32 part, const f32 matrix[16], u8 flag);
    bool reserveSbcPartMoveQuat(u32 index, u32 part, const f32 pos[3], const f32 quat[4], u8 flag);
    u8 reserveSbcPartMoveById(u32 index, u32 id, const f32 matrix[16], u8 flag);
    u8 reserveSbcPartMoveByIdQuat(u32 index, u32 id, const f32 pos[3], const f32 quat[4], u8 flag);
    // Moves the whole mesh.
    bool reserveSbcMove(u32 index, const f32 matrix[16], u8 flag);
    bool reserveSbcMoveAll(u32 index, const f32 matrix[16], u8 flag) { return reserveSbcMove(index, matrix, flag); }
    bool reserveSbcMoveQuat(u32 index, const f32 pos[3], const f32 quat[4], u8 flag);
    bool reserveSbcPartMoveReset(u32 index, u32 part);
    bool reserveSbcMoveReset(u32 index);
    bool reserveSbcMoveResetAll(u32 index) { return reserveSbcMoveReset(index); }
    // The by-id form of the scroll-collision unit; it resets the whole mesh.
    bool reserveSbcMoveReset(u32 index, u32 id) { return reserveSbcMoveReset(index); }
    // Clears the entry's active byte at once and queues its unregistration.
    void reserveSbcRelease(u32 index);
    void reserveSbcUnregist(u32 index) { reserveSbcRelease(index); }
    // Queues a registration; `result` (may be null) receives the index at
    // the safe point. False without a mesh.
    bool reserveSbcRegist(rCollision* mesh, u32* result, u32 scrType = 0xFFFFFFFFu, u8 scrGroup = 0);
    // Totals of the six kinds (part moves, whole moves, part resets, whole
    // resets, releases, registrations) and of the part-flag records.
    u32 getReserveTotal(u32 kind) const;
    u32 getPartsEnableTotal() const { return mPartsEnableTotal; }
    // Records of one kind (0-5 as above, 6 the part-flag records) waiting in one slot.
    u32 getReserveCount(u32 kind, u32 slot) const;

    // Matrix of a unit quaternion (x, y, z, w) and a position.
    static void makeQuatMatrix(f32 out[16], const f32 pos[3], const f32 quat[4]);

    // ---- Block pool ----
    // Takes the buffer and its run table from `allocator`; false when either
    // allocation fails.
    bool initBlockPool(ZtAllocator* allocator, u32 totalSize, u32 blockSize);
    // `count` consecutive blocks, or a cleared handle when no run is long enough.
    BlockHandle allocBlock(u32 count);
    void freeBlock(void* block);
    u32 getFreeBlockNum() const;
    u32 getBlockNum() const { return mBlockNum; }

    // ---- Query shapes ----
    // Scratch shape of bank k (0-5) for thread slot s.
    ZtGeomSphere* getPoolSphere(u32 bank, u32 slot) { return &mPoolSphere[poolIndex(bank, slot)]; }
    ZtGeomCapsule* getPoolCapsule(u32 bank, u32 slot) { return &mPoolCapsule[poolIndex(bank, slot)]; }
    ZtGeomLineSegment* getPoolSegment(u32 bank, u32 slot) { return &mPoolSegment[poolIndex(bank, slot)]; }
    ZtGeomAABB* getPoolAABB(u32 bank, u32 slot) { return &mPoolAABB[poolIndex(bank, slot)]; }
    ZtGeomOBB* getPoolOBB(u32 bank, u32 slot) { return &mPoolOBB[poolIndex(bank, slot)]; }
    ZtGeomTriangle* getPoolTriangle(u32 bank, u32 slot) { return &mPoolTriangle[poolIndex(bank, slot)]; }

    // Per-thread buffer slots for the hit records (current, previous).
    u32 getCurrentBufferSlot(u32 slot) const { return mThreadWord0[slot < SLOT_NUM ? slot : 0]; }
    u32 getPreviousBufferSlot(u32 slot) const { return mThreadWord1[slot < SLOT_NUM ? slot : 0]; }

    const ZtVector4& getWorldOffset() const { return mWorldOffset; }
    f32 getLongSegmentSq() const { return mLongSegmentSq; }
    void setLongSegmentSq(f32 v) { mLongSegmentSq = v; }
    bool isFrameBegun() const { return mbFrameBegun != 0; }
    bool isMoved() const { return mbMoved != 0; }

    // Empties the table and every reservation list, resets the world offset
    // and the long-segment threshold.
    void clearAll();

    u32 mDefaultAttribute = 0x3FFFFFFF;
    u32 mForceFloorAttr = 0;
    u32 mForceSlopeAttr = 0x80000000u;
    u32 mForceWallAttr = 0;

    enum ReserveKind : u32 {
        RESERVE_PART_MOVE = 0,
        RESERVE_MOVE,
        RESERVE_PART_RESET,
        RESERVE_RESET,
        RESERVE_RELEASE,
        RESERVE_REGIST,
        RESERVE_KIND_NUM
    };

private:
    static u32 poolIndex(u32 bank, u32 slot) {
        return (bank < QUERY_SHAPE_BANKS ? bank : 0) * SLOT_NUM + (slot < SLOT_NUM ? slot : 0);
    }
    // Pushes into the calling thread's list; slot 32 is shared by every
    // thread that has no slot of its own, so its pushes take a lock.
    template <class T>
    void push(std::vector<T> (&lists)[SLOT_NUM], u32 kind, const T& record);
    template <class T, class F>
    void applyList(std::vector<T> (&lists)[SLOT_NUM], u32 kind, F apply);
    bool pushPartsEnable(const cSbcPartsFlagReserveInfo& entry);
    struct SweepShape;
    u32 sweep(f32* target, const f32* start, const SweepShape& shape, const CandidateList* list, TriangleInfo* out,
              const Param* param);
    void applyReservations();
    // Traversal steps: the bank leaves, a group of a mesh, a triangle
    // record and its faces.
    u32 visitStaticSbc(const ZtGeometry* geometry, void* leaf, QueryContext* work);
    u32 visitMovableSbc(const ZtGeometry* geometry, void* leaf, QueryContext* work);
    u32 visitSbcPart(const ZtGeometry* geometry, void* leaf, QueryContext* work);
    u32 visitScrollUnitLeaf(const ZtGeometry* geometry, void* leaf, QueryContext* work);
    u32 visitDynamicSbc(const ZtGeometry* geometry, void* leaf, QueryContext* work);
    static u32 dynamicTriangleLeaf(void* object, u32 user, u32 leaf, u32 third);
    u32 visitDynamicSbcTriangle(QueryContext* work, u32 leaf);
    u32 visitSbcGroup(QueryContext* work, u32 group, bool firstHit);
    u32 visitSbcTriangle(QueryContext* work, u32 leaf);
    bool acceptSbcTriangle(QueryContext* work, u32 leaf);
    u32 visitSbcFaces(QueryContext* work);
    u32 walkBank(u32 set, const ZtGeometry* geometry, QueryContext* work, bool firstHit, u32 slot,
                 cDynamicBVHCollision::LeafFn leaf);
    template <u32 (sCollision::*Visit)(const ZtGeometry*, void*, QueryContext*)>
    static u32 bankLeaf(void* object, const ZtGeometry* shape, void* user, u32 argument);
    static u32 groupLeaf(void* object, u32 user, u32 leaf, u32 third);
    static u32 triangleLeaf(void* object, u32 user, u32 leaf, u32 third);
    // Runs a mesh or one of its groups in an object's own frame: the
    // local-frame set-up fills a scratch segment or box with the query's
    // extent in that frame, and the walk uses it.
    u32 walkLocal(QueryContext* work, SbcInfo* hit, const Sbc* sbc, s32 group);
    u32 testCandidate(const SbcInfoBase& candidate, QueryContext* work, u32* cursor);
    // Scroll-unit and skinned-mesh candidates; `previous` is the unit of the
    // candidate before (its set-up runs again only for another unit).
    u32 testScrollCandidate(const SbcInfoBase& candidate, QueryContext* work, const void*& previous);
    u32 testDynamicCandidate(const SbcInfoBase& candidate, QueryContext* work, const void*& previous);
    void freeBlockPool();

    u8 mbFrameBegun = 0;
    u8 mbMoved = 0;
    u8 mbMultiThread = 0;
    f32 mFloorAngle = 60.f;
    f32 mWallAngle = 80.f;
    f32 mCeilingAngle = -10.f;
    f32 mFloorCos = 0.5f;
    f32 mWallCos = 0.f;
    f32 mCeilingSin = 0.f;
    f32 mTuning0[3] = {0.0625f, 0.001f, 0.75f};
    u32 mThreadWord0[SLOT_NUM] = {};
    u32 mThreadWord1[SLOT_NUM];
    f32 mThreadWord2[SLOT_NUM] = {};
    f32 mTuning1[4] = {15.f, 5.f, 0.001f, 1e-5f};
    u32 mTuning2 = 1;
    cSbcArrayBP mSbcArray;
    SbcObject mSbcObject;
    cSbcSkinMesh mSkinMeshList;
    u8 mbColliderEnable = 1;
    // Held by pointer: the collider's declaration needs this class complete.
    std::unique_ptr<Collider> mpCollider;
    ZtGeomOBB mPoolOBB[QUERY_SHAPE_BANKS * SLOT_NUM];
    ZtGeomSphere mPoolSphere[QUERY_SHAPE_BANKS * SLOT_NUM];
    ZtGeomCapsule mPoolCapsule[QUERY_SHAPE_BANKS * SLOT_NUM];
    ZtGeomTriangle mPoolTriangle[QUERY_SHAPE_BANKS * SLOT_NUM];
    ZtGeomLineSegment mPoolSegment[QUERY_SHAPE_BANKS * SLOT_NUM];
    ZtGeomAABB mPoolAABB[QUERY_SHAPE_BANKS * SLOT_NUM];

    // Part-flag reservations: SLOT_NUM fixed rows, which never grow.
    cSbcPartsFlagReserveTable mPartsFlag;
    u32 mPartsEnableTotal = 0;
    std::vector<cSbcMoveReserveInfo> mPartMoveList[SLOT_NUM];
    std::vector<cSbcMoveReserveInfoAll> mMoveList[SLOT_NUM];
    std::vector<cSbcMoveResetReserveInfo> mPartResetList[SLOT_NUM];
    std::vector<cSbcMoveResetReserveInfoAll> mResetList[SLOT_NUM];
    std::vector<u32> mReleaseList[SLOT_NUM];
    std::vector<cSbcRegistReserveInfo> mRegistList[SLOT_NUM];
    u32 mReserveTotal[RESERVE_KIND_NUM] = {};
    plat::RecursiveLock mSharedSlotLock;

    f32 mLongSegmentSq = LONG_SEGMENT_SQ;

    mutable plat::RecursiveLock mBlockLock;
    ZtAllocator* mpBlockAllocator = nullptr;
    u8* mpBlockBuffer = nullptr;
    struct BlockRun {
        u32 mLength;
        u16 mInUse;
        u16 mOffset;
    };
    BlockRun* mpBlockRuns = nullptr;
    u32 mBlockNum = 0;
    u32 mBlockSize = 0;

    ZtVector4 mWorldOffset;

    static sCollision* sInstance;
    static bool skinJointMatrixHook(u32 mesh, u32 joint, ZtMatrix* out);
};
