#include "framework/geometry/ZtGeomLineSweptSphere.h"

#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionTests.h"

ZT_DEFINE_CLASS(ZtGeomLineSweptSphere, ZtGeomCapsule, 0, 0);

ZtGeomLineSweptSphere::~ZtGeomLineSweptSphere() = default;

void ZtGeomLineSweptSphere::registerSweptProperties(ZtPropertyList* list) { registerProperties(list); }

using ZtCollision::Contact;

ZtSphere ZtGeomLineSweptSphere::getSweptSphere() const {
    ZtSphere s;
    s.pos = mCapsule.p0;
    s.r = mCapsule.r;
    return s;
}

ZtVector3 ZtGeomLineSweptSphere::getSweepMotion() const { return mCapsule.p1 - mCapsule.p0; }

bool ZtGeomLineSweptSphere::sweepTriangle(const ZtTriangle* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSphereTriangle(&s, other, &m, nullptr, onThis, nullptr);
}

bool ZtGeomLineSweptSphere::sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSpherePlaneXZ(&s, other, &m, nullptr, onThis, nullptr);
}

bool ZtGeomLineSweptSphere::sweepPlane(const ZtPlane* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSpherePlane(&s, other, &m, nullptr, onThis, nullptr);
}

bool ZtGeomLineSweptSphere::sweepOBB(const ZtOBB* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSphereOBB(&s, other, &m, nullptr, onThis, nullptr);
}

bool ZtGeomLineSweptSphere::sweepAABB(const ZtAABB* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSphereAABB(&s, other, &m, nullptr, onThis, nullptr);
}

bool ZtGeomLineSweptSphere::sweepCapsule(const ZtCapsule* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSphereCapsule(&s, other, &m, nullptr, onThis, nullptr);
}

bool ZtGeomLineSweptSphere::sweepSphere(const ZtSphere* other, const ZtVector3*, Contact* onThis) const {
    const ZtSphere s = getSweptSphere();
    const ZtVector3 m = getSweepMotion();
    return ZtCollision::sweepSphereSphere(&s, other, &m, nullptr, onThis, nullptr);
}
