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
};
