#include "framework/geometry/ZtGeomAABB4.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <cmath>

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

ZtAABB* ZtGeomAABB4::getAABB(ZtAABB* out) const {
    const ZtAABB4& b = mAABB4;
    auto low = [](const f32* row) { return std::min(std::min(row[0], row[1]), std::min(row[2], row[3])); };
    auto high = [](const f32* row) { return std::max(std::max(row[0], row[1]), std::max(row[2], row[3])); };
    out->minpos = ZtVector3(low(b.minx), low(b.miny), low(b.minz));
    out->maxpos = ZtVector3(high(b.maxx), high(b.maxy), high(b.maxz));
    return out;
}

ZtSphere* ZtGeomAABB4::getBoundingSphere(ZtSphere* out) const {
    ZtAABB box;
    getAABB(&box);
    const f32 c[3] = {(box.minpos.x + box.maxpos.x) * 0.5f, (box.minpos.y + box.maxpos.y) * 0.5f,
                      (box.minpos.z + box.maxpos.z) * 0.5f};
    const f32 d[3] = {box.maxpos.x - c[0], box.maxpos.y - c[1], box.maxpos.z - c[2]};
    out->pos.x = c[0];
    out->pos.y = c[1];
    out->pos.z = c[2];
    out->r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return out;
}

const ZtGeometry* ZtGeomAABB4::copy(const ZtGeometry* source) {
    mAABB4 = static_cast<const ZtGeomAABB4*>(source)->mAABB4;
    return source;
}
