#pragma once
// Convex hull shape (kind 10): the points of a hull resource, offset in
// local space and placed by a transform. It answers the convex solvers'
// support, box and sphere queries; it has no pair tests of its own.

#include "framework/ZtMatrix.h"
#include "framework/geometry/ZtGeomConvex.h"

class rConvexHull;

class cGeomConvexHull : public ZtGeomConvex {
    ZT_OBJECT(cGeomConvexHull)

public:
    cGeomConvexHull();
    // Releases the resource.
    ~cGeomConvexHull() override;

    // "Resource" (resource reference), "Transform" (matrix44); no base
    // properties.
    void registerProperties(ZtPropertyList* list) override;

    // The eight corners of the resource's box (plus the offset), transformed;
    // their per-axis extremes.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // The resource's sphere centre (plus the offset) placed by the transform,
    // the radius scaled by the transform's largest row length.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // setTransform(src's transform . m) when src is a hull.
    const ZtMatrix* transform(const ZtGeometry* src, const ZtMatrix* m) override;
    // Takes src's transform and inverse (the resource and offset stay).
    const ZtGeometry* copy(const ZtGeometry* src) override;
    // The hull vertex farthest along dir, found by hill climbing over the
    // adjacency table from vertex 0, placed in world space; zero without a
    // resource or vertices.
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;

    void setResource(rConvexHull* resource);
    rConvexHull* getResource() const { return mpResource; }
    // Stores m and its inverse (the identity for a singular m).
    void setTransform(const ZtMatrix* m);
    void getTransform(ZtMatrix* out) const { *out = mTransform; }

    // Row-vector point transform with the projective divide (a zero w gives
    // the zero vector).
    static ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p);

    // The factory's creator of kind 10.
    static ZtGeometry* create();

    ZtVector3 mLocalOffset;
    ZtMatrix mTransform = ZtMatrix::identity();
    ZtMatrix mInvTransform = ZtMatrix::identity();
    rConvexHull* mpResource = nullptr;
};
