// Scroll-collision units met by a query: the unit's filters and box, then
// each active shape entry that passes the attribute test, the face filter
// and the query's box goes to a per-shape test. The swept queries' test
// keeps the earliest contact of the active shape with a unit shape.
#include "collision/system/sCollision.h"

#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"

#include <cmath>

namespace {

using nCollisionQuery::QueryContext;
using nCollisionQuery::ScrCollisionInfoCastConvex;
using nCollisionRecord::Param;
using nCollisionRecord::SbcInfo;

constexpr f32 EPS = 1.1920929e-7f;
// Initial overlaps keep their distance plus this margin as the cast limit.
constexpr f32 OVERLAP_MARGIN = 0.001f;
// Margin of the scratch shapes the entries' boxes are tested against.
constexpr f32 SCRATCH_MARGIN = 0.04f;

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector4 v4(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }

bool passesFaceFilter(const Param* param, const SbcInfo* hit) {
    const Param::FaceFilter& ff = param->mFaceFilter;
    return ff.mpObject == nullptr || ff.mMethod == nullptr || ff.mMethod(ff.mpObject, hit, ff.mpUser);
}

ZtVector3 carry(const ZtMatrix& m, const ZtVector3& p) { return v3(m.transform({p.x, p.y, p.z, 1.f})); }

} // namespace

u32 sCollision::visitScrollUnit(const ZtGeometry* geometry, QueryContext* work, uScrollCollisionGeometry* unit,
                                void* user, void* testObject, UnitShapeTest test) {
    if (unit == nullptr || work == nullptr || work->mpParam == nullptr || test == nullptr) return 0;
    const Param* param = work->mpParam;
    if (param->mIgnoreKind == Param::IGNORE_SCR && param->mpIgnoreObject == unit) return 0;
    if (!unit->matches(param->mAttrMask, param->mGroupMask)) return 0;
    if (geometry != nullptr && !geometry->testAABB(&unit->getBounds())) return 0;

    SbcInfo hit;
    hit.setScr(unit, getCurrentBufferSlot(work->mSlot), getPreviousBufferSlot(work->mSlot));

    // The scratch shape receives the query's extent in the unit's frame
    // from the set-up; the entries' boxes are tested against it.
    ZtGeomLineSegment segment;
    segment.mMargin = SCRATCH_MARGIN;
    ZtGeomAABB box;
    box.mMargin = SCRATCH_MARGIN;
    ZtGeometry* scratch = nullptr;
    if (work->mbAlternate == 0 && work->mpGeometry != nullptr) {
        if (work->mpGeometry->mType == ZtGeometry::TYPE_LINESEGMENT) {
            ZtLineSegment s = static_cast<const ZtGeomLineSegment*>(work->mpGeometry)->mLineSegment;
            if (unit->isMatrixSet() && hit.mpMatrix[1] != nullptr) {
                s.p0 = carry(*hit.mpMatrix[1], s.p0);
                s.p1 = carry(*hit.mpMatrix[1], s.p1);
            }
            segment.mLineSegment = s;
            scratch = &segment;
        } else if (work->mpGeometry->mType == ZtGeometry::TYPE_SPHERE) {
            scratch = &box;
        }
    }
    const nCollisionQuery::QueryCallbacks& cb = work->callbacks();
    if (work->mbCallbacks != 0) {
        const nCollisionQuery::SetupCallback setup = unit->isMatrixSet() ? cb.mpSetupLocal : cb.mpSetupWorld;
        if (setup != nullptr) setup(scratch, &hit, user);
    }
    const ZtGeometry* boxTest = work->mbAlternate != 0 ? work->mpAltGeometry : scratch;

    u32 mark = 0;
    const u32 count = unit->getGeometryCount();
    for (u32 i = 0; i < count; ++i) {
        if (!unit->isGeometryActive(i)) continue;
        const ZtGeomConvex* shape = unit->getGeometryConst(i);
        const u32* attributes = unit->getGeometryAttributes(i);
        if (shape == nullptr || attributes == nullptr) continue;
        if (!isFilterMatch(param->mCheckMask, attributes)) continue;
        hit.setScrFace(i);
        if (!passesFaceFilter(param, &hit)) continue;
        if (boxTest != nullptr) {
            const ZtAABB* entryBox = unit->getGeometryBox(i);
            if (entryBox == nullptr || !boxTest->testAABB(entryBox)) continue;
        }
        if ((test(testObject, work, &hit, shape, user, unit, i) & 0xFFu) != 0) mark = 1;
    }
    return mark;
}

u32 sCollision::visitScrollUnitConvex(const ZtGeometry* geometry, QueryContext* work, void* unit, void* user) {
    if (work == nullptr || work->mpSystem == nullptr) return 0;
    return work->mpSystem->visitScrollUnit(geometry, work, static_cast<uScrollCollisionGeometry*>(unit), user,
                                           work->mpSystem, &testUnitShape);
}

u32 sCollision::testUnitShape(void* system, QueryContext*, SbcInfo* hit, const ZtGeomConvex* shape, void* user,
                              uScrollCollisionGeometry*, u32) {
    auto* self = static_cast<sCollision*>(system);
    auto* info = static_cast<ScrCollisionInfoCastConvex*>(user);
    if (self == nullptr || info == nullptr || shape == nullptr || info->mpActiveShape == nullptr ||
        info->mpActiveOrigin == nullptr || info->mpActiveMove == nullptr)
        return 0;
    const ZtGeometry* copy = self->getTranslatedShape(info->mpActiveShape, 5, *info->mpActiveOrigin);
    if (copy == nullptr) return 0;
    const ZtVector3 m = v3(*info->mpActiveMove);
    const f32 moveSq = m.dot(m);
    ZtCollision::Contact c;
    f32 time = 0.f;
    if (moveSq < EPS) {
        if (!copy->contactGeometry(shape, &c)) return 0;
        c.t = 0.f;
    } else {
        // Oriented boxes and triangles have no casts of their own: the
        // general convex cast moves them.
        const bool general = copy->mType == ZtGeometry::TYPE_OBB || copy->mType == ZtGeometry::TYPE_TRIANGLE;
        if (general) {
            ZtCollisionGjk solver(0.002f, 64, 0.001f);
            if (!sweepConvexGjk(&solver, static_cast<const ZtGeomConvex*>(copy), shape, &m, &c, false)) return 0;
        } else if (!copy->sweepGeometry(shape, &m, &c)) {
            return 0;
        }
        time = c.t / std::sqrt(moveSq);
    }
    if (!isBetterUnitHit(info->mSecondDist, info->mBestDist, c.distance, time)) return 0;

    info->mCastA = v4(c.point);
    info->mCastB = v4(c.normal);
    info->mCastDist = c.t;
    info->mCastHit = 1;
    info->mScratchA = *info->mpActiveOrigin;
    info->mScratchB = *info->mpActiveMove;
    info->mFlag = 1;
    info->mHit = *hit;
    info->mBestDist = time;
    info->mSecondDist = info->mCastValue = c.distance == 0.f ? 0.f : c.distance + OVERLAP_MARGIN;
    const ZtVector3 n = -c.normal;
    info->mHitPoint = v4(c.point);
    info->mHitNormal = v4(n);
    info->mWorkHit[0] = ZtVector4(n.x, n.y, n.z, -n.dot(c.point));
    return 1;
}
