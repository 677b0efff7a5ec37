#include "framework/geometry/ZtGeomPlane.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

ZT_DEFINE_CLASS(ZtGeomPlane, ZtGeometry, 0, 0);
ZT_DEFINE_CLASS(ZtGeomPlaneXZ, ZtGeometry, 0, 0);

// ---- ZtGeomPlane ----

ZtGeomPlane::~ZtGeomPlane() = default;

void ZtGeomPlane::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("mPlane", ZtProperty::TYPE_PLANE, this, &mPlane));
}

void ZtGeomPlane::load(ZtStreamReader* reader) {
    mPlane.normal.x = reader->readF32();
    mPlane.normal.y = reader->readF32();
    mPlane.normal.z = reader->readF32();
    mPlane.d = reader->readF32();
}

void ZtGeomPlane::save(ZtStreamWriter* writer) const {
    writeF32Bits(writer, mPlane.normal.x);
    writeF32Bits(writer, mPlane.normal.y);
    writeF32Bits(writer, mPlane.normal.z);
    writeF32Bits(writer, mPlane.d);
}

const ZtGeometry* ZtGeomPlane::copy(const ZtGeometry* source) {
    if (const ZtGeomPlane* src = ztCast<ZtGeomPlane>(source)) mPlane = src->mPlane;
    return source;
}

// ---- ZtGeomPlaneXZ ----

ZtGeomPlaneXZ::~ZtGeomPlaneXZ() = default;

void ZtGeomPlaneXZ::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("mPlaneXZ", ZtProperty::TYPE_PLANE_XZ, this, &mPlaneXZ));
}

void ZtGeomPlaneXZ::load(ZtStreamReader* reader) { mPlaneXZ.d = reader->readF32(); }

void ZtGeomPlaneXZ::save(ZtStreamWriter* writer) const { writeF32Bits(writer, mPlaneXZ.d); }

const ZtGeometry* ZtGeomPlaneXZ::copy(const ZtGeometry* source) {
    if (const ZtGeomPlaneXZ* src = ztCast<ZtGeomPlaneXZ>(source)) mPlaneXZ = src->mPlaneXZ;
    return source;
}
