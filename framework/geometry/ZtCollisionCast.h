#pragma once
// Casts of a moving sphere, capsule or axis-aligned box against a resting
// box, triangle, sphere or capsule.
//
// Free functions of the namespace ZtCollision over the records of
// ZtGeomRecords.h: pure, re-entrant and allocation-free. The first shape A
// moves by `motion`, the second B stays. Unless a comment says otherwise:
// - the time output and onA.t receive the distance A travels along the
//   motion until it first touches B (a length, not a fraction);
// - both records get the touching point; onA.normal points from A toward B,
//   onB.normal is B's outward normal there; `distance` is 0, onB.t is 0;
// - a pair that already overlaps is answered by its static contact query,
//   with time 0;
// - every output pointer may be null.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// ---------------------------------------------------------------------------
// Sphere against boxes. The centre's path is run against the box grown by the
// sphere's radius; where it enters the grown box decides between the face, an
// edge capsule and a corner sphere. A motion with |m|^2 < 0.001 is answered
// by the static query.
// ---------------------------------------------------------------------------

bool sweepSphereAABB(const ZtSphere* a, const ZtAABB* box, const ZtVector3* motion, f32* outTime, Contact* onA,
                     Contact* onB);
// The axis-aligned cast in the box frame (general inverse of coord, the
// identity when it is singular); points and normals are carried back, the
// time stays a box-frame length.
bool sweepSphereOBB(const ZtSphere* a, const ZtOBB* box, const ZtVector3* motion, f32* outTime, Contact* onA,
                    Contact* onB);

// ---------------------------------------------------------------------------
// Sphere against a triangle: the cast against the triangle's plane, then, when
// that contact lies beyond an edge or corner, the centre's path against the
// capsule of radius r around the one edge of that region (beyond p0-p1:
// p0-p1; beyond p2-p0: p2-p0; beyond p1-p2: p1-p2; a corner region takes the
// first of its edges in this order).
// ---------------------------------------------------------------------------

// A triangle of zero area has no plane: it is cast against its three edges.
bool sweepSphereTriangle(const ZtSphere* a, const ZtTriangle* tri, const ZtVector3* motion, f32* outTime,
                         Contact* onA, Contact* onB);
// The triangle-mesh form: faceNormal is the face's unit normal (used as
// given), and an edge whose flag is clear is never swept (so that a sphere
// sliding over a mesh does not catch on the seams); a plane contact within
// sqrt(0.002) of such an edge still counts. edge01 governs p0-p1, edge12
// p1-p2, edge20 p2-p0. onA is required; there is no time output (onA.t).
bool sweepSphereTriangleEdges(const ZtSphere* a, const ZtTriangle* tri, const ZtVector3* faceNormal,
                              const ZtVector3* motion, Contact* onA, bool edge01, bool edge12, bool edge20);

// ---------------------------------------------------------------------------
// Capsule casts. A GJK ray cast with a loose tolerance estimates when the
// capsule touches B; the point of its axis nearest to B at that moment fixes
// a sphere of the capsule's radius on the axis, and the exact sphere cast of
// that sphere from its starting position gives the result, the time and the
// records (onA's point lies on that sphere, so on the capsule's surface at
// contact). Static query first (overlap: its records, time 0, true); a motion
// with |m|^2 < 0.001 or a miss of the ray cast gives false with the static
// query's records and no time written.
// ---------------------------------------------------------------------------

bool sweepCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, const ZtVector3* motion, f32* outTime,
                         Contact* onA, Contact* onB);
bool sweepCapsuleAABB(const ZtCapsule* a, const ZtAABB* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                      Contact* onB);
bool sweepCapsuleTriangle(const ZtCapsule* a, const ZtTriangle* b, const ZtVector3* motion, f32* outTime,
                          Contact* onA, Contact* onB);
bool sweepCapsuleSphere(const ZtCapsule* a, const ZtSphere* b, const ZtVector3* motion, f32* outTime,
                        Contact* onA, Contact* onB);
bool sweepCapsuleOBB(const ZtCapsule* a, const ZtOBB* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                     Contact* onB);

// ---------------------------------------------------------------------------
// Box casts against spheres, capsules, boxes and oriented boxes: portal
// refinement with conservative advancement (ZtCollisionMpr). The static
// query runs first (overlap: its records, time 0, true; it fills the records
// in any case, and they keep its values on a miss). A motion with |m|^2 below
// EPSILON is a miss. On a hit onBox.t and the time are the distance
// travelled, onOther.t is 0, both distances 0.
// ---------------------------------------------------------------------------

bool sweepAABBSphere(const ZtAABB* box, const ZtSphere* sphere, const ZtVector3* motion, f32* outTime,
                     Contact* onBox, Contact* onOther);
bool sweepAABBCapsule(const ZtAABB* box, const ZtCapsule* capsule, const ZtVector3* motion, f32* outTime,
                      Contact* onBox, Contact* onOther);
bool sweepAABBAABB(const ZtAABB* box, const ZtAABB* other, const ZtVector3* motion, f32* outTime, Contact* onBox,
                   Contact* onOther);
bool sweepAABBOBB(const ZtAABB* box, const ZtOBB* obb, const ZtVector3* motion, f32* outTime, Contact* onBox,
                  Contact* onOther);

// Box against a triangle by the GJK ray cast (ZtCollisionGjk::castAABBTriangle).
// `tolerance` is the ray cast's squared-distance tolerance (the box class
// passes 0.0001, the collision meshes 1e-5). The static query runs first
// (overlap: its records, time 0, true). A box that comes within the tolerance
// (plus the 0.08 margin) without moving gets time 0 and the static query's
// nearest points and normals with distance 0 and hit 1. A motion with |m|^2
// below EPSILON or a miss gives false with no output written.
bool sweepAABBTriangle(const ZtAABB* a, const ZtTriangle* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                       Contact* onB, f32 tolerance);

} // namespace ZtCollision
