#include "framework/geometry/ZtGeomSphere.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <cmath>

ZT_DEFINE_CLASS(ZtGeomSphere, ZtGeomConvex, 0, 0);

ZtGeomSphere::~ZtGeomSphere() = default;

void ZtGeomSphere::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mSphere.pos", 0x20000023, this, &mSphere.pos));
    list->addProperty(ZtProperty::member("mSphere.r", 0x2000000C, this, &mSphere.r));
    list->addProperty(ZtProperty::member("mSphere", ZtProperty::TYPE_SPHERE, this, &mSphere));
}

void ZtGeomSphere::load(ZtStreamReader* reader) {
    mSphere.pos.x = reader->readF32();
    mSphere.pos.y = reader->readF32();
    mSphere.pos.z = reader->readF32();
    mSphere.r = reader->readF32();
}

void ZtGeomSphere::save(ZtStreamWriter* writer) const {
    writeF32Bits(writer, mSphere.pos.x);
    writeF32Bits(writer, mSphere.pos.y);
    writeF32Bits(writer, mSphere.pos.z);
    writeF32Bits(writer, mSphere.r);
}

ZtAABB* ZtGeomSphere::getAABB(ZtAABB* out) const {
    const ZtSphere& s = mSphere;
    out->minpos = ZtVector3(s.pos.x - s.r, s.pos.y - s.r, s.pos.z - s.r);
    out->maxpos = ZtVector3(s.pos.x + s.r, s.pos.y + s.r, s.pos.z + s.r);
    return out;
}

ZtSphere* ZtGeomSphere::getBoundingSphere(ZtSphere* out) const {
    *out = mSphere;
    return out;
}

bool ZtGeomSphere::isDegenerate() const { return mSphere.r < ZtCollision::EPSILON; }

const ZtMatrix* ZtGeomSphere::transform(const ZtGeometry* source, const ZtMatrix* m) {
    const ZtGeomSphere* src = ztCast<ZtGeomSphere>(source);
    if (src == nullptr) return m; // only a sphere can be carried into a sphere
    const ZtSphere s = src->mSphere;
    mSphere.pos = ZtGeomMath::transformPoint(*m, s.center());
    mSphere.r = s.r * std::sqrt(ZtGeomMath::largestRowLengthSq(*m));
    return m;
}

const ZtGeometry* ZtGeomSphere::copy(const ZtGeometry* source) {
    if (const ZtGeomSphere* src = ztCast<ZtGeomSphere>(source)) mSphere = src->mSphere;
    return source;
}

ZtVector3* ZtGeomSphere::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    const ZtSphere& s = mSphere;
    out->x = s.pos.x + dir->x * s.r;
    out->y = s.pos.y + dir->y * s.r;
    out->z = s.pos.z + dir->z * s.r;
    out->w = s.r;
    return out;
}

ZtVector3* ZtGeomSphere::getCenter(ZtVector3* out) const {
    out->x = mSphere.pos.x;
    out->y = mSphere.pos.y;
    out->z = mSphere.pos.z;
    out->w = mSphere.r;
    return out;
}

void ZtGeomSphere::scale(f32 s) {
    mSphere.pos.x *= s;
    mSphere.pos.y *= s;
    mSphere.pos.z *= s;
    mSphere.r *= s;
}

const ZtVector3* ZtGeomSphere::translate(const ZtVector3* v) {
    mSphere.pos.x += v->x;
    mSphere.pos.y += v->y;
    mSphere.pos.z += v->z;
    return v;
}
