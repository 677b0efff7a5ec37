#pragma once
// Vertical ray shape (kind 21): the record mRayY, origin `from` (x, y, z)
// and the signed extent dirY along the y axis in the fourth word. Stream
// order: from.x, from.y, from.z, dirY, and dirY a second time (five floats;
// on reading, the fifth float is the one kept).

#include "framework/geometry/ZtGeometry.h"

class ZtGeomRayY : public ZtGeometry {
    ZT_OBJECT(ZtGeomRayY)

public:
    ZtGeomRayY() { mType = TYPE_RAYY; }
    ~ZtGeomRayY() override;

    // "from" (float3), "dir" (f32) after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The four floats.
    const ZtGeometry* copy(const ZtGeometry* source) override;

    // Pair queries (ZtGeomLineKindSlots.cpp): the ground probe against triangles,
    // planes and boxes; the casts ignore the motion.
    bool testTriangle(const ZtTriangle* other) const override;
    bool testPlane(const ZtPlane* other) const override;
    bool testAABB(const ZtAABB* other) const override;
    bool sweepTriangle(const ZtTriangle* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;
    bool sweepPlane(const ZtPlane* other, const ZtVector3* motion, ZtCollision::Contact* onThis) const override;

    ZtRayY mRayY;
};
