// Casts of the axis-aligned box shape against resting triangles, boxes,
// capsules and spheres: this box moved by `motion`, the record on this box's
// side.

#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtGeomAABB.h"

using ZtCollision::Contact;

// The box class casts against triangles with the squared-distance tolerance
// 0.0001.
bool ZtGeomAABB::sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBTriangle(&mAABB, other, motion, nullptr, onThis, nullptr, 0.0001f);
}
bool ZtGeomAABB::sweepOBB(const ZtOBB* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBOBB(&mAABB, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomAABB::sweepAABB(const ZtAABB* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBAABB(&mAABB, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomAABB::sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBCapsule(&mAABB, other, motion, nullptr, onThis, nullptr);
}
bool ZtGeomAABB::sweepSphere(const ZtSphere* other, const ZtVector3* motion, Contact* onThis) const {
    return ZtCollision::sweepAABBSphere(&mAABB, other, motion, nullptr, onThis, nullptr);
}
