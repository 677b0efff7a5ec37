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

    ZtLineSegment mLineSegment;
};
