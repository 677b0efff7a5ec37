#include "framework/geometry/ZtGeomCylinder.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

ZT_DEFINE_CLASS(ZtGeomCylinder, ZtGeomConvex, 0, 0);

ZtGeomCylinder::ZtGeomCylinder(const ZtCylinder& cylinder) : ZtGeomCylinder() {
    mCylinder.p0 = ZtVector3(cylinder.p0.x, cylinder.p0.y, cylinder.p0.z);
    mCylinder.p1 = ZtVector3(cylinder.p1.x, cylinder.p1.y, cylinder.p1.z);
    mCylinder.r = cylinder.r;
}

ZtGeomCylinder::~ZtGeomCylinder() = default;

void ZtGeomCylinder::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mCylinder", ZtProperty::TYPE_CYLINDER, this, &mCylinder));
}

void ZtGeomCylinder::load(ZtStreamReader* reader) {
    ZtVector3* const ends[2] = {&mCylinder.p0, &mCylinder.p1};
    readInterleaved(reader, ends, 2);
    mCylinder.r = reader->readF32();
}

void ZtGeomCylinder::save(ZtStreamWriter* writer) const {
    const ZtVector3* const ends[2] = {&mCylinder.p0, &mCylinder.p1};
    writeInterleaved(writer, ends, 2);
    writeF32Bits(writer, mCylinder.r);
}

ZtAABB* ZtGeomCylinder::getAABB(ZtAABB* out) const {
    const ZtCylinder& c = mCylinder;
    out->minpos = ZtVector3(std::min(c.p0.x, c.p1.x) - c.r, std::min(c.p0.y, c.p1.y) - c.r,
                            std::min(c.p0.z, c.p1.z) - c.r);
    out->maxpos = ZtVector3(std::max(c.p0.x, c.p1.x) + c.r, std::max(c.p0.y, c.p1.y) + c.r,
                            std::max(c.p0.z, c.p1.z) + c.r);
    return out;
}

ZtSphere* ZtGeomCylinder::getBoundingSphere(ZtSphere* out) const {
    const ZtCylinder& c = mCylinder;
    out->pos = (c.p0 + c.p1) * 0.5f;
    out->r = (c.p1 - c.p0).length() * 0.5f + c.r;
    return out;
}

const ZtMatrix* ZtGeomCylinder::transform(const ZtGeometry* source, const ZtMatrix* m) {
    const ZtGeomCylinder* src = ztCast<ZtGeomCylinder>(source);
    if (src == nullptr) return m; // only a cylinder can be carried into a cylinder
    const ZtCylinder c = src->mCylinder;
    mCylinder.p0 = ZtGeomMath::transformPoint(*m, c.p0);
    mCylinder.p1 = ZtGeomMath::transformPoint(*m, c.p1);
    mCylinder.r = c.r * std::sqrt(ZtGeomMath::largestRowLengthSq(*m));
    return m;
}

const ZtGeometry* ZtGeomCylinder::copy(const ZtGeometry* source) {
    if (const ZtGeomCylinder* src = ztCast<ZtGeomCylinder>(source)) {
        const ZtCylinder& c = src->mCylinder;
        mCylinder.p0 = ZtVector3(c.p0.x, c.p0.y, c.p0.z);
        mCylinder.p1 = ZtVector3(c.p1.x, c.p1.y, c.p1.z);
        mCylinder.r = c.r;
    }
    return source;
}

ZtVector3* ZtGeomCylinder::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    const ZtCylinder& c = mCylinder;
    const ZtVector3 d(dir->x, dir->y, dir->z);
    const ZtVector3& disc = c.p0.dot(d) > c.p1.dot(d) ? c.p0 : c.p1;
    ZtVector3 axis = c.p1 - c.p0;
    axis.normalize(); // left as it is below EPSILON
    ZtVector3 radial = d - axis * d.dot(axis);
    radial.normalize(); // left as it is below EPSILON
    *out = ZtVector3(disc.x + radial.x * c.r, disc.y + radial.y * c.r, disc.z + radial.z * c.r);
    return out;
}

ZtVector3* ZtGeomCylinder::getCenter(ZtVector3* out) const {
    *out = (mCylinder.p0 + mCylinder.p1) * 0.5f;
    return out;
}

void ZtGeomCylinder::scale(f32 s) {
    for (ZtVector3* p : {&mCylinder.p0, &mCylinder.p1}) {
        p->x *= s;
        p->y *= s;
        p->z *= s;
    }
    mCylinder.r *= s;
}

const ZtVector3* ZtGeomCylinder::translate(const ZtVector3* v) {
    for (ZtVector3* p : {&mCylinder.p0, &mCylinder.p1}) {
        p->x += v->x;
        p->y += v->y;
        p->z += v->z;
        p->w = 0.f;
    }
    return v;
}
