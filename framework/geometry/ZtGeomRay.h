#pragma once
// Half-line shape (kind 3): the record mRay, origin `from` and unit direction
// `dir`. Stream order: from.x, dir.x, from.y, dir.y, from.z, dir.z, from.w,
// dir.w.

#include "framework/geometry/ZtGeometry.h"

class ZtGeomRay : public ZtGeometry {
    ZT_OBJECT(ZtGeomRay)

public:
    ZtGeomRay() { mType = TYPE_RAY; }
    ~ZtGeomRay() override;

    // "mRay.from", "mRay.dir", "mRay" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // from and dir (fourth words 0).
    const ZtGeometry* copy(const ZtGeometry* source) override;

    // Pair queries against a record of each kind (ZtGeomLineKindSlots.cpp). The
    // contact queries report only the parameter along this ray; the casts ignore
    // the motion and answer where the ray itself crosses the other shape.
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
    bool contactPlane(const ZtPlane* other, ZtCollision::Contact* onThis) const override;
    bool contactOBB(const ZtOBB* other, ZtCollision::Contact* onThis) const override;
    bool contactAABB(const ZtAABB* other, ZtCollision::Contact* onThis) const override;
    bool contactCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool contactSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;
    bool contactLineSegment(const ZtLineSegment* other, ZtCollision::Contact* onThis) const override;
    bool contactRay(const ZtRay* other, ZtCollision::Contact* onThis) const override;
    bool contactLine(const ZtLine* other, ZtCollision::Contact* onThis) const override;
    bool contactPoint(const ZtVector3* other, ZtCollision::Contact* onThis) const override;
    bool sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlane(const ZtPlane* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepOBB(const ZtOBB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepAABB(const ZtAABB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepSphere(const ZtSphere* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;

    ZtRay mRay;
};
