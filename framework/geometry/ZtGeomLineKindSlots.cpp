// Pair queries of the segment, ray and vertical ray shapes.
//
// Tests forward to the pair function of the two kinds. Contact queries
// report only the parameter along this segment or ray: the record, when
// given, gets point and normal (0, 0, 0), distance 0, t = that parameter and
// hit = the answer; against a segment, ray, line or point they are hits when
// the squared distance of the two is below EPSILON. Casts ignore the motion:
// the segment or ray itself is the path, and the query is where it crosses
// the other shape (the record gets the crossing on this shape).

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionLineOverlap.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"

#include <cmath>

using ZtCollision::Contact;

using ZtCollision::reportLineKindContact;
using ZtCollision::reportLineKindDistance;

// ---- segment: tests ----

bool ZtGeomLineSegment::testCylinder(const ZtCylinder* other) const {
    return ZtCollision::testCylinderLineSegment(other, &mLineSegment);
}
bool ZtGeomLineSegment::testTriangle(const ZtTriangle* other) const {
    return ZtCollision::testTriangleLineSegment(other, &mLineSegment);
}
bool ZtGeomLineSegment::testPlane(const ZtPlane* other) const {
    return ZtCollision::testLineSegmentPlane(&mLineSegment, other);
}
bool ZtGeomLineSegment::testOBB(const ZtOBB* other) const {
    return ZtCollision::testOBBLineSegment(other, &mLineSegment);
}
bool ZtGeomLineSegment::testAABB(const ZtAABB* other) const {
    return ZtCollision::testAABBLineSegment(other, &mLineSegment);
}
bool ZtGeomLineSegment::testCapsule(const ZtCapsule* other) const {
    return ZtCollision::testCapsuleLineSegment(other, &mLineSegment);
}
bool ZtGeomLineSegment::testSphere(const ZtSphere* other) const {
    return ZtCollision::testSphereLineSegment(other, &mLineSegment);
}
bool ZtGeomLineSegment::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testLineSegmentLineSegment(&mLineSegment, other);
}
bool ZtGeomLineSegment::testRay(const ZtRay* other) const {
    return ZtCollision::testLineSegmentRay(&mLineSegment, other);
}
bool ZtGeomLineSegment::testLine(const ZtLine* other) const {
    return ZtCollision::testLineSegmentLine(&mLineSegment, other);
}
bool ZtGeomLineSegment::testPoint(const ZtVector3* other) const {
    return ZtCollision::testLineSegmentPoint(&mLineSegment, other);
}

// ---- segment: the parameter along this segment ----

bool ZtGeomLineSegment::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactTriangleLineSegment(other, &mLineSegment, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomLineSegment::contactPlaneXZ(const ZtPlaneXZ* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::intersectLineSegmentPlaneXZ(&mLineSegment, other, &t);
    return reportLineKindContact(onThis, hit, t);
}
// The crossing point itself (not the nearer end); the end distances are not
// needed here.
bool ZtGeomLineSegment::contactPlane(const ZtPlane* other, Contact* onThis) const {
    f32 t = 0.f;
    f32 d0 = 0.f;
    f32 d1 = 0.f;
    const bool hit = ZtCollision::contactPlaneLineSegment(other, &mLineSegment, &d0, &d1, nullptr, &t, 1);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomLineSegment::contactOBB(const ZtOBB* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactOBBLineSegment(other, &mLineSegment, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomLineSegment::contactAABB(const ZtAABB* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactAABBLineSegment(other, &mLineSegment, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomLineSegment::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactCapsuleLineSegment(other, &mLineSegment, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomLineSegment::contactSphere(const ZtSphere* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactSphereLineSegment(other, &mLineSegment, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomLineSegment::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqLineSegmentLineSegment(&mLineSegment, other, &t, nullptr);
    return reportLineKindDistance(onThis, d, t);
}
bool ZtGeomLineSegment::contactRay(const ZtRay* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqRayLineSegment(other, &mLineSegment, nullptr, &t);
    return reportLineKindDistance(onThis, d, t);
}
bool ZtGeomLineSegment::contactLine(const ZtLine* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqLineSegmentLine(&mLineSegment, other, &t, nullptr);
    return reportLineKindDistance(onThis, d, t);
}
bool ZtGeomLineSegment::contactPoint(const ZtVector3* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqLineSegmentPoint(&mLineSegment, other, &t);
    return reportLineKindDistance(onThis, d, t);
}

// ---- segment: where it crosses the other shape ----

bool ZtGeomLineSegment::sweepTriangle(const ZtTriangle* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSegmentTriangle(&mLineSegment, other, nullptr, onThis, nullptr);
}
bool ZtGeomLineSegment::sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSegmentPlaneXZ(&mLineSegment, other, nullptr, onThis, nullptr);
}
// The crossing of the segment with the plane, within its two ends; the
// normal faces back toward p0's side.
bool ZtGeomLineSegment::sweepPlane(const ZtPlane* other, const ZtVector3*, Contact* onThis) const {
    const ZtVector3 n = other->getNormal();
    const ZtVector3 e = mLineSegment.p1 - mLineSegment.p0;
    const f32 ne = n.dot(e);
    if (std::fabs(ne) < ZtCollision::PLANE_PARALLEL_EPSILON) return false;
    const f32 s0 = n.dot(mLineSegment.p0) + other->d;
    const f32 t = -s0 / ne;
    if (!(t >= 0.f && t <= 1.f)) return false;
    if (onThis != nullptr) {
        const ZtVector3 point = mLineSegment.p0 + e * t;
        const ZtVector3 normal = s0 >= 0.f ? -n : n;
        onThis->set(point, normal, 0.f, t * std::sqrt(e.dot(e)), 1);
    }
    return true;
}
bool ZtGeomLineSegment::sweepOBB(const ZtOBB* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSegmentOBB(&mLineSegment, other, nullptr, onThis, nullptr);
}
bool ZtGeomLineSegment::sweepAABB(const ZtAABB* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSegmentAABB(&mLineSegment, other, nullptr, onThis, nullptr);
}
bool ZtGeomLineSegment::sweepCapsule(const ZtCapsule* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSegmentCapsule(&mLineSegment, other, nullptr, onThis, nullptr);
}
bool ZtGeomLineSegment::sweepSphere(const ZtSphere* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSegmentSphere(&mLineSegment, other, nullptr, onThis, nullptr);
}

// ---- ray: tests ----

bool ZtGeomRay::testCylinder(const ZtCylinder* other) const { return ZtCollision::testCylinderRay(other, &mRay); }
bool ZtGeomRay::testTriangle(const ZtTriangle* other) const { return ZtCollision::testTriangleRay(other, &mRay); }
bool ZtGeomRay::testPlane(const ZtPlane* other) const { return ZtCollision::testRayPlane(&mRay, other); }
bool ZtGeomRay::testOBB(const ZtOBB* other) const { return ZtCollision::testOBBRay(other, &mRay); }
bool ZtGeomRay::testAABB(const ZtAABB* other) const { return ZtCollision::testAABBRay(other, &mRay); }
bool ZtGeomRay::testCapsule(const ZtCapsule* other) const { return ZtCollision::testCapsuleRay(other, &mRay); }
bool ZtGeomRay::testSphere(const ZtSphere* other) const { return ZtCollision::testSphereRay(other, &mRay); }
bool ZtGeomRay::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testRayLineSegment(&mRay, other);
}
bool ZtGeomRay::testRay(const ZtRay* other) const { return ZtCollision::testRayRay(&mRay, other); }
bool ZtGeomRay::testLine(const ZtLine* other) const { return ZtCollision::testRayLine(&mRay, other); }
bool ZtGeomRay::testPoint(const ZtVector3* other) const { return ZtCollision::testRayPoint(&mRay, other); }

// ---- ray: the parameter along this ray ----

bool ZtGeomRay::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactTriangleRay(other, &mRay, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
// A ray within the parallel limit of the plane misses, even one lying in it;
// otherwise the crossing's parameter, 0 when it lies behind the origin.
bool ZtGeomRay::contactPlane(const ZtPlane* other, Contact* onThis) const {
    if (std::fabs(other->getNormal().dot(mRay.dir)) < ZtCollision::PARALLEL_EPSILON)
        return reportLineKindContact(onThis, false, 0.f);
    f32 t = 0.f;
    const bool hit = ZtCollision::intersectRayPlane(&mRay, other, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomRay::contactOBB(const ZtOBB* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactOBBRay(other, &mRay, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomRay::contactAABB(const ZtAABB* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactAABBRay(other, &mRay, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomRay::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactCapsuleRay(other, &mRay, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomRay::contactSphere(const ZtSphere* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactSphereRay(other, &mRay, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}
bool ZtGeomRay::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqRayLineSegment(&mRay, other, &t, nullptr);
    return reportLineKindDistance(onThis, d, t);
}
bool ZtGeomRay::contactRay(const ZtRay* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqRayRay(&mRay, other, &t, nullptr);
    return reportLineKindDistance(onThis, d, t);
}
bool ZtGeomRay::contactLine(const ZtLine* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqRayLine(&mRay, other, &t, nullptr);
    return reportLineKindDistance(onThis, d, t);
}
bool ZtGeomRay::contactPoint(const ZtVector3* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqRayPoint(&mRay, other, &t);
    return reportLineKindDistance(onThis, d, t);
}

// ---- ray: where it crosses the other shape ----

bool ZtGeomRay::sweepTriangle(const ZtTriangle* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayTriangle(&mRay, other, nullptr, onThis, nullptr);
}
bool ZtGeomRay::sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayPlaneXZ(&mRay, other, nullptr, onThis, nullptr);
}
bool ZtGeomRay::sweepPlane(const ZtPlane* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayPlane(&mRay, other, nullptr, onThis, nullptr);
}
bool ZtGeomRay::sweepOBB(const ZtOBB* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayOBB(&mRay, other, nullptr, onThis, nullptr);
}
bool ZtGeomRay::sweepAABB(const ZtAABB* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayAABB(&mRay, other, nullptr, onThis, nullptr);
}
bool ZtGeomRay::sweepCapsule(const ZtCapsule* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayCapsule(&mRay, other, nullptr, onThis, nullptr);
}
bool ZtGeomRay::sweepSphere(const ZtSphere* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRaySphere(&mRay, other, nullptr, onThis, nullptr);
}

// ---- vertical ray ----

bool ZtGeomRayY::testTriangle(const ZtTriangle* other) const { return ZtCollision::testRayYTriangle(&mRayY, other); }
bool ZtGeomRayY::testPlane(const ZtPlane* other) const { return ZtCollision::testRayYPlane(&mRayY, other); }
// The ray's x and z within the box's footprint (bounds included), and the box
// on the side the ray points to.
bool ZtGeomRayY::testAABB(const ZtAABB* other) const {
    const ZtFloat3& p = mRayY.from;
    if (!(other->minpos.x <= p.x && p.x <= other->maxpos.x)) return false;
    if (!(other->minpos.z <= p.z && p.z <= other->maxpos.z)) return false;
    return mRayY.dirY < 0.f ? other->minpos.y <= p.y : p.y <= other->maxpos.y;
}
bool ZtGeomRayY::sweepTriangle(const ZtTriangle* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactRayYTriangle(&mRayY, other, nullptr, onThis, nullptr);
}
// Where the vertical ray meets the plane; the normal faces back toward the
// origin's side.
bool ZtGeomRayY::sweepPlane(const ZtPlane* other, const ZtVector3*, Contact* onThis) const {
    const ZtVector3 n = other->getNormal();
    const f32 den = n.y * mRayY.dirY;
    if (std::fabs(den) < ZtCollision::PLANE_PARALLEL_EPSILON) return false;
    const ZtVector3 from = mRayY.from;
    const f32 s = n.dot(from) + other->d;
    const f32 t = -s / den;
    if (!(t >= 0.f)) return false;
    if (onThis != nullptr) {
        const ZtVector3 point(from.x, from.y + mRayY.dirY * t, from.z);
        const ZtVector3 normal = s >= 0.f ? -n : n;
        onThis->set(point, normal, 0.f, t, 1);
    }
    return true;
}
