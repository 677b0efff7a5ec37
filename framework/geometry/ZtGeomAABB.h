#pragma once
// Axis-aligned box shape (kind 7): the record mAABB, minpos and maxpos.
// Stream order: minpos.x, maxpos.x, minpos.y, maxpos.y, minpos.z, maxpos.z,
// minpos.w, maxpos.w. transform and scale keep the defaults (nothing).

#include "framework/geometry/ZtGeomConvex.h"

class ZtGeomAABB : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomAABB)

public:
    ZtGeomAABB() { mType = TYPE_AABB; }
    ~ZtGeomAABB() override;

    // "mAABB.minpos", "mAABB.maxpos", "mAABB" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The box itself.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // Centre (minpos + maxpos) / 2, radius |maxpos - centre|.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    const ZtGeometry* copy(const ZtGeometry* source) override;
    // Per axis maxpos where dir's component is > 0, else minpos; the fourth
    // word from minpos.
    ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const override;
    // (minpos + maxpos) / 2.
    ZtVector3* getCenter(ZtVector3* out) const override;
    const ZtVector3* translate(const ZtVector3* v) override;

    ZtAABB mAABB;
};
