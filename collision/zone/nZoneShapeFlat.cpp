// The zone shapes without volume: panel, point and line.

#include "collision/zone/nZoneShapes.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeometry.h"

#include <cmath>

ZT_DEFINE_CLASS(nZone::ShapeInfoPanel, nZone::ShapeInfoBase, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoPoint, nZone::ShapeInfoBase, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoLine, nZone::ShapeInfoBase, 0, 0);

namespace nZone {

namespace {

ZtVector3 flat(const ZtVector3& v) { return ZtVector3(v.x, v.y, v.z); }

bool boxesOverlap(const ZtAABB& a, const ZtAABB& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

} // namespace

// ===========================================================================
// ShapeInfoPanel

ShapeInfoPanel::ShapeInfoPanel() {
    mVertex[0] = ZtVector3(50.f, 0.f, 50.f);
    mVertex[1] = ZtVector3(50.f, 0.f, -50.f);
    mVertex[2] = ZtVector3(-50.f, 0.f, -50.f);
    mVertex[3] = ZtVector3(-50.f, 0.f, 50.f);
}

ShapeInfoPanel::~ShapeInfoPanel() = default;

void ShapeInfoPanel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::event<&ShapeInfoPanel::reverseDirection>("Direction reversal", 0xA0018u, this));
    list->addProperty(P::memberArray("mVertex", 0x14u, this, mVertex));
    list->addProperty(P::event<&ShapeInfoPanel::shiftDiagonal>("Shift Diagonal", 0xA0018u, this));
}

void ShapeInfoPanel::getTriangle(ZtVector3 out[3], u32 i) const {
    if (i == 0) {
        out[0] = flat(mVertex[3]);
        out[1] = flat(mVertex[0]);
        out[2] = flat(mVertex[1]);
    } else if (i == 1) {
        out[0] = flat(mVertex[2]);
        out[1] = flat(mVertex[3]);
        out[2] = flat(mVertex[1]);
    } else {
        out[0] = ZtVector3(1.f, 0.f, 0.f);
        out[1] = ZtVector3(0.f, 1.f, 0.f);
        out[2] = ZtVector3(0.f, 0.f, 1.f);
    }
}

namespace {

ZtTriangle panelTriangle(const ShapeInfoPanel& panel, u32 i) {
    ZtVector3 v[3];
    panel.getTriangle(v, i);
    return ZtTriangle{v[0], v[1], v[2]};
}

} // namespace

void ShapeInfoPanel::reverseDirection() {
    const ZtVector3 v1 = flat(mVertex[1]);
    mVertex[1] = flat(mVertex[3]);
    mVertex[3] = v1;
}

void ShapeInfoPanel::shiftDiagonal() {
    const ZtVector3 old[4] = {mVertex[0], mVertex[1], mVertex[2], mVertex[3]};
    for (u32 i = 0; i < 4; ++i) mVertex[i] = flat(old[(i + 3) & 3]);
}

bool ShapeInfoPanel::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    mDecay = src->mDecay;
    for (u32 i = 0; i < 4; ++i) mVertex[i] = flat(static_cast<const ShapeInfoPanel*>(src)->mVertex[i]);
    return true;
}

const ZtVector3* ShapeInfoPanel::offset(const ZtVector3* v) {
    for (ZtVector3& vertex : mVertex) {
        vertex.x += v->x;
        vertex.y += v->y;
        vertex.z += v->z;
    }
    return v;
}

const ZtVector3* ShapeInfoPanel::translate(const ZtVector3* v) {
    for (ZtVector3& vertex : mVertex) vertex = vertex + *v;
    return v;
}

u32 ShapeInfoPanel::getType() const { return TYPE_PANEL; }

bool ShapeInfoPanel::checkPoint(const ZtVector3* p) const {
    for (u32 i = 0; i < 2; ++i) {
        const ZtTriangle t = panelTriangle(*this, i);
        if (ZtCollision::testTrianglePoint(&t, p, true, 0.001f)) return true;
    }
    return false;
}

bool ShapeInfoPanel::checkLineSegment(const ZtLineSegment* s) const {
    for (u32 i = 0; i < 2; ++i) {
        const ZtTriangle t = panelTriangle(*this, i);
        if (ZtCollision::testTriangleLineSegment(&t, s)) return true;
    }
    return false;
}

bool ShapeInfoPanel::checkGeometry(const ZtGeometry* g) const {
    if (g == nullptr) return false;
    for (u32 i = 0; i < 2; ++i) {
        const ZtTriangle t = panelTriangle(*this, i);
        if (g->testTriangle(&t)) return true;
    }
    return false;
}

bool ShapeInfoPanel::checkAABB(const ZtAABB* b) const {
    ZtAABB own;
    getAABB(&own);
    return boxesOverlap(own, *b);
}

bool ShapeInfoPanel::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const ZtTriangle t0 = panelTriangle(*this, 0);
    const ZtTriangle t1 = panelTriangle(*this, 1);
    ZtCollision::Contact c1;
    const bool in0 = ZtCollision::contactTrianglePoint(&t0, p, out);
    const bool in1 = ZtCollision::contactTrianglePoint(&t1, p, &c1);
    if (c1.distance < out->distance) out->copy(&c1);
    out->t = 0.f;
    return in0 || in1;
}

bool ShapeInfoPanel::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    ZtVector3 v[4];
    for (ZtVector3& vertex : v) in.readVector(&vertex);
    if (!in.ok()) return false;
    for (u32 i = 0; i < 4; ++i) mVertex[i] = v[i];
    return true;
}

void ShapeInfoPanel::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    for (const ZtVector3& v : mVertex) writeVector(writer, v);
}

bool ShapeInfoPanel::hasAABB() const { return true; }

ZtAABB* ShapeInfoPanel::getAABB(ZtAABB* out) const {
    ZtVector3 lo = flat(mVertex[0]), hi = lo;
    for (u32 i = 1; i < 4; ++i) {
        lo = vmin(lo, mVertex[i]);
        hi = vmax(hi, mVertex[i]);
    }
    out->minpos = lo;
    out->maxpos = hi;
    return out;
}

bool ShapeInfoPanel::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoPanel::getBoundingSphere(ZtSphere* out) const {
    ZtVector3 c;
    getCenterPos(&c);
    f32 best = 0.f;
    for (const ZtVector3& v : mVertex) {
        const f32 d = (v - c).length();
        if (d > best) best = d;
    }
    out->pos = c;
    out->r = best;
    return out;
}

ZtVector3* ShapeInfoPanel::getCenterPos(ZtVector3* out) const {
    *out = (mVertex[1] + mVertex[3]) * 0.5f;
    return out;
}

void ShapeInfoPanel::setCenterPos(const ZtVector3* c) {
    ZtVector3 centre;
    getCenterPos(&centre);
    const ZtVector3 d = *c - centre;
    translate(&d);
}

ShapeInfoBase* ShapeInfoPanel::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    for (u32 i = 0; i < 4; ++i) static_cast<ShapeInfoPanel*>(out)->mVertex[i] = mVertex[i] + *v;
    return out;
}

ShapeInfoBase* ShapeInfoPanel::getRotated(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    ZtVector3 c;
    getCenterPos(&c);
    for (u32 i = 0; i < 4; ++i) static_cast<ShapeInfoPanel*>(out)->mVertex[i] = c + rotateVector(*m, mVertex[i] - c);
    return out;
}

void ShapeInfoPanel::rotate(const ZtMatrix* m) { getRotated(this, m); }

ShapeInfoBase* ShapeInfoPanel::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    for (u32 i = 0; i < 4; ++i) static_cast<ShapeInfoPanel*>(out)->mVertex[i] = transformPoint(*m, mVertex[i]);
    return out;
}

void ShapeInfoPanel::transform(const ZtMatrix* m) { getTransformed(this, m); }

f32 ShapeInfoPanel::calcDecayWeight(const ZtVector3*) const { return 0.f; }

// ===========================================================================
// ShapeInfoPoint

ShapeInfoPoint::ShapeInfoPoint() = default;
ShapeInfoPoint::~ShapeInfoPoint() = default;

void ShapeInfoPoint::registerProperties(ZtPropertyList* list) {
    ShapeInfoBase::registerProperties(list);
    list->addProperty(ZtProperty::member("mPos", 0x14u, this, &mPos));
}

bool ShapeInfoPoint::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    mDecay = src->mDecay;
    mPos = static_cast<const ShapeInfoPoint*>(src)->mPos;
    return true;
}

const ZtVector3* ShapeInfoPoint::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoPoint::translate(const ZtVector3* v) {
    mPos = mPos + *v;
    return v;
}

u32 ShapeInfoPoint::getType() const { return TYPE_POINT; }

bool ShapeInfoPoint::checkPoint(const ZtVector3* p) const {
    const ZtVector3 d = *p - mPos;
    return d.dot(d) < ZtCollision::EPSILON;
}

bool ShapeInfoPoint::checkLineSegment(const ZtLineSegment* s) const { return ZtCollision::testLineSegmentPoint(s, &mPos); }
bool ShapeInfoPoint::checkGeometry(const ZtGeometry* g) const { return g != nullptr && g->testPoint(&mPos); }

bool ShapeInfoPoint::checkAABB(const ZtAABB* b) const {
    return b->minpos.x <= mPos.x && mPos.x <= b->maxpos.x && b->minpos.y <= mPos.y && mPos.y <= b->maxpos.y &&
           b->minpos.z <= mPos.z && mPos.z <= b->maxpos.z;
}

bool ShapeInfoPoint::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const ZtVector3 d = *p - mPos;
    const f32 distance = d.length();
    const bool inside = distance < ZtCollision::EPSILON;
    out->set(mPos, unitOrSame(d), distance, 0.f, inside ? 1 : 0);
    return inside;
}

bool ShapeInfoPoint::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    ZtVector3 pos;
    in.readVector(&pos);
    if (!in.ok()) return false;
    mPos = pos;
    return true;
}

void ShapeInfoPoint::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    writeVector(writer, mPos);
}

bool ShapeInfoPoint::hasAABB() const { return true; }

ZtAABB* ShapeInfoPoint::getAABB(ZtAABB* out) const {
    out->minpos = mPos - ZtVector3(1.f, 1.f, 1.f);
    out->maxpos = mPos + ZtVector3(1.f, 1.f, 1.f);
    return out;
}

bool ShapeInfoPoint::hasBoundingSphere() const { return false; }
ZtSphere* ShapeInfoPoint::getBoundingSphere(ZtSphere* out) const { return ShapeInfoBase::getBoundingSphere(out); }

ZtVector3* ShapeInfoPoint::getCenterPos(ZtVector3* out) const {
    *out = flat(mPos);
    return out;
}

void ShapeInfoPoint::setCenterPos(const ZtVector3* c) { mPos = flat(*c); }

ShapeInfoBase* ShapeInfoPoint::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (isSameKind(out)) static_cast<ShapeInfoPoint*>(out)->mPos = mPos + *v;
    return out;
}

ShapeInfoBase* ShapeInfoPoint::getRotated(ShapeInfoBase* out, const ZtMatrix*) const { return out; }
void ShapeInfoPoint::rotate(const ZtMatrix*) {}

ShapeInfoBase* ShapeInfoPoint::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (isSameKind(out)) static_cast<ShapeInfoPoint*>(out)->mPos = transformPoint(*m, mPos);
    return out;
}

void ShapeInfoPoint::transform(const ZtMatrix* m) { getTransformed(this, m); }
f32 ShapeInfoPoint::calcDecayWeight(const ZtVector3*) const { return 0.f; }

// ===========================================================================
// ShapeInfoLine

ShapeInfoLine::ShapeInfoLine() : Position0(-50.f, 0.f, 0.f), Position1(50.f, 0.f, 0.f) {}
ShapeInfoLine::~ShapeInfoLine() = default;

void ShapeInfoLine::registerProperties(ZtPropertyList* list) {
    ShapeInfoBase::registerProperties(list);
    list->addProperty(ZtProperty::member("Position0", 0x14u, this, &Position0));
    list->addProperty(ZtProperty::member("Position1", 0x14u, this, &Position1));
}

bool ShapeInfoLine::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    const auto* o = static_cast<const ShapeInfoLine*>(src);
    mDecay = o->mDecay;
    Position0 = o->Position0;
    Position1 = o->Position1;
    return true;
}

const ZtVector3* ShapeInfoLine::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoLine::translate(const ZtVector3* v) {
    Position0 = Position0 + *v;
    Position1 = Position1 + *v;
    return v;
}

u32 ShapeInfoLine::getType() const { return TYPE_LINE; }

bool ShapeInfoLine::checkPoint(const ZtVector3* p) const {
    const ZtLineSegment s{Position0, Position1};
    return ZtCollision::testLineSegmentPoint(&s, p);
}

bool ShapeInfoLine::checkLineSegment(const ZtLineSegment* other) const {
    const ZtLineSegment s{Position0, Position1};
    return ZtCollision::testLineSegmentLineSegment(&s, other);
}

bool ShapeInfoLine::checkGeometry(const ZtGeometry* g) const {
    const ZtLineSegment s{Position0, Position1};
    return g != nullptr && g->testLineSegment(&s);
}

bool ShapeInfoLine::checkAABB(const ZtAABB* b) const {
    const ZtLineSegment s{Position0, Position1};
    return ZtCollision::testAABBLineSegment(b, &s);
}

bool ShapeInfoLine::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const ZtLineSegment s{Position0, Position1};
    ZtVector3 delta, nearest;
    f32 t = 0.f;
    const f32 distSq = ZtCollision::closestLineSegmentPoint(&s, p, &delta, &nearest, &t);
    const bool inside = distSq < ZtCollision::EPSILON;
    out->set(nearest, unitOrSame(*p - nearest), std::sqrt(distSq), 0.f, inside ? 1 : 0);
    return inside;
}

bool ShapeInfoLine::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    ZtVector3 a, b;
    in.readVector(&a);
    in.readVector(&b);
    if (!in.ok()) return false;
    Position0 = a;
    Position1 = b;
    return true;
}

void ShapeInfoLine::save(ZtStreamWriter* writer) const {
    savePrefix(writer);
    writeVector(writer, Position0);
    writeVector(writer, Position1);
}

bool ShapeInfoLine::hasAABB() const { return true; }

ZtAABB* ShapeInfoLine::getAABB(ZtAABB* out) const {
    out->minpos = vmin(Position0, Position1);
    out->maxpos = vmax(Position0, Position1);
    return out;
}

bool ShapeInfoLine::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoLine::getBoundingSphere(ZtSphere* out) const {
    out->pos = (Position0 + Position1) * 0.5f;
    out->r = (Position1 - Position0).length() * 0.5f;
    return out;
}

ZtVector3* ShapeInfoLine::getCenterPos(ZtVector3* out) const {
    *out = (Position0 + Position1) * 0.5f;
    return out;
}

void ShapeInfoLine::setCenterPos(const ZtVector3* c) {
    ZtVector3 centre;
    getCenterPos(&centre);
    const ZtVector3 d = *c - centre;
    translate(&d);
}

ShapeInfoBase* ShapeInfoLine::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoLine*>(out);
    o->Position0 = Position0 + *v;
    o->Position1 = Position1 + *v;
    return out;
}

ShapeInfoBase* ShapeInfoLine::getRotated(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoLine*>(out);
    const ZtVector3 c = (Position0 + Position1) * 0.5f;
    const ZtVector3 h = rotateVector(*m, Position0 - c);
    o->Position0 = c + h;
    o->Position1 = c - h;
    return out;
}

void ShapeInfoLine::rotate(const ZtMatrix* m) { getRotated(this, m); }

ShapeInfoBase* ShapeInfoLine::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoLine*>(out);
    const ZtVector3 a = transformPoint(*m, Position0);
    const ZtVector3 b = transformPoint(*m, Position1);
    o->Position0 = a;
    o->Position1 = b;
    return out;
}

void ShapeInfoLine::transform(const ZtMatrix* m) { getTransformed(this, m); }
f32 ShapeInfoLine::calcDecayWeight(const ZtVector3*) const { return 0.f; }

} // namespace nZone
