#pragma once
// Crossings of lines, rays and segments with planes and triangles; static
// contact queries of a triangle against points, spheres, lines and rays; and
// the closest points of two triangles.
//
// Free functions of ZtCollision (geomSegmentPlaneHit is the framework's
// plain segment-plane crossing): pure, re-entrant and allocation-free. Every
// output pointer may be null. Parameters on lines and rays are multiples of
// their unit directions; on segments they are lengths from p0.
//
// Triangles are two-sided. Their face normal is (p1 - p0) x (p2 - p0),
// normalised when its length is at least FLT_EPSILON.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// --- Crossings with planes and triangles. -----------------------------------
// onA is the record of the line, ray or segment, onB that of the plane or
// triangle. On a crossing both get the crossing point, distance 0 and hit 1.
// Where the normals are oriented, N is the plane normal turned toward the
// side of the origin (p0 for a segment): onA.normal = -N, onB.normal = N.

// Line against plane. Parallel (|n . dir| < 1e-5): both records at `from`
// (normals -n and n, t 0, hit 0), *outT = 0, false. Otherwise always true:
// t = -(n . from + d) / (n . dir) (0 when the origin lies on the plane);
// normals not oriented (onA -n, onB n); onA.t = t, onB.t = 0.
bool contactLinePlane(const ZtLine* line, const ZtPlane* plane, f32* outT, Contact* onA, Contact* onB);
// Ray against plane: false, nothing written, when parallel or when the plane
// lies behind the origin; both records get t.
bool contactRayPlane(const ZtRay* ray, const ZtPlane* plane, f32* outT, Contact* onA, Contact* onB);
// Ray against the horizontal plane y + d = 0: parallel when |dir.y| < 0.001.
bool contactRayPlaneXZ(const ZtRay* ray, const ZtPlaneXZ* plane, f32* outT, Contact* onA, Contact* onB);
// Segment against the horizontal plane: parallel when |p1.y - p0.y| < 0.001;
// the crossing fraction must lie in 0 .. 1; *outT and both t are the length
// from p0.
bool contactLineSegmentPlaneXZ(const ZtLineSegment* segment, const ZtPlaneXZ* plane, f32* outT, Contact* onA,
                               Contact* onB);

// Line against triangle: the crossing of the line with the triangle's plane
// (false when parallel, *outT = 0), then the inside test of the crossing
// point (each edge v -> w: n . ((v - P) x (w - v)) >= -0.01). onA as from
// contactLinePlane; onB gets point, normal n and distance only.
bool contactLineTriangle(const ZtLine* line, const ZtTriangle* triangle, f32* outT, Contact* onA, Contact* onB);
// Ray against triangle: false when parallel or behind; else both records are
// written (hit 1) before the inside test decides the result.
bool contactRayTriangle(const ZtRay* ray, const ZtTriangle* triangle, f32* outT, Contact* onA, Contact* onB);
// Segment against triangle: the crossing with the triangle's plane and the
// inside test; a segment in the plane (parallel and not more than 0.001 in
// front of it) crosses at the first triangle edge it meets, with onA.normal
// the segment's direction and *outT the length along it. *outT = FLT_MAX for
// a parallel segment that meets no edge.
bool contactLineSegmentTriangle(const ZtLineSegment* segment, const ZtTriangle* triangle, f32* outT, Contact* onA,
                                Contact* onB);

// --- Triangle contact queries. ----------------------------------------------
// The record's point lies on the triangle, its normal points toward the
// other shape, t is 0. A triangle of zero area has no face: it is measured
// by its edges alone, with a zero normal where the other shape touches it.

// Nearest point of the triangle to `point`, distance unsigned. True when the
// point touches the triangle: within 0.001 of the face, or at a squared
// distance below 0.001 from an edge or corner (the record then has distance
// 0 and the face normal). hit is always 0.
bool contactTrianglePoint(const ZtTriangle* triangle, const ZtVector3* point, Contact* onTriangle);
// Sphere: the point query of the centre; true when the gap is below 0.001.
bool contactTriangleSphere(const ZtTriangle* triangle, const ZtSphere* sphere, Contact* onTriangle,
                           Contact* onSphere);
// Line and ray: true when they pierce the triangle (edges included); *outT
// is the parameter of the crossing (0 when they miss the plane, and then
// only the origin is measured by the point query). When piercing, the record
// holds the way out: the nearest edge point and the negative distance to it
// (for a ray whose origin is nearer than that edge: the crossing point, the
// ray's direction and -t). When passing beside the triangle, the record
// holds the point of the line or ray nearest the triangle, the normal toward
// it and the gap.
bool contactTriangleLine(const ZtTriangle* triangle, const ZtLine* line, Contact* onTriangle, f32* outT);
bool contactTriangleRay(const ZtTriangle* triangle, const ZtRay* ray, Contact* onTriangle, f32* outT);

// --- Two triangles. ----------------------------------------------------------
// A closest pair of points of the two triangles (edge pairs, then the
// vertices of each against the face of the other). onA.point lies on a,
// onB.point on b; normals point toward the other triangle; distance is the
// distance of the pair and hit is set below FLT_EPSILON. Crossing triangles
// report the closest boundary features, not a penetration.
void contactTriangleTriangle(const ZtTriangle* a, const ZtTriangle* b, Contact* onA, Contact* onB);

} // namespace ZtCollision

// Segment against plane. Parallel (|n . (p1 - p0)| < 1e-5): *outT =
// FLT_MAX, false. The crossing fraction must lie in 0 .. 1; *outT and both
// records' t get the length from p0; normals oriented toward p0's side.
bool geomSegmentPlaneHit(const ZtLineSegment* segment, const ZtPlane* plane, f32* outT,
                         ZtCollision::Contact* onA, ZtCollision::Contact* onB);
