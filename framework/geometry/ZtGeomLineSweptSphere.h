#pragma once
// Line-swept sphere (kind 19): a capsule record read as the sphere {p0, r}
// moving to p1. Every dispatch treats it as a capsule; apart from its kind it
// is built, stored and registered as one.

#include "framework/geometry/ZtGeomCapsule.h"

class ZtGeomLineSweptSphere : public ZtGeomCapsule {
    ZT_OBJECT(ZtGeomLineSweptSphere)

public:
    ZtGeomLineSweptSphere() { mType = TYPE_LINESWEPTSPHERE; }
    ~ZtGeomLineSweptSphere() override;

    // Registers the same properties as registerProperties (the capsule's).
    virtual void registerSweptProperties(ZtPropertyList* list);

    // Sweeps: the sphere {p0, r} moving by p1 - p0 against the resting other
    // shape. The motion argument is ignored (the record is the path); onThis
    // gets the sphere's contact record of the cast, with the distance
    // travelled in t.
    bool sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlane(const ZtPlane* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepOBB(const ZtOBB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepAABB(const ZtAABB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepSphere(const ZtSphere* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;

    // Moving pairs: the sphere {p0, r} moving by p1 - p0 in place of the given
    // motion, against the other shape moving by otherMotion; t is the fraction
    // of the step (ZtGeomPushOutSlots.cpp).
    bool sweepMovingCapsule(const ZtCapsule* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                            ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const override;
    bool sweepMovingSphere(const ZtSphere* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                            ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const override;

    // The moving sphere and its motion p1 - p0.
    ZtSphere getSweptSphere() const;
    ZtVector3 getSweepMotion() const;
};
