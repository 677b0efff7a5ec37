#include "collision/physics/ShapeRecord.h"

#include <cfloat>

namespace nPhysics {

void rotateRows3(Vec4* out, const Vec4* m, const ZtMatrix& r) {
    // out = R^T * M * R, with R given by rows r0..r2: out_ij = sum_kl r_ki m_kl r_lj.
    f32 t[3][3];
    for (u32 k = 0; k < 3; ++k) {
        for (u32 j = 0; j < 3; ++j) {
            t[k][j] = lane(m[k], 0) * r.m[0][j] + lane(m[k], 1) * r.m[1][j] + lane(m[k], 2) * r.m[2][j];
        }
    }
    Vec4 res[3];
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            lane(res[i], j) = r.m[0][i] * t[0][j] + r.m[1][i] * t[1][j] + r.m[2][i] * t[2][j];
        }
        res[i].w = m[i].w;
    }
    out[0] = res[0];
    out[1] = res[1];
    out[2] = res[2];
}

ZtMatrix poseMatrix(const Vec4& position, const Quat& orientation) {
    ZtMatrix m = quatRows(orientation);
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    m.m[3][3] = 1.f;
    return m;
}

// ---------------------------------------------------------------------------
// Builders and readers
// ---------------------------------------------------------------------------

void ShapeRecord::setSphere(const ZtSphere& s) {
    kind = SHAPE_SPHERE;
    attribute = 0;
    v[0] = {s.pos.x, s.pos.y, s.pos.z, s.r};
    v[1] = {s.r, s.r, s.r, s.r};
    v[2] = v[3] = Vec4{};
}

namespace {

// Capsules and cylinders share one layout: the two axis end points, then the
// radius in every lane.
template <class Segment>
void setAxisShape(ShapeRecord& s, u32 kind, const Segment& c) {
    s.kind = kind;
    s.attribute = 0;
    s.v[0] = {c.p0.x, c.p0.y, c.p0.z, c.p0.w};
    s.v[1] = {c.p1.x, c.p1.y, c.p1.z, c.p1.w};
    s.v[2] = {c.r, c.r, c.r, c.r};
    s.v[3] = Vec4{};
}

} // namespace

void ShapeRecord::setCapsule(const ZtCapsule& c) { setAxisShape(*this, SHAPE_CAPSULE, c); }

void ShapeRecord::setCylinder(const ZtCylinder& c) { setAxisShape(*this, SHAPE_CYLINDER, c); }

void ShapeRecord::setBox(const ZtOBB& b) {
    kind = SHAPE_BOX;
    attribute = 0;
    v[0] = b.coord.getRow(3);
    const f32 e[3] = {b.extent.x, b.extent.y, b.extent.z};
    for (u32 i = 0; i < 3; ++i) {
        v[i + 1] = b.coord.getRow(i);
        v[i + 1].w = e[i];
    }
}

void ShapeRecord::setTriangle(const Vec4& v0, const Vec4& v1, const Vec4& v2, const Vec4& normal, u32 attr) {
    kind = SHAPE_TRIANGLE;
    attribute = attr;
    v[0] = v0;
    v[1] = v1;
    v[2] = v2;
    v[3] = normal;
    v[0].w = -0.01f * dot3(cross3(sub3(v1, v0), sub3(v2, v0)), normal);
}

void ShapeRecord::setSegment(const Vec4& p0, const Vec4& p1) {
    kind = SHAPE_SEGMENT;
    attribute = 0;
    v[0] = p0;
    v[1] = p1;
    v[2] = v[3] = Vec4{};
}

ZtSphere ShapeRecord::getSphere() const {
    ZtSphere s;
    s.pos = ZtVector3(v[0].x, v[0].y, v[0].z);
    s.r = v[1].x;
    return s;
}

namespace {

// The capsule or cylinder a record of either kind holds.
template <class Segment>
Segment getAxisShape(const ShapeRecord& s) {
    Segment c;
    c.p0 = ZtVector3(s.v[0].x, s.v[0].y, s.v[0].z);
    c.p1 = ZtVector3(s.v[1].x, s.v[1].y, s.v[1].z);
    c.r = s.v[2].x;
    return c;
}

} // namespace

ZtCapsule ShapeRecord::getCapsule() const { return getAxisShape<ZtCapsule>(*this); }

ZtCylinder ShapeRecord::getCylinder() const { return getAxisShape<ZtCylinder>(*this); }

ZtOBB ShapeRecord::getBox() const {
    ZtOBB b;
    // The axes' fourth lanes carry the half extents: the matrix rows take
    // 0 there (1 for the centre), or every general inverse of the frame
    // would be wrong.
    for (u32 i = 0; i < 3; ++i) b.coord.setRow(i, {v[i + 1].x, v[i + 1].y, v[i + 1].z, 0.f});
    b.coord.setRow(3, {v[0].x, v[0].y, v[0].z, 1.f});
    b.extent = ZtVector3(v[1].w, v[2].w, v[3].w);
    return b;
}

void ShapeRecord::getTriangle(Vec4* v0, Vec4* v1, Vec4* v2, Vec4* normal, u32* attr) const {
    if (v0) *v0 = v[0];
    if (v1) *v1 = v[1];
    if (v2) *v2 = v[2];
    if (normal) *normal = v[3];
    if (attr) *attr = attribute;
}

void ShapeRecord::getSegment(Vec4* p0, Vec4* p1) const {
    if (p0) *p0 = v[0];
    if (p1) *p1 = v[1];
}

Vec4 ShapeRecord::triangleCentroid() const {
    const f32 third = 1.f / 3.f;
    return {(v[0].x + v[1].x + v[2].x) * third, (v[0].y + v[1].y + v[2].y) * third,
            (v[0].z + v[1].z + v[2].z) * third, 0.f};
}

// ---------------------------------------------------------------------------
// Per-kind operations
// ---------------------------------------------------------------------------

namespace {

Vec4 addKeepW(const Vec4& p, const Vec4& o) { return {p.x + o.x, p.y + o.y, p.z + o.z, p.w}; }

void translatePos1(ShapeRecord* out, const ShapeRecord& s, const Vec4& o) {
    *out = s;
    out->v[0] = addKeepW(s.v[0], o);
}
void translatePos2(ShapeRecord* out, const ShapeRecord& s, const Vec4& o) {
    *out = s;
    out->v[0] = addKeepW(s.v[0], o);
    out->v[1] = addKeepW(s.v[1], o);
}
void translatePos3(ShapeRecord* out, const ShapeRecord& s, const Vec4& o) {
    *out = s;
    out->v[0] = addKeepW(s.v[0], o);
    out->v[1] = addKeepW(s.v[1], o);
    out->v[2] = addKeepW(s.v[2], o);
}

Vec4 withW(const Vec4& p, f32 w) { return {p.x, p.y, p.z, w}; }

void boundsSphere(ShapeBounds* b, const ShapeRecord& s) {
    const f32 r = s.v[1].x;
    b->max = {s.v[0].x + r, s.v[0].y + r, s.v[0].z + r, 0.f};
    b->min = {s.v[0].x - r, s.v[0].y - r, s.v[0].z - r, 0.f};
}
void boundsCapsule(ShapeBounds* b, const ShapeRecord& s) {
    const f32 r = s.v[2].x;
    const Vec4 hi = max3(s.v[0], s.v[1]);
    const Vec4 lo = min3(s.v[0], s.v[1]);
    b->max = {hi.x + r, hi.y + r, hi.z + r, 0.f};
    b->min = {lo.x - r, lo.y - r, lo.z - r, 0.f};
}
void boundsBox(ShapeBounds* b, const ShapeRecord& s) {
    Vec4 h;
    for (u32 i = 0; i < 3; ++i) {
        lane(h, i) = std::fabs(lane(s.v[1], i) * s.v[1].w) + std::fabs(lane(s.v[2], i) * s.v[2].w) +
                     std::fabs(lane(s.v[3], i) * s.v[3].w);
    }
    b->max = add3(s.v[0], h);
    b->min = sub3(s.v[0], h);
}
void boundsSegment(ShapeBounds* b, const ShapeRecord& s) {
    b->max = max3(s.v[0], s.v[1]);
    b->min = min3(s.v[0], s.v[1]);
}

void transformSphere(ShapeRecord* out, ShapeBounds* b, const ShapeRecord& s, const ZtMatrix& m) {
    out->v[0] = withW(transformPoint(m, s.v[0]), s.v[0].w);
    out->v[1] = s.v[1];
    boundsSphere(b, *out);
}
void transformCapsule(ShapeRecord* out, ShapeBounds* b, const ShapeRecord& s, const ZtMatrix& m) {
    out->v[0] = transformPoint(m, s.v[0]);
    out->v[1] = transformPoint(m, s.v[1]);
    out->v[2] = s.v[2];
    boundsCapsule(b, *out);
}
void transformBox(ShapeRecord* out, ShapeBounds* b, const ShapeRecord& s, const ZtMatrix& m) {
    out->v[0] = transformPoint(m, s.v[0]);
    for (u32 i = 1; i < 4; ++i) out->v[i] = withW(transformDir(m, s.v[i]), s.v[i].w);
    boundsBox(b, *out);
}
void transformSegment(ShapeRecord* out, ShapeBounds* b, const ShapeRecord& s, const ZtMatrix& m) {
    out->v[0] = transformPoint(m, s.v[0]);
    out->v[1] = transformPoint(m, s.v[1]);
    boundsSegment(b, *out);
}

// Ties keep p0.
const Vec4& endAlong(const ShapeRecord& s, const Vec4& d) { return dot3(d, s.v[1]) > dot3(d, s.v[0]) ? s.v[1] : s.v[0]; }

void supportSphere(Vec4* out, const ShapeRecord& s, const Vec4& d) { *out = add3(s.v[0], scale3(d, s.v[1].x)); }
void supportCapsule(Vec4* out, const ShapeRecord& s, const Vec4& d) {
    *out = add3(endAlong(s, d), scale3(d, s.v[2].x));
}
void supportCylinder(Vec4* out, const ShapeRecord& s, const Vec4& d) {
    const Vec4 e = endAlong(s, d);
    const Vec4 u = normalize3(sub3(s.v[1], s.v[0]));
    const f32 c = dot3(d, u);
    if (std::fabs(c) > 0.99619472f) {
        *out = withW(e, 0.f);
        return;
    }
    *out = add3(e, scale3(normalize3(sub3(d, scale3(u, c))), s.v[2].x));
}
void supportBox(Vec4* out, const ShapeRecord& s, const Vec4& d) {
    Vec4 p = withW(s.v[0], 0.f);
    for (u32 i = 1; i < 4; ++i) {
        const f32 sign = dot3(d, s.v[i]) < 0.f ? -1.f : 1.f;
        p = add3(p, scale3(s.v[i], sign * s.v[i].w));
    }
    *out = p;
}
void supportTriangle(Vec4* out, const ShapeRecord& s, const Vec4& d) {
    u32 best = 0;
    f32 bestDot = dot3(d, s.v[0]);
    for (u32 i = 1; i < 3; ++i) {
        const f32 t = dot3(d, s.v[i]);
        if (t > bestDot) {
            bestDot = t;
            best = i;
        }
    }
    *out = withW(s.v[best], 0.f);
}
void supportSegment(Vec4* out, const ShapeRecord& s, const Vec4& d) { *out = withW(endAlong(s, d), 0.f); }

void centrePos0(Vec4* out, const ShapeRecord& s) { *out = withW(s.v[0], 0.f); }
void centreMid(Vec4* out, const ShapeRecord& s) { *out = scale3(add3(s.v[0], s.v[1]), 0.5f); }
void centreTriangle(Vec4* out, const ShapeRecord& s) {
    *out = add3(s.triangleCentroid(), scale3(s.v[3], s.v[0].w));
}

} // namespace

const TranslateFn kShapeTranslate[SHAPE_KIND_COUNT] = {nullptr,       translatePos1, translatePos2, translatePos2,
                                                       translatePos1, translatePos3, translatePos2};
const TransformFn kShapeTransform[SHAPE_KIND_COUNT] = {nullptr,      transformSphere, transformCapsule, transformCapsule,
                                                       transformBox, nullptr,         transformSegment};
const BoundsFn kShapeBounds[SHAPE_KIND_COUNT] = {nullptr,   boundsSphere, boundsCapsule, boundsCapsule,
                                                 boundsBox, nullptr,      boundsSegment};
const SupportFn kShapeSupport[SHAPE_KIND_COUNT] = {nullptr,    supportSphere,   supportCapsule, supportCylinder,
                                                   supportBox, supportTriangle, supportSegment};
const CentreFn kShapeCentre[SHAPE_KIND_COUNT] = {nullptr,    centrePos0,     centreMid, centreMid,
                                                 centrePos0, centreTriangle, centreMid};

ShapeRecord ShapeRecord::translate(const ShapeRecord& shape, const Vec4& offset) {
    ShapeRecord out = shape;
    if (shape.kind < SHAPE_KIND_COUNT && kShapeTranslate[shape.kind]) kShapeTranslate[shape.kind](&out, shape, offset);
    return out;
}

void ShapeRecord::transform(ShapeRecord* out, ShapeBounds* b, const ShapeRecord& shape, const ZtMatrix& m) {
    out->kind = shape.kind;
    out->materialId = shape.materialId;
    out->attribute = shape.attribute;
    if (shape.kind < SHAPE_KIND_COUNT && kShapeTransform[shape.kind]) {
        kShapeTransform[shape.kind](out, b, shape, m);
        return;
    }
    // No transform for this kind: an empty box at the frame origin.
    const Vec4 o = transformPoint(m, Vec4{});
    b->max = b->min = withW(o, 0.f);
}

Vec4 ShapeRecord::support(const ShapeRecord& shape, const Vec4& d) {
    Vec4 out;
    if (shape.kind < SHAPE_KIND_COUNT && kShapeSupport[shape.kind]) kShapeSupport[shape.kind](&out, shape, d);
    return out;
}

Vec4 ShapeRecord::centre(const ShapeRecord& shape) {
    Vec4 out;
    if (shape.kind < SHAPE_KIND_COUNT && kShapeCentre[shape.kind]) kShapeCentre[shape.kind](&out, shape);
    return out;
}

void ShapeRecord::bounds(ShapeBounds* out, const ShapeRecord& shape) {
    if (shape.kind < SHAPE_KIND_COUNT && kShapeBounds[shape.kind]) {
        kShapeBounds[shape.kind](out, shape);
        return;
    }
    out->max = out->min = Vec4{};
}

void ShapeSet::transform(ShapeSet* out, const ZtMatrix& m) const {
    const u32 n = count > MAX_SHAPES ? MAX_SHAPES : count;
    out->count = n;
    out->flags = flags;
    out->collisionMaskA = collisionMaskA;
    out->collisionMaskB = collisionMaskB;
    if (n == 0) {
        const Vec4 o = withW(transformPoint(m, Vec4{}), 0.f);
        out->boundsMax = out->boundsMin = o;
        return;
    }
    ShapeBounds b;
    ShapeRecord::transform(&out->shapes[0], &b, shapes[0], m);
    out->boundsMax = b.max;
    out->boundsMin = b.min;
    for (u32 i = 1; i < n; ++i) {
        ShapeRecord::transform(&out->shapes[i], &b, shapes[i], m);
        out->boundsMax = max3(out->boundsMax, b.max);
        out->boundsMin = min3(out->boundsMin, b.min);
    }
}

} // namespace nPhysics
