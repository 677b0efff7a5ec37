// Pair queries of the sphere shape: each forwards to the pair function of the
// two kinds with this sphere's record in the place its name gives it, and the
// contact record on this sphere's side (null on the other's).

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <cmath>

using ZtCollision::Contact;

// ---- tests ----

bool ZtGeomSphere::testCylinder(const ZtCylinder* other) const {
    return ZtCollision::testCylinderSphere(other, &mSphere);
}
bool ZtGeomSphere::testTriangle(const ZtTriangle* other) const {
    return ZtCollision::testTriangleSphere(other, &mSphere);
}
// The horizontal plane y = -d: closed against the centre's height.
bool ZtGeomSphere::testPlaneXZ(const ZtPlaneXZ* other) const {
    return mSphere.r >= std::fabs(mSphere.pos.y + other->d);
}
// Closed against the centre's signed distance.
bool ZtGeomSphere::testPlane(const ZtPlane* other) const {
    return mSphere.r >= std::fabs(other->getNormal().dot(mSphere.center()) + other->d);
}
bool ZtGeomSphere::testOBB(const ZtOBB* other) const { return ZtCollision::testSphereOBB(&mSphere, other); }
bool ZtGeomSphere::testAABB(const ZtAABB* other) const { return ZtCollision::testAABBSphere(other, &mSphere); }
bool ZtGeomSphere::testCapsule(const ZtCapsule* other) const {
    return ZtCollision::testCapsuleSphere(other, &mSphere);
}
bool ZtGeomSphere::testSphere(const ZtSphere* other) const { return ZtCollision::testSphereSphere(&mSphere, other); }
bool ZtGeomSphere::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testSphereLineSegment(&mSphere, other);
}
bool ZtGeomSphere::testRay(const ZtRay* other) const { return ZtCollision::testSphereRay(&mSphere, other); }
bool ZtGeomSphere::testLine(const ZtLine* other) const { return ZtCollision::testSphereLine(&mSphere, other); }
bool ZtGeomSphere::testPoint(const ZtVector3* other) const { return ZtCollision::testSpherePoint(&mSphere, other); }

// ---- static contacts ----

bool ZtGeomSphere::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    return ZtCollision::contactTriangleSphere(other, &mSphere, nullptr, onThis);
}
bool ZtGeomSphere::contactPlaneXZ(const ZtPlaneXZ* other, Contact* onThis) const {
    return ZtCollision::contactSpherePlaneXZ(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactPlane(const ZtPlane* other, Contact* onThis) const {
    return ZtCollision::contactSpherePlane(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::contactOBBSphere(other, &mSphere, nullptr, onThis);
}
bool ZtGeomSphere::contactAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::contactSphereAABB(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::contactCapsuleSphere(other, &mSphere, nullptr, onThis);
}
bool ZtGeomSphere::contactSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::contactSphereSphere(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    return ZtCollision::contactSphereLineSegment(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactRay(const ZtRay* other, Contact* onThis) const {
    return ZtCollision::contactSphereRay(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactLine(const ZtLine* other, Contact* onThis) const {
    return ZtCollision::contactSphereLine(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::contactPoint(const ZtVector3* other, Contact* onThis) const {
    return ZtCollision::contactSpherePoint(&mSphere, other, onThis);
}

// ---- casts: this sphere moved by `motion` ----

bool ZtGeomSphere::sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSphereTriangle(&mSphere, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomSphere::sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSpherePlaneXZ(&mSphere, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomSphere::sweepPlane(const ZtPlane* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSpherePlane(&mSphere, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomSphere::sweepOBB(const ZtOBB* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSphereOBB(&mSphere, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomSphere::sweepAABB(const ZtAABB* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSphereAABB(&mSphere, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomSphere::sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSphereCapsule(&mSphere, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomSphere::sweepSphere(const ZtSphere* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepSphereSphere(&mSphere, other, motion, nullptr, onThis, nullptr);
}
