#pragma once
// Plane shapes: ZtGeomPlane (kind 4), the record mPlane {normal, d} with
// normal . p + d = 0, stream order normal.x, normal.y, normal.z, d; and
// ZtGeomPlaneXZ (kind 20), the horizontal plane y + d = 0 whose one float
// (mPlaneXZ.d) is the whole stream.

#include "framework/geometry/ZtGeometry.h"

class ZtGeomPlane : public ZtGeometry {
    ZT_OBJECT(ZtGeomPlane)

public:
    ZtGeomPlane() { mType = TYPE_PLANE; }
    ~ZtGeomPlane() override;

    // "mPlane" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The four floats.
    const ZtGeometry* copy(const ZtGeometry* source) override;

    ZtPlane mPlane;
};

class ZtGeomPlaneXZ : public ZtGeometry {
    ZT_OBJECT(ZtGeomPlaneXZ)

public:
    ZtGeomPlaneXZ() { mType = TYPE_PLANEXZ; }
    ~ZtGeomPlaneXZ() override;

    // "mPlaneXZ" after the base's.
    void registerProperties(ZtPropertyList* list) override;
    void load(ZtStreamReader* reader) override;
    void save(ZtStreamWriter* writer) const override;
    // The height.
    const ZtGeometry* copy(const ZtGeometry* source) override;

    ZtPlaneXZ mPlaneXZ;
};
