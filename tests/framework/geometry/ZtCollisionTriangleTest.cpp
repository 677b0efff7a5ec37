#include "framework/geometry/ZtCollisionTriangle.h"

#include "framework/geometry/ZtCollision.h"
#include "tests/framework/geometry/ZtCollisionReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ZtCollision;

namespace {

ZtVector3 toVec(const ztref::V& v) { return ZtVector3(f32(v.x), f32(v.y), f32(v.z)); }
ztref::V toRef(const ZtVector3& v) { return {v.x, v.y, v.z}; }

ZtPlane makePlane(f32 nx, f32 ny, f32 nz, f32 d) {
    ZtPlane p;
    p.normal = ZtVector3(nx, ny, nz);
    p.d = d;
    return p;
}

// A record filled with marks, to see what a query leaves alone.
Contact marked() {
    Contact c;
    c.point = ZtVector3(-7, -7, -7);
    c.normal = ZtVector3(-7, -7, -7);
    c.distance = -7;
    c.t = -7;
    c.hit = 7;
    return c;
}
bool isMarked(const Contact& c) {
    return c.point == ZtVector3(-7, -7, -7) && c.normal == ZtVector3(-7, -7, -7) && c.distance == -7 && c.t == -7 &&
           c.hit == 7;
}

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.f) << what;
}

void expectFinite(const Contact& c) {
    EXPECT_TRUE(std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z));
    EXPECT_TRUE(std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z));
    EXPECT_FALSE(std::isnan(c.distance));
}

// Nearest point of the triangle a b c to p, by nested golden-section search
// over the barycentric parameters in double precision.
double refPointTriangle(const ztref::V& p, const ztref::V& a, const ztref::V& b, const ztref::V& c,
                        ztref::V* closest = nullptr) {
    auto at = [&](double u, double v) { return a + (b - a) * u + (c - a) * v; };
    auto inner = [&](double u) {
        return ztref::minimizeConvex([&](double v) { return ztref::len(at(u, v) - p); }, 0, 1 - u, nullptr, 90);
    };
    double u = 0;
    const double d = ztref::minimizeConvex(inner, 0, 1, &u, 90);
    if (closest) {
        double v = 0;
        ztref::minimizeConvex([&](double vv) { return ztref::len(at(u, vv) - p); }, 0, 1 - u, &v, 90);
        *closest = at(u, v);
    }
    return d;
}

// Exact crossing of a line with a triangle (Moller-Trumbore) in double:
// the barycentric weights of the crossing and its line parameter.
bool refLineTriangle(const ztref::V& o, const ztref::V& dir, const ztref::V& a, const ztref::V& b,
                     const ztref::V& c, double* t, double* u, double* v) {
    const ztref::V e1 = b - a, e2 = c - a;
    const ztref::V pv = ztref::cross(dir, e2);
    const double det = ztref::dot(e1, pv);
    if (std::fabs(det) < 1e-12) return false;
    const ztref::V tv = o - a;
    *u = ztref::dot(tv, pv) / det;
    const ztref::V qv = ztref::cross(tv, e1);
    *v = ztref::dot(dir, qv) / det;
    *t = ztref::dot(e2, qv) / det;
    return true;
}

const ZtTriangle kTri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

} // namespace

// --- Crossings with planes. ---------------------------------------------------

TEST(ZtCollisionPlaneCrossingTest, LinePlane) {
    const ZtPlane plane = makePlane(0, 0, 1, -2); // z = 2
    {
        const ZtLine line{{1, 1, 5}, {0, 0, -1}};
        f32 t = -1;
        Contact a = marked(), b = marked();
        ASSERT_TRUE(contactLinePlane(&line, &plane, &t, &a, &b));
        EXPECT_FLOAT_EQ(t, 3);
        expectVec(a.point, {1, 1, 2}, 1e-6f, "point");
        expectVec(a.normal, {0, 0, -1}, 0, "line normal: -n, not oriented");
        expectVec(b.normal, {0, 0, 1}, 0, "plane normal");
        EXPECT_EQ(a.t, 3.f);
        EXPECT_EQ(b.t, 0.f);
        EXPECT_EQ(a.hit, 1);
        EXPECT_EQ(b.hit, 1);
        EXPECT_EQ(a.distance, 0.f);
    }
    {
        // From behind: normals stay as the plane has them.
        const ZtLine line{{1, 1, -5}, {0, 0, 1}};
        Contact a, b;
        ASSERT_TRUE(contactLinePlane(&line, &plane, nullptr, &a, &b));
        expectVec(a.normal, {0, 0, -1}, 0, "line normal");
        EXPECT_FLOAT_EQ(a.t, 7);
    }
    {
        // Parallel: both records at `from`, hit 0, t 0.
        const ZtLine line{{1, 1, 5}, {1, 0, 0}};
        f32 t = -1;
        Contact a = marked(), b = marked();
        EXPECT_FALSE(contactLinePlane(&line, &plane, &t, &a, &b));
        EXPECT_EQ(t, 0.f);
        expectVec(a.point, {1, 1, 5}, 0, "at from");
        expectVec(b.point, {1, 1, 5}, 0, "at from");
        expectVec(a.normal, {0, 0, -1}, 0, "-n");
        expectVec(b.normal, {0, 0, 1}, 0, "n");
        EXPECT_EQ(a.hit, 0);
        EXPECT_EQ(b.hit, 0);
    }
    {
        // Origin on the plane: t = 0 whatever the direction.
        const ZtLine line{{3, 0, 2 + 1e-8f}, {0.6f, 0, 0.8f}};
        f32 t = -1;
        EXPECT_TRUE(contactLinePlane(&line, &plane, &t, nullptr, nullptr));
        EXPECT_EQ(t, 0.f);
    }
}

TEST(ZtCollisionPlaneCrossingTest, RayPlane) {
    const ZtPlane plane = makePlane(0, 1, 0, 0); // y = 0
    struct Case {
        const char* name;
        ZtRay ray;
        bool hit;
        f32 t;
        ZtVector3 rayNormal;
    } cases[] = {
        {"from the front", {{0, 2, 0}, {0, -1, 0}}, true, 2, {0, -1, 0}},
        {"from the back", {{0, -3, 0}, {0, 1, 0}}, true, 3, {0, 1, 0}},
        {"pointing away", {{0, 2, 0}, {0, 1, 0}}, false, 0, {}},
        {"parallel", {{0, 2, 0}, {1, 0, 0}}, false, 0, {}},
        {"nearly parallel", {{0, 2, 0}, {1, 9e-6f, 0}}, false, 0, {}},
        {"origin on the plane", {{5, 0, 0}, {0, 1, 0}}, true, 0, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        f32 t = -7;
        Contact a = marked(), b = marked();
        EXPECT_EQ(contactRayPlane(&c.ray, &plane, &t, &a, &b), c.hit) << c.name;
        if (!c.hit) {
            EXPECT_EQ(t, -7.f) << c.name;
            EXPECT_TRUE(isMarked(a) && isMarked(b)) << c.name;
            continue;
        }
        EXPECT_FLOAT_EQ(t, c.t) << c.name;
        expectVec(a.normal, c.rayNormal, 0, c.name);
        expectVec(b.normal, -c.rayNormal, 0, c.name);
        EXPECT_EQ(a.t, t);
        EXPECT_EQ(b.t, t);
        EXPECT_EQ(a.hit, 1);
        EXPECT_NEAR(a.point.y, 0, 1e-6f);
    }
}

TEST(ZtCollisionPlaneCrossingTest, SegmentPlane) {
    const ZtPlane plane = makePlane(1, 0, 0, -1); // x = 1
    {
        const ZtLineSegment seg{{0, 0, 0}, {4, 0, 0}};
        f32 t = -1;
        Contact a, b;
        ASSERT_TRUE(geomSegmentPlaneHit(&seg, &plane, &t, &a, &b));
        EXPECT_FLOAT_EQ(t, 1) << "a length from p0, not the fraction 0.25";
        expectVec(a.normal, {1, 0, 0}, 0, "toward the plane");
        expectVec(b.normal, {-1, 0, 0}, 0, "toward p0's side");
        EXPECT_EQ(b.t, t);
    }
    {
        // Touching the plane at p1 exactly.
        const ZtLineSegment seg{{-2, 0, 0}, {1, 0, 0}};
        f32 t = -1;
        ASSERT_TRUE(geomSegmentPlaneHit(&seg, &plane, &t, nullptr, nullptr));
        EXPECT_FLOAT_EQ(t, 3);
    }
    {
        // Ending before the plane: nothing written.
        const ZtLineSegment seg{{-2, 0, 0}, {0.5f, 0, 0}};
        f32 t = -1;
        Contact a = marked();
        EXPECT_FALSE(geomSegmentPlaneHit(&seg, &plane, &t, &a, nullptr));
        EXPECT_EQ(t, -1.f);
        EXPECT_TRUE(isMarked(a));
    }
    {
        // Parallel, and a segment of no length: FLT_MAX.
        for (const ZtLineSegment& seg : {ZtLineSegment{{0, 0, 0}, {0, 5, 0}}, ZtLineSegment{{1, 0, 0}, {1, 0, 0}}}) {
            f32 t = -1;
            EXPECT_FALSE(geomSegmentPlaneHit(&seg, &plane, &t, nullptr, nullptr));
            EXPECT_EQ(t, FLOAT_MAX);
        }
    }
}

TEST(ZtCollisionPlaneCrossingTest, HorizontalPlane) {
    const ZtPlaneXZ plane{-1}; // y = 1
    {
        // |dir.y| = 0.001 still crosses; below it misses.
        const f32 dy = 0.001f;
        const ZtRay ray{{0, 0, 0}, {std::sqrt(1 - dy * dy), dy, 0}};
        f32 t = -1;
        Contact a, b;
        ASSERT_TRUE(contactRayPlaneXZ(&ray, &plane, &t, &a, &b));
        EXPECT_NEAR(t, 1000, 0.1f);
        expectVec(a.normal, {0, 1, 0}, 0, "up toward the plane");
        expectVec(b.normal, {0, -1, 0}, 0, "down toward the origin's side");
        const ZtRay flat{{0, 0, 0}, {1, 0.00099f, 0}};
        EXPECT_FALSE(contactRayPlaneXZ(&flat, &plane, &t, nullptr, nullptr));
        const ZtRay away{{0, 0, 0}, {0, -1, 0}};
        EXPECT_FALSE(contactRayPlaneXZ(&away, &plane, &t, nullptr, nullptr));
    }
    {
        const ZtLineSegment seg{{0, 3, 0}, {0, -1, 0}};
        f32 t = -1;
        Contact a, b;
        ASSERT_TRUE(contactLineSegmentPlaneXZ(&seg, &plane, &t, &a, &b));
        EXPECT_FLOAT_EQ(t, 2);
        expectVec(a.point, {0, 1, 0}, 1e-6f, "crossing");
        expectVec(a.normal, {0, -1, 0}, 0, "down toward the plane");
        EXPECT_EQ(b.t, t);
        const ZtLineSegment shortSeg{{0, 3, 0}, {0, 2, 0}};
        EXPECT_FALSE(contactLineSegmentPlaneXZ(&shortSeg, &plane, &t, nullptr, nullptr));
        const ZtLineSegment level{{0, 1, 0}, {5, 1.0005f, 0}};
        EXPECT_FALSE(contactLineSegmentPlaneXZ(&level, &plane, &t, nullptr, nullptr));
    }
}

// --- Crossings with triangles. ------------------------------------------------

TEST(ZtCollisionTriangleCrossingTest, LineAndRayCases) {
    struct Case {
        const char* name;
        ZtVector3 from, dir;
        bool lineHit, rayHit;
    } cases[] = {
        {"centre from above", {0.25f, 0.25f, 1}, {0, 0, -1}, true, true},
        {"centre from below", {0.25f, 0.25f, -1}, {0, 0, 1}, true, true},
        {"behind the ray", {0.25f, 0.25f, 1}, {0, 0, 1}, true, false},
        // Just outside edge p1-p2: length sqrt(2) x distance 0.007 = 0.0099.
        {"inside the edge tolerance", {0.505f, 0.505f, 1}, {0, 0, -1}, true, true},
        {"beyond the edge tolerance", {0.51f, 0.51f, 1}, {0, 0, -1}, false, false},
        {"far outside", {3, 3, 1}, {0, 0, -1}, false, false},
        {"parallel", {0.25f, 0.25f, 0}, {1, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        const ZtLine line{c.from, c.dir};
        const ZtRay ray{c.from, c.dir};
        f32 t = -1;
        EXPECT_EQ(contactLineTriangle(&line, &kTri, &t, nullptr, nullptr), c.lineHit) << c.name;
        EXPECT_EQ(contactRayTriangle(&ray, &kTri, &t, nullptr, nullptr), c.rayHit) << c.name;
    }
    // Records: the line's onB keeps its own t and hit.
    const ZtLine line{{0.25f, 0.25f, 1}, {0, 0, -1}};
    f32 t = -1;
    Contact a = marked(), b = marked();
    ASSERT_TRUE(contactLineTriangle(&line, &kTri, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1);
    expectVec(a.point, {0.25f, 0.25f, 0}, 1e-6f, "crossing");
    expectVec(a.normal, {0, 0, -1}, 0, "-n");
    expectVec(b.normal, {0, 0, 1}, 0, "n");
    EXPECT_EQ(a.t, 1.f);
    EXPECT_EQ(a.hit, 1);
    EXPECT_EQ(b.t, -7.f);
    EXPECT_EQ(b.hit, 7);
    EXPECT_EQ(b.distance, 0.f);
    // Parallel line: false with 0 in the output parameter.
    const ZtLine flat{{0.25f, 0.25f, 0}, {1, 0, 0}};
    t = -1;
    EXPECT_FALSE(contactLineTriangle(&flat, &kTri, &t, nullptr, nullptr));
    EXPECT_EQ(t, 0.f);
    // The ray's records are written, hit 1, even when the inside test fails;
    // normals oriented toward the origin's side.
    const ZtRay below{{3, 3, -2}, {0, 0, 1}};
    ASSERT_FALSE(contactRayTriangle(&below, &kTri, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 2);
    EXPECT_EQ(a.hit, 1);
    expectVec(a.normal, {0, 0, 1}, 0, "toward the plane from behind");
    expectVec(b.normal, {0, 0, -1}, 0, "toward the ray's side");
}

TEST(ZtCollisionTriangleCrossingTest, RayMatchesExactCrossing) {
    ztref::Rng rng(515);
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const ztref::V a = rng.point(2), b = rng.point(2), c = rng.point(2);
        if (ztref::len(ztref::cross(b - a, c - a)) < 0.3) continue;
        const ztref::V o = rng.point(4);
        const ztref::V aim = (a + b + c) * (1.0 / 3.0) + rng.point(1.5);
        const ztref::V dir = i % 3 == 0 ? rng.direction() : ztref::unit(aim - o);
        double t, u, v;
        if (!refLineTriangle(o, dir, a, b, c, &t, &u, &v)) continue;
        const ztref::V n = ztref::unit(ztref::cross(b - a, c - a));
        if (std::fabs(ztref::dot(n, dir)) < 0.05) continue;
        // Stay clear of the edge tolerance band.
        const double w = std::min(std::min(u, v), 1 - u - v);
        if (std::fabs(w) < 0.02) continue;
        const ZtTriangle tri{toVec(a), toVec(b), toVec(c)};
        const ZtRay ray{toVec(o), toVec(dir)};
        const bool expected = w > 0 && t >= 0;
        f32 ft = -1;
        Contact ca, cb;
        EXPECT_EQ(contactRayTriangle(&ray, &tri, &ft, &ca, &cb), expected) << i;
        if (t >= 0) {
            EXPECT_NEAR(ft, t, 1e-3 * (1 + t)) << i;
            expectVec(ca.point, toVec(o + dir * t), 2e-3f, "crossing point");
        }
        const ZtLine line{toVec(o), toVec(dir)};
        EXPECT_EQ(contactLineTriangle(&line, &tri, &ft, nullptr, nullptr), w > 0) << i;
        hits += expected;
    }
    EXPECT_GT(hits, 50);
}

TEST(ZtCollisionTriangleCrossingTest, SegmentCases) {
    {
        const ZtLineSegment seg{{0.25f, 0.25f, 2}, {0.25f, 0.25f, -2}};
        f32 t = -1;
        Contact a, b;
        ASSERT_TRUE(contactLineSegmentTriangle(&seg, &kTri, &t, &a, &b));
        EXPECT_FLOAT_EQ(t, 2);
        expectVec(a.normal, {0, 0, -1}, 0, "toward the plane");
        expectVec(b.normal, {0, 0, 1}, 0, "toward p0's side");
        EXPECT_EQ(a.t, 2.f);
        EXPECT_EQ(b.t, 0.f);
    }
    {
        // Ends before the plane.
        const ZtLineSegment seg{{0.25f, 0.25f, 2}, {0.25f, 0.25f, 0.5f}};
        f32 t = -1;
        Contact a = marked();
        EXPECT_FALSE(contactLineSegmentTriangle(&seg, &kTri, &t, &a, nullptr));
        EXPECT_EQ(t, -1.f);
        EXPECT_TRUE(isMarked(a));
    }
    {
        // In the plane, crossing edge p2-p0 (x = 0) coming from x < 0.
        const ZtLineSegment seg{{-1, 0.5f, 0}, {0.2f, 0.5f, 0}};
        f32 t = -1;
        Contact a, b;
        ASSERT_TRUE(contactLineSegmentTriangle(&seg, &kTri, &t, &a, &b));
        EXPECT_NEAR(t, 1, 1e-5f);
        expectVec(a.point, {0, 0.5f, 0}, 1e-5f, "edge crossing");
        expectVec(a.normal, {1, 0, 0}, 1e-6f, "the segment's direction");
        expectVec(b.normal, {-1, 0, 0}, 1e-6f, "opposite");
        EXPECT_NEAR(a.t, 1, 1e-5f);
        EXPECT_EQ(b.t, 0.f);
        EXPECT_EQ(a.hit, 1);
    }
    {
        // In the plane, entering through edge p1-p2 and leaving through
        // p2-p0: both crossings lie on the segment's line (distance 0), and
        // the first edge in the order p0-p1, p1-p2, p2-p0 keeps the place on
        // a tie; edge p0-p1 runs parallel and never meets it.
        const ZtLineSegment seg{{2, 0.25f, 0}, {-1, 0.25f, 0}};
        f32 t = -1;
        Contact a;
        EXPECT_TRUE(contactLineSegmentTriangle(&seg, &kTri, &t, &a, nullptr));
        EXPECT_NEAR(t, 1.25f, 1e-5f);
        expectVec(a.point, {0.75f, 0.25f, 0}, 1e-5f, "edge p1-p2");
    }
    {
        // Parallel, 0.001 above, and the same far behind: both treated as in
        // the plane; 0.01 above: false.
        for (f32 z : {0.0009f, -3.f}) {
            const ZtLineSegment seg{{-1, 0.5f, z}, {0.2f, 0.5f, z}};
            f32 t = -1;
            EXPECT_TRUE(contactLineSegmentTriangle(&seg, &kTri, &t, nullptr, nullptr)) << z;
        }
        const ZtLineSegment above{{-1, 0.5f, 0.01f}, {0.2f, 0.5f, 0.01f}};
        f32 t = -1;
        EXPECT_FALSE(contactLineSegmentTriangle(&above, &kTri, &t, nullptr, nullptr));
    }
    {
        // In the plane but meeting no edge: false, FLT_MAX.
        const ZtLineSegment seg{{0.1f, 0.1f, 0}, {0.2f, 0.2f, 0}};
        f32 t = -1;
        EXPECT_FALSE(contactLineSegmentTriangle(&seg, &kTri, &t, nullptr, nullptr));
        EXPECT_EQ(t, FLOAT_MAX);
    }
}

TEST(ZtCollisionTriangleCrossingTest, DegenerateInputIsFalseAndFinite) {
    const ZtTriangle flat{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const ZtTriangle point{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    for (const ZtTriangle& tri : {flat, point}) {
        const ZtLine line{{0.5f, 1, 0}, {0, -1, 0}};
        f32 t = -1;
        EXPECT_FALSE(contactLineTriangle(&line, &tri, &t, nullptr, nullptr));
        EXPECT_EQ(t, 0.f);
        const ZtRay ray{{0.5f, 1, 0}, {0, -1, 0}};
        EXPECT_FALSE(contactRayTriangle(&ray, &tri, &t, nullptr, nullptr));
        const ZtLineSegment seg{{0.5f, 1, 0}, {0.5f, -1, 0}};
        Contact a, b;
        EXPECT_FALSE(contactLineSegmentTriangle(&seg, &tri, &t, &a, &b));
        expectFinite(a);
    }
    // A long segment across a sliver whose face normal is too short to
    // normalise: still no crossing.
    const ZtTriangle sliver{{0, 0, 0}, {1, 0, 0}, {0.5f, 1e-8f, 0}};
    const ZtLineSegment across{{0.5f, 0, -5000}, {0.5f, 0, 5000}};
    f32 tl = -1;
    EXPECT_FALSE(contactLineSegmentTriangle(&across, &sliver, &tl, nullptr, nullptr));
    EXPECT_EQ(tl, FLOAT_MAX);
    // A segment of no length lying on the plane.
    const ZtLineSegment dot{{0.2f, 0.2f, 0}, {0.2f, 0.2f, 0}};
    f32 t = -1;
    Contact a, b;
    EXPECT_FALSE(contactLineSegmentTriangle(&dot, &kTri, &t, &a, &b));
    expectFinite(a);
    expectFinite(b);
}

// --- Triangle contact queries. ------------------------------------------------

TEST(ZtCollisionTriangleContactTest, PointCases) {
    const f32 s = 0.4472136f; // 1/sqrt(5)
    struct Case {
        const char* name;
        ZtVector3 p;
        bool touch;
        ZtVector3 point, normal;
        f32 distance;
    } cases[] = {
        {"over the face", {0.25f, 0.25f, 0.5f}, false, {0.25f, 0.25f, 0}, {0, 0, 1}, 0.5f},
        {"under the face", {0.25f, 0.25f, -0.5f}, false, {0.25f, 0.25f, 0}, {0, 0, -1}, 0.5f},
        {"touching the face", {0.25f, 0.25f, 0.0005f}, true, {0.25f, 0.25f, 0.0005f}, {0, 0, 1}, 0},
        {"touching edge p0-p1", {0.5f, -0.01f, 0}, true, {0.5f, 0, 0}, {0, 0, 1}, 0},
        {"touching edge p2-p0", {-0.01f, 0.5f, 0}, true, {0, 0.5f, 0}, {0, 0, 1}, 0},
        {"touching edge p1-p2", {0.51f, 0.51f, 0}, true, {0.5f, 0.5f, 0}, {0, 0, 1}, 0},
        {"beyond edge p1-p2", {2, 0, 0}, false, {1, 0, 0}, {1, 0, 0}, 1},
        {"corner p1", {2, -0.5f, 0}, false, {1, 0, 0}, {2 * s, -s, 0}, 1.118034f},
        {"corner p0 above", {-1, -1, 1}, false, {0, 0, 0}, {-0.57735f, -0.57735f, 0.57735f}, 1.7320508f},
        {"touching corner p2", {0, 1.02f, 0.01f}, true, {0, 1, 0}, {0, 0, 1}, 0},
        {"edge p0-p1 below", {0.5f, -1, -1}, false, {0.5f, 0, 0}, {0, -0.70710677f, -0.70710677f}, 1.4142135f},
    };
    for (const Case& c : cases) {
        Contact r = marked();
        EXPECT_EQ(contactTrianglePoint(&kTri, &c.p, &r), c.touch) << c.name;
        expectVec(r.point, c.point, 1e-5f, c.name);
        expectVec(r.normal, c.normal, 1e-5f, c.name);
        EXPECT_NEAR(r.distance, c.distance, 1e-5f) << c.name;
        EXPECT_EQ(r.t, 0.f) << c.name;
        EXPECT_EQ(r.hit, 0) << c.name;
        EXPECT_EQ(contactTrianglePoint(&kTri, &c.p, nullptr), c.touch) << c.name;
    }
}

TEST(ZtCollisionTriangleContactTest, PointMatchesSearchReference) {
    // The regions are the signs of the barycentric weights. For a triangle
    // without an obtuse angle they are the regions of the nearest feature,
    // and the answer is the true nearest point; behind an obtuse corner the
    // corner is reported although an edge may lie nearer, so there the
    // answer is a triangle point no nearer than the true one.
    ztref::Rng rng(1151);
    int exact = 0, obtuse = 0;
    for (int i = 0; i < randomCases(600); ++i) {
        const ztref::V a = rng.point(2), b = rng.point(2), c = rng.point(2), p = rng.point(3);
        if (ztref::len(ztref::cross(b - a, c - a)) < 0.2) continue;
        ztref::V q;
        const double d = refPointTriangle(p, a, b, c, &q);
        if (d < 0.05) continue; // the touching band answers with other records
        const bool hasObtuse = ztref::dot(b - a, c - a) < 0 || ztref::dot(a - b, c - b) < 0 ||
                               ztref::dot(a - c, b - c) < 0;
        const ZtTriangle tri{toVec(a), toVec(b), toVec(c)};
        const ZtVector3 pf = toVec(p);
        Contact r;
        EXPECT_FALSE(contactTrianglePoint(&tri, &pf, &r)) << i;
        // Always: a point of the triangle, `distance` away from p, with the
        // normal pointing from it to p.
        EXPECT_LT(refPointTriangle(toRef(r.point), a, b, c), 1e-4) << i;
        EXPECT_NEAR(r.distance, ztref::len(p - toRef(r.point)), 1e-4 * (1 + d)) << i;
        expectVec(r.normal, toVec(ztref::unit(p - toRef(r.point))), 2e-3f, "normal");
        if (hasObtuse) {
            EXPECT_GE(r.distance, d - 1e-4 * (1 + d)) << i;
            ++obtuse;
            continue;
        }
        EXPECT_NEAR(r.distance, d, 1e-4 * (1 + d)) << i;
        expectVec(r.point, toVec(q), 2e-3f, "closest point");
        ++exact;
    }
    EXPECT_GT(exact, randomShare(50));
    EXPECT_GT(obtuse, randomShare(50));
}

TEST(ZtCollisionTriangleContactTest, ObtuseCornerTakesTheCornerRegion) {
    // Obtuse angle at p0. p = p0 - 0.1 (p1 - p0) - 0.5 (p2 - p0) has both
    // weights of p1 and p2 negative: the corner region of p0, so the corner
    // is the answer although edge p0-p1 passes 0.5 from p.
    const ZtTriangle tri{{0, 0, 0}, {4, 0, 0}, {-4, 1, 0}};
    const ZtVector3 p(1.6f, -0.5f, 0);
    EXPECT_EQ(classifyPointTriangle(&tri.p0, &tri.p1, &tri.p2, &p), 3u);
    Contact r;
    EXPECT_FALSE(contactTrianglePoint(&tri, &p, &r));
    expectVec(r.point, {0, 0, 0}, 0, "corner p0");
    EXPECT_NEAR(r.distance, std::sqrt(1.6f * 1.6f + 0.25f), 1e-6f);
    // The triangle pair query still finds the true gap through its edges.
    const ZtTriangle sliver{{1.6f, -0.5f, 0}, {1.6f, -0.5f, 0}, {1.6f, -2, 0}};
    Contact ca, cb;
    contactTriangleTriangle(&sliver, &tri, &ca, &cb);
    EXPECT_NEAR(ca.distance, 0.5f, 1e-6f);
}

TEST(ZtCollisionTriangleContactTest, FlatTriangleIsMeasuredByItsEdges) {
    // Collinear corners and a single point: before this rule every point in
    // space classified as over the (missing) face and touched it.
    const ZtTriangle flat{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const ZtVector3 far(1, 5, 0);
    Contact r;
    EXPECT_FALSE(contactTrianglePoint(&flat, &far, &r));
    EXPECT_NEAR(r.distance, 5, 1e-5f);
    expectVec(r.point, {1, 0, 0}, 1e-5f, "nearest edge point");
    expectVec(r.normal, {0, 1, 0}, 1e-5f, "toward the point");
    const ZtVector3 near(1.5f, 0.01f, 0);
    EXPECT_TRUE(contactTrianglePoint(&flat, &near, &r));
    EXPECT_EQ(r.distance, 0.f);
    expectFinite(r);

    const ZtTriangle point{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    const ZtVector3 p(1, 1, 4);
    EXPECT_FALSE(contactTrianglePoint(&point, &p, &r));
    EXPECT_NEAR(r.distance, 3, 1e-5f);
    expectVec(r.normal, {0, 0, 1}, 1e-6f, "toward the point");
    const ZtSphere sphere{{1, 1, 4}, 1};
    Contact rs;
    EXPECT_FALSE(contactTriangleSphere(&point, &sphere, &r, &rs));
    EXPECT_NEAR(r.distance, 2, 1e-5f);
}

TEST(ZtCollisionTriangleContactTest, SphereCases) {
    struct Case {
        const char* name;
        ZtSphere sphere;
        bool overlap;
        f32 distance;
        ZtVector3 spherePoint, sphereNormal;
    } cases[] = {
        {"just in", {{0.25f, 0.25f, 0.4999f}, 0.5f}, true, -0.0001f, {0.25f, 0.25f, -0.0001f}, {0, 0, -1}},
        {"0.0005 short", {{0.25f, 0.25f, 0.5005f}, 0.5f}, true, 0.0005f, {0.25f, 0.25f, 0.0005f}, {0, 0, -1}},
        {"0.002 short", {{0.25f, 0.25f, 0.502f}, 0.5f}, false, 0.002f, {0.25f, 0.25f, 0.002f}, {0, 0, -1}},
        {"below", {{0.25f, 0.25f, -2}, 1}, false, 1, {0.25f, 0.25f, -1}, {0, 0, 1}},
        {"centre in the face", {{0.25f, 0.25f, 0}, 0.3f}, true, -0.3f, {0.25f, 0.25f, -0.3f}, {0, 0, -1}},
        {"beside corner p1", {{3, 0, 0}, 2.5f}, true, -0.5f, {0.5f, 0, 0}, {-1, 0, 0}},
        {"short of corner p1", {{3, 0, 0}, 1.5f}, false, 0.5f, {1.5f, 0, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        Contact onTri = marked(), onSphere = marked();
        EXPECT_EQ(contactTriangleSphere(&kTri, &c.sphere, &onTri, &onSphere), c.overlap) << c.name;
        EXPECT_NEAR(onTri.distance, c.distance, 2e-6f) << c.name;
        EXPECT_EQ(onSphere.distance, onTri.distance) << c.name;
        expectVec(onSphere.point, c.spherePoint, 2e-6f, c.name);
        expectVec(onSphere.normal, c.sphereNormal, 1e-6f, c.name);
        expectVec(onTri.normal, -c.sphereNormal, 1e-6f, c.name);
        EXPECT_EQ(onTri.hit, u8(c.overlap)) << c.name;
        EXPECT_EQ(onSphere.hit, u8(c.overlap)) << c.name;
        EXPECT_EQ(onTri.t, 0.f);
        EXPECT_EQ(contactTriangleSphere(&kTri, &c.sphere, nullptr, nullptr), c.overlap) << c.name;
    }
}

TEST(ZtCollisionTriangleContactTest, LineAndRayCases) {
    {
        // Piercing line: the way out is edge p0-p2 (weights 0.5, 0.25, 0.25).
        const ZtLine line{{0.25f, 0.25f, 1}, {0, 0, -1}};
        f32 t = -1;
        Contact r = marked();
        ASSERT_TRUE(contactTriangleLine(&kTri, &line, &r, &t));
        EXPECT_FLOAT_EQ(t, 1);
        expectVec(r.point, {0, 0.25f, 0}, 1e-6f, "edge p0-p2");
        expectVec(r.normal, {-1, 0, 0}, 1e-6f, "toward the edge");
        EXPECT_FLOAT_EQ(r.distance, -0.25f);
        EXPECT_EQ(r.hit, 1);
        EXPECT_EQ(r.t, 0.f);
    }
    {
        // Piercing ray whose origin is nearer than any edge.
        const ZtRay ray{{0.25f, 0.25f, 0.1f}, {0, 0, -1}};
        f32 t = -1;
        Contact r;
        ASSERT_TRUE(contactTriangleRay(&kTri, &ray, &r, &t));
        EXPECT_FLOAT_EQ(t, 0.1f);
        expectVec(r.point, {0.25f, 0.25f, 0}, 1e-6f, "the crossing");
        expectVec(r.normal, {0, 0, -1}, 0, "the ray's direction");
        EXPECT_FLOAT_EQ(r.distance, -0.1f);
    }
    {
        // The same ray from farther away takes the edge.
        const ZtRay ray{{0.25f, 0.25f, 3}, {0, 0, -1}};
        f32 t = -1;
        Contact r;
        ASSERT_TRUE(contactTriangleRay(&kTri, &ray, &r, &t));
        EXPECT_FLOAT_EQ(r.distance, -0.25f);
    }
    {
        // Crossing the plane beyond edge p1-p2.
        const ZtLine line{{5, 0, 1}, {0, 0, -1}};
        f32 t = -1;
        Contact r;
        EXPECT_FALSE(contactTriangleLine(&kTri, &line, &r, &t));
        EXPECT_FLOAT_EQ(t, 1);
        expectVec(r.point, {5, 0, 0}, 1e-5f, "on the line");
        expectVec(r.normal, {-1, 0, 0}, 1e-5f, "toward the triangle");
        EXPECT_NEAR(r.distance, 4, 1e-5f);
        EXPECT_EQ(r.hit, 0);
    }
    {
        // Beyond corner p0, tilted: the nearest line point to p0.
        const ZtLine line{{-1, -1, 1}, {0, 0, -1}};
        f32 t = -1;
        Contact r;
        EXPECT_FALSE(contactTriangleLine(&kTri, &line, &r, &t));
        expectVec(r.point, {-1, -1, 0}, 1e-5f, "on the line");
        expectVec(r.normal, {0.70710677f, 0.70710677f, 0}, 1e-5f, "toward p0");
        EXPECT_NEAR(r.distance, 1.4142135f, 1e-5f);
    }
    {
        // Ray pointing away: only its origin is measured.
        const ZtRay ray{{0.25f, 0.25f, 0.5f}, {0, 0, 1}};
        f32 t = -1;
        Contact r;
        EXPECT_FALSE(contactTriangleRay(&kTri, &ray, &r, &t));
        EXPECT_EQ(t, 0.f);
        EXPECT_NEAR(r.distance, 0.5f, 1e-6f);
        expectVec(r.point, {0.25f, 0.25f, 0}, 1e-6f, "foot of the origin");
        // Ray passing beside the triangle whose nearest point is its origin.
        const ZtRay beside{{3, 0, 1}, {0, 0, -1}};
        EXPECT_FALSE(contactTriangleRay(&kTri, &beside, &r, &t));
        EXPECT_NEAR(r.distance, 2, 1e-5f);
    }
    {
        // A line in the triangle's plane counts only when its origin touches.
        const ZtLine inPlane{{0.2f, 0.2f, 0}, {1, 0, 0}};
        const ZtLine outside{{-3, 0.2f, 0}, {1, 0, 0}};
        f32 t = -1;
        EXPECT_TRUE(contactTriangleLine(&kTri, &inPlane, nullptr, &t));
        EXPECT_EQ(t, 0.f);
        EXPECT_FALSE(contactTriangleLine(&kTri, &outside, nullptr, &t));
    }
}

TEST(ZtCollisionTriangleContactTest, LineGapMatchesReferenceForPerpendicularLines) {
    // A line along the face normal that misses the triangle comes closest to
    // it at the triangle's point nearest the crossing. (The regions are the
    // barycentric ones: exact for triangles without an obtuse angle.)
    ztref::Rng rng(77);
    int checked = 0;
    for (int i = 0; i < 600; ++i) {
        const ztref::V a = rng.point(2), b = rng.point(2), c = rng.point(2);
        if (ztref::len(ztref::cross(b - a, c - a)) < 0.3) continue;
        if (ztref::dot(b - a, c - a) < 0 || ztref::dot(a - b, c - b) < 0 || ztref::dot(a - c, b - c) < 0) continue;
        const ztref::V n = ztref::unit(ztref::cross(b - a, c - a));
        const ztref::V x = rng.point(3);
        const ztref::V foot = x - n * ztref::dot(x - a, n);
        const double d = refPointTriangle(foot, a, b, c);
        if (d < 0.05) continue;
        const ZtTriangle tri{toVec(a), toVec(b), toVec(c)};
        const ZtLine line{toVec(x), toVec(n)};
        Contact r;
        f32 t;
        EXPECT_FALSE(contactTriangleLine(&tri, &line, &r, &t)) << i;
        EXPECT_NEAR(r.distance, d, 1e-3 * (1 + d)) << i;
        EXPECT_EQ(r.hit, 0);
        ++checked;
    }
    EXPECT_GT(checked, 30);
}

// --- Two triangles. -----------------------------------------------------------

namespace {

// Distance of two triangles that do not cross: the smallest of the vertex-
// triangle and edge-edge distances, each found by search.
double refTriangleTriangle(const ztref::V* a, const ztref::V* b) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, refPointTriangle(a[i], b[0], b[1], b[2]));
        best = std::min(best, refPointTriangle(b[i], a[0], a[1], a[2]));
        for (int j = 0; j < 3; ++j)
            best = std::min(best, ztref::distPathPath(ztref::segmentPath(a[i], a[(i + 1) % 3]),
                                                      ztref::segmentPath(b[j], b[(j + 1) % 3])));
    }
    return best;
}

ZtTriangle makeTri(const ztref::V* v) { return {toVec(v[0]), toVec(v[1]), toVec(v[2])}; }

} // namespace

TEST(ZtCollisionTriangleTriangleTest, MatchesSearchReference) {
    ztref::Rng rng(3119);
    int checked = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        ztref::V a[3] = {rng.point(1.5), rng.point(1.5), rng.point(1.5)};
        const ztref::V shift = rng.direction() * rng.uniform(1.0, 4.0);
        ztref::V b[3] = {rng.point(1.5) + shift, rng.point(1.5) + shift, rng.point(1.5) + shift};
        const double d = refTriangleTriangle(a, b);
        if (d < 0.05) continue; // possibly crossing: no distance to compare
        const ZtTriangle ta = makeTri(a), tb = makeTri(b);
        Contact ca = marked(), cb = marked();
        contactTriangleTriangle(&ta, &tb, &ca, &cb);
        EXPECT_NEAR(ca.distance, d, 2e-4 * (1 + d)) << i;
        EXPECT_EQ(cb.distance, ca.distance);
        // The points lie on their triangles and are `distance` apart.
        EXPECT_LT(refPointTriangle(toRef(ca.point), a[0], a[1], a[2]), 1e-4) << i;
        EXPECT_LT(refPointTriangle(toRef(cb.point), b[0], b[1], b[2]), 1e-4) << i;
        EXPECT_NEAR((cb.point - ca.point).length(), ca.distance, 1e-5f);
        expectVec(ca.normal, (cb.point - ca.point) * (1.f / ca.distance), 1e-5f, "a toward b");
        expectVec(cb.normal, -ca.normal, 0, "opposite");
        EXPECT_EQ(ca.hit, 0);
        EXPECT_EQ(ca.t, 0.f);
        ++checked;
    }
    EXPECT_GT(checked, randomShare(100));
}

TEST(ZtCollisionTriangleTriangleTest, HandWorkedCases) {
    const ztref::V big[3] = {{-10, -10, 0}, {10, -10, 0}, {0, 10, 0}};
    struct Case {
        const char* name;
        ztref::V a[3];
        ztref::V b[3];
        double distance;
    } cases[] = {
        // Small triangle hovering over the big one's interior, parallel.
        {"hovering", {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}, {big[0], big[1], big[2]}, 2},
        {"below", {{0, 0, -3}, {1, 0, -3}, {0, 1, -3}}, {big[0], big[1], big[2]}, 3},
        {"sharing a vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {-1, 0, 0}, {0, 0, 1}}, 0},
        {"edge over edge", {{0, 0, 1}, {2, 0, 1}, {1, 1, 1}}, {{1, -1, 1}, {1, 1, 1}, {1, 0, 0}}, 0},
        {"collapsed to a segment", {{0, 0, 2}, {1, 0, 2}, {1, 0, 2}}, {big[0], big[1], big[2]}, 2},
        {"collapsed to a point", {{3, 0, 5}, {3, 0, 5}, {3, 0, 5}}, {big[0], big[1], big[2]}, 5},
        {"crossing", {{0, 0, -1}, {0, 0, 1}, {1, 5, 0}}, {big[0], big[1], big[2]}, 0},
    };
    for (const Case& c : cases) {
        const ZtTriangle ta = makeTri(c.a), tb = makeTri(c.b);
        Contact ca, cb;
        contactTriangleTriangle(&ta, &tb, &ca, &cb);
        EXPECT_NEAR(ca.distance, c.distance, 1e-5) << c.name;
        EXPECT_EQ(ca.hit, u8(c.distance == 0)) << c.name;
        EXPECT_EQ(cb.hit, ca.hit) << c.name;
        expectFinite(ca);
        expectFinite(cb);
        if (c.distance > 0) {
            // Parallel or point over a face: the face normal, opposite signs.
            EXPECT_NEAR(std::fabs(ca.normal.z), 1, 1e-5f) << c.name;
            EXPECT_EQ(cb.normal, -ca.normal) << c.name;
        }
    }
    // With both records null nothing happens.
    const ZtTriangle ta = makeTri(cases[0].a), tb = makeTri(cases[0].b);
    contactTriangleTriangle(&ta, &tb, nullptr, nullptr);
}

TEST(ZtCollisionTriangleTriangleTest, HugeTriangleLosesOnlyItsFaceTest) {
    // b has an edge of 10^6: its face is not tested, so a's vertex over b's
    // middle is only measured against b's edges; b's vertices against a's
    // face and the edge pairs decide.
    const ZtTriangle a{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    const ZtTriangle huge{{-500000, -10, 0}, {500000, -10, 0}, {0, 500000, 0}};
    Contact ca, cb;
    contactTriangleTriangle(&a, &huge, &ca, &cb);
    EXPECT_GT(ca.distance, 5.f) << "the face gap of 1 is not seen";
    expectFinite(ca);
    // The same pair with a face-tested b gives the true gap.
    const ZtTriangle big{{-5000, -10, 0}, {5000, -10, 0}, {0, 5000, 0}};
    contactTriangleTriangle(&a, &big, &ca, &cb);
    EXPECT_NEAR(ca.distance, 1, 1e-5f);
}
