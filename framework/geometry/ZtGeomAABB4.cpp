#include "framework/geometry/ZtGeomAABB4.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

ZT_DEFINE_CLASS(ZtGeomAABB4, ZtGeometry, 0, 0);

ZtGeomAABB4::~ZtGeomAABB4() = default;

void ZtGeomAABB4::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("mAABB4", ZtProperty::TYPE_AABB4, this, &mAABB4));
}

void ZtGeomAABB4::load(ZtStreamReader* reader) {
    ZtAABB4& b = mAABB4;
    for (u32 i = 0; i < 4; ++i) {
        b.minx[i] = reader->readF32();
        b.miny[i] = reader->readF32();
        b.minz[i] = reader->readF32();
        b.maxx[i] = reader->readF32();
        b.maxy[i] = reader->readF32();
        b.maxz[i] = reader->readF32();
    }
}

void ZtGeomAABB4::save(ZtStreamWriter* writer) const {
    const ZtAABB4& b = mAABB4;
    for (u32 i = 0; i < 4; ++i) {
        writeF32Bits(writer, b.minx[i]);
        writeF32Bits(writer, b.miny[i]);
        writeF32Bits(writer, b.minz[i]);
        writeF32Bits(writer, b.maxx[i]);
        writeF32Bits(writer, b.maxy[i]);
        writeF32Bits(writer, b.maxz[i]);
    }
}
