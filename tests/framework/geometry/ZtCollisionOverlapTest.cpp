// Overlap tests of points, lines, rays, segments, spheres, capsules and
// planes: random cases against a double-precision search over the two
// shapes, and hand-worked touching, parallel and degenerate cases.

#include "framework/geometry/ZtCollisionTests.h"
#include "ZtCollisionReference.h"
#include "ZtCollisionTestRecords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::capsule;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtSphere sphere(f32 x, f32 y, f32 z, f32 r) {
    ZtSphere s;
    s.pos = v3(x, y, z);
    s.r = r;
    return s;
}
ZtPlane plane(f32 nx, f32 ny, f32 nz, f32 d) {
    ZtPlane p;
    p.normal = v3(nx, ny, nz);
    p.d = d;
    return p;
}
ZtRayY rayY(f32 x, f32 y, f32 z, f32 dirY) {
    ZtRayY r;
    r.from = v3(x, y, z);
    r.dirY = dirY;
    return r;
}

ztref::Path pathOf(const ZtLine& l) { return ztref::linePath(toV(l.from), toV(l.dir)); }
ztref::Path pathOf(const ZtRay& r) { return ztref::rayPath(toV(r.from), toV(r.dir)); }
ztref::Path pathOf(const ZtLineSegment& s) { return ztref::segmentPath(toV(s.p0), toV(s.p1)); }
ztref::Path pathOf(const ZtCapsule& c) { return ztref::segmentPath(toV(c.p0), toV(c.p1)); }

// ---- random round pairs against the reference distance of their cores ----

// One random case: the result of the function under test, the reference
// distance between the two cores and the sum of the radii involved.
struct RoundSample {
    bool result;
    double coreDistance;
    double radius;
};

struct RoundPair {
    const char* name;
    std::function<RoundSample(ztref::Rng&)> sample;
};

ZtLine randomLine(ztref::Rng& rng) { return {toZt(rng.point(4)), toZt(rng.direction())}; }
ZtRay randomRay(ztref::Rng& rng) { return {toZt(rng.point(4)), toZt(rng.direction())}; }
ZtLineSegment randomSegment(ztref::Rng& rng) { return {toZt(rng.point(4)), toZt(rng.point(4))}; }
ZtSphere randomSphere(ztref::Rng& rng) {
    const V c = rng.point(4);
    return sphere(f32(c.x), f32(c.y), f32(c.z), f32(rng.uniform(0.1, 2.5)));
}
ZtCapsule randomCapsule(ztref::Rng& rng) {
    return capsule(toZt(rng.point(4)), toZt(rng.point(4)), f32(rng.uniform(0.1, 2.0)));
}

std::vector<RoundPair> roundPairs() {
    using ztref::distPathPath;
    using ztref::distPointPath;
    return {
        {"SpherePoint",
         [](ztref::Rng& rng) {
             const ZtSphere s = randomSphere(rng);
             const ZtVector3 p = toZt(toV(s.pos) + rng.point(2.5));
             return RoundSample{ZtCollision::testSpherePoint(&s, &p), ztref::len(toV(p) - toV(s.pos)), s.r};
         }},
        {"SphereLine",
         [](ztref::Rng& rng) {
             const ZtSphere s = randomSphere(rng);
             const ZtLine l = randomLine(rng);
             return RoundSample{ZtCollision::testSphereLine(&s, &l), distPointPath(toV(s.pos), pathOf(l)), s.r};
         }},
        {"SphereRay",
         [](ztref::Rng& rng) {
             const ZtSphere s = randomSphere(rng);
             const ZtRay r{toZt(toV(s.pos) + rng.point(3.5)), toZt(rng.direction())};
             return RoundSample{ZtCollision::testSphereRay(&s, &r), distPointPath(toV(s.pos), pathOf(r)), s.r};
         }},
        {"SphereLineSegment",
         [](ztref::Rng& rng) {
             const ZtSphere s = randomSphere(rng);
             const ZtLineSegment g = randomSegment(rng);
             return RoundSample{ZtCollision::testSphereLineSegment(&s, &g), distPointPath(toV(s.pos), pathOf(g)),
                                s.r};
         }},
        {"SphereSphere",
         [](ztref::Rng& rng) {
             const ZtSphere a = randomSphere(rng), b = randomSphere(rng);
             return RoundSample{ZtCollision::testSphereSphere(&a, &b), ztref::len(toV(a.pos) - toV(b.pos)),
                                double(a.r) + b.r};
         }},
        {"CapsulePoint",
         [](ztref::Rng& rng) {
             const ZtCapsule c = randomCapsule(rng);
             const ZtVector3 p = toZt((toV(c.p0) + toV(c.p1)) * 0.5 + rng.point(3));
             return RoundSample{ZtCollision::testCapsulePoint(&c, &p), distPointPath(toV(p), pathOf(c)), c.r};
         }},
        {"CapsuleLine",
         [](ztref::Rng& rng) {
             const ZtCapsule c = randomCapsule(rng);
             const ZtLine l = randomLine(rng);
             return RoundSample{ZtCollision::testCapsuleLine(&c, &l), distPathPath(pathOf(c), pathOf(l)), c.r};
         }},
        {"CapsuleRay",
         [](ztref::Rng& rng) {
             const ZtCapsule c = randomCapsule(rng);
             const ZtRay r = randomRay(rng);
             return RoundSample{ZtCollision::testCapsuleRay(&c, &r), distPathPath(pathOf(c), pathOf(r)), c.r};
         }},
        {"CapsuleLineSegment",
         [](ztref::Rng& rng) {
             const ZtCapsule c = randomCapsule(rng);
             const ZtLineSegment g = randomSegment(rng);
             return RoundSample{ZtCollision::testCapsuleLineSegment(&c, &g), distPathPath(pathOf(c), pathOf(g)),
                                c.r};
         }},
        {"CapsuleSphere",
         [](ztref::Rng& rng) {
             const ZtCapsule c = randomCapsule(rng);
             const ZtSphere s = randomSphere(rng);
             return RoundSample{ZtCollision::testCapsuleSphere(&c, &s), distPointPath(toV(s.pos), pathOf(c)),
                                double(c.r) + s.r};
         }},
        {"CapsuleCapsule",
         [](ztref::Rng& rng) {
             const ZtCapsule a = randomCapsule(rng), b = randomCapsule(rng);
             return RoundSample{ZtCollision::testCapsuleCapsule(&a, &b), distPathPath(pathOf(a), pathOf(b)),
                                double(a.r) + b.r};
         }},
    };
}

void PrintTo(const RoundPair& pair, std::ostream* os) { *os << pair.name; }

class RoundOverlapTest : public ::testing::TestWithParam<RoundPair> {};

TEST_P(RoundOverlapTest, AgreesWithTheDistanceOfTheCores) {
    ztref::Rng rng(0x5eed0105u);
    int overlapping = 0, apart = 0;
    for (int i = 0; i < 600; ++i) {
        const RoundSample s = GetParam().sample(rng);
        const double gap = s.coreDistance - s.radius;
        if (std::fabs(gap) < 1e-3) continue; // too close to call in single precision
        EXPECT_EQ(s.result, gap < 0) << GetParam().name << " case " << i << " gap " << gap;
        (gap < 0 ? overlapping : apart)++;
    }
    // The random cases must exercise both answers.
    EXPECT_GT(overlapping, 30);
    EXPECT_GT(apart, 30);
}

INSTANTIATE_TEST_SUITE_P(Pairs, RoundOverlapTest, ::testing::ValuesIn(roundPairs()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- thin pairs: segments meet other line kinds only when they cross -------

TEST(ZtCollisionOverlapTest, SegmentsMeetLineKindsThroughASharedPoint) {
    ztref::Rng rng(0x7412u);
    for (int i = 0; i < 300; ++i) {
        // Every object passes through X; moving the second one sideways by
        // `offset` (perpendicular to both) separates them by that much.
        const V x = rng.point(3);
        const V ua = rng.direction(), ub = rng.direction();
        if (ztref::len(ztref::cross(ua, ub)) < 0.2) continue;
        const V side = ztref::unit(ztref::cross(ua, ub));
        const double offset = (i % 3 == 0) ? 0.0 : rng.uniform(0.01, 1.0);
        const V xb = x + side * offset;
        const double a0 = rng.uniform(0.2, 2), a1 = rng.uniform(0.2, 2);
        const double b0 = rng.uniform(0.2, 2), b1 = rng.uniform(0.2, 2);
        const ZtLineSegment segA{toZt(x - ua * a0), toZt(x + ua * a1)};
        const ZtLineSegment segB{toZt(xb - ub * b0), toZt(xb + ub * b1)};
        const ZtLine line{toZt(xb - ub * b0), toZt(ub)};
        const ZtRay ray{toZt(xb - ub * b0), toZt(ub)};
        const ZtRay rayAway{toZt(xb - ub * b0), toZt(-ub)};
        const ZtVector3 onA = toZt(xb);
        const bool meet = offset == 0.0;
        EXPECT_EQ(ZtCollision::testLineSegmentLineSegment(&segA, &segB), meet) << i;
        EXPECT_EQ(ZtCollision::testLineSegmentLine(&segA, &line), meet) << i;
        EXPECT_EQ(ZtCollision::testLineSegmentRay(&segA, &ray), meet) << i;
        EXPECT_FALSE(ZtCollision::testLineSegmentRay(&segA, &rayAway)) << i;
        EXPECT_EQ(ZtCollision::testLineSegmentPoint(&segA, &onA), meet) << i;
    }
}

TEST(ZtCollisionOverlapTest, PointOnSegmentUsesAStrictEpsilon) {
    const ZtLineSegment seg{v3(0, 0, 0), v3(4, 0, 0)};
    // Squared distance 2^-24 + 2^-24 = 2^-23 = EPSILON exactly.
    const f32 h = std::ldexp(1.f, -12);
    const ZtVector3 atEpsilon = v3(2, h, h);
    ASSERT_EQ(std::bit_cast<u32>(ZtCollision::distSqLineSegmentPoint(&seg, &atEpsilon)), 0x34000000u);
    EXPECT_FALSE(ZtCollision::testLineSegmentPoint(&seg, &atEpsilon));
    const ZtVector3 justInside = v3(2, h, 0);
    EXPECT_TRUE(ZtCollision::testLineSegmentPoint(&seg, &justInside));
    const ZtVector3 onIt = v3(3, 0, 0);
    EXPECT_TRUE(ZtCollision::testLineSegmentPoint(&seg, &onIt));
    const ZtVector3 beyondEnd = v3(4.01f, 0, 0);
    EXPECT_FALSE(ZtCollision::testLineSegmentPoint(&seg, &beyondEnd));
}

// ---- hand-worked round cases ------------------------------------------------

TEST(ZtCollisionOverlapTest, TouchingCountsAndZeroRadiusIsNotSpecial) {
    struct Case {
        const char* what;
        bool result;
        bool expected;
    };
    const ZtSphere unitAtOrigin = sphere(0, 0, 0, 1);
    const ZtSphere touching = sphere(2, 0, 0, 1);
    const ZtSphere apart = sphere(2.0001f, 0, 0, 1);
    const ZtSphere dot = sphere(1, 1, 0, 0);
    const ZtVector3 onSurface = v3(0, 1, 0);
    const ZtVector3 dotCentre = v3(1, 1, 0);
    const ZtVector3 nearDot = v3(1, 1.001f, 0);
    const ZtLine lineThroughDot{v3(-3, 1, 0), v3(1, 0, 0)};
    const ZtLine lineTangent{v3(-3, 1, 0), v3(1, 0, 0)};
    const ZtRay rayAwayFromDot{v3(2, 1, 0), v3(1, 0, 0)};
    const ZtCapsule needle = capsule(v3(0, 0, 0), v3(4, 0, 0), 0);
    const ZtVector3 onNeedle = v3(2, 0, 0);
    const ZtVector3 offNeedle = v3(2, 0.001f, 0);
    const ZtLineSegment crossingNeedle{v3(1, -1, 0), v3(1, 1, 0)};
    const ZtLineSegment tangentSegment{v3(-1, 1, 0), v3(1, 1, 0)};
    const ZtLineSegment shortSegment{v3(-1, 1.001f, 0), v3(1, 1.001f, 0)};
    const Case cases[] = {
        {"spheres 2 apart", ZtCollision::testSphereSphere(&unitAtOrigin, &touching), true},
        {"spheres 2.0001 apart", ZtCollision::testSphereSphere(&unitAtOrigin, &apart), false},
        {"point on the sphere", ZtCollision::testSpherePoint(&unitAtOrigin, &onSurface), true},
        {"tangent line", ZtCollision::testSphereLine(&unitAtOrigin, &lineTangent), true},
        {"tangent segment", ZtCollision::testSphereLineSegment(&unitAtOrigin, &tangentSegment), true},
        {"segment just outside", ZtCollision::testSphereLineSegment(&unitAtOrigin, &shortSegment), false},
        {"radius 0, its centre", ZtCollision::testSpherePoint(&dot, &dotCentre), true},
        {"radius 0, a point beside", ZtCollision::testSpherePoint(&dot, &nearDot), false},
        {"radius 0, a line through it", ZtCollision::testSphereLine(&dot, &lineThroughDot), true},
        {"radius 0, a ray leaving beyond it", ZtCollision::testSphereRay(&dot, &rayAwayFromDot), false},
        {"capsule radius 0, a point on the axis", ZtCollision::testCapsulePoint(&needle, &onNeedle), true},
        {"capsule radius 0, a point beside", ZtCollision::testCapsulePoint(&needle, &offNeedle), false},
        {"capsule radius 0, a crossing segment", ZtCollision::testCapsuleLineSegment(&needle, &crossingNeedle),
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(ZtCollisionOverlapTest, CapsuleOfZeroLengthIsASphere) {
    const ZtCapsule ball = capsule(v3(0, 0, 0), v3(0, 0, 0), 1);
    // Ends apart by less than sqrt(EPSILON) still count as one point.
    const ZtCapsule almostBall = capsule(v3(0, 0, 0), v3(0.0002f, 0, 0), 1);
    const ZtVector3 p = v3(1, 0, 0);
    EXPECT_TRUE(ZtCollision::testCapsulePoint(&ball, &p));
    EXPECT_TRUE(ZtCollision::testCapsulePoint(&almostBall, &p));
    const ZtVector3 q = v3(0, 1.001f, 0);
    EXPECT_FALSE(ZtCollision::testCapsulePoint(&ball, &q));
    // Reached by the short axis but not by the sphere at p0.
    const ZtVector3 pastAxisEnd = v3(1.0001f, 0, 0);
    EXPECT_FALSE(ZtCollision::testCapsulePoint(&almostBall, &pastAxisEnd));

    const ZtLine line{v3(-5, 1, 0), v3(1, 0, 0)};
    const ZtRay rayTowards{v3(-5, 0.5f, 0), v3(1, 0, 0)};
    const ZtRay rayAway{v3(-5, 0.5f, 0), v3(-1, 0, 0)};
    const ZtLineSegment seg{v3(-1, 0.9f, 0), v3(1, 0.9f, 0)};
    const ZtSphere s = sphere(0, 3, 0, 2);
    const ZtSphere t = sphere(0, 3.01f, 0, 2);
    EXPECT_TRUE(ZtCollision::testCapsuleLine(&ball, &line));
    EXPECT_TRUE(ZtCollision::testCapsuleRay(&ball, &rayTowards));
    EXPECT_FALSE(ZtCollision::testCapsuleRay(&ball, &rayAway));
    EXPECT_TRUE(ZtCollision::testCapsuleLineSegment(&ball, &seg));
    EXPECT_TRUE(ZtCollision::testCapsuleSphere(&ball, &s));
    EXPECT_FALSE(ZtCollision::testCapsuleSphere(&ball, &t));

    // Against a capsule of non-zero length whose axis passes 1.5 (then 1.6)
    // away, radius 0.5: the radii add up to 1.5. The same in both orders.
    const ZtCapsule near = capsule(v3(-3, 1.5f, 0), v3(3, 1.5f, 0), 0.5f);
    const ZtCapsule far = capsule(v3(-3, 1.6f, 0), v3(3, 1.6f, 0), 0.5f);
    EXPECT_TRUE(ZtCollision::testCapsuleCapsule(&ball, &near));
    EXPECT_TRUE(ZtCollision::testCapsuleCapsule(&near, &ball));
    EXPECT_FALSE(ZtCollision::testCapsuleCapsule(&ball, &far));
    EXPECT_FALSE(ZtCollision::testCapsuleCapsule(&far, &ball));
    const ZtCapsule ball2 = capsule(v3(2.5f, 0, 0), v3(2.5f, 0, 0), 1.5f);
    EXPECT_TRUE(ZtCollision::testCapsuleCapsule(&ball, &ball2));
    const ZtCapsule ball3 = capsule(v3(2.6f, 0, 0), v3(2.6f, 0, 0), 1.5f);
    EXPECT_FALSE(ZtCollision::testCapsuleCapsule(&ball, &ball3));
}

TEST(ZtCollisionOverlapTest, ParallelCapsulesUseTheirOverlapOfExtent) {
    const ZtCapsule a = capsule(v3(0, 0, 0), v3(4, 0, 0), 0.5f);
    const ZtCapsule beside = capsule(v3(1, 0.99f, 0), v3(6, 0.99f, 0), 0.5f);
    const ZtCapsule besideFar = capsule(v3(1, 1.01f, 0), v3(6, 1.01f, 0), 0.5f);
    // Collinear, ends 0.99 and 1.01 apart.
    const ZtCapsule behind = capsule(v3(-1.99f, 0, 0), v3(-0.99f, 0, 0), 0.5f);
    const ZtCapsule behindFar = capsule(v3(-3, 0, 0), v3(-1.01f, 0, 0), 0.5f);
    EXPECT_TRUE(ZtCollision::testCapsuleCapsule(&a, &beside));
    EXPECT_FALSE(ZtCollision::testCapsuleCapsule(&a, &besideFar));
    EXPECT_TRUE(ZtCollision::testCapsuleCapsule(&a, &behind));
    EXPECT_FALSE(ZtCollision::testCapsuleCapsule(&a, &behindFar));
}

// ---- planes -------------------------------------------------------------------

TEST(ZtCollisionOverlapTest, CapsuleAgainstPlaneUsesTheHalfSpaceRule) {
    const ZtPlane ground = plane(0, 1, 0, 0);
    struct Case {
        ZtCapsule c;
        bool expected;
    };
    const Case cases[] = {
        {capsule(v3(0, -5, 0), v3(1, -5, 0), 1), true},        // deep below, parallel
        {capsule(v3(0, -5, 0), v3(0, -5, 0), 1), false},       // a sphere there: only within r
        {capsule(v3(0, -5, 0), v3(0, -5.5f, 0), 1), true},     // below, pointing down
        {capsule(v3(0, -5, 0), v3(0, -4.5f, 0), 1), true},     // below, pointing up
        {capsule(v3(0, 2, 0), v3(0, 0.5f, 0), 0.6f), true},    // p1 at 0.5 <= 0.6
        {capsule(v3(0, 2, 0), v3(0, 0.7f, 0), 0.6f), false},   // p1 at 0.7
        {capsule(v3(0, 0.7f, 0), v3(0, 2, 0), 0.6f), false},   // the same, reversed
        {capsule(v3(0, 0.5f, 0), v3(0, 2, 0), 0.6f), true},
        {capsule(v3(0, 1, 0), v3(0, -1, 0), 0.1f), true},      // crossing
        {capsule(v3(0, 0.6f, 0), v3(3, 0.6f, 0), 0.6f), true}, // parallel, touching from above
        {capsule(v3(0, 0.61f, 0), v3(3, 0.61f, 0), 0.6f), false},
        {capsule(v3(0, 0.5f, 0), v3(0, 0.5f, 0), 0.5f), true},   // sphere touching
        {capsule(v3(0, -0.5f, 0), v3(0, -0.5f, 0), 0.5f), true}, // sphere touching from below
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ZtCollision::testCapsulePlane(&cases[i].c, &ground), cases[i].expected) << "case " << i;

    // Random capsules against random planes: a capsule of non-zero length
    // overlaps when its lowest point lies on or below the plane.
    ztref::Rng rng(0x3105u);
    for (int i = 0; i < 500; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(f32(n.x), f32(n.y), f32(n.z), f32(rng.uniform(-2, 2)));
        const ZtCapsule c = randomCapsule(rng);
        const V pn = toV(p.normal);
        const double s0 = ztref::dot(pn, toV(c.p0)) + p.d, s1 = ztref::dot(pn, toV(c.p1)) + p.d;
        const double margin = std::min(s0, s1) - c.r;
        if (std::fabs(margin) < 1e-3) continue;
        EXPECT_EQ(ZtCollision::testCapsulePlane(&c, &p), margin < 0) << "case " << i;
    }
}

TEST(ZtCollisionOverlapTest, SegmentAgainstPlane) {
    const ZtPlane ground = plane(0, 1, 0, 0);
    struct Case {
        ZtLineSegment seg;
        bool expected;
        f32 distance;
    };
    const Case cases[] = {
        {{v3(0, 1, 0), v3(0, 3, 0)}, false, -1.f},              // crossing behind p0
        {{v3(0, 2, 0), v3(0, 0, 0)}, true, 2.f},                // ends on the plane: t = L
        {{v3(0, 2, 0), v3(0, -2, 0)}, true, 2.f},               // crossing
        {{v3(0, 3, 0), v3(0, 1, 0)}, false, 3.f},               // crossing beyond p1
        {{v3(0, 0, 0), v3(0, 5, 0)}, true, 0.f},                // starts on the plane
        {{v3(0, 1, 0), v3(1, 1, 0)}, false, ZtCollision::FLOAT_MAX}, // parallel
        {{v3(0, 0, 0), v3(1, 0, 0)}, false, ZtCollision::FLOAT_MAX}, // parallel, in the plane
        {{v3(0, -1, 0), v3(3, 2, 0)}, true, std::sqrt(2.f)},    // slanted, from below
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        f32 distance = 12345.f;
        EXPECT_EQ(ZtCollision::testLineSegmentPlane(&cases[i].seg, &ground, &distance, ZtCollision::EPSILON),
                  cases[i].expected)
            << "case " << i;
        EXPECT_NEAR(distance, cases[i].distance, 1e-6f * std::max(1.f, std::fabs(cases[i].distance))) << "case " << i;
        EXPECT_EQ(ZtCollision::testLineSegmentPlane(&cases[i].seg, &ground), cases[i].expected) << "case " << i;
    }

    // The slack widens the reach beyond p1 (on squares): p1 0.01 short of
    // the plane, L = 1, crossing at 1.01: t^2 - L^2 = 0.0201.
    const ZtLineSegment shortOfIt{v3(0, 1.01f, 0), v3(0, 0.01f, 0)};
    f32 d = 0;
    EXPECT_FALSE(ZtCollision::testLineSegmentPlane(&shortOfIt, &ground, &d, 0.02f));
    EXPECT_NEAR(d, 1.01f, 1e-6f);
    EXPECT_TRUE(ZtCollision::testLineSegmentPlane(&shortOfIt, &ground, &d, 0.0202f));

    // A segment of zero length yields false and a finite distance output.
    const ZtLineSegment point{v3(0, 0, 0), v3(0, 0, 0)};
    d = 0;
    EXPECT_FALSE(ZtCollision::testLineSegmentPlane(&point, &ground, &d, ZtCollision::EPSILON));
    EXPECT_FALSE(std::isnan(d));

    // Random segments: they meet the plane when the end distances differ in
    // sign; outDistance is the distance from p0 to the crossing.
    ztref::Rng rng(0x5e6u);
    for (int i = 0; i < 500; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(f32(n.x), f32(n.y), f32(n.z), f32(rng.uniform(-2, 2)));
        const ZtLineSegment seg = randomSegment(rng);
        const V pn = toV(p.normal), a = toV(seg.p0), b = toV(seg.p1);
        const double s0 = ztref::dot(pn, a) + p.d, s1 = ztref::dot(pn, b) + p.d;
        const double L = ztref::len(b - a);
        if (std::fabs(s0 - s1) < 0.05 * L || std::fabs(s0) < 1e-3 || std::fabs(s1) < 1e-3) continue;
        const double crossing = s0 / (s0 - s1) * L; // along the segment's line
        f32 out = 0;
        EXPECT_EQ(ZtCollision::testLineSegmentPlane(&seg, &p, &out, ZtCollision::EPSILON), s0 * s1 < 0) << i;
        EXPECT_NEAR(out, crossing, 1e-4 * (1 + std::fabs(crossing))) << i;
    }
}

TEST(ZtCollisionOverlapTest, RayAgainstPlane) {
    const ZtPlane ground = plane(0, 1, 0, 0);
    struct Case {
        ZtRay ray;
        bool expected;
    };
    const f32 tiny = 0.9e-5f; // below the parallel threshold of 1e-5
    const Case cases[] = {
        {{v3(0, 5, 0), v3(0, -1, 0)}, true},
        {{v3(0, 5, 0), v3(0, 1, 0)}, false},
        {{v3(0, -5, 0), v3(0, 1, 0)}, true},
        {{v3(0, 0, 0), v3(1, 0, 0)}, false}, // lying in the plane: parallel
        {{v3(0, 0, 0), v3(0, 1, 0)}, true},  // origin on the plane, pointing away: t = 0
        {{v3(0, 1, 0), v3(std::sqrt(1 - tiny * tiny), -tiny, 0)}, false},
        {{v3(0, 1, 0), v3(std::sqrt(1 - 4 * tiny * tiny), -2 * tiny, 0)}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ZtCollision::testRayPlane(&cases[i].ray, &ground), cases[i].expected) << "case " << i;
}

TEST(ZtCollisionOverlapTest, VerticalRayAgainstPlane) {
    const ZtPlane ground = plane(0, 1, 0, 0);
    const f32 s = std::sqrt(0.5f);
    const ZtPlane slope = plane(s, s, 0, -1); // x + y = sqrt(2)
    struct Case {
        ZtRayY ray;
        const ZtPlane* p;
        bool expected;
    };
    const Case cases[] = {
        {rayY(0, 5, 0, -1), &ground, true},
        {rayY(0, 5, 0, 1), &ground, false},
        {rayY(0, 5, 0, 0), &ground, false},
        {rayY(0, -5, 0, 1), &ground, true},
        {rayY(0, 0, 0, 1), &ground, true},    // origin on the plane
        {rayY(0, 5, 0, -0.5f), &ground, true}, // only the sign of dirY matters ...
        {rayY(0, 5, 0, -2e-5f), &ground, true},
        {rayY(0, 5, 0, -0.9e-5f), &ground, false}, // ... above the parallel threshold
        {rayY(0, 0, 0, 1), &slope, true},      // slope above the origin
        {rayY(0, 0, 0, -1), &slope, false},
        {rayY(3, 0, 0, -1), &slope, true},     // slope below
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ZtCollision::testRayYPlane(&cases[i].ray, cases[i].p), cases[i].expected) << "case " << i;
    // A vertical plane is parallel to every vertical ray.
    const ZtPlane wall = plane(1, 0, 0, 0);
    const ZtRayY onWall = rayY(0, 0, 0, 1);
    EXPECT_FALSE(ZtCollision::testRayYPlane(&onWall, &wall));
}

} // namespace
