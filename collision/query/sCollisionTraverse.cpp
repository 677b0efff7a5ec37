// The world traversal under every collision query: the banks of the mesh
// registry, the groups of each accepted mesh and the faces of each accepted
// triangle record, handed to the query's callbacks.
#include "collision/system/sCollision.h"

#include "collision/mesh/rCollision.h"
#include "collision/dynamic/uDynamicSbc.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/geometry/ZtGeomLineSegment.h"

#include <algorithm>

namespace {

using nCollisionQuery::FaceCallback;
using nCollisionQuery::QueryContext;

u32 call(const QueryContext* work, FaceCallback fn, nCollisionRecord::SbcInfo* hit) {
    return work->mbCallbacks != 0 && fn != nullptr ? fn(hit, work->mpUser) : 0;
}

bool callUserFilter(const nCollisionRecord::Param* param, const nCollisionRecord::SbcInfo* hit) {
    const nCollisionRecord::Param::FaceFilter& ff = param->mFaceFilter;
    return ff.mpObject == nullptr || ff.mMethod == nullptr || ff.mMethod(ff.mpObject, hit, ff.mpUser);
}

ZtVector4 carry(const ZtMatrix& m, f32 x, f32 y, f32 z) {
    const ZtVector4 r = m.transform({x, y, z, 1.f});
    return {r.x, r.y, r.z, 0.f};
}

// The box around the query box carried by the inverse matrices of the end
// and start placements.
void localBox(const QueryContext* work, const nCollisionRecord::SbcInfo* hit, ZtAABB* out) {
    f32 mn[3] = {3.4e38f, 3.4e38f, 3.4e38f}, mx[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
    for (const ZtMatrix* m : {hit->mpMatrix[1], hit->mpMatrix[3]}) {
        for (u32 c = 0; c < 8; ++c) {
            const ZtVector4 p = carry(*m, (c & 1) ? work->mQueryMax.x : work->mQueryMin.x,
                                      (c & 2) ? work->mQueryMax.y : work->mQueryMin.y,
                                      (c & 4) ? work->mQueryMax.z : work->mQueryMin.z);
            const f32 v[3] = {p.x, p.y, p.z};
            for (u32 k = 0; k < 3; ++k) mn[k] = std::min(mn[k], v[k]), mx[k] = std::max(mx[k], v[k]);
        }
    }
    out->minpos = ZtVector3(mn[0], mn[1], mn[2]);
    out->maxpos = ZtVector3(mx[0], mx[1], mx[2]);
}

bool isPartShape(u32 kind) {
    switch (kind) {
    case ZtGeometry::TYPE_LINESEGMENT:
    case ZtGeometry::TYPE_RAY:
    case ZtGeometry::TYPE_SPHERE:
    case ZtGeometry::TYPE_CAPSULE:
    case ZtGeometry::TYPE_AABB:
    case ZtGeometry::TYPE_OBB:
    case ZtGeometry::TYPE_RAYY: return true;
    default: return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Entry points

u32 sCollision::traverse(const ZtGeometry* geometry, QueryContext* work) {
    const u32 slot = getCurrentThreadSlot();
    if (geometry != nullptr) {
        ZtAABB box;
        geometry->getAABB(&box);
        work->mQueryMin = {box.minpos.x, box.minpos.y, box.minpos.z, 0.f};
        work->mQueryMax = {box.maxpos.x, box.maxpos.y, box.maxpos.z, 0.f};
    }
    work->mpSystem = this;
    work->mpGeometry = geometry;
    work->mSlot = slot;
    const bool first = work->mbFirstHit != 0;
    u32 result = 0;
    if ((work->mpParam->mTargetMask & 4u) != 0) {
        result |= traverseStaticSbc(geometry, work, first);
        result |= traverseMovableSbc(geometry, work, slot, first);
        result |= traverseSbcParts(geometry, work, slot, first);
    }
    if (work->mpParam->mbSearchScr != 0 && (work->mpParam->mTargetMask & 8u) != 0)
        result |= traverseScrollUnits(geometry, work);
    if (work->mpParam->mbSearchSkin != 0) result |= traverseDynamicSbc(geometry, work);
    return result;
}

u32 sCollision::traverseFirstHit(const ZtGeometry* geometry, QueryContext* work) {
    work->mbFirstHit = 1;
    const u32 result = traverse(geometry, work);
    work->mbFirstHit = 0;
    return result;
}

u32 sCollision::traverseBox(const ZtVector4& min, const ZtVector4& max, QueryContext* work) {
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(min.x, min.y, min.z);
    box.mAABB.maxpos = ZtVector3(max.x, max.y, max.z);
    return traverse(&box, work);
}

u32 sCollision::traverseCandidates(const ZtGeometry* geometry, QueryContext* work) {
    const CandidateList* list = work->mpCandidates;
    if (list == nullptr || list->mbOverflow != 0) return traverse(geometry, work);
    work->mpSystem = this;
    work->mpGeometry = geometry;
    work->mSlot = getCurrentThreadSlot();
    u32 cursor[3] = {NONE, NONE, 0}, result = 0;
    const void* previous = nullptr;
    for (u32 i = 0; i < list->mNum; ++i) {
        const SbcInfoBase& candidate = list->mpRecords[i];
        if (candidate.mpScr != nullptr) result |= testScrollCandidate(candidate, work, previous);
        else if (candidate.mbOwner != 0) result |= testDynamicCandidate(candidate, work, previous);
        else result |= testCandidate(candidate, work, cursor);
    }
    return result;
}

u32 sCollision::traverseWithHint(const ZtGeometry* geometry, QueryContext* work) {
    if (work->mpHint == nullptr) return traverse(geometry, work);
    work->mpSystem = this;
    work->mpGeometry = geometry;
    work->mSlot = getCurrentThreadSlot();
    u32 cursor[3] = {NONE, NONE, 0};
    const void* previous = nullptr;
    const SbcInfoBase& hint = *work->mpHint;
    const u32 result = hint.mpScr != nullptr ? testScrollCandidate(hint, work, previous)
                       : hint.mbOwner != 0   ? testDynamicCandidate(hint, work, previous)
                                             : testCandidate(hint, work, cursor);
    return result != 0 ? result : traverse(geometry, work);
}

// A static candidate re-tested: the entry must still pass; the set-up runs
// again when the entry or group changes (the world-frame one not while
// consecutive candidates stay in world space). cursor: the previous
// candidate's entry and group, and 1 when its set-up was the world-frame one.
u32 sCollision::testCandidate(const SbcInfoBase& candidate, QueryContext* work, u32* cursor) {
    const Sbc* sbc = getSbc(candidate.mSbcNo);
    if (sbc == nullptr || !acceptSbc(sbc, work->mpParam)) return 0;
    const Parts* part = sbc->getPart(candidate.mPartNo);
    if (part == nullptr || part->mMovable == 0) return 0;
    SbcInfo hit;
    hit.setSbcPart(candidate.mSbcNo, candidate.mPartNo, getCurrentBufferSlot(work->mSlot),
                   getPreviousBufferSlot(work->mSlot));
    const bool local = isSbcLocal(&hit);
    if (candidate.mSbcNo != cursor[0] || candidate.mPartNo != cursor[1]) {
        const QueryCallbacks& cb = work->callbacks();
        if (work->mbCallbacks != 0) {
            if (local && cb.mpSetupLocal != nullptr) cb.mpSetupLocal(nullptr, &hit, work->mpUser);
            else if (!local && cursor[2] == 0 && cb.mpSetupWorld != nullptr) cb.mpSetupWorld(nullptr, &hit, work->mpUser);
        }
        cursor[0] = candidate.mSbcNo;
        cursor[1] = candidate.mPartNo;
        cursor[2] = local ? 0 : 1;
    }
    hit.setLeaf(candidate.mLeafNo);
    if (hit.mpTriangle == nullptr) return 0;
    // The record's box against the query geometry (world hits only: a local
    // hit's record lies in its object's frame).
    const ZtGeometry* against = work->mbAlternate != 0 ? work->mpAltGroupGeometry : (local ? nullptr : work->mpGeometry);
    if (against != nullptr) {
        ZtAABB box{{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
        for (u32 k = 0; k < 2; ++k) {
            if (!hit.setFace(k)) continue;
            ZtVector4 a, b, c;
            hit.getLocalTriangle(&a, &b, &c);
            for (const ZtVector4& p : {a, b, c}) {
                box.minpos = ZtVector3(std::min(box.minpos.x, p.x), std::min(box.minpos.y, p.y),
                                       std::min(box.minpos.z, p.z));
                box.maxpos = ZtVector3(std::max(box.maxpos.x, p.x), std::max(box.maxpos.y, p.y),
                                       std::max(box.maxpos.z, p.z));
            }
        }
        if (!against->testAABB(&box)) return 0;
    }
    SbcInfo* saved = work->mpHit;
    work->mpHit = &hit;
    work->mpSbc = sbc;
    const u32 result = visitSbcTriangle(work, candidate.mLeafNo);
    work->mpHit = saved;
    return result;
}

u32 sCollision::testScrollCandidate(const SbcInfoBase& candidate, QueryContext* work, const void*& previous) {
    uScrollCollisionGeometry* unit = candidate.mpScr;
    SbcInfo hit;
    hit.setScr(unit, getCurrentBufferSlot(work->mSlot), getPreviousBufferSlot(work->mSlot));
    hit.setScrFace(candidate.mFaceNo);
    const QueryCallbacks& cb = work->callbacks();
    if (unit != previous && work->mbCallbacks != 0) {
        if (unit->isMatrixSet() && cb.mpSetupLocal != nullptr) cb.mpSetupLocal(nullptr, &hit, work->mpUser);
        else if (!unit->isMatrixSet() && cb.mpSetupWorld != nullptr) cb.mpSetupWorld(nullptr, &hit, work->mpUser);
    }
    previous = unit;
    const ZtGeometry* shape = work->mbAlternate != 0 ? work->mpAltGeometry : work->mpGeometry;
    if (shape == nullptr || work->mbCallbacks == 0 || cb.mpScroll == nullptr) return 0;
    return (cb.mpScroll(shape, work, unit, work->mpUser) & 0xFFu) != 0 ? 0x20u : 0u;
}

u32 sCollision::testDynamicCandidate(const SbcInfoBase& candidate, QueryContext* work, const void*& previous) {
    if (!candidate.isOwnerAlive()) return 0;
    auto* unit = ztCast<uDynamicSbc>(static_cast<ZtObject*>(candidate.mpOwner));
    const rDynamicSbc* data = unit != nullptr ? unit->getStaticData() : nullptr;
    if (data == nullptr || candidate.mPartNo >= unit->getPartRuntimeNum() || candidate.mFaceNo >= data->triangleCount)
        return 0;
    SbcInfo hit;
    hit.setNode(unit, candidate.mPartNo, candidate.mMeshNo, candidate.mFaceNo);
    hit.mChunkNo = candidate.mMeshNo;
    const QueryCallbacks& cb = work->callbacks();
    if (unit != previous && work->mbCallbacks != 0 && cb.mpSetupWorld != nullptr)
        cb.mpSetupWorld(nullptr, &hit, work->mpUser);
    previous = unit;
    const Param* param = work->mpParam;
    if (!unit->getMove() || !unit->isPartActive(unit->getPartRuntime(candidate.mPartNo).mPartNo)) return 0;
    if (!unit->getFilter().isSelected(param->mAttrMask, param->mGroupMask)) return 0;
    // Candidates test the attribute with the type mask.
    const rDynamicSbc::Attribute& attribute = data->triangleAttributes[data->triangles[candidate.mFaceNo].mAttribute];
    if (!isFilterMatch(param->mAttrMask, &attribute.mWord[0])) return 0;
    if (!callUserFilter(param, &hit)) return 0;
    return call(work, cb.mpFace, &hit);
}

// ---------------------------------------------------------------------------
// Banks

template <u32 (sCollision::*Visit)(const ZtGeometry*, void*, nCollisionQuery::QueryContext*)>
u32 sCollision::bankLeaf(void* object, const ZtGeometry* shape, void* user, u32) {
    auto* work = static_cast<QueryContext*>(object);
    return (work->mpSystem->*Visit)(shape, user, work);
}

u32 sCollision::walkBank(u32 set, const ZtGeometry* geometry, QueryContext* work, bool firstHit, u32 slot,
                         cDynamicBVHCollision::LeafFn leaf) {
    const ZtGeometry* shape = work->mbAlternate != 0 ? work->mpAltGeometry : geometry;
    if (shape == nullptr) return 0;
    const u32 mask = work->mpParam->mGroupMask;
    u32 result = 0;
    for (u32 g = 0; g < cSbcArrayBP::GROUP_NUM; ++g) {
        if ((mask >> g & 1u) == 0) continue;
        cDynamicBVHCollision& tree = mSbcArray.tree(set, g);
        if (tree.getLeafNum() == 0) continue;
        result |= tree.query(shape, work, leaf, 0, firstHit, s32(slot));
    }
    return result;
}

u32 sCollision::traverseStaticSbc(const ZtGeometry* geometry, QueryContext* work, bool firstHit) {
    if ((work->mpParam->mTargetMask & 2u) == 0) return 0;
    return walkBank(cSbcArrayBP::SET_STATIC, geometry, work, firstHit, work->mSlot, &bankLeaf<&sCollision::visitStaticSbc>);
}

u32 sCollision::traverseMovableSbc(const ZtGeometry* geometry, QueryContext* work, u32 slot, bool firstHit) {
    return walkBank(cSbcArrayBP::SET_STILL, geometry, work, firstHit, slot, &bankLeaf<&sCollision::visitMovableSbc>) |
           walkBank(cSbcArrayBP::SET_MOVING, geometry, work, firstHit, slot, &bankLeaf<&sCollision::visitMovableSbc>);
}

u32 sCollision::traverseSbcParts(const ZtGeometry* geometry, QueryContext* work, u32 slot, bool firstHit) {
    return walkBank(cSbcArrayBP::SET_STILL_PARTS, geometry, work, firstHit, slot, &bankLeaf<&sCollision::visitSbcPart>) |
           walkBank(cSbcArrayBP::SET_MOVING_PARTS, geometry, work, firstHit, slot, &bankLeaf<&sCollision::visitSbcPart>);
}

u32 sCollision::traverseScrollUnits(const ZtGeometry* geometry, QueryContext* work) {
    const ZtGeometry* shape = work->mbAlternate != 0 ? work->mpAltGeometry : geometry;
    if (shape == nullptr) return 0;
    const u32 mask = work->mpParam->mGroupMask;
    u32 result = 0;
    for (u32 g = 0; g < SbcObject::GROUP_NUM; ++g) {
        if ((mask >> g & 1u) == 0) continue;
        // Every scroll unit is visited, also by a first-hit walk.
        for (cDynamicBVHCollision* tree : {&mSbcObject.getStillTree(g), &mSbcObject.getMovingTree(g)}) {
            if (tree->getLeafNum() == 0) continue;
            result |= tree->query(shape, work, &bankLeaf<&sCollision::visitScrollUnitLeaf>, 0, false, -1);
        }
    }
    return result;
}

u32 sCollision::traverseDynamicSbc(const ZtGeometry* geometry, QueryContext* work) {
    const ZtGeometry* shape = work->mbAlternate != 0 ? work->mpAltGeometry : geometry;
    cDynamicBVHCollision& tree = mSkinMeshList.getTree();
    if (shape == nullptr || tree.getLeafNum() == 0) return 0;
    return tree.query(shape, work, &bankLeaf<&sCollision::visitDynamicSbc>, 0, false, s32(work->mSlot));
}

u32 sCollision::visitDynamicSbc(const ZtGeometry* shape, void* leaf, QueryContext* work) {
    auto* handle = static_cast<const cSbcSkinMesh::cRegisterInfo*>(leaf);
    uDynamicSbc* unit = handle != nullptr ? handle->getUnit() : nullptr;
    if (unit == nullptr || !unit->isReady()) return 0;
    const Param* param = work->mpParam;
    if (!unit->getFilter().isSelected(param->mAttrMask, param->mGroupMask)) return 0;
    const ZtObject* owner = unit->getOwner();
    if (owner != nullptr && owner == param->mpIgnoreUnit) return 0;
    if (param->mIgnoreKind == Param::IGNORE_SKIN && param->mpIgnoreObject == unit) return 0;
    // The chunk trees take segments, rays, boxes and vertical rays; other
    // shapes walk them with their box.
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(work->mQueryMin.x, work->mQueryMin.y, work->mQueryMin.z);
    box.mAABB.maxpos = ZtVector3(work->mQueryMax.x, work->mQueryMax.y, work->mQueryMax.z);
    const bool direct = shape != nullptr && (shape->mType == ZtGeometry::TYPE_LINESEGMENT ||
                                             shape->mType == ZtGeometry::TYPE_RAY ||
                                             shape->mType == ZtGeometry::TYPE_AABB || shape->mType == ZtGeometry::TYPE_RAYY);
    const ZtGeometry* walk = direct && work->mbAlternate == 0 ? shape : &box;
    u32 result = 0;
    for (u32 p = 0; p < unit->getPartRuntimeNum(); ++p) {
        const uDynamicSbc::PartRuntime& part = unit->getPartRuntime(p);
        if (!unit->isPartActive(part.mPartNo)) continue;
        for (u32 c = 0; c < part.mChunkNum; ++c) {
            const cBVHCollision* chunkTree = part.mChunks[c].mpTree;
            if (chunkTree == nullptr || part.mChunks[c].mNum == 0) continue;
            work->mpDynamicUnit = unit;
            work->mDynamicPart = p;
            work->mDynamicChunk = c;
            result |= chunkTree->queryAll(walk, work, &dynamicTriangleLeaf, 0, work->mSlot);
        }
    }
    work->mpDynamicUnit = nullptr;
    return result;
}

u32 sCollision::dynamicTriangleLeaf(void* object, u32, u32 leaf, u32) {
    auto* work = static_cast<QueryContext*>(object);
    return work->mpSystem->visitDynamicSbcTriangle(work, leaf);
}

u32 sCollision::visitDynamicSbcTriangle(QueryContext* work, u32 leaf) {
    auto* unit = static_cast<uDynamicSbc*>(work->mpDynamicUnit);
    const rDynamicSbc* data = unit != nullptr ? unit->getStaticData() : nullptr;
    if (data == nullptr || work->mDynamicPart >= data->parts.size()) return 0;
    const uDynamicSbc::Chunk& chunk = unit->getPartRuntime(work->mDynamicPart).mChunks[work->mDynamicChunk];
    if (leaf >= chunk.mNum) return 0;
    const u32 triangle = data->parts[work->mDynamicPart].mEntries[chunk.mFirst + leaf];
    SbcInfo hit;
    hit.setNode(unit, work->mDynamicPart, u16(work->mDynamicChunk), triangle);
    hit.mChunkNo = work->mDynamicChunk;
    const QueryCallbacks& cb = work->callbacks();
    if (work->mbCallbacks != 0 && cb.mpSetupWorld != nullptr) cb.mpSetupWorld(nullptr, &hit, work->mpUser);
    const rDynamicSbc::Attribute& attribute = data->triangleAttributes[data->triangles[triangle].mAttribute];
    if (!isFilterMatch(work->mpParam->mCheckMask, &attribute.mWord[0])) return 0;
    if (!callUserFilter(work->mpParam, &hit)) return 0;
    return call(work, cb.mpFace, &hit);
}

bool sCollision::acceptSbc(const Sbc* sbc, const Param* param) const {
    if (sbc == nullptr || sbc->mActive == 0 || sbc->mpMesh == nullptr) return false;
    if (sbc->mOwnerId != 0 && sbc->mOwnerId == reinterpret_cast<uintptr_t>(param->mpIgnoreUnit)) return false;
    if (param->mIgnoreKind == Param::IGNORE_SBC && param->mpIgnoreObject == sbc) return false;
    return (sbc->mFilter.mScrType & param->mAttrMask) != 0 && (sbc->mFilter.mScrGroup & param->mGroupMask) != 0;
}

bool sCollision::isSbcLocal(const SbcInfo* hit) { return hit->mbTransform != 0; }

// ---------------------------------------------------------------------------
// Bank leaves

u32 sCollision::groupLeaf(void* object, u32, u32 leaf, u32) {
    auto* work = static_cast<QueryContext*>(object);
    return work->mpSystem->visitSbcGroup(work, leaf, work->mbFirstHit != 0);
}

u32 sCollision::triangleLeaf(void* object, u32, u32 leaf, u32) {
    auto* work = static_cast<QueryContext*>(object);
    return work->mpSystem->visitSbcTriangle(work, leaf);
}

u32 sCollision::visitStaticSbc(const ZtGeometry*, void* leaf, QueryContext* work) {
    const Sbc* sbc = static_cast<const Sbc*>(leaf);
    if (!acceptSbc(sbc, work->mpParam)) return 0;
    work->mpSbc = sbc;
    SbcInfo* saved = work->mpHit;
    work->mpHit = nullptr;
    const ZtGeometry* shape = work->mbAlternate != 0 ? work->mpAltGeometry : work->mpGeometry;
    const u32 result = work->mbFirstHit != 0 ? sbc->mpMesh->query(shape, work, &groupLeaf, 0, work->mSlot)
                                             : sbc->mpMesh->queryAll(shape, work, &groupLeaf, 0, work->mSlot);
    work->mpHit = saved;
    return result;
}

u32 sCollision::visitMovableSbc(const ZtGeometry*, void* leaf, QueryContext* work) {
    const Sbc* sbc = static_cast<const Sbc*>(leaf);
    if (!acceptSbc(sbc, work->mpParam)) return 0;
    const u32 needed = sbc->mMoveMatrix.isStop() ? 2u : 1u;
    if ((work->mpParam->mTargetMask & needed) == 0) return 0;
    SbcInfo hit;
    hit.setSbc(sbc->mIndex, getCurrentBufferSlot(work->mSlot), getPreviousBufferSlot(work->mSlot));
    return walkLocal(work, &hit, sbc, -1);
}

u32 sCollision::visitSbcPart(const ZtGeometry* shape, void* leaf, QueryContext* work) {
    const Parts* part = static_cast<const Parts*>(leaf);
    const Sbc* sbc = part->mpOwner;
    if (!acceptSbc(sbc, work->mpParam)) return 0;
    const u32 needed = part->mMoveMatrix.isStop() ? 2u : 1u;
    if ((work->mpParam->mTargetMask & needed) == 0) return 0;
    if (work->mpParam->mIgnoreKind == Param::IGNORE_SBC && work->mpParam->mpIgnorePart == part) return 0;
    if (shape == nullptr || !isPartShape(shape->mType) || part->mMovable == 0) return 0;
    SbcInfo hit;
    hit.setSbcPart(sbc->mIndex, part->mIndex, getCurrentBufferSlot(work->mSlot), getPreviousBufferSlot(work->mSlot));
    return walkLocal(work, &hit, sbc, s32(part->mIndex));
}

u32 sCollision::visitScrollUnitLeaf(const ZtGeometry* shape, void* leaf, QueryContext* work) {
    // Leaves hold handles: a unit whose unregistration is under way is gone.
    auto* handle = static_cast<const SbcObject::cRegisterInfo*>(leaf);
    uScrollCollisionGeometry* unit = handle != nullptr ? handle->getUnit() : nullptr;
    if (unit == nullptr || !unit->getMove()) return 0;
    const Param* param = work->mpParam;
    if (!unit->matches(param->mAttrMask, param->mGroupMask)) return 0;
    const ZtObject* owner = unit->getOwner();
    if (owner != nullptr && owner == param->mpIgnoreUnit) return 0;
    if (param->mIgnoreKind == Param::IGNORE_SCR && param->mpIgnoreObject == unit) return 0;
    const QueryCallbacks& cb = work->callbacks();
    if (work->mbCallbacks == 0 || cb.mpScroll == nullptr) return 0;
    return cb.mpScroll(shape, work, unit, work->mpUser) & 0xFFu;
}

u32 sCollision::walkLocal(QueryContext* work, SbcInfo* hit, const Sbc* sbc, s32 group) {
    ZtGeomAABB box;
    box.mMargin = 0.04f;
    ZtGeomLineSegment segment;
    segment.mMargin = 0.04f;
    const QueryCallbacks& cb = work->callbacks();
    const ZtGeometry* shape = nullptr;
    if (work->mbAlternate != 0) {
        if (work->mbCallbacks != 0 && cb.mpSetupLocal != nullptr) cb.mpSetupLocal(nullptr, hit, work->mpUser);
        shape = work->mpAltGroupGeometry;
    } else {
        // Filled here with the query carried into the object's frame; the
        // set-up may narrow it.
        localBox(work, hit, &box.mAABB);
        ZtGeometry* out = &box;
        if (work->mpGeometry != nullptr && work->mpGeometry->mType == ZtGeometry::TYPE_LINESEGMENT) {
            const ZtLineSegment& s = static_cast<const ZtGeomLineSegment*>(work->mpGeometry)->mLineSegment;
            const ZtVector4 p0 = carry(*hit->mpMatrix[1], s.p0.x, s.p0.y, s.p0.z);
            const ZtVector4 p1 = carry(*hit->mpMatrix[1], s.p1.x, s.p1.y, s.p1.z);
            segment.mLineSegment.p0 = ZtVector3(p0.x, p0.y, p0.z);
            segment.mLineSegment.p1 = ZtVector3(p1.x, p1.y, p1.z);
            out = &segment;
        }
        if (work->mbCallbacks != 0 && cb.mpSetupLocal != nullptr) cb.mpSetupLocal(out, hit, work->mpUser);
        shape = out;
    }
    if (shape == nullptr) return 0;
    SbcInfo* savedHit = work->mpHit;
    const ZtGeometry* savedGeometry = work->mpGeometry;
    work->mpHit = hit;
    work->mpGeometry = shape;
    work->mpSbc = sbc;
    u32 result;
    if (group < 0) {
        result = work->mbFirstHit != 0 ? sbc->mpMesh->query(shape, work, &groupLeaf, 0, work->mSlot)
                                       : sbc->mpMesh->queryAll(shape, work, &groupLeaf, 0, work->mSlot);
    } else {
        result = sbc->mpMesh->queryGroupAll(u32(group), shape, work, &triangleLeaf, 0, work->mSlot);
    }
    work->mpHit = savedHit;
    work->mpGeometry = savedGeometry;
    return result;
}

// ---------------------------------------------------------------------------
// Groups, triangle records, faces

u32 sCollision::visitSbcGroup(QueryContext* work, u32 group, bool firstHit) {
    const Sbc* sbc = static_cast<const Sbc*>(work->mpSbc);
    const Parts* part = sbc->getPart(group);
    if (part == nullptr || part->mMovable == 0 || part->mMoveMatrix.isSet()) return 0;
    if (work->mpParam->mIgnoreKind == Param::IGNORE_SBC && work->mpParam->mpIgnorePart == part) return 0;
    SbcInfo local;
    const bool built = work->mpHit == nullptr;
    if (built) {
        local.setSbcPart(sbc->mIndex, group, getCurrentBufferSlot(work->mSlot), getPreviousBufferSlot(work->mSlot));
        work->mpHit = &local;
        const QueryCallbacks& cb = work->callbacks();
        if (work->mbCallbacks != 0 && cb.mpSetupWorld != nullptr) cb.mpSetupWorld(nullptr, &local, work->mpUser);
    } else {
        work->mpHit->setPart(group);
    }
    const ZtGeometry* shape = work->mbAlternate != 0 ? work->mpAltGroupGeometry : work->mpGeometry;
    u32 result = 0;
    if (shape != nullptr) {
        result = firstHit ? sbc->mpMesh->queryGroup(group, shape, work, &triangleLeaf, 0, work->mSlot)
                          : sbc->mpMesh->queryGroupAll(group, shape, work, &triangleLeaf, 0, work->mSlot);
    }
    if (built) work->mpHit = nullptr;
    return result;
}

u32 sCollision::visitSbcTriangle(QueryContext* work, u32 leaf) {
    work->mpHit->setLeaf(leaf);
    return acceptSbcTriangle(work, leaf) ? visitSbcFaces(work) : 0;
}

bool sCollision::acceptSbcTriangle(QueryContext* work, u32) {
    const SbcInfo* hit = work->mpHit;
    if (hit->mpTriangle == nullptr || hit->mpAttribute == nullptr) return false;
    return isFilterMatch(work->mpParam->mCheckMask, &hit->mpAttribute->mWord[0]);
}

u32 sCollision::visitSbcFaces(QueryContext* work) {
    SbcInfo* hit = work->mpHit;
    const QueryCallbacks& cb = work->callbacks();
    const bool filtered = work->mpParam->mFaceFilter.mpObject != nullptr && work->mpParam->mFaceFilter.mMethod != nullptr;
    if (hit->mpTriangle->mFace[1] == rCollision::NO_FACE) {
        if (!hit->setFace(0)) return 0;
        if (filtered && !callUserFilter(work->mpParam, hit)) return 0;
        return call(work, cb.mpFace, hit);
    }
    if (filtered) {
        u32 passed = 0;
        if (hit->setFace(0) && callUserFilter(work->mpParam, hit)) passed |= 1;
        if (hit->setFace(1) && callUserFilter(work->mpParam, hit)) passed |= 2;
        if (passed == 0) return 0;
        if (passed != 3) {
            hit->setFace(passed == 1 ? 0 : 1);
            return call(work, cb.mpFace, hit);
        }
    }
    if (work->mbCallbacks != 0 && cb.mpTriangle != nullptr) {
        hit->setFace(0);
        return cb.mpTriangle(hit, work->mpUser);
    }
    hit->setFace(0);
    u32 result = call(work, cb.mpFace, hit);
    hit->setFace(1);
    result |= call(work, cb.mpFace, hit);
    return result;
}
