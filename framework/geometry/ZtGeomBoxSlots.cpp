// Pair queries of the axis-aligned and the oriented box shapes: each forwards
// to the pair function of the two kinds with this box's record in the place
// its name gives it, and the contact record on this box's side (null on the
// other's). The axis-aligned box answers its own kind and points itself.

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomOBB.h"

using ZtCollision::Contact;

// ---- axis-aligned box: tests ----

bool ZtGeomAABB::testCylinder(const ZtCylinder* other) const { return ZtCollision::testCylinderAABB(other, &mAABB); }
bool ZtGeomAABB::testTriangle(const ZtTriangle* other) const { return ZtCollision::testTriangleAABB(other, &mAABB); }
bool ZtGeomAABB::testPlane(const ZtPlane* other) const { return ZtCollision::testAABBPlane(&mAABB, other); }
bool ZtGeomAABB::testOBB(const ZtOBB* other) const { return ZtCollision::testAABBOBB(&mAABB, other); }
// Closed interval overlap on every axis: boxes sharing a face overlap.
bool ZtGeomAABB::testAABB(const ZtAABB* other) const {
    const ZtVector3& a0 = mAABB.minpos;
    const ZtVector3& a1 = mAABB.maxpos;
    const ZtVector3& b0 = other->minpos;
    const ZtVector3& b1 = other->maxpos;
    return a0.x <= b1.x && b0.x <= a1.x && a0.y <= b1.y && b0.y <= a1.y && a0.z <= b1.z && b0.z <= a1.z;
}
bool ZtGeomAABB::testCapsule(const ZtCapsule* other) const { return ZtCollision::testCapsuleAABB(other, &mAABB); }
bool ZtGeomAABB::testSphere(const ZtSphere* other) const { return ZtCollision::testAABBSphere(&mAABB, other); }
bool ZtGeomAABB::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testAABBLineSegment(&mAABB, other);
}
bool ZtGeomAABB::testRay(const ZtRay* other) const { return ZtCollision::testAABBRay(&mAABB, other); }
bool ZtGeomAABB::testLine(const ZtLine* other) const { return ZtCollision::testAABBLine(&mAABB, other); }
// The closed box.
bool ZtGeomAABB::testPoint(const ZtVector3* other) const {
    const ZtVector3& lo = mAABB.minpos;
    const ZtVector3& hi = mAABB.maxpos;
    return lo.x <= other->x && other->x <= hi.x && lo.y <= other->y && other->y <= hi.y && lo.z <= other->z &&
           other->z <= hi.z;
}

// ---- axis-aligned box: static contacts ----

bool ZtGeomAABB::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    return ZtCollision::contactTriangleAABB(other, &mAABB, nullptr, onThis);
}
bool ZtGeomAABB::contactPlaneXZ(const ZtPlaneXZ* other, Contact* onThis) const {
    return ZtCollision::contactAABBPlaneXZ(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactPlane(const ZtPlane* other, Contact* onThis) const {
    return ZtCollision::contactAABBPlane(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::contactAABBOBB(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::contactAABBAABB(&mAABB, other, onThis, nullptr, true, true);
}
bool ZtGeomAABB::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::contactAABBCapsule(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::contactSphereAABB(other, &mAABB, nullptr, onThis);
}
bool ZtGeomAABB::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    return ZtCollision::contactAABBLineSegment(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactRay(const ZtRay* other, Contact* onThis) const {
    return ZtCollision::contactAABBRay(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactLine(const ZtLine* other, Contact* onThis) const {
    return ZtCollision::contactAABBLine(&mAABB, other, onThis, nullptr);
}
bool ZtGeomAABB::contactPoint(const ZtVector3* other, Contact* onThis) const {
    return ZtCollision::contactAABBPoint(&mAABB, other, onThis);
}

// ---- axis-aligned box: casts against the plane kinds ----

bool ZtGeomAABB::sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBPlaneXZ(&mAABB, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomAABB::sweepPlane(const ZtPlane* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBPlane(&mAABB, other, motion, nullptr, onThis, nullptr);
}

// ---- oriented box: tests ----

bool ZtGeomOBB::testCylinder(const ZtCylinder* other) const { return ZtCollision::testCylinderOBB(other, &mOBB); }
bool ZtGeomOBB::testTriangle(const ZtTriangle* other) const { return ZtCollision::testTriangleOBB(other, &mOBB); }
bool ZtGeomOBB::testPlane(const ZtPlane* other) const { return ZtCollision::testOBBPlane(&mOBB, other); }
bool ZtGeomOBB::testOBB(const ZtOBB* other) const { return ZtCollision::testOBBOBB(&mOBB, other); }
bool ZtGeomOBB::testAABB(const ZtAABB* other) const { return ZtCollision::testOBBAABB(&mOBB, other); }
bool ZtGeomOBB::testCapsule(const ZtCapsule* other) const { return ZtCollision::testOBBCapsule(&mOBB, other); }
bool ZtGeomOBB::testSphere(const ZtSphere* other) const { return ZtCollision::testOBBSphere(&mOBB, other); }
bool ZtGeomOBB::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testOBBLineSegment(&mOBB, other);
}
bool ZtGeomOBB::testRay(const ZtRay* other) const { return ZtCollision::testOBBRay(&mOBB, other); }
bool ZtGeomOBB::testLine(const ZtLine* other) const { return ZtCollision::testOBBLine(&mOBB, other); }
bool ZtGeomOBB::testPoint(const ZtVector3* other) const { return ZtCollision::testOBBPoint(&mOBB, other); }

// ---- oriented box: static contacts ----

bool ZtGeomOBB::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    return ZtCollision::contactTriangleOBB(other, &mOBB, nullptr, onThis);
}
bool ZtGeomOBB::contactPlaneXZ(const ZtPlaneXZ* other, Contact* onThis) const {
    return ZtCollision::contactOBBPlaneXZ(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactPlane(const ZtPlane* other, Contact* onThis) const {
    return ZtCollision::contactOBBPlane(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::contactOBBOBB(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::contactAABBOBB(other, &mOBB, nullptr, onThis);
}
bool ZtGeomOBB::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::contactOBBCapsule(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::contactOBBSphere(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    return ZtCollision::contactOBBLineSegment(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactRay(const ZtRay* other, Contact* onThis) const {
    return ZtCollision::contactOBBRay(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactLine(const ZtLine* other, Contact* onThis) const {
    return ZtCollision::contactOBBLine(&mOBB, other, onThis, nullptr);
}
bool ZtGeomOBB::contactPoint(const ZtVector3* other, Contact* onThis) const {
    return ZtCollision::contactOBBPoint(&mOBB, other, onThis);
}
