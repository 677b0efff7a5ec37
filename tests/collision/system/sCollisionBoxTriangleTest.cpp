#include "collision/system/cBoxTriangleCast.h"

#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/cEpaPolytope.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace sCollisionBoxTriangle;
using ZtCollision::Contact;

namespace {

constexpr f32 kMargin = 0.08f;

ZtMatrix rotation(f32 ax, f32 ay, f32 az) {
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(ax, ay, az), ZtVector3());
    return m;
}

cBoxTriangleCast makeCast(const ZtMatrix& box, ZtVector3 extent, ZtVector3 p0, ZtVector3 p1, ZtVector3 p2) {
    cBoxTriangleCast c;
    c.mBox = box;
    c.mExtent = extent;
    c.mTriangle[0] = p0;
    c.mTriangle[1] = p1;
    c.mTriangle[2] = p2;
    c.mTolerance = 1e-7f; // tight, so that times compare with a bisection
    c.mEpaTolerance = 1e-4f;
    return c;
}

ZtVector3 row(const ZtMatrix& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The geometry layer's exact overlap test of the box (grown on each axis
// by `grow`) moved by `offset` and the triangle.
bool overlaps(const cBoxTriangleCast& c, const ZtVector3& offset, f32 grow) {
    ZtOBB box;
    box.coord = c.mBox;
    box.coord.m[3][0] += offset.x;
    box.coord.m[3][1] += offset.y;
    box.coord.m[3][2] += offset.z;
    box.extent = c.mExtent + ZtVector3(grow, grow, grow);
    const ZtTriangle t{c.mTriangle[0], c.mTriangle[1], c.mTriangle[2]};
    return ZtCollision::testTriangleOBB(&t, &box);
}

// First fraction of the motion at which the grown box overlaps, by
// bisection (overlap is monotone along a straight motion into a convex
// pair until it passes through); 2 when it never does at the sampled
// points.
f32 bisectTime(const cBoxTriangleCast& c, const ZtVector3& m, f32 grow) {
    if (overlaps(c, ZtVector3(), grow)) return 0.f;
    // Find a first sample that overlaps, then bisect below it.
    f32 hi = -1.f;
    for (int i = 1; i <= 400; ++i) {
        const f32 s = f32(i) / 400.f;
        if (overlaps(c, m * s, grow)) {
            hi = s;
            break;
        }
    }
    if (hi < 0.f) return 2.f;
    f32 lo = hi - 1.f / 400.f;
    for (int k = 0; k < 40; ++k) {
        const f32 mid = 0.5f * (lo + hi);
        (overlaps(c, m * mid, grow) ? hi : lo) = mid;
    }
    return hi;
}

// Exact separating-axis depth of box and triangle: over the box axes, the
// triangle normal and the nine edge cross products, the smallest overlap
// of the two projections; the axis of that overlap oriented from the box
// toward the triangle. A negative depth means they are apart.
struct Sat {
    f32 depth;
    f32 second; // the next smallest overlap on an axis not parallel to it
    ZtVector3 axis;
};
Sat satDepth(const cBoxTriangleCast& c) {
    std::vector<ZtVector3> axes;
    const ZtVector3 u[3] = {row(c.mBox, 0), row(c.mBox, 1), row(c.mBox, 2)};
    const ZtVector3* t = c.mTriangle;
    const ZtVector3 e[3] = {t[1] - t[0], t[2] - t[1], t[0] - t[2]};
    for (const ZtVector3& a : u) axes.push_back(a);
    axes.push_back(e[0].cross(e[1]));
    for (const ZtVector3& a : u)
        for (const ZtVector3& b : e) axes.push_back(a.cross(b));
    const ZtVector3 centre = row(c.mBox, 3);
    Sat best{3.4e38f, 3.4e38f, {}};
    for (ZtVector3 a : axes) {
        const f32 len = a.length();
        if (len < 1e-4f) continue;
        a = a * (1.f / len);
        const f32 r = c.mExtent.x * std::fabs(u[0].dot(a)) + c.mExtent.y * std::fabs(u[1].dot(a)) +
                      c.mExtent.z * std::fabs(u[2].dot(a));
        const f32 bc = centre.dot(a);
        const f32 t0 = t[0].dot(a), t1 = t[1].dot(a), t2 = t[2].dot(a);
        const f32 tmin = std::min({t0, t1, t2}), tmax = std::max({t0, t1, t2});
        const f32 up = bc + r - tmin;   // box pushed back along -a
        const f32 down = tmax - (bc - r); // box pushed back along +a
        const f32 overlap = std::min(up, down);
        const ZtVector3 dir = up <= down ? a : -a;
        if (overlap < best.depth) {
            if (std::fabs(best.axis.dot(a)) < 0.999f) best.second = best.depth;
            best = {overlap, best.second, dir};
        } else if (overlap < best.second && std::fabs(best.axis.dot(a)) < 0.999f) {
            best.second = overlap;
        }
    }
    return best;
}

// Random unit vector, rotation and triangle from one generator.
struct Random {
    std::mt19937 g{12345};
    f32 uni(f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(g); }
    ZtVector3 vec(f32 r) { return {uni(-r, r), uni(-r, r), uni(-r, r)}; }
    ZtMatrix rot() { return rotation(uni(-3.f, 3.f), uni(-3.f, 3.f), uni(-3.f, 3.f)); }
};

// ---------------------------------------------------------------------------

TEST(sCollisionBoxTriangle, SupportPicksTheFarthestCornerAndVertex) {
    ZtMatrix m = rotation(0.f, 0.f, 0.5f);
    m.m[3][0] = 1.f, m.m[3][1] = 2.f, m.m[3][2] = 3.f;
    const cBoxTriangleCast c = makeCast(m, {1.f, 2.f, 3.f}, {0, 0, 0}, {4, 0, 0}, {0, 4, 0});
    ZtCollision::SupportPair pair;
    pair.shapeA = &c;
    Random r;
    for (int i = 0; i < 200; ++i) {
        const ZtVector3 d = r.vec(1.f);
        ZtVector3 w;
        supportBoxTriangle(&pair, &w, &d);
        // Brute force over the eight corners and three vertices.
        f32 best = -3.4e38f;
        for (int k = 0; k < 8; ++k) {
            const ZtVector3 corner = row(m, 0) * ((k & 1) ? 1.f : -1.f) + row(m, 1) * ((k & 2) ? 2.f : -2.f) +
                                     row(m, 2) * ((k & 4) ? 3.f : -3.f) + row(m, 3);
            best = std::max(best, corner.dot(d));
        }
        EXPECT_NEAR(pair.supportA.dot(d), best, 1e-4f);
        f32 low = 3.4e38f;
        for (const ZtVector3& v : c.mTriangle) low = std::min(low, v.dot(d));
        EXPECT_NEAR(pair.supportB.dot(d), low, 1e-4f);
        const ZtVector3 expect = pair.supportA - pair.supportB + d * kMargin;
        EXPECT_NEAR((w - expect).length(), 0.f, 1e-5f);
    }
    // A zero direction counts as (1, 1, 1) on both sides: box corner
    // farthest along (1, 1, 1), triangle vertex farthest along (1, 1, 1).
    const ZtVector3 zero;
    ZtVector3 w;
    supportBoxTriangle(&pair, &w, &zero);
    EXPECT_EQ(pair.supportB, ZtVector3(4, 0, 0)); // vertex 1 over the tie with vertex 2
}

// Hand-worked sweeps of a unit box (half extents 1) at the origin.
TEST(sCollisionBoxTriangle, SweepHandWorkedTimes) {
    struct Case {
        const char* name;
        ZtVector3 p0, p1, p2;
        ZtVector3 motion;
        f32 lambda;
        ZtVector3 normal;
    };
    const Case cases[] = {
        // Floor at y = -3: the grown bottom (-1.08) travels 1.92 of 4.
        {"floor", {-5, -3, -5}, {-5, -3, 5}, {5, -3, 0}, {0, -4, 0}, 0.48f, {0, -1, 0}},
        // Wall at x = 4: 2.92 of 5.
        {"wall", {4, -5, -5}, {4, 5, 0}, {4, -5, 5}, {5, 0, 0}, 0.584f, {1, 0, 0}},
        // A vertex below the box's bottom face, met by the face: 2.92 of 4.
        {"vertex", {0.2f, -4, 0.3f}, {3, -9, 0}, {0, -9, 3}, {0, -4, 0}, 0.73f, {0, -1, 0}},
    };
    for (const Case& k : cases) {
        const cBoxTriangleCast c = makeCast(ZtMatrix::identity(), {1, 1, 1}, k.p0, k.p1, k.p2);
        const f32 m[3] = {k.motion.x, k.motion.y, k.motion.z};
        Contact a, b;
        ASSERT_TRUE(sweepBoxTriangle(&c, m, &a, &b, false)) << k.name;
        EXPECT_NEAR(a.t, k.lambda, 1e-3f) << k.name;
        EXPECT_EQ(a.hit, 1) << k.name;
        EXPECT_EQ(b.t, a.t) << k.name;
        EXPECT_NEAR(a.normal.dot(k.normal), 1.f, 1e-3f) << k.name;
        EXPECT_NEAR(b.normal.dot(k.normal), -1.f, 1e-3f) << k.name;
        // The witness points lie on the moved box and on the triangle, the
        // margin apart along the normal.
        EXPECT_NEAR((b.point - a.point).dot(k.normal), kMargin, 2e-3f) << k.name;
    }
}

// Time of impact against a bisection with the geometry layer's box-triangle
// overlap test: the box grown by the margin as a sphere lies between the
// box grown by 0.08 on every axis and the box grown by 0.08/sqrt(3), so its
// time lies between theirs.
TEST(sCollisionBoxTriangle, SweepTimeAgreesWithBisection) {
    Random r;
    int hits = 0, misses = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        ZtMatrix m = r.rot();
        const ZtVector3 centre = r.vec(1.f);
        m.m[3][0] = centre.x, m.m[3][1] = centre.y, m.m[3][2] = centre.z;
        const ZtVector3 ext(r.uni(0.3f, 1.5f), r.uni(0.3f, 1.5f), r.uni(0.3f, 1.5f));
        const ZtVector3 target = r.vec(5.f);
        const cBoxTriangleCast c = makeCast(m, ext, target + r.vec(2.f), target + r.vec(2.f), target + r.vec(2.f));
        const ZtVector3 motion = target - centre + r.vec(2.f);
        const f32 outer = bisectTime(c, motion, kMargin);
        const f32 inner = bisectTime(c, motion, kMargin / std::sqrt(3.f));
        if (outer == 0.f || (outer < 1.f && outer > 0.99f) || (inner > 1.f && outer < 1.f)) continue; // borderline
        const f32 mv[3] = {motion.x, motion.y, motion.z};
        Contact a, b;
        const bool hit = sweepBoxTriangle(&c, mv, &a, &b, false);
        const f32 tol = 2e-3f / motion.length() + 1e-4f;
        if (outer > 1.f) {
            EXPECT_FALSE(hit) << "case " << i;
            EXPECT_EQ(a.t, 1.f);
            EXPECT_EQ(a.hit, 0);
            ++misses;
            continue;
        }
        ASSERT_TRUE(hit) << "case " << i;
        EXPECT_GE(a.t, outer - tol) << "case " << i;
        EXPECT_LE(a.t, inner + tol) << "case " << i;
        // At the reported time the box grown by 0.08 touches (or overlaps),
        // and a little earlier the box grown by 0.08/sqrt(3) does not.
        EXPECT_TRUE(overlaps(c, motion * (a.t + tol), kMargin)) << "case " << i;
        EXPECT_FALSE(overlaps(c, motion * std::max(0.f, a.t - tol), kMargin / std::sqrt(3.f))) << "case " << i;
        ++hits;
    }
    EXPECT_GT(hits, randomShare(40));
    EXPECT_GT(misses, randomShare(40));
}

// Penetration depth and normal against the exact separating-axis
// computation. The polytope grows the difference by the margin, and its
// deepest face lies the margin beyond the shapes' own penetration; the
// records report the shapes' own (the distance between the witness points,
// as every contact record of the geometry layer does), which is the SAT
// depth. The normal is the SAT axis, from the box toward the triangle.
TEST(sCollisionBoxTriangle, PenetrationAgreesWithSeparatingAxes) {
    Random r;
    int checked = 0, normals = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        ZtMatrix m = r.rot();
        const ZtVector3 ext(r.uni(0.4f, 1.5f), r.uni(0.4f, 1.5f), r.uni(0.4f, 1.5f));
        const ZtVector3 centre = r.vec(0.5f);
        m.m[3][0] = centre.x, m.m[3][1] = centre.y, m.m[3][2] = centre.z;
        const ZtVector3 near = r.vec(1.2f);
        const cBoxTriangleCast c = makeCast(m, ext, near + r.vec(1.5f), near + r.vec(1.5f), near + r.vec(1.5f));
        const Sat sat = satDepth(c);
        if (sat.depth < 0.02f) continue; // apart or barely touching
        Contact a, b;
        ASSERT_TRUE(penetrateBoxTriangle(&c, &a, &b)) << "case " << i;
        ASSERT_EQ(a.hit, 1) << "case " << i;
        EXPECT_NEAR(-a.distance, sat.depth, 5e-3f) << "case " << i;
        EXPECT_EQ(b.distance, a.distance);
        ++checked;
        if (sat.second - sat.depth > 0.05f) {
            EXPECT_GT(a.normal.dot(sat.axis), 0.995f) << "case " << i;
            EXPECT_GT((-b.normal).dot(sat.axis), 0.995f) << "case " << i;
            ++normals;
        }
    }
    EXPECT_GT(checked, randomShare(100));
    EXPECT_GT(normals, randomShare(50));
}

TEST(sCollisionBoxTriangle, PenetrationOfSeparatedPairGivesDistance) {
    const cBoxTriangleCast c = makeCast(ZtMatrix::identity(), {1, 1, 1}, {-5, 3, -5}, {-5, 3, 5}, {5, 3, 0});
    Contact a, b;
    EXPECT_FALSE(penetrateBoxTriangle(&c, &a, &b));
    EXPECT_NEAR(a.distance, 2.f, 1e-3f);
    EXPECT_EQ(a.hit, 0);
    EXPECT_NEAR(a.normal.y, 1.f, 1e-3f);
    EXPECT_NEAR(b.normal.y, -1.f, 1e-3f);
    EXPECT_NEAR(a.point.y, 1.f, 1e-3f);
    EXPECT_NEAR(b.point.y, 3.f, 1e-3f);
}

TEST(sCollisionBoxTriangle, SweepEdgeCases) {
    const ZtVector3 floor[3] = {{-5, -3, -5}, {-5, -3, 5}, {5, -3, 0}};
    const cBoxTriangleCast apart = makeCast(ZtMatrix::identity(), {1, 1, 1}, floor[0], floor[1], floor[2]);
    Contact a, b;
    // No motion, apart: no hit, time 1, flag 0.
    const f32 still[3] = {0, 0, 0};
    a.t = 5.f;
    EXPECT_FALSE(sweepBoxTriangle(&apart, still, &a, &b, true));
    EXPECT_EQ(a.t, 1.f);
    EXPECT_EQ(a.hit, 0);
    EXPECT_EQ(b.t, 1.f);
    // Reaching the floor only beyond the motion's end (lambda > 1).
    const f32 shortDown[3] = {0, -1.5f, 0};
    EXPECT_FALSE(sweepBoxTriangle(&apart, shortDown, &a, nullptr, false));
    // Moving away: no hit.
    const f32 up[3] = {0, 5, 0};
    EXPECT_FALSE(sweepBoxTriangle(&apart, up, nullptr, nullptr, false));

    // Touching at the start: the ray cast's contacts at time 0 without
    // penetrate, the penetration depth with it.
    const cBoxTriangleCast touching =
        makeCast(ZtMatrix::identity(), {1, 1, 1}, {-5, -0.95f, -5}, {-5, -0.95f, 5}, {5, -0.95f, 0});
    const f32 down[3] = {0, -1, 0};
    ASSERT_TRUE(sweepBoxTriangle(&touching, down, &a, &b, false));
    EXPECT_EQ(a.t, 0.f);
    EXPECT_EQ(a.hit, 1);
    EXPECT_EQ(a.normal, ZtVector3());
    ASSERT_TRUE(sweepBoxTriangle(&touching, down, &a, &b, true));
    EXPECT_NEAR(-a.distance, 0.05f, 2e-3f);
    EXPECT_NEAR(a.normal.y, -1.f, 1e-3f);
    ASSERT_TRUE(sweepBoxTriangle(&touching, still, &a, &b, true)) << "no motion, overlapping";

    // A singular (flat) box matrix: the support falls back to world axes
    // and the sweep still answers: the flat box at y = 0 meets the floor
    // after 3 - 0.08 of 4.
    ZtMatrix flat = ZtMatrix::identity();
    flat.m[1][1] = 0.f;
    const cBoxTriangleCast singular = makeCast(flat, {1, 1, 1}, floor[0], floor[1], floor[2]);
    const f32 fall[3] = {0, -4, 0};
    ASSERT_TRUE(sweepBoxTriangle(&singular, fall, &a, &b, false));
    EXPECT_NEAR(a.t, 0.73f, 1e-3f);
}

// The polytope's named steps are the convex solvers' own: the closest face
// it pops is the live face nearest the origin.
TEST(sCollisionBoxTriangle, PolytopeStepsFindTheClosestFace) {
    const cBoxTriangleCast c = makeCast(ZtMatrix::identity(), {1, 1, 1}, {-3, 0.5f, -3}, {-3, 0.5f, 3}, {3, 0.5f, 0});
    ZtCollision::SupportPair pair;
    pair.shapeA = &c;
    ZtCollisionGjk gjk(c.mTolerance, c.mIterationMax, c.mEpaTolerance);
    const ZtVector3 centreA, centreB(-1, 0.5f, 0);
    ASSERT_TRUE(gjk.distance(&pair, supportBoxTriangle, &centreA, &centreB));
    cEpaPolytope p;
    ASSERT_TRUE(p.buildInitial(&pair, supportBoxTriangle, &gjk.mSimplex));
    EXPECT_EQ(p.mVertexCount, 4u);
    EXPECT_EQ(p.mLiveCount, 4u);
    const u16 at = p.popClosestFace();
    for (u32 i = 0; i < p.mLiveCount; ++i) EXPECT_LE(p.mLive[at]->vSq, p.mLive[i]->vSq);
    const ZtVector3 dir = p.mLive[at]->normal;
    const u16 v = p.addSupportVertex(&pair, supportBoxTriangle, &dir);
    EXPECT_EQ(v, 4u);
    p.mHorizonCount = 0;
    cEpaPolytope::Face* f = p.mLive[at];
    p.retireLiveFace(at);
    for (u8 e = 0; e < 3; ++e) EXPECT_TRUE(p.carveHorizon(f, e, &p.mVertexW[v]));
    EXPECT_GE(p.mHorizonCount, 3u);
    EXPECT_NE(p.addFace(0, 1, 4), nullptr);
    EXPECT_EQ(p.addFace(0, 0, 1), nullptr) << "degenerate";
    p.releaseBlocks();
}

} // namespace
