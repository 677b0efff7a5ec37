// Box pairs: the contact of two axis-aligned boxes, and the separating-axis
// kernel of oriented boxes with its test and contact entry points. Random
// cases are checked against the boxes' definitions: the separation distance
// of two boxes, the least translation that parts overlapping ones (found by
// bisection), and points that must lie on the boxes' surfaces. Hand-worked
// cases cover touching, ties, nesting, crossing bars, flat boxes and every
// region of a separated pair.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "ZtBoxContactReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ztbox::Box;
using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sentinel;
using ztrec::isSentinel;
using ztrec::finite;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtAABB aabb(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) { return {v3(x0, y0, z0), v3(x1, y1, z1)}; }


Box moved(const Box& b, const V& d) { return {b.lo + d, b.hi + d}; }

// The least translation of b along `dir` (a unit axis direction) after which
// the boxes no longer share an interior point, by bisection on the overlap of
// the translated box.
double partingDistance(const Box& a, const Box& b, const V& dir) {
    auto apart = [&](double s) {
        const Box m = moved(b, dir * s);
        for (int i = 0; i < 3; ++i)
            if (ztbox::comp(a.lo, i) >= ztbox::comp(m.hi, i) || ztbox::comp(m.lo, i) >= ztbox::comp(a.hi, i))
                return true;
        return false;
    };
    double lo = 0, hi = 100;
    if (apart(lo)) return 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) * 0.5;
        (apart(mid) ? hi : lo) = mid;
    }
    return hi;
}

// =============================================================================
// Axis-aligned box pair
// =============================================================================

struct PairExpect {
    const char* name;
    ZtAABB a, b;
    bool overlap;
    ZtVector3 pointA, pointB, normal;
    f32 distance;
};

TEST(ZtCollisionAABBPairTest, HandWorkedCases) {
    const ZtAABB a = aabb(0, 0, 0, 2, 2, 2);
    const PairExpect cases[] = {
        // Overlapping.
        {"sharing the face plane x = 2", a, aabb(2, 0.5f, 0.5f, 3, 1.5f, 1.5f), true, v3(2, 0.5f, 0.5f),
         v3(2, 0.5f, 0.5f), v3(1, 0, 0), 0},
        {"equal depths on y and z toward +: z", a, aabb(1, 1, 1, 3, 3, 2.5f), true, v3(1, 1, 2), v3(1, 1, 1),
         v3(0, 0, 1), -1},
        {"b inside a: its corner after a's", a, aabb(0.5f, 0.5f, 0.2f, 1.5f, 1.5f, 0.6f), true, v3(0.5f, 1.5f, 0),
         v3(0.5f, 1.5f, 0.6f), v3(0, 0, -1), -0.6f},
        {"a corner of a inside b", a, aabb(1.5f, -1, 1, 3, 3, 3), true, v3(2, 0, 2), v3(1.5f, 0, 2), v3(1, 0, 0),
         -0.5f},
        {"identical boxes: minus z", a, a, true, v3(0, 0, 0), v3(0, 0, 2), v3(0, 0, -1), -2},
        // Separated, face region.
        {"face region, b's corner", a, aabb(3, 0.5f, 0.5f, 4, 1.5f, 1.5f), false, v3(2, 0.5f, 0.5f), v3(3, 0.5f, 0.5f),
         v3(1, 0, 0), 1},
        {"face region, a's corner", a, aabb(3, -1, -1, 4, 3, 3), false, v3(2, 0, 0), v3(3, 0, 0), v3(1, 0, 0), 1},
        {"face region below", a, aabb(0.5f, -3, 0.5f, 1, -1, 1), false, v3(0.5f, 0, 0.5f), v3(0.5f, -1, 0.5f),
         v3(0, -1, 0), 1},
        {"face region, crossing bars", aabb(0, -2, 0, 1, 2, 1), aabb(2, 0, -2, 3, 1, 2), false, v3(1, 0, 0),
         v3(2, 0, 0), v3(1, 0, 0), 1},
        {"face region, both boxes flat along it: toward b", aabb(0, 0, 0, 0, 2, 2), aabb(1, 0, 0, 1, 2, 2), false,
         v3(0, 0, 0), v3(1, 0, 0), v3(1, 0, 0), 1},
        {"face region, both flat, b below", aabb(0, 0, 0, 2, 0, 2), aabb(0, -1, 0, 2, -1, 2), false, v3(0, 0, 0),
         v3(0, -1, 0), v3(0, -1, 0), 1},
        // Separated, corner region.
        {"corner region +", a, aabb(3, 4, 5, 6, 6, 6), false, v3(2, 2, 2), v3(3, 4, 5),
         v3(1 / std::sqrt(14.f), 2 / std::sqrt(14.f), 3 / std::sqrt(14.f)), std::sqrt(14.f)},
        {"corner region -", a, aabb(-3, -3, -3, -1, -2, -1), false, v3(0, 0, 0), v3(-1, -2, -1),
         v3(-1 / std::sqrt(6.f), -2 / std::sqrt(6.f), -1 / std::sqrt(6.f)), std::sqrt(6.f)},
        {"point boxes apart", aabb(1, 1, 1, 1, 1, 1), aabb(2, 3, 3, 2, 3, 3), false, v3(1, 1, 1), v3(2, 3, 3),
         v3(1 / 3.f, 2 / 3.f, 2 / 3.f), 3},
    };
    for (const PairExpect& k : cases) {
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_EQ(ZtCollision::contactAABBAABB(&k.a, &k.b, &ca, &cb, true, true), k.overlap) << k.name;
        ztbox::expectNear(ca.point, toV(k.pointA), 1e-6, std::string(k.name) + " pointA");
        ztbox::expectNear(cb.point, toV(k.pointB), 1e-6, std::string(k.name) + " pointB");
        ztbox::expectNear(ca.normal, toV(k.normal), 1e-6, std::string(k.name) + " normal");
        ztbox::expectNear(cb.normal, toV(k.normal) * -1.0, 1e-6, std::string(k.name) + " normalB");
        EXPECT_NEAR(ca.distance, k.distance, 1e-6) << k.name;
        EXPECT_EQ(cb.distance, ca.distance) << k.name;
        EXPECT_EQ(ca.t, 0.f) << k.name;
        EXPECT_EQ(cb.t, 0.f) << k.name;
        EXPECT_EQ(ca.hit, k.overlap ? 1 : 0) << k.name;
        EXPECT_EQ(cb.hit, ca.hit) << k.name;
        EXPECT_EQ(ca.point.w, 0.f) << k.name;
        EXPECT_EQ(cb.normal.w, 0.f) << k.name;
    }
}

TEST(ZtCollisionAABBPairTest, EdgeRegionFindsTheNearestEdgePoints) {
    const ZtAABB a = aabb(0, 0, 0, 2, 2, 2);
    struct Case {
        const char* name;
        ZtAABB b;
        V normal;
        double distance;
        double zLo, zHi; // where along the overlapping axis the points may lie
    } const cases[] = {
        {"parallel edges", aabb(3, 3, 0.5f, 4, 4, 1.5f), V(1, 1, 0) * (1 / std::sqrt(2.0)), std::sqrt(2.0), 0.5, 1.5},
        {"b flat along the edge", aabb(3, 3, 1, 4, 4, 1), V(1, 1, 0) * (1 / std::sqrt(2.0)), std::sqrt(2.0), 1, 1},
        {"toward -x, +y", aabb(-2, 3, 1.5f, -1, 5, 4), V(-1, 1, 0) * (1 / std::sqrt(2.0)), std::sqrt(2.0), 1.5, 2},
    };
    for (const Case& k : cases) {
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_FALSE(ZtCollision::contactAABBAABB(&a, &k.b, &ca, &cb, true, true)) << k.name;
        ztbox::expectNear(ca.normal, k.normal, 1e-6, k.name);
        EXPECT_NEAR(ca.distance, k.distance, 1e-6) << k.name;
        EXPECT_NEAR(ztbox::sdBox(ztbox::toBox(a), toV(ca.point)), 0, 1e-6) << k.name;
        EXPECT_NEAR(ztbox::sdBox(ztbox::toBox(k.b), toV(cb.point)), 0, 1e-6) << k.name;
        EXPECT_GE(ca.point.z, k.zLo - 1e-6) << k.name;
        EXPECT_LE(ca.point.z, k.zHi + 1e-6) << k.name;
        ztbox::expectNear(cb.point, toV(ca.point) + k.normal * k.distance, 1e-5, k.name);
        EXPECT_EQ(ca.hit, 0) << k.name;
    }
    // Both edges of zero length (two flat boxes): the two points themselves.
    const ZtAABB p = aabb(0, 0, 1, 1, 1, 1), q = aabb(2, 3, 1, 3, 4, 1);
    Contact ca, cb;
    EXPECT_FALSE(ZtCollision::contactAABBAABB(&p, &q, &ca, &cb, true, true));
    EXPECT_EQ(ca.point, v3(1, 1, 1));
    EXPECT_EQ(cb.point, v3(2, 3, 1));
    EXPECT_NEAR(ca.distance, std::sqrt(5.f), 1e-6);
}

TEST(ZtCollisionAABBPairTest, CrossingBarsTakeAPointWhereTheFacesOverlap) {
    // Two bars laid across each other: no corner of either touching face lies
    // inside the other box.
    const ZtAABB a = aabb(0, 0, 0, 2, 2, 2);
    const ZtAABB b = aabb(-1, 0.5f, 0.5f, 3, 1.5f, 1.5f);
    Contact ca = sentinel(), cb = sentinel();
    ASSERT_TRUE(ZtCollision::contactAABBAABB(&a, &b, &ca, &cb, true, true));
    // Depths: 1.5 on y and z either way, 2 or 3 on x; plus and minus tie on z,
    // so the minus side wins: b leaves toward -z.
    EXPECT_EQ(ca.normal, v3(0, 0, -1));
    EXPECT_FLOAT_EQ(ca.distance, -1.5f);
    EXPECT_EQ(ca.point.z, 0.f); // on a's -z face
    EXPECT_GE(ca.point.x, 0.f);
    EXPECT_LE(ca.point.x, 2.f);
    EXPECT_GE(ca.point.y, 0.5f); // within both faces' extents
    EXPECT_LE(ca.point.y, 1.5f);
    ztbox::expectNear(cb.point, toV(ca.point) + V(0, 0, 1.5), 1e-6, "onB = onA + sep*n");
    EXPECT_EQ(ca.hit, 1);
}

TEST(ZtCollisionAABBPairTest, NullRecordsAndFlags) {
    const ZtAABB a = aabb(0, 0, 0, 2, 2, 2);
    const ZtAABB over = aabb(1, 1, 1, 3, 3, 2.5f);
    const ZtAABB apart = aabb(3, 4, 5, 6, 6, 6);

    // One record: only it is written.
    Contact full = sentinel(), onlyA = sentinel();
    ZtCollision::contactAABBAABB(&a, &over, &full, nullptr, true, true);
    EXPECT_TRUE(ZtCollision::contactAABBAABB(&a, &over, &onlyA, nullptr, true, true));
    EXPECT_EQ(onlyA.point, full.point);
    EXPECT_EQ(onlyA.distance, full.distance);
    EXPECT_FALSE(ZtCollision::contactAABBAABB(&a, &apart, nullptr, nullptr, true, true));

    // fillSeparated false: a separated pair leaves the records alone.
    Contact ca = sentinel(), cb = sentinel();
    EXPECT_FALSE(ZtCollision::contactAABBAABB(&a, &apart, &ca, &cb, true, false));
    EXPECT_TRUE(isSentinel(ca));
    EXPECT_TRUE(isSentinel(cb));

    // findPoints false: the origin as the points, the rest as usual.
    EXPECT_TRUE(ZtCollision::contactAABBAABB(&a, &over, &ca, &cb, false, true));
    EXPECT_EQ(ca.point, v3(0, 0, 0));
    EXPECT_EQ(cb.point, v3(0, 0, 0));
    EXPECT_EQ(ca.normal, v3(0, 0, 1));
    EXPECT_FLOAT_EQ(ca.distance, -1.f);
}

TEST(ZtCollisionAABBPairTest, RandomPairsMatchTheBoxesDefinitions) {
    ztref::Rng rng(0x4113);
    int overlapping = 0, separated = 0;
    for (int i = 0; i < 2000; ++i) {
        // Every other case on a half-unit grid, for touching faces and ties.
        const bool grid = i % 2 == 0;
        auto corner = [&](double range) {
            V p = rng.point(range);
            if (grid) p = V(std::round(p.x * 2) / 2, std::round(p.y * 2) / 2, std::round(p.z * 2) / 2);
            return p;
        };
        const ZtAABB a = ztbox::toZtBox(ztbox::spanned(corner(2), corner(2)));
        const ZtAABB b = ztbox::toZtBox(ztbox::spanned(corner(3), corner(3)));
        const Box ra = ztbox::toBox(a), rb = ztbox::toBox(b);
        Contact ca = sentinel(), cb = sentinel();
        const bool result = ZtCollision::contactAABBAABB(&a, &b, &ca, &cb, true, true);
        ASSERT_TRUE(finite(ca) && finite(cb)) << i;
        const double dist = ztbox::boxBoxDistance(ra, rb);
        EXPECT_EQ(result, dist == 0) << i;
        EXPECT_EQ(ca.hit, result ? 1 : 0) << i;
        EXPECT_EQ(cb.distance, ca.distance) << i;
        ztbox::expectNear(cb.normal, toV(ca.normal) * -1.0, 0, "opposite normals");
        EXPECT_NEAR(ztbox::sdBox(ra, toV(ca.point)), 0, 1e-5) << i << " pointA on a";
        EXPECT_NEAR(ztbox::sdBox(rb, toV(cb.point)), 0, 1e-5) << i << " pointB on b";
        if (result) {
            // The depth is the least translation that parts the boxes along
            // the six axis directions, and the normal is that direction.
            double least = 1e300;
            for (int k = 0; k < 3; ++k)
                for (double sgn : {-1.0, 1.0}) {
                    V d;
                    (k == 0 ? d.x : (k == 1 ? d.y : d.z)) = sgn;
                    least = std::min(least, partingDistance(ra, rb, d));
                }
            EXPECT_NEAR(-ca.distance, least, 1e-5) << i;
            EXPECT_NEAR(partingDistance(ra, rb, toV(ca.normal)), least, 1e-5) << i;
            ztbox::expectNear(cb.point, toV(ca.point) + toV(ca.normal) * ca.distance, 1e-5, "onB = onA + sep*n");
            ++overlapping;
        } else {
            EXPECT_NEAR(ca.distance, dist, 1e-5) << i;
            EXPECT_NEAR(ztref::len(toV(cb.point) - toV(ca.point)), dist, 1e-5) << i;
            ztbox::expectNear(cb.point, toV(ca.point) + toV(ca.normal) * ca.distance, 1e-5, "onB = onA + d*n");
            ++separated;
        }
    }
    EXPECT_GT(overlapping, 200);
    EXPECT_GT(separated, 200);
}

} // namespace

// =============================================================================
// Oriented box pairs
// =============================================================================

namespace {

double satSeparation(const ZtOBB& a, const ZtOBB& b);

// Distance between two oriented boxes (0 when they share a point): 0 when no
// candidate axis separates them, else the distance of their nearest
// features.
double obbDistance(const ZtOBB& a, const ZtOBB& b) {
    if (satSeparation(a, b) <= 0) return 0;
    return ztbox::disjointOBBDistance(a, b);
}

ZtOBB movedOBB(const ZtOBB& b, const V& d) {
    ZtOBB m = b;
    m.coord.m[3][0] += f32(d.x);
    m.coord.m[3][1] += f32(d.y);
    m.coord.m[3][2] += f32(d.z);
    return m;
}

ZtOBB identityBox(const V& centre, const V& extent) {
    return ztbox::makeOBB(ztbox::frame(V(0, 0, 1), 0, centre), extent);
}

// The largest separation of two oriented boxes over the 15 candidate axes,
// in double precision from the records' own numbers, each axis normalised.
// Positive: the boxes are apart (by at least that much); otherwise they
// overlap, and minus the value is the depth along the best axis. An axis made
// from two parallel edges (squared length below 1e-12) is left out: it is
// perpendicular to both, so the face axes already decide it.
double satSeparation(const ZtOBB& a, const ZtOBB& b) {
    V A[3], B[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = ztbox::axisOf(a, i);
        B[i] = ztbox::axisOf(b, i);
    }
    const double ea[3] = {a.extent.x, a.extent.y, a.extent.z};
    const double eb[3] = {b.extent.x, b.extent.y, b.extent.z};
    const V T = ztbox::centerOf(b) - ztbox::centerOf(a);
    auto along = [&](const V& n) {
        double r = 0;
        for (int k = 0; k < 3; ++k) r += ea[k] * std::fabs(ztref::dot(A[k], n)) + eb[k] * std::fabs(ztref::dot(B[k], n));
        return std::fabs(ztref::dot(T, n)) - r;
    };
    double best = -1e300;
    for (int i = 0; i < 3; ++i) {
        best = std::max({best, along(A[i]), along(B[i])});
        for (int j = 0; j < 3; ++j) {
            const V L = ztref::cross(A[i], B[j]);
            if (ztref::dot(L, L) > 1e-12) best = std::max(best, along(ztref::unit(L)));
        }
    }
    return best;
}

// Unit rows taken from a frame, as a box record stores them.
ZtOBB boxWithRows(const V rows[3], const V& centre, const V& extent) {
    ZtMatrix m;
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = f32(rows[r].x);
        m.m[r][1] = f32(rows[r].y);
        m.m[r][2] = f32(rows[r].z);
    }
    m.m[3][0] = f32(centre.x);
    m.m[3][1] = f32(centre.y);
    m.m[3][2] = f32(centre.z);
    m.m[3][3] = 1.f;
    return ztbox::makeOBB(m, extent);
}

} // namespace

TEST(ZtCollisionOBBPairTest, IdenticalBoxesTakeTheFaceOfTheSmallestHalfSize) {
    struct Case {
        V extent;
        V normal;
        double distance;
    } const cases[] = {
        {V(1, 2, 3), V(1, 0, 0), -2},
        {V(2, 0.5, 3), V(0, 1, 0), -1},
        {V(1, 1, 1), V(0, 0, 1), -2},     // all equal: the last axis
        {V(0.5, 0.5, 2), V(0, 1, 0), -1}, // x and y equal: the later one
    };
    for (const Case& k : cases) {
        const ZtOBB box = ztbox::makeOBB(ztbox::frame(V(0.3, 1, 0.2), 0.7, V(1, 2, 3)), k.extent);
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_TRUE(ZtCollision::contactOBBOBB(&box, &box, &ca, &cb));
        const V n = ztbox::toWorldDir(box, k.normal);
        ztbox::expectNear(ca.normal, n, 1e-6, "normal");
        ztbox::expectNear(cb.normal, n * -1.0, 1e-6, "normal");
        EXPECT_NEAR(ca.distance, k.distance, 1e-5);
        EXPECT_EQ(cb.distance, ca.distance);
        EXPECT_EQ(ca.hit, 1);
        EXPECT_EQ(cb.hit, 1);
        // The incident face is B's far face, the reference face A's near one.
        EXPECT_NEAR(ztbox::sdOBB(box, toV(ca.point)), 0, 1e-5);
        ztbox::expectNear(cb.point, toV(ca.point) + n * ca.distance, 1e-5, "depth along n");
    }
}

TEST(ZtCollisionOBBPairTest, HandWorkedCases) {
    const ZtOBB a = identityBox(V(0, 0, 0), V(1, 1, 1));
    // A box whose local z axis is n = (1, 1, 1)/sqrt(3), its -z face 0.1
    // below A's corner (1, 1, 1): its own face is the best separating axis.
    const V n = ztref::unit(V(1, 1, 1));
    const ZtOBB tilted = ztbox::makeOBB(
        ztbox::frame(V(-1, 1, 0), std::acos(1 / std::sqrt(3.0)), n * (std::sqrt(3.0) + 0.4)), V(2, 2, 0.5));
    const double any = std::nan("");
    struct Case {
        const char* name;
        ZtOBB b;
        bool overlap;
        V pointA, pointB, normal; // pointA.x NaN: any point of the contact face
        double distance;
    } const cases[] = {
        {"touching faces overlap", identityBox(V(2, 0.2, 0.1), V(1, 1, 1)), true, V(any, 0, 0), V(), V(1, 0, 0), 0},
        {"parallel axes, 0.5 deep", identityBox(V(1.5, 0.2, 0.1), V(1, 1, 1)), true, V(any, 0, 0), V(), V(1, 0, 0),
         -0.5},
        {"separated along x: the nearest incident corner", identityBox(V(3, 0.2, 0.1), V(1, 1, 1)), false,
         V(1, -0.8, -0.9), V(2, -0.8, -0.9), V(1, 0, 0), 1},
        {"B's face is the reference", tilted, true, V(1, 1, 1), V(1, 1, 1) - n * 0.1, n, -0.1},
        {"B's face, separated: A's corner", movedOBB(tilted, n * 0.2), false, V(1, 1, 1), V(1, 1, 1) + n * 0.1, n, 0.1},
    };
    for (const Case& k : cases) {
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_EQ(ZtCollision::contactOBBOBB(&a, &k.b, &ca, &cb), k.overlap) << k.name;
        EXPECT_EQ(ZtCollision::testOBBOBB(&a, &k.b), k.overlap) << k.name;
        if (std::isnan(k.pointA.x)) {
            // A point of A's face x = 1, where b lies across it.
            EXPECT_NEAR(ca.point.x, 1, 1e-6) << k.name;
            EXPECT_GE(ca.point.y, -0.8f - 1e-6f) << k.name;
            EXPECT_GE(ca.point.z, -0.9f - 1e-6f) << k.name;
            EXPECT_LE(ca.point.y, 1.f) << k.name;
            EXPECT_LE(ca.point.z, 1.f) << k.name;
            ztbox::expectNear(cb.point, toV(ca.point) + k.normal * k.distance, 1e-6, k.name);
        } else {
            ztbox::expectNear(ca.point, k.pointA, 1e-5, std::string(k.name) + " pointA");
            ztbox::expectNear(cb.point, k.pointB, 1e-5, std::string(k.name) + " pointB");
        }
        ztbox::expectNear(ca.normal, k.normal, 1e-5, std::string(k.name) + " normal");
        ztbox::expectNear(cb.normal, k.normal * -1.0, 1e-5, std::string(k.name) + " normal");
        EXPECT_NEAR(ca.distance, k.distance, 1e-5) << k.name;
        EXPECT_EQ(cb.distance, ca.distance) << k.name;
        EXPECT_EQ(ca.t, 0.f) << k.name;
        EXPECT_EQ(ca.hit, k.overlap ? 1 : 0) << k.name;
        EXPECT_EQ(cb.hit, ca.hit) << k.name;
    }
}

TEST(ZtCollisionOBBPairTest, TestModeWritesOnlyHit) {
    const ZtOBB a = identityBox(V(0, 0, 0), V(1, 1, 1));
    const ZtOBB apart = identityBox(V(3, 0, 0), V(1, 1, 1));
    const ZtOBB over = identityBox(V(1, 0.5f, 0), V(1, 1, 1));
    for (const ZtOBB* b : {&apart, &over}) {
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_EQ(ZtCollision::collideOBBOBB(&a, b, &ca, &cb, true, false), b == &over);
        EXPECT_EQ(ca.hit, 0);
        EXPECT_EQ(cb.hit, 0);
        EXPECT_EQ(ca.point, v3(99, 99, 99));
        EXPECT_EQ(cb.distance, 77.f);
    }
    // stopAtSeparation alone also ends at a separating axis, records untouched
    // but for hit; a missing record is not written through.
    Contact ca = sentinel();
    EXPECT_FALSE(ZtCollision::collideOBBOBB(&a, &apart, &ca, nullptr, true, true));
    EXPECT_EQ(ca.distance, 77.f);
    EXPECT_EQ(ca.hit, 0);
    EXPECT_TRUE(ZtCollision::collideOBBOBB(&a, &over, nullptr, nullptr, false, true));
}

TEST(ZtCollisionOBBPairTest, DegenerateBoxes) {
    const ZtOBB a = identityBox(V(0, 0, 0), V(1, 1, 1));
    // A flat box (zero extent on one axis) lying across a's top face.
    const ZtOBB flat = ztbox::makeOBB(ztbox::frame(V(0, 0, 1), 0.5, V(0.3, 0, 0.9)), V(2, 0.5, 0));
    Contact ca = sentinel(), cb = sentinel();
    EXPECT_TRUE(ZtCollision::contactOBBOBB(&a, &flat, &ca, &cb));
    EXPECT_TRUE(finite(ca) && finite(cb));
    ztbox::expectNear(ca.normal, V(0, 0, 1), 1e-5, "flat");
    EXPECT_NEAR(ca.distance, -0.1, 1e-5);
    // A point box inside and outside.
    const ZtOBB point = identityBox(V(0.5, 0.5, 0.8), V(0, 0, 0));
    EXPECT_TRUE(ZtCollision::contactOBBOBB(&a, &point, &ca, &cb));
    EXPECT_TRUE(finite(ca) && finite(cb));
    EXPECT_NEAR(ca.distance, -0.2, 1e-5);
    const ZtOBB farPoint = identityBox(V(3, 0.5, 0.5), V(0, 0, 0));
    EXPECT_FALSE(ZtCollision::contactOBBOBB(&a, &farPoint, &ca, &cb));
    EXPECT_TRUE(finite(ca) && finite(cb));
    EXPECT_NEAR(ca.distance, 2, 1e-5);
    // A singular frame stands in as the identity for the inverse.
    const ZtOBB singular = ztbox::makeOBB(ZtMatrix(), V(1, 1, 1));
    ZtCollision::contactOBBOBB(&a, &singular, &ca, &cb);
    EXPECT_TRUE(finite(ca) && finite(cb));
    ZtCollision::contactOBBOBB(&singular, &singular, &ca, &cb);
    EXPECT_TRUE(finite(ca) && finite(cb));
}

TEST(ZtCollisionOBBPairTest, CrossedEdgesGiveAnEdgeContact) {
    // A turned 45 degrees about x shows an edge along x at z = sqrt(2); B
    // turned 45 degrees about y shows an edge along y at its bottom. Their
    // common normal is z.
    const double r2 = std::sqrt(2.0);
    const ZtOBB a = ztbox::makeOBB(ztbox::frame(V(1, 0, 0), M_PI / 4, V(0, 0, 0)), V(1, 1, 1));
    struct Case {
        const char* name;
        double gap; // negative: overlap depth
    } const cases[] = {{"0.1 deep", -0.1}, {"0.1 apart", 0.1}};
    for (const Case& k : cases) {
        const ZtOBB b = ztbox::makeOBB(ztbox::frame(V(0, 1, 0), M_PI / 4, V(0, 0, 2 * r2 + k.gap)), V(1, 1, 1));
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_EQ(ZtCollision::contactOBBOBB(&a, &b, &ca, &cb), k.gap < 0) << k.name;
        EXPECT_EQ(ZtCollision::testOBBOBB(&a, &b), k.gap < 0) << k.name;
        ztbox::expectNear(ca.point, V(0, 0, r2), 1e-5, std::string(k.name) + " A's edge");
        ztbox::expectNear(cb.point, V(0, 0, r2 + k.gap), 1e-5, std::string(k.name) + " B's edge");
        ztbox::expectNear(ca.normal, V(0, 0, 1), 1e-5, k.name);
        EXPECT_NEAR(ca.distance, k.gap, 1e-5) << k.name;
        EXPECT_EQ(ca.hit, k.gap < 0 ? 1 : 0) << k.name;
    }
}

TEST(ZtCollisionOBBPairTest, AxisAlignedBoxActsAsAnIdentityFrame) {
    ztref::Rng rng(0x4112a);
    for (int i = 0; i < 200; ++i) {
        const ZtAABB box = ztbox::toZtBox(ztbox::spanned(rng.point(2), rng.point(2)));
        // The oriented box with the same corners: centre and half sizes in
        // single precision, as the box records them.
        const ZtVector3 c = (box.minpos + box.maxpos) * 0.5f;
        const ZtOBB same = identityBox(toV(c), toV(box.maxpos - c));
        const ZtOBB other = ztbox::makeOBB(ztbox::randomFrame(rng, 2.5),
                                           V(rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5)));
        Contact a1 = sentinel(), b1 = sentinel(), a2 = sentinel(), b2 = sentinel();
        const bool viaAABB = ZtCollision::contactAABBOBB(&box, &other, &a1, &b1);
        const bool viaOBB = ZtCollision::contactOBBOBB(&same, &other, &a2, &b2);
        EXPECT_EQ(viaAABB, viaOBB) << i;
        EXPECT_EQ(ZtCollision::testAABBOBB(&box, &other), viaOBB) << i;
        EXPECT_EQ(ZtCollision::testOBBAABB(&other, &box), viaOBB) << i;
        EXPECT_EQ(a1.point, a2.point) << i;
        EXPECT_EQ(b1.point, b2.point) << i;
        EXPECT_EQ(a1.normal, a2.normal) << i;
        EXPECT_EQ(b1.normal, b2.normal) << i;
        EXPECT_EQ(a1.distance, a2.distance) << i;
        EXPECT_EQ(a1.hit, a2.hit) << i;
    }
    // The same box on both sides.
    const ZtAABB box{v3(-1, 0, 1), v3(1, 3, 2)};
    const ZtOBB same = identityBox(V(0, 1.5, 1.5), V(1, 1.5, 0.5));
    Contact a1, b1, a2, b2;
    EXPECT_TRUE(ZtCollision::contactAABBOBB(&box, &same, &a1, &b1));
    EXPECT_TRUE(ZtCollision::contactOBBOBB(&same, &same, &a2, &b2));
    EXPECT_EQ(a1.normal, a2.normal);
    EXPECT_EQ(a1.distance, a2.distance);
    EXPECT_FLOAT_EQ(a1.distance, -1.f);
}

TEST(ZtCollisionOBBPairTest, RandomPairsMatchTheBoxDistance) {
    ztref::Rng rng(0x4112b);
    int overlapping = 0, separated = 0, nearest = 0;
    for (int i = 0; i < randomCases(240); ++i) {
        const ZtOBB a = ztbox::makeOBB(ztbox::randomFrame(rng, 1),
                                       V(rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5)));
        const ZtOBB b = ztbox::makeOBB(ztbox::randomFrame(rng, 3),
                                       V(rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5), rng.uniform(0.2, 1.5)));
        const double dist = obbDistance(a, b);
        if (dist < 1e-3 && dist > 0) continue; // too close to touching to call
        const std::string what = "case " + std::to_string(i);
        const bool expected = dist == 0;
        EXPECT_EQ(ZtCollision::testOBBOBB(&a, &b), expected) << what;
        Contact ca = sentinel(), cb = sentinel();
        const bool result = ZtCollision::contactOBBOBB(&a, &b, &ca, &cb);
        ASSERT_TRUE(finite(ca) && finite(cb)) << what;
        EXPECT_EQ(result, expected) << what;
        EXPECT_EQ(ca.hit, expected ? 1 : 0) << what;
        EXPECT_EQ(cb.hit, ca.hit) << what;
        EXPECT_EQ(cb.distance, ca.distance) << what;
        ztbox::expectNear(cb.normal, toV(ca.normal) * -1.0, 0, what + " opposite normals");
        EXPECT_NEAR(ztref::len(toV(ca.normal)), 1, 1e-5) << what;
        // Each point lies on its own box.
        EXPECT_NEAR(ztbox::sdOBB(a, toV(ca.point)), 0, 1e-4) << what;
        EXPECT_NEAR(ztbox::sdOBB(b, toV(cb.point)), 0, 1e-4) << what;
        if (expected) {
            // Moving b by a little more than the depth along the normal parts
            // the boxes.
            EXPECT_LE(ca.distance, 0.f) << what;
            const ZtOBB out = movedOBB(b, toV(ca.normal) * (-ca.distance * 1.01 + 2e-3));
            EXPECT_GT(obbDistance(a, out), 0) << what;
            ztbox::expectNear(cb.point, toV(ca.point) + toV(ca.normal) * ca.distance, 1e-3, what + " depth along n");
            ++overlapping;
        } else {
            // The reported features are a pair of box points that far apart:
            // never nearer than the boxes themselves.
            EXPECT_GE(ca.distance, dist - 1e-4) << what;
            EXPECT_NEAR(ztref::len(toV(cb.point) - toV(ca.point)), ca.distance, 1e-4) << what;
            ztbox::expectNear(cb.point, toV(ca.point) + toV(ca.normal) * ca.distance, 1e-4, what + " gap along n");
            if (ca.distance < dist + 1e-3) ++nearest;
            ++separated;
        }
    }
    EXPECT_GT(overlapping, randomShare(40));
    EXPECT_GT(separated, randomShare(40));
    // The closest features are heuristic (the nearest incident corner, the
    // edges of the chosen axis) but nearly always the true nearest pair.
    EXPECT_GT(nearest, separated * 9 / 10);
}

TEST(ZtCollisionOBBPairTest, BoxesOfTheSameRotationOverlapByTheirFaces) {
    // Both boxes share these rows; b sits inside a's slab on every axis, so
    // the overlap is 1.62 deep along a's first axis. The nine edge axes are
    // products of parallel axes and must not separate the boxes.
    const V rows[3] = {V(-0.413867474, 0.190522522, 0.890176892), V(-0.910214543, -0.102654636, -0.401212573),
                       V(0.0149407526, -0.976300776, 0.215901792)};
    const ZtOBB a = boxWithRows(rows, V(0, 0, 0), V(0.1, 1.8, 0.7));
    const ZtOBB b = boxWithRows(rows, V(0, 0.5, 0.1), V(1.7, 0.4, 1.4));
    const double sep = satSeparation(a, b);
    ASSERT_NEAR(sep, -1.62, 0.01);
    EXPECT_TRUE(ZtCollision::testOBBOBB(&a, &b));
    EXPECT_TRUE(ZtCollision::testOBBOBB(&b, &a));
    Contact ca = sentinel(), cb = sentinel();
    EXPECT_TRUE(ZtCollision::contactOBBOBB(&a, &b, &ca, &cb));
    EXPECT_EQ(ca.hit, 1);
    // A face contact: the depth of the shallowest face axis, along one of
    // the shared rows, pointing from a toward b.
    EXPECT_NEAR(ca.distance, sep, 1e-4);
    const V n = toV(ca.normal);
    EXPECT_NEAR(std::max({std::fabs(ztref::dot(n, rows[0])), std::fabs(ztref::dot(n, rows[1])),
                          std::fabs(ztref::dot(n, rows[2]))}),
                1, 1e-6);
    EXPECT_GE(ztref::dot(n, V(0, 0.5, 0.1)), 0);
}

TEST(ZtCollisionOBBPairTest, RandomPairsAgreeWithADoublePrecisionSeparatingAxisTest) {
    // Same-rotation pairs (every edge axis degenerate), pairs of independent
    // rotations, and both again far from the origin, half of them placed
    // near touching. A case within rounding of touching is not called.
    ztref::Rng rng(0x4112c);
    int overlapping = 0, apart = 0;
    for (int i = 0; i < 800; ++i) {
        const bool sameRotation = i % 2 == 0;
        const double far = i % 4 >= 2 ? 1000 : 0;
        const V centre = rng.point(2) + V(far, -far, far * 0.5);
        const ZtMatrix fa = ztbox::randomFrame(rng, 0);
        const ZtMatrix fb = sameRotation ? fa : ztbox::randomFrame(rng, 0);
        V ra[3], rb[3];
        for (int k = 0; k < 3; ++k) {
            ra[k] = V(fa.m[k][0], fa.m[k][1], fa.m[k][2]);
            rb[k] = V(fb.m[k][0], fb.m[k][1], fb.m[k][2]);
        }
        const V ea(rng.uniform(0.05, 2), rng.uniform(0.05, 2), rng.uniform(0.05, 2));
        const V eb(rng.uniform(0.05, 2), rng.uniform(0.05, 2), rng.uniform(0.05, 2));
        const ZtOBB a = boxWithRows(ra, centre, ea);
        V offset = rng.direction() * rng.uniform(0, 4);
        ZtOBB b = boxWithRows(rb, centre + offset, eb);
        if (i % 8 < 4) {
            // Slide b along the offset until the boxes are about to touch.
            const double s = satSeparation(a, b);
            offset = offset + ztref::unit(offset) * (-s + rng.uniform(-0.05, 0.05));
            b = boxWithRows(rb, centre + offset, eb);
        }
        const double sep = satSeparation(a, b);
        if (std::fabs(sep) < 1e-4 * (1 + far)) continue;
        const bool expected = sep <= 0;
        const std::string what = "case " + std::to_string(i) + " separation " + std::to_string(sep);
        EXPECT_EQ(ZtCollision::testOBBOBB(&a, &b), expected) << what;
        EXPECT_EQ(ZtCollision::testOBBOBB(&b, &a), expected) << what;
        Contact ca = sentinel(), cb = sentinel();
        EXPECT_EQ(ZtCollision::contactOBBOBB(&a, &b, &ca, &cb), expected) << what;
        EXPECT_EQ(ca.hit, expected ? 1 : 0) << what;
        if (expected) {
            EXPECT_LE(ca.distance, 1e-3f) << what;
            ++overlapping;
        } else {
            ++apart;
        }
    }
    EXPECT_GT(overlapping, 200);
    EXPECT_GT(apart, 200);
}
