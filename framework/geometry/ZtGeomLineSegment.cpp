#include "framework/geometry/ZtGeomLineSegment.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <initializer_list>

ZT_DEFINE_CLASS(ZtGeomLineSegment, ZtGeomConvex, 0, 0);

ZtGeomLineSegment::~ZtGeomLineSegment() = default;

void ZtGeomLineSegment::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mLineSegment.p0", 0x20000014, this, &mLineSegment.p0));
    list->addProperty(ZtProperty::member("mLineSegment.p1", 0x20000014, this, &mLineSegment.p1));
    list->addProperty(ZtProperty::member("mLineSegment", ZtProperty::TYPE_LINESEGMENT, this, &mLineSegment));
}

void ZtGeomLineSegment::load(ZtStreamReader* reader) {
    ZtVector3* const ends[2] = {&mLineSegment.p0, &mLineSegment.p1};
    readInterleaved(reader, ends, 2);
}

void ZtGeomLineSegment::save(ZtStreamWriter* writer) const {
    const ZtVector3* const ends[2] = {&mLineSegment.p0, &mLineSegment.p1};
    writeInterleaved(writer, ends, 2);
}

ZtAABB* ZtGeomLineSegment::getAABB(ZtAABB* out) const {
    const ZtLineSegment& s = mLineSegment;
    out->minpos = ZtVector3(std::min(s.p0.x, s.p1.x), std::min(s.p0.y, s.p1.y), std::min(s.p0.z, s.p1.z));
    out->maxpos = ZtVector3(std::max(s.p0.x, s.p1.x), std::max(s.p0.y, s.p1.y), std::max(s.p0.z, s.p1.z));
    return out;
}

ZtSphere* ZtGeomLineSegment::getBoundingSphere(ZtSphere* out) const {
    const ZtLineSegment& s = mLineSegment;
    out->pos = (s.p0 + s.p1) * 0.5f;
    out->r = (s.p1 - s.p0).length() * 0.5f;
    return out;
}

bool ZtGeomLineSegment::isDegenerate() const {
    const ZtVector3 d = mLineSegment.p1 - mLineSegment.p0;
    return d.dot(d) < ZtCollision::EPSILON;
}

const ZtMatrix* ZtGeomLineSegment::transform(const ZtGeometry* source, const ZtMatrix* m) {
    const ZtGeomLineSegment* src = ztCast<ZtGeomLineSegment>(source);
    if (src == nullptr) return m; // only a segment can be carried into a segment
    const ZtLineSegment s = src->mLineSegment;
    mLineSegment.p0 = ZtGeomMath::transformPoint(*m, s.p0);
    mLineSegment.p1 = ZtGeomMath::transformPoint(*m, s.p1);
    return m;
}

const ZtGeometry* ZtGeomLineSegment::copy(const ZtGeometry* source) {
    if (const ZtGeomLineSegment* src = ztCast<ZtGeomLineSegment>(source)) {
        const ZtLineSegment& s = src->mLineSegment;
        mLineSegment.p0 = ZtVector3(s.p0.x, s.p0.y, s.p0.z);
        mLineSegment.p1 = ZtVector3(s.p1.x, s.p1.y, s.p1.z);
    }
    return source;
}

ZtVector3* ZtGeomLineSegment::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    const ZtLineSegment& s = mLineSegment;
    *out = s.p0.dot(*dir) > s.p1.dot(*dir) ? s.p0 : s.p1;
    return out;
}

const ZtVector3* ZtGeomLineSegment::translate(const ZtVector3* v) {
    for (ZtVector3* p : {&mLineSegment.p0, &mLineSegment.p1}) {
        p->x += v->x;
        p->y += v->y;
        p->z += v->z;
    }
    return v;
}
