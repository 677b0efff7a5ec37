#pragma once
// Four segments side by side (kind 17), the layout of the collision tree's
// four-wide traversal: the p0 block holds x[4], y[4], z[4] of the four start
// points, the p1 block the same of the end points. Stream order: for k = 0
// to 11, float k of the p0 block, then float k of the p1 block.

#include "framework/geometry/ZtGeomConvex.h"

// Column i of each row belongs to segment i.
struct alignas(16) ZtLineSegment4 {
    f32 p0x[4] = {};
    f32 p0y[4] = {};
    f32 p0z[4] = {};
    f32 p1x[4] = {};
    f32 p1y[4] = {};
    f32 p1z[4] = {};
};
static_assert(sizeof(ZtLineSegment4) == 96, "two blocks of twelve floats");

class ZtGeomLineSegment4 : public ZtGeomConvex {
    ZT_OBJECT(ZtGeomLineSegment4)

public:
    ZtGeomLineSegment4() { mType = TYPE_LINESEGMENT4; }
    ~ZtGeomLineSegment4() override;

    // "mLineSegment4" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The box over the eight end points; the sphere around that box's middle
    // reaching its max corner.
    ZtAABB* getAABB(ZtAABB* out) const override;
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;

    ZtLineSegment4 mLineSegment4;
};
