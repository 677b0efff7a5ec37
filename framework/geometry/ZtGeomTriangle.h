#pragma once
// Triangle shape (kind 11): the record mTriangle, corners p0, p1, p2.
// Stream order: p0.x, p1.x, p2.x, p0.y, p1.y, p2.y, p0.z, p1.z, p2.z, p0.w,
// p1.w, p2.w.

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomTriangle : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomTriangle)

public:
    // Kind 11, margin 0.04; the corners are zero (the owner sets them).
    ZtGeomTriangle() { mType = TYPE_TRIANGLE; }
    // The same, then the corners' x, y, z (fourth words 0).
    explicit ZtGeomTriangle(const ZtTriangle& triangle);
    ~ZtGeomTriangle() override;

    // "mTriangle.p0", "mTriangle.p1", "mTriangle.p2", "mTriangle" after the
    // base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // Componentwise min and max of the corners.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // The smallest sphere holding the corners: the circumscribed sphere of
    // an acute triangle, else the sphere over the longest edge.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // Two corners closer than sqrt(EPSILON), corners on one line, or an area
    // too small for a usable face normal.
    bool isDegenerate() const override;
    // Each corner carried through m.
    const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m) override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // The corner farthest along dir (ties: p1 over p0, p0 or p1 over p2); the
    // zero direction counts as (1, 1, 1).
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // The centroid (p0 + p1 + p2) / 3.
    ZtVector3* getCenter(ZtVector3* out) const override;
    // The corners multiplied by s.
    void scale(f32 s) override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomTriangleSlots.cpp); none
    // against the plane kinds, no contact with triangles or cylinders, no
    // push-out and no casts.
    bool testCylinder(const ZtCylinder* other) const override;
    bool testTriangle(const ZtTriangle* other) const override;
    bool testOBB(const ZtOBB* other) const override;
    bool testAABB(const ZtAABB* other) const override;
    bool testCapsule(const ZtCapsule* other) const override;
    bool testSphere(const ZtSphere* other) const override;
    bool testLineSegment(const ZtLineSegment* other) const override;
    bool testRay(const ZtRay* other) const override;
    bool testLine(const ZtLine* other) const override;
    bool testPoint(const ZtVector3* other) const override;
    bool contactOBB(const ZtOBB* other, ZtCollision::Contact* onThis) const override;
    bool contactAABB(const ZtAABB* other, ZtCollision::Contact* onThis) const override;
    bool contactCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool contactSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;
    bool contactLineSegment(const ZtLineSegment* other, ZtCollision::Contact* onThis) const override;
    bool contactRay(const ZtRay* other, ZtCollision::Contact* onThis) const override;
    bool contactLine(const ZtLine* other, ZtCollision::Contact* onThis) const override;
    bool contactPoint(const ZtVector3* other, ZtCollision::Contact* onThis) const override;

    ZtTriangle mTriangle;
};
