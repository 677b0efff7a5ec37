// Where lines, rays and segments cross the surface of spheres and capsules:
// random cases against a double-precision search for the first (or, from
// inside, the last) point of the path within the shape, and hand-worked
// tangent, parallel, boundary and degenerate cases.

#include "framework/geometry/ZtCollisionTests.h"
#include "ZtCollisionReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::expectVecNear;
using ztrec::sphere;
using ztrec::capsule;
using ztrec::sentinel;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
void expectSameRecord(const Contact& a, const Contact& b, const std::string& what) {
    EXPECT_EQ(a.point, b.point) << what;
    EXPECT_EQ(a.normal, b.normal) << what;
    EXPECT_EQ(a.distance, b.distance) << what;
    EXPECT_EQ(a.t, b.t) << what;
    EXPECT_EQ(a.hit, b.hit) << what;
}

ztref::Round roundOf(const ZtSphere& s) { return ztref::sphere(toV(s.pos), s.r); }
ztref::Round roundOf(const ZtCapsule& c) { return ztref::capsule(toV(c.p0), toV(c.p1), c.r); }

// Checks the two records of a crossing at `point`: onA's normal points into
// the shape, onB's out of it; both unit, both at the same point on the
// surface.
void checkCrossingRecords(const ztref::Round& shape, const Contact& onA, const Contact& onB, const V& point,
                          double tol, const std::string& what) {
    expectVecNear(onA.point, point, tol, what + " onA point");
    expectVecNear(onB.point, point, tol, what + " onB point");
    EXPECT_NEAR(ztref::clearance(shape, toV(onA.point)), 0.0, tol) << what << " point off the surface";
    double s = 0;
    ztref::distPointPath(point, shape.core, &s);
    const V outward = ztref::unit(point - shape.core.at(s));
    expectVecNear(onB.normal, outward, 1e-3, what + " onB normal");
    expectVecNear(onA.normal, -outward, 1e-3, what + " onA normal");
    EXPECT_EQ(onA.distance, 0.f) << what;
    EXPECT_EQ(onB.distance, 0.f) << what;
}

// How deep the path reaches into the shape: the least clearance along it.
double deepest(const ztref::Path& path, const ztref::Round& shape) {
    return ztref::minimizeConvex([&](double t) { return ztref::clearance(shape, path.at(t)); }, path.lo, path.hi);
}

// =============================================================================
// Spheres
// =============================================================================

TEST(ZtCollisionLineTest, RayAgainstRandomSpheres) {
    ztref::Rng rng(0x5eed0123u);
    int entries = 0, exits = 0, misses = 0;
    for (int i = 0; i < 400; ++i) {
        const ZtSphere s = sphere(toZt(rng.point(3)), f32(rng.uniform(0.3, 2)));
        // A third of the rays start inside, a third aim at the sphere.
        const V from = toV(s.pos) + rng.direction() * (s.r * (i % 3 == 0 ? rng.uniform(0, 0.95) : rng.uniform(1.05, 3)));
        const V dir = i % 3 == 1 ? ztref::unit(toV(s.pos) + rng.point(s.r) - from) : rng.direction();
        const ZtRay ray{toZt(from), toZt(dir)};
        const ztref::Round shape = roundOf(s);
        const ztref::Path path = ztref::rayPath(toV(ray.from), toV(ray.dir));
        const double depth = deepest(path, shape);
        const double start = ztref::clearance(shape, toV(ray.from));
        if (std::fabs(depth) < 0.02 || std::fabs(start) < 1e-3) continue; // grazing or starting on the surface
        const std::string what = "case " + std::to_string(i);
        double tIn = 0, tOut = 0;
        const bool reaches = ztref::firstEntry(path, shape, &tIn, &tOut);
        Contact onA = sentinel(), onB = sentinel();
        f32 t = -99;
        ASSERT_EQ(ZtCollision::contactRaySphere(&ray, &s, &t, &onA, &onB), reaches) << what;
        if (!reaches) {
            ++misses;
            EXPECT_EQ(t, -99.f) << what << ": nothing is written on a miss";
            continue;
        }
        // From outside the entry, from inside the exit.
        const double expected = start < 0 ? tOut : tIn;
        (start < 0 ? exits : entries)++;
        EXPECT_NEAR(t, expected, 1e-4 * (1 + expected)) << what;
        checkCrossingRecords(shape, onA, onB, path.at(expected), 2e-4, what);
        EXPECT_EQ(onA.t, t) << what;
        EXPECT_EQ(onB.t, 0.f) << what;
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
    }
    EXPECT_GT(entries, 30);
    EXPECT_GT(exits, 30);
    EXPECT_GT(misses, 30);
}

TEST(ZtCollisionLineTest, LineAgainstRandomSpheres) {
    ztref::Rng rng(0x5eed1123u);
    for (int i = 0; i < 300; ++i) {
        const ZtSphere s = sphere(toZt(rng.point(3)), f32(rng.uniform(0.3, 2)));
        const ZtLine line{toZt(toV(s.pos) + rng.point(3.5)), toZt(rng.direction())};
        const ztref::Round shape = roundOf(s);
        const ztref::Path path = ztref::linePath(toV(line.from), toV(line.dir));
        if (std::fabs(deepest(path, shape)) < 0.02) continue;
        const std::string what = "case " + std::to_string(i);
        double tIn = 0, tOut = 0;
        const bool reaches = ztref::firstEntry(path, shape, &tIn, &tOut);
        Contact onA = sentinel(), onB = sentinel();
        f32 t = -99;
        ASSERT_EQ(ZtCollision::contactLineSphere(&line, &s, &t, &onA, &onB), reaches) << what;
        if (!reaches) continue;
        // Always the entry, also behind the origin.
        EXPECT_NEAR(t, tIn, 1e-4 * (1 + std::fabs(tIn))) << what;
        checkCrossingRecords(shape, onA, onB, path.at(tIn), 2e-4, what);
        EXPECT_EQ(onA.t, t) << what;
        EXPECT_EQ(onA.hit, 2) << what << ": hit is left to the caller";
        EXPECT_EQ(onB.hit, 2) << what;
        EXPECT_EQ(onB.t, 77.f) << what;

        // The near and far sides of the same line.
        Contact a = sentinel(), b = sentinel();
        f32 tSide = 0;
        ASSERT_TRUE(ZtCollision::contactLineSphereSide(&line, &s, false, &tSide, &a, &b)) << what;
        EXPECT_NEAR(tSide, tIn, 1e-4 * (1 + std::fabs(tIn))) << what;
        // Note the record order: the first record carries the outward normal.
        checkCrossingRecords(shape, b, a, path.at(tIn), 2e-4, what + " near side");
        EXPECT_EQ(a.t, tSide);
        EXPECT_EQ(b.t, 0.f);
        EXPECT_EQ(a.hit, 1);
        EXPECT_EQ(b.hit, 1);
        ASSERT_TRUE(ZtCollision::contactLineSphereSide(&line, &s, true, &tSide, &a, &b)) << what;
        EXPECT_NEAR(tSide, tOut, 1e-4 * (1 + std::fabs(tOut))) << what;
        checkCrossingRecords(shape, b, a, path.at(tOut), 2e-4, what + " far side");
        // The ray form of the side query is the same computation.
        const ZtRay asRay{line.from, line.dir};
        f32 tRay = 0;
        ASSERT_TRUE(ZtCollision::contactLineSphereSide(&asRay, &s, true, &tRay, nullptr, nullptr));
        EXPECT_EQ(tRay, tSide);
    }
}

TEST(ZtCollisionLineTest, SegmentAgainstRandomSpheres) {
    ztref::Rng rng(0x5eed2123u);
    int inside = 0, leaving = 0, entering = 0, missing = 0;
    for (int i = 0; i < 500; ++i) {
        const ZtSphere s = sphere(toZt(rng.point(3)), f32(rng.uniform(0.5, 2.5)));
        // Some segments start inside, some end inside too.
        const double reach0 = i % 3 == 0 ? 0.95 : 3.0, reach1 = i % 6 == 0 ? 0.95 : 3.0;
        const ZtLineSegment seg{toZt(toV(s.pos) + rng.direction() * (s.r * rng.uniform(0, reach0))),
                                toZt(toV(s.pos) + rng.direction() * (s.r * rng.uniform(0, reach1)))};
        const ztref::Round shape = roundOf(s);
        const ztref::Path path = ztref::segmentPath(toV(seg.p0), toV(seg.p1));
        const double L = path.hi;
        const double c0 = ztref::clearance(shape, toV(seg.p0)), c1 = ztref::clearance(shape, toV(seg.p1));
        if (L < 0.05 || std::fabs(c0) < 1e-3 || std::fabs(c1) < 1e-3) continue;
        const ztref::Path line = ztref::linePath(toV(seg.p0), path.d);
        if (std::fabs(deepest(line, shape)) < 0.02) continue;
        const std::string what = "case " + std::to_string(i);
        Contact onA = sentinel(), onB = sentinel();
        f32 t = -99;
        const bool result = ZtCollision::contactLineSegmentSphere(&seg, &s, &t, &onA, &onB);
        if (c0 < 0 && c1 < 0) {
            // Wholly inside: p1, how deep it lies, the direction of the segment.
            ++inside;
            ASSERT_TRUE(result) << what;
            EXPECT_NEAR(t, L, 1e-5 * (1 + L)) << what;
            expectVecNear(onA.point, toV(seg.p1), 0, what);
            EXPECT_NEAR(onA.distance, c1, 1e-5) << what;
            EXPECT_EQ(onB.distance, onA.distance) << what;
            expectVecNear(onA.normal, path.d, 1e-5, what);
            expectVecNear(onB.normal, -path.d, 1e-5, what);
            EXPECT_EQ(onA.t, t);
            EXPECT_EQ(onB.t, t);
            continue;
        }
        double tIn = 0, tOut = 0;
        const bool reaches = ztref::firstEntry(path, shape, &tIn, &tOut);
        ASSERT_EQ(result, reaches) << what;
        if (!reaches) {
            ++missing;
            continue;
        }
        // Starting inside: where the segment leaves, measured from p0.
        const double expected = c0 < 0 ? tOut : tIn;
        (c0 < 0 ? leaving : entering)++;
        EXPECT_NEAR(t, expected, 1e-4 * (1 + expected)) << what;
        checkCrossingRecords(shape, onA, onB, path.at(expected), 2e-4, what);
        EXPECT_EQ(onA.t, t) << what;
        EXPECT_EQ(onB.t, t) << what << ": both records carry the parameter";
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
    }
    EXPECT_GT(inside, 10);
    EXPECT_GT(leaving, 30);
    EXPECT_GT(entering, 30);
    EXPECT_GT(missing, 10);
}

TEST(ZtCollisionLineTest, SphereBoundaryCases) {
    const ZtSphere unit = sphere(v3(0, 0, 0), 1);
    struct Case {
        const char* what;
        int kind; // 0 ray, 1 line, 2 segment
        ZtVector3 a, b;  // ray/line: from, dir; segment: p0, p1
        bool result;
        f32 t;
        ZtVector3 point;
    };
    const Case cases[] = {
        {"ray from inside takes the exit", 0, v3(0, 0.5f, 0), v3(1, 0, 0), true, std::sqrt(0.75f),
         v3(std::sqrt(0.75f), 0.5f, 0)},
        {"ray pointing away", 0, v3(2, 0, 0), v3(1, 0, 0), false, 0, v3(0, 0, 0)},
        {"ray ahead of it", 0, v3(-3, 0, 0), v3(1, 0, 0), true, 2, v3(-1, 0, 0)},
        // r^2 - d^2 = 8e-5 is below 1e-4: the half chord is 0.
        {"grazing ray", 0, v3(-3, 0.99996f, 0), v3(1, 0, 0), true, 3, v3(0, 0.99996f, 0)},
        {"ray just wide", 0, v3(-3, 1.0001f, 0), v3(1, 0, 0), false, 0, v3(0, 0, 0)},
        {"ray from the centre", 0, v3(0, 0, 0), v3(0, 0, -1), true, 1, v3(0, 0, -1)},
        {"line behind its origin", 1, v3(3, 0, 0), v3(1, 0, 0), true, -4, v3(-1, 0, 0)},
        {"line from inside", 1, v3(0.5f, 0, 0), v3(1, 0, 0), true, -1.5f, v3(-1, 0, 0)},
        {"grazing line", 1, v3(-3, 0.99996f, 0), v3(1, 0, 0), true, 3, v3(0, 0.99996f, 0)},
        {"segment ending on the surface", 2, v3(-3, 0, 0), v3(-1, 0, 0), true, 2, v3(-1, 0, 0)},
        {"segment ending short of it", 2, v3(-3, 0, 0), v3(-1.01f, 0, 0), false, 0, v3(0, 0, 0)},
        {"segment leaving it", 2, v3(0, 0, 0), v3(0, 3, 0), true, 1, v3(0, 1, 0)},
        {"segment leaving it sideways", 2, v3(0.5f, -0.5f, 0), v3(0.5f, 2.5f, 0), true, 0.5f + std::sqrt(0.75f),
         v3(0.5f, std::sqrt(0.75f), 0)},
        {"segment through it", 2, v3(0, -5, 0), v3(0, 5, 0), true, 4, v3(0, -1, 0)},
        {"segment pointing away", 2, v3(0, 2, 0), v3(0, 5, 0), false, 0, v3(0, 0, 0)},
    };
    for (const Case& k : cases) {
        Contact onA = sentinel(), onB = sentinel();
        f32 t = 0;
        bool result = false;
        if (k.kind == 0) {
            const ZtRay ray{k.a, k.b};
            result = ZtCollision::contactRaySphere(&ray, &unit, &t, &onA, &onB);
        } else if (k.kind == 1) {
            const ZtLine line{k.a, k.b};
            result = ZtCollision::contactLineSphere(&line, &unit, &t, &onA, &onB);
        } else {
            const ZtLineSegment seg{k.a, k.b};
            result = ZtCollision::contactLineSegmentSphere(&seg, &unit, &t, &onA, &onB);
        }
        EXPECT_EQ(result, k.result) << k.what;
        if (!k.result) continue;
        EXPECT_NEAR(t, k.t, 2e-6) << k.what;
        expectVecNear(onA.point, toV(k.point), 2e-6, k.what);
        expectVecNear(onA.normal, -ztref::unit(toV(k.point)), 1e-4, std::string(k.what) + " normal into the sphere");
        expectVecNear(onB.normal, ztref::unit(toV(k.point)), 1e-4, std::string(k.what) + " outward normal");
    }

    // Wholly inside: p1, its depth, normals along the segment.
    const ZtLineSegment within{v3(-0.5f, 0, 0), v3(0, 0.5f, 0)};
    Contact onA, onB;
    f32 t = 0;
    ASSERT_TRUE(ZtCollision::contactLineSegmentSphere(&within, &unit, &t, &onA, &onB));
    EXPECT_FLOAT_EQ(t, std::sqrt(0.5f));
    EXPECT_EQ(onA.point, v3(0, 0.5f, 0));
    EXPECT_FLOAT_EQ(onA.distance, -0.5f);
    EXPECT_FLOAT_EQ(onB.distance, -0.5f);
    expectVecNear(onA.normal, V(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-6, "along the segment");
    expectVecNear(onB.normal, V(-std::sqrt(0.5), -std::sqrt(0.5), 0), 1e-6, "against the segment");
    EXPECT_FLOAT_EQ(onA.t, t);
    EXPECT_FLOAT_EQ(onB.t, t);
    EXPECT_EQ(onA.hit, 1);

    // A sphere of radius 0 is met only through its centre.
    const ZtSphere dot = sphere(v3(1, 1, 1), 0);
    const ZtRay through{v3(-1, 1, 1), v3(1, 0, 0)};
    const ZtRay beside{v3(-1, 1.01f, 1), v3(1, 0, 0)};
    ASSERT_TRUE(ZtCollision::contactRaySphere(&through, &dot, &t, &onA, &onB));
    EXPECT_FLOAT_EQ(t, 2.f);
    EXPECT_FALSE(std::isnan(onA.normal.x));
    EXPECT_FALSE(ZtCollision::contactRaySphere(&beside, &dot, &t, &onA, &onB));

    // A segment of zero length: inside it reports its one point, outside
    // nothing; no output becomes NaN.
    const ZtLineSegment pointInside{v3(0.2f, 0, 0), v3(0.2f, 0, 0)};
    ASSERT_TRUE(ZtCollision::contactLineSegmentSphere(&pointInside, &unit, &t, &onA, &onB));
    EXPECT_EQ(t, 0.f);
    EXPECT_EQ(onA.point, v3(0.2f, 0, 0));
    EXPECT_FLOAT_EQ(onA.distance, -0.8f);
    EXPECT_FALSE(std::isnan(onA.normal.x) || std::isnan(onB.normal.x));
    const ZtLineSegment pointOutside{v3(3, 0, 0), v3(3, 0, 0)};
    EXPECT_FALSE(ZtCollision::contactLineSegmentSphere(&pointOutside, &unit, &t, &onA, &onB));
    // Null outputs are allowed.
    const ZtRay ahead{v3(-3, 0, 0), v3(1, 0, 0)};
    EXPECT_TRUE(ZtCollision::contactRaySphere(&ahead, &unit, nullptr, nullptr, nullptr));
}

// =============================================================================
// Capsules
// =============================================================================

// 1 - |cos| between a direction and a capsule's axis.
double axisAngle(const V& dir, const ZtCapsule& c) {
    return 1 - std::fabs(ztref::dot(ztref::unit(dir), ztref::unit(toV(c.p1) - toV(c.p0))));
}

TEST(ZtCollisionLineTest, SegmentAgainstRandomCapsules) {
    ztref::Rng rng(0x5eed3123u);
    int hits = 0, misses = 0, startsInside = 0;
    for (int i = 0; i < randomCases(500); ++i) {
        const ZtCapsule c = capsule(toZt(rng.point(2.5)), toZt(rng.point(2.5)), f32(rng.uniform(0.3, 1.5)));
        const V mid = (toV(c.p0) + toV(c.p1)) * 0.5;
        // A quarter of the segments start near the axis, inside.
        const V axisPoint = toV(c.p0) + (toV(c.p1) - toV(c.p0)) * rng.uniform(0, 1);
        const V start = i % 4 == 0 ? axisPoint + rng.direction() * (c.r * rng.uniform(0, 0.9)) : mid + rng.point(4);
        const ZtLineSegment seg{toZt(start), toZt(mid + rng.point(4))};
        const ztref::Round shape = roundOf(c);
        const ztref::Path path = ztref::segmentPath(toV(seg.p0), toV(seg.p1));
        const double L = path.hi;
        if (L < 0.05 || axisAngle(path.d, c) < 0.002) continue;
        const double c0 = ztref::clearance(shape, toV(seg.p0));
        if (std::fabs(c0) < 1e-3) continue;
        const std::string what = "case " + std::to_string(i);
        Contact onA = sentinel(), onB = sentinel();
        f32 t = -99;
        const bool result = ZtCollision::contactLineSegmentCapsule(&seg, &c, &t, &onA, &onB);
        if (c0 < 0) {
            // Starting inside: the static query of the pair answers.
            ++startsInside;
            ASSERT_TRUE(result) << what;
            Contact expected = sentinel();
            f32 tStatic = -1;
            ZtCollision::contactCapsuleLineSegment(&c, &seg, &expected, &tStatic);
            EXPECT_EQ(t, tStatic) << what;
            EXPECT_EQ(onB.point, expected.point) << what;
            EXPECT_EQ(onB.normal, expected.normal) << what;
            EXPECT_EQ(onB.distance, expected.distance) << what;
            EXPECT_EQ(onA.point, expected.point) << what;
            EXPECT_EQ(onA.normal, -expected.normal) << what;
            EXPECT_EQ(onA.distance, onB.distance) << what;
            EXPECT_EQ(onA.t, 0.f) << what;
            EXPECT_EQ(onA.hit, 1) << what;
            continue;
        }
        if (std::fabs(deepest(path, shape)) < 0.02) continue;
        double tIn = 0;
        const bool reaches = ztref::firstEntry(path, shape, &tIn);
        if (reaches && (tIn < 1e-3 || tIn > L - 1e-3)) continue; // at an end: a boundary rule decides
        ASSERT_EQ(result, reaches) << what;
        if (!reaches) {
            ++misses;
            continue;
        }
        ++hits;
        EXPECT_NEAR(t, tIn, 2e-4 * (1 + tIn)) << what;
        checkCrossingRecords(shape, onA, onB, path.at(tIn), 5e-4, what);
        EXPECT_EQ(onA.t, t) << what;
        double axial = 0;
        ztref::distPointPath(path.at(tIn), shape.core, &axial);
        EXPECT_NEAR(onB.t, axial, 1e-3) << what << " axis position";
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
    }
    EXPECT_GT(hits, randomShare(50));
    EXPECT_GT(misses, randomShare(50));
    EXPECT_GT(startsInside, randomShare(30));
}

TEST(ZtCollisionLineTest, LineAndRayAgainstRandomCapsules) {
    ztref::Rng rng(0x5eed4123u);
    int rayExits = 0, rayEntries = 0;
    for (int i = 0; i < 400; ++i) {
        const ZtCapsule c = capsule(toZt(rng.point(2.5)), toZt(rng.point(2.5)), f32(rng.uniform(0.3, 1.5)));
        const V mid = (toV(c.p0) + toV(c.p1)) * 0.5;
        // A third of the origins lie near the axis, inside.
        const V axisPoint = toV(c.p0) + (toV(c.p1) - toV(c.p0)) * rng.uniform(0, 1);
        const V from = i % 3 == 0 ? axisPoint + rng.direction() * (c.r * rng.uniform(0, 0.9)) : mid + rng.point(3.5);
        const V dir = rng.direction();
        if (axisAngle(dir, c) < 0.002) continue;
        const ztref::Round shape = roundOf(c);
        const std::string what = "case " + std::to_string(i);

        const ZtLine line{toZt(from), toZt(dir)};
        const ztref::Path linePath = ztref::linePath(toV(line.from), toV(line.dir));
        if (std::fabs(deepest(linePath, shape)) < 0.02) continue;
        double tIn = 0, tOut = 0;
        const bool reaches = ztref::firstEntry(linePath, shape, &tIn, &tOut);
        Contact onA = sentinel(), onB = sentinel();
        f32 t = -99;
        ASSERT_EQ(ZtCollision::contactLineCapsule(&line, &c, &t, &onA, &onB), reaches) << what;
        if (reaches) {
            EXPECT_NEAR(t, tIn, 2e-4 * (1 + std::fabs(tIn))) << what;
            checkCrossingRecords(shape, onA, onB, linePath.at(tIn), 5e-4, what + " line");
            EXPECT_EQ(onA.t, t);
            double axial = 0;
            ztref::distPointPath(linePath.at(tIn), shape.core, &axial);
            EXPECT_NEAR(onB.t, axial, 1e-3) << what << " axis position";
            EXPECT_EQ(onA.hit, 1);
            EXPECT_EQ(onB.hit, 1);
        }

        // The ray from the same origin: from outside the entry ahead of it,
        // from inside the exit.
        const ZtRay ray{line.from, line.dir};
        const double start = ztref::clearance(shape, toV(ray.from));
        if (std::fabs(start) < 1e-3 || !reaches) continue;
        const bool rayReaches = start < 0 || tIn > 0;
        if (!rayReaches && tOut > -1e-3) continue; // leaving just at the origin
        onA = sentinel(), onB = sentinel();
        ASSERT_EQ(ZtCollision::contactRayCapsule(&ray, &c, &t, &onA, &onB), rayReaches) << what;
        if (!rayReaches) continue;
        const double expected = start < 0 ? tOut : tIn;
        (start < 0 ? rayExits : rayEntries)++;
        EXPECT_NEAR(t, expected, 2e-4 * (1 + expected)) << what;
        checkCrossingRecords(shape, onA, onB, linePath.at(expected), 5e-4, what + " ray");
        EXPECT_EQ(onA.t, t);
        double axial = 0;
        ztref::distPointPath(linePath.at(expected), shape.core, &axial);
        EXPECT_NEAR(onB.t, axial, 1e-3) << what << " axis position";
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
    }
    EXPECT_GT(rayExits, 10);
    EXPECT_GT(rayEntries, 10);
}

TEST(ZtCollisionLineTest, CapsuleBoundaryCases) {
    // Axis along z from 0 to 4, radius 1.
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(0, 0, 4), 1);
    struct Case {
        const char* what;
        int kind; // 0 ray, 1 line, 2 segment
        ZtVector3 a, b;
        bool result;
        f32 t;
        ZtVector3 point;
        f32 axial;
    };
    const Case cases[] = {
        // Segments: a body crossing at exactly t = L counts, a cap crossing
        // there does not.
        {"segment onto the body at t = L", 2, v3(-3, 0, 2), v3(-1, 0, 2), true, 2, v3(-1, 0, 2), 2},
        {"segment onto a cap at t = L", 2, v3(0, -3, 0), v3(0, -1, 0), false, 2, v3(0, -1, 0), 0},
        {"segment into a cap", 2, v3(0, -3, 0), v3(0, 0, 0), true, 2, v3(0, -1, 0), 0},
        {"segment into the far cap", 2, v3(3, 0, 4.5f), v3(-3, 0, 4.5f), true, 3 - std::sqrt(0.75f),
         v3(std::sqrt(0.75f), 0, 4.5f), 4},
        {"segment along the axis", 2, v3(0, 0, -3), v3(0, 0, 1), true, 2, v3(0, 0, -1), 0},
        // Running along the axis a segment reports the cap parameter 0 for
        // either end.
        {"segment along the axis, backwards", 2, v3(0, 0.5f, 8), v3(0, 0.5f, 2), true, 4 - std::sqrt(0.75f),
         v3(0, 0.5f, 4 + std::sqrt(0.75f)), 0},
        {"segment along the axis, away", 2, v3(0, 0, 6), v3(0, 0, 9), false, 0, v3(0, 0, 0), 0},
        {"segment beside the axis", 2, v3(1.01f, 0, -3), v3(1.01f, 0, 9), false, 0, v3(0, 0, 0), 0},
        // Lines: the entry, behind the origin too.
        {"line onto the body", 1, v3(-3, 0, 1), v3(1, 0, 0), true, 2, v3(-1, 0, 1), 1},
        {"line behind its origin", 1, v3(3, 0, 1), v3(1, 0, 0), true, -4, v3(-1, 0, 1), 1},
        {"line onto a cap", 1, v3(3, 0, -0.5f), v3(-1, 0, 0), true, 3 - std::sqrt(0.75f),
         v3(std::sqrt(0.75f), 0, -0.5f), 0},
        // Along the axis, origin within 3r + A beyond the capsule: the end
        // sphere on the side the line comes from, at a negative t.
        {"line along the axis", 1, v3(0, 0, 6), v3(0, 0, 1), true, -7, v3(0, 0, -1), 0},
        {"line against the axis", 1, v3(0, 0, -2), v3(0, 0, -1), true, -7, v3(0, 0, 5), 4},
        {"line along the axis, ahead", 1, v3(0, 0, -3), v3(0, 0, 1), true, 2, v3(0, 0, -1), 0},
        {"line parallel, wide", 1, v3(1.01f, 0, -3), v3(0, 0, 1), false, 0, v3(0, 0, 0), 0},
        // Rays: the entry ahead, or from inside the exit.
        {"ray onto the body", 0, v3(-3, 0, 1), v3(1, 0, 0), true, 2, v3(-1, 0, 1), 1},
        {"ray away from the body", 0, v3(3, 0, 1), v3(1, 0, 0), false, 0, v3(0, 0, 0), 0},
        {"ray out of the body", 0, v3(0, 0, 1), v3(0, 1, 0), true, 1, v3(0, 1, 1), 1},
        {"ray out through a cap", 0, v3(0, 0, 4), v3(0.6f, 0, 0.8f), true, 1, v3(0.6f, 0, 4.8f), 4},
        {"ray into a cap", 0, v3(0, -3, -0.5f), v3(0, 1, 0), true, 3 - std::sqrt(0.75f),
         v3(0, -std::sqrt(0.75f), -0.5f), 0},
        {"ray along the axis", 0, v3(0, 0, -3), v3(0, 0, 1), true, 2, v3(0, 0, -1), 0},
        {"ray along the axis from inside", 0, v3(0, 0.5f, 1), v3(0, 0, 1), true, 3 + std::sqrt(0.75f),
         v3(0, 0.5f, 4 + std::sqrt(0.75f)), 4},
        {"ray against the axis from inside", 0, v3(0, 0, 2), v3(0, 0, -1), true, 3, v3(0, 0, -1), 0},
        {"ray along the axis, away", 0, v3(0, 0, 6), v3(0, 0, 1), false, 0, v3(0, 0, 0), 0},
        {"ray parallel, wide", 0, v3(0, 1.01f, -3), v3(0, 0, 1), false, 0, v3(0, 0, 0), 0},
    };
    for (const Case& k : cases) {
        Contact onA = sentinel(), onB = sentinel();
        f32 t = 0;
        bool result = false;
        if (k.kind == 0) {
            const ZtRay ray{k.a, k.b};
            result = ZtCollision::contactRayCapsule(&ray, &c, &t, &onA, &onB);
        } else if (k.kind == 1) {
            const ZtLine line{k.a, k.b};
            result = ZtCollision::contactLineCapsule(&line, &c, &t, &onA, &onB);
        } else {
            const ZtLineSegment seg{k.a, k.b};
            result = ZtCollision::contactLineSegmentCapsule(&seg, &c, &t, &onA, &onB);
        }
        EXPECT_EQ(result, k.result) << k.what;
        if (!k.result) continue;
        EXPECT_NEAR(t, k.t, 2e-6) << k.what;
        expectVecNear(onA.point, toV(k.point), 2e-6, k.what);
        const V axisPoint(0, 0, std::clamp(double(k.point.z), 0.0, 4.0));
        const V outward = ztref::unit(toV(k.point) - axisPoint);
        expectVecNear(onA.normal, -outward, 1e-5, std::string(k.what) + " normal into the capsule");
        expectVecNear(onB.normal, outward, 1e-5, std::string(k.what) + " outward normal");
        EXPECT_NEAR(onB.t, k.axial, 1e-6) << k.what;
        EXPECT_EQ(onA.t, t) << k.what;
        EXPECT_EQ(onA.hit, 1) << k.what;
        EXPECT_EQ(onB.hit, 1) << k.what;
    }
}

TEST(ZtCollisionLineTest, SegmentStartingInsideACapsuleGetsTheStaticRecords) {
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(0, 0, 4), 1);
    const ZtLineSegment seg{v3(0.5f, 0, 1), v3(3, 0, 1)};
    Contact onA = sentinel(), onB = sentinel();
    f32 t = -1;
    ASSERT_TRUE(ZtCollision::contactLineSegmentCapsule(&seg, &c, &t, &onA, &onB));
    // The static query: the segment meets the axis region at distance 0.5.
    EXPECT_FLOAT_EQ(onB.distance, -0.5f);
    EXPECT_EQ(onA.distance, onB.distance);
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_EQ(onB.t, 0.f);
    EXPECT_FLOAT_EQ(t, 0.f);
    expectVecNear(onB.normal, V(1, 0, 0), 1e-6, "capsule normal toward the segment");
    expectVecNear(onA.normal, V(-1, 0, 0), 1e-6, "segment normal");
    expectVecNear(onB.point, V(1, 0, 1), 1e-6, "surface point");
    EXPECT_EQ(onA.point, onB.point);
}

TEST(ZtCollisionLineTest, CapsuleOfZeroLengthIsCrossedAsASphere) {
    const ZtCapsule c = capsule(v3(1, 1, 1), v3(1, 1, 1.0001f), 0.8f);
    const ZtSphere s = sphere(v3(1, 1, 1), 0.8f);
    ztref::Rng rng(0x123u);
    for (int i = 0; i < 60; ++i) {
        const V from = toV(s.pos) + rng.point(2), dir = rng.direction();
        const ZtRay ray{toZt(from), toZt(dir)};
        const ZtLine line{toZt(from), toZt(dir)};
        const ZtLineSegment seg{toZt(from), toZt(from + dir * 2.5)};
        Contact a1 = sentinel(), b1 = sentinel(), a2 = sentinel(), b2 = sentinel();
        f32 t1 = 5, t2 = 5;
        EXPECT_EQ(ZtCollision::contactRayCapsule(&ray, &c, &t1, &a1, &b1),
                  ZtCollision::contactRaySphere(&ray, &s, &t2, &a2, &b2));
        EXPECT_EQ(t1, t2);
        expectSameRecord(a1, a2, "ray");
        expectSameRecord(b1, b2, "ray");
        t1 = t2 = 5;
        EXPECT_EQ(ZtCollision::contactLineCapsule(&line, &c, &t1, &a1, &b1),
                  ZtCollision::contactLineSphere(&line, &s, &t2, &a2, &b2));
        EXPECT_EQ(t1, t2);
        expectSameRecord(a1, a2, "line");
        expectSameRecord(b1, b2, "line");
        t1 = t2 = 5;
        EXPECT_EQ(ZtCollision::contactLineSegmentCapsule(&seg, &c, &t1, &a1, &b1),
                  ZtCollision::contactLineSegmentSphere(&seg, &s, &t2, &a2, &b2));
        EXPECT_EQ(t1, t2);
        expectSameRecord(a1, a2, "segment");
        expectSameRecord(b1, b2, "segment");
    }
}

TEST(ZtCollisionLineTest, DegenerateInputGivesNoNaN) {
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(0, 0, 4), 1);
    struct Case {
        const char* what;
        ZtLineSegment seg;
        bool result;
    };
    const Case cases[] = {
        {"zero-length segment inside", {v3(0.5f, 0, 2), v3(0.5f, 0, 2)}, true},
        {"zero-length segment outside", {v3(3, 0, 2), v3(3, 0, 2)}, false},
        {"zero-length segment beyond a cap", {v3(0, 0, 6), v3(0, 0, 6)}, false},
    };
    for (const Case& k : cases) {
        Contact onA, onB;
        f32 t = 0;
        EXPECT_EQ(ZtCollision::contactLineSegmentCapsule(&k.seg, &c, &t, &onA, &onB), k.result) << k.what;
        EXPECT_FALSE(std::isnan(t)) << k.what;
        for (const Contact* rec : {&onA, &onB}) {
            EXPECT_FALSE(std::isnan(rec->point.x) || std::isnan(rec->normal.x) || std::isnan(rec->distance))
                << k.what;
        }
    }
    // A capsule of radius 0 is met only through its axis.
    const ZtCapsule needle = capsule(v3(0, 0, 0), v3(0, 0, 4), 0);
    const ZtRay through{v3(-2, 0, 1), v3(1, 0, 0)};
    const ZtRay beside{v3(-2, 0.01f, 1), v3(1, 0, 0)};
    f32 t = 0;
    Contact onA, onB;
    EXPECT_TRUE(ZtCollision::contactRayCapsule(&through, &needle, &t, &onA, &onB));
    EXPECT_FLOAT_EQ(t, 2.f);
    EXPECT_FALSE(ZtCollision::contactRayCapsule(&beside, &needle, &t, &onA, &onB));
}

} // namespace
