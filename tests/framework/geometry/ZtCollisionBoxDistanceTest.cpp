// Distance primitives of boxes and triangles: random cases against a
// double-precision search over the two shapes, and hand-worked cases for
// the features each primitive examines (face regions, ties, corner regions
// of a triangle), parallel and degenerate inputs.

#include "framework/geometry/ZtCollisionBox.h"
#include "ZtBoxDistanceReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ztref::toV;
using ztref::toZt;
using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
const ZtAABB kUnit = {v3(0, 0, 0), v3(1, 1, 1)};
constexpr f32 kFloatMax = 3.4028235e38f;

ZtAABB randomBox(ztref::Rng& rng) {
    const V c = rng.point(2);
    const V h(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2));
    return {toZt(c - h), toZt(c + h)};
}

// A unit direction that no slab or box edge takes for parallel: every
// component between 0.01 and 0.999 in magnitude.
V slantedDirection(ztref::Rng& rng) {
    for (;;) {
        const V d = rng.direction();
        const auto ok = [](double c) { return std::fabs(c) >= 0.01 && std::fabs(c) <= 0.999; };
        if (ok(d.x) && ok(d.y) && ok(d.z)) return d;
    }
}

// ---- box against line, ray and segment: random cases ------------------------

// One random case of a box query: the squared distance and parameter
// returned, the path of the line kind in double precision and the box. A
// segment is measured only against the features it examines: `features` is
// the distance to those (negative: the same as the true distance), and
// `margin` how close an end or the point nearest the box centre comes to a
// region boundary.
struct BoxSample {
    f32 distSq;
    f32 t;
    ztref::Path path;
    ztref::Box box;
    double features = -1;
    double margin = 1e300;
};

struct BoxFamily {
    const char* name;
    std::function<BoxSample(ztref::Rng&)> sample;
};

void PrintTo(const BoxFamily& f, std::ostream* os) { *os << f.name; }

std::vector<BoxFamily> boxFamilies() {
    return {
        {"Line",
         [](ztref::Rng& rng) {
             const ZtAABB box = randomBox(rng);
             const ZtLine line{toZt(rng.point(5)), toZt(slantedDirection(rng))};
             BoxSample s{0, -99, ztref::linePath(toV(line.from), toV(line.dir)), ztref::toBox(box)};
             s.distSq = ZtCollision::distSqAABBLine(&box, &line, &s.t);
             return s;
         }},
        {"Ray",
         [](ztref::Rng& rng) {
             const ZtAABB box = randomBox(rng);
             const ZtRay ray{toZt(rng.point(5)), toZt(slantedDirection(rng))};
             BoxSample s{0, -99, ztref::rayPath(toV(ray.from), toV(ray.dir)), ztref::toBox(box)};
             s.distSq = ZtCollision::distSqAABBRay(&box, &ray, &s.t);
             return s;
         }},
        {"Segment",
         [](ztref::Rng& rng) {
             const ZtAABB box = randomBox(rng);
             const V p0 = rng.point(5);
             const ZtLineSegment seg{toZt(p0), toZt(p0 + slantedDirection(rng) * rng.uniform(0.2, 8))};
             BoxSample s{0, -99, ztref::segmentPath(toV(seg.p0), toV(seg.p1)), ztref::toBox(box)};
             s.distSq = ZtCollision::distSqAABBLineSegment(&box, &seg, &s.t);
             s.features = ztref::distSegmentBoxFeatures(toV(seg.p0), toV(seg.p1), s.box, &s.margin);
             return s;
         }},
    };
}

class BoxDistanceRandomTest : public ::testing::TestWithParam<BoxFamily> {};

TEST_P(BoxDistanceRandomTest, AgreesWithASearchAlongThePath) {
    ztref::Rng rng(0xb0d15104u);
    int meeting = 0, apart = 0;
    for (int i = 0; i < randomCases(1500); ++i) {
        const BoxSample s = GetParam().sample(rng);
        const double truth = ztref::distPathBox(s.path, s.box);
        ASSERT_TRUE(std::isfinite(s.distSq));
        // Never below the true distance: every examined feature is a part
        // of the box.
        EXPECT_GE(std::sqrt(s.distSq), truth - 2e-3) << " case " << i;
        double ref = truth;
        if (s.features >= 0 && truth > 1e-3) {
            if (s.margin < 1e-3) continue; // a region single precision may name differently
            ref = s.features;
        }
        EXPECT_NEAR(std::sqrt(s.distSq), ref, 2e-3)
            << GetParam().name << " case " << i << " from " << s.path.o.x << " " << s.path.o.y << " " << s.path.o.z
            << " dir " << s.path.d.x << " " << s.path.d.y << " " << s.path.d.z << " to " << s.path.hi << " box "
            << s.box.lo.x << " " << s.box.lo.y << " " << s.box.lo.z << " - " << s.box.hi.x << " " << s.box.hi.y
            << " " << s.box.hi.z;
        if (s.distSq > 0.f) {
            ++apart;
            // The parameter lies on the path and names a nearest point.
            EXPECT_GE(s.t, s.path.lo - 1e-4) << " case " << i;
            EXPECT_LE(s.t, s.path.hi + 1e-3) << " case " << i;
            const double atT = ztref::distPointBox(s.path.at(s.t), s.box);
            EXPECT_GE(atT, truth - 2e-3) << " case " << i;
            EXPECT_LE(atT, ref + 2e-3) << " case " << i;
        } else {
            ++meeting;
            // The slab entry of the carrier line (not clamped for a ray or
            // segment that starts inside).
            double entry = 0, exit = 0;
            ztref::Path carrier = s.path;
            carrier.lo = -20, carrier.hi = 20;
            ASSERT_TRUE(ztref::boxInterval(carrier, s.box, 0.005, &entry, &exit)) << " case " << i;
            if (exit - entry > 1e-3) {
                EXPECT_NEAR(s.t, entry, 1e-3) << " case " << i;
            }
        }
    }
    EXPECT_GT(meeting, randomShare(30));
    EXPECT_GT(apart, randomShare(100));
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoxDistanceRandomTest, ::testing::ValuesIn(boxFamilies()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- box against line, ray and segment: hand-worked cases --------------------

enum class Kind { LINE, RAY, SEGMENT };

struct BoxCase {
    const char* name;
    Kind kind;
    ZtAABB box;
    ZtVector3 a, b; // from and dir, or p0 and p1
    f32 distSq;
    f32 t;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

std::vector<BoxCase> boxCases() {
    const ZtVector3 x = v3(1, 0, 0), nx = v3(-1, 0, 0), y = v3(0, 1, 0);
    const ZtAABB flat = {v3(0, 0, 0), v3(1, 0, 1)};
    const ZtAABB point = {v3(1, 1, 1), v3(1, 1, 1)};
    return {
        {"LineThroughTheBoxGivesZeroAndEntry", Kind::LINE, kUnit, v3(-2, .5f, .5f), x, 0.f, 2.f},
        // Only the edges of the two x faces are examined; the first of the
        // two top edges across the line (x min, y max) supplies t.
        {"LineAboveTheTopFace", Kind::LINE, kUnit, v3(-5, 1.5f, .5f), x, 0.25f, 5.f},
        // Along z only the edges of the z faces count; the first of them at the
        // smallest distance (edge 0, met at z = 1) supplies t.
        {"LineBesideACornerEdge", Kind::LINE, kUnit, v3(2, 2, -3), v3(0, 0, 1), 2.f, 4.f},
        {"LineAboveAFlatBox", Kind::LINE, flat, v3(-1, 2, .5f), x, 4.f, 1.f},
        {"LineNextToAPointBox", Kind::LINE, point, v3(0, 2, 1), x, 1.f, 1.f},
        // Edges parallel to the line are not examined: the x-max edge across
        // the line supplies t, not the parallel top edge that comes first.
        {"LineAboveATopEdgeGoingBack", Kind::LINE, kUnit, v3(5, 1.5f, 1), nx, 0.25f, 4.f},
        // A zero direction examines all twelve edges from the point `from`.
        {"LineWithZeroDirectionMeasuresToTheEdges", Kind::LINE, kUnit, v3(.5f, 3, .5f), v3(0, 0, 0), 4.25f, 0.f},
        {"RayThroughTheBox", Kind::RAY, kUnit, v3(.5f, .5f, -4), v3(0, 0, 1), 0.f, 4.f},
        {"RayFromInsideHasNegativeEntry", Kind::RAY, kUnit, v3(.5f, .5f, .25f), v3(0, 0, 1), 0.f, -0.25f},
        {"RayAboveTopFacePointingAway", Kind::RAY, kUnit, v3(.5f, 1.5f, .5f), y, 0.25f, 0.f},
        {"RayFromAnEdgeRegionPointingAway", Kind::RAY, kUnit, v3(2, 2, .5f), v3(0.6f, 0.8f, 0), 2.f, 0.f},
        {"RayPassingACornerEdge", Kind::RAY, kUnit, v3(2, 2, -3), v3(0, 0, 1), 2.f, 4.f},
        // Edges 8 (x = 0) and 9 (x = 1) tie; the lower number wins.
        {"RayGoingPastTheBoxFromBehind", Kind::RAY, kUnit, v3(3, 1.5f, .5f), nx, 0.25f, 3.f},
        {"SegmentThroughTheBox", Kind::SEGMENT, kUnit, v3(-1, .5f, .5f), v3(3, .5f, .5f), 0.f, 1.f},
        // Both ends beyond the same face: the end nearer to its plane.
        {"SegmentInOneFaceRegionNearerP0", Kind::SEGMENT, kUnit, v3(.2f, 1.5f, .5f), v3(.8f, 2.5f, .5f), 0.25f,
         0.f},
        {"SegmentInOneFaceRegionNearerP1", Kind::SEGMENT, kUnit, v3(.2f, 2.5f, .5f), v3(.8f, 1.5f, .5f), 0.25f,
         1.16619038f},
        {"SegmentInOneFaceRegionTieTakesP1", Kind::SEGMENT, kUnit, v3(.2f, 1.5f, .2f), v3(.8f, 1.5f, .8f), 0.25f,
         0.84852814f},
        {"SegmentInOneEdgeRegion", Kind::SEGMENT, kUnit, v3(3, 2, .2f), v3(2, 3, .8f), 4.5f, 0.76811457f},
        {"SegmentInOneCornerRegion", Kind::SEGMENT, kUnit, v3(2, 2, 2), v3(3, 3, 3), 3.f, 0.f},
        {"SegmentAcrossTwoFaceRegions", Kind::SEGMENT, kUnit, v3(-1, 1.5f, .5f), v3(2, 1.5f, .5f), 0.25f, 1.f},
        {"SegmentPassingAnEdge", Kind::SEGMENT, kUnit, v3(0, 3, .5f), v3(3, 0, .5f), 0.5f, 2.12132034f},
        {"PointSegmentOutside", Kind::SEGMENT, kUnit, v3(1.5f, .5f, .5f), v3(1.5f, .5f, .5f), 0.25f, 0.f},
        {"PointSegmentInACorner", Kind::SEGMENT, kUnit, v3(2, 2, 2), v3(2, 2, 2), 3.f, 0.f},
        {"PointSegmentOnTheSurface", Kind::SEGMENT, kUnit, v3(1, .5f, .5f), v3(1, .5f, .5f), 0.f, 0.f},
        {"FarApartSegment", Kind::SEGMENT, kUnit, v3(1001, .5f, .5f), v3(2000, .5f, .5f), 1e6f, 0.f},
    };
}

class BoxDistanceCaseTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxDistanceCaseTest, GivesTheStatedDistanceAndParameter) {
    const BoxCase& c = GetParam();
    f32 t = -99.f, d = 0.f;
    switch (c.kind) {
    case Kind::LINE: {
        const ZtLine l{c.a, c.b};
        d = ZtCollision::distSqAABBLine(&c.box, &l, &t);
        EXPECT_EQ(ZtCollision::distSqAABBLine(&c.box, &l), d);
        break;
    }
    case Kind::RAY: {
        const ZtRay r{c.a, c.b};
        d = ZtCollision::distSqAABBRay(&c.box, &r, &t);
        EXPECT_EQ(ZtCollision::distSqAABBRay(&c.box, &r), d);
        break;
    }
    case Kind::SEGMENT: {
        const ZtLineSegment s{c.a, c.b};
        d = ZtCollision::distSqAABBLineSegment(&c.box, &s, &t);
        EXPECT_EQ(ZtCollision::distSqAABBLineSegment(&c.box, &s), d);
        break;
    }
    }
    if (c.distSq == 0.f)
        EXPECT_EQ(d, 0.f);
    else
        EXPECT_NEAR(d, c.distSq, 1e-5f * c.distSq);
    EXPECT_NEAR(t, c.t, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoxDistanceCaseTest, ::testing::ValuesIn(boxCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZtCollisionBoxDistanceTest, SegmentIsMeasuredOnlyAgainstTheFeaturesItExamines) {
    // p0 lies in the edge region (x min, y min), p1 in the corner region
    // (x max, y max, z max), and the point nearest the box centre in p0's
    // region too. The segment passes closest to a box edge that
    // borders none of those regions, so the distance found is larger than
    // the true one (and a capsule of radius 0.2 on this axis is reported
    // apart although it reaches into the box).
    const ZtAABB tall = {v3(0, 0, 0), v3(1, 1, 4)};
    const ZtLineSegment seg{v3(-.75f, -1.75f, 1.75f), v3(1.75f, 2, 6.75f)};
    const ztref::Box box = ztref::toBox(tall);
    double margin = 1e300;
    const double features = ztref::distSegmentBoxFeatures(toV(seg.p0), toV(seg.p1), box, &margin);
    const double truth = ztref::distPathBox(ztref::segmentPath(toV(seg.p0), toV(seg.p1)), box);
    ASSERT_GT(margin, 0.01);
    ASSERT_GT(features, truth + 0.25);
    f32 t = -1;
    const f32 d = ZtCollision::distSqAABBLineSegment(&tall, &seg, &t);
    EXPECT_NEAR(std::sqrt(d), features, 1e-4);
    EXPECT_GT(t, 0.f);
    EXPECT_LE(ztref::distPointBox(ztref::segmentPath(toV(seg.p0), toV(seg.p1)).at(t), box), features + 1e-3);
    const ZtCapsule capsule{seg.p0, seg.p1, 0.2f};
    EXPECT_FALSE(ZtCollision::testCapsuleAABB(&capsule, &tall));
}

// ---- triangle against point ---------------------------------------------------

ZtTriangle triangle(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c) { return {a, b, c}; }

// Smallest cosine of the three corners (negative: an obtuse corner).
double smallestCornerCosine(const V& a, const V& b, const V& c) {
    const auto cosAt = [](const V& p, const V& q, const V& r) {
        return ztref::dot(ztref::unit(q - p), ztref::unit(r - p));
    };
    return std::min({cosAt(a, b, c), cosAt(b, c, a), cosAt(c, a, b)});
}

double triangleArea(const V& a, const V& b, const V& c) { return 0.5 * ztref::len(ztref::cross(b - a, c - a)); }

TEST(ZtCollisionBoxDistanceTest, TrianglePointIsExactForAcuteTrianglesAndNeverLow) {
    ztref::Rng rng(0x7219f104u);
    int acute = 0, obtuse = 0;
    for (int i = 0; i < 400; ++i) {
        const V a = rng.point(3), b = rng.point(3), c = rng.point(3);
        if (triangleArea(a, b, c) < 0.3) continue;
        const ZtTriangle tri = triangle(toZt(a), toZt(b), toZt(c));
        const V p = (a + b + c) * (1.0 / 3) + rng.point(4);
        const ZtVector3 pz = toZt(p);
        const double ref = ztref::distPointTriangle(toV(pz), toV(tri.p0), toV(tri.p1), toV(tri.p2));
        const f32 d = ZtCollision::distSqTrianglePoint(&tri, &pz);
        const double cosine = smallestCornerCosine(a, b, c);
        // A corner region measures to the corner itself: exact when no
        // corner is obtuse, otherwise never below the true distance.
        if (cosine > 0.02) {
            EXPECT_NEAR(std::sqrt(d), ref, 1e-3) << "case " << i;
            ++acute;
        } else {
            EXPECT_GE(std::sqrt(d), ref - 1e-3) << "case " << i;
            ++obtuse;
        }
    }
    EXPECT_GT(acute, 40);
    EXPECT_GT(obtuse, 40);
}

TEST(ZtCollisionBoxDistanceTest, TrianglePointMeasuresTheFeatureOfItsRegion) {
    // Right triangle in the z = 0 plane: p0 at the right angle.
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0));
    // An obtuse triangle: the corner at p1 has an angle over 90 degrees.
    const ZtTriangle blunt = triangle(v3(0, 0, 0), v3(2, 0, 0), v3(3, 1, 0));
    const ZtTriangle flat = triangle(v3(0, 0, 0), v3(1, 0, 0), v3(3, 0, 0));
    const ZtTriangle point = triangle(v3(1, 1, 1), v3(1, 1, 1), v3(1, 1, 1));
    const struct {
        const char* name;
        const ZtTriangle* tri;
        ZtVector3 p;
        f32 distSq;
    } cases[] = {
        {"Inside: height over the plane", &tri, v3(1, 1, 3), 9.f},
        {"Inside, below the plane", &tri, v3(1, 1, -2), 4.f},
        {"On an edge", &tri, v3(2, 0, 0), 0.f},
        {"Beyond edge p0-p1", &tri, v3(2, -1, 1), 2.f},
        {"Beyond edge p2-p0", &tri, v3(-2, 1, 0), 4.f},
        {"Beyond edge p1-p2", &tri, v3(3, 3, 0), 2.f},
        {"Corner region of p0", &tri, v3(-1, -2, 0), 5.f},
        {"Corner region of p1", &tri, v3(6, -1, 0), 5.f},
        {"Corner region of p2", &tri, v3(-1, 6, 2), 9.f},
        // In the corner region of an obtuse corner the corner is measured
        // although the edge p0-p1 is nearer (1.0 + 0.25).
        {"Obtuse corner region measures to the corner", &blunt, v3(1.8f, -1, .5f), 1.29f},
        // No face: measured by the edges.
        {"Collinear triangle", &flat, v3(2, 1, 0), 1.f},
        {"Collinear triangle beyond its end", &flat, v3(5, 0, 0), 4.f},
        {"Triangle collapsed to a point", &point, v3(1, 3, 1), 4.f},
        {"Far apart", &tri, v3(1, 1, 5000), 25e6f},
    };
    for (const auto& c : cases) {
        const f32 d = ZtCollision::distSqTrianglePoint(c.tri, &c.p);
        if (c.distSq == 0.f)
            EXPECT_EQ(d, 0.f) << c.name;
        else
            EXPECT_NEAR(d, c.distSq, 1e-5f * c.distSq) << c.name;
    }
}

// ---- triangle against segment ----------------------------------------------------

// Region of p against the triangle from double-precision weights: bit 1
// beyond p0-p1, 2 beyond p2-p0, 4 beyond p1-p2. `margin` receives how far the
// nearest weight is from 0.
u32 regionOf(const V& p, const V& a, const V& b, const V& c, double* margin) {
    const V e1 = b - a, e2 = c - a, r = p - a;
    const double d11 = ztref::dot(e1, e1), d12 = ztref::dot(e1, e2), d22 = ztref::dot(e2, e2);
    const double r1 = ztref::dot(r, e1), r2 = ztref::dot(r, e2);
    const double den = d11 * d22 - d12 * d12;
    const double w1 = (r1 * d22 - r2 * d12) / den, w2 = (r2 * d11 - r1 * d12) / den, w0 = 1 - w1 - w2;
    *margin = std::min({std::fabs(w0), std::fabs(w1), std::fabs(w2)});
    return (w2 < 0 ? 1u : 0u) | (w1 < 0 ? 2u : 0u) | (w0 < 0 ? 4u : 0u);
}

TEST(ZtCollisionBoxDistanceTest, TriangleSegmentAgreesWithTheFeaturesItNames) {
    ztref::Rng rng(0x5e97104u);
    int crossing = 0, apart = 0, exact = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        const V a = rng.point(3), b = rng.point(3), c = rng.point(3);
        if (triangleArea(a, b, c) < 0.5) continue;
        const ZtTriangle tri = triangle(toZt(a), toZt(b), toZt(c));
        const V centre = (a + b + c) * (1.0 / 3);
        const ZtLineSegment seg{toZt(centre + rng.point(4)), toZt(centre + rng.point(4))};
        const V p0 = toV(seg.p0), p1 = toV(seg.p1);
        const V A = toV(tri.p0), B = toV(tri.p1), C = toV(tri.p2);
        const V n = ztref::unit(ztref::cross(B - A, C - A));
        const double h0 = ztref::dot(p0 - A, n), h1 = ztref::dot(p1 - A, n);
        const ztref::Path path = ztref::segmentPath(p0, p1);
        f32 t = -99.f;
        const f32 d = ZtCollision::distSqTriangleLineSegment(&tri, &seg, &t);
        ASSERT_TRUE(std::isfinite(d));
        const double truth = ztref::distPathTriangle(path, A, B, C);
        // Never below the true distance.
        EXPECT_GE(std::sqrt(d), truth - 1e-3) << "case " << i;
        if (std::fabs(h0 - h1) < 1e-3) continue; // near the parallel threshold
        if ((h0 < 0) != (h1 < 0)) {
            // Crossing the plane: where, and how far inside the triangle.
            const double u = h0 / (h0 - h1);
            const V X = p0 + (p1 - p0) * u;
            const double gap = ztref::distPointTriangle(X, A, B, C);
            double margin;
            const u32 region = regionOf(X, A, B, C, &margin);
            if (region == 0 && margin > 1e-2) {
                EXPECT_EQ(d, 0.f) << "case " << i;
                EXPECT_NEAR(t, u * path.hi, 1e-3) << "case " << i;
                ++crossing;
                continue;
            }
            if (gap < 0.02) continue; // within the edge tolerance of the inside test
        }
        // Apart: the plane distance of each end that projects inside, the
        // edge of the lowest region bit of each end that does not.
        double m0, m1;
        const u32 r0 = regionOf(p0, A, B, C, &m0), r1 = regionOf(p1, A, B, C, &m1);
        if (m0 < 1e-3 || m1 < 1e-3) continue; // on a region boundary
        double expected = 1e300;
        const V* edgeEnds[3][2] = {{&A, &B}, {&C, &A}, {&B, &C}};
        const auto named = [&](u32 r, double h) {
            if (r == 0) return std::fabs(h);
            const int e = (r & 1) ? 0 : ((r & 2) ? 1 : 2);
            return ztref::distPathPath(path, ztref::segmentPath(*edgeEnds[e][0], *edgeEnds[e][1]));
        };
        expected = std::min(named(r0, h0), named(r1, h1));
        EXPECT_NEAR(std::sqrt(d), expected, 1e-3) << "case " << i << " regions " << r0 << " " << r1;
        // t names a segment point at that distance from the triangle.
        EXPECT_GE(t, 0.f);
        EXPECT_LE(t, path.hi + 1e-4);
        EXPECT_GE(ztref::distPointTriangle(path.at(t), A, B, C), truth - 1e-3);
        ++apart;
        if (std::fabs(expected - truth) < 1e-3) ++exact;
    }
    EXPECT_GT(crossing, randomShare(20));
    EXPECT_GT(apart, randomShare(100));
    // Most cases are nearest to a named feature.
    EXPECT_GT(exact, apart / 2);
}

TEST(ZtCollisionBoxDistanceTest, TriangleSegmentHandWorkedCases) {
    const ZtTriangle tri = triangle(v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0));
    const ZtTriangle flat = triangle(v3(0, 0, 0), v3(1, 0, 0), v3(3, 0, 0));
    const struct {
        const char* name;
        const ZtTriangle* tri;
        ZtLineSegment seg;
        f32 distSq;
        f32 t;
    } cases[] = {
        {"Crossing the interior", &tri, {v3(1, 1, 3), v3(1, 1, -1)}, 0.f, 3.f},
        {"Crossing slanted", &tri, {v3(0, 1, 2), v3(2, 1, -2)}, 0.f, 2.23606798f},
        // The inside test allows -0.01 unnormalised: 0.002 beyond an edge
        // of length 4 (-0.008) still crosses; 0.003 (-0.012) does not.
        {"Crossing just outside an edge", &tri, {v3(1, -.0020f, 1), v3(1, -.0020f, -1)}, 0.f, 1.f},
        {"Missing just outside an edge", &tri, {v3(1, -.0030f, 1), v3(1, -.0030f, -1)}, 9e-6f, 1.f},
        {"Both ends above the interior", &tri, {v3(1, 1, 2), v3(2, 1, 1)}, 1.f, 1.41421356f},
        {"Both ends above, a tie keeps p0", &tri, {v3(1, 1, 1), v3(2, 1, 1)}, 1.f, 0.f},
        // In the plane, outside: the edges named by the ends' regions.
        {"In the plane beside an edge", &tri, {v3(-1, 1, 0), v3(-1, 3, 0)}, 1.f, 0.f},
        {"In the plane beyond a corner", &tri, {v3(5, -1, 0), v3(5, 1, 0)}, 1.f, 1.f},
        {"One end above, one beyond an edge", &tri, {v3(1, 1, 1), v3(1, -3, 1)}, 1.f, 0.f},
        {"Point segment above the interior", &tri, {v3(1, 1, 2), v3(1, 1, 2)}, 4.f, 0.f},
        {"Point segment beyond an edge", &tri, {v3(2, -1, 0), v3(2, -1, 0)}, 1.f, 0.f},
        {"Collinear triangle measured by its edges", &flat, {v3(2, 1, -1), v3(2, 1, 1)}, 1.f, 1.f},
        {"Far apart", &tri, {v3(1, 1, 1000), v3(1, 1, 2000)}, 1e6f, 0.f},
    };
    for (const auto& c : cases) {
        f32 t = -99.f;
        const f32 d = ZtCollision::distSqTriangleLineSegment(c.tri, &c.seg, &t);
        if (c.distSq == 0.f)
            EXPECT_EQ(d, 0.f) << c.name;
        else
            EXPECT_NEAR(d, c.distSq, 1e-5f * c.distSq) << c.name;
        EXPECT_NEAR(t, c.t, 1e-4f) << c.name;
        EXPECT_EQ(ZtCollision::distSqTriangleLineSegment(c.tri, &c.seg), d) << c.name;
    }
}

} // namespace
