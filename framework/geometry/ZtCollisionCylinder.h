#pragma once
// Overlap tests and static contact queries of cylinders with flat caps, the
// crossings of lines, rays and segments with a cap disc, and the
// segment-cylinder crossing.
//
// Free functions of the namespace ZtCollision over the records of
// ZtGeomRecords.h: pure, re-entrant and allocation-free. Records come by
// constant pointer; every output pointer may be null unless a comment says
// it is required. Parameters on segments are lengths from p0; lines and rays
// carry unit directions.
//
// A cylinder {p0, p1, r} is the solid of radius r around the axis p0-p1,
// closed by flat discs at p0 and p1. A cap counts as reached when the
// nearest axis point lies at p0, or within 0.001 of p1.
//
// A cylinder whose axis is shorter than EPSILON has no direction: the tests
// and queries answer it as the ball {p0, r} (the contact records are then
// those of contactCylinderPoint, which measures such a cylinder as that
// ball). A segment shorter than sqrt(EPSILON) is its point p0.

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

// ---------------------------------------------------------------------------
// Crossing of a line or ray with a plane. *outT (required) receives the
// parameter; a direction with |n . dir| < 1e-5 is parallel: *outT = FLOAT_MAX,
// and only a line lying in the plane (|n . from + d| <= EPSILON) counts.
// The ray counts when t >= 0.
// ---------------------------------------------------------------------------

bool crossLinePlane(const ZtLine* line, const ZtPlane* plane, f32* outT);
bool crossRayPlane(const ZtRay* ray, const ZtPlane* plane, f32* outT);

// ---------------------------------------------------------------------------
// Disc tests: the line kind crosses the plane of the disc (centre on the
// plane, radius r) at a point X strictly within r of the centre. *outT and
// *outPoint receive the crossing parameter and point also when the result is
// false (FLOAT_MAX and a far or non-finite point for a parallel line kind).
// A line lying in the disc's plane crosses it at FLOAT_MAX and misses.
// ---------------------------------------------------------------------------

bool testLineDisc(const ZtLine* line, const ZtPlane* plane, const ZtVector3* centre, f32 r, f32* outT,
                  ZtVector3* outPoint);
bool testRayDisc(const ZtRay* ray, const ZtPlane* plane, const ZtVector3* centre, f32 r, f32* outT,
                 ZtVector3* outPoint);
// The segment crosses the plane at a length t >= 0 from p0 with t*t <= L*L +
// slack.
bool testLineSegmentDisc(const ZtLineSegment* segment, const ZtPlane* plane, const ZtVector3* centre, f32 r,
                         f32* outT, ZtVector3* outPoint, f32 slack);
// The forms without the parameter (slack EPSILON for the segment);
// outPoint may be null.
bool testLineDisc(const ZtLine* line, const ZtPlane* plane, const ZtVector3* centre, f32 r);
bool testRayDisc(const ZtRay* ray, const ZtPlane* plane, const ZtVector3* centre, f32 r);
bool testLineSegmentDisc(const ZtLineSegment* segment, const ZtPlane* plane, const ZtVector3* centre, f32 r,
                         ZtVector3* outPoint = nullptr);

// ---------------------------------------------------------------------------
// Overlap tests. Most compare the distance of the axis to the other shape
// with r; where the nearest axis point lies at an end, the cap decides (a
// disc crossing, or the cap's rim along the radius toward the other shape).
// ---------------------------------------------------------------------------

// Closed: points on the surface count.
bool testCylinderPoint(const ZtCylinder* cylinder, const ZtVector3* point);
bool testCylinderLine(const ZtCylinder* cylinder, const ZtLine* line);
bool testCylinderRay(const ZtCylinder* cylinder, const ZtRay* ray);
bool testCylinderLineSegment(const ZtCylinder* cylinder, const ZtLineSegment* segment);
// Closed.
bool testCylinderSphere(const ZtCylinder* cylinder, const ZtSphere* sphere);
// The sphere of the capsule's radius around the capsule point nearest the
// axis.
bool testCylinderCapsule(const ZtCylinder* cylinder, const ZtCapsule* capsule);
// The axis meets the plane, or the rim of the cap nearer the plane dips
// through it (strictly).
bool testCylinderPlane(const ZtCylinder* cylinder, const ZtPlane* plane);
bool testCylinderAABB(const ZtCylinder* cylinder, const ZtAABB* box);
// In the box frame; the radius is not scaled.
bool testCylinderOBB(const ZtCylinder* cylinder, const ZtOBB* box);
// The triangle is turned into the frame where the axis runs up +Y from the
// origin. True when the axis meets the triangle, when a corner lies strictly
// within r of the axis line (at any height), or when an edge passes strictly
// within r of the axis below the top cap. A triangle that cuts only the
// side, away from the axis, with no corner and no edge within r, is not
// found.
bool testCylinderTriangle(const ZtCylinder* cylinder, const ZtTriangle* triangle);

// ---------------------------------------------------------------------------
// Where a segment enters (from inside: leaves) a cylinder. onA, the
// segment's record, has the segment's direction as normal, onB the opposite;
// both get the crossing point and, for a segment starting inside, distance
// -t (0 otherwise). onA.t is the segment parameter, onB.t the axis position
// (0 for either cap reached by a segment parallel to the axis). The result
// is true on a crossing and whenever p0 lies inside.
// ---------------------------------------------------------------------------

bool contactLineSegmentCylinder(const ZtLineSegment* segment, const ZtCylinder* cylinder, f32* outT, Contact* onA,
                                Contact* onB);

// ---------------------------------------------------------------------------
// Static contact queries of a cylinder against line kinds, spheres and
// capsules. The record's point lies on the cylinder's surface (or a cap's
// plane), its normal points toward the other shape, `t` is 0; *outT is the
// parameter on the line kind of the point the record pairs with.
// ---------------------------------------------------------------------------

// True when the line kind crosses the disc through the axis point nearest to
// it strictly within r; the record then holds the side point along that
// crossing with distance |radial| - r. Otherwise the point query of the line
// kind's point nearest the axis answers (result and record).
bool contactCylinderLine(const ZtCylinder* cylinder, const ZtLine* line, Contact* onCylinder, f32* outT);
// As the line; where the cap through which the ray leaves is the shallower
// way out, the record is on that cap.
bool contactCylinderRay(const ZtCylinder* cylinder, const ZtRay* ray, Contact* onCylinder, f32* outT);
// As the ray, with the end points lying inside tried through their caps.
// A segment that misses the disc gives false and the nearest features: the
// side, the cap's rim, or the cap under an end point.
bool contactCylinderLineSegment(const ZtCylinder* cylinder, const ZtLineSegment* segment, Contact* onCylinder,
                                f32* outT);
// Closed: true when the sphere's centre is within its radius of the
// cylinder (measured by contactCylinderPoint).
bool contactCylinderSphere(const ZtCylinder* cylinder, const ZtSphere* sphere, Contact* onCylinder,
                           Contact* onSphere);
// Closed: true when the capsule's axis is within its radius of the cylinder
// (measured by contactCylinderLineSegment).
bool contactCylinderCapsule(const ZtCylinder* cylinder, const ZtCapsule* capsule, Contact* onCylinder,
                            Contact* onCapsule);

// ---------------------------------------------------------------------------
// Two cylinders: the GJK distance iteration of the pair (A grown by the
// margin 0.08, stop below a squared distance of 0.002, 64 passes), so gaps
// below about 0.125 count as overlap. Never requests contacts and therefore
// never allocates.
// ---------------------------------------------------------------------------

bool testCylinderCylinder(const ZtCylinder* a, const ZtCylinder* b);

} // namespace ZtCollision
