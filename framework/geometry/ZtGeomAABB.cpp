#include "framework/geometry/ZtGeomAABB.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <initializer_list>

ZT_DEFINE_CLASS(ZtGeomAABB, ZtGeomConvex, 0, 0);

ZtGeomAABB::~ZtGeomAABB() = default;

void ZtGeomAABB::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mAABB.minpos", 0x20000014, this, &mAABB.minpos));
    list->addProperty(ZtProperty::member("mAABB.maxpos", 0x20000014, this, &mAABB.maxpos));
    list->addProperty(ZtProperty::member("mAABB", ZtProperty::TYPE_AABB, this, &mAABB));
}

void ZtGeomAABB::load(ZtStreamReader* reader) {
    ZtVector3* const corners[2] = {&mAABB.minpos, &mAABB.maxpos};
    readInterleaved(reader, corners, 2);
}

void ZtGeomAABB::save(ZtStreamWriter* writer) const {
    const ZtVector3* const corners[2] = {&mAABB.minpos, &mAABB.maxpos};
    writeInterleaved(writer, corners, 2);
}

ZtAABB* ZtGeomAABB::getAABB(ZtAABB* out) const {
    *out = mAABB;
    return out;
}

ZtSphere* ZtGeomAABB::getBoundingSphere(ZtSphere* out) const {
    const ZtVector3 centre = (mAABB.minpos + mAABB.maxpos) * 0.5f;
    out->pos = centre;
    out->r = (mAABB.maxpos - centre).length();
    return out;
}

const ZtGeometry* ZtGeomAABB::copy(const ZtGeometry* source) {
    if (const ZtGeomAABB* src = ztCast<ZtGeomAABB>(source)) {
        const ZtAABB& b = src->mAABB;
        mAABB.minpos = ZtVector3(b.minpos.x, b.minpos.y, b.minpos.z);
        mAABB.maxpos = ZtVector3(b.maxpos.x, b.maxpos.y, b.maxpos.z);
    }
    return source;
}

ZtVector3* ZtGeomAABB::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    const ZtAABB& b = mAABB;
    out->x = dir->x > 0.f ? b.maxpos.x : b.minpos.x;
    out->y = dir->y > 0.f ? b.maxpos.y : b.minpos.y;
    out->z = dir->z > 0.f ? b.maxpos.z : b.minpos.z;
    out->w = b.minpos.w;
    return out;
}

ZtVector3* ZtGeomAABB::getCenter(ZtVector3* out) const {
    *out = (mAABB.minpos + mAABB.maxpos) * 0.5f;
    return out;
}

const ZtVector3* ZtGeomAABB::translate(const ZtVector3* v) {
    for (ZtVector3* p : {&mAABB.minpos, &mAABB.maxpos}) {
        p->x += v->x;
        p->y += v->y;
        p->z += v->z;
    }
    return v;
}
