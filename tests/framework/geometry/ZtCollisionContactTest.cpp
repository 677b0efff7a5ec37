// Static contact queries of spheres and capsules against points, line kinds,
// spheres and capsules, and of every shape against a plane and a horizontal
// plane. Random cases are checked against a double-precision search over the
// two shapes (or, for boxes, against all eight corners); hand-worked cases
// cover touching, parallel and degenerate input.

#include "framework/geometry/ZtCollisionTests.h"
#include "ZtCollisionReference.h"
#include "ZtCollisionTestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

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


void expectVecEq(const ZtVector3& actual, const ZtVector3& expected, const std::string& what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}
void expectSameRecord(const Contact& a, const Contact& b, const std::string& what) {
    expectVecEq(a.point, b.point, what + " point");
    expectVecEq(a.normal, b.normal, what + " normal");
    EXPECT_FLOAT_EQ(a.distance, b.distance) << what;
    EXPECT_FLOAT_EQ(a.t, b.t) << what;
    EXPECT_EQ(a.hit, b.hit) << what;
}

ztref::Path pathOf(const ZtLine& l) { return ztref::linePath(toV(l.from), toV(l.dir)); }
ztref::Path pathOf(const ZtRay& r) { return ztref::rayPath(toV(r.from), toV(r.dir)); }
ztref::Path pathOf(const ZtLineSegment& s) { return ztref::segmentPath(toV(s.p0), toV(s.p1)); }
ztref::Path pathOf(const ZtCapsule& c) { return ztref::segmentPath(toV(c.p0), toV(c.p1)); }
ztref::Path pathOf(const ZtSphere& s) { return ztref::pointPath(toV(s.pos)); }
ztref::Path pathOf(const ZtVector3& p) { return ztref::pointPath(toV(p)); }

// =============================================================================
// Sphere and capsule queries against random shapes
// =============================================================================

// What one random case gives: the records, and where the shapes' cores are.
struct RoundContact {
    bool result = false;
    Contact a = sentinel(), b = sentinel();
    bool twoRecords = false;     // the other shape has a record too
    bool recordsHitAndT = true;  // the query writes t = 0 and hit
    double rA = 0, rB = 0;       // radii of the two shapes (0: a point or line kind)
    ztref::Path coreA, coreB;
    bool hasT = false;           // t is the parameter on coreB
    f32 t = 0.f;
};

// Two straight cores within the parallel threshold of the distance
// primitives (1 - c^2 <= 0.001) are measured by their parallel rule, which
// does not look for the true minimum; random cases that close are skipped.
bool nearlyParallel(const RoundContact& c) {
    const double la = ztref::len(c.coreA.d), lb = ztref::len(c.coreB.d);
    if (c.coreA.hi <= c.coreA.lo || c.coreB.hi <= c.coreB.lo || la == 0 || lb == 0) return false;
    const double cosine = ztref::dot(c.coreA.d, c.coreB.d) / (la * lb);
    return 1 - cosine * cosine < 0.002;
}

struct RoundQuery {
    const char* name;
    std::function<RoundContact(ztref::Rng&)> run;
};
void PrintTo(const RoundQuery& q, std::ostream* os) { *os << q.name; }

ZtSphere randomSphere(ztref::Rng& rng) { return sphere(toZt(rng.point(3)), f32(rng.uniform(0.2, 2.0))); }
ZtCapsule randomCapsule(ztref::Rng& rng) {
    return capsule(toZt(rng.point(3)), toZt(rng.point(3)), f32(rng.uniform(0.2, 1.5)));
}
ZtLine randomLine(ztref::Rng& rng) { return {toZt(rng.point(3)), toZt(rng.direction())}; }
ZtRay randomRay(ztref::Rng& rng) { return {toZt(rng.point(3)), toZt(rng.direction())}; }
ZtLineSegment randomSegment(ztref::Rng& rng) { return {toZt(rng.point(3)), toZt(rng.point(3))}; }

std::vector<RoundQuery> roundQueries() {
    return {
        {"SpherePoint",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtSphere s = randomSphere(rng);
             const ZtVector3 p = toZt(toV(s.pos) + rng.point(2.5));
             c.result = ZtCollision::contactSpherePoint(&s, &p, &c.a);
             c.rA = s.r, c.coreA = pathOf(s), c.coreB = pathOf(p);
             return c;
         }},
        {"SphereLine",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtSphere s = randomSphere(rng);
             const ZtLine l = randomLine(rng);
             c.result = ZtCollision::contactSphereLine(&s, &l, &c.a, &c.t);
             c.rA = s.r, c.coreA = pathOf(s), c.coreB = pathOf(l), c.hasT = true, c.recordsHitAndT = false;
             return c;
         }},
        {"SphereRay",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtSphere s = randomSphere(rng);
             const ZtRay r = randomRay(rng);
             c.result = ZtCollision::contactSphereRay(&s, &r, &c.a, &c.t);
             c.rA = s.r, c.coreA = pathOf(s), c.coreB = pathOf(r), c.hasT = true, c.recordsHitAndT = false;
             return c;
         }},
        {"SphereLineSegment",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtSphere s = randomSphere(rng);
             const ZtLineSegment g = randomSegment(rng);
             c.result = ZtCollision::contactSphereLineSegment(&s, &g, &c.a, &c.t);
             c.rA = s.r, c.coreA = pathOf(s), c.coreB = pathOf(g), c.hasT = true, c.recordsHitAndT = false;
             return c;
         }},
        {"SphereSphere",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtSphere a = randomSphere(rng), b = randomSphere(rng);
             c.result = ZtCollision::contactSphereSphere(&a, &b, &c.a, &c.b);
             c.rA = a.r, c.rB = b.r, c.coreA = pathOf(a), c.coreB = pathOf(b), c.twoRecords = true;
             return c;
         }},
        {"CapsulePoint",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtCapsule k = randomCapsule(rng);
             const ZtVector3 p = toZt((toV(k.p0) + toV(k.p1)) * 0.5 + rng.point(2.5));
             c.result = ZtCollision::contactCapsulePoint(&k, &p, &c.a);
             c.rA = k.r, c.coreA = pathOf(k), c.coreB = pathOf(p);
             return c;
         }},
        {"CapsuleLine",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtCapsule k = randomCapsule(rng);
             const ZtLine l = randomLine(rng);
             c.result = ZtCollision::contactCapsuleLine(&k, &l, &c.a, &c.t);
             c.rA = k.r, c.coreA = pathOf(k), c.coreB = pathOf(l), c.hasT = true, c.recordsHitAndT = false;
             return c;
         }},
        {"CapsuleRay",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtCapsule k = randomCapsule(rng);
             const ZtRay r = randomRay(rng);
             c.result = ZtCollision::contactCapsuleRay(&k, &r, &c.a, &c.t);
             c.rA = k.r, c.coreA = pathOf(k), c.coreB = pathOf(r), c.hasT = true, c.recordsHitAndT = false;
             return c;
         }},
        {"CapsuleLineSegment",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtCapsule k = randomCapsule(rng);
             const ZtLineSegment g = randomSegment(rng);
             c.result = ZtCollision::contactCapsuleLineSegment(&k, &g, &c.a, &c.t);
             c.rA = k.r, c.coreA = pathOf(k), c.coreB = pathOf(g), c.hasT = true;
             return c;
         }},
        {"CapsuleSphere",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtCapsule k = randomCapsule(rng);
             const ZtSphere s = randomSphere(rng);
             c.result = ZtCollision::contactCapsuleSphere(&k, &s, &c.a, &c.b);
             c.rA = k.r, c.rB = s.r, c.coreA = pathOf(k), c.coreB = pathOf(s), c.twoRecords = true;
             return c;
         }},
        {"CapsuleCapsule",
         [](ztref::Rng& rng) {
             RoundContact c;
             const ZtCapsule a = randomCapsule(rng), b = randomCapsule(rng);
             c.result = ZtCollision::contactCapsuleCapsule(&a, &b, &c.a, &c.b);
             c.rA = a.r, c.rB = b.r, c.coreA = pathOf(a), c.coreB = pathOf(b), c.twoRecords = true;
             return c;
         }},
    };
}

class RoundContactTest : public ::testing::TestWithParam<RoundQuery> {};

TEST_P(RoundContactTest, ReportsTheClosestSurfacePoints) {
    ztref::Rng rng(0x5eed0111u);
    int overlapping = 0, apart = 0;
    for (int i = 0; i < 400; ++i) {
        const RoundContact c = GetParam().run(rng);
        if (nearlyParallel(c)) continue;
        const std::string what = std::string(GetParam().name) + " case " + std::to_string(i);
        const double coreDistance = ztref::distPathPath(c.coreA, c.coreB);
        const double gap = coreDistance - (c.rA + c.rB);
        if (std::fabs(gap) > 1e-3) {
            EXPECT_EQ(c.result, gap < 0) << what << " gap " << gap;
            (gap < 0 ? overlapping : apart)++;
        }
        if (c.recordsHitAndT) {
            EXPECT_EQ(c.a.t, 0.f) << what;
            EXPECT_EQ(c.a.hit, c.result ? 1 : 0) << what;
        } else {
            EXPECT_EQ(c.a.t, 77.f) << what << ": t is not the query's to write";
            EXPECT_EQ(c.a.hit, 2) << what << ": hit is not the query's to write";
        }
        if (coreDistance < 0.05) continue; // the cores nearly touch: a fallback normal
        const double tol = 2e-4 * (1 + coreDistance);
        EXPECT_NEAR(c.a.distance, gap, tol) << what;
        const V n = toV(c.a.normal);
        EXPECT_NEAR(ztref::len(n), 1.0, 1e-5) << what;
        // The record's point lies r out from this shape's core along n ...
        const V q = toV(c.a.point) - n * c.rA;
        EXPECT_LT(ztref::distPointPath(q, c.coreA), tol) << what << " point off the surface";
        // ... and n leads from there to the nearest point of the other core.
        V g;
        if (c.twoRecords) {
            g = toV(c.b.point) + n * c.rB;
            expectVecNear(c.b.normal, -n, 1e-5, what + " opposite normal");
            EXPECT_EQ(c.b.distance, c.a.distance) << what;
            EXPECT_EQ(c.b.t, 0.f) << what;
            EXPECT_EQ(c.b.hit, c.a.hit) << what;
        } else if (c.hasT) {
            g = c.coreB.at(c.t);
        } else {
            g = c.coreB.o;
        }
        EXPECT_LT(ztref::distPointPath(g, c.coreB), tol) << what << " other point off the other core";
        const V between = g - q;
        EXPECT_NEAR(ztref::len(between), coreDistance, tol) << what;
        expectVecNear(toZt(n * coreDistance), between, tol, what + " normal toward the other shape");
    }
    EXPECT_GT(overlapping, 20) << GetParam().name;
    EXPECT_GT(apart, 20) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Pairs, RoundContactTest, ::testing::ValuesIn(roundQueries()),
                         [](const auto& info) { return std::string(info.param.name); });

// =============================================================================
// Sphere and capsule queries: hand-worked cases
// =============================================================================

TEST(ZtCollisionContactTest, TouchingSpheresOverlapWithDistanceZero) {
    const ZtSphere a = sphere(v3(0, 0, 0), 1), b = sphere(v3(2, 0, 0), 1);
    Contact onA = sentinel(), onB = sentinel();
    EXPECT_TRUE(ZtCollision::contactSphereSphere(&a, &b, &onA, &onB));
    expectVecEq(onA.point, v3(1, 0, 0), "onA");
    expectVecEq(onA.normal, v3(1, 0, 0), "onA");
    expectVecEq(onB.point, v3(1, 0, 0), "onB");
    expectVecEq(onB.normal, v3(-1, 0, 0), "onB");
    EXPECT_EQ(onA.distance, 0.f);
    EXPECT_EQ(onB.distance, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    // Null records are allowed.
    EXPECT_TRUE(ZtCollision::contactSphereSphere(&a, &b, nullptr, nullptr));
}

TEST(ZtCollisionContactTest, NearlyCoincidentCentresTakePlusX) {
    // Centres closer than sqrt(0.001): the normal is +X and the distance is
    // minus the sum of the radii, even when the centres differ a little.
    struct Case {
        ZtVector3 offset;
    };
    const Case cases[] = {{v3(0, 0, 0)}, {v3(0, 0.02f, 0)}, {v3(-0.01f, 0, 0.02f)}};
    for (const Case& k : cases) {
        const ZtSphere a = sphere(v3(1, 2, 3), 1.5f), b = sphere(v3(1, 2, 3) + k.offset, 0.5f);
        Contact onA = sentinel(), onB = sentinel();
        EXPECT_TRUE(ZtCollision::contactSphereSphere(&a, &b, &onA, &onB));
        expectVecEq(onA.normal, v3(1, 0, 0), "onA");
        expectVecEq(onB.normal, v3(-1, 0, 0), "onB");
        EXPECT_FLOAT_EQ(onA.distance, -2.f);
        expectVecEq(onA.point, v3(2.5f, 2, 3), "onA point");
        expectVecEq(onB.point, (v3(1, 2, 3) + k.offset) + v3(-0.5f, 0, 0), "onB point");

        const ZtVector3 p = v3(1, 2, 3) + k.offset;
        Contact onS = sentinel();
        EXPECT_TRUE(ZtCollision::contactSpherePoint(&a, &p, &onS));
        expectVecEq(onS.normal, v3(1, 0, 0), "point");
        EXPECT_FLOAT_EQ(onS.distance, -1.5f);
    }
    // Just past the threshold the true direction is used.
    const ZtSphere a = sphere(v3(0, 0, 0), 1), b = sphere(v3(0, 0.04f, 0), 1);
    Contact onA;
    ZtCollision::contactSphereSphere(&a, &b, &onA, nullptr);
    expectVecEq(onA.normal, v3(0, 1, 0), "past the threshold");
    EXPECT_FLOAT_EQ(onA.distance, 0.04f - 2.f);
}

TEST(ZtCollisionContactTest, CapsuleFallbackNormalIsPerpendicularToTheAxis) {
    struct Case {
        ZtVector3 p0, p1, point;
        ZtVector3 normal;
    };
    const Case cases[] = {
        // Along +X the reference +X is rejected and +Y is used.
        {v3(0, 0, 0), v3(4, 0, 0), v3(2, 0, 0), v3(0, 1, 0)},
        {v3(4, 0, 0), v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)},
        // Along Z the reference +X is kept.
        {v3(0, 0, -2), v3(0, 0, 2), v3(0, 0, 1), v3(1, 0, 0)},
        // Along a diagonal in x-y: the part of +X perpendicular to the axis.
        {v3(0, 0, 0), v3(2, 2, 0), v3(1, 1, 0), v3(std::sqrt(0.5f), -std::sqrt(0.5f), 0)},
    };
    for (const Case& k : cases) {
        const ZtCapsule c = capsule(k.p0, k.p1, 0.5f);
        Contact rec = sentinel();
        EXPECT_TRUE(ZtCollision::contactCapsulePoint(&c, &k.point, &rec));
        expectVecNear(rec.normal, toV(k.normal), 1e-6, "normal");
        expectVecNear(rec.point, toV(k.point + k.normal * 0.5f), 1e-6, "point");
        EXPECT_FLOAT_EQ(rec.distance, -0.5f);
        EXPECT_EQ(rec.hit, 1);
    }
    // The switch to +Y happens once |a.x| exceeds 0.999: just above it the
    // normal is the part of +Y across the axis, just below it that of +X
    // (which points the other way here).
    struct Near {
        f32 slope;
        V reference;
    };
    const Near nearX[] = {{0.03f, V(0, 1, 0)}, {0.05f, V(1, 0, 0)}};
    for (const Near& k : nearX) {
        const ZtCapsule c = capsule(v3(0, 0, 0), v3(4, 4 * k.slope, 0), 0.5f);
        const ZtVector3 onAxis = v3(2, 2 * k.slope, 0);
        const V a = ztref::unit(V(1, k.slope, 0));
        const V expected = ztref::unit(k.reference - a * ztref::dot(a, k.reference));
        Contact rec = sentinel();
        EXPECT_TRUE(ZtCollision::contactCapsulePoint(&c, &onAxis, &rec));
        expectVecNear(rec.normal, expected, 1e-5, "near the x axis");
    }
    // Two capsules whose axes cross take the reference of the first axis.
    const ZtCapsule a = capsule(v3(-2, 0, 0), v3(2, 0, 0), 0.5f);
    const ZtCapsule b = capsule(v3(0, 0, -2), v3(0, 0, 2), 0.25f);
    Contact onA = sentinel(), onB = sentinel();
    EXPECT_TRUE(ZtCollision::contactCapsuleCapsule(&a, &b, &onA, &onB));
    expectVecNear(onA.normal, V(0, 1, 0), 1e-6, "onA");
    expectVecNear(onB.normal, V(0, -1, 0), 1e-6, "onB");
    EXPECT_FLOAT_EQ(onA.distance, -0.75f);
    expectVecNear(onA.point, V(0, 0.5, 0), 1e-6, "onA point");
    expectVecNear(onB.point, V(0, -0.25, 0), 1e-6, "onB point");
}

TEST(ZtCollisionContactTest, CapsuleOfZeroLengthAnswersAsItsEndSphere) {
    const ZtCapsule c = capsule(v3(1, 2, 3), v3(1, 2, 3), 0.75f);
    const ZtSphere s = sphere(v3(1, 2, 3), 0.75f);
    ztref::Rng rng(0x111u);
    for (int i = 0; i < 50; ++i) {
        const ZtVector3 p = toZt(toV(s.pos) + rng.point(1.5));
        const ZtLine line{toZt(toV(s.pos) + rng.point(1.5)), toZt(rng.direction())};
        const ZtRay ray{toZt(toV(s.pos) + rng.point(1.5)), toZt(rng.direction())};
        const ZtLineSegment seg{toZt(toV(s.pos) + rng.point(1.5)), toZt(toV(s.pos) + rng.point(1.5))};
        const ZtSphere other = sphere(toZt(toV(s.pos) + rng.point(1.5)), 0.5f);
        const ZtCapsule otherCapsule = capsule(other.center(), other.center() + v3(0.5f, 0.25f, 0), 0.5f);
        Contact x = sentinel(), y = sentinel(), xb = sentinel(), yb = sentinel();
        f32 tx = 5, ty = 6;
        EXPECT_EQ(ZtCollision::contactCapsulePoint(&c, &p, &x), ZtCollision::contactSpherePoint(&s, &p, &y));
        expectSameRecord(x, y, "point");
        EXPECT_EQ(ZtCollision::contactCapsuleLine(&c, &line, &x, &tx), ZtCollision::contactSphereLine(&s, &line, &y, &ty));
        expectSameRecord(x, y, "line");
        EXPECT_EQ(tx, ty);
        EXPECT_EQ(ZtCollision::contactCapsuleRay(&c, &ray, &x, &tx), ZtCollision::contactSphereRay(&s, &ray, &y, &ty));
        expectSameRecord(x, y, "ray");
        EXPECT_EQ(tx, ty);
        EXPECT_EQ(ZtCollision::contactCapsuleLineSegment(&c, &seg, &x, &tx),
                  ZtCollision::contactSphereLineSegment(&s, &seg, &y, &ty));
        expectSameRecord(x, y, "segment");
        EXPECT_EQ(tx, ty);
        EXPECT_EQ(ZtCollision::contactCapsuleSphere(&c, &other, &x, &xb),
                  ZtCollision::contactSphereSphere(&s, &other, &y, &yb));
        expectSameRecord(x, y, "sphere");
        expectSameRecord(xb, yb, "sphere, other record");
        // A capsule of zero length against a real one: the records come back
        // in the caller's order.
        EXPECT_EQ(ZtCollision::contactCapsuleCapsule(&c, &otherCapsule, &x, &xb),
                  ZtCollision::contactCapsuleSphere(&otherCapsule, &s, &yb, &y));
        expectSameRecord(x, y, "capsule, own record");
        expectSameRecord(xb, yb, "capsule, other record");
    }
}

TEST(ZtCollisionContactTest, ParallelCapsulesThreeApart) {
    const ZtCapsule a = capsule(v3(0, 0, 0), v3(4, 0, 0), 1);
    const ZtCapsule b = capsule(v3(1, 3, 0), v3(6, 3, 0), 1);
    Contact onA = sentinel(), onB = sentinel();
    EXPECT_FALSE(ZtCollision::contactCapsuleCapsule(&a, &b, &onA, &onB));
    EXPECT_FLOAT_EQ(onA.distance, 1.f);
    EXPECT_FLOAT_EQ(onB.distance, 1.f);
    expectVecNear(onA.normal, V(0, 1, 0), 1e-6, "onA");
    expectVecNear(onB.normal, V(0, -1, 0), 1e-6, "onB");
    EXPECT_NEAR(onA.point.y, 1.f, 1e-6);
    EXPECT_NEAR(onB.point.y, 2.f, 1e-6);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_EQ(onB.hit, 0);
    // The points face each other across the gap.
    EXPECT_NEAR(onA.point.x, onB.point.x, 1e-6);
    EXPECT_GE(onA.point.x, 1.f);
    EXPECT_LE(onA.point.x, 4.f);
}

TEST(ZtCollisionContactTest, LineKindFormsLeaveTAndHitAlone) {
    const ZtSphere s = sphere(v3(0, 0, 0), 1);
    const ZtLine tangent{v3(-3, 1, 0), v3(1, 0, 0)};
    Contact rec = sentinel();
    f32 t = 0;
    EXPECT_TRUE(ZtCollision::contactSphereLine(&s, &tangent, &rec, &t));
    EXPECT_EQ(rec.distance, 0.f);
    EXPECT_EQ(rec.hit, 2);
    EXPECT_EQ(rec.t, 77.f);
    EXPECT_FLOAT_EQ(t, 3.f);
    expectVecEq(rec.point, v3(0, 1, 0), "point");
    expectVecEq(rec.normal, v3(0, 1, 0), "normal");

    // A centre on the line: any unit normal, the distance is -r.
    const ZtLine through{v3(-3, 0, 0), v3(1, 0, 0)};
    EXPECT_TRUE(ZtCollision::contactSphereLine(&s, &through, &rec, &t));
    EXPECT_NEAR(ztref::len(toV(rec.normal)), 1.0, 1e-6);
    EXPECT_FLOAT_EQ(rec.distance, -1.f);
    EXPECT_FALSE(std::isnan(rec.point.x));

    // The ray's parameter is clamped at its origin, the segment's at its ends.
    const ZtRay away{v3(2, 0, 0), v3(1, 0, 0)};
    EXPECT_FALSE(ZtCollision::contactSphereRay(&s, &away, &rec, &t));
    EXPECT_EQ(t, 0.f);
    EXPECT_FLOAT_EQ(rec.distance, 1.f);
    const ZtLineSegment seg{v3(-5, 3, 0), v3(-3, 3, 0)};
    EXPECT_FALSE(ZtCollision::contactSphereLineSegment(&s, &seg, &rec, &t));
    EXPECT_FLOAT_EQ(t, 2.f);

    // The capsule forms against a line and a ray write no t or hit either.
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(0, 0, 4), 1);
    rec = sentinel();
    EXPECT_FALSE(ZtCollision::contactCapsuleRay(&c, &away, &rec, &t));
    EXPECT_FLOAT_EQ(rec.distance, 1.f);
    EXPECT_EQ(rec.hit, 2);
    EXPECT_EQ(rec.t, 77.f);
    EXPECT_TRUE(ZtCollision::contactCapsuleLine(&c, &tangent, &rec, &t));
    EXPECT_EQ(rec.hit, 2);
    EXPECT_EQ(rec.t, 77.f);
}

TEST(ZtCollisionContactTest, CapsuleSegmentResultComparesTheAxisDistanceWithTheRadius) {
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(4, 0, 0), 1);
    const ZtLineSegment touching{v3(2, 1, -1), v3(2, 1, 1)};
    const ZtLineSegment apart{v3(2, 1.01f, -1), v3(2, 1.01f, 1)};
    Contact rec = sentinel();
    f32 t = -1;
    EXPECT_TRUE(ZtCollision::contactCapsuleLineSegment(&c, &touching, &rec, &t));
    EXPECT_EQ(rec.hit, 1);
    EXPECT_FLOAT_EQ(rec.distance, 0.f);
    EXPECT_FLOAT_EQ(t, 1.f);
    EXPECT_FALSE(ZtCollision::contactCapsuleLineSegment(&c, &apart, &rec, &t));
    EXPECT_EQ(rec.hit, 0);
}

TEST(ZtCollisionContactTest, SphereCentreOnTheCapsuleAxisGivesZeroNormals) {
    const ZtCapsule c = capsule(v3(0, 0, 0), v3(0, 4, 0), 1);
    const ZtSphere s = sphere(v3(0, 2, 0), 0.5f);
    Contact onC = sentinel(), onS = sentinel();
    EXPECT_TRUE(ZtCollision::contactCapsuleSphere(&c, &s, &onC, &onS));
    EXPECT_FLOAT_EQ(onC.distance, -1.5f);
    EXPECT_FLOAT_EQ(onS.distance, -1.5f);
    expectVecEq(onC.normal, v3(0, 0, 0), "capsule");
    expectVecEq(onS.normal, v3(0, 0, 0), "sphere");
    expectVecEq(onC.point, v3(0, 2, 0), "capsule point");
    expectVecEq(onS.point, v3(0, 2, 0), "sphere point");
    EXPECT_EQ(onC.hit, 1);

    // Near the axis (squared distance below 0.001): the part of the offset
    // perpendicular to the axis, normalised.
    const ZtSphere nearAxis = sphere(v3(0.02f, 2, 0), 0.5f);
    EXPECT_TRUE(ZtCollision::contactCapsuleSphere(&c, &nearAxis, &onC, &onS));
    expectVecNear(onC.normal, V(1, 0, 0), 1e-6, "near the axis");
    EXPECT_NEAR(onC.distance, 0.02f - 1.5f, 1e-6);
    // Near an end, beyond it: the axial part of the offset is dropped.
    const ZtSphere pastEnd = sphere(v3(0.01f, -0.02f, 0), 0.5f);
    EXPECT_TRUE(ZtCollision::contactCapsuleSphere(&c, &pastEnd, &onC, &onS));
    expectVecNear(onC.normal, V(1, 0, 0), 1e-6, "past the end");
    EXPECT_NEAR(onC.distance, std::sqrt(0.0005f) - 1.5f, 1e-6);
}

// =============================================================================
// Planes
// =============================================================================

TEST(ZtCollisionContactTest, PlanePointReportsTheFootAndTheSide) {
    const ZtPlane p = plane(v3(0, 0, 1), -2); // z = 2
    struct Case {
        ZtVector3 point;
        ZtVector3 normal;
        f32 distance;
        u8 hit;
    };
    const Case cases[] = {
        {v3(1, 1, 5), v3(0, 0, 1), 3, 0},
        {v3(1, 1, -1), v3(0, 0, -1), 3, 0},
        {v3(1, 1, 2), v3(0, 0, -1), 0, 1}, // on the plane: -n
        {v3(1, 1, 2.0009f), v3(0, 0, 1), 0.0009f, 1},
        {v3(1, 1, 1.9989f), v3(0, 0, -1), 0.0011f, 0},
    };
    for (const Case& k : cases) {
        Contact rec = sentinel();
        ZtCollision::contactPlanePoint(&p, &k.point, &rec);
        expectVecNear(rec.point, V(1, 1, 2), 1e-6, "foot");
        expectVecEq(rec.normal, k.normal, "normal");
        EXPECT_NEAR(rec.distance, k.distance, 1e-6);
        EXPECT_EQ(rec.t, 0.f);
        EXPECT_EQ(rec.hit, k.hit);
    }
    ZtCollision::contactPlanePoint(&p, &cases[0].point, nullptr);

    const ZtPlaneXZ h{-2}; // y = 2
    Contact rec = sentinel();
    const ZtVector3 below = v3(4, 1.5f, -3);
    ZtCollision::contactPlaneXZPoint(&h, &below, &rec);
    expectVecEq(rec.point, v3(4, 2, -3), "foot");
    expectVecEq(rec.normal, v3(0, -1, 0), "normal");
    EXPECT_FLOAT_EQ(rec.distance, 0.5f);
    EXPECT_EQ(rec.hit, 0);
}

TEST(ZtCollisionContactTest, LineAndRayAgainstPlane) {
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    const f32 c = std::sqrt(1 - 0.0009f * 0.0009f);
    struct Case {
        const char* what;
        ZtVector3 from, dir;
        bool line, ray;
        f32 tLine, tRay;
    };
    const Case cases[] = {
        {"down from 5", v3(0, 5, 0), v3(0, -1, 0), true, true, 5, 5},
        {"up from 5", v3(0, 5, 0), v3(0, 1, 0), true, false, -5, 0},
        {"slanted", v3(0, 2, 0), v3(0.6f, -0.8f, 0), true, true, 2.5f, 2.5f},
        {"parallel 0.0005 above", v3(0, 0.0005f, 0), v3(1, 0, 0), true, true, 0, 0},
        {"parallel 0.0005 below", v3(0, -0.0005f, 0), v3(1, 0, 0), true, true, 0, 0},
        {"parallel 0.01 above", v3(0, 0.01f, 0), v3(1, 0, 0), false, false, 0, 0},
        // Exactly 0.001 off: the line's test is closed, the ray's open.
        {"parallel 0.001 above", v3(0, 0.001f, 0), v3(1, 0, 0), true, false, 0, 0},
        {"parallel 0.01 below", v3(0, -0.01f, 0), v3(0, 0, 1), false, false, 0, 0},
        {"in the plane", v3(3, 0, 0), v3(0, 0, 1), true, true, 0, 0},
        {"nearly parallel counts as parallel", v3(0, 1, 0), v3(c, -0.0009f, 0), false, false, 0, 0},
    };
    for (const Case& k : cases) {
        const ZtLine line{k.from, k.dir};
        const ZtRay ray{k.from, k.dir};
        f32 t = 99;
        EXPECT_EQ(ZtCollision::intersectLinePlane(&line, &ground, &t), k.line) << k.what;
        EXPECT_NEAR(t, k.tLine, 1e-5) << k.what;
        t = 99;
        EXPECT_EQ(ZtCollision::intersectRayPlane(&ray, &ground, &t), k.ray) << k.what;
        EXPECT_NEAR(t, k.tRay, 1e-5) << k.what;
        EXPECT_EQ(ZtCollision::intersectLinePlane(&line, &ground, nullptr), k.line) << k.what;
        EXPECT_EQ(ZtCollision::intersectRayPlane(&ray, &ground, nullptr), k.ray) << k.what;
    }
}

struct SegmentCase {
    const char* what;
    ZtVector3 p0, p1;
    u8 mode;
    bool result;
    f32 t;
    ZtVector3 point, normal;
    f32 distance;
    u8 hit;
};

TEST(ZtCollisionContactTest, PlaneAgainstSegment) {
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    const ZtVector3 up = v3(0, 1, 0), down = v3(0, -1, 0);
    const SegmentCase cases[] = {
        // -1 to +3: the nearer end p0 (depth 1) or the crossing at a quarter.
        {"crossing, nearer end", v3(0, -1, 0), v3(0, 3, 0), 0, true, 0, v3(0, 0, 0), up, -1, 1},
        {"crossing, crossing point", v3(0, -1, 0), v3(0, 3, 0), 1, true, 1, v3(0, 0, 0), up, -1, 1},
        {"crossing slanted", v3(0, -1, 0), v3(4, 3, 0), 1, true, std::sqrt(2.f), v3(1, 0, 0), up, -1, 1},
        {"crossing, p1 nearer", v3(0, 3, 0), v3(2, -1, 0), 0, true, std::sqrt(20.f), v3(2, 0, 0), up, -1, 1},
        {"tie from below takes p0", v3(0, -2, 0), v3(0, 2, 0), 0, true, 0, v3(0, 0, 0), up, -2, 1},
        {"tie from above takes p1", v3(0, 2, 0), v3(0, -2, 0), 0, true, 4, v3(0, 0, 0), up, -2, 1},
        {"above, toward the plane", v3(0, 3, 0), v3(0, 1, 0), 0, false, 2, v3(0, 0, 0), up, 1, 0},
        {"below, away from it", v3(0, -1, 0), v3(0, -3, 0), 0, false, 0, v3(0, 0, 0), down, 1, 0},
        {"ending on the plane", v3(0, 3, 0), v3(0, 0, 0), 0, true, 3, v3(0, 0, 0), up, 0, 1},
        {"starting on the plane", v3(0, 0, 0), v3(0, -3, 0), 0, true, 0, v3(0, 0, 0), up, -3, 1},
        {"parallel above", v3(0, 2, 0), v3(5, 2, 0), 0, false, 0, v3(0, 0, 0), up, 2, 0},
        {"parallel below", v3(1, -2, 1), v3(5, -2, 0), 1, false, 0, v3(1, 0, 1), down, 2, 0},
        {"parallel on it", v3(1, 0.0005f, 0), v3(5, 0.0005f, 0), 0, true, 0, v3(1, 0.0005f, 0), up, 0, 1},
        {"zero length", v3(1, 2, 3), v3(1, 2, 3), 0, false, 0, v3(1, 0, 3), up, 2, 0},
    };
    for (const SegmentCase& k : cases) {
        const ZtLineSegment seg{k.p0, k.p1};
        for (int withRecord = 0; withRecord < 2; ++withRecord) {
            f32 d0 = 99, d1 = 99, t = 99;
            Contact rec = sentinel();
            EXPECT_EQ(ZtCollision::contactPlaneLineSegment(&ground, &seg, &d0, &d1, withRecord ? &rec : nullptr,
                                                           withRecord ? &t : nullptr, k.mode),
                      k.result)
                << k.what;
            EXPECT_FLOAT_EQ(d0, k.p0.y) << k.what;
            EXPECT_FLOAT_EQ(d1, k.p1.y) << k.what;
            if (!withRecord) continue;
            EXPECT_NEAR(t, k.t, 1e-6) << k.what;
            expectVecNear(rec.point, toV(k.point), 1e-6, std::string(k.what) + " point");
            expectVecEq(rec.normal, k.normal, std::string(k.what) + " normal");
            EXPECT_FLOAT_EQ(rec.distance, k.distance) << k.what;
            EXPECT_EQ(rec.t, 0.f) << k.what;
            EXPECT_EQ(rec.hit, k.hit) << k.what;
        }
    }
}

TEST(ZtCollisionContactTest, PlaneAgainstRandomSegments) {
    ztref::Rng rng(0x3110u);
    for (int i = 0; i < 400; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(toZt(n), f32(rng.uniform(-2, 2)));
        const ZtLineSegment seg = randomSegment(rng);
        const V pn = toV(p.normal), a = toV(seg.p0), b = toV(seg.p1);
        const double s0 = ztref::dot(pn, a) + p.d, s1 = ztref::dot(pn, b) + p.d;
        const double L = ztref::len(b - a);
        if (std::fabs(s0 - s1) < 0.05 * L || std::fabs(s0) < 1e-3 || std::fabs(s1) < 1e-3) continue;
        const bool crosses = s0 * s1 < 0;
        const std::string what = "case " + std::to_string(i);
        f32 d0, d1, t0 = 99, t1 = 99;
        Contact nearEnd = sentinel(), crossing = sentinel();
        EXPECT_EQ(ZtCollision::contactPlaneLineSegment(&p, &seg, &d0, &d1, &nearEnd, &t0, 0), crosses) << what;
        EXPECT_EQ(ZtCollision::contactPlaneLineSegment(&p, &seg, &d0, &d1, &crossing, &t1, 1), crosses) << what;
        // Both modes report the end nearer to the plane unless the segment
        // crosses it.
        const bool p0Nearer = std::fabs(s0) < std::fabs(s1);
        const V nearer = p0Nearer ? a : b;
        const double nearerDistance = p0Nearer ? s0 : s1;
        const V foot = nearer - pn * nearerDistance;
        expectVecNear(nearEnd.point, foot, 1e-4, what + " near end foot");
        EXPECT_NEAR(t0, p0Nearer ? 0.0 : L, 1e-4) << what;
        EXPECT_NEAR(nearEnd.distance, crosses ? -std::fabs(nearerDistance) : std::fabs(nearerDistance), 1e-4)
            << what;
        // The normal points to where the rest of the segment lies.
        const V rest = p0Nearer ? b : a;
        expectVecNear(nearEnd.normal, ztref::dot(pn, rest) + p.d > 0 ? pn : -pn, 1e-6, what + " normal");
        if (crosses) {
            const double f = s0 / (s0 - s1);
            expectVecNear(crossing.point, a + (b - a) * f, 1e-4, what + " crossing point");
            EXPECT_NEAR(t1, f * L, 1e-4) << what;
            EXPECT_NEAR(crossing.distance, std::min(s0, s1), 1e-4) << what;
            expectVecNear(crossing.normal, pn, 1e-6, what);
        } else {
            expectSameRecord(crossing, nearEnd, what + " modes agree");
            EXPECT_EQ(t0, t1) << what;
        }
    }
}

TEST(ZtCollisionContactTest, SegmentAgainstHorizontalPlane) {
    const ZtPlaneXZ h{-1}; // y = 1
    struct Case {
        ZtVector3 p0, p1;
        bool result;
        f32 t;
    };
    const Case cases[] = {
        {v3(0, 0, 0), v3(0, 4, 0), true, 0},       // crossing: nearer end p0
        {v3(0, 3, 0), v3(0, 0, 0), true, 3},       // crossing: nearer end p1
        {v3(0, 3, 0), v3(0, 2, 0), false, 1},      // short of it: p1
        {v3(0, 2, 0), v3(0, 3, 0), false, 0},      // away from it: p0
        {v3(0, 1, 0), v3(4, 1, 0), true, 0},       // lying in it
        {v3(0, 1.0005f, 0), v3(0, 0.9996f, 0), true, 0}, // a height difference below 0.001 is parallel
        {v3(0, 1.0012f, 0), v3(0, 1.0003f, 0), false, 0},
        {v3(0, 3, 0), v3(0, 1, 0), true, 2},       // ending on it
        {v3(2, 2, 2), v3(2, 2, 2), false, 0},      // zero length
    };
    for (const Case& k : cases) {
        const ZtLineSegment seg{k.p0, k.p1};
        f32 t = 99;
        EXPECT_EQ(ZtCollision::intersectLineSegmentPlaneXZ(&seg, &h, &t), k.result) << k.p0.y << " " << k.p1.y;
        EXPECT_NEAR(t, k.t, 1e-6) << k.p0.y << " " << k.p1.y;
    }
    // Where the height difference is not below 0.001 the result and t are
    // those of the plane form in nearer-end mode.
    const ZtPlane same = plane(v3(0, 1, 0), -1);
    ztref::Rng rng(0x3111u);
    for (int i = 0; i < 200; ++i) {
        const ZtLineSegment seg = randomSegment(rng);
        if (std::fabs(seg.p1.y - seg.p0.y) < 0.05f) continue;
        f32 tH = 99, tP = 98, d0, d1;
        EXPECT_EQ(ZtCollision::intersectLineSegmentPlaneXZ(&seg, &h, &tH),
                  ZtCollision::contactPlaneLineSegment(&same, &seg, &d0, &d1, nullptr, &tP, 0))
            << i;
        EXPECT_NEAR(tH, tP, 1e-5) << i;
    }
}

TEST(ZtCollisionContactTest, SphereAgainstPlane) {
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    struct Case {
        f32 y;
        bool result;
        ZtVector3 spherePoint, sphereNormal;
        f32 distance;
    };
    const Case cases[] = {
        {1.f, false, v3(0, 0, 0), v3(0, -1, 0), 0.f}, // touching does not overlap
        {0.999f, true, v3(0, -0.001f, 0), v3(0, -1, 0), -0.001f},
        {3.f, false, v3(0, 2, 0), v3(0, -1, 0), 2.f},
        {-3.f, false, v3(0, -2, 0), v3(0, 1, 0), 2.f},
        {-0.5f, true, v3(0, 0.5f, 0), v3(0, 1, 0), -0.5f},
        {0.f, true, v3(0, 1, 0), v3(0, 1, 0), -1.f}, // centred on the plane: second branch
    };
    for (const Case& k : cases) {
        const ZtSphere s = sphere(v3(0, k.y, 0), 1);
        Contact onS = sentinel(), onP = sentinel();
        EXPECT_EQ(ZtCollision::contactSpherePlane(&s, &ground, &onS, &onP), k.result) << k.y;
        expectVecNear(onS.point, toV(k.spherePoint), 1e-6, "sphere point");
        expectVecEq(onS.normal, k.sphereNormal, "sphere normal");
        expectVecEq(onP.point, v3(0, 0, 0), "plane point");
        expectVecEq(onP.normal, -k.sphereNormal, "plane normal");
        EXPECT_NEAR(onS.distance, k.distance, 1e-6) << k.y;
        EXPECT_EQ(onP.distance, onS.distance);
        EXPECT_EQ(onS.hit, k.result ? 1 : 0);
        EXPECT_EQ(onP.hit, k.result ? 1 : 0);
        EXPECT_EQ(onS.t, 0.f);

        // The horizontal form answers the same for y + d = 0.
        const ZtPlaneXZ h{0.f};
        Contact hS = sentinel(), hP = sentinel();
        EXPECT_EQ(ZtCollision::contactSpherePlaneXZ(&s, &h, &hS, &hP), k.result);
        expectSameRecord(hS, onS, "horizontal sphere record");
        expectSameRecord(hP, onP, "horizontal plane record");
    }

    // Random spheres and planes: the records sit at the closest points.
    ztref::Rng rng(0x3112u);
    for (int i = 0; i < 200; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(toZt(n), f32(rng.uniform(-2, 2)));
        const ZtSphere s = randomSphere(rng);
        const V pn = toV(p.normal), c = toV(s.pos);
        const double sd = ztref::dot(pn, c) + p.d;
        if (std::fabs(std::fabs(sd) - s.r) < 1e-3) continue;
        Contact onS, onP;
        EXPECT_EQ(ZtCollision::contactSpherePlane(&s, &p, &onS, &onP), std::fabs(sd) < s.r) << i;
        EXPECT_NEAR(onS.distance, std::fabs(sd) - s.r, 1e-5) << i;
        const V towardPlane = sd > 0 ? -pn : pn;
        expectVecNear(onS.point, c + towardPlane * s.r, 1e-5, "sphere point");
        expectVecNear(onS.normal, towardPlane, 1e-6, "sphere normal");
        expectVecNear(onP.point, c - pn * sd, 1e-5, "foot");
    }
}

// The eight corners of an axis-aligned box, or of an oriented one.
std::vector<V> cornersOf(const ZtAABB& b) {
    std::vector<V> out;
    for (int i = 0; i < 8; ++i)
        out.push_back({(i & 1) ? b.maxpos.x : b.minpos.x, (i & 2) ? b.maxpos.y : b.minpos.y,
                       (i & 4) ? b.maxpos.z : b.minpos.z});
    return out;
}
std::vector<V> cornersOf(const ZtOBB& b) {
    std::vector<V> out;
    const auto row = [&](int r) { return V(b.coord.m[r][0], b.coord.m[r][1], b.coord.m[r][2]); };
    for (int i = 0; i < 8; ++i) {
        const double x = (i & 1) ? b.extent.x : -b.extent.x;
        const double y = (i & 2) ? b.extent.y : -b.extent.y;
        const double z = (i & 4) ? b.extent.z : -b.extent.z;
        out.push_back(row(3) + row(0) * x + row(1) * y + row(2) * z);
    }
    return out;
}

// Checks a box-plane answer against the corners: overlap only when corners
// lie strictly on both sides; the box record names the corner of the
// shallower side (straddling) or the nearest corner (apart).
void checkBoxPlane(const std::vector<V>& corners, const V& n, double d, bool result, const Contact& onBox,
                   const Contact& onPlane, const std::string& what) {
    double lo = 1e30, hi = -1e30;
    for (const V& c : corners) {
        lo = std::min(lo, ztref::dot(n, c) + d);
        hi = std::max(hi, ztref::dot(n, c) + d);
    }
    if (std::fabs(lo) < 1e-4 || std::fabs(hi) < 1e-4) return; // touching: too close to call
    const bool straddling = lo < 0 && 0 < hi;
    EXPECT_EQ(result, straddling) << what;
    const double depth = straddling ? std::min(-lo, hi) : std::min(std::fabs(lo), std::fabs(hi));
    EXPECT_NEAR(onBox.distance, straddling ? -depth : depth, 1e-4) << what;
    EXPECT_EQ(onPlane.distance, onBox.distance) << what;
    EXPECT_EQ(onBox.hit, straddling ? 1 : 0) << what;
    EXPECT_EQ(onPlane.hit, straddling ? 1 : 0) << what;
    // The reported point is a corner at that depth.
    double nearestCorner = 1e30;
    for (const V& c : corners) nearestCorner = std::min(nearestCorner, ztref::len(toV(onBox.point) - c));
    EXPECT_LT(nearestCorner, 1e-4) << what << " not a corner";
    const double s = ztref::dot(n, toV(onBox.point)) + d;
    EXPECT_NEAR(std::fabs(s), depth, 1e-4) << what;
    // Straddling, the normal points from that corner's side across the
    // plane to the deeper part; apart, it points at the plane.
    const V expectedNormal = (straddling == (s > 0)) ? n : -n;
    expectVecNear(onBox.normal, expectedNormal, 1e-6, what + " box normal");
    expectVecNear(onPlane.normal, -expectedNormal, 1e-6, what + " plane normal");
    expectVecNear(onPlane.point, toV(onBox.point) - n * s, 1e-4, what + " foot");
}

TEST(ZtCollisionContactTest, AxisAlignedBoxAgainstPlane) {
    const ZtPlaneXZ h{0.f};
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    struct Case {
        f32 bottom;
        bool result;
        ZtVector3 point, normal;
        f32 distance;
    };
    const Case cases[] = {
        {-0.2f, true, v3(0, -0.2f, 0), v3(0, -1, 0), -0.2f},
        {-0.8f, true, v3(0, 0.2f, 0), v3(0, 1, 0), -0.2f},
        {-0.5f, true, v3(0, -0.5f, 0), v3(0, -1, 0), -0.5f}, // a tie takes the negative side
        {0.3f, false, v3(0, 0.3f, 0), v3(0, -1, 0), 0.3f},
        {-1.3f, false, v3(0, -0.3f, 0), v3(0, 1, 0), 0.3f},
        {0.f, false, v3(0, 0, 0), v3(0, -1, 0), 0.f},        // resting on it from above
        {-1.f, false, v3(0, 0, 0), v3(0, 1, 0), 0.f},        // touching it from below
    };
    for (const Case& k : cases) {
        const ZtAABB box{v3(0, k.bottom, 0), v3(1, k.bottom + 1, 1)};
        Contact onBox = sentinel(), onPlane = sentinel(), hBox = sentinel(), hPlane = sentinel();
        EXPECT_EQ(ZtCollision::contactAABBPlane(&box, &ground, &onBox, &onPlane), k.result) << k.bottom;
        EXPECT_EQ(ZtCollision::contactAABBPlaneXZ(&box, &h, &hBox, &hPlane), k.result) << k.bottom;
        expectVecNear(onBox.point, toV(k.point), 1e-6, "box point");
        expectVecEq(onBox.normal, k.normal, "box normal");
        EXPECT_NEAR(onBox.distance, k.distance, 1e-6) << k.bottom;
        expectVecNear(onPlane.point, V(k.point.x, 0, k.point.z), 1e-6, "plane point");
        expectVecEq(onPlane.normal, -k.normal, "plane normal");
        EXPECT_EQ(onBox.hit, k.result ? 1 : 0);
        EXPECT_EQ(onBox.t, 0.f);
        expectSameRecord(hBox, onBox, "horizontal box record");
        expectSameRecord(hPlane, onPlane, "horizontal plane record");
    }
    ztref::Rng rng(0x3113u);
    for (int i = 0; i < 300; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(toZt(n), f32(rng.uniform(-2, 2)));
        const V lo = rng.point(2), size(rng.uniform(0.1, 2), rng.uniform(0.1, 2), rng.uniform(0.1, 2));
        const ZtAABB box{toZt(lo), toZt(lo + size)};
        Contact onBox, onPlane;
        const bool result = ZtCollision::contactAABBPlane(&box, &p, &onBox, &onPlane);
        checkBoxPlane(cornersOf(box), toV(p.normal), p.d, result, onBox, onPlane, "case " + std::to_string(i));
    }
}

ZtMatrix randomFrame(ztref::Rng& rng, bool scaled) {
    // Orthonormal axes from two random directions, optionally scaled.
    const V x = rng.direction();
    const V y = ztref::unit(ztref::cross(rng.direction(), x));
    const V z = ztref::cross(x, y);
    const double sx = scaled ? rng.uniform(0.5, 2) : 1, sy = scaled ? rng.uniform(0.5, 2) : 1,
                 sz = scaled ? rng.uniform(0.5, 2) : 1;
    const V t = rng.point(2);
    ZtMatrix m = ZtMatrix::identity();
    const V rows[4] = {x * sx, y * sy, z * sz, t};
    for (int r = 0; r < 4; ++r) {
        m.m[r][0] = f32(rows[r].x);
        m.m[r][1] = f32(rows[r].y);
        m.m[r][2] = f32(rows[r].z);
    }
    return m;
}

TEST(ZtCollisionContactTest, OrientedBoxAgainstPlane) {
    ztref::Rng rng(0x3114u);
    for (int i = 0; i < 300; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(toZt(n), f32(rng.uniform(-2, 2)));
        ZtOBB box;
        box.coord = randomFrame(rng, i % 2 == 1);
        box.extent = toZt(V(rng.uniform(0.1, 1.5), rng.uniform(0.1, 1.5), rng.uniform(0.1, 1.5)));
        Contact onBox, onPlane;
        const bool result = ZtCollision::contactOBBPlane(&box, &p, &onBox, &onPlane);
        checkBoxPlane(cornersOf(box), toV(p.normal), p.d, result, onBox, onPlane, "case " + std::to_string(i));

        const ZtPlaneXZ h{f32(rng.uniform(-2, 2))};
        const bool resultXZ = ZtCollision::contactOBBPlaneXZ(&box, &h, &onBox, &onPlane);
        checkBoxPlane(cornersOf(box), V(0, 1, 0), h.d, resultXZ, onBox, onPlane, "XZ case " + std::to_string(i));
    }

    // A zero normal picks the (+, +, +) corner for both directions.
    ZtOBB box;
    box.coord = ZtMatrix::identity();
    box.coord.m[3][0] = 5;
    box.extent = v3(1, 2, 3);
    const ZtPlane none = plane(v3(0, 0, 0), 1);
    Contact onBox = sentinel();
    EXPECT_FALSE(ZtCollision::contactOBBPlane(&box, &none, &onBox, nullptr));
    expectVecEq(onBox.point, v3(6, 2, 3), "zero normal");
    EXPECT_FLOAT_EQ(onBox.distance, 1.f);

    // A singular frame stands in the identity for its inverse: the corners
    // are chosen by the world normal's signs and carried out by coord.
    ZtOBB flat;
    flat.coord = ZtMatrix::identity();
    flat.coord.m[2][2] = 0; // no z axis
    flat.extent = v3(1, 1, 1);
    const ZtPlane tilted = plane(toZt(ztref::unit(V(1, 1, 1))), 0);
    EXPECT_TRUE(ZtCollision::contactOBBPlane(&flat, &tilted, &onBox, nullptr));
    EXPECT_FALSE(std::isnan(onBox.distance));
    expectVecEq(onBox.point, v3(-1, -1, 0), "singular frame");
}

TEST(ZtCollisionContactTest, CapsuleAgainstPlane) {
    const ZtPlane ground = plane(v3(0, 1, 0), 0);
    // Parallel 0.5 above, radius 1: overlap, distance -0.5, point p0 - n*r.
    const ZtCapsule lying = capsule(v3(1, 0.5f, 2), v3(4, 0.5f, 2), 1);
    Contact onC = sentinel(), onP = sentinel();
    EXPECT_TRUE(ZtCollision::contactCapsulePlane(&lying, &ground, &onC, &onP));
    EXPECT_FLOAT_EQ(onC.distance, -0.5f);
    EXPECT_FLOAT_EQ(onP.distance, -0.5f);
    expectVecEq(onC.point, v3(1, -0.5f, 2), "capsule point");
    expectVecEq(onC.normal, v3(0, -1, 0), "capsule normal");
    expectVecEq(onP.point, v3(1, 0, 2), "plane point");
    expectVecEq(onP.normal, v3(0, 1, 0), "plane normal");
    EXPECT_EQ(onC.hit, 1);
    EXPECT_EQ(onC.t, 0.f);

    // Crossing: the nearer end, pushed out by the radius.
    const ZtCapsule crossing = capsule(v3(0, -1, 0), v3(0, 3, 0), 0.5f);
    EXPECT_TRUE(ZtCollision::contactCapsulePlane(&crossing, &ground, &onC, &onP));
    EXPECT_FLOAT_EQ(onC.distance, -1.5f);
    expectVecEq(onC.point, v3(0, -1.5f, 0), "crossing point");
    expectVecEq(onC.normal, v3(0, -1, 0), "crossing normal");

    // Apart, or within reach of the radius.
    const ZtCapsule above = capsule(v3(0, 5, 0), v3(0, 2, 0), 0.5f);
    EXPECT_FALSE(ZtCollision::contactCapsulePlane(&above, &ground, &onC, &onP));
    EXPECT_FLOAT_EQ(onC.distance, 1.5f);
    expectVecEq(onC.point, v3(0, 1.5f, 0), "above");
    EXPECT_EQ(onC.hit, 0);
    const ZtCapsule grazing = capsule(v3(0, 5, 0), v3(0, 0.4f, 0), 0.5f);
    EXPECT_TRUE(ZtCollision::contactCapsulePlane(&grazing, &ground, &onC, &onP));
    EXPECT_NEAR(onC.distance, -0.1f, 1e-6);

    // Zero length: the sphere form.
    const ZtCapsule ball = capsule(v3(0, 0.7f, 0), v3(0, 0.7f, 0), 1);
    const ZtSphere s = sphere(v3(0, 0.7f, 0), 1);
    Contact sC, sP;
    EXPECT_EQ(ZtCollision::contactCapsulePlane(&ball, &ground, &onC, &onP),
              ZtCollision::contactSpherePlane(&s, &ground, &sC, &sP));
    expectSameRecord(onC, sC, "sphere form");
    expectSameRecord(onP, sP, "sphere form, plane");

    // Random capsules that do not cross the plane: the gap between the plane
    // and the nearer end, less the radius.
    ztref::Rng rng(0x3115u);
    for (int i = 0; i < 300; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(toZt(n), f32(rng.uniform(-2, 2)));
        const ZtCapsule c = randomCapsule(rng);
        const V pn = toV(p.normal), a = toV(c.p0), b = toV(c.p1);
        const double s0 = ztref::dot(pn, a) + p.d, s1 = ztref::dot(pn, b) + p.d;
        if (s0 * s1 <= 0 || std::fabs(s0 - s1) < 0.05 * ztref::len(b - a)) continue;
        const double nearest = std::min(std::fabs(s0), std::fabs(s1));
        if (std::fabs(nearest - c.r) < 1e-3) continue;
        const std::string what = "case " + std::to_string(i);
        EXPECT_EQ(ZtCollision::contactCapsulePlane(&c, &p, &onC, &onP), nearest < c.r) << what;
        EXPECT_NEAR(onC.distance, nearest - c.r, 1e-4) << what;
        const V end = std::fabs(s0) < std::fabs(s1) ? a : b;
        const V towardPlane = (s0 > 0) ? -pn : pn;
        expectVecNear(onC.point, end + towardPlane * c.r, 1e-4, what + " capsule point");
        expectVecNear(onC.normal, towardPlane, 1e-6, what + " capsule normal");
        expectVecNear(onP.normal, -towardPlane, 1e-6, what + " plane normal");
    }
}

} // namespace
