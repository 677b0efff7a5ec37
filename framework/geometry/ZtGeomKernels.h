#pragma once
// Small numeric kernels shared by the contact queries, the box-box kernel and
// the penetration steps of the convex solvers: the line where two planes
// meet, the clip of a polygon by a plane, the separation of two intervals,
// barycentric weights of a point against a triangle, the triangle regions of
// two points, and whether a tetrahedron encloses the origin.
//
// Pure, re-entrant and allocation-free.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// Results of separateIntervals.
enum : u32 {
    INTERVALS_APART = 0,
    INTERVALS_OVERLAP = 1,
    INTERVALS_DEGENERATE = 2,
};

// The line where planes a and b (unit normals) meet: dir = na x nb (not
// normalised), from = the point of the line nearest the origin multiplied by
// |na x nb|^2. False, with `out` untouched, when the normals face the same
// way (na . nb >= 0.99999988); opposite normals pass with a near-zero
// direction.
bool intersectPlanePlane(const ZtPlane* a, const ZtPlane* b, ZtLine* out);

// Keeps the part of the polygon where n . p + d >= 0 (Sutherland-Hodgman,
// starting from the edge last point -> first point). Writes the points and
// their signed distances (null distances: not written) and the number of
// points; returns *outCount > 0. A convex polygon of n points gives at most
// n + 1 points: the caller provides that room.
bool clipPolygonPlane(const ZtPlane* plane, const ZtVector3* points, u32 count, ZtVector3* outPoints,
                      f32* outDistances, u32* outCount);

// Separation of A = [a0, a1] and B = [b0, b1] on one axis.
// Apart: the gap (>= 0) and the side of B that faces A (0: B below A, 1: B
// above). Overlapping: the smaller penetration as a negative value and its
// side (a tie takes side 0). Degenerate (two points, or equal intervals):
// outputs untouched.
u32 separateIntervals(f32 a0, f32 a1, f32 b0, f32 b1, f32* outValue, u8* outSide);

// Weights w0, w1, w2 of p0, p1, p2 for the projection of p onto the
// triangle's plane (each output may be null). The result has bit 1 when
// w2 < 0, bit 2 when w1 < 0 and bit 4 when w0 < 0; 0 inside or on the
// triangle. A triangle of zero area has no weights of its own: it answers
// those of p0 alone (1, 0, 0) and the result 0.
u32 barycentricTriangle(const ZtTriangle* triangle, const ZtVector3* p, f32* w0, f32* w1, f32* w2);

// out[0] and out[1]: classifyPointTriangle of p and of q; returns out[1].
u32 classifyPointsTriangle(u32 out[2], const ZtTriangle* triangle, const ZtVector3* p, const ZtVector3* q);

// True when p and the origin lie strictly on the same side of the plane
// through a, b and c; a point on the plane, or the origin on it, gives false.
bool testSameSideAsOrigin(const ZtVector3* a, const ZtVector3* b, const ZtVector3* c, const ZtVector3* p);

// True when the origin lies strictly inside the tetrahedron a b c d (each
// face tested against its opposite vertex: abc/d, acd/b, adb/c, bdc/a).
bool testOriginInTetrahedron(const ZtVector3* a, const ZtVector3* b, const ZtVector3* c, const ZtVector3* d);

} // namespace ZtCollision
