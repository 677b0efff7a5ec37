// The oriented and the axis-aligned box zone shapes.

#include "collision/zone/nZoneShapes.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtGeometry.h"

#include <cmath>

ZT_DEFINE_CLASS(nZone::ShapeInfoOBB, nZone::ShapeInfoBase, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoAABB, nZone::ShapeInfoBase, 0, 0);

namespace nZone {

namespace {

ZtVector3 row(const ZtMatrix& m, u32 i) {
    ZtVector3 v(m.m[i][0], m.m[i][1], m.m[i][2]);
    v.w = m.m[i][3];
    return v;
}

void setRow(ZtMatrix& m, u32 i, const ZtVector3& v, f32 w) {
    m.m[i][0] = v.x;
    m.m[i][1] = v.y;
    m.m[i][2] = v.z;
    m.m[i][3] = w;
}

// The four-component row vector r times the 4x4 matrix m.
void mulRow4(f32 out[4], const f32 r[4], const ZtMatrix& m) {
    for (u32 j = 0; j < 4; ++j) out[j] = r[0] * m.m[0][j] + r[1] * m.m[1][j] + r[2] * m.m[2][j] + r[3] * m.m[3][j];
}

// The point where a ray from `from` along the unit `dir` leaves (or, from
// outside, enters) the box; false when it misses.
bool rayExitOBB(const ZtOBB& box, const ZtVector3& from, const ZtVector3& dir, ZtVector3* hit) {
    ZtRay ray{from, dir};
    f32 t = 0.f;
    ZtCollision::Contact onRay;
    if (!ZtCollision::contactRayOBB(&ray, &box, &t, &onRay, nullptr)) return false;
    *hit = onRay.point;
    return true;
}

bool rayExitAABB(const ZtAABB& box, const ZtVector3& from, const ZtVector3& dir, ZtVector3* hit) {
    ZtRay ray{from, dir};
    f32 t = 0.f;
    ZtCollision::Contact onRay;
    if (!ZtCollision::contactRayAABB(&ray, &box, &t, &onRay, nullptr)) return false;
    *hit = onRay.point;
    return true;
}

// The shared box decay: d from the inner box's nearest point q, w from q
// to the outer surface along p - q.
f32 boxDecay(f32 distSq, const ZtVector3& q, const ZtVector3& p, bool hasHit, const ZtVector3& hit) {
    if (distSq <= 0.f) return 1.f;
    if (!hasHit) return 0.f;
    const ZtVector3 qr = hit - q;
    const f32 wSq = qr.dot(qr);
    if (wSq <= distSq) return 0.f;
    (void)p;
    return decayRatio(std::sqrt(distSq), std::sqrt(wSq));
}

} // namespace

// ===========================================================================
// ShapeInfoOBB

ShapeInfoOBB::ShapeInfoOBB() : mDecayY(1.f), mDecayZ(1.f), mIsEnableExtendedDecay(false) {
    mOBB.coord = ZtMatrix::identity();
    mOBB.coord.m[3][1] = 50.f;
    mOBB.extent = ZtVector3(50.f, 50.f, 50.f);
}

ShapeInfoOBB::~ShapeInfoOBB() = default;

namespace {
f32 getObbHeight(ShapeInfoOBB* s) { return s->getHeight(); }
void setObbHeight(ShapeInfoOBB* s, f32 h) { s->setHeight(h); }
} // namespace

void ShapeInfoOBB::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::member("mIsEnableExtendedDecay", 0x3u, this, &mIsEnableExtendedDecay));
    list->addProperty(P::member("mDecayX", 0x2000Cu, this, &mDecay));
    list->addProperty(P::member("mDecayY", 0xCu, this, &mDecayY));
    list->addProperty(P::member("mDecayZ", 0xCu, this, &mDecayZ));
    list->addProperty(P::accessor<&getObbHeight, &setObbHeight>("Height", 0x2000Cu, this));
    list->addProperty(P::member("mOBB.extent", 0x14u, this, &mOBB.extent));
    list->addProperty(P::member("mOBB.coord", 0x13u, this, &mOBB.coord));
    list->addProperty(P::member("mOBB", 0x20030u, this, &mOBB));
}

bool ShapeInfoOBB::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    const auto* o = static_cast<const ShapeInfoOBB*>(src);
    mDecay = o->mDecay;
    mOBB = o->mOBB;
    mOBB.extent.w = 0.f;
    mDecayY = o->mDecayY;
    mDecayZ = o->mDecayZ;
    mIsEnableExtendedDecay = o->mIsEnableExtendedDecay;
    return true;
}

const ZtVector3* ShapeInfoOBB::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoOBB::translate(const ZtVector3* v) {
    mOBB.coord.m[3][0] += v->x;
    mOBB.coord.m[3][1] += v->y;
    mOBB.coord.m[3][2] += v->z;
    return v;
}

u32 ShapeInfoOBB::getType() const { return TYPE_OBB; }
bool ShapeInfoOBB::checkPoint(const ZtVector3* p) const { return ZtCollision::testOBBPoint(&mOBB, p); }
bool ShapeInfoOBB::checkLineSegment(const ZtLineSegment* s) const { return ZtCollision::testOBBLineSegment(&mOBB, s); }
bool ShapeInfoOBB::checkGeometry(const ZtGeometry* g) const { return g != nullptr && g->testOBB(&mOBB); }
bool ShapeInfoOBB::checkAABB(const ZtAABB* b) const { return ZtCollision::testAABBOBB(b, &mOBB); }

bool ShapeInfoOBB::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const bool inside = ZtCollision::contactOBBPoint(&mOBB, p, out);
    out->t = 0.f;
    return inside;
}

bool ShapeInfoOBB::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    ZtOBB box;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) box.coord.m[i][j] = in.readF32();
    in.readVector(&box.extent);
    const f32 decayY = in.readF32();
    const f32 decayZ = in.readF32();
    const u8 extended = in.readU8();
    if (!in.ok()) return false;
    mOBB = box;
    mDecayY = decayY;
    mDecayZ = decayZ;
    mIsEnableExtendedDecay = extended == 1;
    return true;
}

void ShapeInfoOBB::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) writer->writeF32(mOBB.coord.m[i][j]);
    writeVector(writer, mOBB.extent);
    writer->writeF32(mDecayY);
    writer->writeF32(mDecayZ);
    writer->writeU8(mIsEnableExtendedDecay ? 1 : 0);
}

bool ShapeInfoOBB::hasAABB() const { return true; }

ZtAABB* ShapeInfoOBB::getAABB(ZtAABB* out) const {
    const ZtVector3 c = row(mOBB.coord, 3);
    const ZtVector3 ax = row(mOBB.coord, 0) * mOBB.extent.x;
    const ZtVector3 ay = row(mOBB.coord, 1) * mOBB.extent.y;
    const ZtVector3 az = row(mOBB.coord, 2) * mOBB.extent.z;
    ZtVector3 lo(c.x, c.y, c.z), hi = lo;
    bool first = true;
    for (u32 k = 0; k < 8; ++k) {
        const ZtVector3 corner = ZtVector3(c.x, c.y, c.z) + ((k & 1) ? ax : -ax) + ((k & 2) ? ay : -ay) +
                                 ((k & 4) ? az : -az);
        lo = first ? corner : vmin(lo, corner);
        hi = first ? corner : vmax(hi, corner);
        first = false;
    }
    out->minpos = lo;
    out->maxpos = hi;
    return out;
}

bool ShapeInfoOBB::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoOBB::getBoundingSphere(ZtSphere* out) const {
    const ZtVector3& e = mOBB.extent;
    out->pos = ZtVector3(mOBB.coord.m[3][0], mOBB.coord.m[3][1], mOBB.coord.m[3][2]);
    out->r = std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) * largestRowLength(mOBB.coord);
    return out;
}

ZtVector3* ShapeInfoOBB::getCenterPos(ZtVector3* out) const {
    *out = ZtVector3(mOBB.coord.m[3][0], mOBB.coord.m[3][1], mOBB.coord.m[3][2]);
    return out;
}

void ShapeInfoOBB::setCenterPos(const ZtVector3* c) {
    ZtVector3 centre;
    getCenterPos(&centre);
    const ZtVector3 d = *c - centre;
    translate(&d);
}

ShapeInfoBase* ShapeInfoOBB::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoOBB*>(out);
    o->mOBB = mOBB;
    o->translate(v);
    return out;
}

namespace {

// Each axis row times m (four components); the centre row stays.
void rotateAxes(const ZtOBB& in, ZtOBB& out, const ZtMatrix& m) {
    for (u32 i = 0; i < 3; ++i) {
        f32 r[4] = {in.coord.m[i][0], in.coord.m[i][1], in.coord.m[i][2], in.coord.m[i][3]};
        mulRow4(out.coord.m[i], r, m);
    }
    for (u32 j = 0; j < 4; ++j) out.coord.m[3][j] = in.coord.m[3][j];
}

void transformBox(const ZtOBB& in, ZtOBB& out, const ZtMatrix& m) {
    ZtMatrix unit = m;
    f32 scale[3];
    for (u32 i = 0; i < 3; ++i) {
        const f32 len = std::sqrt(m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2] +
                                  m.m[i][3] * m.m[i][3]);
        if (len < ZtCollision::EPSILON) {
            // A collapsed row gives no direction: that axis keeps its
            // direction and its extent.
            for (u32 j = 0; j < 4; ++j) unit.m[i][j] = i == j ? 1.f : 0.f;
            scale[i] = 1.f;
        } else {
            for (u32 j = 0; j < 4; ++j) unit.m[i][j] = m.m[i][j] / len;
            scale[i] = len;
        }
    }
    ZtOBB result;
    rotateAxes(in, result, unit);
    f32 c[4] = {in.coord.m[3][0], in.coord.m[3][1], in.coord.m[3][2], in.coord.m[3][3]};
    mulRow4(result.coord.m[3], c, m);
    result.extent = ZtVector3(in.extent.x * scale[0], in.extent.y * scale[1], in.extent.z * scale[2]);
    out = result;
}

} // namespace

ShapeInfoBase* ShapeInfoOBB::getRotated(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoOBB*>(out);
    ZtOBB box = o->mOBB;
    rotateAxes(mOBB, box, *m);
    o->mOBB.coord = box.coord;
    return out;
}

void ShapeInfoOBB::rotate(const ZtMatrix* m) {
    ZtOBB box = mOBB;
    rotateAxes(mOBB, box, *m);
    mOBB.coord = box.coord;
}

ShapeInfoBase* ShapeInfoOBB::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    transformBox(mOBB, static_cast<ShapeInfoOBB*>(out)->mOBB, *m);
    return out;
}

void ShapeInfoOBB::transform(const ZtMatrix* m) { transformBox(mOBB, mOBB, *m); }

void ShapeInfoOBB::setHeight(f32 h) {
    if (!(h >= 0.f)) return;
    const f32 move = (h - 2.f * mOBB.extent.y) * 0.5f;
    for (u32 j = 0; j < 3; ++j) mOBB.coord.m[3][j] += mOBB.coord.m[1][j] * move;
    mOBB.extent.y = h * 0.5f;
}

f32 ShapeInfoOBB::calcDecayWeight(const ZtVector3* p) const {
    if (isHardEdge()) return checkPoint(p) ? 1.f : 0.f;
    const f32 fx = innerFactor();
    const f32 fy = mIsEnableExtendedDecay ? (mDecayY < 0.f ? 0.f : mDecayY) : fx;
    const f32 fz = mIsEnableExtendedDecay ? (mDecayZ < 0.f ? 0.f : mDecayZ) : fx;
    ZtOBB inner = mOBB;
    inner.extent = ZtVector3(mOBB.extent.x * fx, mOBB.extent.y * fy, mOBB.extent.z * fz);
    ZtVector3 q;
    const f32 distSq = ZtCollision::closestOBBPoint(&inner, p, &q);
    if (distSq <= 0.f) return 1.f;
    // The outer surface point on p's side of q.
    const ZtVector3 dir = unitOrSame(*p - q);
    ZtVector3 hit;
    const bool hasHit = rayExitOBB(mOBB, q, dir, &hit);
    return boxDecay(distSq, q, *p, hasHit, hit);
}

// ===========================================================================
// ShapeInfoAABB

ShapeInfoAABB::ShapeInfoAABB() : minpos(-50.f, 0.f, -50.f), maxpos(50.f, 100.f, 50.f) {}

ShapeInfoAABB::~ShapeInfoAABB() = default;

namespace {
const ZtVector3* getV000(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(0);
    return out;
}
void setV000(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(0, *v); }
const ZtVector3* getV100(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(4);
    return out;
}
void setV100(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(4, *v); }
const ZtVector3* getV010(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(2);
    return out;
}
void setV010(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(2, *v); }
const ZtVector3* getV110(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(6);
    return out;
}
void setV110(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(6, *v); }
const ZtVector3* getV001(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(1);
    return out;
}
void setV001(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(1, *v); }
const ZtVector3* getV101(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(5);
    return out;
}
void setV101(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(5, *v); }
const ZtVector3* getV011(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(3);
    return out;
}
void setV011(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(3, *v); }
const ZtVector3* getV111(ShapeInfoAABB* s, ZtVector3* out) {
    *out = s->getCorner(7);
    return out;
}
void setV111(ShapeInfoAABB* s, const ZtVector3* v) { s->setCorner(7, *v); }
} // namespace

void ShapeInfoAABB::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::accessor<&getV000, &setV000>("minpos", 0x20014u, this));
    list->addProperty(P::accessor<&getV111, &setV111>("maxpos", 0x20014u, this));
    list->addProperty(P::accessor<&getV000, &setV000>("v000", 0x20014u, this));
    list->addProperty(P::accessor<&getV100, &setV100>("v100", 0x20014u, this));
    list->addProperty(P::accessor<&getV010, &setV010>("v010", 0x20014u, this));
    list->addProperty(P::accessor<&getV110, &setV110>("v110", 0x20014u, this));
    list->addProperty(P::accessor<&getV001, &setV001>("v001", 0x20014u, this));
    list->addProperty(P::accessor<&getV101, &setV101>("v101", 0x20014u, this));
    list->addProperty(P::accessor<&getV011, &setV011>("v011", 0x20014u, this));
    list->addProperty(P::accessor<&getV111, &setV111>("v111", 0x20014u, this));
}

bool ShapeInfoAABB::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    const auto* o = static_cast<const ShapeInfoAABB*>(src);
    mDecay = o->mDecay;
    minpos = o->minpos;
    maxpos = o->maxpos;
    return true;
}

const ZtVector3* ShapeInfoAABB::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoAABB::translate(const ZtVector3* v) {
    minpos = minpos + *v;
    maxpos = maxpos + *v;
    return v;
}

u32 ShapeInfoAABB::getType() const { return TYPE_AABB; }

bool ShapeInfoAABB::checkPoint(const ZtVector3* p) const {
    return minpos.x <= p->x && p->x <= maxpos.x && minpos.y <= p->y && p->y <= maxpos.y && minpos.z <= p->z &&
           p->z <= maxpos.z;
}

bool ShapeInfoAABB::checkLineSegment(const ZtLineSegment* s) const {
    const ZtAABB box{minpos, maxpos};
    return ZtCollision::testAABBLineSegment(&box, s);
}

bool ShapeInfoAABB::checkGeometry(const ZtGeometry* g) const {
    const ZtAABB box{minpos, maxpos};
    return g != nullptr && g->testAABB(&box);
}

bool ShapeInfoAABB::checkAABB(const ZtAABB* b) const {
    return minpos.x <= b->maxpos.x && b->minpos.x <= maxpos.x && minpos.y <= b->maxpos.y && b->minpos.y <= maxpos.y &&
           minpos.z <= b->maxpos.z && b->minpos.z <= maxpos.z;
}

bool ShapeInfoAABB::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const ZtAABB box{minpos, maxpos};
    const bool inside = ZtCollision::contactAABBPoint(&box, p, out);
    out->t = 0.f;
    return inside;
}

bool ShapeInfoAABB::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    ZtVector3 lo, hi;
    in.readVector(&lo);
    in.readVector(&hi);
    if (!in.ok()) return false;
    minpos = lo;
    maxpos = hi;
    return true;
}

void ShapeInfoAABB::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    writeVector(writer, minpos);
    writeVector(writer, maxpos);
}

bool ShapeInfoAABB::hasAABB() const { return true; }

ZtAABB* ShapeInfoAABB::getAABB(ZtAABB* out) const {
    out->minpos = ZtVector3(minpos.x, minpos.y, minpos.z);
    out->maxpos = ZtVector3(maxpos.x, maxpos.y, maxpos.z);
    return out;
}

bool ShapeInfoAABB::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoAABB::getBoundingSphere(ZtSphere* out) const {
    ZtVector3 c;
    getCenterPos(&c);
    out->pos = c;
    out->r = (maxpos - minpos).length() * 0.5f;
    return out;
}

ZtVector3* ShapeInfoAABB::getCenterPos(ZtVector3* out) const {
    *out = (minpos + maxpos) * 0.5f;
    return out;
}

void ShapeInfoAABB::setCenterPos(const ZtVector3* c) {
    ZtVector3 centre;
    getCenterPos(&centre);
    const ZtVector3 d = *c - centre;
    translate(&d);
}

ShapeInfoBase* ShapeInfoAABB::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoAABB*>(out);
    o->minpos = minpos + *v;
    o->maxpos = maxpos + *v;
    return out;
}

ShapeInfoBase* ShapeInfoAABB::getRotated(ShapeInfoBase* out, const ZtMatrix*) const { return out; }
void ShapeInfoAABB::rotate(const ZtMatrix*) {}

ShapeInfoBase* ShapeInfoAABB::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoAABB*>(out);
    const ZtVector3 half = (maxpos - minpos) * 0.5f;
    const ZtVector3 c = transformPoint(*m, (minpos + maxpos) * 0.5f);
    o->minpos = c - half;
    o->maxpos = c + half;
    return out;
}

void ShapeInfoAABB::transform(const ZtMatrix* m) { getTransformed(this, m); }

void ShapeInfoAABB::setCorner(u32 xyz, const ZtVector3& v) {
    const f32 value[3] = {v.x, v.y, v.z};
    f32* lo[3] = {&minpos.x, &minpos.y, &minpos.z};
    f32* hi[3] = {&maxpos.x, &maxpos.y, &maxpos.z};
    for (u32 axis = 0; axis < 3; ++axis) {
        const bool useMax = (xyz >> (2 - axis)) & 1;
        if (useMax) {
            const f32 limit = *lo[axis] + 0.001f;
            *hi[axis] = value[axis] > limit ? value[axis] : limit;
        } else {
            const f32 limit = *hi[axis] - 0.001f;
            *lo[axis] = value[axis] < limit ? value[axis] : limit;
        }
    }
}

ZtVector3 ShapeInfoAABB::getCorner(u32 xyz) const {
    return {(xyz & 4) ? maxpos.x : minpos.x, (xyz & 2) ? maxpos.y : minpos.y, (xyz & 1) ? maxpos.z : minpos.z};
}

f32 ShapeInfoAABB::calcDecayWeight(const ZtVector3* p) const {
    if (isHardEdge()) return checkPoint(p) ? 1.f : 0.f;
    const f32 f = innerFactor();
    const ZtVector3 c = (minpos + maxpos) * 0.5f;
    const ZtAABB inner{c + (minpos - c) * f, c + (maxpos - c) * f};
    ZtVector3 q;
    const f32 distSq = ZtCollision::closestAABBPoint(&inner, p, &q);
    if (distSq <= 0.f) return 1.f;
    const ZtAABB outer{minpos, maxpos};
    const ZtVector3 dir = unitOrSame(*p - q);
    ZtVector3 hit;
    const bool hasHit = rayExitAABB(outer, q, dir, &hit);
    return boxDecay(distSq, q, *p, hasHit, hit);
}

} // namespace nZone
