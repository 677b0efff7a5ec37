#include "framework/geometry/ZtGeomCapsule.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

ZT_DEFINE_CLASS(ZtGeomCapsule, ZtGeomConvex, 0, 0);

ZtGeomCapsule::~ZtGeomCapsule() = default;

void ZtGeomCapsule::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mCapsule.p0", 0x20000014, this, &mCapsule.p0));
    list->addProperty(ZtProperty::member("mCapsule.p1", 0x20000014, this, &mCapsule.p1));
    list->addProperty(ZtProperty::member("mCapsule.r", 0x2000000C, this, &mCapsule.r));
    list->addProperty(ZtProperty::member("mCapsule", ZtProperty::TYPE_CAPSULE, this, &mCapsule));
}

void ZtGeomCapsule::load(ZtStreamReader* reader) {
    ZtVector3* const ends[2] = {&mCapsule.p0, &mCapsule.p1};
    readInterleaved(reader, ends, 2);
    mCapsule.r = reader->readF32();
}

void ZtGeomCapsule::save(ZtStreamWriter* writer) const {
    const ZtVector3* const ends[2] = {&mCapsule.p0, &mCapsule.p1};
    writeInterleaved(writer, ends, 2);
    writeF32Bits(writer, mCapsule.r);
}

ZtAABB* ZtGeomCapsule::getAABB(ZtAABB* out) const {
    const ZtCapsule& c = mCapsule;
    out->minpos = ZtVector3(std::min(c.p0.x, c.p1.x) - c.r, std::min(c.p0.y, c.p1.y) - c.r,
                            std::min(c.p0.z, c.p1.z) - c.r);
    out->maxpos = ZtVector3(std::max(c.p0.x, c.p1.x) + c.r, std::max(c.p0.y, c.p1.y) + c.r,
                            std::max(c.p0.z, c.p1.z) + c.r);
    return out;
}

ZtSphere* ZtGeomCapsule::getBoundingSphere(ZtSphere* out) const {
    const ZtCapsule& c = mCapsule;
    out->pos = (c.p0 + c.p1) * 0.5f;
    out->r = (c.p1 - c.p0).length() * 0.5f + c.r;
    return out;
}

const ZtMatrix* ZtGeomCapsule::transform(const ZtGeometry* source, const ZtMatrix* m) {
    const ZtGeomCapsule* src = ztCast<ZtGeomCapsule>(source);
    if (src == nullptr) return m; // only a capsule can be carried into a capsule
    const ZtCapsule c = src->mCapsule;
    mCapsule.p0 = ZtGeomMath::transformPoint(*m, c.p0);
    mCapsule.p1 = ZtGeomMath::transformPoint(*m, c.p1);
    mCapsule.r = c.r * std::sqrt(ZtGeomMath::largestRowLengthSq(*m));
    return m;
}

const ZtGeometry* ZtGeomCapsule::copy(const ZtGeometry* source) {
    if (const ZtGeomCapsule* src = ztCast<ZtGeomCapsule>(source)) {
        const ZtCapsule& c = src->mCapsule;
        mCapsule.p0 = ZtVector3(c.p0.x, c.p0.y, c.p0.z);
        mCapsule.p1 = ZtVector3(c.p1.x, c.p1.y, c.p1.z);
        mCapsule.r = c.r;
    }
    return source;
}

ZtVector3* ZtGeomCapsule::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    const ZtCapsule& c = mCapsule;
    const ZtVector3& end = c.p0.dot(*dir) > c.p1.dot(*dir) ? c.p0 : c.p1;
    *out = ZtVector3(end.x + dir->x * c.r, end.y + dir->y * c.r, end.z + dir->z * c.r);
    return out;
}

ZtVector3* ZtGeomCapsule::getCenter(ZtVector3* out) const {
    *out = (mCapsule.p0 + mCapsule.p1) * 0.5f;
    return out;
}

void ZtGeomCapsule::scale(f32 s) {
    for (ZtVector3* p : {&mCapsule.p0, &mCapsule.p1}) {
        p->x *= s;
        p->y *= s;
        p->z *= s;
    }
    mCapsule.r *= s;
}

const ZtVector3* ZtGeomCapsule::translate(const ZtVector3* v) {
    for (ZtVector3* p : {&mCapsule.p0, &mCapsule.p1}) {
        p->x += v->x;
        p->y += v->y;
        p->z += v->z;
    }
    return v;
}
