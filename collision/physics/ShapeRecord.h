#pragma once
// Collision shape records of the physics world.
//
// Every body shape (and every stage triangle handed to the contact code) is
// one fixed-size record of four-wide vectors; the per-kind operations are
// small function tables indexed by the kind, so callers never branch on the
// geometry. A body carries up to four records in a ShapeSet, once in body
// space and once in world space.

#include "collision/physics/PhysicsMath.h"
#include "framework/geometry/ZtGeomRecords.h"

namespace nPhysics {

enum ShapeKind : u32 {
    SHAPE_NONE = 0,
    SHAPE_SPHERE = 1,
    SHAPE_CAPSULE = 2,
    SHAPE_CYLINDER = 3,
    SHAPE_BOX = 4,
    SHAPE_TRIANGLE = 5,
    SHAPE_SEGMENT = 6,
    SHAPE_KIND_COUNT = 7,
};

// Bounds are always maximum corner, then minimum corner.
struct alignas(16) ShapeBounds {
    Vec4 max;
    Vec4 min;
};

struct alignas(16) ShapeRecord {
    u32 kind = SHAPE_NONE;
    u32 materialId = 0;
    u32 attribute = 0;
    u32 pad = 0;
    // sphere: centre (w radius), radius x4
    // capsule, cylinder: p0, p1, radius x4
    // box: centre, axis0..2 (w = half extent)
    // triangle: v0 (w = thickness term), v1, v2, normal
    // segment: p0, p1
    Vec4 v[4];

    void setSphere(const ZtSphere& sphere);
    void setCapsule(const ZtCapsule& capsule);
    void setCylinder(const ZtCylinder& cylinder);
    void setBox(const ZtOBB& box);
    void setTriangle(const Vec4& v0, const Vec4& v1, const Vec4& v2, const Vec4& normal, u32 attr);
    void setSegment(const Vec4& p0, const Vec4& p1);

    ZtSphere getSphere() const;
    ZtCapsule getCapsule() const; // kinds 2 and 3
    ZtCylinder getCylinder() const; // the same record read as a cylinder
    ZtOBB getBox() const;
    void getTriangle(Vec4* v0, Vec4* v1, Vec4* v2, Vec4* normal, u32* attr) const;
    void getSegment(Vec4* p0, Vec4* p1) const;
    Vec4 triangleCentroid() const;

    // Dispatchers over the per-kind tables. Kinds without an entry (0, and
    // triangles for transform and bounds) give an unchanged / empty result
    // instead of a call through a null entry.
    static ShapeRecord translate(const ShapeRecord& shape, const Vec4& offset);
    static void transform(ShapeRecord* out, ShapeBounds* bounds, const ShapeRecord& shape, const ZtMatrix& m);
    static Vec4 support(const ShapeRecord& shape, const Vec4& direction);
    static Vec4 centre(const ShapeRecord& shape);
    static void bounds(ShapeBounds* out, const ShapeRecord& shape);
};
static_assert(sizeof(ShapeRecord) == 80);

using TranslateFn = void (*)(ShapeRecord* out, const ShapeRecord& shape, const Vec4& offset);
using TransformFn = void (*)(ShapeRecord* out, ShapeBounds* bounds, const ShapeRecord& shape, const ZtMatrix& m);
using BoundsFn = void (*)(ShapeBounds* out, const ShapeRecord& shape);
using SupportFn = void (*)(Vec4* out, const ShapeRecord& shape, const Vec4& direction);
using CentreFn = void (*)(Vec4* out, const ShapeRecord& shape);

extern const TranslateFn kShapeTranslate[SHAPE_KIND_COUNT];
extern const TransformFn kShapeTransform[SHAPE_KIND_COUNT];
extern const BoundsFn kShapeBounds[SHAPE_KIND_COUNT];
extern const SupportFn kShapeSupport[SHAPE_KIND_COUNT];
extern const CentreFn kShapeCentre[SHAPE_KIND_COUNT];

struct alignas(16) ShapeSet {
    static constexpr u32 MAX_SHAPES = 4;

    u32 count = 0;
    u32 flags = 0;
    u32 collisionMaskA = 0x7FFFFFFF;
    u32 collisionMaskB = 0x3FFFFFFF;
    Vec4 boundsMax;
    Vec4 boundsMin;
    Vec4 displacement;
    ShapeRecord shapes[MAX_SHAPES];

    // World image of the set under `m`. A count above 4 is taken as 4; an
    // empty set gives an empty set whose bounds are the point m's row 3.
    void transform(ShapeSet* out, const ZtMatrix& m) const;
};

// Point and direction transforms by a row-vector matrix.
inline Vec4 transformPoint(const ZtMatrix& m, const Vec4& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], p.w};
}
inline Vec4 transformDir(const ZtMatrix& m, const Vec4& d) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2], 0.f};
}
// Body matrix of a pose: rotation rows of the quaternion, row 3 the position.
ZtMatrix poseMatrix(const Vec4& position, const Quat& orientation);

} // namespace nPhysics
