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

    ZtCapsule mCapsule;
};
