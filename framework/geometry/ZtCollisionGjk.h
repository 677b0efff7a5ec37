#pragma once
// GJK solver: the simplex record with its closest-point steps and vertex
// insertion, and the two iterations every GJK query of the engine runs:
//
// - the distance iteration finds the point v of the Minkowski difference
//   A - B (A grown by a margin of 0.08) nearest to the origin; it decides
//   whether the shapes overlap and leaves the simplex from which their
//   closest points are read;
// - the ray cast finds the smallest fraction lambda in [0, 1] for which
//   lambda * r lies in A - B: the fraction of -r by which A can move before
//   it touches B (a caller moving A by m passes r = -m).
//
// Both iterations take the support mapping of their pair of shapes as a
// function object `update(pair, out, d)`: it stores supportA = the point of
// A farthest along d and supportB = the point of B farthest along -d in the
// pair, and writes s(d) = supportA - supportB + 0.08 * d to out. Each pair of
// shape kinds instantiates the iterations with its own mapping.
//
// The solver owns no memory; it is normally a local object of one query.

#include "framework/ZtObject.h"
#include "framework/geometry/ZtGeomRecords.h"

#include <cmath>

class ZtGeomConvex;

namespace ZtCollision {

// The two shapes of a query and the support points of the last evaluation.
struct alignas(16) SupportPair {
    const void* shapeA = nullptr;
    const void* shapeB = nullptr;
    ZtVector3 supportA;
    ZtVector3 supportB;

    // Support updates of the moving box and capsule against a triangle:
    // supportA = the point of A farthest along d, supportB = the triangle
    // vertex farthest along -d (along (1, 1, 1) when d is exactly zero; ties
    // keep p1 over p0 and the earlier choice over p2).
    // A is a ZtAABB: per axis maxpos where d > 0, else minpos.
    void updateAABBTriangle(const ZtVector3* d);
    // A is a ZtCapsule: the end farther along d (p1 on a tie) plus d * r; d
    // is used as given (callers pass a unit direction).
    void updateCapsuleTriangle(const ZtVector3* d);

    // Support updates of a capsule A (the end farther along d, p1 on a tie,
    // plus d * r) against B, which answers along -d: an AABB (per axis
    // maxpos where -d > 0, else minpos), a sphere (pos - d * r) or an OBB
    // (the corner farthest along -d in the box frame, (1, 1, 1) for an
    // exactly zero d; a singular frame searches in world axes). The first
    // two also return s(d) = supportA - supportB + 0.08 * d.
    ZtVector3 updateCapsuleAABB(const ZtVector3* d);
    ZtVector3 updateCapsuleSphere(const ZtVector3* d);
    void updateCapsuleOBB(const ZtVector3* d);

    // Two cylinders {p0, p1, r}: supportA = the rim point of A's cap farther
    // along d (p1 on a tie) farthest along d, supportB = that of B along -d.
    // A d along the axis leaves the cap centre.
    void updateCylinderCylinder(const ZtVector3* d);
    // Two ZtGeomConvex shapes, through their core support slot (no margin):
    // supportA = A's support along d, supportB = B's along -d; writes
    // s(d) = supportA - supportB + 0.08 * d (fourth word 0) to out and
    // returns out. d is used as given.
    ZtVector3* updateConvexConvex(ZtVector3* out, const ZtVector3* d);
};

} // namespace ZtCollision

class ZtCollisionGjk : public ZtObject {
    ZT_OBJECT(ZtCollisionGjk)

public:
    // Current simplex of one GJK loop: up to four Minkowski points with the
    // support points of A and B that formed them (w[i], a[i] and b[i] always
    // move together). Room for six; the steps use four.
    struct alignas(16) Simplex {
        u32 count = 0;
        ZtVector3 w[6];
        ZtVector3 a[6];
        ZtVector3 b[6];
        // Closest point of the simplex to the origin (the loops keep it here).
        ZtVector3 v;
        // Minkowski point last offered to addVertex.
        ZtVector3 lastOffered;
        u8 result = 0;
        u8 updatePending = 0;

        // Empty simplex: count 0, v zero, last offered point FLT_MAX in each
        // component, result 0, update pending 1.
        void reset();

        // Appends (w, a, b) unless w adds no dimension: within 0.001 of the
        // one vertex on every axis, at a squared distance below 0.001 from
        // the segment, or within 0.001 of the triangle's plane. Records w as
        // the last offered point and sets the update flag either way.
        bool addVertex(const ZtVector3* w, const ZtVector3* a, const ZtVector3* b);

        // Closest-point steps for two, three and four vertices: each writes
        // the point of the simplex nearest the origin and shrinks the simplex
        // to the smallest feature holding it. The segment step forms an
        // interior point from the support points (a, b), the other steps from
        // w. The tetrahedron step reads its vertices through its arguments
        // (the loops pass w[0..3]) and returns false, touching nothing, when
        // the origin is enclosed.
        void closestPointSegment(ZtVector3* closest);
        void closestPointTriangle(ZtVector3* closest);
        bool closestPointTetrahedron(ZtVector3* closest, const ZtVector3* w0, const ZtVector3* w1,
                                     const ZtVector3* w2, const ZtVector3* w3);

        // The step for the current count (one vertex: w[0]); false, with the
        // origin as the closest point, when four vertices enclose it.
        // `interiorFromW` forms an interior segment point from w instead of
        // from the support points (the ray cast, whose w are not a - b).
        bool updateClosest(ZtVector3* closest, bool interiorFromW = false);

        // Closest points of the hulls of a[i] + offsetA and b[i] + offsetB,
        // and their differences.
        void getWitnessPoints(ZtVector3* pointOnA, ZtVector3* pointOnB, ZtVector3* bMinusA, ZtVector3* aMinusB,
                              const ZtVector3* offsetA, const ZtVector3* offsetB) const;
    };

    // Built through the type record: tolerance 0.002, 64 iterations,
    // penetration tolerance 0.001.
    ZtCollisionGjk();
    ZtCollisionGjk(f32 tolerance, u32 maxIteration, f32 penetrationTolerance);
    ~ZtCollisionGjk() override;

    // Distance iteration on mSimplex, started from the centre points of A
    // and B (which must lie in their shapes). True when A grown by the
    // margin and B overlap (|v|^2 below mTolerance). The final closest point
    // of the grown difference is left in mSimplex.v and the final simplex in
    // mSimplex. Ends after mMaxIteration passes at most.
    template <class Update>
    bool distance(ZtCollision::SupportPair* pair, Update update, const ZtVector3* centerA, const ZtVector3* centerB);

    // Ray cast along r on the caller's work simplex (reset here); reads only
    // mTolerance and mMaxIteration. On a hit (true) the records get point 0,
    // normal n (on A) and -n (on B), distance 0, t = lambda, hit 1, n pointing
    // from A toward B (zero when the shapes touch at the start). False, with
    // the records untouched, when the ray misses or needs more than r.
    template <class Update>
    bool rayCast(ZtCollision::SupportPair* pair, Update update, const ZtVector3* r, Simplex* work,
                 ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;

    // Ray casts of the pairs of moving capsules and boxes: rayCast with the
    // pair's support mapping built in. The pair's shapeA and shapeB point to
    // the records named (A first). The callers pass r = -motion of A, so
    // that t in the records is the fraction of the motion that A, grown by
    // the margin, travels until it touches B. The forms without a work
    // simplex use one of their own.
    bool rayCastCapsuleCapsule(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                               ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;
    bool rayCastCapsuleCapsule(ZtCollision::SupportPair* pair, const ZtVector3* r, ZtCollision::Contact* onA,
                               ZtCollision::Contact* onB) const;
    bool rayCastCapsuleAABB(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                            ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;
    bool rayCastCapsuleAABB(ZtCollision::SupportPair* pair, const ZtVector3* r, ZtCollision::Contact* onA,
                            ZtCollision::Contact* onB) const;
    bool rayCastCapsuleTriangle(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                                ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;
    bool rayCastCapsuleTriangle(ZtCollision::SupportPair* pair, const ZtVector3* r, ZtCollision::Contact* onA,
                                ZtCollision::Contact* onB) const;
    bool rayCastCapsuleSphere(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                              ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;
    bool rayCastCapsuleSphere(ZtCollision::SupportPair* pair, const ZtVector3* r, ZtCollision::Contact* onA,
                              ZtCollision::Contact* onB) const;
    bool rayCastCapsuleOBB(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                           ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;
    bool rayCastCapsuleOBB(ZtCollision::SupportPair* pair, const ZtVector3* r, ZtCollision::Contact* onA,
                           ZtCollision::Contact* onB) const;
    bool rayCastAABBTriangle(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                             ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;

    // Cast of the box a moving by m against the triangle b, reading mTolerance
    // and mMaxIteration. A hit after some motion gives the closest points of
    // the final simplex (on the box at the moment of contact), the ray cast's
    // normals, distance 0, t = the fraction of m, hit 1; a hit before any
    // motion gives the ray cast's records (points and normals zero). A miss
    // gives zero records with t 1 and hit 0. Both records may be null.
    bool castAABBTriangle(const ZtAABB* a, const ZtTriangle* b, const ZtVector3* m, ZtCollision::Contact* onA,
                          ZtCollision::Contact* onB) const;

    // Static query of two cylinders: the distance iteration started from the
    // axis midpoints. Apart: false, and the records (each optional) get the
    // closest points of the cylinders themselves, the unit normal toward the
    // other one, the gap as distance, t 0, hit 0. Overlap (A grown by the
    // margin): true when no record is asked for; otherwise the penetration
    // step's result, its records copied out whatever the result.
    bool contactCylinderCylinder(const ZtCylinder* a, const ZtCylinder* b, ZtCollision::Contact* onA,
                                 ZtCollision::Contact* onB);
    // The same query between two convex shapes of any kind, reached through
    // their centre and core support slots. A failed penetration step gives
    // false with distance FLOAT_MAX, t 0, hit 0 (point and normal zero).
    bool contactConvexConvex(const ZtGeomConvex* a, const ZtGeomConvex* b, ZtCollision::Contact* onA,
                             ZtCollision::Contact* onB);

    // Casts of two convex shapes of any kind (ZtCollisionConvexSweep.cpp).
    // The ray cast of the pair's Minkowski difference (A grown by the margin)
    // along r, with the support slots of the two ZtGeomConvex shapes.
    bool rayCastConvexConvex(ZtCollision::SupportPair* pair, const ZtVector3* r, Simplex* work,
                             ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;
    // A moves by motion, B stays. Hit: the points of A (at the moment of
    // contact) and B from the final simplex, normals from the cast, distance
    // 0, t the distance A travels, hit 1. Miss: point and normal zero, t 1,
    // hit 0, false. Touching at the start: with contactAtStart the records
    // of contactConvexConvex and true whatever it answers; without, the
    // cast's records (t 0) and true.
    bool sweepConvexConvex(const ZtGeomConvex* a, const ZtGeomConvex* b, const ZtVector3* motion,
                           ZtCollision::Contact* onA, ZtCollision::Contact* onB, bool contactAtStart);
    // Both move during the step: as above with both shapes placed at the
    // moment of contact and t the fraction of the step; touching at the start
    // answers contactConvexConvex with its own result.
    bool sweepMovingConvexConvex(const ZtGeomConvex* a, const ZtGeomConvex* b, const ZtVector3* motionA,
                                 const ZtVector3* motionB, ZtCollision::Contact* onA, ZtCollision::Contact* onB);

    Simplex mSimplex;
    u32 mMaxIteration = ZtCollision::MAX_ITERATIONS;
    f32 mTolerance = ZtCollision::GJK_TOLERANCE;
    f32 mPenetrationTolerance = 0.001f;

    // Relative progress below which the distance iteration has converged.
    static constexpr f32 CONVERGENCE = 0.0001f;
};

// --- Iterations. ----------------------------------------------------------------

template <class Update>
bool ZtCollisionGjk::distance(ZtCollision::SupportPair* pair, Update update, const ZtVector3* centerA,
                              const ZtVector3* centerB) {
    Simplex& s = mSimplex;
    s.reset();
    ZtVector3 v = *centerA - *centerB;
    ZtVector3 d = -v;
    d.normalize(); // the zero vector stays as it is
    ZtVector3 w;
    update(pair, &w, &d);
    for (u32 k = 0; k < mMaxIteration; ++k) {
        const f32 vv = v.dot(v);
        if (vv * CONVERGENCE >= vv - v.dot(w)) {
            // Stopping before anything was inserted would leave no simplex
            // to read the closest points from.
            if (k == 0) s.addVertex(&w, &pair->supportA, &pair->supportB);
            break;
        }
        if (!s.addVertex(&w, &pair->supportA, &pair->supportB)) break;
        s.updatePending = 0;
        // An interior segment point is taken on w itself: the support points
        // leave the margin out, and a v formed from them would stay about
        // 0.08 from the origin for shapes whose Minkowski points line up
        // (two spheres always do), so that overlapping pairs came out apart.
        if (!s.updateClosest(&v, true)) break; // the origin is enclosed: v = 0
        if (v.dot(v) < mTolerance) break;
        d = -v;
        d.normalize();
        update(pair, &w, &d);
    }
    s.v = v;
    return v.dot(v) < mTolerance;
}

template <class Update>
bool ZtCollisionGjk::rayCast(ZtCollision::SupportPair* pair, Update update, const ZtVector3* rIn, Simplex* work,
                             ZtCollision::Contact* onA, ZtCollision::Contact* onB) const {
    work->reset();
    ZtVector3 r = *rIn;
    // A ray too short to give a direction is replaced by the unit x axis for
    // the whole run.
    if (mTolerance > r.dot(r) || !(r.dot(r) > 0.f)) r = ZtVector3(1.f, 0.f, 0.f);
    ZtVector3 d = r * (1.f / std::sqrt(r.dot(r)));
    f32 lambda = 0.f;
    ZtVector3 x;
    ZtVector3 n;
    ZtVector3 p;
    update(pair, &p, &d);
    ZtVector3 v = x - p;
    ZtVector3 u = v;
    u.normalize();
    update(pair, &p, &u);
    ZtVector3 w = x - p;
    if (v.dot(v) > mTolerance && mMaxIteration != 0) {
        for (u32 k = 0; k < mMaxIteration; ++k) {
            const f32 vw = v.dot(w);
            if (vw > 0.f) {
                const f32 vr = v.dot(r);
                if (vr >= 0.f) return false;
                lambda -= vw / vr;
                work->reset();
                x = r * lambda;
                w = x - p;
                n = v;
                if (lambda > 1.f) return false;
            }
            if (!work->addVertex(&w, &pair->supportA, &pair->supportB)) break;
            work->updatePending = 0;
            if (!work->updateClosest(&v, true)) break; // enclosed: v = 0, a hit
            if (v.dot(v) <= mTolerance) break;
            u = v;
            u.normalize();
            update(pair, &p, &u);
            w = x - p;
        }
    }
    n.normalize();
    const ZtVector3 origin;
    const ZtVector3 back = -n;
    if (onA != nullptr) onA->set(&origin, &n, 0.f, lambda, 1);
    if (onB != nullptr) onB->set(&origin, &back, 0.f, lambda, 1);
    return true;
}
