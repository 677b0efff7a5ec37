// Casts of a moving sphere against boxes and triangles: random cases from a
// fixed seed against a reference that steps the sphere along its motion with
// an exact overlap test, and hand-worked cases (overlap at the start, face,
// edge and corner hits, misses, zero motion, degenerate shapes).

#include "framework/geometry/ZtCollisionCast.h"
#include "ZtCastReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sphere;
using ztrec::finite;

constexpr int kSteps = 4000;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtAABB aabb(const ZtVector3& lo, const ZtVector3& hi) { return {lo, hi}; }
ZtTriangle triangle(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c) { return {a, b, c}; }
Contact blank() {
    Contact c;
    c.distance = 123.f;
    c.t = -7.f;
    return c;
}

// Compares one cast with the stepping reference. `clearance(centre)` is the
// gap of a sphere at that centre. Grazing paths (smallest gap within 1e-3 of
// 0) may go either way. The casts follow the rounded shape only through the
// feature of the region where the path first comes near it (one edge capsule
// for an edge region, one edge per triangle corner region), so a path that
// swings on to a neighbouring feature may be reported late or missed: that
// is counted in *late and left to the callers' rate checks. Reporting a
// contact early, or where the reference finds none, always fails.
void checkAgainstReference(bool hit, f32 time, const Contact& onA, const Contact& onB, const ZtSphere& a,
                           const ZtVector3& m, const std::function<double(const V&)>& clearance, int* late,
                           bool onBTimeZero = true) {
    const V c = toV(a.pos);
    const V motion = toV(m);
    double lowest = 0;
    const double ref = ztcast::firstContact([&](const V& off) { return clearance(c + off); }, motion, kSteps, &lowest);
    const double L = ztref::len(motion);
    const double step = L / kSteps;
    const bool grazing = std::fabs(lowest) < 1e-3;
    if (ref < 0) {
        if (!grazing) {
            EXPECT_FALSE(hit) << "reference finds no contact, smallest gap " << lowest;
        }
        return;
    }
    if (!hit) {
        if (!grazing) ++*late;
        return;
    }
    ASSERT_TRUE(finite(onA) && finite(onB));
    if (grazing) return;
    EXPECT_GT(time, ref - step - 2e-3) << "contact reported before the reference finds it";
    if (time > ref + step + 2e-3) {
        ++*late;
    } else {
        // The touching point lies on the other shape and on the sphere at
        // impact.
        const V centre = c + ztref::unit(motion) * time;
        const V p = toV(onA.point);
        EXPECT_NEAR(ztref::len(p - centre), a.r, 2e-3);
        EXPECT_NEAR(clearance(p) + a.r, 0.0, 2e-3);
        // onA.normal points from the sphere toward the other shape.
        if (a.r > 0.05f) {
            const V toward = ztref::unit(p - centre);
            EXPECT_GT(ztref::dot(toward, toV(onA.normal)), 0.999);
        }
    }
    EXPECT_NEAR(onA.t, time, 1e-5);
    // The edge route of the triangle cast puts the time into onB.t too.
    if (onBTimeZero) {
        EXPECT_EQ(onB.t, 0.f);
    }
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_NEAR(ztref::len(toV(onA.point) - toV(onB.point)), 0.0, 1e-5);
    EXPECT_NEAR(ztref::dot(toV(onA.normal), toV(onB.normal)), -1.0, 1e-4);
}

// ---------------------------------------------------------------------------
// Sphere against AABB.
// ---------------------------------------------------------------------------

TEST(ZtCollisionSphereCast, SphereAABBAgreesWithSteppingReference) {
    ztref::Rng rng(0x5eedu);
    int hits = 0, late = 0;
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const V lo = rng.point(2.0);
        const V hi = lo + V(rng.uniform(0.1, 2.0), rng.uniform(0.1, 2.0), rng.uniform(0.1, 2.0));
        const ZtAABB box = aabb(toZt(lo), toZt(hi));
        const ztcast::Box ref{lo, hi};
        const f32 r = f32(rng.uniform(0.05, 1.5));
        V c = rng.point(6.0);
        if (ztcast::distPointBox(ref, c) <= r + 0.01) continue;
        // Most motions aim near the box so that faces, edges and corners are
        // all met.
        const V target = (lo + hi) * 0.5 + rng.point(2.0);
        const V m = (i % 4 == 0) ? rng.direction() * rng.uniform(0.5, 8.0)
                                 : ztref::unit(target - c) * rng.uniform(0.5, 10.0);
        const ZtSphere a = sphere(toZt(c), r);
        const ZtVector3 motion = toZt(m);
        f32 time = -1.f;
        Contact onA = blank(), onB = blank();
        const bool hit = ZtCollision::sweepSphereAABB(&a, &box, &motion, &time, &onA, &onB);
        hits += hit ? 1 : 0;
        checkAgainstReference(hit, time, onA, onB, a, motion,
                              [&](const V& p) { return ztcast::distPointBox(ref, p) - r; }, &late);
    }
    EXPECT_GT(hits, 80); // the cases must exercise the hit paths
    EXPECT_LE(late, 4);
}

TEST(ZtCollisionSphereCast, SphereAABBStartOverlapGivesStaticRecordsAndTimeZero) {
    const ZtAABB box = aabb(v3(0, 0, 0), v3(2, 2, 2));
    const ZtSphere a = sphere(v3(1, 2.5f, 1), 1.f); // 0.5 deep through the top face
    const ZtVector3 m = v3(3, 0, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    EXPECT_TRUE(ZtCollision::sweepSphereAABB(&a, &box, &m, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_NEAR(onA.distance, -0.5f, 1e-5);
    EXPECT_NEAR(onB.distance, -0.5f, 1e-5);
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-5);
}

TEST(ZtCollisionSphereCast, SphereAABBFaceEdgeAndCornerRoutes) {
    const ZtAABB box = aabb(v3(0, 0, 0), v3(2, 2, 2));
    struct Case {
        const char* name;
        ZtVector3 centre, motion;
        f32 time;
        ZtVector3 point, normalB;
    };
    const f32 s = std::sqrt(0.5f);
    const f32 k = 1.f / std::sqrt(3.f);
    const Case cases[] = {
        {"face", v3(1, 5, 1), v3(0, -4, 0), 2.f, v3(1, 2, 1), v3(0, 1, 0)},
        // Diagonal toward the edge x = 2, y = 2: the centre ends 1 from it.
        {"edge", v3(4, 4, 1), v3(-3, -3, 0), std::sqrt(8.f) - 1.f, v3(2, 2, 1), v3(s, s, 0)},
        // Toward the corner (2, 2, 2) along the diagonal.
        {"corner", v3(5, 5, 5), v3(-3, -3, -3), std::sqrt(27.f) - 1.f, v3(2, 2, 2), v3(k, k, k)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZtSphere a = sphere(c.centre, 1.f);
        f32 time = -1.f;
        Contact onA = blank(), onB = blank();
        ASSERT_TRUE(ZtCollision::sweepSphereAABB(&a, &box, &c.motion, &time, &onA, &onB));
        EXPECT_NEAR(time, c.time, 1e-4);
        EXPECT_NEAR(onA.t, c.time, 1e-4);
        EXPECT_NEAR(onA.point.x, c.point.x, 1e-4);
        EXPECT_NEAR(onA.point.y, c.point.y, 1e-4);
        EXPECT_NEAR(onA.point.z, c.point.z, 1e-4);
        EXPECT_NEAR(onB.normal.x, c.normalB.x, 1e-4);
        EXPECT_NEAR(onB.normal.y, c.normalB.y, 1e-4);
        EXPECT_NEAR(onB.normal.z, c.normalB.z, 1e-4);
        EXPECT_NEAR(onA.normal.x, -c.normalB.x, 1e-4);
        EXPECT_EQ(onA.distance, 0.f);
        EXPECT_EQ(onB.distance, 0.f);
        EXPECT_EQ(onB.t, 0.f);
    }
}

TEST(ZtCollisionSphereCast, SphereAABBMisses) {
    const ZtAABB box = aabb(v3(0, 0, 0), v3(2, 2, 2));
    struct Case {
        const char* name;
        ZtVector3 centre, motion;
    };
    const Case cases[] = {
        {"moving away", v3(1, 4, 1), v3(0, 3, 0)},
        {"stops short", v3(1, 6, 1), v3(0, -2.9f, 0)},
        // Enters the grown box's corner pocket but passes the rounded edge.
        {"passes the edge", v3(4, 2.85f, -3), v3(-1.4f, 0, 6)},
        {"passes the corner", v3(3.7f, 3.7f, 5), v3(0, 0, -1.f)},
        {"parallel beside a face", v3(3.5f, 1, -3), v3(0, 0, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZtSphere a = sphere(c.centre, 1.f);
        f32 time = -1.f;
        EXPECT_FALSE(ZtCollision::sweepSphereAABB(&a, &box, &c.motion, &time, nullptr, nullptr));
        EXPECT_EQ(time, -1.f);
    }
}

TEST(ZtCollisionSphereCast, SphereAABBZeroMotionIsTheStaticQuery) {
    const ZtAABB box = aabb(v3(0, 0, 0), v3(2, 2, 2));
    const ZtVector3 tiny = v3(0.02f, 0, 0); // |m|^2 = 0.0004 < 0.001
    const ZtSphere apart = sphere(v3(3.01f, 1, 1), 1.f);
    f32 time = -1.f;
    Contact onA = blank();
    EXPECT_FALSE(ZtCollision::sweepSphereAABB(&apart, &box, &tiny, &time, &onA, nullptr));
    EXPECT_EQ(time, 0.f);
    EXPECT_NEAR(onA.distance, 0.01f, 1e-5);
    const ZtSphere touching = sphere(v3(3.f, 1, 1), 1.f);
    EXPECT_TRUE(ZtCollision::sweepSphereAABB(&touching, &box, &tiny, &time, nullptr, nullptr));
}

TEST(ZtCollisionSphereCast, PointSphereOfZeroRadiusHitsTheFace) {
    const ZtAABB box = aabb(v3(0, 0, 0), v3(2, 2, 2));
    const ZtSphere a = sphere(v3(1, 4, 1), 0.f);
    const ZtVector3 m = v3(0, -3, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    ASSERT_TRUE(ZtCollision::sweepSphereAABB(&a, &box, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 2.f, 1e-5);
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-5);
    EXPECT_NEAR(onA.point.y, 2.f, 1e-5);
}

// ---------------------------------------------------------------------------
// Sphere against OBB.
// ---------------------------------------------------------------------------

TEST(ZtCollisionSphereCast, SphereOBBEqualsAABBCastInTheBoxFrame) {
    ztref::Rng rng(0x0bbu);
    int hits = 0, late = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        ZtOBB box;
        box.coord.setEulerXYZ(toZt(rng.point(3.0)), toZt(rng.point(2.0)));
        box.extent = v3(f32(rng.uniform(0.2, 1.5)), f32(rng.uniform(0.2, 1.5)), f32(rng.uniform(0.2, 1.5)));
        ZtMatrix inv;
        inv.inverse(box.coord);
        const ztcast::Box local{toV(-box.extent), toV(box.extent)};
        auto toLocal = [&](const V& p) {
            const ZtVector4 q = inv.transform(ZtVector4(f32(p.x), f32(p.y), f32(p.z), 1.f));
            return V(q.x, q.y, q.z);
        };
        const f32 r = f32(rng.uniform(0.1, 1.2));
        const V c = rng.point(6.0);
        if (ztcast::distPointBox(local, toLocal(c)) <= r + 0.01) continue;
        const V m = ztref::unit(toV(v3(box.coord.m[3][0], box.coord.m[3][1], box.coord.m[3][2])) + rng.point(1.5) - c) *
                    rng.uniform(1.0, 10.0);
        const ZtSphere a = sphere(toZt(c), r);
        const ZtVector3 motion = toZt(m);
        f32 time = -1.f;
        Contact onA = blank(), onB = blank();
        const bool hit = ZtCollision::sweepSphereOBB(&a, &box, &motion, &time, &onA, &onB);
        hits += hit ? 1 : 0;
        checkAgainstReference(hit, time, onA, onB, a, motion,
                              [&](const V& p) { return ztcast::distPointBox(local, toLocal(p)) - r; }, &late);
    }
    EXPECT_GT(hits, 60);
    EXPECT_LE(late, 3);
}

TEST(ZtCollisionSphereCast, SphereOBBSingularFrameIsTheIdentity) {
    ZtOBB box;
    box.coord = ZtMatrix(); // all zero: determinant 0
    box.extent = v3(1, 1, 1);
    const ZtSphere a = sphere(v3(0, 5, 0), 1.f);
    const ZtVector3 m = v3(0, -4, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    // The cast runs against the box -1 .. 1; points are carried back
    // through the zero matrix.
    EXPECT_TRUE(ZtCollision::sweepSphereOBB(&a, &box, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 3.f, 1e-5);
    EXPECT_TRUE(finite(onA) && finite(onB));
}

// ---------------------------------------------------------------------------
// Sphere against triangles.
// ---------------------------------------------------------------------------

TEST(ZtCollisionSphereCast, SphereTriangleAgreesWithSteppingReference) {
    ztref::Rng rng(0x7a1u);
    int hits = 0, late = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        SCOPED_TRACE(i);
        const V p0 = rng.point(2.5), p1 = rng.point(2.5), p2 = rng.point(2.5);
        if (ztref::len(ztref::cross(p1 - p0, p2 - p0)) < 0.3) continue;
        const ZtTriangle tri = triangle(toZt(p0), toZt(p1), toZt(p2));
        const f32 r = f32(rng.uniform(0.05, 1.2));
        const V c = rng.point(6.0);
        auto gap = [&](const V& p) { return ztcast::distPointTriangle(p, p0, p1, p2) - r; };
        if (gap(c) <= 0.01) continue;
        const V target = (p0 + p1 + p2) * (1.0 / 3.0) + rng.point(2.0);
        const V m = ztref::unit(target - c) * rng.uniform(0.5, 10.0);
        const ZtSphere a = sphere(toZt(c), r);
        const ZtVector3 motion = toZt(m);
        f32 time = -1.f;
        Contact onA = blank(), onB = blank();
        const bool hit = ZtCollision::sweepSphereTriangle(&a, &tri, &motion, &time, &onA, &onB);
        hits += hit ? 1 : 0;
        checkAgainstReference(hit, time, onA, onB, a, motion, gap, &late, false);
    }
    EXPECT_GT(hits, randomShare(80));
    EXPECT_LE(late, 6);
}

TEST(ZtCollisionSphereCast, SphereFallingOntoTheFace) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0)); // normal +y
    const ZtSphere a = sphere(v3(1, 3, 1), 0.5f);
    const ZtVector3 m = v3(0, -4, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    ASSERT_TRUE(ZtCollision::sweepSphereTriangle(&a, &tri, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 2.5f, 1e-5);
    EXPECT_NEAR(onA.normal.y, -1.f, 1e-6);
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-6);
    EXPECT_NEAR(onA.point.y, 0.f, 1e-5);
    EXPECT_EQ(onB.t, 0.f);
    EXPECT_EQ(onA.hit, 1);
}

TEST(ZtCollisionSphereCast, SphereRestingOnTheFaceIsTheStaticQuery) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0));
    const ZtSphere a = sphere(v3(1, 0.4f, 1), 0.5f);
    const ZtVector3 m = v3(0, -1, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    ASSERT_TRUE(ZtCollision::sweepSphereTriangle(&a, &tri, &m, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_NEAR(onA.normal.x, -onB.normal.x, 1e-6);
    EXPECT_NEAR(onA.normal.y, -onB.normal.y, 1e-6);
}

TEST(ZtCollisionSphereCast, SphereTriangleEdgeAndMiss) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0));
    // Sliding sideways at height 0.5 into the edge x = 0 (p0-p1) from -x:
    // the plane is never reached but the edge capsule is.
    const ZtSphere a = sphere(v3(-3, 0.3f, 1), 0.5f);
    const ZtVector3 m = v3(5, 0, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    ASSERT_TRUE(ZtCollision::sweepSphereTriangle(&a, &tri, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 3.f - std::sqrt(0.25f - 0.09f), 1e-4);
    EXPECT_NEAR(onA.point.x, 0.f, 1e-4);
    EXPECT_NEAR(onA.point.y, 0.f, 1e-4);
    // Passing above the edge: a miss.
    const ZtSphere above = sphere(v3(-3, 0.6f, 1), 0.5f);
    EXPECT_FALSE(ZtCollision::sweepSphereTriangle(&above, &tri, &m, &time, nullptr, nullptr));
}

TEST(ZtCollisionSphereCast, SphereTriangleParallelAndZeroMotion) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0));
    const ZtSphere a = sphere(v3(1, 2, 1), 0.5f);
    const ZtVector3 along = v3(3, 0, 0);
    EXPECT_FALSE(ZtCollision::sweepSphereTriangle(&a, &tri, &along, nullptr, nullptr, nullptr));
    const ZtVector3 zero;
    EXPECT_FALSE(ZtCollision::sweepSphereTriangle(&a, &tri, &zero, nullptr, nullptr, nullptr));
}

TEST(ZtCollisionSphereCast, DegenerateTriangleIsCastAgainstItsEdges) {
    // All three points on the x axis.
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(2, 0, 0), v3(4, 0, 0));
    const ZtSphere a = sphere(v3(1, 3, 0), 0.5f);
    const ZtVector3 m = v3(0, -4, 0);
    f32 time = -1.f;
    Contact onA = blank(), onB = blank();
    ASSERT_TRUE(ZtCollision::sweepSphereTriangle(&a, &tri, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 2.5f, 1e-4);
    EXPECT_NEAR(onA.point.y, 0.f, 1e-4);
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-4);
    const ZtVector3 away = v3(0, 4, 0);
    EXPECT_FALSE(ZtCollision::sweepSphereTriangle(&a, &tri, &away, nullptr, nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// The mesh form with edge flags.
// ---------------------------------------------------------------------------

TEST(ZtCollisionSphereCast, TriangleEdgesDisabledEdgeIsNotSwept) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0));
    const ZtVector3 n = v3(0, 1, 0);
    // Falling just beside the edge p0-p1 (x = 0): the plane contact lies
    // 0.2 outside, so the edge capsule decides when the edge is enabled.
    const ZtSphere a = sphere(v3(-0.2f, 3, 1), 0.5f);
    const ZtVector3 m = v3(0, -4, 0);
    Contact onA = blank();
    EXPECT_TRUE(ZtCollision::sweepSphereTriangleEdges(&a, &tri, &n, &m, &onA, true, true, true));
    EXPECT_NEAR(onA.point.x, 0.f, 1e-4); // on the edge
    EXPECT_NEAR(onA.t, 2.5f + std::sqrt(0.25f) - std::sqrt(0.25f - 0.04f), 1e-4);
    EXPECT_FALSE(ZtCollision::sweepSphereTriangleEdges(&a, &tri, &n, &m, &onA, false, true, true));
    // Within sqrt(0.002) of a disabled edge the plane contact still counts.
    const ZtSphere close = sphere(v3(-0.03f, 3, 1), 0.5f);
    EXPECT_TRUE(ZtCollision::sweepSphereTriangleEdges(&close, &tri, &n, &m, &onA, false, true, true));
    EXPECT_NEAR(onA.point.y, 0.f, 1e-5);
}

TEST(ZtCollisionSphereCast, TriangleEdgesFaceZeroMotionAndStartOverlap) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0));
    const ZtVector3 n = v3(0, 1, 0);
    const ZtSphere a = sphere(v3(1, 3, 1), 0.5f);
    const ZtVector3 m = v3(0, -4, 0);
    Contact onA = blank();
    EXPECT_TRUE(ZtCollision::sweepSphereTriangleEdges(&a, &tri, &n, &m, &onA, false, false, false));
    EXPECT_NEAR(onA.t, 2.5f, 1e-5);
    EXPECT_NEAR(onA.normal.y, -1.f, 1e-6);
    // Overlapping the triangle beyond its corner region at the start.
    const ZtSphere overlapping = sphere(v3(-0.2f, 0.2f, -0.2f), 0.5f);
    EXPECT_TRUE(ZtCollision::sweepSphereTriangleEdges(&overlapping, &tri, &n, &m, &onA, false, false, false));
    // Zero motion beside the triangle, touching the plane only outside it.
    const ZtSphere beside = sphere(v3(-2, 0.2f, 1), 0.5f);
    const ZtVector3 zero;
    EXPECT_FALSE(ZtCollision::sweepSphereTriangleEdges(&beside, &tri, &n, &zero, &onA, true, true, true));
}

} // namespace
