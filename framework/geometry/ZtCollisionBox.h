#pragma once
// Slab tests, distance primitives and boolean overlap tests of axis-aligned
// and oriented boxes, and the distance primitives of triangles.
//
// Free functions of the namespace ZtCollision over the records of
// ZtGeomRecords.h: pure, re-entrant and allocation-free. Records come by
// constant pointer; an output pointer may be null. Parameters on segments
// are lengths from p0; lines and rays carry unit directions, so their
// parameters are lengths too.
//
// An oriented box is queried in its own frame: the other shape is carried in
// by the general 4 x 4 inverse of coord (the identity when its determinant
// is exactly 0) and the axis-aligned query runs against -extent .. +extent.
// A radius r becomes r * sqrt(q), q the largest squared length of rows 0-2
// of that inverse (all four components each).

#include "framework/geometry/ZtBoxKernels.h"
#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

// A vertical ray against a box: the origin lies inside the box's x and z
// ranges and, going down (dirY below 0), at or above the box's minimum y;
// going up, at or below its maximum y.
bool testRayYAABB(const ZtRayY* ray, const ZtAABB* box);

// ---------------------------------------------------------------------------
// Slab tests. A component of the direction below 0.001 in magnitude makes the
// line parallel to that slab: it passes only when its origin lies within the
// slab (on its faces included). *outT (when given) receives the entry
// parameter tmin on success and is left alone otherwise.
// ---------------------------------------------------------------------------

// Line from + t*dir (dir used as given). tmin may lie behind `from`;
// -FLOAT_MAX when all three axes are parallel.
bool testAABBLine(const ZtAABB* box, const ZtLine* line, f32* outT);
inline bool testAABBLine(const ZtAABB* box, const ZtLine* line) { return testAABBLine(box, line, nullptr); }
// Ray: false when some slab lies wholly behind the origin. tmin is not
// clamped at 0, so an origin inside the box gives a negative entry.
bool testAABBRay(const ZtAABB* box, const ZtRay* ray, f32* outT);
inline bool testAABBRay(const ZtAABB* box, const ZtRay* ray) { return testAABBRay(box, ray, nullptr); }
// Segment: the entry is a distance from p0 along the segment, not clamped
// (negative when p0 lies inside). A segment shorter than sqrt(EPSILON) is the
// point p0: *outT = 0 whatever the result, true when p0 lies in the closed
// box.
bool testAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment, f32* outT);
inline bool testAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment) {
    return testAABBLineSegment(box, segment, nullptr);
}

// ---------------------------------------------------------------------------
// Distance primitives. Each returns a squared distance; t receives the
// parameter of the nearest point on the line, ray or segment (a length).
// When the shapes meet, 0 and the slab entry parameter are returned.
// ---------------------------------------------------------------------------

// Line: the nearest of the edges of the faces perpendicular to the axes on
// which dir has a non-zero component (all twelve when dir is zero).
f32 distSqAABBLine(const ZtAABB* box, const ZtLine* line, f32* t = nullptr);
// Ray: the origin's distance beyond its face (face region only, t = 0)
// against the edges of the direction's faces and of the origin's region; an
// edge wins only when strictly nearer.
f32 distSqAABBRay(const ZtAABB* box, const ZtRay* ray, f32* t = nullptr);
// Segment: both ends in one region are measured against that region's face,
// edge or corner; otherwise the ends' face distances against the edges of
// the regions of the segment point nearest the box centre, of p0 and of p1.
f32 distSqAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment, f32* t = nullptr);

// Point against triangle by the region of the point's projection: inside,
// the distance to the plane; beyond one edge, to that edge; in a corner
// region, to that corner itself (even where an edge is nearer). A triangle
// of zero area is measured by its three edges.
f32 distSqTrianglePoint(const ZtTriangle* triangle, const ZtVector3* point);
// Segment against triangle: 0 when the segment crosses the triangle (edge
// tolerance 0.01 unnormalised, t the length to the crossing); otherwise the
// plane distance of each end that projects inside and, for each end that
// does not, the distance to the edge of the lowest bit of its region. A
// triangle of zero area is measured by its three edges.
f32 distSqTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment, f32* t = nullptr);

// ---------------------------------------------------------------------------
// Overlap tests. Closed: touching counts as overlap.
// ---------------------------------------------------------------------------

bool testAABBSphere(const ZtAABB* box, const ZtSphere* sphere);
// The box's projected half size against the centre's distance to the plane.
bool testAABBPlane(const ZtAABB* box, const ZtPlane* plane);
// The same with the rows of coord as axes, taken as they are (a scaled
// frame is not normalised).
bool testOBBPlane(const ZtOBB* box, const ZtPlane* plane);

// In the box frame: the point in -extent .. +extent.
bool testOBBPoint(const ZtOBB* box, const ZtVector3* point);
// In the box frame: the carried direction is normalised, then the slab test.
bool testOBBLine(const ZtOBB* box, const ZtLine* line);
bool testOBBRay(const ZtOBB* box, const ZtRay* ray);
bool testOBBLineSegment(const ZtOBB* box, const ZtLineSegment* segment);
bool testSphereOBB(const ZtSphere* sphere, const ZtOBB* box);
bool testOBBSphere(const ZtOBB* box, const ZtSphere* sphere);

// A capsule shorter than sqrt(EPSILON) is the sphere {p0, r}; any other is
// tested as r*r >= distSqAABBLineSegment.
bool testCapsuleAABB(const ZtCapsule* capsule, const ZtAABB* box);
bool testCapsuleOBB(const ZtCapsule* capsule, const ZtOBB* box);
bool testOBBCapsule(const ZtOBB* box, const ZtCapsule* capsule);

} // namespace ZtCollision
