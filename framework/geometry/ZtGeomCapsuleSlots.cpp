// Pair queries of the capsule shape (and of the line-swept sphere, whose
// tests, contacts and push-outs are the capsule's): each forwards to the pair
// function of the two kinds with this capsule's record in the place its name
// gives it, and the contact record on this capsule's side (null on the
// other's).

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomCapsule.h"

using ZtCollision::Contact;

// ---- tests ----

bool ZtGeomCapsule::testCylinder(const ZtCylinder* other) const {
    return ZtCollision::testCylinderCapsule(other, &mCapsule);
}
bool ZtGeomCapsule::testTriangle(const ZtTriangle* other) const {
    return ZtCollision::testTriangleCapsule(other, &mCapsule);
}
bool ZtGeomCapsule::testPlane(const ZtPlane* other) const { return ZtCollision::testCapsulePlane(&mCapsule, other); }
bool ZtGeomCapsule::testOBB(const ZtOBB* other) const { return ZtCollision::testCapsuleOBB(&mCapsule, other); }
bool ZtGeomCapsule::testAABB(const ZtAABB* other) const { return ZtCollision::testCapsuleAABB(&mCapsule, other); }
bool ZtGeomCapsule::testCapsule(const ZtCapsule* other) const {
    return ZtCollision::testCapsuleCapsule(&mCapsule, other);
}
bool ZtGeomCapsule::testSphere(const ZtSphere* other) const {
    return ZtCollision::testCapsuleSphere(&mCapsule, other);
}
bool ZtGeomCapsule::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testCapsuleLineSegment(&mCapsule, other);
}
bool ZtGeomCapsule::testRay(const ZtRay* other) const { return ZtCollision::testCapsuleRay(&mCapsule, other); }
bool ZtGeomCapsule::testLine(const ZtLine* other) const { return ZtCollision::testCapsuleLine(&mCapsule, other); }
bool ZtGeomCapsule::testPoint(const ZtVector3* other) const {
    return ZtCollision::testCapsulePoint(&mCapsule, other);
}

// ---- static contacts ----

bool ZtGeomCapsule::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    return ZtCollision::contactTriangleCapsule(other, &mCapsule, nullptr, onThis);
}
bool ZtGeomCapsule::contactPlane(const ZtPlane* other, Contact* onThis) const {
    return ZtCollision::contactCapsulePlane(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::contactOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::contactOBBCapsule(other, &mCapsule, nullptr, onThis);
}
bool ZtGeomCapsule::contactAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::contactAABBCapsule(other, &mCapsule, nullptr, onThis);
}
bool ZtGeomCapsule::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::contactCapsuleCapsule(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::contactSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::contactCapsuleSphere(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    return ZtCollision::contactCapsuleLineSegment(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::contactRay(const ZtRay* other, Contact* onThis) const {
    return ZtCollision::contactCapsuleRay(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::contactLine(const ZtLine* other, Contact* onThis) const {
    return ZtCollision::contactCapsuleLine(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::contactPoint(const ZtVector3* other, Contact* onThis) const {
    return ZtCollision::contactCapsulePoint(&mCapsule, other, onThis);
}

// ---- casts: this capsule moved by `motion` ----

bool ZtGeomCapsule::sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepCapsuleTriangle(&mCapsule, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomCapsule::sweepOBB(const ZtOBB* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepCapsuleOBB(&mCapsule, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomCapsule::sweepAABB(const ZtAABB* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepCapsuleAABB(&mCapsule, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomCapsule::sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepCapsuleCapsule(&mCapsule, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomCapsule::sweepSphere(const ZtSphere* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepCapsuleSphere(&mCapsule, other, motion, nullptr, onThis, nullptr);
}
