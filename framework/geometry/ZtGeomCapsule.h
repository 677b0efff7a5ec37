#pragma once
// Capsule shape (kind 6): the record mCapsule, segment p0-p1 swept by r.
// Stream order: p0.x, p1.x, p0.y, p1.y, p0.z, p1.z, p0.w, p1.w, r.

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomCapsule : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomCapsule)

public:
    ZtGeomCapsule() { mType = TYPE_CAPSULE; }
    ~ZtGeomCapsule() override;

    // "mCapsule.p0", "mCapsule.p1", "mCapsule.r", "mCapsule" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // min and max of p0 and p1, minus and plus r.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // Centre (p0 + p1) / 2, radius |p1 - p0| / 2 + r.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // p0 and p1 carried through m; r scaled as the sphere's.
    const ZtMatrix* transform(const ZtGeometry* source, const ZtMatrix* m) override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // The end point farther along dir (p1 on a tie) plus dir * r.
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // (p0 + p1) / 2.
    ZtVector3* getCenter(ZtVector3* out) const override;
    // p0, p1 and r multiplied by s.
    void scale(f32 s) override;
    const ZtVector3* translate(const ZtVector3* v) override;

    // Pair queries against a record of each kind (ZtGeomCapsuleSlots.cpp); no
    // test or contact against the horizontal plane, no cast against either plane.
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

    ZtCapsule mCapsule;
};
