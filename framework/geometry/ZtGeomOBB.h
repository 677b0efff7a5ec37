#pragma once
// Oriented box shape (kind 8): the record mOBB, frame coord (rows 0-2 the
// axes, row 3 the centre) and half sizes extent. Stream order: for each row
// i = 0..3 the four floats of coord row i, then extent component i.

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomOBB : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomOBB)

public:
    ZtGeomOBB() { mType = TYPE_OBB; }
    ~ZtGeomOBB() override;

    // "mOBB.extent", "mOBB.coord", "mOBB" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // Bounds of the eight corners.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // Centre row 3, radius |extent| times the frame's largest row length.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // coord = source coord . (m with rows 0-2 made unit length); extent
    // scaled by the lengths of m's rows 0-2.
    const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m) override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // The corner farthest along dir, found in the box frame (through the
    // inverse of coord, the identity when coord is singular; for the
    // orthogonal axes of a box record that is the signs of dir along the
    // rows); a zero direction counts as (1, 1, 1).
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // Row 3 of coord, all four words.
    ZtVector3* getCenter(ZtVector3* out) const override;
    // extent multiplied by s; the centre stays.
    void scale(f32 s) override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomBoxSlots.cpp); no test
    // against the horizontal plane and no casts.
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

    // Horizontal push-out against capsules and spheres (ZtGeomPushOutSlots.cpp).
    bool pushOutCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool pushOutSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;

    ZtOBB mOBB;
};
