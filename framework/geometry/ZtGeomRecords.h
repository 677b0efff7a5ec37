#pragma once
// Geometry value records and the contact record.
//
// Every geometry function of the framework takes these records by constant
// pointer. Points and directions are ZtVector3 (16-byte aligned, fourth word
// 0); the sphere, the plane and the vertical ray pack a scalar into the
// fourth word of their one vector. Matrices are row-vector ZtMatrix: a point
// p maps to p.x*row0 + p.y*row1 + p.z*row2 + row3.
//
// The numeric conventions that the whole family shares live here too.

#include "framework/ZtMatrix.h"
#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

#include <bit>

// Three floats: the x, y, z part of a vector whose fourth word holds
// something else (sphere radius, plane offset, vertical ray direction).
struct ZtFloat3 {
    f32 x = 0.f;
    f32 y = 0.f;
    f32 z = 0.f;

    constexpr operator ZtVector3() const { return {x, y, z}; }
    constexpr ZtFloat3& operator=(const ZtVector3& v) {
        x = v.x;
        y = v.y;
        z = v.z;
        return *this;
    }
};

// Centre and radius; the radius is the fourth word of the one vector.
struct alignas(16) ZtSphere {
    ZtFloat3 pos;
    f32 r = 0.f;

    constexpr ZtVector3 center() const { return {pos.x, pos.y, pos.z}; }
};

// Segment p0-p1 swept by radius r.
struct alignas(16) ZtCapsule {
    ZtVector3 p0;
    ZtVector3 p1;
    f32 r = 0.f;
};

// Cylinder between the centres p0 and p1 of its flat caps, radius r.
struct alignas(16) ZtCylinder {
    ZtVector3 p0;
    ZtVector3 p1;
    f32 r = 0.f;
};

// The points p0 + s*u, 0 <= s <= L, with L = |p1 - p0| and u = (p1 - p0)/L.
// Parameters on a segment are lengths from p0, never fractions.
struct alignas(16) ZtLineSegment {
    ZtVector3 p0;
    ZtVector3 p1;
};

// Infinite line from + t*dir; dir is a unit vector.
struct alignas(16) ZtLine {
    ZtVector3 from;
    ZtVector3 dir;
};

// Half-line from + t*dir, t >= 0; dir is a unit vector. No far end.
struct alignas(16) ZtRay {
    ZtVector3 from;
    ZtVector3 dir;
};

// Vertical half-line from + t*(0, dirY, 0), t >= 0: up when dirY >= 0,
// down otherwise. dirY is the fourth word of the one vector.
struct alignas(16) ZtRayY {
    ZtFloat3 from;
    f32 dirY = 0.f;
};

// minpos <= maxpos on each axis.
struct alignas(16) ZtAABB {
    ZtVector3 minpos;
    ZtVector3 maxpos;
};

// Rows 0-2 of coord are the box axes in world space, row 3 its centre;
// extent holds the half sizes (the box is -extent .. +extent in its frame).
struct alignas(16) ZtOBB {
    ZtMatrix coord;
    ZtVector3 extent;

    // Sets this box around `count` points (read with a 16-byte stride) by
    // principal axes, or to their axis-aligned box when that is smaller.
    // Defined in ZtGeomFit.cpp.
    void fitPoints(const ZtVector3* points, u32 count);
};

// Face normal normalize((p1 - p0) x (p2 - p0)).
struct alignas(16) ZtTriangle {
    ZtVector3 p0;
    ZtVector3 p1;
    ZtVector3 p2;
};

// normal . p + d = 0 with a unit normal; signed distance normal . p + d,
// positive on the side the normal points to. d is the fourth word.
struct alignas(16) ZtPlane {
    ZtFloat3 normal;
    f32 d = 0.f;

    constexpr ZtVector3 getNormal() const { return {normal.x, normal.y, normal.z}; }
};

// Horizontal plane p.y + d = 0 with normal +Y; signed distance p.y + d.
struct ZtPlaneXZ {
    f32 d = 0.f;
};

static_assert(sizeof(ZtSphere) == 16 && sizeof(ZtPlane) == 16 && sizeof(ZtRayY) == 16, "one vector each");
static_assert(sizeof(ZtLineSegment) == 32 && sizeof(ZtAABB) == 32 && sizeof(ZtTriangle) == 48);
static_assert(sizeof(ZtOBB) == 80, "matrix and extent");

namespace ZtCollision {

// A squared length or distance strictly below this counts as zero (the
// single-precision epsilon).
constexpr f32 EPSILON = 1.1920929e-7f;
// Two unit directions with cosine c are parallel when 1 - c*c <= this; also
// the zero threshold of squared lengths in the point and sphere contacts, of
// the plane distance tests and of near-zero motions.
constexpr f32 PARALLEL_EPSILON = 0.001f;
// A direction is parallel to a plane when |n . dir| < this.
constexpr f32 PLANE_PARALLEL_EPSILON = 1e-5f;
// Start value of minimum searches (no candidate yet).
constexpr f32 FLOAT_MAX = 3.4028235e38f;
// The convex solvers grow both shapes by this margin ...
constexpr f32 GJK_MARGIN = 0.08f;
// ... and stop below this squared distance ...
constexpr f32 GJK_TOLERANCE = 0.002f;
// ... within this many iterations.
constexpr u32 MAX_ITERATIONS = 64;

static_assert(std::bit_cast<u32>(EPSILON) == 0x34000000u);
static_assert(std::bit_cast<u32>(PARALLEL_EPSILON) == 0x3A83126Fu);
static_assert(std::bit_cast<u32>(PLANE_PARALLEL_EPSILON) == 0x3727C5ACu);
static_assert(std::bit_cast<u32>(FLOAT_MAX) == 0x7F7FFFFFu);
static_assert(std::bit_cast<u32>(GJK_MARGIN) == 0x3DA3D70Au);
static_assert(std::bit_cast<u32>(GJK_TOLERANCE) == 0x3B03126Fu);

// What a contact query or cast reports for one shape of a pair.
// Static queries: `point` on this shape's surface, `normal` the unit vector
// there toward the other shape (the two records of a pair carry opposite
// normals), `distance` the signed separation (gap > 0, penetration < 0), `t`
// a parameter along a line kind (a length) or 0, `hit` 1 on overlap. Casts
// put the distance travelled until first contact in `t`.
struct alignas(16) Contact {
    ZtVector3 point;
    ZtVector3 normal;
    f32 distance = 0.f;
    f32 t = 0.f;
    u8 hit = 0;

    // Writes all five fields; point and normal get a fourth word of 0.
    void set(const ZtVector3* p, const ZtVector3* n, f32 aDistance, f32 aT, u8 aHit) {
        point = ZtVector3(p->x, p->y, p->z);
        normal = ZtVector3(n->x, n->y, n->z);
        distance = aDistance;
        t = aT;
        hit = aHit;
    }
    void set(const ZtVector3& p, const ZtVector3& n, f32 aDistance, f32 aT, u8 aHit) {
        set(&p, &n, aDistance, aT, aHit);
    }
    // Copies all five fields of `other`, with a fourth word of 0 for point
    // and normal.
    void copy(const Contact* other) { set(&other->point, &other->normal, other->distance, other->t, other->hit); }
};

} // namespace ZtCollision
