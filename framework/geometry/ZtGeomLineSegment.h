#pragma once
// Line segment shape (kind 2): the record mLineSegment, p0 and p1.
// Stream order: p0.x, p1.x, p0.y, p1.y, p0.z, p1.z, p0.w, p1.w. scale and
// getCenter keep the defaults (nothing; the zero vector).

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomLineSegment : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomLineSegment)

public:
    ZtGeomLineSegment() { mType = TYPE_LINESEGMENT; }
    ~ZtGeomLineSegment() override;

    // "mLineSegment.p0", "mLineSegment.p1", "mLineSegment" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // min and max of p0 and p1.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // Centre (p0 + p1) / 2, radius |p1 - p0| / 2.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // |p1 - p0|^2 < EPSILON.
    bool isDegenerate() const override;
    // p0 and p1 carried through m.
    const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m) override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // The end point farther along dir (p1 on a tie), all four words.
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomLineKindSlots.cpp).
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
    bool sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlaneXZ(const ZtPlaneXZ* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlane(const ZtPlane* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepOBB(const ZtOBB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepAABB(const ZtAABB* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepCapsule(const ZtCapsule* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepSphere(const ZtSphere* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;

    ZtLineSegment mLineSegment;
};
