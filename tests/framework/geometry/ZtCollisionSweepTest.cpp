// Casts of a moving sphere against spheres, capsules and planes, and of a
// moving box against planes: random cases against a double-precision search
// for the first position of the moving shape that touches the other (for
// boxes, against the eight corners), and hand-worked start-overlap,
// end-of-motion, parallel and zero-motion cases.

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
using ztrec::plane;
using ztrec::sentinel;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
void expectSameRecord(const Contact& a, const Contact& b, const std::string& what) {
    EXPECT_EQ(a.point, b.point) << what;
    EXPECT_EQ(a.normal, b.normal) << what;
    EXPECT_EQ(a.distance, b.distance) << what;
    EXPECT_EQ(a.t, b.t) << what;
    EXPECT_EQ(a.hit, b.hit) << what;
}
bool untouched(const Contact& c) { return c.distance == 77.f && c.t == 77.f && c.hit == 2; }

// The path of the moving sphere's centre, as lengths along the motion.
ztref::Path centrePath(const ZtSphere& a, const V& m, bool beyondMotion) {
    const double len = ztref::len(m);
    return {toV(a.pos), m * (1.0 / len), 0, beyondMotion ? ztref::kFar : len};
}

// Checks the records of an impact of sphere `a` (centre at C at the touch)
// against `other`: both records at the same point, which lies on a's surface
// and on the other's; onA.normal from a toward the other, onB.normal outward.
void checkImpact(const ZtSphere& a, const V& C, const ztref::Round& other, const Contact& onA, const Contact& onB,
                 double tol, const std::string& what) {
    const V p = toV(onA.point);
    expectVecNear(onB.point, p, 1e-6, what + " same point");
    EXPECT_NEAR(ztref::len(p - C), a.r, tol) << what << " point off the moving sphere";
    EXPECT_NEAR(ztref::clearance(other, p), 0.0, tol) << what << " point off the other shape";
    double s = 0;
    ztref::distPointPath(p, other.core, &s);
    const V outward = ztref::unit(p - other.core.at(s));
    expectVecNear(onB.normal, outward, 1e-3, what + " onB normal");
    expectVecNear(onA.normal, -outward, 1e-3, what + " onA normal");
    EXPECT_EQ(onA.distance, 0.f) << what;
    EXPECT_EQ(onB.distance, 0.f) << what;
}

// =============================================================================
// Sphere against sphere
// =============================================================================

TEST(ZtCollisionSweepTest, SphereAgainstRandomSpheres) {
    ztref::Rng rng(0x5eed0120u);
    int hits = 0, beyond = 0, misses = 0, overlaps = 0;
    for (int i = 0; i < 500; ++i) {
        const ZtSphere a = sphere(toZt(rng.point(4)), f32(rng.uniform(0.2, 1.5)));
        const ZtSphere b = sphere(toZt(rng.point(4)), f32(rng.uniform(0.2, 1.5)));
        const ZtVector3 m = toZt((toV(b.pos) - toV(a.pos)) * rng.uniform(0.2, 1.2) + rng.point(2));
        const std::string what = "case " + std::to_string(i);
        const ztref::Round grown = ztref::sphere(toV(b.pos), double(a.r) + b.r);
        const double start = ztref::clearance(grown, toV(a.pos));
        if (std::fabs(start) < 1e-3 || ztref::len(toV(m)) < 1e-3) continue;
        Contact onA = sentinel(), onB = sentinel();
        f32 time = -99;
        const bool result = ZtCollision::sweepSphereSphere(&a, &b, &m, &time, &onA, &onB);
        if (start < 0) {
            // Overlapping at the start: the static query, time 0.
            ++overlaps;
            Contact sA = sentinel(), sB = sentinel();
            EXPECT_EQ(result, ZtCollision::contactSphereSphere(&a, &b, &sA, &sB)) << what;
            EXPECT_TRUE(result) << what;
            EXPECT_EQ(time, 0.f) << what;
            expectSameRecord(onA, sA, what);
            expectSameRecord(onB, sB, what);
            continue;
        }
        const ztref::Path path = centrePath(a, toV(m), true);
        const double depth = ztref::minimizeConvex([&](double t) { return ztref::clearance(grown, path.at(t)); },
                                                   path.lo, path.hi);
        if (std::fabs(depth) < 0.02) continue; // grazing
        double tIn = 0;
        const bool reaches = ztref::firstEntry(path, grown, &tIn);
        const double len = ztref::len(toV(m));
        if (!reaches) {
            ++misses;
            EXPECT_FALSE(result) << what;
            EXPECT_EQ(time, -99.f) << what << ": nothing is written on a miss";
            EXPECT_TRUE(untouched(onA)) << what;
            continue;
        }
        if (std::fabs(tIn - len) < 1e-3) continue; // touching at the end of the motion
        const bool within = tIn < len;
        (within ? hits : beyond)++;
        EXPECT_EQ(result, within) << what;
        // The impact is reported also when it lies beyond the motion.
        EXPECT_NEAR(time, tIn, 1e-4 * (1 + tIn)) << what;
        checkImpact(a, path.at(tIn), ztref::sphere(toV(b.pos), b.r), onA, onB, 2e-4, what);
        EXPECT_EQ(onA.t, time) << what;
        EXPECT_EQ(onB.t, 0.f) << what;
        EXPECT_EQ(onA.hit, within ? 1 : 0) << what;
        EXPECT_EQ(onB.hit, within ? 1 : 0) << what;
    }
    EXPECT_GT(hits, 30);
    EXPECT_GT(beyond, 10);
    EXPECT_GT(misses, 30);
    EXPECT_GT(overlaps, 10);
}

TEST(ZtCollisionSweepTest, SphereAgainstSphereBoundaryCases) {
    const ZtSphere a = sphere(v3(0, 0, 0), 1), b = sphere(v3(4, 0, 0), 1);
    // Touching exactly at the end of the motion: written, but no hit.
    const ZtVector3 toTouch = v3(2, 0, 0);
    Contact onA = sentinel(), onB = sentinel();
    f32 time = -1;
    EXPECT_FALSE(ZtCollision::sweepSphereSphere(&a, &b, &toTouch, &time, &onA, &onB));
    EXPECT_FLOAT_EQ(time, 2.f);
    expectVecNear(onA.point, V(3, 0, 0), 1e-6, "onA");
    expectVecNear(onA.normal, V(1, 0, 0), 1e-6, "onA");
    expectVecNear(onB.point, V(3, 0, 0), 1e-6, "onB");
    expectVecNear(onB.normal, V(-1, 0, 0), 1e-6, "onB");
    EXPECT_FLOAT_EQ(onA.t, 2.f);
    EXPECT_EQ(onB.t, 0.f);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_EQ(onB.hit, 0);
    const ZtVector3 past = v3(2.5f, 0, 0);
    EXPECT_TRUE(ZtCollision::sweepSphereSphere(&a, &b, &past, &time, &onA, &onB));
    EXPECT_FLOAT_EQ(time, 2.f);
    EXPECT_EQ(onA.hit, 1);

    // Moving away: false, nothing written.
    const ZtVector3 away = v3(-2, 0, 0);
    onA = sentinel(), onB = sentinel(), time = -1;
    EXPECT_FALSE(ZtCollision::sweepSphereSphere(&a, &b, &away, &time, &onA, &onB));
    EXPECT_EQ(time, -1.f);
    EXPECT_TRUE(untouched(onA));
    EXPECT_TRUE(untouched(onB));

    // No motion: the static query and time 0, whether apart or touching.
    const ZtVector3 still = v3(0, 0, 0);
    EXPECT_FALSE(ZtCollision::sweepSphereSphere(&a, &b, &still, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_FLOAT_EQ(onA.distance, 2.f);
    const ZtSphere touching = sphere(v3(2, 0, 0), 1);
    time = -1;
    EXPECT_TRUE(ZtCollision::sweepSphereSphere(&a, &touching, &away, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_EQ(onA.distance, 0.f);

    // Two points (radius 0) meeting head on.
    const ZtSphere p = sphere(v3(0, 0, 0), 0), q = sphere(v3(3, 0, 0), 0);
    const ZtVector3 m = v3(5, 0, 0);
    EXPECT_TRUE(ZtCollision::sweepSphereSphere(&p, &q, &m, &time, &onA, &onB));
    EXPECT_FLOAT_EQ(time, 3.f);
    EXPECT_FALSE(std::isnan(onA.point.x) || std::isnan(onA.normal.x) || std::isnan(onB.normal.x));
    expectVecNear(onA.point, V(3, 0, 0), 1e-6, "points");
    // Null outputs are allowed.
    EXPECT_TRUE(ZtCollision::sweepSphereSphere(&a, &b, &past, nullptr, nullptr, nullptr));
}

// =============================================================================
// Sphere against capsule
// =============================================================================

TEST(ZtCollisionSweepTest, SphereAgainstRandomCapsules) {
    ztref::Rng rng(0x5eed1120u);
    int hits = 0, misses = 0, overlaps = 0;
    for (int i = 0; i < randomCases(500); ++i) {
        const ZtCapsule c = capsule(toZt(rng.point(2.5)), toZt(rng.point(2.5)), f32(rng.uniform(0.2, 1.2)));
        const ZtSphere a = sphere(toZt(rng.point(4.5)), f32(rng.uniform(0.2, 1.2)));
        const V mid = (toV(c.p0) + toV(c.p1)) * 0.5;
        const ZtVector3 m = toZt((mid - toV(a.pos)) * rng.uniform(0.3, 1.6) + rng.point(2));
        const V mv = toV(m);
        const double len = ztref::len(mv);
        const std::string what = "case " + std::to_string(i);
        const ztref::Round grown = ztref::capsule(toV(c.p0), toV(c.p1), double(c.r) + a.r);
        const double start = ztref::clearance(grown, toV(a.pos));
        if (std::fabs(start) < 1e-3 || len < 0.05) continue;
        // A path running along the axis meets the grown capsule by its
        // parallel rule; leave those to the hand-worked cases.
        const V axis = toV(c.p1) - toV(c.p0);
        if (1 - std::fabs(ztref::dot(ztref::unit(mv), ztref::unit(axis))) < 0.002) continue;
        Contact onA = sentinel(), onB = sentinel();
        f32 time = -99;
        const bool result = ZtCollision::sweepSphereCapsule(&a, &c, &m, &time, &onA, &onB);
        if (start < 0) {
            ++overlaps;
            Contact sA = sentinel(), sB = sentinel();
            ZtCollision::contactCapsuleSphere(&c, &a, &sB, &sA);
            sA.hit = sB.hit = 1;
            EXPECT_TRUE(result) << what;
            EXPECT_EQ(time, 0.f) << what;
            expectSameRecord(onA, sA, what + " sphere record");
            expectSameRecord(onB, sB, what + " capsule record");
            continue;
        }
        const ztref::Path path = centrePath(a, mv, false);
        const double depth = ztref::minimizeConvex([&](double t) { return ztref::clearance(grown, path.at(t)); },
                                                   path.lo, path.hi);
        if (std::fabs(depth) < 0.02) continue;
        double tIn = 0;
        const bool reaches = ztref::firstEntry(path, grown, &tIn);
        if (reaches && tIn > len - 1e-3) continue; // at the end of the motion
        ASSERT_EQ(result, reaches) << what;
        if (!reaches) {
            ++misses;
            EXPECT_EQ(time, -99.f) << what;
            continue;
        }
        ++hits;
        EXPECT_NEAR(time, tIn, 2e-4 * (1 + tIn)) << what;
        const ztref::Round shape = ztref::capsule(toV(c.p0), toV(c.p1), c.r);
        checkImpact(a, path.at(tIn), shape, onA, onB, 5e-4, what);
        double axial = 0;
        ztref::distPointPath(toV(onB.point), shape.core, &axial);
        EXPECT_NEAR(onB.t, axial, 1e-3) << what << " axis position";
        EXPECT_EQ(onA.t, time) << what;
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
    }
    EXPECT_GT(hits, randomShare(50));
    EXPECT_GT(misses, randomShare(50));
    EXPECT_GT(overlaps, randomShare(10));
}

TEST(ZtCollisionSweepTest, SphereAgainstCapsuleBoundaryCases) {
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(0, 0, 4), 1);
    const ZtSphere a = sphere(v3(3, 0, -0.5f), 0.5f);
    Contact onA = sentinel(), onB = sentinel();
    f32 time = -1;

    // A path grazing the end cap: the point lies on the cap sphere and the
    // capsule's record carries axis position 0.
    const ZtVector3 across = v3(-6, 0, 0);
    ASSERT_TRUE(ZtCollision::sweepSphereCapsule(&a, &c, &across, &time, &onA, &onB));
    EXPECT_NEAR(time, 3 - std::sqrt(2.0), 1e-6);
    const V centre(std::sqrt(2.0), 0, -0.5);
    expectVecNear(onA.point, centre * (2.0 / 3.0), 1e-6, "on the cap");
    expectVecNear(onB.normal, ztref::unit(centre), 1e-6, "outward");
    expectVecNear(onA.normal, -ztref::unit(centre), 1e-6, "toward the capsule");
    EXPECT_EQ(onB.t, 0.f);
    EXPECT_EQ(onA.distance, 0.f);
    // The other end: axis position |p1 - p0|.
    const ZtSphere high = sphere(v3(3, 0, 4.5f), 0.5f);
    ASSERT_TRUE(ZtCollision::sweepSphereCapsule(&high, &c, &across, &time, &onA, &onB));
    EXPECT_FLOAT_EQ(onB.t, 4.f);
    // Onto the body.
    const ZtSphere mid = sphere(v3(3, 0, 2), 0.5f);
    ASSERT_TRUE(ZtCollision::sweepSphereCapsule(&mid, &c, &across, &time, &onA, &onB));
    EXPECT_FLOAT_EQ(time, 1.5f);
    expectVecNear(onA.point, V(1, 0, 2), 1e-6, "body");
    EXPECT_FLOAT_EQ(onB.t, 2.f);

    // Stopping short, and moving away.
    const ZtVector3 shortMove = v3(-1.4f, 0, 0);
    EXPECT_FALSE(ZtCollision::sweepSphereCapsule(&mid, &c, &shortMove, &time, &onA, &onB));
    const ZtVector3 away = v3(3, 0, 0);
    EXPECT_FALSE(ZtCollision::sweepSphereCapsule(&mid, &c, &away, &time, &onA, &onB));

    // Down the axis onto the end cap.
    const ZtSphere above = sphere(v3(0, 0, 8), 0.5f);
    const ZtVector3 down = v3(0, 0, -5);
    ASSERT_TRUE(ZtCollision::sweepSphereCapsule(&above, &c, &down, &time, &onA, &onB));
    EXPECT_FLOAT_EQ(time, 2.5f);
    expectVecNear(onA.point, V(0, 0, 5), 1e-6, "cap top");
    EXPECT_FLOAT_EQ(onB.t, 4.f);

    // |m|^2 below 0.001 and apart: the static query's answer, time 0.
    const ZtVector3 tiny = v3(-0.03f, 0, 0);
    time = -1;
    onA = sentinel(), onB = sentinel();
    EXPECT_FALSE(ZtCollision::sweepSphereCapsule(&mid, &c, &tiny, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_FLOAT_EQ(onA.distance, 1.5f);
    EXPECT_FLOAT_EQ(onB.distance, 1.5f);
    expectVecNear(onB.normal, V(1, 0, 0), 1e-6, "static capsule normal");

    // Overlapping at the start: the static records with hit forced to 1.
    const ZtSphere inside = sphere(v3(1.2f, 0, 2), 0.5f);
    time = -1;
    EXPECT_TRUE(ZtCollision::sweepSphereCapsule(&inside, &c, &across, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_NEAR(onA.distance, -0.3f, 1e-6);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);

    // A capsule of zero length is cast against as a sphere.
    const ZtCapsule ball = capsule(v3(0, 0, 2), v3(0, 0, 2), 1);
    const ZtSphere ballSphere = sphere(v3(0, 0, 2), 1);
    Contact sA = sentinel(), sB = sentinel();
    f32 sTime = -2;
    onA = sentinel(), onB = sentinel();
    EXPECT_EQ(ZtCollision::sweepSphereCapsule(&mid, &ball, &across, &time, &onA, &onB),
              ZtCollision::sweepSphereSphere(&mid, &ballSphere, &across, &sTime, &sA, &sB));
    EXPECT_EQ(time, sTime);
    expectSameRecord(onA, sA, "zero length");
    expectSameRecord(onB, sB, "zero length");
}

// =============================================================================
// Sphere against plane
// =============================================================================

TEST(ZtCollisionSweepTest, SphereAgainstRandomPlanes) {
    ztref::Rng rng(0x5eed2120u);
    int hits = 0, misses = 0;
    for (int i = 0; i < 400; ++i) {
        const V nv = rng.direction();
        const ZtPlane p = plane(toZt(nv), f32(rng.uniform(-2, 2)));
        const ZtSphere a = sphere(toZt(rng.point(4)), f32(rng.uniform(0.2, 1.5)));
        const ZtVector3 m = toZt(rng.point(5));
        const V n = toV(p.normal), c = toV(a.pos), mv = toV(m);
        const double s = ztref::dot(n, c) + p.d, dn = ztref::dot(n, mv);
        if (std::fabs(std::fabs(s) - a.r) < 1e-3 || std::fabs(dn) < 1e-3) continue;
        const std::string what = "case " + std::to_string(i);
        Contact onA = sentinel(), onB = sentinel();
        f32 time = -99;
        const bool result = ZtCollision::sweepSpherePlane(&a, &p, &m, &time, &onA, &onB);
        if (std::fabs(s) < a.r) {
            Contact sA, sB;
            ZtCollision::contactSpherePlane(&a, &p, &sA, &sB);
            EXPECT_TRUE(result) << what;
            EXPECT_EQ(time, -99.f) << what << ": no time for a start overlap";
            expectSameRecord(onA, sA, what);
            expectSameRecord(onB, sB, what);
            continue;
        }
        // The fraction of the motion at which the centre comes within r of
        // the plane on its own side; negative when moving away.
        const double side = s > 0 ? 1 : -1;
        const double f = (side * a.r - s) / dn;
        if (std::fabs(f) < 1e-4 || std::fabs(f - 1) < 1e-4) continue;
        const bool within = f >= 0 && f <= 1;
        (within ? hits : misses)++;
        EXPECT_EQ(result, within) << what;
        EXPECT_NEAR(time, f * ztref::len(mv), 1e-4 * (1 + std::fabs(f) * ztref::len(mv))) << what;
        const V touching = c + mv * f - n * (side * a.r);
        expectVecNear(onA.point, touching, 2e-4 * (1 + std::fabs(f)), what + " point");
        expectVecNear(onB.point, touching, 2e-4 * (1 + std::fabs(f)), what + " point");
        expectVecNear(onA.normal, -n * side, 1e-6, what + " toward the plane");
        expectVecNear(onB.normal, n * side, 1e-6, what + " toward the sphere");
        EXPECT_EQ(onA.t, time) << what;
        EXPECT_EQ(onB.t, 0.f) << what;
        EXPECT_EQ(onA.hit, within ? 1 : 0) << what;
        EXPECT_EQ(onB.hit, within ? 1 : 0) << what;
        EXPECT_EQ(onA.distance, 0.f);

        // The horizontal form agrees with the plane y + d = 0.
        const ZtPlaneXZ h{p.d};
        const ZtPlane flat = plane(v3(0, 1, 0), p.d);
        const double sy = a.pos.y + h.d;
        if (std::fabs(std::fabs(sy) - a.r) < 1e-3 || std::fabs(m.y) < 1e-2) continue;
        Contact hA = sentinel(), hB = sentinel(), fA = sentinel(), fB = sentinel();
        f32 hTime = -98, fTime = -98;
        EXPECT_EQ(ZtCollision::sweepSpherePlaneXZ(&a, &h, &m, &hTime, &hA, &hB),
                  ZtCollision::sweepSpherePlane(&a, &flat, &m, &fTime, &fA, &fB))
            << what;
        EXPECT_NEAR(hTime, fTime, 1e-5 * (1 + std::fabs(fTime))) << what;
        expectVecNear(hA.point, toV(fA.point), 1e-5 * (1 + std::fabs(fTime)), what + " horizontal");
        EXPECT_EQ(hA.normal, fA.normal) << what;
        EXPECT_EQ(hB.normal, fB.normal) << what;
        EXPECT_EQ(hA.hit, fA.hit) << what;
    }
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);
}

TEST(ZtCollisionSweepTest, SphereAgainstPlaneBoundaryCases) {
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    const ZtPlaneXZ groundXZ{0.f};
    struct Case {
        const char* what;
        ZtVector3 centre, motion;
        bool result;
        f32 time;
        ZtVector3 point, normalA;
        u8 hit;
    };
    const Case cases[] = {
        {"falling onto it", v3(1, 3, 2), v3(0, -4, 0), true, 2, v3(1, 0, 2), v3(0, -1, 0), 1},
        {"slanted", v3(0, 3, 0), v3(3, -4, 0), true, 2.5f, v3(1.5f, 0, 0), v3(0, -1, 0), 1},
        // From behind: onA's normal is the plane normal, onB's its opposite.
        {"rising from behind", v3(0, -3, 0), v3(0, 4, 0), true, 2, v3(0, 0, 0), v3(0, 1, 0), 1},
        {"stopping short", v3(0, 3, 0), v3(0, -1, 0), false, 2, v3(0, 0, 0), v3(0, -1, 0), 0},
        {"moving away", v3(0, 3, 0), v3(0, 1, 0), false, -2, v3(0, 0, 0), v3(0, -1, 0), 0},
        {"touching at the end", v3(0, 3, 0), v3(0, -2, 0), true, 2, v3(0, 0, 0), v3(0, -1, 0), 1},
    };
    for (const Case& k : cases) {
        const ZtSphere a = sphere(k.centre, 1);
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            Contact onA = sentinel(), onB = sentinel();
            f32 time = -99;
            const bool result = horizontal ? ZtCollision::sweepSpherePlaneXZ(&a, &groundXZ, &k.motion, &time, &onA, &onB)
                                           : ZtCollision::sweepSpherePlane(&a, &ground, &k.motion, &time, &onA, &onB);
            const std::string what = std::string(k.what) + (horizontal ? " (horizontal)" : "");
            EXPECT_EQ(result, k.result) << what;
            EXPECT_NEAR(time, k.time, 1e-6) << what;
            expectVecNear(onA.point, toV(k.point), 1e-6, what);
            EXPECT_EQ(onA.point, onB.point) << what;
            EXPECT_EQ(onA.normal, k.normalA) << what;
            EXPECT_EQ(onB.normal, -k.normalA) << what;
            EXPECT_EQ(onA.hit, k.hit) << what;
            EXPECT_EQ(onB.hit, k.hit) << what;
            EXPECT_NEAR(onA.t, k.time, 1e-6) << what;
        }
    }

    // Overlapping at the start: the static records, no time.
    const ZtSphere low = sphere(v3(0, 0.5f, 0), 1);
    const ZtVector3 down = v3(0, -1, 0);
    Contact onA = sentinel(), onB = sentinel();
    f32 time = -99;
    EXPECT_TRUE(ZtCollision::sweepSpherePlane(&low, &ground, &down, &time, &onA, &onB));
    EXPECT_EQ(time, -99.f);
    EXPECT_FLOAT_EQ(onA.distance, -0.5f);
    // Touching at the start is no overlap for the plane form, which then
    // casts (here along the plane: a miss) ...
    const ZtSphere resting = sphere(v3(0, 1, 0), 1);
    const ZtVector3 along = v3(1, 0.00005f, 0);
    EXPECT_FALSE(ZtCollision::sweepSpherePlane(&resting, &ground, &along, &time, &onA, &onB));
    EXPECT_EQ(time, -99.f);
    EXPECT_EQ(onA.point, v3(0, 0, 0));
    EXPECT_EQ(onA.normal, v3(0, 0, 0));
    EXPECT_EQ(onB.normal, v3(0, 0, 0));
    EXPECT_EQ(onA.hit, 0);
    // ... while the horizontal form counts it as a start overlap.
    EXPECT_TRUE(ZtCollision::sweepSpherePlaneXZ(&resting, &groundXZ, &along, &time, &onA, &onB));
    EXPECT_EQ(time, -99.f);
    EXPECT_EQ(onA.hit, 0); // what the static query wrote
    // The horizontal form treats |m.y| < 0.001 as parallel and writes nothing.
    const ZtSphere high = sphere(v3(0, 3, 0), 1);
    const ZtVector3 almostFlat = v3(1, -0.0009f, 0);
    onA = sentinel(), onB = sentinel();
    EXPECT_FALSE(ZtCollision::sweepSpherePlaneXZ(&high, &groundXZ, &almostFlat, &time, &onA, &onB));
    EXPECT_TRUE(untouched(onA));
    EXPECT_TRUE(untouched(onB));
    EXPECT_EQ(time, -99.f);
    // The plane form still casts it: its parallel threshold is 1e-4 on n.m.
    EXPECT_FALSE(ZtCollision::sweepSpherePlane(&high, &ground, &almostFlat, &time, &onA, &onB));
    EXPECT_NEAR(time, std::sqrt(1 + 0.0009 * 0.0009) * (2 / 0.0009), 1);
}

// =============================================================================
// Box against plane
// =============================================================================

TEST(ZtCollisionSweepTest, BoxAgainstRandomPlanes) {
    ztref::Rng rng(0x5eed3120u);
    int hits = 0, misses = 0, overlaps = 0;
    for (int i = 0; i < 400; ++i) {
        const V nv = rng.direction();
        const ZtPlane p = plane(toZt(nv), f32(rng.uniform(-2, 2)));
        const V lo = rng.point(3), size(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2));
        const ZtAABB box{toZt(lo), toZt(lo + size)};
        const ZtVector3 m = toZt(rng.point(5));
        const V n = toV(p.normal), mv = toV(m);
        const double dn = ztref::dot(n, mv);
        // The eight corners: the one nearest the plane touches first.
        double sMin = 1e30, sMax = -1e30;
        V nearest;
        double nearestAbs = 1e30;
        for (int k = 0; k < 8; ++k) {
            const V corner((k & 1) ? box.maxpos.x : box.minpos.x, (k & 2) ? box.maxpos.y : box.minpos.y,
                           (k & 4) ? box.maxpos.z : box.minpos.z);
            const double s = ztref::dot(n, corner) + p.d;
            sMin = std::min(sMin, s), sMax = std::max(sMax, s);
            if (std::fabs(s) < nearestAbs) nearestAbs = std::fabs(s), nearest = corner;
        }
        if (std::fabs(sMin) < 1e-3 || std::fabs(sMax) < 1e-3 || std::fabs(dn) < 1e-2) continue;
        const std::string what = "case " + std::to_string(i);
        Contact onA = sentinel(), onB = sentinel();
        f32 time = -99;
        const bool result = ZtCollision::sweepAABBPlane(&box, &p, &m, &time, &onA, &onB);
        if (sMin < 0 && sMax > 0) {
            ++overlaps;
            Contact sA, sB;
            ZtCollision::contactAABBPlane(&box, &p, &sA, &sB);
            EXPECT_TRUE(result) << what;
            EXPECT_EQ(time, 0.f) << what;
            expectSameRecord(onA, sA, what);
            expectSameRecord(onB, sB, what);
            continue;
        }
        const double sNear = sMin > 0 ? sMin : sMax;
        const double f = -sNear / dn;
        if (std::fabs(f) < 1e-3 || std::fabs(f - 1) < 1e-3) continue;
        const bool within = f >= 0 && f <= 1;
        EXPECT_EQ(result, within) << what;
        if (!within) {
            ++misses;
            continue;
        }
        ++hits;
        const double len = ztref::len(mv);
        EXPECT_NEAR(time, f * len, 1e-4 * (1 + len)) << what;
        // The corner nearest the plane, 0.001 short of the touch.
        const V point = nearest + mv * (1.0 / len) * (f * len - 0.001);
        expectVecNear(onA.point, point, 2e-4 * (1 + len), what + " corner");
        EXPECT_EQ(onA.point, onB.point) << what;
        const double side = sNear > 0 ? 1 : -1;
        expectVecNear(onA.normal, n * side, 1e-6, what + " plane normal on the box's side");
        expectVecNear(onB.normal, -n * side, 1e-6, what + " toward the plane");
        EXPECT_EQ(onA.t, time) << what;
        EXPECT_EQ(onB.t, 0.f) << what;
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
        EXPECT_EQ(onA.distance, 0.f);
    }
    EXPECT_GT(hits, 30);
    EXPECT_GT(misses, 30);
    EXPECT_GT(overlaps, 10);
}

TEST(ZtCollisionSweepTest, BoxAgainstPlaneCases) {
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    const ZtPlaneXZ groundXZ{0.f};
    const ZtAABB box{v3(0, 2, 0), v3(1, 3, 1)};
    struct Case {
        const char* what;
        ZtVector3 motion;
        bool result;
        f32 time;
        ZtVector3 point;
    };
    const Case cases[] = {
        {"straight down", v3(0, -4, 0), true, 2, v3(0, 0.001f, 0)},
        {"slanted", v3(3, -4, 0), true, 2.5f, v3(0.6f * 2.499f, 2 - 0.8f * 2.499f, 0)},
        {"stopping short", v3(0, -1.5f, 0), false, 0, v3(0, 0, 0)},
        {"upwards", v3(0, 4, 0), false, 0, v3(0, 0, 0)},
        {"sideways", v3(4, 0, 0), false, 0, v3(0, 0, 0)},
    };
    for (const Case& k : cases) {
        for (int horizontal = 0; horizontal < 2; ++horizontal) {
            const std::string what = std::string(k.what) + (horizontal ? " (horizontal)" : "");
            Contact onA = sentinel(), onB = sentinel();
            f32 time = -99;
            const bool result = horizontal ? ZtCollision::sweepAABBPlaneXZ(&box, &groundXZ, &k.motion, &time, &onA, &onB)
                                           : ZtCollision::sweepAABBPlane(&box, &ground, &k.motion, &time, &onA, &onB);
            EXPECT_EQ(result, k.result) << what;
            if (!k.result) {
                EXPECT_EQ(time, -99.f) << what;
                continue;
            }
            EXPECT_NEAR(time, k.time, 1e-6) << what;
            expectVecNear(onA.point, toV(k.point), 1e-5, what);
            EXPECT_EQ(onA.normal, v3(0, 1, 0)) << what;
            EXPECT_EQ(onB.normal, v3(0, -1, 0)) << what;
            EXPECT_NEAR(onA.t, k.time, 1e-6) << what;
            EXPECT_EQ(onB.t, 0.f) << what;
        }
    }
    // Straddling at the start: the static query, time 0.
    const ZtAABB straddling{v3(0, -0.2f, 0), v3(1, 0.8f, 1)};
    const ZtVector3 down = v3(0, -1, 0);
    Contact onA = sentinel(), onB = sentinel();
    f32 time = -99;
    EXPECT_TRUE(ZtCollision::sweepAABBPlane(&straddling, &ground, &down, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_FLOAT_EQ(onA.distance, -0.2f);
    EXPECT_EQ(onA.hit, 1);
}

} // namespace
