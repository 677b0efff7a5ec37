#pragma once
// Horizontal push-out of overlapping spheres, capsules and boxes, and the
// first contact of two shapes that both move.
//
// Push-out: when two shapes overlap, the records tell how far and in which
// horizontal direction (x-z plane, y up) the movable shape must be shifted so
// that the two only touch. Both records then carry the push distance as a
// negative `distance`, each normal points from its own shape toward the
// other, t 0, hit 1, and the result is true. Pairs that do not overlap, and
// pairs whose static contact normal has no vertical part (so that the static
// answer already is horizontal), get the static contact query's records and
// result unchanged. The record of the shape that stays gets the touching
// point after the push; the moved shape's point lies one push distance back
// from it.
//
// Moving pairs: both shapes move by their own motion during a step; the
// query finds the first moment of contact (outT, a fraction of the step
// unless a comment says otherwise) and the records at that moment.
//
// Free functions of the namespace ZtCollision: pure, re-entrant and
// allocation-free; every output pointer may be null.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// ---------------------------------------------------------------------------
// Push-out. The first shape stays and the second moves, except for the
// capsule-box pairs, where the capsule (the first shape) moves. A capsule
// shorter than sqrt(EPSILON) is handed on as the sphere {p0, r}.
// ---------------------------------------------------------------------------

// Spheres stacked exactly on top of each other are pushed along +X.
bool pushOutSphereSphere(const ZtSphere* a, const ZtSphere* b, Contact* onA, Contact* onB);
bool pushOutCapsuleSphere(const ZtCapsule* capsule, const ZtSphere* sphere, Contact* onCapsule, Contact* onSphere);
bool pushOutCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, Contact* onA, Contact* onB);
// The box is cut by the horizontal plane through the sphere's centre; the
// sphere leaves through the outline edge nearest its centre.
bool pushOutOBBSphere(const ZtOBB* box, const ZtSphere* sphere, Contact* onBox, Contact* onSphere);
// The sphere leaves through the vertical face nearest its centre (±X or ±Z).
bool pushOutAABBSphere(const ZtAABB* box, const ZtSphere* sphere, Contact* onBox, Contact* onSphere);
bool pushOutCapsuleOBB(const ZtCapsule* capsule, const ZtOBB* box, Contact* onCapsule, Contact* onBox);
bool pushOutCapsuleAABB(const ZtCapsule* capsule, const ZtAABB* box, Contact* onCapsule, Contact* onBox);

// ---------------------------------------------------------------------------
// Moving pairs: A moves by motionA and B by motionB during the step.
// ---------------------------------------------------------------------------

// The sphere-capsule pairs: outT is the fraction of the step at first
// contact; the records are those of the static capsule-sphere query at that
// moment (distance 0 unless they overlap there), t the fraction, hit 1. A
// miss gives false with hit 0 in both records.
bool sweepMovingSphereCapsule(const ZtSphere* a, const ZtCapsule* b, const ZtVector3* motionA,
                              const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB);
bool sweepMovingCapsuleSphere(const ZtCapsule* a, const ZtSphere* b, const ZtVector3* motionA,
                              const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB);
// Two spheres. Both motions shorter than sqrt(0.001): the static query with
// outT 0. Only one moving: the sphere cast of the moving one (outT is then
// the distance it travels). Both moving: the fraction of the step at first
// contact; onA gets A's touching point with normal -n and onB B's with n, n
// the unit vector from A toward B at that moment; distance 0, hit 1.
bool sweepMovingSphereSphere(const ZtSphere* a, const ZtSphere* b, const ZtVector3* motionA,
                             const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB);
// Two capsules: the static query when neither moves or when they overlap
// already; otherwise a GJK cast of the relative motion (tolerance 0.75)
// finds the fraction, and the static query of the moved capsules gives the
// records (distance 0 for a fraction of at least EPSILON).
bool sweepMovingCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, const ZtVector3* motionA,
                               const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB);

// ---------------------------------------------------------------------------
// Helpers.
// ---------------------------------------------------------------------------

// A horizontal unit direction (y 0, fourth word 0) for pushing a shape away
// from the segment s with axis vector `axis` (p1 - p0, not normalised): the
// x and z of axis x r, r running from q to the nearest point of the infinite
// line; for q on the line, of (axis x ref) x axis with ref = +X (+Y for an
// axis nearly along x). (0, 0, 0) when no horizontal direction remains.
// Returns out.
ZtVector3* pushDirectionLineSegment(ZtVector3* out, const ZtLineSegment* s, const ZtVector3* axis,
                                    const ZtVector3* q);
// Outside the box: contactAABBPointOutside (false). In or on it: the contact
// with the nearest vertical face (±X or ±Z; z wins ties): p moved onto that
// face, its normal, the (zero or negative) signed distance, t 0, hit 1; true.
bool contactAABBPointHorizontal(const ZtAABB* box, const ZtVector3* p, Contact* out);

} // namespace ZtCollision
