#include "framework/geometry/ZtGeomKernels.h"

#include "framework/geometry/ZtCollision.h"
#include "tests/framework/geometry/ZtCollisionReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ZtCollision;

namespace {

ZtPlane makePlane(f32 nx, f32 ny, f32 nz, f32 d) {
    ZtPlane p;
    p.normal = ZtVector3(nx, ny, nz);
    p.d = d;
    return p;
}

ZtVector3 toVec(const ztref::V& v) { return ZtVector3(f32(v.x), f32(v.y), f32(v.z)); }
ztref::V toRef(const ZtVector3& v) { return {v.x, v.y, v.z}; }

// Barycentric coordinates of the origin in the tetrahedron, by Cramer's rule
// in double precision.
bool originInsideReference(const ztref::V& a, const ztref::V& b, const ztref::V& c, const ztref::V& d,
                           double* margin) {
    using ztref::cross;
    using ztref::dot;
    const ztref::V p = ztref::V(0, 0, 0);
    const double vol = dot(b - a, cross(c - a, d - a));
    const double wa = dot(b - p, cross(c - p, d - p)) / vol;
    const double wb = dot(p - a, cross(c - a, d - a)) / vol;
    const double wc = dot(b - a, cross(p - a, d - a)) / vol;
    const double wd = dot(b - a, cross(c - a, p - a)) / vol;
    *margin = std::min(std::min(std::fabs(wa), std::fabs(wb)), std::min(std::fabs(wc), std::fabs(wd)));
    return wa > 0 && wb > 0 && wc > 0 && wd > 0;
}

} // namespace

TEST(ZtGeomKernelsTest, IntersectPlanePlaneCases) {
    ZtLine untouched{ZtVector3(9, 9, 9), ZtVector3(8, 8, 8)};
    ZtLine out = untouched;
    const ZtPlane x2 = makePlane(1, 0, 0, -2);
    const ZtPlane y3 = makePlane(0, 1, 0, -3);
    EXPECT_FALSE(intersectPlanePlane(&x2, &x2, &out)) << "equal normals";
    EXPECT_EQ(out.from, untouched.from);
    EXPECT_EQ(out.dir, untouched.dir);
    const ZtPlane almost = makePlane(std::sqrt(1.f - 1e-8f), 1e-4f, 0, 5);
    EXPECT_FALSE(intersectPlanePlane(&x2, &almost, &out)) << "cosine above 0.99999988";

    ASSERT_TRUE(intersectPlanePlane(&x2, &y3, &out));
    EXPECT_EQ(out.dir, ZtVector3(0, 0, 1));
    EXPECT_EQ(out.from, ZtVector3(2, 3, 0));
    EXPECT_EQ(out.from.w, 0.f);

    const ZtPlane flipped = makePlane(-1, 0, 0, 1);
    ASSERT_TRUE(intersectPlanePlane(&x2, &flipped, &out)) << "opposite normals pass";
    EXPECT_LT(out.dir.length(), 1e-6f);
}

TEST(ZtGeomKernelsTest, IntersectPlanePlaneLiesOnBothPlanes) {
    ztref::Rng rng(41);
    for (int i = 0; i < 500; ++i) {
        const ztref::V na = rng.direction(), nb = rng.direction();
        if (ztref::dot(na, nb) > 0.95) continue;
        const double da = rng.uniform(-5, 5), db = rng.uniform(-5, 5);
        const ZtPlane a = makePlane(f32(na.x), f32(na.y), f32(na.z), f32(da));
        const ZtPlane b = makePlane(f32(nb.x), f32(nb.y), f32(nb.z), f32(db));
        ZtLine line;
        ASSERT_TRUE(intersectPlanePlane(&a, &b, &line));
        const ztref::V dir = toRef(line.dir);
        const double scale = ztref::dot(dir, dir);
        EXPECT_NEAR(ztref::dot(dir, na), 0, 1e-5);
        EXPECT_NEAR(ztref::dot(dir, nb), 0, 1e-5);
        // from / |dir|^2 is the point of the line nearest the origin.
        const ztref::V p = toRef(line.from) * (1.0 / scale);
        EXPECT_NEAR(ztref::dot(na, p) + da, 0, 1e-3) << i;
        EXPECT_NEAR(ztref::dot(nb, p) + db, 0, 1e-3) << i;
        EXPECT_NEAR(ztref::dot(p, dir), 0, 1e-3) << "nearest the origin";
    }
}

TEST(ZtGeomKernelsTest, ClipPolygonPlaneCases) {
    const ZtVector3 square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    struct Case {
        const char* name;
        ZtPlane plane;
        std::vector<ZtVector3> points;
        std::vector<f32> distances;
    } cases[] = {
        {"x >= 1", makePlane(1, 0, 0, -1), {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}}, {0, 1, 1, 0}},
        {"x <= 1", makePlane(-1, 0, 0, 1), {{0, 2, 0}, {0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, {1, 1, 0, 0}},
        {"x >= 0", makePlane(1, 0, 0, 0), {{0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}}, {0, 0, 2, 2}},
        {"x >= 5", makePlane(1, 0, 0, -5), {}, {}},
        // A corner cut: five points out of four, starting with the last one.
        {"x + y >= 1", makePlane(0.70710677f, 0.70710677f, 0, -0.70710677f),
         {{0, 2, 0}, {0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}},
         {0.70710677f, 0, 0, 0.70710677f, 2.1213203f}},
    };
    for (const Case& c : cases) {
        ZtVector3 out[8];
        f32 dist[8];
        u32 count = 99;
        const bool result = clipPolygonPlane(&c.plane, square, 4, out, dist, &count);
        EXPECT_EQ(result, !c.points.empty()) << c.name;
        ASSERT_EQ(count, c.points.size()) << c.name;
        for (u32 i = 0; i < count; ++i) {
            EXPECT_NEAR(out[i].x, c.points[i].x, 1e-6f) << c.name << " point " << i;
            EXPECT_NEAR(out[i].y, c.points[i].y, 1e-6f) << c.name << " point " << i;
            EXPECT_EQ(out[i].w, 0.f);
            EXPECT_NEAR(dist[i], c.distances[i], 1e-6f) << c.name << " distance " << i;
        }
    }
    u32 count = 7;
    ZtVector3 out[8];
    EXPECT_FALSE(clipPolygonPlane(&cases[0].plane, square, 0, out, nullptr, &count));
    EXPECT_EQ(count, 0u);
}

TEST(ZtGeomKernelsTest, ClipPolygonPlaneKeepsTheInnerSideOfRandomPolygons) {
    ztref::Rng rng(7);
    for (int iter = 0; iter < 300; ++iter) {
        // Convex polygon: points on a circle in the z = 0 plane.
        const u32 n = 3 + u32(rng.next() % 6);
        std::vector<ZtVector3> poly(n);
        for (u32 i = 0; i < n; ++i) {
            const double a = 2 * 3.141592653589793 * (i + rng.uniform(0.1, 0.9)) / n;
            poly[i] = ZtVector3(f32(std::cos(a)), f32(std::sin(a)), 0);
        }
        const ztref::V dir = rng.direction();
        const ztref::V nrm = ztref::unit(ztref::V(dir.x, dir.y, 0.0));
        const ZtPlane plane = makePlane(f32(nrm.x), f32(nrm.y), 0, f32(rng.uniform(-1.2, 1.2)));
        std::vector<ZtVector3> out(n + 1);
        std::vector<f32> dist(n + 1);
        u32 count = 0;
        clipPolygonPlane(&plane, poly.data(), n, out.data(), dist.data(), &count);
        ASSERT_LE(count, n + 1);
        // Reference area: the clipped area by sampling a grid.
        double inside = 0, total = 0;
        const int grid = 120;
        for (int gx = 0; gx < grid; ++gx)
            for (int gy = 0; gy < grid; ++gy) {
                const double x = -1 + 2 * (gx + 0.5) / grid, y = -1 + 2 * (gy + 0.5) / grid;
                auto inPoly = [&](const std::vector<ZtVector3>& p, u32 m) {
                    if (m < 3) return false;
                    for (u32 i = 0; i < m; ++i) {
                        const ZtVector3& a = p[i];
                        const ZtVector3& b = p[(i + 1) % m];
                        if ((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) < 0) return false;
                    }
                    return true;
                };
                const bool keep = inPoly(poly, n) && nrm.x * x + nrm.y * y + plane.d >= 0;
                total += keep;
                inside += keep && inPoly(out, count);
            }
        // Every sample of the kept part lies in the output polygon (up to the
        // samples on its border).
        EXPECT_GE(inside, total - grid * 0.1) << iter;
        for (u32 i = 0; i < count; ++i) {
            const f32 d = ZtVector3(plane.normal).dot(out[i]) + plane.d;
            EXPECT_GE(d, -1e-5f);
            EXPECT_NEAR(dist[i], d, 1e-5f);
        }
    }
}

TEST(ZtGeomKernelsTest, SeparateIntervalsCases) {
    struct Case {
        f32 a0, a1, b0, b1;
        u32 result;
        f32 value;
        u8 side;
    } cases[] = {
        {0, 1, 2, 3, INTERVALS_APART, 1, 1},
        {2, 3, 0, 1, INTERVALS_APART, 1, 0},
        {0, 1, 1, 2, INTERVALS_APART, 0, 1}, // touching is apart with gap 0
        {0, 2, 1, 3, INTERVALS_OVERLAP, -1, 1},
        {1, 3, 0, 2, INTERVALS_OVERLAP, -1, 0},
        {0, 4, 1, 2, INTERVALS_OVERLAP, -2, 0},
        {0, 4, 2, 6, INTERVALS_OVERLAP, -2, 1},
        {0, 4, 1, 3, INTERVALS_OVERLAP, -3, 0}, // tie takes side 0
        {1, 1, 2, 2, INTERVALS_DEGENERATE, 42, 7},
        {0, 3, 0, 3, INTERVALS_DEGENERATE, 42, 7},
    };
    for (const Case& c : cases) {
        f32 value = 42;
        u8 side = 7;
        EXPECT_EQ(separateIntervals(c.a0, c.a1, c.b0, c.b1, &value, &side), c.result)
            << c.a0 << " " << c.a1 << " " << c.b0 << " " << c.b1;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(side, c.side);
    }
}

TEST(ZtGeomKernelsTest, BarycentricTriangleRebuildsTheProjection) {
    ztref::Rng rng(99);
    for (int i = 0; i < 500; ++i) {
        const ztref::V p0 = rng.point(3), p1 = rng.point(3), p2 = rng.point(3), p = rng.point(4);
        const ztref::V n = ztref::cross(p1 - p0, p2 - p0);
        if (ztref::len(n) < 0.5) continue;
        const ZtTriangle tri{toVec(p0), toVec(p1), toVec(p2)};
        const ZtVector3 pf = toVec(p);
        f32 w0, w1, w2;
        const u32 region = barycentricTriangle(&tri, &pf, &w0, &w1, &w2);
        // The projection of p onto the plane, in double.
        const ztref::V un = ztref::unit(n);
        const ztref::V proj = p - un * ztref::dot(p - p0, un);
        const ztref::V rebuilt = p0 * w0 + p1 * w1 + p2 * w2;
        EXPECT_NEAR(ztref::len(rebuilt - proj), 0, 2e-3) << i;
        EXPECT_NEAR(w0 + w1 + w2, 1.f, 1e-5f);
        const u32 expected = (w2 < 0 ? 1u : 0u) | (w1 < 0 ? 2u : 0u) | (w0 < 0 ? 4u : 0u);
        EXPECT_EQ(region, expected);
        EXPECT_NE(region, 7u);
    }
}

TEST(ZtGeomKernelsTest, BarycentricTriangleCases) {
    const ZtTriangle tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        ZtVector3 p;
        u32 region;
        f32 w0, w1, w2;
    } cases[] = {
        {{0.25f, 0.25f, 7}, 0, 0.5f, 0.25f, 0.25f},
        {{0.5f, 0, 0}, 0, 0.5f, 0.5f, 0}, // on an edge
        {{0, 0, 0}, 0, 1, 0, 0},          // on a corner
        {{0.5f, -1, 0}, 1, 1.5f, 0.5f, -1},
        {{-1, 0.5f, 0}, 2, 1.5f, -1, 0.5f},
        {{1, 1, 0}, 4, -1, 1, 1},
        {{-1, -1, 0}, 3, 3, -1, -1},
        {{2, -0.5f, 0}, 5, -0.5f, 2, -0.5f},
    };
    for (const Case& c : cases) {
        f32 w0, w1, w2;
        EXPECT_EQ(barycentricTriangle(&tri, &c.p, &w0, &w1, &w2), c.region) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(w0, c.w0);
        EXPECT_FLOAT_EQ(w1, c.w1);
        EXPECT_FLOAT_EQ(w2, c.w2);
        EXPECT_EQ(barycentricTriangle(&tri, &c.p, nullptr, nullptr, nullptr), c.region);
    }
    // A triangle of zero area answers finite weights.
    const ZtTriangle flat{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const ZtVector3 p(0.5f, 3, 0);
    f32 w0 = -9, w1 = -9, w2 = -9;
    barycentricTriangle(&flat, &p, &w0, &w1, &w2);
    EXPECT_TRUE(std::isfinite(w0) && std::isfinite(w1) && std::isfinite(w2));
}

TEST(ZtGeomKernelsTest, ClassifyPointsTriangleReportsBothPoints) {
    const ZtTriangle tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const ZtVector3 inside(0.2f, 0.2f, 5), mirror(1, 1, 0), corner(-1, -1, 0);
    u32 out[2] = {99, 99};
    EXPECT_EQ(classifyPointsTriangle(out, &tri, &inside, &mirror), 4u);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 4u);
    EXPECT_EQ(classifyPointsTriangle(out, &tri, &mirror, &corner), 3u);
    EXPECT_EQ(out[0], 4u);
}

TEST(ZtGeomKernelsTest, SameSideAsOrigin) {
    const ZtVector3 a(1, 0, 0), b(1, 1, 0), c(1, 0, 1); // plane x = 1
    struct Case {
        ZtVector3 p;
        bool expected;
    } cases[] = {
        {{0.5f, 3, 3}, true},
        {{-4, 0, 0}, true},
        {{2, 0, 0}, false},
        {{1, 5, -5}, false}, // on the plane
    };
    for (const Case& cs : cases) EXPECT_EQ(testSameSideAsOrigin(&a, &b, &c, &cs.p), cs.expected) << cs.p.x;
    // The origin on the plane: never the same side.
    const ZtVector3 a0(0, 0, 0), b0(1, 0, 0), c0(0, 1, 0), p(0, 0, 1);
    EXPECT_FALSE(testSameSideAsOrigin(&a0, &b0, &c0, &p));
    // A tiny (unnormalised) face still decides by sign.
    const ZtVector3 ta(1, 0, 0), tb(1, 1e-5f, 0), tc(1, 0, 1e-5f), tp(0.5f, 0, 0);
    EXPECT_TRUE(testSameSideAsOrigin(&ta, &tb, &tc, &tp));
}

TEST(ZtGeomKernelsTest, OriginInTetrahedronCases) {
    const ZtVector3 a(-1, -1, -1), b(3, -1, -1), c(-1, 3, -1), d(-1, -1, 3);
    EXPECT_TRUE(testOriginInTetrahedron(&a, &b, &c, &d));
    EXPECT_TRUE(testOriginInTetrahedron(&b, &a, &c, &d)) << "either orientation";
    // Shifted so that the origin lies beyond face b c d (x + y + z = 1 after
    // the shift) and inside the other three.
    const ZtVector3 s(0.7f, 0.7f, 0.7f);
    const ZtVector3 as = a - s, bs = b - s, cs = c - s, ds = d - s;
    EXPECT_FALSE(testOriginInTetrahedron(&as, &bs, &cs, &ds));
    // The origin on a face.
    const ZtVector3 fa(0, 0, 0), fb(1, 0, 0), fc(0, 1, 0), fd(0.2f, 0.2f, 1);
    EXPECT_FALSE(testOriginInTetrahedron(&fa, &fb, &fc, &fd));
    // A flat tetrahedron encloses nothing.
    const ZtVector3 pa(-1, -1, 0), pb(1, -1, 0), pc(0, 1, 0), pd(0, 0.1f, 0);
    EXPECT_FALSE(testOriginInTetrahedron(&pa, &pb, &pc, &pd));
}

TEST(ZtGeomKernelsTest, OriginInTetrahedronMatchesVolumeReference) {
    ztref::Rng rng(2024);
    int insideCount = 0;
    for (int i = 0; i < 2000; ++i) {
        const ztref::V a = rng.point(2), b = rng.point(2), c = rng.point(2), d = rng.point(2);
        if (std::fabs(ztref::dot(b - a, ztref::cross(c - a, d - a))) < 0.05) continue;
        double margin = 0;
        const bool expected = originInsideReference(a, b, c, d, &margin);
        if (margin < 1e-3) continue; // too close to a face to judge in single precision
        const ZtVector3 fa = toVec(a), fb = toVec(b), fc = toVec(c), fd = toVec(d);
        EXPECT_EQ(testOriginInTetrahedron(&fa, &fb, &fc, &fd), expected) << i;
        insideCount += expected;
    }
    EXPECT_GT(insideCount, 20) << "the random set covers both answers";
}
