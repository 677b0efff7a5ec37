#pragma once
// Four axis-aligned boxes side by side (kind 18), the layout the collision
// tree's four-wide traversal tests in one pass: every coordinate of the four
// boxes in its own row of four floats. Stream order: for each box in turn,
// its min x, min y, min z, max x, max y, max z.

#include "framework/geometry/ZtGeometry.h"

// Column i of each row belongs to box i.
struct alignas(16) ZtAABB4 {
    f32 minx[4] = {};
    f32 miny[4] = {};
    f32 minz[4] = {};
    f32 maxx[4] = {};
    f32 maxy[4] = {};
    f32 maxz[4] = {};
};
static_assert(sizeof(ZtAABB4) == 96, "six rows of four floats");

class ZtGeomAABB4 : public ZtGeometry {
    ZT_OBJECT(ZtGeomAABB4)

public:
    ZtGeomAABB4() { mType = TYPE_AABB4; }
    ~ZtGeomAABB4() override;

    // "mAABB4" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The box around the four boxes: per axis the smallest minimum and the
    // largest maximum.
    ZtAABB* getAABB(ZtAABB* out) const override;
    // The sphere around that box: its centre, reaching the maximum corner.
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;
    // Takes the four boxes of another four-box shape.
    const ZtGeometry* copy(const ZtGeometry* source) override;

    ZtAABB4 mAABB4;
};
