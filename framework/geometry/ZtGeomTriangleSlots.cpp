// Pair queries of the triangle and cylinder shapes: each forwards to the pair
// function of the two kinds with this shape's record in the place its name
// gives it, and the contact record on this shape's side (null on the
// other's).

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomTriangle.h"

using ZtCollision::Contact;

// ---- triangle: tests ----

bool ZtGeomTriangle::testCylinder(const ZtCylinder* other) const {
    return ZtCollision::testCylinderTriangle(other, &mTriangle);
}
bool ZtGeomTriangle::testTriangle(const ZtTriangle* other) const {
    return ZtCollision::testTriangleTriangle(&mTriangle, other);
}
bool ZtGeomTriangle::testOBB(const ZtOBB* other) const { return ZtCollision::testTriangleOBB(&mTriangle, other); }
bool ZtGeomTriangle::testAABB(const ZtAABB* other) const { return ZtCollision::testTriangleAABB(&mTriangle, other); }
bool ZtGeomTriangle::testCapsule(const ZtCapsule* other) const {
    return ZtCollision::testTriangleCapsule(&mTriangle, other);
}
bool ZtGeomTriangle::testSphere(const ZtSphere* other) const {
    return ZtCollision::testTriangleSphere(&mTriangle, other);
}
bool ZtGeomTriangle::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testTriangleLineSegment(&mTriangle, other);
}
bool ZtGeomTriangle::testRay(const ZtRay* other) const { return ZtCollision::testTriangleRay(&mTriangle, other); }
bool ZtGeomTriangle::testLine(const ZtLine* other) const { return ZtCollision::testTriangleLine(&mTriangle, other); }
// Within 0.001 of the plane and inside the edges.
bool ZtGeomTriangle::testPoint(const ZtVector3* other) const {
    return ZtCollision::testTrianglePoint(&mTriangle, other, true, 0.001f);
}

// ---- triangle: static contacts ----

bool ZtGeomTriangle::contactOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::contactTriangleOBB(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::contactTriangleAABB(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::contactTriangleCapsule(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::contactTriangleSphere(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    return ZtCollision::contactTriangleLineSegment(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactRay(const ZtRay* other, Contact* onThis) const {
    return ZtCollision::contactTriangleRay(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactLine(const ZtLine* other, Contact* onThis) const {
    return ZtCollision::contactTriangleLine(&mTriangle, other, onThis, nullptr);
}
bool ZtGeomTriangle::contactPoint(const ZtVector3* other, Contact* onThis) const {
    return ZtCollision::contactTrianglePoint(&mTriangle, other, onThis);
}

// ---- cylinder: tests ----

bool ZtGeomCylinder::testCylinder(const ZtCylinder* other) const {
    return ZtCollision::testCylinderCylinder(&mCylinder, other);
}
bool ZtGeomCylinder::testTriangle(const ZtTriangle* other) const {
    return ZtCollision::testCylinderTriangle(&mCylinder, other);
}
bool ZtGeomCylinder::testPlane(const ZtPlane* other) const { return ZtCollision::testCylinderPlane(&mCylinder, other); }
bool ZtGeomCylinder::testOBB(const ZtOBB* other) const { return ZtCollision::testCylinderOBB(&mCylinder, other); }
bool ZtGeomCylinder::testAABB(const ZtAABB* other) const { return ZtCollision::testCylinderAABB(&mCylinder, other); }
bool ZtGeomCylinder::testCapsule(const ZtCapsule* other) const {
    return ZtCollision::testCylinderCapsule(&mCylinder, other);
}
bool ZtGeomCylinder::testSphere(const ZtSphere* other) const {
    return ZtCollision::testCylinderSphere(&mCylinder, other);
}
bool ZtGeomCylinder::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testCylinderLineSegment(&mCylinder, other);
}
bool ZtGeomCylinder::testRay(const ZtRay* other) const { return ZtCollision::testCylinderRay(&mCylinder, other); }
bool ZtGeomCylinder::testLine(const ZtLine* other) const { return ZtCollision::testCylinderLine(&mCylinder, other); }
bool ZtGeomCylinder::testPoint(const ZtVector3* other) const {
    return ZtCollision::testCylinderPoint(&mCylinder, other);
}

// ---- cylinder: static contacts ----

bool ZtGeomCylinder::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::contactCylinderCapsule(&mCylinder, other, onThis, nullptr);
}
bool ZtGeomCylinder::contactSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::contactCylinderSphere(&mCylinder, other, onThis, nullptr);
}
bool ZtGeomCylinder::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    return ZtCollision::contactCylinderLineSegment(&mCylinder, other, onThis, nullptr);
}
bool ZtGeomCylinder::contactRay(const ZtRay* other, Contact* onThis) const {
    return ZtCollision::contactCylinderRay(&mCylinder, other, onThis, nullptr);
}
bool ZtGeomCylinder::contactLine(const ZtLine* other, Contact* onThis) const {
    return ZtCollision::contactCylinderLine(&mCylinder, other, onThis, nullptr);
}
// The point query needs a record to work in; a caller that wants only the
// answer passes null, which is served from a local record.
bool ZtGeomCylinder::contactPoint(const ZtVector3* other, Contact* onThis) const {
    Contact scratch;
    return ZtCollision::contactCylinderPoint(&mCylinder, other, onThis != nullptr ? onThis : &scratch);
}
