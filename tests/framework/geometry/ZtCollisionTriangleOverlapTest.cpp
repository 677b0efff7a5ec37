// Overlap tests of triangles and the vertical ground probe, against
// hand-worked cases and against distances found by search (a triangle is the
// convex set p0 + u (p1 - p0) + v (p2 - p0), u, v >= 0, u + v <= 1, so the
// distance of a convex shape to it is a convex function of (u, v)).

#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtCollisionBox.h"

#include "ZtCollisionReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using ZtCollision::Contact;
using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_EQ(got.w, 0.f);
}

// ---- Reference ----

struct Tri {
    V a, e1, e2;
    explicit Tri(const ZtTriangle& t)
        : a(ztref::toV(t.p0)), e1(ztref::toV(t.p1) - ztref::toV(t.p0)), e2(ztref::toV(t.p2) - ztref::toV(t.p0)) {}
    V at(double u, double v) const { return a + e1 * u + e2 * v; }
};

// Smallest value of f over the triangle's points (f convex).
template <class F>
double minOverTriangle(const Tri& t, F f, int iterations = 60) {
    auto inner = [&](double u) {
        return ztref::minimizeConvex([&](double v) { return f(t.at(u, v)); }, 0, 1 - u, nullptr, iterations);
    };
    return ztref::minimizeConvex(inner, 0, 1, nullptr, iterations);
}

double pointTriangle(const ZtTriangle& t, const V& p) {
    return minOverTriangle(Tri(t), [&](const V& q) { return ztref::len(q - p); });
}

double segmentTriangle(const ZtTriangle& t, const V& p0, const V& p1) {
    const ztref::Path s = ztref::segmentPath(p0, p1);
    return ztref::minimizeConvex([&](double x) { return pointTriangle(t, s.at(x)); }, s.lo, s.hi, nullptr, 50);
}

double boxTriangle(const ZtTriangle& t, const V& lo, const V& hi) {
    return minOverTriangle(Tri(t), [&](const V& q) {
        const V c(std::clamp(q.x, lo.x, hi.x), std::clamp(q.y, lo.y, hi.y), std::clamp(q.z, lo.z, hi.z));
        return ztref::len(q - c);
    });
}

double triangleTriangle(const ZtTriangle& a, const ZtTriangle& b) {
    double best = 1e30;
    const ZtVector3* pa[3] = {&a.p0, &a.p1, &a.p2};
    const ZtVector3* pb[3] = {&b.p0, &b.p1, &b.p2};
    for (int i = 0; i < 3; ++i) {
        best = std::fmin(best, segmentTriangle(b, ztref::toV(*pa[i]), ztref::toV(*pa[(i + 1) % 3])));
        best = std::fmin(best, segmentTriangle(a, ztref::toV(*pb[i]), ztref::toV(*pb[(i + 1) % 3])));
    }
    return best;
}

// Signed distance of a point of the triangle's plane from the triangle's
// boundary, positive inside (the smallest distance to the three edge lines,
// each signed toward the opposite corner).
double insideMargin(const ZtTriangle& t, const V& p) {
    const V c[3] = {ztref::toV(t.p0), ztref::toV(t.p1), ztref::toV(t.p2)};
    double m = 1e30;
    for (int i = 0; i < 3; ++i) {
        const V a = c[i], b = c[(i + 1) % 3], o = c[(i + 2) % 3];
        const V e = ztref::unit(b - a);
        V across = (o - a) - e * ztref::dot(o - a, e);
        across = ztref::unit(across);
        m = std::fmin(m, ztref::dot(p - a, across));
    }
    return m;
}

ZtTriangle randomTriangle(ztref::Rng& rng, double extent) {
    for (;;) {
        const ZtTriangle t{ztref::toZt(rng.point(extent)), ztref::toZt(rng.point(extent)),
                           ztref::toZt(rng.point(extent))};
        const Tri r(t);
        const double area = ztref::len(ztref::cross(r.e1, r.e2));
        const double longest =
            std::fmax(ztref::len(r.e1), std::fmax(ztref::len(r.e2), ztref::len(r.e2 - r.e1)));
        if (area > 0.3 * longest * longest * 0.5) return t; // not too thin
    }
}

// The triangle (0,0,0), (1,0,0), (0,0,1): normal (0, -1, 0).
const ZtTriangle kFloor{v3(0, 0, 0), v3(1, 0, 0), v3(0, 0, 1)};
// A zero-area triangle: the segment (0,0,0)-(2,0,0) with a corner between.
const ZtTriangle kFlat{v3(0, 0, 0), v3(2, 0, 0), v3(1, 0, 0)};

// ---- Points ----

TEST(ZtCollisionTriangleOverlapTest, Points) {
    struct Case {
        const char* what;
        const ZtTriangle* t;
        ZtVector3 p;
        bool checkPlane;
        bool inside;
    };
    const Case cases[] = {
        {"inside within the plane tolerance", &kFloor, v3(0.5f, 0.0005f, 0.2f), true, true},
        {"beyond the plane tolerance", &kFloor, v3(0.5f, 0.002f, 0.2f), true, false},
        {"beyond it, plane not checked", &kFloor, v3(0.5f, 0.002f, 0.2f), false, true},
        {"slightly beyond a corner, within the area tolerance", &kFloor, v3(1.005f, 0, -0.005f), true, true},
        {"beyond a corner", &kFloor, v3(1.05f, 0, -0.05f), true, false},
        {"on an edge", &kFloor, v3(0.5f, 0, 0.5f), true, true},
        {"outside beyond the long edge", &kFloor, v3(0.6f, 0, 0.6f), true, false},
        {"far away", &kFloor, v3(1e5f, 1e5f, 1e5f), false, false},
        {"zero area: on its edge", &kFlat, v3(1.5f, 0.0005f, 0), true, true},
        {"zero area: beside it", &kFlat, v3(1.5f, 0, 0.01f), true, false},
        {"zero area: beyond its end", &kFlat, v3(2.01f, 0, 0), true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtCollision::testTrianglePoint(c.t, &c.p, c.checkPlane, 0.001f), c.inside) << c.what;
    }
}

// ---- Lines, rays and segments ----

TEST(ZtCollisionTriangleOverlapTest, LinesAndRays) {
    const ZtTriangle face{v3(0, 0, 0), v3(2, 0, 0), v3(0, 2, 0)}; // z = 0, normal +z
    struct Case {
        const char* what;
        ZtVector3 from, dir;
        bool line;
        f32 lineT;
        bool ray;
        f32 rayT;
    };
    const f32 maxT = ZtCollision::FLOAT_MAX;
    const Case cases[] = {
        {"through the middle", v3(0.5f, 0.5f, 3), v3(0, 0, -1), true, 3, true, 3},
        {"through the middle from behind the plane", v3(0.5f, 0.5f, -2), v3(0, 0, -1), true, -2, false, -2},
        {"crossing the plane outside", v3(1.5f, 1.5f, 3), v3(0, 0, -1), false, 3, false, 3},
        {"parallel above", v3(0.5f, 0.5f, 1), v3(1, 0, 0), false, maxT, false, maxT},
        {"slanted through an edge", v3(1, -1, 1), v3(0, 0.70710678f, -0.70710678f), true, 1.4142135f, true,
         1.4142135f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtLine line{c.from, c.dir};
        ZtVector3 p(9, 9, 9);
        f32 t = -9;
        EXPECT_EQ(ZtCollision::testTriangleLine(&face, &line, &p, &t), c.line);
        EXPECT_FLOAT_EQ(t, c.lineT);
        if (c.lineT != maxT) expectVec(p, c.from + c.dir * c.lineT);
        EXPECT_EQ(ZtCollision::testTriangleLine(&face, &line), c.line);

        const ZtRay ray{c.from, c.dir};
        p = v3(9, 9, 9);
        EXPECT_EQ(ZtCollision::testTriangleRay(&face, &ray, &p, &t), c.ray);
        EXPECT_FLOAT_EQ(t, c.rayT);
        if (c.rayT < 0) expectVec(p, v3(9, 9, 9)); // behind: the point is not written
        EXPECT_EQ(ZtCollision::testTriangleRay(&face, &ray), c.ray);
    }
    // A line lying in the plane meets the triangle where it crosses an edge
    // (the first of p0-p1, p1-p2, p0-p2 that it meets); its parameter stays
    // FLT_MAX.
    const ZtLine inPlane{v3(-1, 0.5f, 0), v3(1, 0, 0)};
    ZtVector3 p;
    f32 t = 0;
    EXPECT_TRUE(ZtCollision::testTriangleLine(&face, &inPlane, &p, &t));
    EXPECT_EQ(t, maxT);
    expectVec(p, v3(1.5f, 0.5f, 0));
    const ZtLine inPlaneOutside{v3(-1, 3, 0), v3(1, 0, 0)};
    EXPECT_FALSE(ZtCollision::testTriangleLine(&face, &inPlaneOutside, &p, &t));
    EXPECT_TRUE(std::isfinite(p.x));
    // A zero-area triangle is met only on its edges.
    const ZtLine acrossFlat{v3(1.5f, -1, 0), v3(0, 1, 0)};
    EXPECT_TRUE(ZtCollision::testTriangleLine(&kFlat, &acrossFlat, &p, &t));
    expectVec(p, v3(1.5f, 0, 0));
    EXPECT_NEAR(t, 1.f, 1e-5f);
    const ZtRay awayFromFlat{v3(1.5f, -1, 0), v3(0, -1, 0)};
    EXPECT_FALSE(ZtCollision::testTriangleRay(&kFlat, &awayFromFlat, &p, &t));
    const ZtLine besideFlat{v3(2.5f, -1, 0), v3(0, 1, 0)};
    EXPECT_FALSE(ZtCollision::testTriangleLine(&kFlat, &besideFlat));
}

TEST(ZtCollisionTriangleOverlapTest, Segments) {
    const ZtTriangle t{v3(0, 0, 0), v3(2, 0, 0), v3(0, 2, 0)}; // z = 0
    struct Case {
        const char* what;
        ZtLineSegment s;
        bool meets;
        ZtVector3 point;
    };
    const Case cases[] = {
        {"crossing the face", {v3(0.5f, 0.5f, 1), v3(0.5f, 0.5f, -1)}, true, v3(0.5f, 0.5f, 0)},
        {"ending on the face", {v3(0.5f, 0.5f, 1), v3(0.5f, 0.5f, 0)}, true, v3(0.5f, 0.5f, 0)},
        {"stopping short of the face", {v3(0.5f, 0.5f, 1), v3(0.5f, 0.5f, 0.01f)}, false, ZtVector3()},
        {"crossing the plane outside", {v3(1.5f, 1.5f, 1), v3(1.5f, 1.5f, -1)}, false, ZtVector3()},
        {"in the plane, wholly inside", {v3(0.2f, 0.2f, 0), v3(0.6f, 0.4f, 0)}, true, v3(0.2f, 0.2f, 0)},
        {"nearly in the plane, outside", {v3(-1, 0.5f, 0), v3(-0.5f, 0.5f, 0.0005f)}, false, ZtVector3()},
        {"in the plane from outside across the edge", {v3(-1, 0.5f, 0), v3(0.5f, 0.5f, 0)}, true, v3(0, 0.5f, 0)},
        {"in the plane, outside", {v3(3, 3, 0), v3(4, 3, 0)}, false, ZtVector3()},
        {"parallel just above the plane", {v3(0.2f, 0.2f, 0.002f), v3(0.6f, 0.4f, 0.002f)}, false, ZtVector3()},
        {"zero length on the face", {v3(0.5f, 0.5f, 0), v3(0.5f, 0.5f, 0)}, true, v3(0.5f, 0.5f, 0)},
        {"zero length above the face", {v3(0.5f, 0.5f, 0.01f), v3(0.5f, 0.5f, 0.01f)}, false, ZtVector3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtVector3 p;
        EXPECT_EQ(ZtCollision::testTriangleLineSegment(&t, &c.s, &p), c.meets);
        if (c.meets) expectVec(p, c.point, 0.03f); // an edge meeting may lie within sqrt(0.001)
        EXPECT_EQ(ZtCollision::testTriangleLineSegment(&t, &c.s), c.meets);
    }
    // Zero-area triangles meet segments on their edges only.
    const ZtLineSegment across{v3(0.5f, -1, 0), v3(0.5f, 1, 0)};
    ZtVector3 p;
    EXPECT_TRUE(ZtCollision::testTriangleLineSegment(&kFlat, &across, &p));
    expectVec(p, v3(0.5f, 0, 0));
    const ZtLineSegment beside{v3(0.5f, 0.1f, -1), v3(0.5f, 0.1f, 1)};
    EXPECT_FALSE(ZtCollision::testTriangleLineSegment(&kFlat, &beside, &p));
}

TEST(ZtCollisionTriangleOverlapTest, LineKindsAgreeWithTheReference) {
    ztref::Rng rng(3107);
    int checked = 0;
    for (int i = 0; i < 500; ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle t = randomTriangle(rng, 2);
        const Tri r(t);
        const V n = ztref::unit(ztref::cross(r.e1, r.e2));
        const V from = rng.point(3);
        const V dir = rng.direction();
        const double den = ztref::dot(n, dir);
        if (std::fabs(den) < 0.05) continue;
        const ZtLine line{ztref::toZt(from), ztref::toZt(dir)};
        const double tc = -ztref::dot(n, ztref::toV(line.from) - r.a) / ztref::dot(n, ztref::toV(line.dir));
        const V x = ztref::toV(line.from) + ztref::toV(line.dir) * tc;
        const double margin = insideMargin(t, x);
        if (std::fabs(margin) < 0.02) continue;
        const bool in = margin > 0;
        ZtVector3 p;
        f32 tOut;
        EXPECT_EQ(ZtCollision::testTriangleLine(&t, &line, &p, &tOut), in);
        EXPECT_NEAR(tOut, tc, 1e-3 * (1 + std::fabs(tc)));
        const ZtRay ray{line.from, line.dir};
        EXPECT_EQ(ZtCollision::testTriangleRay(&t, &ray), in && tc >= 0);
        const double length = rng.uniform(0.5, 6);
        const ZtLineSegment seg{line.from, ztref::toZt(from + dir * length)};
        if (std::fabs(tc - length) > 1e-3) {
            EXPECT_EQ(ZtCollision::testTriangleLineSegment(&t, &seg), in && tc >= 0 && tc <= length);
        }
        ++checked;
    }
    EXPECT_GT(checked, 200);
}

// ---- Spheres, capsules and boxes ----

TEST(ZtCollisionTriangleOverlapTest, SpheresAndCapsules) {
    const ZtTriangle t{v3(0, 0, 0), v3(2, 0, 0), v3(0, 2, 0)};
    // distance^2 - r^2 = 0.0004: still overlapping; 0.002: not.
    const f32 r = 1;
    const ZtSphere close{{0.5f, 0.5f, std::sqrt(1.0004f)}, r};
    const ZtSphere apart{{0.5f, 0.5f, std::sqrt(1.002f)}, r};
    EXPECT_TRUE(ZtCollision::testTriangleSphere(&t, &close));
    EXPECT_FALSE(ZtCollision::testTriangleSphere(&t, &apart));
    const ZtSphere nearCorner{{-0.5f, -0.5f, 0}, 0.71f};
    EXPECT_TRUE(ZtCollision::testTriangleSphere(&t, &nearCorner));
    const ZtSphere flatTouch{{1.5f, 0.3f, 0}, 0.3f};
    EXPECT_TRUE(ZtCollision::testTriangleSphere(&kFlat, &flatTouch));
    const ZtSphere flatApart{{1.5f, 0.4f, 0}, 0.3f};
    EXPECT_FALSE(ZtCollision::testTriangleSphere(&kFlat, &flatApart));

    struct Case {
        const char* what;
        ZtCapsule c;
        bool overlap;
    };
    const Case cases[] = {
        {"lying over the face", {v3(0.2f, 0.2f, 0.5f), v3(1, 0.5f, 0.5f), 0.5f}, true},
        {"lying over the face, apart", {v3(0.2f, 0.2f, 0.55f), v3(1, 0.5f, 0.55f), 0.5f}, false},
        {"piercing the face", {v3(0.5f, 0.5f, -1), v3(0.5f, 0.5f, 1), 0.01f}, true},
        {"beside the long edge", {v3(1.2f, 1.2f, -1), v3(1.2f, 1.2f, 1), 0.25f}, false},
        {"reaching the long edge", {v3(1.2f, 1.2f, -1), v3(1.2f, 1.2f, 1), 0.3f}, true},
        // End points 0.01 apart: the sphere at p0, 0.5 above the face (its
        // other end, 0.49 above, is not looked at).
        {"short axis as a sphere", {v3(0.5f, 0.5f, 0.5f), v3(0.5f, 0.5f, 0.49f), 0.5f}, true},
        {"short axis as a sphere, apart", {v3(0.5f, 0.5f, 0.5f), v3(0.5f, 0.5f, 0.49f), 0.495f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testTriangleCapsule(&t, &c.c), c.overlap) << c.what;

    // Random cases against the searched distance, away from the 0.001 slack.
    ztref::Rng rng(31071);
    for (int i = 0; i < randomCases(150); ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle tri = randomTriangle(rng, 2);
        const V c = rng.point(3);
        const ZtSphere s{{f32(c.x), f32(c.y), f32(c.z)}, f32(rng.uniform(0.1, 1.5))};
        const double d = pointTriangle(tri, ztref::toV(s.center()));
        const double excess = d * d - double(s.r) * s.r - 0.001;
        if (std::fabs(excess) > 1e-3) EXPECT_EQ(ZtCollision::testTriangleSphere(&tri, &s), excess <= 0);
        const V a1 = c + rng.direction() * rng.uniform(0.2, 3);
        const ZtCapsule cap{s.center(), ztref::toZt(a1), s.r};
        const double dc = segmentTriangle(tri, ztref::toV(cap.p0), ztref::toV(cap.p1));
        const double capExcess = dc * dc - double(cap.r) * cap.r - 0.001;
        if (std::fabs(capExcess) > 2e-3) EXPECT_EQ(ZtCollision::testTriangleCapsule(&tri, &cap), capExcess <= 0);
    }
}

TEST(ZtCollisionTriangleOverlapTest, LargeSpheresAgainstTrianglesNearAndFar) {
    // A sphere of radius 100 at the origin against triangles of side 20:
    // corners inside, the whole triangle out of reach, and triangles that
    // only an edge or the face brings within reach (every corner outside).
    const ZtSphere s{{0, 0, 0}, 100};
    const struct {
        const char* what;
        ZtTriangle t;
        bool overlap;
    } cases[] = {
        {"wholly inside", {v3(0, 0, 0), v3(20, 0, 0), v3(0, 0, 20)}, true},
        {"one corner inside", {v3(90, 0, 0), v3(110, 0, 0), v3(110, 0, 20)}, true},
        {"in the box's corner, out of reach", {v3(80, 0, 80), v3(100, 0, 80), v3(80, 0, 100)}, false},
        {"far off", {v3(300, 0, 0), v3(320, 0, 0), v3(300, 0, 20)}, false},
        // The edge from (101, 0, -20) to (101, 0, 20) stays 101 away; at
        // x 99.9 (every corner at 101.9 or more) it passes 99.9 away.
        {"an edge just out of reach", {v3(101, 0, -20), v3(101, 0, 20), v3(121, 0, 0)}, false},
        {"an edge within reach", {v3(99.9f, 0, -20), v3(99.9f, 0, 20), v3(120, 0, 0)}, true},
        // A face whose corners are all far while its middle passes 50 below.
        {"the face within reach", {v3(-200, -50, -200), v3(200, -50, -200), v3(0, -50, 300)}, true},
        {"the face out of reach", {v3(-200, -101, -200), v3(200, -101, -200), v3(0, -101, 300)}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ZtCollision::testTriangleSphere(&c.t, &s), c.overlap) << c.what;
}

// Distance from p to the triangle in double precision: to the plane when p
// projects inside (signs of the edge triple products), else to the nearest
// edge. Exact for slivers, whose single-precision Gram determinant is noise.
double pointTriangleExact(const ZtTriangle& t, const V& p) {
    const V q[3] = {ztref::toV(t.p0), ztref::toV(t.p1), ztref::toV(t.p2)};
    const V n = ztref::cross(q[1] - q[0], q[2] - q[0]);
    bool inside = ztref::dot(n, n) > 0;
    for (int i = 0; i < 3 && inside; ++i) inside = ztref::dot(ztref::cross(q[(i + 1) % 3] - q[i], p - q[i]), n) >= 0;
    if (inside) return std::fabs(ztref::dot(p - q[0], ztref::unit(n)));
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        const V a = q[i], d = q[(i + 1) % 3] - q[i];
        const double s = std::clamp(ztref::dot(p - a, d) / ztref::dot(d, d), 0.0, 1.0);
        best = std::min(best, ztref::len(p - (a + d * s)));
    }
    return best;
}

TEST(ZtCollisionTriangleOverlapTest, SliverTrianglesKeepFarSpheresApart) {
    // The reported sliver: its region came from a Gram determinant that
    // rounds to zero, which put a sphere 6.2 away inside it.
    const ZtTriangle sliver{v3(1.73775971f, -2.09629726f, -0.190951154f), v3(1.67851996f, -2.27987742f, 0.0134480316f),
                            v3(1.71691525f, -2.16085482f, -0.119056292f)};
    const ZtSphere far{{-2.52100205f, 1.839324f, 2.99536443f}, 0.3985f};
    ASSERT_NEAR(pointTriangleExact(sliver, ztref::toV(far.center())) - far.r, 6.2, 0.01);
    EXPECT_FALSE(ZtCollision::testTriangleSphere(&sliver, &far));
    const ZtVector3 centre = far.center();
    EXPECT_GT(ZtCollision::distSqTrianglePoint(&sliver, &centre), 6.f * 6.f);

    // Random slivers (the third corner a relative 1e-6 .. 1e-2 off the line
    // of the other two) against spheres at random and near the triangle.
    // The measured distance is never below the true one (corner regions
    // measure to the corner): a sphere clear of the sliver by more than the
    // slack never overlaps it, and one reported overlapping lies within it.
    ztref::Rng rng(0x3107c);
    int clear = 0, touching = 0;
    for (int i = 0; i < 3000; ++i) {
        const V p0 = rng.point(3), p1 = rng.point(3);
        const V along = p1 - p0;
        const V off = ztref::unit(ztref::cross(along, rng.direction())) * ztref::len(along) *
                      std::pow(10.0, rng.uniform(-6, -2));
        const ZtTriangle tri{ztref::toZt(p0), ztref::toZt(p1), ztref::toZt(p0 + along * rng.uniform(0, 1) + off)};
        const double r = rng.uniform(0.1, 1.5);
        const V c = i % 2 == 0 ? rng.point(5) : p0 + along * rng.uniform(0, 1) + rng.direction() * (r + rng.uniform(-0.3, 0.3));
        const ZtSphere s{{f32(c.x), f32(c.y), f32(c.z)}, f32(r)};
        const double d = pointTriangleExact(tri, ztref::toV(s.center()));
        const double excess = d * d - double(s.r) * s.r - 0.001;
        const bool result = ZtCollision::testTriangleSphere(&tri, &s);
        if (excess > 1e-3) {
            EXPECT_FALSE(result) << "case " << i << " distance " << d;
            ++clear;
        }
        if (result) {
            EXPECT_LE(excess, 1e-3) << "case " << i;
            ++touching;
        }
    }
    EXPECT_GT(clear, 1000);
    EXPECT_GT(touching, 300);
}

TEST(ZtCollisionTriangleOverlapTest, Boxes) {
    const ZtAABB box{v3(0, 0, 0), v3(2, 2, 2)};
    struct Case {
        const char* what;
        ZtTriangle t;
        bool overlap;
    };
    const Case cases[] = {
        {"cutting through", {v3(-1, -1, 1), v3(3, -1, 1), v3(-1, 3, 1)}, true},
        {"touching a corner exactly", {v3(2, 2, 2), v3(3, 2, 2), v3(2, 3, 3)}, true},
        {"resting on the top face", {v3(-1, -1, 2), v3(3, -1, 2), v3(-1, 3, 2)}, true},
        {"just above the top face", {v3(-1, -1, 2.001f), v3(3, -1, 2.001f), v3(-1, 3, 2.001f)}, false},
        {"beside, in the plane z = 0", {v3(3, 0, 0), v3(5, 0, 0), v3(3, 2, 0)}, false},
        {"inside", {v3(0.5f, 0.5f, 0.5f), v3(1.5f, 0.5f, 0.5f), v3(0.5f, 1.5f, 1.5f)}, true},
        {"around the box, slanted past a corner", {v3(2.5f, -10, 10), v3(2.5f, 10, 10), v3(10, 0, 2.5f)}, false},
        {"bounds overlap, plane misses the corner", {v3(4.5f, 0, 2), v3(0, 4.5f, 2), v3(2.5f, 2.5f, 1.5f)}, false},
        {"zero area crossing the box", {v3(-1, 1, 1), v3(3, 1, 1), v3(1, 1, 1)}, true},
        {"zero area beside the box", {v3(-1, 2.5f, 1), v3(3, 2.5f, 1), v3(1, 2.5f, 1)}, false},
        {"one point inside", {v3(1, 1, 1), v3(1, 1, 1), v3(1, 1, 1)}, true},
        {"in the plane of the top face, over it", {v3(0.5f, 0.5f, 2), v3(1.5f, 0.5f, 2), v3(0.5f, 1.5f, 2)}, true},
        {"far away", {v3(1e4f, 0, 0), v3(1e4f + 1, 0, 0), v3(1e4f, 1, 0)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZtCollision::testTriangleAABB(&c.t, &box), c.overlap);
        // As an oriented box turned a quarter about z (a box of the same
        // place and size).
        ZtOBB obb;
        obb.coord = ZtMatrix::identity();
        obb.coord.setRow(0, {0, 1, 0, 0});
        obb.coord.setRow(1, {-1, 0, 0, 0});
        obb.coord.setRow(3, {1, 1, 1, 1});
        obb.extent = v3(1, 1, 1);
        EXPECT_EQ(ZtCollision::testTriangleOBB(&c.t, &obb), c.overlap);
    }

    ztref::Rng rng(31072);
    int checked = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle t = randomTriangle(rng, 2.5);
        const V c = rng.point(1.5);
        const V h(rng.uniform(0.1, 1.2), rng.uniform(0.1, 1.2), rng.uniform(0.1, 1.2));
        const ZtAABB b{ztref::toZt(c - h), ztref::toZt(c + h)};
        const V lo = ztref::toV(b.minpos), hi = ztref::toV(b.maxpos);
        const double gap = boxTriangle(t, lo, hi);
        const V shrink(0.01, 0.01, 0.01);
        if (gap > 1e-3) {
            EXPECT_FALSE(ZtCollision::testTriangleAABB(&t, &b));
            ++checked;
        } else if (boxTriangle(t, lo + shrink, hi - shrink) < 1e-9) {
            EXPECT_TRUE(ZtCollision::testTriangleAABB(&t, &b));
            ++checked;
        }
    }
    EXPECT_GT(checked, 150);

    // Boxes without height.
    const ZtAABB sheet{v3(0, 0, 1), v3(2, 2, 1)};
    const ZtTriangle slanted{v3(-1, -1, 0), v3(3, -1, 0), v3(1, 3, 2)};
    EXPECT_TRUE(ZtCollision::testTriangleAABB(&slanted, &sheet));
    const ZtTriangle under{v3(-1, -1, 0.5f), v3(3, -1, 0.5f), v3(1, 3, 0.5f)};
    EXPECT_FALSE(ZtCollision::testTriangleAABB(&under, &sheet));
    const ZtTriangle level{v3(-1, -1, 1), v3(3, -1, 1), v3(-1, 3, 1)};
    const ZtAABB onFace{v3(0.5f, 0.5f, 1), v3(0.5f, 0.5f, 1)};
    EXPECT_TRUE(ZtCollision::testTriangleAABB(&level, &onFace));
    const ZtAABB overFace{v3(0.5f, 0.5f, 1.001f), v3(0.5f, 0.5f, 1.001f)};
    EXPECT_FALSE(ZtCollision::testTriangleAABB(&level, &overFace));

    // A singular frame is replaced by the identity: -extent .. +extent.
    ZtOBB singular;
    singular.extent = v3(1, 1, 1);
    const ZtTriangle atOrigin{v3(-2, -2, 0), v3(2, -2, 0), v3(0, 2, 0)};
    EXPECT_TRUE(ZtCollision::testTriangleOBB(&atOrigin, &singular));
}

// ---- Two triangles ----

TEST(ZtCollisionTriangleOverlapTest, TwoTriangles) {
    const ZtTriangle big{v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};
    const ZtTriangle small{v3(0.5f, 0.5f, 0), v3(1.5f, 0.5f, 0), v3(0.5f, 1.5f, 0)};
    const ZtTriangle smallFlipped{v3(0.5f, 0.5f, 0), v3(0.5f, 1.5f, 0), v3(1.5f, 0.5f, 0)};
    struct Case {
        const char* what;
        ZtTriangle a, b;
        bool overlap;
    };
    const Case cases[] = {
        {"coplanar, B inside A", big, small, true},
        {"coplanar, A inside B: B's edges miss A", small, big, false},
        {"coplanar, facing the other way, B inside A", big, smallFlipped, true},
        {"parallel 0.0005 apart, edge within tolerance", big,
         {v3(0.5f, 0.5f, 0.0005f), v3(1.5f, 0.5f, 0.0005f), v3(0.5f, 1.5f, 0.0005f)}, true},
        {"parallel 0.01 apart", big, {v3(0.5f, 0.5f, 0.01f), v3(1.5f, 0.5f, 0.01f), v3(0.5f, 1.5f, 0.01f)}, false},
        {"crossing", big, {v3(1, 1, -1), v3(1, 1, 1), v3(2, -1, 0)}, true},
        {"crossing the plane outside A", big, {v3(3, 3, -1), v3(3, 3, 1), v3(4, 2, 0)}, false},
        {"all on one side", big, {v3(1, 1, 0.1f), v3(2, 1, 1), v3(1, 2, 1)}, false},
        {"a vertex touching A's face", big, {v3(1, 1, 0), v3(2, 1, 1), v3(1, 2, 1)}, true},
        {"spanning A: both crossings outside, the span through it", big,
         {v3(-1, 1, -1), v3(-1, 1, 1), v3(6, 1, 0)}, true},
        {"zero-area B through A", big, {v3(1, 1, -1), v3(1, 1, 1), v3(1, 1, 0)}, true},
        {"zero-area A crossed by B", {v3(1, 1, -1), v3(1, 1, 1), v3(1, 1, 0)}, big, true},
        {"both zero area, crossing", {v3(-1, 0, 0), v3(1, 0, 0), v3(0, 0, 0)}, {v3(0, -1, 0), v3(0, 1, 0), v3(0, 0, 0)},
         true},
        {"both zero area, apart", {v3(-1, 0, 0), v3(1, 0, 0), v3(0, 0, 0)}, {v3(0, -1, 1), v3(0, 1, 1), v3(0, 0, 1)},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testTriangleTriangle(&c.a, &c.b), c.overlap) << c.what;

    ztref::Rng rng(31073);
    int checked = 0;
    for (int i = 0; i < randomCases(120); ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle a = randomTriangle(rng, 2);
        const ZtTriangle b = randomTriangle(rng, 2);
        const double gap = triangleTriangle(a, b);
        if (gap > 0.05) {
            EXPECT_FALSE(ZtCollision::testTriangleTriangle(&a, &b));
            ++checked;
            continue;
        }
        // Crossing even when both are shrunk about their centres.
        auto shrunk = [](const ZtTriangle& t) {
            const ZtVector3 c = (t.p0 + t.p1 + t.p2) * (1.f / 3.f);
            return ZtTriangle{c + (t.p0 - c) * 0.9f, c + (t.p1 - c) * 0.9f, c + (t.p2 - c) * 0.9f};
        };
        const ZtTriangle sa = shrunk(a), sb = shrunk(b);
        if (triangleTriangle(sa, sb) < 1e-7) {
            EXPECT_TRUE(ZtCollision::testTriangleTriangle(&a, &b));
            ++checked;
        }
    }
    EXPECT_GT(checked, randomShare(80));
}

// ---- Vertical probe ----

TEST(ZtCollisionTriangleOverlapTest, VerticalProbe) {
    const ZtTriangle up{v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0)}; // normal +Y
    const ZtTriangle down{v3(0, 0, 0), v3(1, 0, 0), v3(0, 0, 1)};
    const ZtRayY probe{{0.2f, 5, 0.2f}, -1};
    f32 t = -9;
    Contact onRay, onTri;
    EXPECT_TRUE(ZtCollision::contactRayYTriangle(&probe, &up, &t, &onRay, &onTri));
    EXPECT_FLOAT_EQ(t, 5.f);
    expectVec(onRay.point, v3(0.2f, 0, 0.2f));
    expectVec(onRay.normal, v3(0, -1, 0));
    EXPECT_EQ(onRay.distance, 0.f);
    EXPECT_FLOAT_EQ(onRay.t, 5.f);
    EXPECT_EQ(onRay.hit, 1);
    expectVec(onTri.point, v3(0.2f, 0, 0.2f));
    expectVec(onTri.normal, v3(0, 1, 0));
    EXPECT_FLOAT_EQ(onTri.t, 5.f);
    EXPECT_EQ(onTri.hit, 1);
    EXPECT_TRUE(ZtCollision::testRayYTriangle(&probe, &up));

    // Facing down: never hit, but the parameter is written.
    t = -9;
    onRay.hit = 7;
    EXPECT_FALSE(ZtCollision::contactRayYTriangle(&probe, &down, &t, &onRay, nullptr));
    EXPECT_FLOAT_EQ(t, 5.f);
    EXPECT_EQ(onRay.hit, 7);
    EXPECT_FALSE(ZtCollision::testRayYTriangle(&probe, &down));

    struct Case {
        const char* what;
        ZtRayY ray;
        bool hit;
    };
    const Case cases[] = {
        {"pointing up from below", {{0.2f, -3, 0.2f}, 1}, true},
        {"pointing away", {{0.2f, 5, 0.2f}, 1}, false},
        {"on an edge", {{0.5f, 5, 0.5f}, -1}, true},
        {"on a corner", {{0, 5, 0}, -1}, true},
        {"beside the triangle", {{0.6f, 5, 0.6f}, -1}, false},
        {"no direction", {{0.2f, 5, 0.2f}, 0}, false},
        {"starting on the triangle", {{0.2f, 0, 0.2f}, -1}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testRayYTriangle(&c.ray, &up), c.hit) << c.what;
    // A vertical triangle and a zero-area one are never hit.
    const ZtTriangle wall{v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    EXPECT_FALSE(ZtCollision::testRayYTriangle(&probe, &wall));
    EXPECT_FALSE(ZtCollision::testRayYTriangle(&probe, &kFlat));

    // The plane form alone: the normal of the ray's record turns away from
    // the origin's side.
    const ZtPlane ground{{0, 1, 0}, 0};
    const ZtRayY fromBelow{{0, -2, 0}, 1};
    Contact onPlane;
    EXPECT_TRUE(ZtCollision::contactRayYPlane(&fromBelow, &ground, &t, &onRay, &onPlane));
    EXPECT_FLOAT_EQ(t, 2.f);
    expectVec(onRay.normal, v3(0, 1, 0));
    expectVec(onPlane.normal, v3(0, -1, 0));
    const ZtPlane wallPlane{{1, 0, 0}, 0};
    EXPECT_FALSE(ZtCollision::contactRayYPlane(&fromBelow, &wallPlane, &t, nullptr, nullptr));

    // Random probes against the reference: counter-clockwise from above and
    // inside in the x-z projection.
    ztref::Rng rng(31074);
    int hits = 0;
    for (int i = 0; i < 1000; ++i) {
        const ZtTriangle tri = randomTriangle(rng, 2);
        const V c = rng.point(1);
        const ZtRayY ray{{f32(c.x), 10, f32(c.z)}, -1};
        const Tri r(tri);
        const V n = ztref::cross(r.e1, r.e2);
        if (std::fabs(n.y) < 0.1 * ztref::len(n)) continue;
        const ZtTriangle flat{v3(tri.p0.x, 0, tri.p0.z), v3(tri.p1.x, 0, tri.p1.z), v3(tri.p2.x, 0, tri.p2.z)};
        const double margin = insideMargin(flat, V(ray.from.x, 0, ray.from.z));
        if (std::fabs(margin) < 1e-3) continue;
        const bool expected = n.y > 0 && margin > 0;
        EXPECT_EQ(ZtCollision::testRayYTriangle(&ray, &tri), expected) << i;
        hits += expected;
    }
    EXPECT_GT(hits, 40);
}

} // namespace

TEST(ZtCollisionTriangleOverlapTest, VerticalProbeAgainstAPlaneCountsInRayLengths) {
    // t is in units of the ray's length (dirY), the point lies on the plane,
    // and both records are filled: the ray's normal turned away from the
    // origin's side, the plane's toward it.
    const f32 tilt = 0.6f; // plane normal (0.6, 0.8, 0)
    const struct Case {
        const char* what;
        ZtRayY ray;
        ZtPlane plane;
        f32 t;
        ZtVector3 point;
        ZtVector3 planeNormal; // normal of the plane's record
    } kCases[] = {
        {"down, length 4", {{1, 10, 2}, -4}, {{0, 1, 0}, -2}, 2.f, v3(1, 2, 2), v3(0, 1, 0)},
        {"up from below, length 0.5", {{0, -2, 0}, 0.5f}, {{0, 1, 0}, 0}, 4.f, v3(0, 0, 0), v3(0, -1, 0)},
        {"down onto a slope, length 3", {{1, 5, 0}, -3}, {{tilt, 0.8f, 0}, -1}, 1.5f, v3(1, 0.5f, 0), v3(tilt, 0.8f, 0)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        f32 t = -1.f;
        Contact onRay;
        Contact onPlane;
        ASSERT_TRUE(ZtCollision::contactRayYPlane(&c.ray, &c.plane, &t, &onRay, &onPlane));
        EXPECT_NEAR(t, c.t, 1e-5f);
        const ZtVector3 n = c.plane.getNormal();
        EXPECT_NEAR(n.x * onPlane.point.x + n.y * onPlane.point.y + n.z * onPlane.point.z + c.plane.d, 0.f, 1e-5f)
            << "the point lies on the plane";
        for (const Contact* k : {&onRay, &onPlane}) {
            expectVec(k->point, c.point);
            EXPECT_EQ(k->distance, 0.f);
            EXPECT_NEAR(k->t, c.t, 1e-5f);
            EXPECT_EQ(k->hit, 1);
        }
        expectVec(onPlane.normal, c.planeNormal);
        expectVec(onRay.normal, -c.planeNormal);
        // Without outputs the answer is the same.
        EXPECT_TRUE(ZtCollision::contactRayYPlane(&c.ray, &c.plane, nullptr, nullptr, nullptr));
    }
    // The plane behind the ray, and a ray of no length.
    const ZtPlane ground{{0, 1, 0}, 0};
    const ZtRayY away{{0, 2, 0}, 3};
    const ZtRayY none{{0, 2, 0}, 0};
    EXPECT_FALSE(ZtCollision::contactRayYPlane(&away, &ground, nullptr, nullptr, nullptr));
    EXPECT_FALSE(ZtCollision::contactRayYPlane(&none, &ground, nullptr, nullptr, nullptr));
}
