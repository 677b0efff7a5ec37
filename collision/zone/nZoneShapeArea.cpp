// The area prism zone shape and its overlap test with convex geometry.

#include "collision/zone/nZoneShapes.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtGeomConvex.h"

#include <cfloat>
#include <cmath>

ZT_DEFINE_CLASS(nZone::ShapeInfoArea, nZone::ShapeInfoBase, 0, 0);

namespace nZone {

namespace {

constexpr f32 MIN_HEIGHT = 0.0625f;

ZtVector3 flat(const ZtVector3& v) { return ZtVector3(v.x, v.y, v.z); }

// Region code of p against (a, b, c), as the geometry layer classifies it:
// 1 beyond edge a-b only, 6 the corner region of c.
u32 region(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c, const ZtVector3& p) {
    return ZtCollision::classifyPointTriangle(&a, &b, &c, &p);
}

// Turns the triangle so that its face normal points up.
void faceUp(ZtVector3 t[3]) {
    const ZtVector3 n = (t[1] - t[0]).cross(t[2] - t[0]);
    const f32 len = n.length();
    if (len > 0.f && n.y / len < 0.f) {
        const ZtVector3 s = t[1];
        t[1] = t[2];
        t[2] = s;
    }
}

// The in-triangle test in XZ of a triangle facing up; edges count as inside.
bool inTriangleXZ(const ZtVector3 t[3], const ZtVector3& p) {
    for (u32 i = 0; i < 3; ++i) {
        const ZtVector3& s = t[i];
        const ZtVector3& e = t[(i + 1) % 3];
        if ((e.z - s.z) * (p.x - s.x) - (p.z - s.z) * (e.x - s.x) < 0.f) return false;
    }
    return true;
}

// Side of p against the line a-b in XZ.
f32 sideXZ(const ZtVector3& a, const ZtVector3& b, const ZtVector3& p) {
    return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x);
}

// The point of the four outline edges (at height y) nearest to p; false
// beats nothing. A later edge wins only when strictly nearer.
void nearestEdgePoint(const ZtVector3 v[4], f32 y, const ZtVector3& p, f32* bestSq, ZtVector3* best, bool* found) {
    for (u32 i = 0; i < 4; ++i) {
        const ZtVector3 a(v[i].x, y, v[i].z);
        const ZtVector3 b(v[(i + 1) & 3].x, y, v[(i + 1) & 3].z);
        const ZtLineSegment seg{a, b};
        ZtVector3 delta, nearest;
        f32 t = 0.f;
        const f32 dSq = ZtCollision::closestLineSegmentPoint(&seg, &p, &delta, &nearest, &t);
        if (dSq < *bestSq) {
            *bestSq = dSq;
            *best = nearest;
            *found = true;
        }
    }
}

// The contact of p with the horizontal plane at height y.
void planeContact(f32 y, const ZtVector3& p, ZtCollision::Contact* out) {
    const ZtPlane plane{ZtFloat3{0.f, 1.f, 0.f}, -y};
    ZtCollision::contactPlanePoint(&plane, &p, out);
}

// Fills the faces of the prism of `area`: four side rectangles over the
// outline edges, then the top and the bottom, each made of the outline's two
// split triangles.
void prismFaces(const ShapeInfoArea& area, ZtTriangle faces[12]) {
    const f32 y0 = area.mBottom, y1 = area.mBottom + area.mHeight;
    ZtVector3 lo[4], hi[4];
    for (u32 i = 0; i < 4; ++i) {
        lo[i] = ZtVector3(area.mVertex[i].x, y0, area.mVertex[i].z);
        hi[i] = ZtVector3(area.mVertex[i].x, y1, area.mVertex[i].z);
    }
    for (u32 i = 0; i < 4; ++i) {
        const u32 j = (i + 1) & 3;
        faces[2 * i] = ZtTriangle{lo[i], lo[j], hi[j]};
        faces[2 * i + 1] = ZtTriangle{lo[i], hi[j], hi[i]};
    }
    ZtVector3 t[2][3];
    area.getSplitTriangles(t[0], t[1]);
    for (u32 k = 0; k < 2; ++k) {
        faces[8 + k] = ZtTriangle{ZtVector3(t[k][0].x, y1, t[k][0].z), ZtVector3(t[k][1].x, y1, t[k][1].z),
                                  ZtVector3(t[k][2].x, y1, t[k][2].z)};
        faces[10 + k] = ZtTriangle{ZtVector3(t[k][0].x, y0, t[k][0].z), ZtVector3(t[k][1].x, y0, t[k][1].z),
                                   ZtVector3(t[k][2].x, y0, t[k][2].z)};
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TrianglePrism

ZtVector3* TrianglePrism::getSupport(const ZtVector3* d, ZtVector3* out) const {
    ZtVector3 best = flat(corner[0]);
    f32 bestDot = best.dot(*d);
    for (u32 k = 1; k < 6; ++k) {
        const ZtVector3 c = k < 3 ? flat(corner[k]) : corner[k - 3] + offset;
        const f32 dot = c.dot(*d);
        if (dot > bestDot) {
            bestDot = dot;
            best = c;
        }
    }
    *out = best;
    return out;
}

ZtVector3 TrianglePrism::getCenter() const { return (corner[0] + corner[1] + corner[2]) * (1.f / 3.f) + offset * 0.5f; }

// ---------------------------------------------------------------------------
// ShapeInfoArea

ShapeInfoArea::ShapeInfoArea() : mHeight(100.f), mBottom(0.f), mConcaveStatus(0), mFlgConvex(true) {
    mVertex[0] = ZtVector3(50.f, 0.f, 50.f);
    mVertex[1] = ZtVector3(50.f, 0.f, -50.f);
    mVertex[2] = ZtVector3(-50.f, 0.f, -50.f);
    mVertex[3] = ZtVector3(-50.f, 0.f, 50.f);
}

ShapeInfoArea::~ShapeInfoArea() = default;

namespace {
const ZtVector3* getAreaVertex(ShapeInfoArea* s, ZtVector3* out, u32 i) {
    *out = i < 4 ? ZtVector3(s->mVertex[i].x, s->mVertex[i].y, s->mVertex[i].z) : ZtVector3();
    return out;
}
void setAreaVertex(ShapeInfoArea* s, const ZtVector3* v, u32 i) { s->setVertex(v, i); }
u32 getAreaVertexNum(ShapeInfoArea*) { return 4; }
void resizeAreaVertices(ShapeInfoArea*, u32) {}
f32 getAreaBottom(ShapeInfoArea* s) { return s->mBottom; }
void setAreaBottom(ShapeInfoArea* s, f32 y) { s->setBottom(y); }
f32 getAreaHeight(ShapeInfoArea* s) { return s->mHeight; }
void setAreaHeight(ShapeInfoArea* s, f32 h) { s->setHeight(h); }
} // namespace

void ShapeInfoArea::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ShapeInfoBase::registerProperties(list);
    list->addProperty(P::arrayAccessor<&getAreaVertex, &setAreaVertex, &getAreaVertexNum, &resizeAreaVertices>(
        "mVertex", 0x14u, this));
    list->addProperty(P::accessor<&getAreaBottom, &setAreaBottom>("mBottom", 0xCu, this));
    list->addProperty(P::accessor<&getAreaHeight, &setAreaHeight>("mHeight", 0xCu, this));
    list->addProperty(P::member("mConcaveCrossPos", 0x10014u, this, &mConcaveCrossPos));
    list->addProperty(P::member("mFlgConvex", 0x10003u, this, &mFlgConvex));
    list->addProperty(P::member("mConcaveStatus", 0x10006u, this, &mConcaveStatus));
}

void ShapeInfoArea::setVertex(const ZtVector3* v, u32 i) {
    if (i >= 4) return;
    mVertex[i] = ZtVector3(v->x, mBottom, v->z);
    classify();
}

void ShapeInfoArea::setBottom(f32 y) {
    mBottom = y;
    for (ZtVector3& v : mVertex) v.y = y;
}

void ShapeInfoArea::setHeight(f32 h) { mHeight = h < MIN_HEIGHT ? MIN_HEIGHT : h; }

void ShapeInfoArea::normaliseHeight() {
    if (!(mHeight < 0.f)) return;
    setBottom(mBottom + mHeight);
    mHeight = -mHeight;
}

void ShapeInfoArea::classify() {
    const ZtVector3* v = mVertex;
    mFlgConvex = region(v[1], v[3], v[2], v[0]) == 1 && region(v[0], v[2], v[3], v[1]) == 1 &&
                 region(v[1], v[3], v[0], v[2]) == 1 && region(v[0], v[2], v[1], v[3]) == 1;
    mConcaveStatus = 0;
    if (mFlgConvex) return;
    f32 s = 0.f;
    const ZtLineSegment a03{v[0], v[3]}, a12{v[1], v[2]};
    if (ZtCollision::distSqLineSegmentLineSegment(&a03, &a12, &s) < ZtCollision::EPSILON) {
        mConcaveCrossPos = flat(v[0]) + unitOrSame(v[3] - v[0]) * s;
        mConcaveStatus = 2;
        return;
    }
    const ZtLineSegment a01{v[0], v[1]}, a23{v[2], v[3]};
    if (ZtCollision::distSqLineSegmentLineSegment(&a01, &a23, &s) < ZtCollision::EPSILON) {
        mConcaveCrossPos = flat(v[0]) + unitOrSame(v[1] - v[0]) * s;
        mConcaveStatus = 3;
        return;
    }
    if (region(v[0], v[2], v[3], v[1]) != 1 || region(v[0], v[2], v[1], v[3]) != 1) {
        mConcaveStatus = 1;
        if (region(v[1], v[3], v[2], v[0]) == 6 || region(v[1], v[3], v[0], v[2]) == 6) mConcaveStatus = 0;
    }
}

void ShapeInfoArea::recomputeCross() {
    if (mFlgConvex) return;
    const ZtVector3* v = mVertex;
    ZtVector3 from, dirA, other, dirB;
    if (mConcaveStatus == 2) {
        from = v[0], dirA = unitOrSame(v[3] - v[0]), other = v[1], dirB = unitOrSame(v[2] - v[1]);
    } else if (mConcaveStatus == 3) {
        from = v[0], dirA = unitOrSame(v[1] - v[0]), other = v[2], dirB = unitOrSame(v[3] - v[2]);
    } else {
        return;
    }
    const ZtLine a{flat(from), dirA}, b{flat(other), dirB};
    f32 s = 0.f;
    ZtCollision::distSqLineLine(&a, &b, &s);
    mConcaveCrossPos = flat(from) + dirA * s;
}

void ShapeInfoArea::getSplitTriangles(ZtVector3 t0[3], ZtVector3 t1[3]) const {
    const ZtVector3* v = mVertex;
    const ZtVector3& c = mConcaveCrossPos;
    const u32 status = mFlgConvex ? 0 : mConcaveStatus;
    const auto put = [](ZtVector3 t[3], const ZtVector3& a, const ZtVector3& b, const ZtVector3& d) {
        t[0] = flat(a);
        t[1] = flat(b);
        t[2] = flat(d);
    };
    switch (status) {
    case 1:
        put(t0, v[1], v[3], v[2]);
        put(t1, v[0], v[3], v[1]);
        break;
    case 2:
        put(t0, c, v[3], v[2]);
        put(t1, v[0], v[1], c);
        break;
    case 3:
        put(t0, c, v[2], v[1]);
        put(t1, v[0], c, v[3]);
        break;
    default: // 0, and statuses no classification produces
        put(t0, v[0], v[3], v[2]);
        put(t1, v[0], v[2], v[1]);
        break;
    }
    faceUp(t0);
    faceUp(t1);
}

bool ShapeInfoArea::checkOutline(const ZtVector3* p) const {
    ZtVector3 t0[3], t1[3];
    getSplitTriangles(t0, t1);
    return inTriangleXZ(t0, *p) || inTriangleXZ(t1, *p);
}

bool ShapeInfoArea::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    const auto* o = static_cast<const ShapeInfoArea*>(src);
    mDecay = o->mDecay;
    for (u32 i = 0; i < 4; ++i) mVertex[i] = flat(o->mVertex[i]);
    mConcaveCrossPos = o->mConcaveCrossPos;
    mBottom = o->mBottom;
    mHeight = o->mHeight;
    mFlgConvex = o->mFlgConvex;
    mConcaveStatus = o->mConcaveStatus;
    return true;
}

const ZtVector3* ShapeInfoArea::offset(const ZtVector3* v) { return translate(v); }

const ZtVector3* ShapeInfoArea::translate(const ZtVector3* v) {
    for (ZtVector3& vertex : mVertex) vertex = vertex + *v;
    mConcaveCrossPos = mConcaveCrossPos + *v;
    mBottom += v->y;
    return v;
}

u32 ShapeInfoArea::getType() const { return TYPE_AREA; }

bool ShapeInfoArea::checkPoint(const ZtVector3* p) const {
    if (p->y < mBottom || p->y > mBottom + mHeight) return false;
    return checkOutline(p);
}

bool ShapeInfoArea::checkLineSegment(const ZtLineSegment* s) const {
    const f32 top = mBottom + mHeight;
    if (s->p0.y < mBottom || s->p0.y > top || s->p1.y < mBottom || s->p1.y > top) return false;
    if (checkOutline(&s->p0) || checkOutline(&s->p1)) return true;
    for (u32 i = 0; i < 4; ++i) {
        const ZtVector3& a = mVertex[i];
        const ZtVector3& b = mVertex[(i + 1) & 3];
        if (sideXZ(s->p0, s->p1, a) * sideXZ(s->p0, s->p1, b) < 0.f &&
            sideXZ(a, b, s->p0) * sideXZ(a, b, s->p1) < 0.f)
            return true;
    }
    return false;
}

namespace {

// The GJK distance iteration of a prism (support `prismSupport`) against a
// convex geometry, both grown by their 0.04 margins.
template <class Support>
bool prismOverlap(Support prismSupport, const ZtVector3& prismCentre, const ZtGeomConvex* geometry) {
    ZtCollisionGjk solver(0.002f, 64, 0.001f);
    ZtCollision::SupportPair pair;
    pair.shapeA = nullptr;
    pair.shapeB = geometry;
    ZtVector3 geometryCentre;
    geometry->getCenter(&geometryCentre);
    geometryCentre.w = 0.f;
    const auto update = [&](ZtCollision::SupportPair* pr, ZtVector3* out, const ZtVector3* d) {
        prismSupport(d, &pr->supportA);
        const ZtVector3 back = -*d;
        geometry->getSupport(&pr->supportB, &back);
        pr->supportB.w = 0.f;
        *out = pr->supportA - pr->supportB + *d * ZtCollision::GJK_MARGIN;
        return out;
    };
    const ZtVector3 centre = flat(prismCentre);
    return solver.distance(&pair, update, &centre, &geometryCentre);
}

} // namespace

bool ShapeInfoArea::checkPrismOverlap(const ShapeInfoArea* area, const ZtGeometry* geometry) {
    if (area == nullptr || geometry == nullptr || !geometry->isKindOf(&ZtGeomConvex::DTI)) return false;
    ZtVector3 centre = (area->mVertex[0] + area->mVertex[1] + area->mVertex[2] + area->mVertex[3]) * 0.25f;
    centre.y += area->mHeight * 0.5f;
    return prismOverlap([area](const ZtVector3* d, ZtVector3* out) { area->getSupport(d, out); }, centre,
                        static_cast<const ZtGeomConvex*>(geometry));
}

bool ShapeInfoArea::checkTrianglePrismOverlap(const TrianglePrism* prism, const ZtGeometry* geometry) {
    if (prism == nullptr || geometry == nullptr || !geometry->isKindOf(&ZtGeomConvex::DTI)) return false;
    return prismOverlap([prism](const ZtVector3* d, ZtVector3* out) { prism->getSupport(d, out); },
                        prism->getCenter(), static_cast<const ZtGeomConvex*>(geometry));
}

bool ShapeInfoArea::checkGeometry(const ZtGeometry* g) const {
    if (g == nullptr) return false;
    if (mFlgConvex) return checkPrismOverlap(this, g);
    ZtVector3 t[2][3];
    getSplitTriangles(t[0], t[1]);
    for (u32 i = 0; i < 2; ++i) {
        const TrianglePrism prism{{t[i][0], t[i][1], t[i][2]}, ZtVector3(0.f, mHeight, 0.f)};
        if (checkTrianglePrismOverlap(&prism, g)) return true;
    }
    return false;
}

bool ShapeInfoArea::checkAABB(const ZtAABB* b) const {
    ZtAABB own;
    getAABB(&own);
    return own.minpos.x <= b->maxpos.x && b->minpos.x <= own.maxpos.x && own.minpos.y <= b->maxpos.y &&
           b->minpos.y <= own.maxpos.y && own.minpos.z <= b->maxpos.z && b->minpos.z <= own.maxpos.z;
}

bool ShapeInfoArea::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    const f32 bottom = mVertex[0].y;
    const f32 top = bottom + mHeight;
    const bool inOutline = checkOutline(p);
    bool inside = false;
    if (p->y >= bottom && p->y <= top) {
        f32 bestSq = FLT_MAX;
        f32 planeDistance = FLT_MAX;
        if (inOutline) {
            ZtCollision::Contact c;
            planeContact(bottom, *p, out);
            planeContact(top, *p, &c);
            if (c.distance < out->distance) out->copy(&c);
            planeDistance = out->distance;
            bestSq = planeDistance * planeDistance;
        } else {
            out->distance = FLT_MAX;
        }
        ZtVector3 edge;
        bool edgeWins = false;
        nearestEdgePoint(mVertex, p->y, *p, &bestSq, &edge, &edgeWins);
        if (edgeWins) {
            out->point = edge;
            out->normal = unitOrSame(edge - *p);
            out->distance = std::sqrt(bestSq);
            inside = inOutline;
        } else {
            inside = inOutline || planeDistance < ZtCollision::EPSILON;
        }
        if (inside) {
            out->normal = -out->normal;
            out->distance = -std::fabs(out->distance);
        }
    } else {
        const f32 y = p->y > top ? top : bottom;
        if (inOutline) {
            planeContact(y, *p, out);
        } else {
            f32 bestSq = FLT_MAX;
            ZtVector3 edge;
            bool found = false;
            nearestEdgePoint(mVertex, y, *p, &bestSq, &edge, &found);
            out->point = edge;
            out->normal = unitOrSame(edge - *p);
            out->distance = (*p - edge).length();
        }
        inside = out->distance < ZtCollision::EPSILON;
    }
    out->t = 0.f;
    out->hit = inside ? 1 : 0;
    return inside;
}

bool ShapeInfoArea::load(ZtStreamReader* reader) {
    if (!loadPrefix(reader)) return false;
    RecordReader in(reader);
    const f32 height = in.readF32();
    const f32 bottom = in.readF32();
    ZtVector3 v[4], cross;
    for (ZtVector3& vertex : v) in.readVector(&vertex);
    in.readVector(&cross);
    const u8 convex = in.readU8();
    const u32 status = in.readU32();
    if (!in.ok()) return false;
    mHeight = height;
    mBottom = bottom;
    for (u32 i = 0; i < 4; ++i) mVertex[i] = v[i];
    mConcaveCrossPos = cross;
    mFlgConvex = convex != 0;
    mConcaveStatus = status;
    normaliseHeight();
    return true;
}

void ShapeInfoArea::save(ZtStreamWriter* writer) const {
    ShapeInfoArea record;
    record.copy(this);
    for (u32 i = 0; i < 4; ++i) record.mVertex[i] = mVertex[i];
    record.normaliseHeight();
    savePrefix(writer);
    writer->writeF32(record.mHeight);
    writer->writeF32(record.mBottom);
    for (const ZtVector3& v : record.mVertex) writeVector(writer, v);
    writeVector(writer, mConcaveCrossPos);
    writer->writeU8(mFlgConvex ? 1 : 0);
    writer->writeU32(mConcaveStatus);
}

bool ShapeInfoArea::hasAABB() const { return true; }

ZtAABB* ShapeInfoArea::getAABB(ZtAABB* out) const {
    ZtVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (const ZtVector3& v : mVertex) {
        lo = vmin(lo, v);
        hi = vmax(hi, v);
    }
    hi.y += mHeight;
    out->minpos = lo;
    out->maxpos = hi;
    return out;
}

bool ShapeInfoArea::hasBoundingSphere() const { return true; }

ZtSphere* ShapeInfoArea::getBoundingSphere(ZtSphere* out) const {
    ZtVector3 c;
    getCenterPos(&c);
    f32 best = 0.f;
    for (const ZtVector3& v : mVertex) {
        const f32 d = (flat(v) - c).length();
        if (d > best) best = d;
    }
    out->pos = c;
    out->r = best;
    return out;
}

ZtVector3* ShapeInfoArea::getCenterPos(ZtVector3* out) const {
    ZtVector3 c = (mVertex[0] + mVertex[1] + mVertex[2] + mVertex[3]) * 0.25f;
    c.y += mHeight * 0.5f;
    *out = c;
    return out;
}

void ShapeInfoArea::setCenterPos(const ZtVector3* c) {
    ZtVector3 centre;
    getCenterPos(&centre);
    const ZtVector3 d = *c - centre;
    translate(&d);
}

ShapeInfoBase* ShapeInfoArea::getTranslated(ShapeInfoBase* out, const ZtVector3* v) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoArea*>(out);
    for (u32 i = 0; i < 4; ++i) o->mVertex[i] = mVertex[i] + *v;
    o->mConcaveCrossPos = mConcaveCrossPos + *v;
    o->mBottom = mBottom + v->y;
    return out;
}

ShapeInfoBase* ShapeInfoArea::getRotated(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoArea*>(out);
    const ZtVector3 c = (mVertex[0] + mVertex[1] + mVertex[2] + mVertex[3]) * 0.25f;
    ZtVector3 turned[4];
    for (u32 i = 0; i < 4; ++i) turned[i] = c + rotateVector(*m, mVertex[i] - c);
    for (u32 i = 0; i < 4; ++i) o->mVertex[i] = turned[i];
    o->recomputeCross();
    return out;
}

void ShapeInfoArea::rotate(const ZtMatrix* m) { getRotated(this, m); }

ShapeInfoBase* ShapeInfoArea::getRotatedEuler(ShapeInfoBase* out, const ZtVector3* angles) const {
    const ZtVector3 yOnly(0.f, angles->y, 0.f);
    const ZtMatrix m = eulerRotation(&yOnly);
    return getRotated(out, &m);
}

void ShapeInfoArea::rotateEuler(const ZtVector3* angles) { getRotatedEuler(this, angles); }

ShapeInfoBase* ShapeInfoArea::getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const {
    if (!isSameKind(out)) return out;
    auto* o = static_cast<ShapeInfoArea*>(out);
    const ZtVector3 b = (mVertex[0] + mVertex[1] + mVertex[2] + mVertex[3]) * 0.25f;
    const ZtVector3 t = b + ZtVector3(0.f, mHeight, 0.f);
    const ZtVector3 b2 = transformPoint(*m, b);
    const ZtVector3 t2 = transformPoint(*m, t);
    ZtVector3 moved[4];
    for (u32 i = 0; i < 4; ++i) moved[i] = transformPoint(*m, mVertex[i]);
    o->mHeight = t2.y - b2.y;
    o->mBottom = b2.y;
    for (u32 i = 0; i < 4; ++i) o->mVertex[i] = ZtVector3(moved[i].x, b2.y, moved[i].z);
    // A matrix that turns the vertical upside down leaves a negative
    // height: the prism is kept upright instead.
    o->normaliseHeight();
    o->recomputeCross();
    return out;
}

void ShapeInfoArea::transform(const ZtMatrix* m) { getTransformed(this, m); }

ShapeInfoBase* ShapeInfoArea::getTransformedEuler(ShapeInfoBase* out, const ZtVector3* angles,
                                                  const ZtVector3* position) const {
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(0.f, angles->y, 0.f), *position);
    return getTransformed(out, &m);
}

void ShapeInfoArea::transformEuler(const ZtVector3* angles, const ZtVector3* position) {
    getTransformedEuler(this, angles, position);
}

ZtVector3* ShapeInfoArea::getSupport(const ZtVector3* d, ZtVector3* out) const {
    ZtVector3 best = flat(mVertex[0]);
    f32 bestDot = best.dot(*d);
    for (u32 k = 1; k < 8; ++k) {
        const ZtVector3 c = k < 4 ? flat(mVertex[k]) : mVertex[k - 4] + ZtVector3(0.f, mHeight, 0.f);
        const f32 dot = c.dot(*d);
        if (dot > bestDot) {
            bestDot = dot;
            best = c;
        }
    }
    *out = best;
    return out;
}

f32 ShapeInfoArea::calcDecayWeight(const ZtVector3* p) const {
    if (isHardEdge()) return checkPoint(p) ? 1.f : 0.f;
    const f32 f = innerFactor();
    // The inner area: every coordinate scaled by the factor, then moved
    // back onto this area's centre. The crossing point scales with the
    // vertices so that a self-crossing outline keeps its split.
    ShapeInfoArea inner;
    inner.copy(this);
    for (ZtVector3& v : inner.mVertex) v = v * f;
    inner.mConcaveCrossPos = inner.mConcaveCrossPos * f;
    inner.mBottom *= f;
    inner.mHeight *= f;
    ZtVector3 outerCentre, innerCentre;
    getCenterPos(&outerCentre);
    inner.getCenterPos(&innerCentre);
    const ZtVector3 shift = outerCentre - innerCentre;
    inner.translate(&shift);
    if (inner.mHeight > 0.f && p->y >= inner.mBottom && p->y <= inner.mBottom + inner.mHeight &&
        inner.checkOutline(p))
        return 1.f;
    // Beyond the surface the weight is 0. The inner copy of an outline that
    // is not star-shaped about its centre can reach outside the area, where
    // the ray below would find no surface between q and p.
    if (!checkPoint(p)) return 0.f;

    ZtTriangle faces[12];
    prismFaces(inner, faces);
    f32 bestDistance = FLT_MAX;
    ZtVector3 q;
    for (const ZtTriangle& face : faces) {
        ZtCollision::Contact c;
        ZtCollision::contactTrianglePoint(&face, p, &c);
        if (c.distance < bestDistance) {
            bestDistance = c.distance;
            q = c.point;
        }
    }
    if (bestDistance == FLT_MAX) return 0.f;
    const f32 d = (*p - q).length();

    // The outer surface point on the ray from q through p: every side face
    // that the ray meets replaces the point (the last in vertex order
    // wins); without a side face the top, then the bottom.
    const ZtRay ray{q, unitOrSame(*p - q)};
    ZtTriangle outer[12];
    prismFaces(*this, outer);
    bool hasHit = false;
    ZtVector3 hit;
    const auto tryFaces = [&](u32 from, u32 to) {
        for (u32 i = from; i < to; ++i) {
            ZtCollision::Contact c;
            f32 t = 0.f;
            if (ZtCollision::contactTriangleRay(&outer[i], &ray, &c, &t)) {
                hit = ray.from + ray.dir * t;
                hasHit = true;
            }
        }
    };
    tryFaces(0, 8);
    if (!hasHit) tryFaces(8, 10);
    if (!hasHit) tryFaces(10, 12);
    if (!hasHit) return 0.f;
    const f32 w = (hit - q).length();
    if (!(w > 0.f)) return 0.f;
    return clampWeight(1.f - d / w);
}

} // namespace nZone
