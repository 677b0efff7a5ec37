#include "framework/geometry/ZtGeomTriangle.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>

ZT_DEFINE_CLASS(ZtGeomTriangle, ZtGeomConvex, 0, 0);

namespace {

// Two edges whose unit directions have a dot product at least this large in
// magnitude lie on one line.
constexpr f32 COLLINEAR_COSINE = std::bit_cast<f32>(0x3F7FFFFEu); // 0.99999988
// A cross product of squared length below this gives no usable face normal.
constexpr f32 MIN_AREA_SQ = std::bit_cast<f32>(0x38D1B717u); // 0.0001

using ZtCollisionVec::normalized;

} // namespace

ZtGeomTriangle::ZtGeomTriangle(const ZtTriangle& triangle) : ZtGeomTriangle() {
    mTriangle.p0 = ZtVector3(triangle.p0.x, triangle.p0.y, triangle.p0.z);
    mTriangle.p1 = ZtVector3(triangle.p1.x, triangle.p1.y, triangle.p1.z);
    mTriangle.p2 = ZtVector3(triangle.p2.x, triangle.p2.y, triangle.p2.z);
}

ZtGeomTriangle::~ZtGeomTriangle() = default;

void ZtGeomTriangle::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mTriangle.p0", 0x20000014, this, &mTriangle.p0));
    list->addProperty(ZtProperty::member("mTriangle.p1", 0x20000014, this, &mTriangle.p1));
    list->addProperty(ZtProperty::member("mTriangle.p2", 0x20000014, this, &mTriangle.p2));
    list->addProperty(ZtProperty::member("mTriangle", ZtProperty::TYPE_TRIANGLE, this, &mTriangle));
}

void ZtGeomTriangle::load(ZtStreamReader* reader) {
    ZtVector3* const corners[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    readInterleaved(reader, corners, 3);
}

void ZtGeomTriangle::save(ZtStreamWriter* writer) const {
    const ZtVector3* const corners[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    writeInterleaved(writer, corners, 3);
}

ZtAABB* ZtGeomTriangle::getAABB(ZtAABB* out) const {
    const ZtTriangle& t = mTriangle;
    out->minpos = ZtVector3(std::min({t.p0.x, t.p1.x, t.p2.x}), std::min({t.p0.y, t.p1.y, t.p2.y}),
                            std::min({t.p0.z, t.p1.z, t.p2.z}));
    out->maxpos = ZtVector3(std::max({t.p0.x, t.p1.x, t.p2.x}), std::max({t.p0.y, t.p1.y, t.p2.y}),
                            std::max({t.p0.z, t.p1.z, t.p2.z}));
    return out;
}

ZtSphere* ZtGeomTriangle::getBoundingSphere(ZtSphere* out) const {
    const ZtVector3& p0 = mTriangle.p0;
    const ZtVector3& p1 = mTriangle.p1;
    const ZtVector3& p2 = mTriangle.p2;
    const ZtVector3 e01 = p1 - p0;
    const ZtVector3 e02 = p2 - p0;
    const ZtVector3 e12 = p2 - p1;

    ZtVector3 centre;
    // An acute triangle has its smallest enclosing sphere at the circumcentre;
    // any other (right, obtuse or collapsed) at the middle of its longest edge.
    const bool acute = e01.dot(e02) > 0.f && (-e01).dot(e12) > 0.f && e02.dot(e12) > 0.f;
    bool found = false;
    if (acute) {
        // The perpendicular bisectors of p0p1 and p0p2 in the triangle's
        // plane: through each midpoint, along the direction from the foot of
        // the opposite corner to that corner.
        const ZtVector3 m01 = (p0 + p1) * 0.5f;
        const ZtVector3 m02 = (p0 + p2) * 0.5f;
        const ZtVector3 u01 = normalized(e01);
        const ZtVector3 u02 = normalized(e02);
        const ZtVector3 across01 = e02 - u01 * u01.dot(e02); // p2 minus its foot on p0p1
        const ZtVector3 across02 = e01 - u02 * u02.dot(e01); // p1 minus its foot on p0p2
        if (across01.dot(across01) >= ZtCollision::EPSILON && across02.dot(across02) >= ZtCollision::EPSILON) {
            const ZtLine a{m01, normalized(across01)};
            const ZtLine b{m02, normalized(across02)};
            f32 s = 0.f;
            ZtCollision::distSqLineLine(&a, &b, &s, nullptr);
            centre = a.from + a.dir * s;
            found = std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z);
        }
    }
    if (!found) {
        const f32 l01 = e01.dot(e01), l02 = e02.dot(e02), l12 = e12.dot(e12);
        if (l01 >= l02 && l01 >= l12)
            centre = (p0 + p1) * 0.5f;
        else if (l02 >= l12)
            centre = (p0 + p2) * 0.5f;
        else
            centre = (p1 + p2) * 0.5f;
    }
    // The radius reaches the farthest corner, so every corner is held also
    // after rounding.
    f32 r = 0.f;
    for (const ZtVector3* p : {&p0, &p1, &p2}) r = std::max(r, (*p - centre).length());
    out->pos = centre;
    out->r = r;
    return out;
}

bool ZtGeomTriangle::isDegenerate() const {
    const ZtVector3 e01 = mTriangle.p1 - mTriangle.p0;
    const ZtVector3 e12 = mTriangle.p2 - mTriangle.p1;
    const ZtVector3 e20 = mTriangle.p0 - mTriangle.p2;
    if (e01.dot(e01) < ZtCollision::EPSILON) return true;
    if (e12.dot(e12) < ZtCollision::EPSILON) return true;
    if (e20.dot(e20) < ZtCollision::EPSILON) return true;
    if (std::fabs(normalized(e01).dot(normalized(e12))) >= COLLINEAR_COSINE) return true;
    const ZtVector3 n = e01.cross(mTriangle.p2 - mTriangle.p0);
    return n.dot(n) < MIN_AREA_SQ;
}

const ZtMatrix* ZtGeomTriangle::transform(const ZtGeometry* source, const ZtMatrix* m) {
    const ZtGeomTriangle* src = ztCast<ZtGeomTriangle>(source);
    if (src == nullptr) return m; // only a triangle can be carried into a triangle
    const ZtTriangle t = src->mTriangle;
    mTriangle.p0 = ZtGeomMath::transformPoint(*m, t.p0);
    mTriangle.p1 = ZtGeomMath::transformPoint(*m, t.p1);
    mTriangle.p2 = ZtGeomMath::transformPoint(*m, t.p2);
    return m;
}

const ZtGeometry* ZtGeomTriangle::copy(const ZtGeometry* source) {
    if (const ZtGeomTriangle* src = ztCast<ZtGeomTriangle>(source)) {
        const ZtTriangle& t = src->mTriangle;
        mTriangle.p0 = ZtVector3(t.p0.x, t.p0.y, t.p0.z);
        mTriangle.p1 = ZtVector3(t.p1.x, t.p1.y, t.p1.z);
        mTriangle.p2 = ZtVector3(t.p2.x, t.p2.y, t.p2.z);
    }
    return source;
}

ZtVector3* ZtGeomTriangle::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    ZtVector3 d(dir->x, dir->y, dir->z);
    if (d.dot(d) == 0.f) d = ZtVector3(1.f, 1.f, 1.f);
    const ZtTriangle& t = mTriangle;
    const ZtVector3* best = t.p0.dot(d) > t.p1.dot(d) ? &t.p0 : &t.p1;
    if (t.p2.dot(d) > best->dot(d)) best = &t.p2;
    *out = ZtVector3(best->x, best->y, best->z);
    return out;
}

ZtVector3* ZtGeomTriangle::getCenter(ZtVector3* out) const {
    const ZtTriangle& t = mTriangle;
    *out = (t.p0 + t.p1 + t.p2) * (1.f / 3.f);
    return out;
}

void ZtGeomTriangle::scale(f32 s) {
    for (ZtVector3* p : {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2}) {
        p->x *= s;
        p->y *= s;
        p->z *= s;
    }
}

const ZtVector3* ZtGeomTriangle::translate(const ZtVector3* v) {
    for (ZtVector3* p : {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2}) {
        p->x += v->x;
        p->y += v->y;
        p->z += v->z;
    }
    return v;
}
