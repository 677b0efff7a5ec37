#pragma once
// Axis-aligned box shape (kind 7): the record mAABB, minpos and maxpos.
// Stream order: minpos.x, maxpos.x, minpos.y, maxpos.y, minpos.z, maxpos.z,
// minpos.w, maxpos.w. transform and scale keep the defaults (nothing).

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomAABB : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomAABB)

public:
    ZtGeomAABB() { mType = TYPE_AABB; }
    ~ZtGeomAABB() override;

    // "mAABB.minpos", "mAABB.maxpos", "mAABB" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The box itself.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // Centre (minpos + maxpos) / 2, radius |maxpos - centre|.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // Per axis maxpos where dir's component is > 0, else minpos; the fourth
    // word from minpos.
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // (minpos + maxpos) / 2.
    ZtVector3* getCenter(ZtVector3* out) const override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomBoxSlots.cpp); no test
    // against the horizontal plane.
    bool testCylinder(const ZtCylinder* other) const override;
    bool testTriangle(const ZtTriangle* other) const override;
    bool testPlane(const ZtPlane* other) const override;
    bool testOBB(const ZtOBB* other) const override;
    bool testAABB(const ZtAABB* other) const override;
    bool testCapsule(const ZtCapsule* other) const override;
    bool testSphere(const ZtSphere* other) const override;
    bool testLineSegment(const ZtLineSegment* other) const override;
    bool testRay(const ZtRay* other) const override;
    bool testLine(const ZtLine* other) const override;
    bool testPoint(const ZtVector3* other) const override;
    bool contactTriangle(const ZtTriangle* other, ZtCollision::Contact* onThis) const override;
    bool contactPlaneXZ(const ZtPlaneXZ* other, ZtCollision::Contact* onThis) const override;
    bool contactPlane(const ZtPlane* other, ZtCollision::Contact* onThis) const override;
    bool contactOBB(const ZtOBB* other, ZtCollision::Contact* onThis) const override;
    bool contactAABB(const ZtAABB* other, ZtCollision::Contact* onThis) const override;
    bool contactCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool contactSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;
    bool contactLineSegment(const ZtLineSegment* other, ZtCollision::Contact* onThis) const override;
    bool contactRay(const ZtRay* other, ZtCollision::Contact* onThis) const override;
    bool contactLine(const ZtLine* other, ZtCollision::Contact* onThis) const override;
    bool contactPoint(const ZtVector3* other, ZtCollision::Contact* onThis) const override;
    bool sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlane(const ZtPlane* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;

    // Horizontal push-out against capsules and spheres (ZtGeomPushOutSlots.cpp).
    bool pushOutCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool pushOutSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;

    // Casts against triangles, boxes, capsules and spheres
    // (ZtGeomBoxSweepSlots.cpp).
    bool sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepOBB(const ZtOBB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepAABB(const ZtAABB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepSphere(const ZtSphere* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;

    ZtAABB mAABB;
};
