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

    ZtSphere mSphere;
};
