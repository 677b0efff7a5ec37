// Cylinders: the plane crossings and disc tests, the overlap tests, the
// segment-cylinder crossing and the contact queries against line kinds,
// spheres and capsules.
//
// The references measure a solid cylinder by its signed distance function
// (negative inside), which is convex, so the deepest point of a path and the
// distance to another convex shape are found by the searches of
// ZtCollisionReference.h.

#include "framework/geometry/ZtCollisionCylinder.h"

#include "ZtCollisionReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

namespace {

using ZtCollision::Contact;
using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtPlane plane(f32 nx, f32 ny, f32 nz, f32 d) { return ZtPlane{{nx, ny, nz}, d}; }
ZtSphere sphere(f32 x, f32 y, f32 z, f32 r) { return ZtSphere{{x, y, z}, r}; }

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_EQ(got.w, 0.f);
}

// ---- Reference ----

// Signed distance of p to the solid cylinder.
double cylinderDistance(const ZtCylinder& c, const V& p) {
    const V p0 = ztref::toV(c.p0);
    const V e = ztref::toV(c.p1) - p0;
    const double L = ztref::len(e);
    const V u = L > 0 ? e * (1.0 / L) : V(0, 0, 0);
    const V a = p - p0;
    const double h = ztref::dot(a, u);
    const double rad = ztref::len(a - u * h);
    const double dx = rad - c.r;
    const double dy = std::fmax(-h, h - L);
    if (dx <= 0 && dy <= 0) return std::fmax(dx, dy);
    const double ox = std::fmax(dx, 0.0), oy = std::fmax(dy, 0.0);
    return std::sqrt(ox * ox + oy * oy);
}

// Deepest signed distance of the cylinder along a path, with its parameter.
double deepest(const ZtCylinder& c, const ztref::Path& path, double* at = nullptr) {
    return ztref::minimizeConvex([&](double t) { return cylinderDistance(c, path.at(t)); }, path.lo, path.hi, at);
}

// Distance between a cylinder and an axis-aligned box (0 when they meet):
// the smallest clearance of the cylinder over the box's points.
double cylinderBoxDistance(const ZtCylinder& c, const V& lo, const V& hi) {
    auto f = [&](double x, double y, double z) { return std::fmax(cylinderDistance(c, V(x, y, z)), 0.0); };
    auto fz = [&](double x, double y) {
        return ztref::minimizeConvex([&](double z) { return f(x, y, z); }, lo.z, hi.z, nullptr, 40);
    };
    auto fy = [&](double x) {
        return ztref::minimizeConvex([&](double y) { return fz(x, y); }, lo.y, hi.y, nullptr, 40);
    };
    return ztref::minimizeConvex(fy, lo.x, hi.x, nullptr, 40);
}

V randomPoint(ztref::Rng& rng, double extent) { return rng.point(extent); }

ZtCylinder randomCylinder(ztref::Rng& rng) {
    const V p0 = rng.point(1.5);
    const V p1 = p0 + rng.direction() * rng.uniform(0.5, 3);
    return ZtCylinder{ztref::toZt(p0), ztref::toZt(p1), f32(rng.uniform(0.2, 1.5))};
}

// ---- Plane crossings and disc tests ----

TEST(ZtCollisionCylinderTest, PlaneCrossings) {
    const ZtPlane ground = plane(0, 1, 0, 0);
    f32 t = 0;
    const ZtLine down{v3(0, 3, 0), v3(0, -1, 0)};
    EXPECT_TRUE(ZtCollision::crossLinePlane(&down, &ground, &t));
    EXPECT_FLOAT_EQ(t, 3.f);
    const ZtLine up{v3(0, 3, 0), v3(0, 1, 0)};
    EXPECT_TRUE(ZtCollision::crossLinePlane(&up, &ground, &t));
    EXPECT_FLOAT_EQ(t, -3.f); // a line crosses behind its origin too
    const ZtLine inPlane{v3(1, 0, 1), v3(1, 0, 0)};
    EXPECT_TRUE(ZtCollision::crossLinePlane(&inPlane, &ground, &t));
    EXPECT_EQ(t, ZtCollision::FLOAT_MAX);
    const ZtLine above{v3(1, 0.001f, 1), v3(1, 0, 0)};
    EXPECT_FALSE(ZtCollision::crossLinePlane(&above, &ground, &t));
    EXPECT_EQ(t, ZtCollision::FLOAT_MAX);
    // Parallel within 1e-5: |n . dir| = 5e-6.
    const ZtLine grazing{v3(0, 1, 0), v3(0.99999999f, 5e-6f, 0)};
    EXPECT_FALSE(ZtCollision::crossLinePlane(&grazing, &ground, &t));

    const ZtRay rayDown{v3(0, 3, 0), v3(0, -1, 0)};
    EXPECT_TRUE(ZtCollision::crossRayPlane(&rayDown, &ground, &t));
    EXPECT_FLOAT_EQ(t, 3.f);
    const ZtRay rayUp{v3(0, 3, 0), v3(0, 1, 0)};
    EXPECT_FALSE(ZtCollision::crossRayPlane(&rayUp, &ground, &t));
    EXPECT_FLOAT_EQ(t, -3.f);
    const ZtRay rayInPlane{v3(0, 0, 0), v3(1, 0, 0)};
    EXPECT_FALSE(ZtCollision::crossRayPlane(&rayInPlane, &ground, &t));
    EXPECT_EQ(t, ZtCollision::FLOAT_MAX);
    const ZtRay onPlane{v3(0, 0, 0), v3(0, 1, 0)};
    EXPECT_TRUE(ZtCollision::crossRayPlane(&onPlane, &ground, &t));
    EXPECT_EQ(t, 0.f);
}

TEST(ZtCollisionCylinderTest, DiscTests) {
    // The disc of radius 1 about (0, 2, 0) in the plane y = 2.
    const ZtPlane top = plane(0, 1, 0, -2);
    const ZtVector3 centre = v3(0, 2, 0);
    struct LineCase {
        const char* what;
        ZtLine line;
        bool met;
        f32 t;
    };
    const LineCase lines[] = {
        {"through the middle", {v3(0.5f, 5, 0), v3(0, -1, 0)}, true, 3},
        {"exactly on the rim is outside", {v3(1, 5, 0), v3(0, -1, 0)}, false, 3},
        {"beside the rim", {v3(1.5f, 5, 0), v3(0, -1, 0)}, false, 3},
        {"crossing behind the origin", {v3(0.5f, -1, 0), v3(0, -1, 0)}, true, -3},
        {"slanted, x = 0.75 at the plane", {v3(0, 3, 0), v3(0.6f, -0.8f, 0)}, true, 1.25f},
        {"in the disc's plane", {v3(0, 2, 0), v3(1, 0, 0)}, false, ZtCollision::FLOAT_MAX},
        {"parallel above it", {v3(0, 3, 0), v3(1, 0, 0)}, false, ZtCollision::FLOAT_MAX},
    };
    for (const LineCase& c : lines) {
        SCOPED_TRACE(c.what);
        f32 t = 0;
        ZtVector3 p;
        EXPECT_EQ(ZtCollision::testLineDisc(&c.line, &top, &centre, 1, &t, &p), c.met);
        EXPECT_EQ(ZtCollision::testLineDisc(&c.line, &top, &centre, 1), c.met);
        EXPECT_FLOAT_EQ(t, c.t);
        if (c.t != ZtCollision::FLOAT_MAX) expectVec(p, c.line.from + c.line.dir * c.t);

        // The ray form misses what lies behind.
        const ZtRay ray{c.line.from, c.line.dir};
        EXPECT_EQ(ZtCollision::testRayDisc(&ray, &top, &centre, 1, &t, &p), c.met && c.t >= 0);
        EXPECT_EQ(ZtCollision::testRayDisc(&ray, &top, &centre, 1), c.met && c.t >= 0);
    }

    // Segments: a crossing up to sqrt(L^2 + slack) from p0 still counts.
    struct SegCase {
        const char* what;
        ZtLineSegment seg;
        f32 slack;
        bool met;
        f32 t;
    };
    const SegCase segs[] = {
        {"through", {v3(0.5f, 3, 0), v3(0.5f, 1, 0)}, ZtCollision::EPSILON, true, 1},
        {"ending on the plane", {v3(0.5f, 3, 0), v3(0.5f, 2, 0)}, ZtCollision::EPSILON, true, 1},
        // Stops 0.04 short: t = 1.04, t^2 = 1.0816 <= 1 + 0.1.
        {"short of the plane within the slack", {v3(0.5f, 3.04f, 0), v3(0.5f, 2.04f, 0)}, 0.1f, true, 1.04f},
        {"short of the plane", {v3(0.5f, 3.04f, 0), v3(0.5f, 2.04f, 0)}, ZtCollision::EPSILON, false, 1.04f},
        {"starting beyond the plane", {v3(0.5f, 1, 0), v3(0.5f, 0, 0)}, 0.1f, false, -1},
        {"crossing outside the disc", {v3(2, 3, 0), v3(2, 1, 0)}, 0.1f, false, 1},
        {"lying in the plane", {v3(-0.5f, 2, 0), v3(0.5f, 2, 0)}, 0.1f, false, ZtCollision::FLOAT_MAX},
    };
    for (const SegCase& c : segs) {
        SCOPED_TRACE(c.what);
        f32 t = 0;
        ZtVector3 p(9, 9, 9);
        EXPECT_EQ(ZtCollision::testLineSegmentDisc(&c.seg, &top, &centre, 1, &t, &p, c.slack), c.met);
        EXPECT_FLOAT_EQ(t, c.t);
        // The point is written whatever the result.
        if (c.t != ZtCollision::FLOAT_MAX) expectVec(p, v3(c.seg.p0.x, c.seg.p0.y - c.t, 0));
    }
    const ZtLineSegment through{v3(0.5f, 3, 0), v3(0.5f, 1, 0)};
    ZtVector3 p;
    EXPECT_TRUE(ZtCollision::testLineSegmentDisc(&through, &top, &centre, 1, &p));
    expectVec(p, v3(0.5f, 2, 0));
    EXPECT_TRUE(ZtCollision::testLineSegmentDisc(&through, &top, &centre, 1));
    // A segment of zero length crosses nothing and stays finite.
    const ZtLineSegment dot{v3(0.5f, 2, 0), v3(0.5f, 2, 0)};
    f32 t = 0;
    EXPECT_FALSE(ZtCollision::testLineSegmentDisc(&dot, &top, &centre, 1, &t, &p, 0.1f));
    expectVec(p, v3(0.5f, 2, 0));
}

// ---- Overlap tests: hand-worked cases ----

const ZtCylinder kUpright{v3(0, 0, 0), v3(0, 2, 0), 1}; // y 0 .. 2, radius 1
const ZtCylinder kFlat{v3(0, 0, 0), v3(0, 0, 0), 1};    // no axis: the ball {p0, r}
const ZtCylinder kThin{v3(0, 0, 0), v3(0, 2, 0), 0};    // radius 0: the axis itself

TEST(ZtCollisionCylinderTest, PointTests) {
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtVector3 p;
        bool inside;
    };
    const Case cases[] = {
        {"on the side", &kUpright, v3(1, 1, 0), true},
        {"inside", &kUpright, v3(0.2f, 1.5f, -0.3f), true},
        {"just above the top", &kUpright, v3(0, 2.0001f, 0), false},
        {"on the bottom cap", &kUpright, v3(0.5f, 0, 0.5f), true},
        {"on the top rim", &kUpright, v3(0, 2, 1), true},
        {"beyond the side", &kUpright, v3(0.8f, 1, 0.8f), false},
        {"below", &kUpright, v3(0, -0.001f, 0), false},
        {"far away", &kUpright, v3(1e6f, -1e6f, 3e5f), false},
        {"ball: inside", &kFlat, v3(0.5f, 0.5f, 0.5f), true},
        {"ball: on its surface", &kFlat, v3(0, 1, 0), true},
        {"ball: outside", &kFlat, v3(0.8f, 0.8f, 0), false},
        {"radius 0: on the axis", &kThin, v3(0, 1.3f, 0), true},
        {"radius 0: beside the axis", &kThin, v3(0.01f, 1.3f, 0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testCylinderPoint(c.c, &c.p), c.inside) << c.what;
}

TEST(ZtCollisionCylinderTest, LineRayAndSegmentTests) {
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtVector3 from, dir; // unit direction
        f32 length;          // of the segment form
        bool line, ray, segment;
    };
    const f32 s = 0.70710678f;
    const Case cases[] = {
        {"beyond the top, crossing the top disc at x = 0.75", &kUpright, v3(0, 3, 0), v3(0.6f, -0.8f, 0), 10, true,
         true, true},
        {"parallel to the top cap, above it", &kUpright, v3(0, 3, 0), v3(1, 0, 0), 10, false, false, false},
        {"through the side", &kUpright, v3(-5, 1, 0), v3(1, 0, 0), 10, true, true, true},
        {"through the side, segment too short", &kUpright, v3(-5, 1, 0), v3(1, 0, 0), 3.9f, true, true, false},
        {"pointing away from the side", &kUpright, v3(-5, 1, 0), v3(-1, 0, 0), 10, true, false, false},
        {"touching the side", &kUpright, v3(-5, 1, 1), v3(1, 0, 0), 10, true, true, true},
        {"passing the side", &kUpright, v3(-5, 1, 1.001f), v3(1, 0, 0), 10, false, false, false},
        {"along the axis, from below", &kUpright, v3(0, -3, 0), v3(0, 1, 0), 10, true, true, true},
        {"along the axis, beside it", &kUpright, v3(1.2f, -3, 0), v3(0, 1, 0), 10, false, false, false},
        {"diagonal through the bottom corner region", &kUpright, v3(-2, -1, 0), v3(s, s, 0), 10, true, true, true},
        {"diagonal passing the top rim", &kUpright, v3(-4.5f, -1, 0), v3(s, s, 0), 10, false, false, false},
        {"starting inside", &kUpright, v3(0, 1, 0), v3(0, 0, 1), 0.5f, true, true, true},
        {"ball: through it", &kFlat, v3(-3, 0.5f, 0), v3(1, 0, 0), 10, true, true, true},
        {"ball: beside it", &kFlat, v3(-3, 1.5f, 0), v3(1, 0, 0), 10, false, false, false},
        {"radius 0: crossing the axis", &kThin, v3(-3, 1, 0), v3(1, 0, 0), 10, true, true, true},
        {"far away", &kUpright, v3(1e5f, 1e5f, 1e5f), v3(0, 0, 1), 10, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtLine line{c.from, c.dir};
        const ZtRay ray{c.from, c.dir};
        const ZtLineSegment seg{c.from, c.from + c.dir * c.length};
        EXPECT_EQ(ZtCollision::testCylinderLine(c.c, &line), c.line);
        EXPECT_EQ(ZtCollision::testCylinderRay(c.c, &ray), c.ray);
        EXPECT_EQ(ZtCollision::testCylinderLineSegment(c.c, &seg), c.segment);
    }
    // A segment of zero length is its point.
    const ZtLineSegment inside{v3(0.5f, 0, 0), v3(0.5f, 0, 0)};
    EXPECT_TRUE(ZtCollision::testCylinderLineSegment(&kUpright, &inside));
    const ZtLineSegment outside{v3(0.5f, -0.1f, 0), v3(0.5f, -0.1f, 0)};
    EXPECT_FALSE(ZtCollision::testCylinderLineSegment(&kUpright, &outside));
}

TEST(ZtCollisionCylinderTest, SphereAndCapsuleTests) {
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtSphere s;
        bool overlap;
    };
    const Case spheres[] = {
        {"over the middle of the top cap", &kUpright, sphere(0, 2.4f, 0, 0.5f), true},
        {"near the top rim", &kUpright, sphere(1.2f, 2.3f, 0, 0.5f), true}, // rim at distance ~0.36
        {"beyond the top rim", &kUpright, sphere(1.4f, 2.4f, 0, 0.5f), false}, // rim at distance ~0.57
        {"touching the side", &kUpright, sphere(1.5f, 1, 0, 0.5f), true},
        {"just off the side", &kUpright, sphere(1.5001f, 1, 0, 0.5f), false},
        {"touching the bottom cap", &kUpright, sphere(0.3f, -0.5f, 0.3f, 0.5f), true},
        {"below the bottom cap", &kUpright, sphere(0.3f, -0.5001f, 0.3f, 0.5f), false},
        {"inside", &kUpright, sphere(0, 1, 0, 0.5f), true},
        {"far away", &kUpright, sphere(100, 100, 100, 0.5f), false},
        {"ball: touching", &kFlat, sphere(1.5f, 0, 0, 0.5f), true},
        {"ball: apart", &kFlat, sphere(1.6f, 0, 0, 0.5f), false},
    };
    for (const Case& c : spheres) {
        SCOPED_TRACE(c.what);
        ZtSphere s = c.s;
        s.r = 0.5f;
        EXPECT_EQ(ZtCollision::testCylinderSphere(c.c, &s), c.overlap);
        // A capsule of zero length is the sphere at its p0.
        const ZtCapsule point{s.center(), s.center(), 0.5f};
        EXPECT_EQ(ZtCollision::testCylinderCapsule(c.c, &point), c.overlap);
    }
    // Capsules: the sphere of the capsule's radius about the capsule point
    // nearest the axis.
    const ZtCapsule beside{v3(1.5f, 0.5f, 0), v3(1.5f, 1.5f, 0), 0.5f};
    EXPECT_TRUE(ZtCollision::testCylinderCapsule(&kUpright, &beside));
    const ZtCapsule across{v3(-3, 2.4f, 0), v3(3, 2.4f, 0), 0.5f};
    EXPECT_TRUE(ZtCollision::testCylinderCapsule(&kUpright, &across));
    const ZtCapsule above{v3(-3, 2.6f, 0), v3(3, 2.6f, 0), 0.5f};
    EXPECT_FALSE(ZtCollision::testCylinderCapsule(&kUpright, &above));
}

TEST(ZtCollisionCylinderTest, PlaneTests) {
    const ZtCylinder lying{v3(0, 0, 0), v3(1, 0, 0), 0.2f};
    // Tilted (axis (1, -2, 0) / sqrt(5)), its p1 end nearest the plane y = 0:
    // the end centre at y = 0.05 stays above it, the rim dips to
    // 0.05 - 0.2 / sqrt(5) = -0.0394.
    const ZtCylinder tilted{v3(-0.8f, 1.65f, 0), v3(0, 0.05f, 0), 0.2f};
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtPlane p;
        bool overlap;
    };
    const Case cases[] = {
        {"axis parallel, 0.1 from the plane", &lying, plane(0, 1, 0, 0.1f), true},
        {"axis parallel, 0.3 from the plane", &lying, plane(0, 1, 0, 0.3f), false},
        {"axis parallel, above the plane", &lying, plane(0, 1, 0, -0.1f), true},
        {"axis parallel, exactly r away (strict)", &lying, plane(0, 1, 0, 0.2f), false},
        {"rim dipping through the plane", &tilted, plane(0, 1, 0, 0), true},
        {"rim above the plane", &tilted, plane(0, 1, 0, 0.05f), false},
        {"axis crossing the plane", &kUpright, plane(0, 1, 0, -1), true},
        {"standing on the plane", &kUpright, plane(0, 1, 0, 0), true},
        {"standing just above the plane", &kUpright, plane(0, 1, 0, 0.01f), false},
        {"side plane touching", &kUpright, plane(1, 0, 0, -1), false},
        {"side plane cutting", &kUpright, plane(1, 0, 0, -0.9f), true},
        {"ball: within r", &kFlat, plane(0, 1, 0, 0.9f), true},
        {"ball: beyond r", &kFlat, plane(0, 1, 0, -1.1f), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testCylinderPlane(c.c, &c.p), c.overlap) << c.what;
}

TEST(ZtCollisionCylinderTest, BoxTests) {
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtAABB box;
        bool overlap;
    };
    const Case cases[] = {
        {"axis through the box", &kUpright, {v3(-0.1f, 1, -0.1f), v3(0.1f, 3, 0.1f)}, true},
        {"beside the side, within r", &kUpright, {v3(0.9f, 0.5f, -0.1f), v3(2, 1.5f, 0.1f)}, true},
        {"beside the side, touching", &kUpright, {v3(1, 0.5f, -0.1f), v3(2, 1.5f, 0.1f)}, true},
        {"beside the side, apart", &kUpright, {v3(1.01f, 0.5f, -0.1f), v3(2, 1.5f, 0.1f)}, false},
        {"over the top cap", &kUpright, {v3(-0.1f, 2.01f, -0.1f), v3(0.1f, 3, 0.1f)}, false},
        {"resting on the top cap", &kUpright, {v3(-0.1f, 2, -0.1f), v3(0.1f, 3, 0.1f)}, true},
        {"over the rim, reached by the rim radius", &kUpright, {v3(0.5f, 1.9f, -0.1f), v3(2, 3, 0.1f)}, true},
        {"diagonally beyond the top rim", &kUpright, {v3(0.9f, 2.1f, -0.1f), v3(2, 3, 0.1f)}, false},
        {"flat box through the middle", &kUpright, {v3(-3, 1, -3), v3(3, 1, 3)}, true},
        {"far away", &kUpright, {v3(50, 50, 50), v3(51, 51, 51)}, false},
        {"ball: touching", &kFlat, {v3(1, -1, -1), v3(2, 1, 1)}, true},
        {"ball: apart", &kFlat, {v3(0.75f, 0.75f, -1), v3(2, 2, 1)}, false}, // corner at 1.06
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZtCollision::testCylinderAABB(c.c, &c.box), c.overlap);
        // The same box as an oriented box with an identity frame.
        ZtOBB obb;
        obb.coord = ZtMatrix::identity();
        const ZtVector3 centre = (c.box.minpos + c.box.maxpos) * 0.5f;
        obb.coord.setRow(3, {centre.x, centre.y, centre.z, 1});
        obb.extent = (c.box.maxpos - c.box.minpos) * 0.5f;
        EXPECT_EQ(ZtCollision::testCylinderOBB(c.c, &obb), c.overlap);
    }
    // A box turned a quarter about z: local x is world y. Its world extent
    // is x 0.9 .. 1.3 beside the side of the upright cylinder.
    ZtOBB turned;
    turned.coord = ZtMatrix::identity();
    turned.coord.setRow(0, {0, 1, 0, 0});
    turned.coord.setRow(1, {-1, 0, 0, 0});
    turned.coord.setRow(3, {1.1f, 1, 0, 1});
    turned.extent = v3(0.5f, 0.2f, 0.2f);
    EXPECT_TRUE(ZtCollision::testCylinderOBB(&kUpright, &turned));
    turned.coord.setRow(3, {1.25f, 1, 0, 1}); // x 1.05 .. 1.45
    EXPECT_FALSE(ZtCollision::testCylinderOBB(&kUpright, &turned));
    // A singular frame is replaced by the identity.
    ZtOBB singular;
    singular.extent = v3(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(ZtCollision::testCylinderOBB(&kUpright, &singular)); // -0.5 .. 0.5 about the origin
}

TEST(ZtCollisionCylinderTest, TriangleTests) {
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtTriangle t;
        bool overlap;
    };
    const ZtCylinder down{v3(0, 2, 0), v3(0, 0, 0), 1}; // axis along -Y: the half-turn frame
    const ZtCylinder nearlyDown{v3(0.02f, 2, 0), v3(0, 0, 0), 1};
    const Case cases[] = {
        {"axis through the triangle", &kUpright, {v3(-2, 1, -2), v3(2, 1, -2), v3(0, 1, 3)}, true},
        {"small triangle far above, over the axis", &kUpright, {v3(-0.1f, 50, 0), v3(0.1f, 50, 0), v3(0, 50, 0.1f)},
         true},
        {"corner inside the side", &kUpright, {v3(0.5f, 1, 0), v3(3, 1, 0), v3(3, 1.5f, 2)}, true},
        {"edge passing within r", &kUpright, {v3(0.9f, 1, -3), v3(0.9f, 1, 3), v3(3, 1, 0)}, true},
        {"edge passing within r, beyond the top", &kUpright, {v3(0.9f, 2.5f, -3), v3(0.9f, 2.5f, 3), v3(3, 2.5f, 0)},
         false},
        {"beside the cylinder", &kUpright, {v3(1.1f, 0, -3), v3(1.1f, 0, 3), v3(3, 2, 0)}, false},
        {"far away", &kUpright, {v3(100, 0, 0), v3(101, 0, 0), v3(100, 1, 0)}, false},
        {"axis along -Y through the triangle", &down, {v3(-2, 1, -2), v3(2, 1, -2), v3(0, 1, 3)}, true},
        {"axis along -Y, triangle beside", &down, {v3(2, 1, -2), v3(4, 1, -2), v3(3, 1, 3)}, false},
        {"axis nearly -Y through the triangle", &nearlyDown, {v3(-2, 1, -2), v3(2, 1, -2), v3(0, 1, 3)}, true},
        {"ball: touching a face", &kFlat, {v3(-2, 1, -2), v3(2, 1, -2), v3(0, 1, 3)}, true},
        {"ball: apart", &kFlat, {v3(-2, 1.1f, -2), v3(2, 1.1f, -2), v3(0, 1.1f, 3)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testCylinderTriangle(c.c, &c.t), c.overlap) << c.what;
}

// ---- Overlap tests against the reference ----

TEST(ZtCollisionCylinderTest, ExactTestsAgreeWithTheReference) {
    ztref::Rng rng(3108);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const ZtCylinder c = randomCylinder(rng);
        // Point.
        const V p = randomPoint(rng, 3);
        const ZtVector3 pz = ztref::toZt(p);
        const double dp = cylinderDistance(c, ztref::toV(pz));
        if (std::fabs(dp) > 1e-4) EXPECT_EQ(ZtCollision::testCylinderPoint(&c, &pz), dp < 0);

        // Line, ray and segment: inside when the path's deepest point is.
        const V from = randomPoint(rng, 3);
        const V dir = rng.direction();
        const ZtLine line{ztref::toZt(from), ztref::toZt(dir)};
        const ZtRay ray{line.from, line.dir};
        const double length = rng.uniform(0.5, 4);
        const ZtLineSegment seg{line.from, ztref::toZt(from + dir * length)};
        struct Probe {
            const char* what;
            double depth;
            bool got;
        };
        const Probe probes[] = {
            {"line", deepest(c, ztref::linePath(ztref::toV(line.from), ztref::toV(line.dir))),
             ZtCollision::testCylinderLine(&c, &line)},
            {"ray", deepest(c, ztref::rayPath(ztref::toV(ray.from), ztref::toV(ray.dir))),
             ZtCollision::testCylinderRay(&c, &ray)},
            {"segment", deepest(c, ztref::segmentPath(ztref::toV(seg.p0), ztref::toV(seg.p1))),
             ZtCollision::testCylinderLineSegment(&c, &seg)},
        };
        for (const Probe& pr : probes) {
            if (std::fabs(pr.depth) > 2e-3) {
                EXPECT_EQ(pr.got, pr.depth < 0) << pr.what << " depth " << pr.depth;
                ++checked;
            }
        }

        // Sphere: closed against the centre's distance.
        const ZtSphere s{{f32(p.x), f32(p.y), f32(p.z)}, f32(rng.uniform(0.1, 1))};
        const double gap = cylinderDistance(c, ztref::toV(s.center())) - s.r;
        if (std::fabs(gap) > 2e-3) EXPECT_EQ(ZtCollision::testCylinderSphere(&c, &s), gap < 0);

        // Plane: two-sided; the cylinder's extent along the normal is its
        // ends' projections widened by r times the sine of the tilt.
        const V n = rng.direction();
        const ZtPlane pl{{f32(n.x), f32(n.y), f32(n.z)}, f32(rng.uniform(-3, 3))};
        const V nz = ztref::toV(pl.getNormal());
        const V a = ztref::unit(ztref::toV(c.p1) - ztref::toV(c.p0));
        const double cosine = ztref::dot(nz, a);
        const double spread = c.r * std::sqrt(std::fmax(0.0, 1 - cosine * cosine)) / ztref::len(nz);
        const double s0 = ztref::dot(nz, ztref::toV(c.p0)) + pl.d, s1 = ztref::dot(nz, ztref::toV(c.p1)) + pl.d;
        const double lo = std::fmin(s0, s1) - spread, hi = std::fmax(s0, s1) + spread;
        const double margin = std::fmin(std::fabs(lo), std::fabs(hi));
        if (margin > 1e-3) EXPECT_EQ(ZtCollision::testCylinderPlane(&c, &pl), lo < 0 && hi > 0);
    }
    EXPECT_GT(checked, 600);
}

TEST(ZtCollisionCylinderTest, ApproximateTestsNeverReportAMiss) {
    // The capsule, box and triangle tests look at one candidate contact; when
    // they report an overlap, the shapes do meet.
    ztref::Rng rng(3109);
    int hits = 0;
    for (int i = 0; i < randomCases(250); ++i) {
        SCOPED_TRACE(i);
        const ZtCylinder c = randomCylinder(rng);
        const V a0 = randomPoint(rng, 3), a1 = a0 + rng.direction() * rng.uniform(0, 3);
        const ZtCapsule cap{ztref::toZt(a0), ztref::toZt(a1), f32(rng.uniform(0.1, 1))};
        const double capGap =
            deepest(c, ztref::segmentPath(ztref::toV(cap.p0), ztref::toV(cap.p1))) - cap.r;
        if (ZtCollision::testCylinderCapsule(&c, &cap)) {
            EXPECT_LE(capGap, 1e-3);
            ++hits;
        }
        // A capsule whose axis crosses the cylinder's axis inside the body
        // always overlaps and is always found.
        const V mid = ztref::toV(c.p0) + (ztref::toV(c.p1) - ztref::toV(c.p0)) * rng.uniform(0.1, 0.9);
        const V across = rng.direction();
        const ZtCapsule crossing{ztref::toZt(mid - across), ztref::toZt(mid + across), 0.1f};
        EXPECT_TRUE(ZtCollision::testCylinderCapsule(&c, &crossing));

        const V centre = randomPoint(rng, 3);
        const V half(rng.uniform(0.05, 1), rng.uniform(0.05, 1), rng.uniform(0.05, 1));
        const ZtAABB box{ztref::toZt(centre - half), ztref::toZt(centre + half)};
        const bool boxHit = ZtCollision::testCylinderAABB(&c, &box);
        const double boxGap = cylinderBoxDistance(c, ztref::toV(box.minpos), ztref::toV(box.maxpos));
        if (boxHit) {
            EXPECT_LE(boxGap, 1e-3);
            ++hits;
        }
        if (boxGap > 1e-3) EXPECT_FALSE(boxHit);

        // Triangles: one whose distance to the axis line exceeds r is never
        // found; one that the axis segment pierces always is.
        const ZtTriangle tri{ztref::toZt(randomPoint(rng, 3)), ztref::toZt(randomPoint(rng, 3)),
                             ztref::toZt(randomPoint(rng, 3))};
        const bool triHit = ZtCollision::testCylinderTriangle(&c, &tri);
        const V q0 = ztref::toV(tri.p0), e1 = ztref::toV(tri.p1) - q0, e2 = ztref::toV(tri.p2) - q0;
        const ztref::Path axisLine = ztref::linePath(ztref::toV(c.p0), ztref::unit(ztref::toV(c.p1) - ztref::toV(c.p0)));
        auto axisDist = [&](double su, double sv) { return ztref::distPointPath(q0 + e1 * su + e2 * sv, axisLine); };
        const double lineGap = ztref::minimizeConvex(
            [&](double su) {
                return ztref::minimizeConvex([&](double sv) { return axisDist(su, sv); }, 0, 1 - su, nullptr, 50);
            },
            0, 1, nullptr, 50);
        if (lineGap > c.r + 1e-3) EXPECT_FALSE(triHit);
        // A triangle built around a point of the axis inside the body.
        const V q = ztref::toV(c.p0) + (ztref::toV(c.p1) - ztref::toV(c.p0)) * rng.uniform(0.1, 0.9);
        const V k1 = rng.direction(), k2 = rng.direction();
        const ZtTriangle pierced{ztref::toZt(q + k1 * 2.0), ztref::toZt(q + k2 * 2.0),
                                 ztref::toZt(q - (k1 + k2) * 2.0)};
        const V nrm = ztref::cross(k2 - k1, (k1 + k2) * -1.0 - k1 * 3.0);
        if (ztref::len(nrm) > 0.5) EXPECT_TRUE(ZtCollision::testCylinderTriangle(&c, &pierced));
    }
    EXPECT_GT(hits, randomShare(40));
}

// ---- Segment against cylinder ----

TEST(ZtCollisionCylinderTest, SegmentCrossingHandWorked) {
    const ZtCylinder c{v3(0, 0, 0), v3(0, 4, 0), 1}; // y 0 .. 4, radius 1
    struct Case {
        const char* what;
        ZtLineSegment seg;
        bool result;
        f32 t;         // outT and onA.t
        ZtVector3 q;   // point of both records
        f32 distance;  // of both records
        f32 axisT;     // onB.t
        u8 hit;
    };
    const Case cases[] = {
        {"entering through the side", {v3(-3, 2, 0), v3(3, 2, 0)}, true, 2, v3(-1, 2, 0), 0, 2, 1},
        {"stopping short of the side", {v3(-3, 2, 0), v3(-1.5f, 2, 0)}, false, 1.5f, v3(-1.5f, 2, 0), 0, 2, 0},
        {"starting inside, leaving through the side", {v3(0, 2, 0), v3(3, 2, 0)}, true, 1, v3(1, 2, 0), -1, 2, 1},
        {"starting and ending inside", {v3(0, 2, 0), v3(0.5f, 2, 0)}, true, 0.5f, v3(0.5f, 2, 0), -0.5f, 2, 1},
        {"along the axis from below: the disc at p0", {v3(0.5f, -2, 0), v3(0.5f, 6, 0)}, true, 2, v3(0.5f, 0, 0), 0,
         0, 1},
        {"along the axis from above: the disc at p1", {v3(0.5f, 6, 0), v3(0.5f, -2, 0)}, true, 2, v3(0.5f, 4, 0), 0,
         0, 1},
        {"passing the side beyond p1: the disc at p1", {v3(-3, 7, 0), v3(3, 1, 0)}, true, 4.2426405f, v3(0, 4, 0), 0,
         4, 1},
        {"through the bottom disc", {v3(0.2f, -1, 0.2f), v3(0.2f, 1, 0.4f)}, true, 1.0049876f, v3(0.2f, 0, 0.3f), 0,
         0, 1},
    };
    for (const Case& c2 : cases) {
        SCOPED_TRACE(c2.what);
        f32 t = -9;
        Contact a, b;
        EXPECT_EQ(ZtCollision::contactLineSegmentCylinder(&c2.seg, &c, &t, &a, &b), c2.result);
        EXPECT_NEAR(t, c2.t, 1e-4f);
        const ZtVector3 u = c2.seg.p1 - c2.seg.p0;
        ZtVector3 unit = u;
        unit.normalize();
        expectVec(a.point, c2.q);
        expectVec(b.point, c2.q);
        expectVec(a.normal, unit);
        expectVec(b.normal, -unit);
        EXPECT_NEAR(a.distance, c2.distance, 1e-4f);
        EXPECT_NEAR(b.distance, c2.distance, 1e-4f);
        EXPECT_NEAR(a.t, c2.t, 1e-4f);
        EXPECT_NEAR(b.t, c2.axisT, 1e-4f);
        EXPECT_EQ(a.hit, c2.hit);
        EXPECT_EQ(b.hit, c2.hit);
    }
    // Missing the infinite cylinder, or running parallel beside it.
    const ZtLineSegment beside{v3(-3, 2, 1.5f), v3(3, 2, 1.5f)};
    EXPECT_FALSE(ZtCollision::contactLineSegmentCylinder(&beside, &c, nullptr, nullptr, nullptr));
    const ZtLineSegment parallel{v3(1.5f, -2, 0), v3(1.5f, 6, 0)};
    EXPECT_FALSE(ZtCollision::contactLineSegmentCylinder(&parallel, &c, nullptr, nullptr, nullptr));
    // Degenerate inputs stay finite: a segment of zero length inside and
    // outside; a cylinder without axis answers as its ball.
    const ZtLineSegment dotInside{v3(0.5f, 1, 0), v3(0.5f, 1, 0)};
    f32 t = -9;
    Contact a;
    EXPECT_TRUE(ZtCollision::contactLineSegmentCylinder(&dotInside, &c, &t, &a, nullptr));
    EXPECT_EQ(t, 0.f);
    EXPECT_TRUE(std::isfinite(a.point.x) && std::isfinite(a.distance));
    const ZtLineSegment dotOutside{v3(2, 1, 0), v3(2, 1, 0)};
    EXPECT_FALSE(ZtCollision::contactLineSegmentCylinder(&dotOutside, &c, &t, nullptr, nullptr));
    const ZtLineSegment throughBall{v3(-3, 0, 0), v3(3, 0, 0)};
    EXPECT_TRUE(ZtCollision::contactLineSegmentCylinder(&throughBall, &kFlat, &t, &a, nullptr));
    EXPECT_NEAR(t, 2.f, 1e-5f);
    expectVec(a.point, v3(-1, 0, 0));
}

TEST(ZtCollisionCylinderTest, SegmentCrossingAgreesWithTheReference) {
    ztref::Rng rng(3126);
    int entries = 0;
    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        const ZtCylinder c = randomCylinder(rng);
        const V p0 = randomPoint(rng, 3);
        const V p1 = randomPoint(rng, 3);
        const ZtLineSegment seg{ztref::toZt(p0), ztref::toZt(p1)};
        const ztref::Path path = ztref::segmentPath(ztref::toV(seg.p0), ztref::toV(seg.p1));
        if (path.hi < 0.1) continue;
        auto sd = [&](double t) { return cylinderDistance(c, path.at(t)); };
        f32 t = -1;
        Contact a, b;
        const bool got = ZtCollision::contactLineSegmentCylinder(&seg, &c, &t, &a, &b);
        const double start = sd(0);
        if (std::fabs(start) < 1e-3) continue;
        if (start < 0) {
            // Starting inside: true, at the exit point (or p1), distance -t.
            EXPECT_TRUE(got);
            double exitT = path.hi;
            if (sd(path.hi) > 0) {
                double in = 0, out = path.hi;
                for (int k = 0; k < 100; ++k) (sd((in + out) / 2) <= 0 ? in : out) = (in + out) / 2;
                exitT = in;
            }
            if (std::fabs(sd(exitT)) < 1e-6 || exitT == path.hi) {
                EXPECT_NEAR(t, exitT, 2e-3);
                EXPECT_NEAR(a.distance, -t, 1e-5);
            }
            continue;
        }
        double deepT = 0;
        const double depth = deepest(c, path, &deepT);
        if (depth > 2e-3) {
            EXPECT_FALSE(got) << "gap " << depth;
        } else if (depth < -2e-3) {
            EXPECT_TRUE(got) << "depth " << depth;
            double out = 0, in = deepT;
            for (int k = 0; k < 100; ++k) (sd((in + out) / 2) <= 0 ? in : out) = (in + out) / 2;
            EXPECT_NEAR(t, in, 2e-3);
            EXPECT_NEAR(cylinderDistance(c, ztref::toV(a.point)), 0, 2e-3);
            EXPECT_EQ(a.hit, 1);
            ++entries;
        }
    }
    EXPECT_GT(entries, 60);
}

TEST(ZtCollisionCylinderTest, SegmentsEnteringAtTheCapRimHit) {
    // The reported case: the segment enters at the rim of the cap at p0, at
    // t = 2.4986, where both the side crossing and the cap crossing lie on
    // the boundary and rounding put each just outside.
    {
        const ZtLineSegment seg{v3(3.68426681f, -1.64412975f, -1.97286153f), v3(-15.7844038f, 20.229269f, -8.4940052f)};
        const ZtCylinder c{v3(1.54615808f, 1.00203991f, -2.65817785f), v3(1.33175313f, 0.845076978f, -2.78920937f),
                           0.98328501f};
        f32 t = -1;
        Contact a, b;
        EXPECT_TRUE(ZtCollision::contactLineSegmentCylinder(&seg, &c, &t, &a, &b));
        EXPECT_NEAR(t, 2.4986, 1e-3);
        EXPECT_EQ(a.hit, 1);
        EXPECT_NEAR(cylinderDistance(c, ztref::toV(a.point)), 0, 1e-5);
    }
    // Segments from outside aimed at a point of a rim (in single precision),
    // coming from beyond the cap and beside the side: each enters there.
    ztref::Rng rng(0x3126b);
    for (int i = 0; i < 2000; ++i) {
        const ZtCylinder c = randomCylinder(rng);
        const V p0 = ztref::toV(c.p0), p1 = ztref::toV(c.p1);
        const V w = ztref::unit(p1 - p0);
        const bool atP1 = i % 2 == 1;
        const V cap = atP1 ? p1 : p0;
        const V out = atP1 ? w : w * -1.0;
        const V radial = ztref::unit(ztref::cross(w, rng.direction()));
        const V rim = cap + radial * double(c.r);
        const V from = rim + (radial * rng.uniform(0.05, 1) + out * rng.uniform(0.05, 1)) * rng.uniform(1, 10);
        const V dir = ztref::unit(rim - from);
        const double reach = ztref::len(rim - from);
        const ZtLineSegment seg{ztref::toZt(from), ztref::toZt(from + dir * (reach + rng.uniform(0.5, 5)))};
        f32 t = -1;
        Contact a, b;
        const std::string what = "case " + std::to_string(i);
        EXPECT_TRUE(ZtCollision::contactLineSegmentCylinder(&seg, &c, &t, &a, &b)) << what;
        EXPECT_NEAR(t, reach, 1e-4 * (1 + reach)) << what;
        EXPECT_EQ(a.hit, 1) << what;
    }
}

// ---- Contact queries: hand-worked cases (cylinder y 0 .. 4, radius 1) ----

const ZtCylinder kTall{v3(0, 0, 0), v3(0, 4, 0), 1};

struct Expected {
    bool result;
    ZtVector3 point, normal;
    f32 distance;
    u8 hit;
    f32 t;
};

void expectRecord(bool got, const Contact& c, f32 t, const Expected& e) {
    EXPECT_EQ(got, e.result);
    expectVec(c.point, e.point, 2e-4f);
    expectVec(c.normal, e.normal, 2e-4f);
    EXPECT_NEAR(c.distance, e.distance, 2e-4f);
    EXPECT_EQ(c.hit, e.hit);
    EXPECT_EQ(c.t, 0.f);
    EXPECT_NEAR(t, e.t, 2e-4f);
}

TEST(ZtCollisionCylinderTest, LineContacts) {
    const f32 s = 0.70710678f;
    struct Case {
        const char* what;
        ZtLine line;
        Expected e;
    };
    const Case cases[] = {
        {"crossing the middle disc inside the radius", {v3(-5, -3, 0.5f), v3(s, s, 0)},
         {true, v3(0, 2, 1), v3(0, 0, 1), -0.5f, 1, 7.0710678f}},
        {"crossing the middle disc outside the radius", {v3(-5, -3, 3), v3(s, s, 0)},
         {false, v3(0, 2, 1), v3(0, 0, 1), 2, 0, 7.0710678f}},
        {"perpendicular, lying in a disc plane", {v3(-5, 2, 0.5f), v3(1, 0, 0)},
         {true, v3(0, 2, 1), v3(0, 0, 1), -0.5f, 1, 5}},
        {"perpendicular through the axis: no radial direction", {v3(-5, 2, 0), v3(1, 0, 0)},
         {true, v3(0, 2, 0), v3(0, 0, 0), -1, 1, 5}},
        {"above the top, parallel to it", {v3(-5, 6, 0), v3(1, 0, 0)},
         {false, v3(0, 4, 0), v3(0, 1, 0), 2, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contact rec;
        f32 t = -9;
        const bool got = ZtCollision::contactCylinderLine(&kTall, &c.line, &rec, &t);
        expectRecord(got, rec, t, c.e);
        EXPECT_EQ(ZtCollision::contactCylinderLine(&kTall, &c.line, nullptr, nullptr), c.e.result);
        // The same origin and direction as a ray starting well before.
        const ZtRay ray{c.line.from, c.line.dir};
        Contact rayRec;
        f32 rayT = -9;
        EXPECT_EQ(ZtCollision::contactCylinderRay(&kTall, &ray, &rayRec, &rayT), c.e.result);
    }
}

TEST(ZtCollisionCylinderTest, RayContacts) {
    struct Case {
        const char* what;
        ZtRay ray;
        Expected e;
    };
    const Case cases[] = {
        {"through the side", {v3(-5, 2, 0.5f), v3(1, 0, 0)}, {true, v3(0, 2, 1), v3(0, 0, 1), -0.5f, 1, 5}},
        // Inside, heading up along the axis 0.5 below the top: the cap at p1
        // is the shallower way out (0.5 against the side's 0.8).
        {"inside, heading out through the top", {v3(0.2f, 3.5f, 0), v3(0, 1, 0)},
         {true, v3(0.2f, 4, 0), v3(0, 1, 0), -0.5f, 1, 0}},
        // Heading down from the same point: the bottom cap lies 3.5 deep,
        // the side (0.8) is shallower. The disc examined is the bottom one,
        // where the ray's nearest axis point lies.
        {"inside, heading down", {v3(0.2f, 3.5f, 0), v3(0, -1, 0)},
         {true, v3(1, 0, 0), v3(1, 0, 0), -0.8f, 1, 3.5f}},
        {"pointing away from the side", {v3(-5, 2, 0), v3(-1, 0, 0)},
         {false, v3(-1, 2, 0), v3(-1, 0, 0), 4, 0, 0}},
        {"beside the side", {v3(-5, 2, 3), v3(1, 0, 0)}, {false, v3(0, 2, 1), v3(0, 0, 1), 2, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contact rec;
        f32 t = -9;
        const bool got = ZtCollision::contactCylinderRay(&kTall, &c.ray, &rec, &t);
        expectRecord(got, rec, t, c.e);
    }
}

TEST(ZtCollisionCylinderTest, SegmentContacts) {
    const f32 s = 0.70710678f;
    struct Case {
        const char* what;
        ZtLineSegment seg;
        Expected e;
    };
    const Case cases[] = {
        {"crossing the middle disc, ends outside", {v3(-5, -3, 0.5f), v3(5, 7, 0.5f)},
         {true, v3(0, 2, 1), v3(0, 0, 1), -0.5f, 1, 5 / s}},
        {"perpendicular through the body", {v3(-5, 2, 0.5f), v3(5, 2, 0.5f)},
         {true, v3(0, 2, 1), v3(0, 0, 1), -0.5f, 1, 5}},
        {"parallel beside the side", {v3(1.5f, 1, 0), v3(1.5f, 3, 0)}, {false, v3(1, 1, 0), v3(1, 0, 0), 0.5f, 0, 0}},
        // Both ends inside: the segment leaves through the top when its
        // lower end a0 passes it (0.4 deep), shallower than the side (0.8).
        {"inside near the top", {v3(0.2f, 3.6f, 0), v3(0.2f, 3.9f, 0)},
         {true, v3(0.2f, 4, 0), v3(0, 1, 0), -0.4f, 1, 0}},
        // Longer: a0 lies 3 below the top, a1 3.5 above the bottom; the side
        // is the shallower way out.
        {"inside, long", {v3(0.2f, 1, 0), v3(0.2f, 3.5f, 0)}, {true, v3(1, 1, 0), v3(1, 0, 0), -0.8f, 1, 0}},
        {"above the top, over the cap", {v3(0.2f, 4.5f, 0), v3(0.2f, 6, 0)},
         {false, v3(0.2f, 4, 0), v3(0, 1, 0), 0.5f, 0, 0}},
        {"above the top, beyond the rim", {v3(3, 5, 0), v3(3, 7, 0)},
         {false, v3(1, 4, 0), v3(0.894427f, 0.447214f, 0), 2.236068f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contact rec;
        f32 t = -9;
        const bool got = ZtCollision::contactCylinderLineSegment(&kTall, &c.seg, &rec, &t);
        expectRecord(got, rec, t, c.e);
    }
    // A segment of zero length is the point query.
    const ZtLineSegment dot{v3(0, 1, 0.5f), v3(0, 1, 0.5f)};
    Contact rec;
    f32 t = -9;
    EXPECT_TRUE(ZtCollision::contactCylinderLineSegment(&kTall, &dot, &rec, &t));
    EXPECT_NEAR(rec.distance, -0.5f, 1e-5f);
    EXPECT_EQ(t, 0.f);
}

TEST(ZtCollisionCylinderTest, SphereAndCapsuleContacts) {
    struct SphereCase {
        const char* what;
        ZtSphere s;
        bool overlap;
        ZtVector3 point, normal;
        f32 distance;
    };
    const SphereCase spheres[] = {
        {"touching the side", sphere(2, 2, 0, 1), true, v3(1, 2, 0), v3(1, 0, 0), 0},
        {"apart from the side", sphere(2.5f, 2, 0, 1), false, v3(1, 2, 0), v3(1, 0, 0), 0.5f},
        {"over the top cap", sphere(0.3f, 4.5f, 0, 1), true, v3(0.3f, 4, 0), v3(0, 1, 0), -0.5f},
        {"centre inside near the side", sphere(0.8f, 2, 0, 0.1f), true, v3(1, 2, 0), v3(1, 0, 0), -0.3f},
        {"beyond the bottom rim", sphere(2, -1, 0, 0.5f), false, v3(1, 0, 0), v3(0.7071068f, -0.7071068f, 0),
         std::sqrt(2.f) - 0.5f},
    };
    for (const SphereCase& c : spheres) {
        SCOPED_TRACE(c.what);
        Contact onC, onS;
        EXPECT_EQ(ZtCollision::contactCylinderSphere(&kTall, &c.s, &onC, &onS), c.overlap);
        expectVec(onC.point, c.point);
        expectVec(onC.normal, c.normal);
        EXPECT_NEAR(onC.distance, c.distance, 1e-4f);
        EXPECT_EQ(onC.hit, c.overlap ? 1 : 0);
        expectVec(onS.normal, -c.normal);
        expectVec(onS.point, c.s.center() - c.normal * c.s.r);
        EXPECT_NEAR(onS.distance, c.distance, 1e-4f);
        EXPECT_EQ(onS.hit, onC.hit);
        EXPECT_TRUE(ZtCollision::contactCylinderSphere(&kTall, &c.s, nullptr, nullptr) == c.overlap);
    }

    struct CapsuleCase {
        const char* what;
        ZtCapsule c;
        bool overlap;
        f32 distance;
    };
    const CapsuleCase capsules[] = {
        {"parallel to the side, touching", {v3(1.5f, 1, 0), v3(1.5f, 3, 0), 0.5f}, true, 0},
        {"parallel to the side, apart", {v3(1.6f, 1, 0), v3(1.6f, 3, 0), 0.5f}, false, 0.1f},
        {"axis crossing the body", {v3(-5, 2, 0.5f), v3(5, 2, 0.5f), 0.2f}, true, -0.7f},
        {"lying over the top", {v3(-3, 4.4f, 0.2f), v3(3, 4.4f, 0.2f), 0.5f}, true, -0.1f},
    };
    for (const CapsuleCase& c : capsules) {
        SCOPED_TRACE(c.what);
        Contact onC, onK;
        EXPECT_EQ(ZtCollision::contactCylinderCapsule(&kTall, &c.c, &onC, &onK), c.overlap);
        EXPECT_NEAR(onC.distance, c.distance, 1e-4f);
        EXPECT_NEAR(onK.distance, c.distance, 1e-4f);
        expectVec(onK.normal, -onC.normal);
        expectVec(onK.point, onC.point + onC.normal * onC.distance);
        EXPECT_EQ(onC.hit, c.overlap ? 1 : 0);
    }
}

TEST(ZtCollisionCylinderTest, ContactQueriesAgreeWithTheReference) {
    ztref::Rng rng(3118);
    int inside = 0;
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const ZtCylinder c = randomCylinder(rng);
        // Sphere: the gap is the centre's signed distance less the radius.
        const ZtSphere s{{0, 0, 0}, f32(rng.uniform(0.05, 1))};
        ZtSphere sp = s;
        sp.pos = ztref::toZt(randomPoint(rng, 3));
        const double gap = cylinderDistance(c, ztref::toV(sp.center())) - sp.r;
        Contact onC, onS;
        const bool got = ZtCollision::contactCylinderSphere(&c, &sp, &onC, &onS);
        if (std::fabs(gap) > 2e-3) EXPECT_EQ(got, gap < 0);
        EXPECT_NEAR(onC.distance, gap, 2e-3);
        EXPECT_NEAR(cylinderDistance(c, ztref::toV(onC.point)), 0, 1e-3);
        expectVec(onS.point, onC.point + onC.normal * onC.distance, 2e-3f);

        // Line kinds: an overlap reported lies on the cylinder's surface and
        // the line kind really enters.
        const V from = randomPoint(rng, 3);
        const V dir = rng.direction();
        const ZtLine line{ztref::toZt(from), ztref::toZt(dir)};
        const ZtRay ray{line.from, line.dir};
        const double L = rng.uniform(0.5, 4);
        const ZtLineSegment seg{line.from, ztref::toZt(from + dir * L)};
        Contact rec;
        f32 t = 0;
        if (ZtCollision::contactCylinderLine(&c, &line, &rec, &t)) {
            EXPECT_LE(deepest(c, ztref::linePath(ztref::toV(line.from), ztref::toV(line.dir))), 1e-3);
            EXPECT_LE(rec.distance, 1e-5);
            EXPECT_EQ(rec.hit, 1);
            ++inside;
        }
        if (ZtCollision::contactCylinderRay(&c, &ray, &rec, &t)) {
            EXPECT_LE(deepest(c, ztref::rayPath(ztref::toV(ray.from), ztref::toV(ray.dir))), 1e-3);
            EXPECT_LE(rec.distance, 1e-5);
            EXPECT_GE(t, 0.f);
        }
        if (ZtCollision::contactCylinderLineSegment(&c, &seg, &rec, &t)) {
            // The disc crossing may lie up to sqrt(L^2 + 0.1) from p0.
            ztref::Path longer = ztref::segmentPath(ztref::toV(seg.p0), ztref::toV(seg.p1));
            longer.hi = std::sqrt(longer.hi * longer.hi + 0.1);
            EXPECT_LE(deepest(c, longer), 1e-3);
            EXPECT_LE(rec.distance, 1e-5);
        } else {
            // No overlap reported: the record's gap joins two real points,
            // so it is no smaller than the true gap.
            const double segGap = deepest(c, ztref::segmentPath(ztref::toV(seg.p0), ztref::toV(seg.p1)));
            EXPECT_GE(rec.distance, segGap - 1e-3);
        }
        EXPECT_TRUE(std::isfinite(rec.point.x) && std::isfinite(rec.normal.y) && std::isfinite(rec.distance));
    }
    EXPECT_GT(inside, 40);
}

} // namespace
