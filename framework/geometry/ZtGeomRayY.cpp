#include "framework/geometry/ZtGeomRayY.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

ZT_DEFINE_CLASS(ZtGeomRayY, ZtGeometry, 0, 0);

ZtGeomRayY::~ZtGeomRayY() = default;

void ZtGeomRayY::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("from", ZtProperty::TYPE_FLOAT3, this, &mRayY.from));
    list->addProperty(ZtProperty::member("dir", ZtProperty::TYPE_F32, this, &mRayY.dirY));
}

void ZtGeomRayY::load(ZtStreamReader* reader) {
    mRayY.from.x = reader->readF32();
    mRayY.from.y = reader->readF32();
    mRayY.from.z = reader->readF32();
    mRayY.dirY = reader->readF32();
    mRayY.dirY = reader->readF32();
}

void ZtGeomRayY::save(ZtStreamWriter* writer) const {
    writeF32Bits(writer, mRayY.from.x);
    writeF32Bits(writer, mRayY.from.y);
    writeF32Bits(writer, mRayY.from.z);
    writeF32Bits(writer, mRayY.dirY);
    writeF32Bits(writer, mRayY.dirY);
}

const ZtGeometry* ZtGeomRayY::copy(const ZtGeometry* source) {
    if (const ZtGeomRayY* src = ztCast<ZtGeomRayY>(source)) mRayY = src->mRayY;
    return source;
}
