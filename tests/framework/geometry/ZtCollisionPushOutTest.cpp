#include "framework/geometry/ZtCollisionPushOut.h"

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ZtCollision;

namespace {

ZtSphere sphere(ZtVector3 c, f32 r) {
    ZtSphere s;
    s.pos = c;
    s.r = r;
    return s;
}

ZtCapsule capsule(ZtVector3 p0, ZtVector3 p1, f32 r) {
    ZtCapsule c;
    c.p0 = p0;
    c.p1 = p1;
    c.r = r;
    return c;
}

ZtAABB aabb(ZtVector3 lo, ZtVector3 hi) {
    ZtAABB b;
    b.minpos = lo;
    b.maxpos = hi;
    return b;
}

// Independent distances (double precision, by clamping and sampling).
double segPointDist(const ZtVector3& a, const ZtVector3& b, const ZtVector3& p) {
    const ZtVector3 ab = b - a;
    const double l2 = ab.dot(ab);
    double t = l2 > 0 ? (p - a).dot(ab) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const ZtVector3 q = a + ab * f32(t);
    return (p - q).length();
}

double boxPointDist(const ZtAABB& b, const ZtVector3& p) {
    const double dx = std::max({0.0, double(b.minpos.x - p.x), double(p.x - b.maxpos.x)});
    const double dy = std::max({0.0, double(b.minpos.y - p.y), double(p.y - b.maxpos.y)});
    const double dz = std::max({0.0, double(b.minpos.z - p.z), double(p.z - b.maxpos.z)});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Gap (distance minus radii) of a capsule axis sampled against a function.
template <class F>
double sampledAxis(const ZtCapsule& c, F dist) {
    double best = 1e30;
    for (int i = 0; i <= 2000; ++i) best = std::min(best, dist(c.p0 + (c.p1 - c.p0) * (f32(i) / 2000.f)));
    return best;
}

ZtCapsule shifted(const ZtCapsule& c, const ZtVector3& v) { return capsule(c.p0 + v, c.p1 + v, c.r); }

bool finite(const Contact& c) {
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z) &&
           std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z) &&
           std::isfinite(c.distance);
}

// The push vector of the moved shape: -normal * push distance.
ZtVector3 pushOf(const Contact& onMoved) { return onMoved.normal * onMoved.distance; }

void expectPushRecords(const Contact& stay, const Contact& moved) {
    EXPECT_EQ(stay.hit, 1);
    EXPECT_EQ(moved.hit, 1);
    EXPECT_LE(stay.distance, 0.f);
    EXPECT_EQ(stay.distance, moved.distance);
    EXPECT_NEAR(stay.normal.y, 0.f, 1e-5f);
    EXPECT_NEAR(moved.normal.y, 0.f, 1e-5f);
    EXPECT_NEAR(stay.normal.x + moved.normal.x, 0.f, 1e-6f);
    EXPECT_NEAR(stay.normal.z + moved.normal.z, 0.f, 1e-6f);
    EXPECT_TRUE(finite(stay) && finite(moved));
}

} // namespace

TEST(PushOutTest, StackedSpheresArePushedAlongX) {
    const ZtSphere a = sphere({}, 1.f);
    const ZtSphere b = sphere({0.f, 1.2f, 0.f}, 1.f);
    Contact onA, onB;
    ASSERT_TRUE(pushOutSphereSphere(&a, &b, &onA, &onB));
    expectPushRecords(onA, onB);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-6f);
    // Shifted by sqrt(2^2 - 1.2^2) = 1.6 the spheres just touch.
    EXPECT_NEAR(-onA.distance, 1.6f, 1e-3f);
}

TEST(PushOutTest, NonOverlappingPairsAnswerLikeTheStaticQuery) {
    Contact onA, onB, refA, refB;
    const ZtSphere s = sphere({5.f, 0.f, 0.f}, 1.f);
    const ZtSphere t = sphere({}, 1.f);
    EXPECT_EQ(pushOutSphereSphere(&t, &s, &onA, &onB), contactSphereSphere(&t, &s, &refA, &refB));
    EXPECT_EQ(onA.distance, refA.distance);
    EXPECT_EQ(onB.point, refB.point);
    const ZtCapsule c = capsule({}, {0.f, 2.f, 0.f}, 0.5f);
    EXPECT_EQ(pushOutCapsuleSphere(&c, &s, &onA, &onB), contactCapsuleSphere(&c, &s, &refA, &refB));
    EXPECT_EQ(onA.normal, refA.normal);
    EXPECT_EQ(onB.distance, refB.distance);
    const ZtAABB box = aabb({-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f});
    EXPECT_EQ(pushOutAABBSphere(&box, &s, &onA, &onB), contactSphereAABB(&s, &box, &refB, &refA));
    EXPECT_EQ(onA.point, refA.point);
    EXPECT_EQ(onB.distance, refB.distance);
}

TEST(PushOutTest, HorizontalStaticNormalKeepsTheStaticRecords) {
    // The sphere beside the capsule's middle: the static normal is exactly
    // horizontal.
    const ZtCapsule c = capsule({}, {0.f, 2.f, 0.f}, 0.5f);
    const ZtSphere s = sphere({0.8f, 1.f, 0.f}, 0.5f);
    Contact onC, onS, refC, refS;
    ASSERT_TRUE(contactCapsuleSphere(&c, &s, &refC, &refS));
    ASSERT_EQ(refC.normal.y, 0.f);
    EXPECT_TRUE(pushOutCapsuleSphere(&c, &s, &onC, &onS));
    EXPECT_EQ(onC.point, refC.point);
    EXPECT_EQ(onC.normal, refC.normal);
    EXPECT_EQ(onS.distance, refS.distance);
}

TEST(PushOutTest, SphereNearAABBFaceIsPushedOutThroughThatFace) {
    const ZtAABB box = aabb({-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f});
    const ZtSphere s = sphere({0.1f, 0.9f, 0.8f}, 0.5f);
    Contact onBox, onS;
    ASSERT_TRUE(pushOutAABBSphere(&box, &s, &onBox, &onS));
    expectPushRecords(onBox, onS);
    EXPECT_NEAR(onBox.normal.z, 1.f, 1e-6f);
    EXPECT_NEAR(onS.normal.z, -1.f, 1e-6f);
    // 0.8 + 0.5 past the face at 1: pushed by 0.7.
    EXPECT_NEAR(-onBox.distance, 0.7f, 1e-3f);
}

// Random overlapping pairs: after the moved shape is shifted by the push
// vector the two only touch (independent distance ~ 0) and the push is
// horizontal.
TEST(PushOutTest, RandomPushesLeaveThePairsTouching) {
    std::mt19937 rng(4104);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    const ZtAABB box = aabb({-1.f, -0.8f, -1.2f}, {1.2f, 0.8f, 0.9f});
    int pushed = 0;
    for (int trial = 0; trial < 200; ++trial) {
        const f32 r = 0.3f + 0.4f * std::fabs(u(rng));
        const ZtVector3 p(u(rng) * 1.5f, u(rng) * 1.2f, u(rng) * 1.5f);
        const ZtVector3 q = p + ZtVector3(u(rng), u(rng), u(rng)) * 1.2f;
        const ZtSphere s = sphere(p, r);
        const ZtCapsule c = capsule(p, q, r);
        const ZtSphere other = sphere(ZtVector3(u(rng), u(rng), u(rng)) * 0.6f, 0.6f);
        Contact stay, moved;

        if (pushOutAABBSphere(&box, &s, &stay, &moved) && stay.hit == 1 && stay.distance < 0.f) {
            ++pushed;
            expectPushRecords(stay, moved);
            const ZtVector3 c1 = p + pushOf(moved);
            EXPECT_NEAR(boxPointDist(box, c1), r, 2e-3) << "aabb-sphere " << trial;
        }
        if (pushOutSphereSphere(&other, &s, &stay, &moved) && moved.hit == 1 && moved.distance < 0.f) {
            ++pushed;
            expectPushRecords(stay, moved);
            const ZtVector3 c1 = p + pushOf(moved);
            EXPECT_NEAR((c1 - other.center()).length(), r + other.r, 2e-3) << "sphere-sphere " << trial;
        }
        if (pushOutCapsuleAABB(&c, &box, &moved, &stay) && moved.normal.y == 0.f && moved.distance < 0.f) {
            ++pushed;
            expectPushRecords(stay, moved);
            const ZtCapsule c1 = shifted(c, pushOf(moved));
            const double gap = sampledAxis(c1, [&](const ZtVector3& x) { return boxPointDist(box, x); }) - r;
            // The capsule cast estimates its moment of contact (GJK with a
            // loose tolerance, then a sphere on the axis), so the capsule
            // may stay slightly inside; it is never pushed beyond touching.
            EXPECT_LE(gap, 0.01) << "capsule-aabb " << trial;
            EXPECT_GT(gap, -0.15) << "capsule-aabb " << trial;
        }
        const ZtCapsule stayCapsule = capsule({0.f, -1.f, 0.f}, {0.3f, 1.f, 0.2f}, 0.5f);
        if (pushOutCapsuleSphere(&stayCapsule, &s, &stay, &moved) && stay.normal.y == 0.f &&
            moved.distance < 0.f) {
            ++pushed;
            expectPushRecords(stay, moved);
            const ZtVector3 c1 = p + pushOf(moved);
            EXPECT_NEAR(segPointDist(stayCapsule.p0, stayCapsule.p1, c1), r + 0.5, 3e-3)
                << "capsule-sphere " << trial;
        }
        if (pushOutCapsuleCapsule(&stayCapsule, &c, &stay, &moved) && stay.normal.y == 0.f &&
            moved.distance < 0.f) {
            ++pushed;
            expectPushRecords(stay, moved);
            const ZtCapsule c1 = shifted(c, pushOf(moved));
            const double gap = sampledAxis(c1, [&](const ZtVector3& x) {
                                   return segPointDist(stayCapsule.p0, stayCapsule.p1, x);
                               }) - r - 0.5;
            EXPECT_LE(gap, 0.01) << "capsule-capsule " << trial;
            EXPECT_GT(gap, -0.15) << "capsule-capsule " << trial;
        }
    }
    EXPECT_GT(pushed, 300);
}

TEST(PushOutTest, OBBSphereMatchesTheAxisAlignedBoxInAnIdentityFrame) {
    ZtOBB obb;
    obb.coord = ZtMatrix::identity();
    obb.coord.m[3][0] = 0.1f;
    obb.extent = ZtVector3(1.f, 0.8f, 1.2f);
    const ZtAABB box = aabb({-0.9f, -0.8f, -1.2f}, {1.1f, 0.8f, 1.2f});
    std::mt19937 rng(4120);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    int pushed = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const f32 r = 0.2f + 0.3f * std::fabs(u(rng));
        const ZtVector3 p(u(rng) * 1.3f, u(rng) * 0.7f, u(rng) * 1.5f);
        const ZtSphere s = sphere(p, r);
        Contact onBox, onS;
        const bool hit = pushOutOBBSphere(&obb, &s, &onBox, &onS);
        ASSERT_TRUE(finite(onBox) && finite(onS)) << trial;
        if (!hit || onS.hit == 0 || onS.distance >= 0.f) continue;
        ++pushed;
        expectPushRecords(onBox, onS);
        const ZtVector3 c1 = p + pushOf(onS);
        EXPECT_NEAR(boxPointDist(box, c1), r, 2e-3) << trial;
    }
    EXPECT_GT(pushed, 40);
}

TEST(PushOutTest, DegenerateCapsulesAreHandedOnAsSpheres) {
    const ZtSphere a = sphere({}, 1.f);
    const ZtSphere b = sphere({0.5f, 0.3f, 0.f}, 1.f);
    const ZtCapsule pa = capsule(a.center(), a.center(), a.r);
    const ZtCapsule pb = capsule(b.center(), b.center(), b.r);
    Contact r1, r2, s1, s2;
    ASSERT_TRUE(pushOutSphereSphere(&a, &b, &r1, &r2));
    ASSERT_TRUE(pushOutCapsuleCapsule(&pa, &pb, &s1, &s2));
    EXPECT_EQ(r1.point, s1.point);
    EXPECT_EQ(r2.distance, s2.distance);
    ASSERT_TRUE(pushOutCapsuleSphere(&pa, &b, &s1, &s2));
    EXPECT_EQ(r1.normal, s1.normal);
    const ZtAABB box = aabb({-1.f, -1.f, -1.f}, {1.f, 1.f, 1.f});
    ASSERT_TRUE(pushOutAABBSphere(&box, &b, &r1, &r2));
    ASSERT_TRUE(pushOutCapsuleAABB(&pb, &box, &s2, &s1)); // records exchanged
    EXPECT_EQ(r1.point, s1.point);
    EXPECT_EQ(r2.normal, s2.normal);
}

TEST(PushOutTest, HorizontalContactOfAPointInABox) {
    const ZtAABB box = aabb({-1.f, -1.f, -2.f}, {1.f, 1.f, 2.f});
    struct Case {
        ZtVector3 p;
        ZtVector3 normal;
        f32 distance;
        bool inside;
    } cases[] = {
        {{0.9f, 0.f, 0.f}, {1.f, 0.f, 0.f}, -0.1f, true},
        {{-0.7f, 0.95f, 0.f}, {-1.f, 0.f, 0.f}, -0.3f, true}, // y never takes part
        {{0.f, 0.f, -1.9f}, {0.f, 0.f, -1.f}, -0.1f, true},
        {{1.f, 0.f, 2.f}, {0.f, 0.f, 1.f}, 0.f, true}, // tie: z wins
        {{3.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, 2.f, false},
    };
    for (const Case& c : cases) {
        Contact out;
        EXPECT_EQ(contactAABBPointHorizontal(&box, &c.p, &out), c.inside);
        EXPECT_NEAR(out.normal.x, c.normal.x, 1e-6f);
        EXPECT_NEAR(out.normal.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(out.distance, c.distance, 1e-6f);
        if (c.inside) {
            EXPECT_EQ(out.hit, 1);
            EXPECT_NEAR((out.point - c.p).length(), -c.distance, 1e-6f);
        }
    }
}

TEST(PushOutTest, PushDirectionOfASegment) {
    ZtLineSegment s;
    s.p0 = ZtVector3();
    s.p1 = ZtVector3(0.f, 2.f, 0.f);
    const ZtVector3 axis = s.p1 - s.p0;
    ZtVector3 out;
    const ZtVector3 q(1.f, 1.f, 0.f);
    pushDirectionLineSegment(&out, &s, &axis, &q);
    // axis x (line point - q) = (0,2,0) x (-1,0,0) = (0,0,2).
    EXPECT_NEAR(out.z, 1.f, 1e-6f);
    EXPECT_EQ(out.y, 0.f);
    // q on the line: (axis x X) x axis = horizontal, unit.
    const ZtVector3 on(0.f, 0.5f, 0.f);
    pushDirectionLineSegment(&out, &s, &axis, &on);
    EXPECT_NEAR(out.length(), 1.f, 1e-6f);
    EXPECT_EQ(out.y, 0.f);
    // A horizontal segment along x with q on it: nothing horizontal is left
    // except through the +Y reference; no NaN either way.
    s.p1 = ZtVector3(2.f, 0.f, 0.f);
    const ZtVector3 ax = s.p1 - s.p0;
    pushDirectionLineSegment(&out, &s, &ax, &on);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.z));
    // Zero axis: finite.
    s.p1 = s.p0;
    const ZtVector3 zero;
    pushDirectionLineSegment(&out, &s, &zero, &q);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.z));
}

TEST(MovingPairTest, StillPairsAnswerTheStaticQuery) {
    const ZtSphere a = sphere({}, 1.f);
    const ZtSphere b = sphere({1.5f, 0.f, 0.f}, 1.f);
    const ZtVector3 tiny(0.01f, 0.f, 0.f);
    f32 t = 5.f;
    Contact onA, onB, refA, refB;
    EXPECT_TRUE(sweepMovingSphereSphere(&a, &b, &tiny, &tiny, &t, &onA, &onB));
    EXPECT_EQ(t, 0.f);
    contactSphereSphere(&a, &b, &refA, &refB);
    EXPECT_EQ(onA.distance, refA.distance);
    const ZtCapsule ca = capsule({}, {0.f, 1.f, 0.f}, 0.5f);
    const ZtCapsule cb = capsule({3.f, 0.f, 0.f}, {3.f, 1.f, 0.f}, 0.5f);
    const ZtVector3 none;
    t = 5.f;
    EXPECT_FALSE(sweepMovingCapsuleCapsule(&ca, &cb, &none, &none, &t, &onA, &onB));
    EXPECT_EQ(t, 0.f);
}

TEST(MovingPairTest, HeadOnSpheresMeetAtTheAnalyticFraction) {
    const ZtSphere a = sphere({}, 1.f);
    const ZtSphere b = sphere({6.f, 0.f, 0.f}, 1.f);
    const ZtVector3 mA(2.f, 0.f, 0.f), mB(-2.f, 0.f, 0.f);
    f32 t = -1.f;
    Contact onA, onB;
    ASSERT_TRUE(sweepMovingSphereSphere(&a, &b, &mA, &mB, &t, &onA, &onB));
    EXPECT_NEAR(t, 1.f, 1e-5f); // gap 4 closed at 4 per step
    EXPECT_NEAR(onA.point.x, 3.f, 1e-5f);
    EXPECT_NEAR(onB.point.x, 3.f, 1e-5f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onA.t, t);
    // Sliding past perpendicular to the centre line: never a contact.
    const ZtVector3 up(0.f, 3.f, 0.f), down(0.f, -3.f, 0.f);
    const ZtSphere c = sphere({2.5f, 0.f, 0.f}, 1.f);
    EXPECT_FALSE(sweepMovingSphereSphere(&a, &c, &up, &down, &t, &onA, &onB));
    EXPECT_EQ(onA.hit, 0);
}

TEST(MovingPairTest, SphereCapsuleReportsAFractionOfTheStep) {
    const ZtSphere s = sphere({-5.f, 0.5f, 0.f}, 0.5f);
    const ZtCapsule c = capsule({0.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, 0.5f);
    const ZtVector3 mS(4.f, 0.f, 0.f), mC(-4.f, 0.f, 0.f);
    f32 f = -1.f;
    Contact onS, onC;
    ASSERT_TRUE(sweepMovingSphereCapsule(&s, &c, &mS, &mC, &f, &onS, &onC));
    EXPECT_NEAR(f, 0.5f, 1e-3f); // gap 4 closed at 8 per step
    EXPECT_EQ(onS.t, f);
    EXPECT_EQ(onS.hit, 1);
    EXPECT_NEAR(onS.point.x, -2.5f, 5e-3f); // both moved by half their motion
    EXPECT_NEAR(onS.normal.x, 1.f, 1e-3f);
    f32 g = -1.f;
    Contact onC2, onS2;
    ASSERT_TRUE(sweepMovingCapsuleSphere(&c, &s, &mC, &mS, &g, &onC2, &onS2));
    EXPECT_NEAR(g, 0.5f, 1e-3f);
    EXPECT_NEAR(onC2.normal.x, -1.f, 1e-3f);
    // Moving apart: a miss clears hit.
    const ZtVector3 away(-4.f, 0.f, 0.f);
    onS.hit = 1;
    EXPECT_FALSE(sweepMovingSphereCapsule(&s, &c, &away, &mS, &f, &onS, &onC));
    EXPECT_EQ(onS.hit, 0);
}

TEST(MovingPairTest, CapsulesMovingTogetherFindAFractionBeforeOverlap) {
    const ZtCapsule a = capsule({-4.f, 0.f, 0.f}, {-4.f, 1.f, 0.f}, 0.5f);
    const ZtCapsule b = capsule({4.f, 0.f, 0.f}, {4.f, 1.f, 0.f}, 0.5f);
    const ZtVector3 mA(4.f, 0.f, 0.f), mB(-4.f, 0.f, 0.f);
    f32 f = -1.f;
    Contact onA, onB;
    ASSERT_TRUE(sweepMovingCapsuleCapsule(&a, &b, &mA, &mB, &f, &onA, &onB));
    // Contact at 7/8 of the step; the loose cast stops somewhat before it.
    EXPECT_GT(f, 0.7f);
    EXPECT_LE(f, 0.876f);
    EXPECT_EQ(onA.t, f);
    EXPECT_EQ(onA.distance, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-3f);
    // Moving apart: no contact.
    EXPECT_FALSE(sweepMovingCapsuleCapsule(&a, &b, &mB, &mA, &f, &onA, &onB));
}
