// The round zone shapes: sphere, capsule, cylinder and cone.

#include "collision/zone/nZoneShapes.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtGeometry.h"

#include <cmath>

ZT_DEFINE_CLASS(nZone::ShapeInfoSphere, nZone::ShapeInfoBase, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoCapsule, nZone::ShapeInfoBase, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoCylinder, nZone::ShapeInfoBase, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoCone, nZone::ShapeInfoBase, 0, 0);

namespace nZone {

namespace {

// 1 inside ri, 0 at and beyond ro, linear in between; 0 when the band has
// no width.
f32 roundDecay(f32 distSq, f32 ro, f32 factor) {
    const f32 ri = factor * ro;
    if (distSq >= ro * ro) return 0.f;
    if (distSq <= ri * ri) return 1.f;
    const f32 band = ro - ri;
    if (!(band > 0.f)) return 0.f;
    return clampWeight(1.f - (std::sqrt(distSq) - ri) / band);
}

// The segment-shape parts shared by the capsule and the cylinder.
template <class Record>
void loadSegment(RecordReader& in, Record& out) {
    in.readVector(&out.p0);
    in.readVector(&out.p1);
    out.r = in.readF32();
    for (u32 i = 0; i < 3; ++i) in.readF32();
}

template <class Record>
void saveSegment(ZtStreamWriter* writer, const Record& r) {
    writeVector(writer, r.p0);
    writeVector(writer, r.p1);
    writer->writeF32(r.r);
    for (u32 i = 0; i < 3; ++i) writer->writeF32(0.f);
}

template <class Record>
void segmentAABB(const Record& r, ZtAABB* out) {
    const ZtVector3 grow(r.r, r.r, r.r);
    out->minpos = vmin(r.p0, r.p1) - grow;
    out->maxpos = vmax(r.p0, r.p1) + grow;
}

template <class Record>
void segmentSphere(const Record& r, ZtSphere* out) {
    out->pos = (r.p0 + r.p1) * 0.5f;
    out->r = (r.p1 - r.p0).length() * 0.5f + r.r;
}

// About the midpoint c: p0 = c + R(p0 - c), p1 = c - R(p0 - c).
template <class Record>
void rotateSegment(const Record& in, Record& out, const ZtMatrix& m) {
    const ZtVector3 c = (in.p0 + in.p1) * 0.5f;
    const ZtVector3 h = rotateVector(m, in.p0 - c);
    out.p0 = c + h;
    out.p1 = c - h;
}

template <class Record>
void transformSegment(const Record& in, Record& out, const ZtMatrix& m) {
    const f32 k = largestRowLength(m);
    out.p0 = transformPoint(m, in.p0);
    out.p1 = transformPoint(m, in.p1);
    out.r = in.r * k;
}

template <class Record>
void translateSegment(Record& r, const ZtVector3& v) {
    r.p0 = r.p0 + v;
    r.p1 = r.p1 + v;
}

template <class Record>
f32 segmentDecay(const Record& r, const ZtVector3* p, f32 factor) {
    const ZtLineSegment seg{r.p0, r.p1};
    return roundDecay(ZtCollision::distSqLineSegmentPoint(&seg, p), r.r, factor);
}

} // namespace

// ===========================================================================
// ShapeInfoSphere

ShapeInfoSphere::ShapeInfoSphere() {
    mSphere.pos = ZtVector3(0.f, 50.f, 0.f);
    mSphere.r = 50.f;
}

ShapeInfoSphere::~ShapeInfoSphere() = default;

void ShapeInfoSphere::registerProperties(ZtPropertyList* list) {
    ShapeInfoBase::registerProperties(list);
    list->addProperty(ZtProperty::member("mSphere", 0x2Du, this, &mSphere));
}

bool ShapeInfoSphere::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    mDecay = src->mDecay;
    mSphere = static_cast<const ShapeInfoSphere*>(src)->mSphere;
    return true;
}

const ZtVector3* ShapeInfoSphere::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoSphere::translate(const ZtVector3* v) {
    mSphere.pos = mSphere.center() + *v;
    return v;
}

u32 ShapeInfoSphere::getType() const { return TYPE_SPHERE; }
bool ShapeInfoSphere::checkPoint(const ZtVector3* p) const { return ZtCollision::testSpherePoint(&mSphere, p); }
bool ShapeInfoSphere::checkLineSegment(const ZtLineSegment* s) const {
    return ZtCollision::testSphereLineSegment(&mSphere, s);
}
bool ShapeInfoSphere::checkGeometry(const ZtGeometry* g) const { return g != nullptr && g->testSphere(&mSphere); }
bool ShapeInfoSphere::checkAABB(const ZtAABB* b) const { return ZtCollision::testAABBSphere(b, &mSphere); }

bool ShapeInfoSphere::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const bool inside = ZtCollision::contactSpherePoint(&mSphere, p, out);
    out->t = 0.f;
    return inside;
}

bool ShapeInfoSphere::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    ZtSphere s;
    s.pos.x = in.readF32();
    s.pos.y = in.readF32();
    s.pos.z = in.readF32();
    s.r = in.readF32();
    if (!in.ok()) return false;
    mSphere = s;
    return true;
}

void ShapeInfoSphere::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    writer->writeF32(mSphere.pos.x);
    writer->writeF32(mSphere.pos.y);
    writer->writeF32(mSphere.pos.z);
    writer->writeF32(mSphere.r);
}

bool ShapeInfoSphere::hasAABB() const { return true; }

ZtAABB* ShapeInfoSphere::getAABB(ZtAABB* out) const {
    const ZtVector3 r(mSphere.r, mSphere.r, mSphere.r);
    out->minpos = mSphere.center() - r;
    out->maxpos = mSphere.center() + r;
    return out;
}

bool ShapeInfoSphere::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoSphere::getBoundingSphere(ZtSphere* out) const {
    *out = mSphere;
    return out;
}

ZtVector3* ShapeInfoSphere::getCenterPos(ZtVector3* out) const {
    *out = mSphere.center();
    return out;
}

void ShapeInfoSphere::setCenterPos(const ZtVector3* c) { mSphere.pos = ZtVector3(c->x, c->y, c->z); }

ShapeInfoBase* ShapeInfoSphere::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoSphere*>(out);
    o->mSphere.pos = mSphere.center() + *v;
    o->mSphere.r = mSphere.r;
    return out;
}

ShapeInfoBase* ShapeInfoSphere::getRotated(ShapeInfoBase* out, const ZtMatrix*) const { return out; }
void ShapeInfoSphere::rotate(const ZtMatrix*) {}

ShapeInfoBase* ShapeInfoSphere::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoSphere*>(out);
    o->mSphere.pos = transformPoint(*m, mSphere.center());
    o->mSphere.r = mSphere.r * largestRowLength(*m);
    return out;
}

void ShapeInfoSphere::transform(const ZtMatrix* m) { getTransformed(this, m); }

f32 ShapeInfoSphere::calcDecayWeight(const ZtVector3* p) const {
    if (isHardEdge()) return checkPoint(p) ? 1.f : 0.f;
    const ZtVector3 d = *p - mSphere.center();
    return roundDecay(d.dot(d), mSphere.r, innerFactor());
}

// ===========================================================================
// ShapeInfoCapsule and ShapeInfoCylinder: the same record layout.

#define ZT_ZONE_SEGMENT_SHAPE(Class, Member, Type)                                                             \
    bool Class::copy(const ShapeInfoBase* src) {                                                                \
        if (!isSameKind(src)) return false;                                                                    \
        mDecay = src->mDecay;                                                                                  \
        Member = static_cast<const Class*>(src)->Member;                                                       \
        return true;                                                                                           \
    }                                                                                                          \
    const ZtVector3* Class::offset(const ZtVector3* v) { return translate(v); }                                \
    const ZtVector3* Class::translate(const ZtVector3* v) {                                                    \
        translateSegment(Member, *v);                                                                          \
        return v;                                                                                              \
    }                                                                                                          \
    u32 Class::getType() const { return Type; }                                                                \
    bool Class::load(ZtStreamReader* reader) {                                                                 \
        if (!loadPrefix(reader)) return false;                                                                 \
        RecordReader in(reader);                                                                               \
        auto record = Member;                                                                                  \
        loadSegment(in, record);                                                                               \
        if (!in.ok()) return false;                                                                            \
        Member = record;                                                                                       \
        return true;                                                                                           \
    }                                                                                                          \
    void Class::save(ZtStreamWriter* writer) const {                                                           \
        savePrefix(writer);                                                                                    \
        saveSegment(writer, Member);                                                                           \
    }                                                                                                          \
    bool Class::hasAABB() const { return true; }                                                               \
    bool Class::hasBoundingSphere() const { return true; }                                                     \
    ZtSphere* Class::getBoundingSphere(ZtSphere* out) const {                                                  \
        segmentSphere(Member, out);                                                                            \
        return out;                                                                                            \
    }                                                                                                          \
    ZtVector3* Class::getCenterPos(ZtVector3* out) const {                                                     \
        *out = (Member.p0 + Member.p1) * 0.5f;                                                                 \
        return out;                                                                                            \
    }                                                                                                          \
    void Class::setCenterPos(const ZtVector3* c) {                                                             \
        ZtVector3 centre;                                                                                      \
        getCenterPos(&centre);                                                                                 \
        translateSegment(Member, *c - centre);                                                                 \
    }                                                                                                          \
    ShapeInfoBase* Class::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {                        \
        if (!isSameKind(out)) return out;                                                                      \
        auto& o = static_cast<Class*>(out)->Member;                                                            \
        o.p0 = Member.p0 + *v;                                                                                 \
        o.p1 = Member.p1 + *v;                                                                                 \
        o.r = Member.r;                                                                                        \
        return out;                                                                                            \
    }                                                                                                          \
    ShapeInfoBase* Class::getRotated(ShapeInfoBase* out, const ZtMatrix* m) const {                            \
        if (!isSameKind(out)) return out;                                                                      \
        rotateSegment(Member, static_cast<Class*>(out)->Member, *m);                                           \
        return out;                                                                                            \
    }                                                                                                          \
    void Class::rotate(const ZtMatrix* m) { rotateSegment(Member, Member, *m); }                               \
    ShapeInfoBase* Class::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {                        \
        if (!isSameKind(out)) return out;                                                                      \
        transformSegment(Member, static_cast<Class*>(out)->Member, *m);                                        \
        return out;                                                                                            \
    }                                                                                                          \
    void Class::transform(const ZtMatrix* m) { transformSegment(Member, Member, *m); }                         \
    f32 Class::calcDecayWeight(const ZtVector3* p) const {                                                     \
        if (isHardEdge()) return checkPoint(p) ? 1.f : 0.f;                                                    \
        return segmentDecay(Member, p, innerFactor());                                                         \
    }

ShapeInfoCapsule::ShapeInfoCapsule() {
    mCapsule.p0 = ZtVector3(-50.f, 50.f, 0.f);
    mCapsule.p1 = ZtVector3(50.f, 50.f, 0.f);
    mCapsule.r = 50.f;
}

ShapeInfoCapsule::~ShapeInfoCapsule() = default;

void ShapeInfoCapsule::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::member("Position0", 0x20014u, this, &mCapsule.p0));
    list->addProperty(P::member("Position1", 0x20014u, this, &mCapsule.p1));
    list->addProperty(P::member("Radius", 0x2000Cu, this, &mCapsule.r));
    list->addProperty(P::member("mCapsule", 0x2Eu, this, &mCapsule));
}

ZT_ZONE_SEGMENT_SHAPE(ShapeInfoCapsule, mCapsule, TYPE_CAPSULE)

bool ShapeInfoCapsule::checkPoint(const ZtVector3* p) const { return ZtCollision::testCapsulePoint(&mCapsule, p); }
bool ShapeInfoCapsule::checkLineSegment(const ZtLineSegment* s) const {
    return ZtCollision::testCapsuleLineSegment(&mCapsule, s);
}
bool ShapeInfoCapsule::checkGeometry(const ZtGeometry* g) const { return g != nullptr && g->testCapsule(&mCapsule); }
bool ShapeInfoCapsule::checkAABB(const ZtAABB* b) const { return ZtCollision::testCapsuleAABB(&mCapsule, b); }

bool ShapeInfoCapsule::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const bool inside = ZtCollision::contactCapsulePoint(&mCapsule, p, out);
    out->t = 0.f;
    return inside;
}

ZtAABB* ShapeInfoCapsule::getAABB(ZtAABB* out) const {
    segmentAABB(mCapsule, out);
    return out;
}

ShapeInfoCylinder::ShapeInfoCylinder() {
    mCylinder.p0 = ZtVector3(0.f, 100.f, 0.f);
    mCylinder.p1 = ZtVector3(0.f, 0.f, 0.f);
    mCylinder.r = 50.f;
}

ShapeInfoCylinder::~ShapeInfoCylinder() = default;

void ShapeInfoCylinder::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::member("Position0", 0x20014u, this, &mCylinder.p0));
    list->addProperty(P::member("Position1", 0x20014u, this, &mCylinder.p1));
    list->addProperty(P::member("Radius", 0x2000Cu, this, &mCylinder.r));
    list->addProperty(P::member("mCylinder", 0x31u, this, &mCylinder));
}

ZT_ZONE_SEGMENT_SHAPE(ShapeInfoCylinder, mCylinder, TYPE_CYLINDER)

#undef ZT_ZONE_SEGMENT_SHAPE

bool ShapeInfoCylinder::checkPoint(const ZtVector3* p) const { return ZtCollision::testCylinderPoint(&mCylinder, p); }
bool ShapeInfoCylinder::checkLineSegment(const ZtLineSegment* s) const {
    return ZtCollision::testCylinderLineSegment(&mCylinder, s);
}
bool ShapeInfoCylinder::checkGeometry(const ZtGeometry* g) const {
    return g != nullptr && g->testCylinder(&mCylinder);
}
bool ShapeInfoCylinder::checkAABB(const ZtAABB* b) const { return ZtCollision::testCylinderAABB(&mCylinder, b); }

bool ShapeInfoCylinder::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const bool inside = ZtCollision::contactCylinderPoint(&mCylinder, p, out);
    out->t = 0.f;
    return inside;
}

ZtAABB* ShapeInfoCylinder::getAABB(ZtAABB* out) const {
    // The caps are discs: along each world axis a disc reaches
    // r * sqrt(1 - a_i^2) from its centre, a the unit axis.
    ZtVector3 a = mCylinder.p1 - mCylinder.p0;
    const f32 len = a.length();
    ZtVector3 reach(mCylinder.r, mCylinder.r, mCylinder.r);
    if (len >= ZtCollision::EPSILON) {
        a = a * (1.f / len);
        const auto side = [&](f32 c) {
            const f32 s = 1.f - c * c;
            return mCylinder.r * std::sqrt(s > 0.f ? s : 0.f);
        };
        reach = ZtVector3(side(a.x), side(a.y), side(a.z));
    }
    out->minpos = vmin(mCylinder.p0, mCylinder.p1) - reach;
    out->maxpos = vmax(mCylinder.p0, mCylinder.p1) + reach;
    return out;
}

// ===========================================================================
// ShapeInfoCone

ShapeInfoCone::ShapeInfoCone() : mHeight(100.f), mTopRadius(100.f), mPos(), mBottomRadius(50.f) {}

ShapeInfoCone::~ShapeInfoCone() = default;

namespace {
f32 getConeHeight(ShapeInfoCone* s) { return s->getHeight(); }
void setConeHeight(ShapeInfoCone* s, f32 h) { s->setHeight(h); }
} // namespace

void ShapeInfoCone::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::member("mPos", 0x14u, this, &mPos));
    list->addProperty(P::accessor<&getConeHeight, &setConeHeight>("mHeight", 0xCu, this));
    list->addProperty(P::member("mTopRadius", 0xCu, this, &mTopRadius));
    list->addProperty(P::member("mBottomRadius", 0xCu, this, &mBottomRadius));
}

bool ShapeInfoCone::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    const auto* o = static_cast<const ShapeInfoCone*>(src);
    mDecay = o->mDecay;
    mPos = o->mPos;
    mHeight = o->mHeight;
    mTopRadius = o->mTopRadius;
    mBottomRadius = o->mBottomRadius;
    return true;
}

const ZtVector3* ShapeInfoCone::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoCone::translate(const ZtVector3* v) {
    mPos = mPos + *v;
    return v;
}

u32 ShapeInfoCone::getType() const { return TYPE_CONE; }

bool ShapeInfoCone::checkPoint(const ZtVector3* p) const {
    if (p->y < mPos.y || p->y > mPos.y + mHeight) return false;
    const f32 dx = p->x - mPos.x, dz = p->z - mPos.z;
    const f32 dSq = dx * dx + dz * dz;
    const f32 big = largerRadius();
    if (dSq > big * big) return false;
    if (mHeight <= ZtCollision::EPSILON) return true;
    const f32 r = (p->y - mPos.y) / mHeight * (mTopRadius - mBottomRadius) + mBottomRadius;
    return r * r >= dSq;
}

bool ShapeInfoCone::checkLineSegment(const ZtLineSegment*) const { return false; }
bool ShapeInfoCone::checkGeometry(const ZtGeometry*) const { return false; }

bool ShapeInfoCone::checkAABB(const ZtAABB* b) const {
    ZtAABB own;
    getAABB(&own);
    return own.minpos.x <= b->maxpos.x && b->minpos.x <= own.maxpos.x && own.minpos.y <= b->maxpos.y &&
           b->minpos.y <= own.maxpos.y && own.minpos.z <= b->maxpos.z && b->minpos.z <= own.maxpos.z;
}

bool ShapeInfoCone::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const f32 dx = p->x - mPos.x, dz = p->z - mPos.z;
    const f32 L = std::sqrt(dx * dx + dz * dz);
    // Unit horizontal direction from the axis towards p (x when on the axis).
    const f32 ux = L >= ZtCollision::EPSILON ? dx / L : 1.f;
    const f32 uz = L >= ZtCollision::EPSILON ? dz / L : 0.f;
    const f32 baseY = mPos.y, topY = mPos.y + mHeight;
    const auto radiusAt = [&](f32 t) { return mHeight > ZtCollision::EPSILON ? mBottomRadius + (mTopRadius - mBottomRadius) * t : largerRadius(); };
    const auto discPoint = [&](f32 y, f32 R) {
        const f32 l = L <= R ? L : R;
        return ZtVector3(mPos.x + ux * l, y, mPos.z + uz * l);
    };
    const auto finish = [&](const ZtVector3& point, f32 distance, bool inside) {
        const ZtVector3 n = unitOrSame(*p - point);
        out->set(point, n, distance, 0.f, inside ? 1 : 0);
        return inside;
    };
    if (p->y > topY || p->y < baseY) {
        const bool above = p->y > topY;
        const ZtVector3 point = discPoint(above ? topY : baseY, above ? mTopRadius : mBottomRadius);
        return finish(point, (*p - point).length(), false);
    }
    const f32 t = mHeight > ZtCollision::EPSILON ? (p->y - baseY) / mHeight : 0.f;
    const f32 r = radiusAt(t);
    if (r < L) {
        const ZtVector3 point(mPos.x + ux * r, p->y, mPos.z + uz * r);
        return finish(point, L - r, false);
    }
    // Inside: the side straight out, or the nearer end above or below.
    const ZtVector3 side(mPos.x + ux * r, p->y, mPos.z + uz * r);
    const f32 sideDist = r - L;
    ZtVector3 vertical;
    const f32 smaller = mTopRadius < mBottomRadius ? mTopRadius : mBottomRadius;
    if (L <= smaller || mHeight <= ZtCollision::EPSILON) {
        vertical = ZtVector3(p->x, t <= 0.5f ? baseY : topY, p->z);
    } else {
        // Where the vertical line through p meets the slanted side.
        const f32 ts = (L - mBottomRadius) / (mTopRadius - mBottomRadius);
        if (ts <= 0.f) vertical = ZtVector3(p->x, baseY, p->z);
        else if (ts >= 1.f) vertical = ZtVector3(p->x, topY, p->z);
        else vertical = ZtVector3(p->x, baseY + ts * mHeight, p->z);
    }
    const f32 vertDist = std::fabs(vertical.y - p->y);
    const bool useSide = sideDist <= vertDist;
    return finish(useSide ? side : vertical, -(useSide ? sideDist : vertDist), true);
}

bool ShapeInfoCone::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    const f32 height = in.readF32();
    const f32 top = in.readF32();
    ZtVector3 pos;
    in.readVector(&pos);
    const f32 bottom = in.readF32();
    if (!in.ok()) return false;
    mHeight = height;
    mTopRadius = top;
    mPos = pos;
    mBottomRadius = bottom;
    return true;
}

void ShapeInfoCone::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    writer->writeF32(mHeight);
    writer->writeF32(mTopRadius);
    writeVector(writer, mPos);
    writer->writeF32(mBottomRadius);
}

bool ShapeInfoCone::hasAABB() const { return true; }

ZtAABB* ShapeInfoCone::getAABB(ZtAABB* out) const {
    const f32 R = largerRadius();
    out->minpos = ZtVector3(mPos.x - R, mPos.y, mPos.z - R);
    out->maxpos = ZtVector3(mPos.x + R, mPos.y + mHeight, mPos.z + R);
    return out;
}

bool ShapeInfoCone::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoCone::getBoundingSphere(ZtSphere* out) const {
    ZtVector3 c;
    getCenterPos(&c);
    out->pos = c;
    out->r = mHeight * 0.5f + largerRadius();
    return out;
}

ZtVector3* ShapeInfoCone::getCenterPos(ZtVector3* out) const {
    *out = ZtVector3(mPos.x, mPos.y + mHeight * 0.5f, mPos.z);
    return out;
}

void ShapeInfoCone::setCenterPos(const ZtVector3* c) {
    ZtVector3 centre;
    getCenterPos(&centre);
    mPos = mPos + (*c - centre);
}

ShapeInfoBase* ShapeInfoCone::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    static_cast<ShapeInfoCone*>(out)->mPos = mPos + *v;
    return out;
}

ShapeInfoBase* ShapeInfoCone::getRotated(ShapeInfoBase* out, const ZtMatrix*) const { return out; }
void ShapeInfoCone::rotate(const ZtMatrix*) {}

ShapeInfoBase* ShapeInfoCone::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoCone*>(out);
    const ZtVector3 base = transformPoint(*m, mPos);
    const ZtVector3 top = transformPoint(*m, mPos + ZtVector3(0.f, mHeight, 0.f));
    const f32 k = largestRowLength(*m);
    o->mPos = base;
    o->mHeight = std::fabs(top.y - base.y);
    o->mTopRadius = mTopRadius * k;
    o->mBottomRadius = mBottomRadius * k;
    return out;
}

void ShapeInfoCone::transform(const ZtMatrix* m) { getTransformed(this, m); }

f32 ShapeInfoCone::calcDecayWeight(const ZtVector3* p) const {
    if (isHardEdge()) return checkPoint(p) ? 1.f : 0.f;
    // A cone without height has no band to fall off in.
    if (!(mHeight > ZtCollision::EPSILON)) return 0.f;
    const f32 t = (p->y - mPos.y) / mHeight;
    const f32 ro = mTopRadius * t + mBottomRadius * (1.f - t);
    const f32 ri = innerFactor() * ro;
    const ZtLineSegment axis{mPos, mPos + ZtVector3(0.f, mHeight, 0.f)};
    const f32 dSq = ZtCollision::distSqLineSegmentPoint(&axis, p);
    if (ri >= 0.f && dSq <= ri * ri) return 1.f;
    const f32 band = ro - ri;
    if (!(band > 0.f)) return 0.f;
    return clampWeight(1.f - (std::sqrt(dSq) - ri) / band);
}

} // namespace nZone
