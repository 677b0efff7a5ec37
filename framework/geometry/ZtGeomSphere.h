#pragma once
// Sphere shape (kind 5): the record mSphere, centre pos and radius r in the
// fourth word. Stream order: pos.x, pos.y, pos.z, r.

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomSphere : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomSphere)

public:
    ZtGeomSphere() { mType = TYPE_SPHERE; }
    ~ZtGeomSphere() override;

    // "mSphere.pos" (float3), "mSphere.r", "mSphere" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // pos - r .. pos + r.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // The sphere itself.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // r < EPSILON.
    bool isDegenerate() const override;
    // pos carried through m; r scaled by the frame's largest row length.
    const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m) override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // pos + dir * r with r in the fourth word (on the surface only for a
    // unit direction).
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // pos and r as four words.
    ZtVector3* getCenter(ZtVector3* out) const override;
    // pos and r multiplied by s.
    void scale(f32 s) override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomSphereSlots.cpp).
    bool testCylinder(const ZtCylinder* other) const override;
    bool testTriangle(const ZtTriangle* other) const override;
    bool testPlaneXZ(const ZtPlaneXZ* other) const override;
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

    // Horizontal push-out and moving-pair queries (ZtGeomPushOutSlots.cpp).
    bool pushOutOBB(const ZtOBB* other, ZtCollision::Contact* onThis) const override;
    bool pushOutAABB(const ZtAABB* other, ZtCollision::Contact* onThis) const override;
    bool pushOutCapsule(const ZtCapsule* other, ZtCollision::Contact* onThis) const override;
    bool pushOutSphere(const ZtSphere* other, ZtCollision::Contact* onThis) const override;
    bool sweepMovingCapsule(const ZtCapsule* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                            ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const override;
    bool sweepMovingSphere(const ZtSphere* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                            ZtCollision::Contact* onThis, ZtCollision::Contact* onOther) const override;

    ZtSphere mSphere;
};
