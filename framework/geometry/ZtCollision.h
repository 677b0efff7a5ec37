#pragma once
// Closest-point and squared-distance primitives of the geometry records.
//
// Free functions of the namespace ZtCollision: pure, re-entrant and
// allocation-free; records come by constant pointer, and an output marked
// optional may be null. Parameters on segments are lengths from p0 (0 .. L);
// lines and rays carry unit directions, so their parameters are lengths too.
// Squared distances are returned so that callers compare them with squared
// radii and take a root only where they need a length.
//
// When a function names two objects, s is the parameter on the first and t
// the one on the second.
//
// Degenerate input: a segment whose end points coincide behaves as the point
// p0 (parameter 0); a singular box frame is replaced by the identity. No
// input makes these functions divide by zero.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// Region code 0-6 of p against the triangle p0 p1 p2 (p projected onto the
// triangle's plane): a bit set of 1 (beyond edge p0-p1), 2 (beyond edge
// p2-p0) and 4 (beyond edge p1-p2). 0 inside, on an edge or on a corner;
// 3, 5 and 6 are the corner regions of p0, p1 and p2. No division.
u32 classifyPointTriangle(const ZtVector3* p0, const ZtVector3* p1, const ZtVector3* p2, const ZtVector3* p);

// Point against line, ray and segment. t: parameter of the nearest point
// (the line's is unclamped, the ray's clamped below at 0, the segment's to
// 0 .. L).
f32 distSqLinePoint(const ZtLine* line, const ZtVector3* point, f32* t = nullptr);
f32 distSqRayPoint(const ZtRay* ray, const ZtVector3* point, f32* t = nullptr);
f32 distSqLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point, f32* t = nullptr);
// The same as distSqLineSegmentPoint, also giving the nearest segment point
// `closest` and delta = point - closest (both with a fourth word of 0). All
// outputs are required.
f32 closestLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point, ZtVector3* delta,
                            ZtVector3* closest, f32* t);
// The parameter t of distSqLineSegmentPoint alone: the distance from p0 of the
// nearest point, 0 .. L. The capsule form uses the capsule's p0 and p1.
f32 paramLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point);
f32 paramLineSegmentPoint(const ZtCapsule* capsule, const ZtVector3* point);
// ((point - p0) . (p1 - p0)) / |p1 - p0|^2 in double precision, unclamped
// (below 0 before p0, above 1 beyond p1). 0 for a segment of zero length.
f32 fractionLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point);

// Closest points of two lines, rays or segments; squared distance returned.
// Parallel directions (1 - c*c <= PARALLEL_EPSILON) take each pair's own
// parallel rule.
f32 distSqLineLine(const ZtLine* a, const ZtLine* b, f32* s = nullptr, f32* t = nullptr);
// s on the ray (>= 0), t on the line.
f32 distSqRayLine(const ZtRay* ray, const ZtLine* line, f32* s = nullptr, f32* t = nullptr);
// s, t >= 0.
f32 distSqRayRay(const ZtRay* a, const ZtRay* b, f32* s = nullptr, f32* t = nullptr);
// s on the segment (0 .. L), t on the line.
f32 distSqLineSegmentLine(const ZtLineSegment* segment, const ZtLine* line, f32* s = nullptr, f32* t = nullptr);
// s on the ray (>= 0), t on the segment (0 .. L).
f32 distSqRayLineSegment(const ZtRay* ray, const ZtLineSegment* segment, f32* s = nullptr, f32* t = nullptr);
// s on a (0 .. La), t on b (0 .. Lb).
f32 distSqLineSegmentLineSegment(const ZtLineSegment* a, const ZtLineSegment* b, f32* s = nullptr,
                                 f32* t = nullptr);

// Squared distance from the point to the box (0 inside or on it); closest
// (required) receives the nearest box point, fourth word 0.
f32 closestAABBPoint(const ZtAABB* box, const ZtVector3* point, ZtVector3* closest);
f32 distSqAABBPoint(const ZtAABB* box, const ZtVector3* point);
// The point is carried into the box frame by the general inverse of coord
// (the identity when its determinant is 0) and clamped to -extent .. extent;
// the squared distance is measured in the box frame (the world distance for
// an orthonormal frame), closest (required) is written in world space.
f32 closestOBBPoint(const ZtOBB* box, const ZtVector3* point, ZtVector3* closest);

// The parameter-only record of the line-kind contact queries of the shape
// classes: no point or normal, the parameter `t` and the hit flag. Returns
// `hit`.
inline bool reportLineKindContact(Contact* record, bool hit, f32 t) {
    if (record != nullptr) {
        const ZtVector3 zero;
        record->set(zero, zero, 0.f, t, hit ? 1 : 0);
    }
    return hit;
}

// The distance-based line-kind pairs: a hit when the squared distance is
// below EPSILON.
inline bool reportLineKindDistance(Contact* record, f32 distSq, f32 t) {
    return reportLineKindContact(record, distSq < EPSILON, t);
}

} // namespace ZtCollision
