#pragma once
// Overlap tests of triangles, the vertical ground probe, and the contact
// queries of a triangle against segments, capsules and boxes.
//
// Free functions of the namespace ZtCollision over the records of
// ZtGeomRecords.h: pure, re-entrant and allocation-free. Records come by
// constant pointer; contact records and *outT may be null unless a comment
// says an output is required. Parameters on segments are lengths from p0;
// lines and rays carry unit directions.
//
// Every test uses the triangle's plane {n, d}: n = (p1 - p0) x (p2 - p0),
// normalised when its length is at least EPSILON, d = -n . p0. A point lying
// in the plane is inside when, for each edge A -> B of p0 -> p1 -> p2 -> p0,
// ((A - P) x (B - A)) . n >= -0.01 (twice a signed area, so points on an
// edge and a little beyond it pass).
//
// A triangle of zero area (|(p1 - p0) x (p2 - p0)| < EPSILON) has no face:
// the tests and queries measure it by its three edges, which a shape meets
// when it comes within a squared distance of 0.001 of one (points: within
// the tolerance given). Records against such a triangle have a zero normal
// where the other shape touches it.

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

// ---------------------------------------------------------------------------
// Overlap tests.
// ---------------------------------------------------------------------------

// The inside test of the point, after (checkPlane) a plane distance of at
// most `tolerance`. Callers pass true and 0.001.
bool testTrianglePoint(const ZtTriangle* triangle, const ZtVector3* point, bool checkPlane, f32 tolerance);
// The line's crossing with the plane and the inside test of that point.
// *outT and *outPoint are required; *outT is FLOAT_MAX for a line parallel
// to the plane (within 1e-5). A line lying in the plane (|n . from + d| <=
// EPSILON) meets the triangle where it passes one of its edges within a
// squared distance of 0.001; *outPoint is then that point of the line.
bool testTriangleLine(const ZtTriangle* triangle, const ZtLine* line, ZtVector3* outPoint, f32* outT);
bool testTriangleLine(const ZtTriangle* triangle, const ZtLine* line);
// Parallel: false, *outT = FLOAT_MAX. A plane behind the origin: false, *outT
// the negative parameter, *outPoint not written.
bool testTriangleRay(const ZtTriangle* triangle, const ZtRay* ray, ZtVector3* outPoint, f32* outT);
bool testTriangleRay(const ZtTriangle* triangle, const ZtRay* ray);
// The crossing with the plane (slack EPSILON on the squared length) and the
// inside test. A segment parallel to the plane and within 0.001 of it is
// coplanar: it meets the triangle at the first edge (p0-p1, p1-p2, p0-p2) it
// passes within a squared distance of 0.001, or at an end point that lies
// inside. *outPoint (required) receives the meeting point.
bool testTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment, ZtVector3* outPoint);
bool testTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment);
// distSqTrianglePoint(centre) - r*r <= 0.001.
bool testTriangleSphere(const ZtTriangle* triangle, const ZtSphere* sphere);
// A capsule shorter than sqrt(0.001) is the sphere {p0, r}; any other is
// tested as distSqTriangleLineSegment - r*r <= 0.001.
bool testTriangleCapsule(const ZtTriangle* triangle, const ZtCapsule* capsule);
// Separating axes: the nine box-axis x edge crosses, the three box axes and
// the face plane. Touching does not separate.
bool testTriangleAABB(const ZtTriangle* triangle, const ZtAABB* box);
// In the box frame.
bool testTriangleOBB(const ZtTriangle* triangle, const ZtOBB* box);
// Planes facing the same way (nA . nB >= 0.99999988): B's edges against A.
// Otherwise B's edges are crossed with A's plane and the crossing points (and
// the span between them) tested against A. B lying in A's plane facing the
// other way is tested by its edges as well.
bool testTriangleTriangle(const ZtTriangle* a, const ZtTriangle* b);

// ---------------------------------------------------------------------------
// Vertical ground probe.
// ---------------------------------------------------------------------------

// Vertical ray against a plane: none when |n.y * dirY| < 1e-5 or the plane
// lies behind the origin. onRay gets the crossing point, the normal turned
// away from the origin's side, distance 0, t and hit 1; onPlane the same
// point with the opposite normal.
bool contactRayYPlane(const ZtRayY* ray, const ZtPlane* plane, f32* outT, Contact* onRay, Contact* onPlane);
// The crossing with the triangle's plane (*outT written even when the edge
// tests then fail) and, in the x-z projection, e.z * w.x - e.x * w.z >= 0 for
// every edge: only triangles counter-clockwise seen from above are hit.
bool contactRayYTriangle(const ZtRayY* ray, const ZtTriangle* triangle, f32* outT, Contact* onRay,
                         Contact* onTriangle);
bool testRayYTriangle(const ZtRayY* ray, const ZtTriangle* triangle);

// ---------------------------------------------------------------------------
// Triangle against segment and capsule. The record's point lies on the
// triangle, point + normal * distance on the other shape; *outT is the
// parameter of the segment point the record pairs with.
// ---------------------------------------------------------------------------

// Coplanar segments are answered by contactTriangleLineSegmentCoplanar.
// Separated ones (false) get the nearest features: the plane record when its
// point lies over the triangle, else the nearest edge. Crossing ones get the
// cheapest way out: through the plane, or sideways across an edge.
bool contactTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment, Contact* onTriangle,
                                f32* outT);
// Strict: a capsule that only touches the triangle does not enter it. A
// capsule shorter than sqrt(0.001) is answered by contactTriangleSphere.
bool contactTriangleCapsule(const ZtTriangle* triangle, const ZtCapsule* capsule, Contact* onTriangle,
                            Contact* onCapsule);
// The crossing case of the two queries above, for a segment that the
// boolean test found meeting the triangle and that is not coplanar.
// faceNormal is n, *dist0 and *dist1 the plane distances of the end points.
// With capsuleAxis set, a crossing on an edge is reported with the edge's
// outward normal in the plane and distance 0.
bool contactTriangleLineSegmentCrossing(const ZtTriangle* triangle, const ZtLineSegment* segment,
                                        const ZtVector3* faceNormal, f32* dist0, f32* dist1, Contact* onTriangle,
                                        f32* outT, u8 capsuleAxis);

// ---------------------------------------------------------------------------
// Triangle against boxes. In both records point + normal * distance is the
// other record's point.
// ---------------------------------------------------------------------------

// Separated by some axis (touching counts as separated): the closest
// features of the separated routine. Otherwise the triangle is pushed out
// along the axis of least penetration by 1.1 times the depth, the pushed
// pair is measured and carried back: hit 1 and minus the distance of the two
// points. True when they interpenetrate, or (separated) at distance exactly 0.
bool contactTriangleAABB(const ZtTriangle* triangle, const ZtAABB* box, Contact* onTriangle, Contact* onBox);
// In the box frame; records carried back (normals through rows 0-2 of coord
// without renormalising).
bool contactTriangleOBB(const ZtTriangle* triangle, const ZtOBB* box, Contact* onTriangle, Contact* onBox);
// The closest features of a triangle and a box that do not interpenetrate:
// the box-plane query, then the edge or corner of the triangle that the
// plane point lies beyond. True (hit 1 in both records) at distance exactly
// 0. A zero-area triangle is measured by its nearest edge, and true when that
// edge touches or enters the box.
bool contactTriangleAABBSeparated(const ZtTriangle* triangle, const ZtAABB* box, Contact* onTriangle,
                                  Contact* onBox);

} // namespace ZtCollision
