#pragma once
// Overlap tests, static contact queries, line-kind crossings and sphere casts
// of the thin and round shapes (points, lines, rays, segments, spheres,
// capsules) and of planes.
//
// Free functions of the namespace ZtCollision over the records of
// ZtGeomRecords.h: pure, re-entrant and allocation-free. Records come by
// constant pointer; every output pointer may be null unless a comment says it
// is required. Parameters on segments are lengths from p0; casts report the
// distance travelled. In a contact record the normal points from the
// record's shape toward the other shape, and `distance` is positive for a gap
// and negative for a penetration depth.
//
// A capsule whose end points are closer than sqrt(EPSILON) is answered as the
// sphere {p0, r} throughout.

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

// ---------------------------------------------------------------------------
// Overlap tests
// ---------------------------------------------------------------------------

// Vertical ray against a plane; a ray parallel to the plane (|n.y * dirY| <
// 1e-5) never meets it, a ray starting on the plane does.
bool testRayYPlane(const ZtRayY* ray, const ZtPlane* plane);
// Ray against a plane; parallel (|n . dir| < 1e-5) is false, even in the plane.
bool testRayPlane(const ZtRay* ray, const ZtPlane* plane);
// Segment against a plane: true when the crossing lies at a distance t >= 0
// from p0 along the segment with t*t <= L*L + slack. outDistance receives t,
// or FLOAT_MAX for a segment parallel to the plane or of zero length.
bool testLineSegmentPlane(const ZtLineSegment* segment, const ZtPlane* plane, f32* outDistance, f32 slack);
// The form above with slack EPSILON.
bool testLineSegmentPlane(const ZtLineSegment* segment, const ZtPlane* plane);

// Thin pairs: true when the squared distance is strictly below EPSILON.
bool testLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point);
bool testLineSegmentLine(const ZtLineSegment* segment, const ZtLine* line);
bool testLineSegmentRay(const ZtLineSegment* segment, const ZtRay* ray);
bool testLineSegmentLineSegment(const ZtLineSegment* a, const ZtLineSegment* b);

// Round pairs: closed (touching counts as overlap).
bool testSpherePoint(const ZtSphere* sphere, const ZtVector3* point);
bool testSphereLine(const ZtSphere* sphere, const ZtLine* line);
bool testSphereRay(const ZtSphere* sphere, const ZtRay* ray);
bool testSphereLineSegment(const ZtSphere* sphere, const ZtLineSegment* segment);
bool testSphereSphere(const ZtSphere* a, const ZtSphere* b);
bool testCapsulePoint(const ZtCapsule* capsule, const ZtVector3* point);
bool testCapsuleLine(const ZtCapsule* capsule, const ZtLine* line);
bool testCapsuleRay(const ZtCapsule* capsule, const ZtRay* ray);
bool testCapsuleLineSegment(const ZtCapsule* capsule, const ZtLineSegment* segment);
bool testCapsuleSphere(const ZtCapsule* capsule, const ZtSphere* sphere);
bool testCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b);
// The plane bounds a solid half-space on its negative side: a capsule of
// non-zero length overlaps when its axis crosses the plane or when the end
// on the plane's side of the crossing lies within r of the plane (signed
// distance). A capsule of zero length is a sphere against a two-sided sheet.
bool testCapsulePlane(const ZtCapsule* capsule, const ZtPlane* plane);

// ---------------------------------------------------------------------------
// Plane and horizontal-plane contact queries. The plane is a two-sided sheet.
// Every record written here has t = 0.
// ---------------------------------------------------------------------------

// Foot of the point on the plane, normal toward the point's side (-n for a
// point on the plane), distance |s|, hit when |s| < 0.001.
void contactPlanePoint(const ZtPlane* plane, const ZtVector3* point, Contact* onPlane);
void contactPlaneXZPoint(const ZtPlaneXZ* plane, const ZtVector3* point, Contact* onPlane);
// Crossing parameter of a line kind with a plane. Directions with |n . dir| <
// 0.001 count as parallel: t = 0, and the result is whether the origin lies
// on the plane within 0.001. A ray whose crossing lies behind it gives false
// and t = 0.
bool intersectLinePlane(const ZtLine* line, const ZtPlane* plane, f32* t);
bool intersectRayPlane(const ZtRay* ray, const ZtPlane* plane, f32* t);
// Segment against plane. d0 and d1 (required) receive the signed distances of
// the end points. crossingMode 0 reports a crossing segment by its end nearer
// to the plane (t = 0 or L); any other value reports the crossing point.
bool contactPlaneLineSegment(const ZtPlane* plane, const ZtLineSegment* segment, f32* d0, f32* d1,
                             Contact* onPlane, f32* t, u8 crossingMode);
// The horizontal form, always in nearer-end mode, t only.
bool intersectLineSegmentPlaneXZ(const ZtLineSegment* segment, const ZtPlaneXZ* plane, f32* t);
// Overlap is strict: a sphere touching the plane does not overlap it.
bool contactSpherePlane(const ZtSphere* sphere, const ZtPlane* plane, Contact* onSphere, Contact* onPlane);
bool contactSpherePlaneXZ(const ZtSphere* sphere, const ZtPlaneXZ* plane, Contact* onSphere, Contact* onPlane);
// A box overlaps only when it straddles the plane strictly.
bool contactAABBPlane(const ZtAABB* box, const ZtPlane* plane, Contact* onBox, Contact* onPlane);
bool contactAABBPlaneXZ(const ZtAABB* box, const ZtPlaneXZ* plane, Contact* onBox, Contact* onPlane);
bool contactOBBPlane(const ZtOBB* box, const ZtPlane* plane, Contact* onBox, Contact* onPlane);
bool contactOBBPlaneXZ(const ZtOBB* box, const ZtPlaneXZ* plane, Contact* onBox, Contact* onPlane);
bool contactCapsulePlane(const ZtCapsule* capsule, const ZtPlane* plane, Contact* onCapsule, Contact* onPlane);

// ---------------------------------------------------------------------------
// Sphere and capsule contact queries. t outputs are the parameter on the line,
// ray or segment of the pair.
// ---------------------------------------------------------------------------

bool contactSpherePoint(const ZtSphere* sphere, const ZtVector3* point, Contact* onSphere);
// The line-kind forms write only point, normal and distance of the record.
bool contactSphereLine(const ZtSphere* sphere, const ZtLine* line, Contact* onSphere, f32* t);
bool contactSphereRay(const ZtSphere* sphere, const ZtRay* ray, Contact* onSphere, f32* t);
bool contactSphereLineSegment(const ZtSphere* sphere, const ZtLineSegment* segment, Contact* onSphere, f32* t);
bool contactSphereSphere(const ZtSphere* a, const ZtSphere* b, Contact* onA, Contact* onB);
bool contactCapsulePoint(const ZtCapsule* capsule, const ZtVector3* point, Contact* onCapsule);
bool contactCapsuleLine(const ZtCapsule* capsule, const ZtLine* line, Contact* onCapsule, f32* t);
bool contactCapsuleRay(const ZtCapsule* capsule, const ZtRay* ray, Contact* onCapsule, f32* t);
bool contactCapsuleLineSegment(const ZtCapsule* capsule, const ZtLineSegment* segment, Contact* onCapsule, f32* t);
bool contactCapsuleSphere(const ZtCapsule* capsule, const ZtSphere* sphere, Contact* onCapsule, Contact* onSphere);
bool contactCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, Contact* onA, Contact* onB);

// ---------------------------------------------------------------------------
// Where a line, ray or segment crosses the surface of a sphere or capsule.
// Both records get the crossing point; onA (the line kind's) has the normal
// pointing into the round shape, onB the outward surface normal. onA.t is the
// parameter of the point; onB.t is 0 for a sphere and the axis position of
// the point for a capsule.
// ---------------------------------------------------------------------------

// From outside: the entry point; from inside: the exit point.
bool contactRaySphere(const ZtRay* ray, const ZtSphere* sphere, f32* outT, Contact* onA, Contact* onB);
// The entry point, also behind `from` (negative t). Neither record's hit nor
// onB.t is written.
bool contactLineSphere(const ZtLine* line, const ZtSphere* sphere, f32* outT, Contact* onA, Contact* onB);
// The first crossing along the segment, or, for a segment starting inside,
// where it leaves; a segment wholly inside reports p1 with the (non-positive)
// distance of p1 to the surface.
bool contactLineSegmentSphere(const ZtLineSegment* segment, const ZtSphere* sphere, f32* outT, Contact* onA,
                              Contact* onB);
// Near (farSide false) or far crossing of the carrier line with the sphere,
// with no test of the origin. Note the record order: `a` gets the outward
// normal, `b` the inward one.
bool contactLineSphereSide(const ZtLine* line, const ZtSphere* sphere, bool farSide, f32* outT, Contact* a,
                           Contact* b);
bool contactLineSphereSide(const ZtRay* ray, const ZtSphere* sphere, bool farSide, f32* outT, Contact* a,
                           Contact* b);
bool contactLineCapsule(const ZtLine* line, const ZtCapsule* capsule, f32* outT, Contact* onA, Contact* onB);
bool contactRayCapsule(const ZtRay* ray, const ZtCapsule* capsule, f32* outT, Contact* onA, Contact* onB);
bool contactLineSegmentCapsule(const ZtLineSegment* segment, const ZtCapsule* capsule, f32* outT, Contact* onA,
                               Contact* onB);

// ---------------------------------------------------------------------------
// Casts: the first shape moves by `motion`, the second stays. The time is
// the distance travelled until first touch. Both records get the touching
// point; onA.normal points toward the other shape, onB.normal is its outward
// normal, distance 0. A pair overlapping at the start is answered by its
// static query.
// ---------------------------------------------------------------------------

bool sweepSphereSphere(const ZtSphere* a, const ZtSphere* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                       Contact* onB);
bool sweepSphereCapsule(const ZtSphere* a, const ZtCapsule* capsule, const ZtVector3* motion, f32* outTime,
                        Contact* onA, Contact* onB);
bool sweepSpherePlane(const ZtSphere* a, const ZtPlane* plane, const ZtVector3* motion, f32* outTime, Contact* onA,
                      Contact* onB);
bool sweepSpherePlaneXZ(const ZtSphere* a, const ZtPlaneXZ* plane, const ZtVector3* motion, f32* outTime,
                        Contact* onA, Contact* onB);
// onA.normal is the exception here: it points from the plane toward the box.
bool sweepAABBPlane(const ZtAABB* box, const ZtPlane* plane, const ZtVector3* motion, f32* outTime, Contact* onA,
                    Contact* onB);
bool sweepAABBPlaneXZ(const ZtAABB* box, const ZtPlaneXZ* plane, const ZtVector3* motion, f32* outTime,
                      Contact* onA, Contact* onB);

} // namespace ZtCollision
