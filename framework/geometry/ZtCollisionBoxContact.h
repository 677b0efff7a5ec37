#pragma once
// Static contact queries of boxes and cylinders, the box-versus-box kernel,
// and where lines, rays and segments enter or leave boxes.
//
// Free functions of the namespace ZtCollision over the records of
// ZtGeomRecords.h: pure, re-entrant and allocation-free. Records come by
// constant pointer; every output pointer may be null unless a comment says
// it is required. Parameters on segments are lengths from p0; lines and rays
// carry unit directions, so their parameters are lengths too.
//
// In a contact record `point` lies on the record's own shape, `normal` is the
// unit vector from there toward the other shape (the two records of a pair
// carry opposite normals), `distance` is positive for a gap and negative for
// a penetration depth, and `hit` is 1 when the query counts the pair as
// overlapping. Static queries leave `t` at 0 and return the parameter of a
// line kind through a separate output.
//
// An oriented box is queried in its own frame: the other shape is carried in
// by the general inverse of the box's matrix (the identity when its
// determinant is exactly 0), the axis-aligned query runs against the box
// -extent .. +extent, and the records are carried back. Distances are box
// frame lengths, which are world lengths for frames without scale.

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

// ---------------------------------------------------------------------------
// Point contacts and the coplanar segment-triangle contact.
// ---------------------------------------------------------------------------

// The outside case of a point against a box: true, with the record untouched,
// when the point lies in or on the box (squared distance below EPSILON);
// otherwise false and onBox = {nearest box point, unit normal toward the
// point, distance, t 0, hit 0}.
bool contactAABBPointOutside(const ZtAABB* box, const ZtVector3* point, Contact* onBox);

// A point against a solid cylinder with flat caps. onCylinder is required.
// A point whose axis parameter lies at or beyond a cap (t <= 0 or t >= L -
// 0.001) is always outside: the record holds the nearest point of that cap's
// disc. Inside, the nearer of the side and the nearer cap gives the record
// (negative distance, hit 1; a tie takes the cap). True when inside.
bool contactCylinderPoint(const ZtCylinder* cylinder, const ZtVector3* point, Contact* onCylinder);

// A segment lying in the plane of the triangle. True when an end point lies
// in the triangle: the record is at that end with the given face normal,
// distance 0 and hit 1, and *t is 0 or L. Otherwise false: the record holds
// the nearest triangle edge point and *t the segment parameter of the nearest
// segment point; a gap of at least sqrt(0.001) gives the normal toward the
// segment, the gap and hit 0, a smaller one (touching or crossing) the
// normal -u, distance 0 and hit 1.
bool contactTriangleLineSegmentCoplanar(const ZtTriangle* triangle, const ZtLineSegment* segment,
                                        const ZtVector3* faceNormal, Contact* onTriangle, f32* t);

// ---------------------------------------------------------------------------
// Axis-aligned box pair.
// ---------------------------------------------------------------------------

// True when the boxes overlap on all three axes (touching included).
// Overlapping: the axis of least penetration, onA.normal from a toward b,
// both distances the negative depth, a point on each box's touching face,
// hit 1. Separated: the closest features by region (face, edge or corner),
// both distances the gap, hit 0. onB.normal is always -onA.normal.
// findPoints false writes the origin as both points; fillSeparated false
// leaves the records untouched for a separated pair. Callers pass true for
// both.
bool contactAABBAABB(const ZtAABB* a, const ZtAABB* b, Contact* onA, Contact* onB, bool findPoints = true,
                     bool fillSeparated = true);

// ---------------------------------------------------------------------------
// Axis-aligned box against points, line kinds, spheres and capsules.
// ---------------------------------------------------------------------------

// In or on the box (within sqrt(EPSILON)): the shallowest face (ties prefer
// z to y to x), the point projected onto it, the face normal and the signed
// distance from the face (0 or negative inside), hit 1, true. Outside: as
// contactAABBPointOutside, false.
bool contactAABBPoint(const ZtAABB* box, const ZtVector3* point, Contact* onBox);
// True when the line (ray) meets the box. *outT is the parameter of the
// nearest point (the entry parameter for a line through the box); onBox is
// the point query at that point, so a crossing line gives a record on the
// box surface with distance about 0.
bool contactAABBLine(const ZtAABB* box, const ZtLine* line, Contact* onBox, f32* outT);
bool contactAABBRay(const ZtAABB* box, const ZtRay* ray, Contact* onBox, f32* outT);
// A segment through the box is pushed out along the least separating
// direction (the edge axes e_i x u and the bounding-box pair): onBox gets the
// box point nearest to the pushed segment, the normal toward the segment and
// the negative depth; *outT is the parameter of the pushed segment's closest
// point. A separated segment gets the point query at its nearest point. A
// segment shorter than sqrt(EPSILON) is the point p0.
bool contactAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment, Contact* onBox, f32* outT);
// Closed: a sphere touching the box overlaps.
bool contactSphereAABB(const ZtSphere* sphere, const ZtAABB* box, Contact* onSphere, Contact* onBox);
// Strict: a capsule that only touches the box does not overlap. An axis
// shorter than sqrt(0.001) makes the capsule the sphere {p0, r}.
bool contactAABBCapsule(const ZtAABB* box, const ZtCapsule* capsule, Contact* onBox, Contact* onCapsule);

// ---------------------------------------------------------------------------
// Oriented box against points, line kinds, spheres and capsules: the
// axis-aligned queries above, run in the box frame. A line's or ray's
// direction is carried without renormalising, so *outT means the same in
// both frames.
// ---------------------------------------------------------------------------

bool contactOBBPoint(const ZtOBB* box, const ZtVector3* point, Contact* onBox);
bool contactOBBLine(const ZtOBB* box, const ZtLine* line, Contact* onBox, f32* outT);
bool contactOBBRay(const ZtOBB* box, const ZtRay* ray, Contact* onBox, f32* outT);
bool contactOBBLineSegment(const ZtOBB* box, const ZtLineSegment* segment, Contact* onBox, f32* outT);
bool contactOBBSphere(const ZtOBB* box, const ZtSphere* sphere, Contact* onBox, Contact* onSphere);
bool contactOBBCapsule(const ZtOBB* box, const ZtCapsule* capsule, Contact* onBox, Contact* onCapsule);

// ---------------------------------------------------------------------------
// Oriented box pairs: separating axes over the three face normals of each box
// and the nine edge cross products.
// ---------------------------------------------------------------------------

// Test mode (stopAtSeparation, or makeContact false): false at the first
// separating axis, otherwise true; the records get only hit 0. Contact mode
// (stopAtSeparation false, makeContact true): the records are always filled
// (face contacts biased over edge contacts; for separated boxes the closest
// features with a positive distance and hit 0) and the result is true when no
// axis separates. Touching boxes (separation exactly 0) overlap.
bool collideOBBOBB(const ZtOBB* a, const ZtOBB* b, Contact* onA, Contact* onB, bool stopAtSeparation, bool makeContact);
bool testOBBOBB(const ZtOBB* a, const ZtOBB* b);
bool testAABBOBB(const ZtAABB* box, const ZtOBB* b);
bool testOBBAABB(const ZtOBB* b, const ZtAABB* box);
bool contactOBBOBB(const ZtOBB* a, const ZtOBB* b, Contact* onA, Contact* onB);
// The axis-aligned box taken as an oriented box with identity axes.
bool contactAABBOBB(const ZtAABB* aabb, const ZtOBB* obb, Contact* onAABB, Contact* onOBB);

// ---------------------------------------------------------------------------
// Where a ray, line or segment enters a box (or, from inside, leaves it).
// onA is the record of the line kind, onB that of the box; both get the
// crossing point, distance 0 and hit 1. onB.normal is the outward normal of
// the face crossed, onA.normal its opposite (pointing into the box), except
// where stated. Nothing is written on false.
// ---------------------------------------------------------------------------

// From outside: the entry point. From inside (bounds included): the exit
// point, with onA.normal pointing back into the box. *outT and onA.t are the
// ray parameter; onB.t is 0. Faces whose plane the ray runs along (|N . dir|
// < 1e-5) are skipped; at an edge or corner the earliest axis x, y, z wins.
bool contactRayAABB(const ZtRay* ray, const ZtAABB* box, f32* outT, Contact* onA, Contact* onB);
// The entry point seen from three half diagonals before `from`: onA.t (and
// *outT) is the signed distance from `from` to it, negative behind `from`.
bool contactLineAABB(const ZtLine* line, const ZtAABB* box, f32* outT, Contact* onA, Contact* onB);
// The entry point when p0 lies outside; for a segment leaving the box the exit
// point, with onA.normal the exit face's outward normal and *outT the length
// from p1 back to it. A segment wholly inside reports p1, t = L, normals
// +-(p1 - p0) direction and the (non-positive) depth of p1; the records' hit
// fields are then not written.
bool contactLineSegmentAABB(const ZtLineSegment* segment, const ZtAABB* box, f32* outT, Contact* onA, Contact* onB);
bool contactRayOBB(const ZtRay* ray, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB);
bool contactLineOBB(const ZtLine* line, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB);
// A segment shorter than sqrt(0.001) in the box frame is answered by the
// point query at p0: onB the box record, onA at p0 with the opposite normal
// and the same distance, *outT 0.
bool contactLineSegmentOBB(const ZtLineSegment* segment, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB);

} // namespace ZtCollision
