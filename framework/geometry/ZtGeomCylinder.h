#pragma once
// Cylinder shape (kind 9): the record mCylinder, the centres p0 and p1 of the
// two flat caps and the radius r. Stored like a capsule. Stream order: p0.x,
// p1.x, p0.y, p1.y, p0.z, p1.z, p0.w, p1.w, r.

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomCylinder : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomCylinder)

public:
    // Kind 9, margin 0.04; the record is zero (the owner sets it).
    ZtGeomCylinder() { mType = TYPE_CYLINDER; }
    // The same, then p0, p1 (x, y, z; fourth words 0) and r.
    explicit ZtGeomCylinder(const ZtCylinder& cylinder);
    ~ZtGeomCylinder() override;

    // "mCylinder" (the whole record) after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // min and max of p0 and p1, minus and plus r on every axis (the box of
    // the capsule with the same record, larger than the cylinder's own box
    // when it is tilted).
    ZtAABB* getAABB(ZtAABB* out) const override;
    // Centre (p0 + p1) / 2, radius |p1 - p0| / 2 + r.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // p0 and p1 carried through m; r scaled by the square root of the largest
    // squared row length of rows 0-2.
    const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m) override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // The cap centre farther along dir (p1 on a tie) plus r along the part of
    // dir across the axis, normalised (left as it is below EPSILON: a
    // direction along the axis answers the cap centre).
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // (p0 + p1) / 2.
    ZtVector3* getCenter(ZtVector3* out) const override;
    // p0, p1 and r multiplied by s.
    void scale(f32 s) override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomTriangleSlots.cpp): the
    // overlap tests (none against the horizontal plane) and the contact queries
    // against capsules, spheres, the line kinds and points.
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
    bool contactCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool contactSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;
    bool contactLineSegment(const ZtLineSegment* other, ZtCollision::Contact* onThis) const override;
    bool contactRay(const ZtRay* other, ZtCollision::Contact* onThis) const override;
    bool contactLine(const ZtLine* other, ZtCollision::Contact* onThis) const override;
    bool contactPoint(const ZtVector3* other, ZtCollision::Contact* onThis) const override;

    ZtCylinder mCylinder;
};
