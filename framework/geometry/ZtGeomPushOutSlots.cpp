// Horizontal push-out and moving-pair queries of the sphere, capsule, box
// and line-swept sphere shapes: each forwards to the pair function of the two
// kinds with this shape's record in the place its name gives it, and the
// contact record on this shape's side (null on the other's; the moving pairs
// fill both).

#include "framework/geometry/ZtCollisionPushOut.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

using ZtCollision::Contact;

// ---- sphere ----

bool ZtGeomSphere::pushOutOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::pushOutOBBSphere(other, &mSphere, nullptr, onThis);
}
bool ZtGeomSphere::pushOutAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::pushOutAABBSphere(other, &mSphere, nullptr, onThis);
}
bool ZtGeomSphere::pushOutCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleSphere(other, &mSphere, nullptr, onThis);
}
bool ZtGeomSphere::pushOutSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::pushOutSphereSphere(&mSphere, other, onThis, nullptr);
}
bool ZtGeomSphere::sweepMovingCapsule(const ZtCapsule* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                                      Contact* onThis, Contact* onOther) const {
    return ZtCollision::sweepMovingSphereCapsule(&mSphere, other, motion, otherMotion, nullptr, onThis, onOther);
}
bool ZtGeomSphere::sweepMovingSphere(const ZtSphere* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                                     Contact* onThis, Contact* onOther) const {
    return ZtCollision::sweepMovingSphereSphere(&mSphere, other, motion, otherMotion, nullptr, onThis, onOther);
}

// ---- capsule ----

bool ZtGeomCapsule::pushOutOBB(const ZtOBB* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleOBB(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::pushOutAABB(const ZtAABB* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleAABB(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::pushOutCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleCapsule(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::pushOutSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleSphere(&mCapsule, other, onThis, nullptr);
}
bool ZtGeomCapsule::sweepMovingCapsule(const ZtCapsule* other, const ZtVector3* motion,
                                       const ZtVector3* otherMotion, Contact* onThis, Contact* onOther) const {
    return ZtCollision::sweepMovingCapsuleCapsule(&mCapsule, other, motion, otherMotion, nullptr, onThis, onOther);
}
bool ZtGeomCapsule::sweepMovingSphere(const ZtSphere* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                                      Contact* onThis, Contact* onOther) const {
    return ZtCollision::sweepMovingCapsuleSphere(&mCapsule, other, motion, otherMotion, nullptr, onThis, onOther);
}

// ---- line-swept sphere: the sphere {p0, r} moving by p1 - p0 ----

bool ZtGeomLineSweptSphere::sweepMovingCapsule(const ZtCapsule* other, const ZtVector3*,
                                               const ZtVector3* otherMotion, Contact* onThis,
                                               Contact* onOther) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepMovingSphereCapsule(&s, other, &m, otherMotion, nullptr, onThis, onOther);
}
bool ZtGeomLineSweptSphere::sweepMovingSphere(const ZtSphere* other, const ZtVector3*,
                                              const ZtVector3* otherMotion, Contact* onThis,
                                              Contact* onOther) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepMovingSphereSphere(&s, other, &m, otherMotion, nullptr, onThis, onOther);
}

// ---- boxes ----

bool ZtGeomAABB::pushOutCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleAABB(other, &mAABB, nullptr, onThis);
}
bool ZtGeomAABB::pushOutSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::pushOutAABBSphere(&mAABB, other, onThis, nullptr);
}
bool ZtGeomOBB::pushOutCapsule(const ZtCapsule* other, Contact* onThis) const {
    return ZtCollision::pushOutCapsuleOBB(other, &mOBB, nullptr, onThis);
}
bool ZtGeomOBB::pushOutSphere(const ZtSphere* other, Contact* onThis) const {
    return ZtCollision::pushOutOBBSphere(&mOBB, other, onThis, nullptr);
}
