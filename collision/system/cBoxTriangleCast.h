#pragma once
// Box against triangle: time of impact of a moving oriented box and the
// penetration of an overlapping pair.
//
// The sweep is a GJK ray cast on the Minkowski difference of box and
// triangle, the box grown by the solvers' margin of 0.08; the penetration
// runs the GJK distance iteration for the overlap test and the expanding
// polytope (cEpaPolytope) for the depth. Everything but the polytope's
// arrays lives on the stack; the polytope takes them from the collision
// allocator once per penetration query and gives them back before it
// returns.
//
// Contacts follow the geometry layer's record: the box's record (a) and the
// triangle's (b), each normal pointing toward the other shape.

#include "framework/ZtMatrix.h"
#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {
struct SupportPair;
}

// What the caller supplies for one box and one triangle.
struct alignas(16) cBoxTriangleCast {
    // Box: world matrix (row-vector, row 3 the centre) and half extents.
    ZtMatrix mBox = ZtMatrix::identity();
    ZtVector3 mExtent;
    // Triangle vertices.
    ZtVector3 mTriangle[3];
    // Iteration limit and squared termination tolerance of the GJK loops,
    // termination tolerance of the polytope expansion.
    u32 mIterationMax = ZtCollision::MAX_ITERATIONS;
    f32 mTolerance = ZtCollision::GJK_TOLERANCE;
    f32 mEpaTolerance = 0.001f;
};

namespace sCollisionBoxTriangle {

// The support mapping of the pair: the box corner farthest along d (d
// exactly zero counts as (1, 1, 1)) in pair->supportA, the triangle vertex
// farthest along -d in pair->supportB, and w = supportA - supportB + 0.08 d
// in out. pair->shapeA points to the cBoxTriangleCast. A singular box
// matrix selects the corner in world axes instead of failing.
void supportBoxTriangle(ZtCollision::SupportPair* pair, ZtVector3* out, const ZtVector3* d);

// GJK ray cast of the box moving by `motion`: true with lambda (the
// fraction of the motion travelled at first touch, 0 when touching at the
// start) and the unit normal from the box toward the triangle (zero when
// touching at the start); false when the box does not reach the triangle
// within the motion. `simplex` (optional) receives the final simplex.
bool raycastBoxTriangle(const cBoxTriangleCast* cast, const ZtVector3* motion, f32* lambda, ZtVector3* normal,
                        void* simplex = nullptr);

// Overlap and depth at the start. Apart: false; a and b get the closest
// points, the unit direction toward the other shape, the distance as
// `distance`, t 0, hit 0. Overlapping (box grown by the margin): true; a
// and b get the points of the deepest face, the normal toward the other
// shape, distance = -depth, t 0, hit 1 -- or distance FLT_MAX and hit 0
// when the expansion found no face. The depth is the shapes' own
// interpenetration (the distance of the deepest face's witness points):
// the polytope's face lies the margin beyond it.
bool penetrateBoxTriangle(const cBoxTriangleCast* cast, ZtCollision::Contact* a, ZtCollision::Contact* b);

// The sweep of the box by `motion` (three floats). No hit: a and b (each
// optional) get point 0, normal 0, distance 0, t 1, hit 0, and the result is
// false. A hit after some motion: the witness points (the box's where it is
// at contact), the normal, distance 0, t = lambda, hit 1. Touching at the
// start: with `penetrate` the records of penetrateBoxTriangle, otherwise the
// ray cast's (points and normal zero, t 0, hit 1); true either way.
bool sweepBoxTriangle(const cBoxTriangleCast* cast, const f32* motion, ZtCollision::Contact* a,
                      ZtCollision::Contact* b, bool penetrate);

} // namespace sCollisionBoxTriangle
