#include "framework/geometry/ZtCollisionConvex.h"

#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/framework/CountingAllocator.h"
#include "ZtBoxContactReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using namespace ZtCollision;

namespace {

class ConvexContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        mOld = ZtAllocator::getCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY);
        ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, &mCounting);
    }
    void TearDown() override { ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, mOld); }

    bool contact(const ZtGeomConvex& a, const ZtGeomConvex& b, Contact* onA, Contact* onB) {
        ZtCollisionGjk gjk(GJK_TOLERANCE, MAX_ITERATIONS, 0.001f);
        return gjk.contactConvexConvex(&a, &b, onA, onB);
    }

    CountingAllocator mCounting;
    ZtAllocator* mOld = nullptr;
};

void setSphere(ZtGeomSphere& s, const ZtVector3& c, f32 r) {
    s.mSphere.pos = c;
    s.mSphere.r = r;
}

void setBox(ZtGeomOBB& b, const ZtVector3 axes[3], const ZtVector3& c, const ZtVector3& e) {
    for (int r = 0; r < 3; ++r) {
        b.mOBB.coord.m[r][0] = axes[r].x;
        b.mOBB.coord.m[r][1] = axes[r].y;
        b.mOBB.coord.m[r][2] = axes[r].z;
        b.mOBB.coord.m[r][3] = 0.f;
    }
    b.mOBB.coord.m[3][0] = c.x;
    b.mOBB.coord.m[3][1] = c.y;
    b.mOBB.coord.m[3][2] = c.z;
    b.mOBB.coord.m[3][3] = 1.f;
    b.mOBB.extent = e;
}

// Distance from a point to an oriented box with orthonormal axes, by
// clamping in the box frame.
double boxPointDistance(const ZtVector3 axes[3], const ZtVector3& c, const ZtVector3& e, const ZtVector3& p) {
    const f32 ext[3] = {e.x, e.y, e.z};
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double l = (p - c).dot(axes[i]);
        const double over = std::fabs(l) - ext[i];
        if (over > 0) sum += over * over;
    }
    return std::sqrt(sum);
}

bool finite(const Contact& c) {
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z) &&
           std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z) &&
           std::isfinite(c.distance);
}

} // namespace

TEST_F(ConvexContactTest, SpheresApartGiveTheGapAndOpposedNormals) {
    ZtGeomSphere a, b;
    setSphere(a, {}, 1.f);
    setSphere(b, {2.5f, 0.f, 0.f}, 1.f);
    Contact onA, onB;
    EXPECT_FALSE(contact(a, b, &onA, &onB));
    EXPECT_NEAR(onA.distance, 0.5f, 1e-3f);
    EXPECT_NEAR(onB.distance, 0.5f, 1e-3f);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-3f);
    EXPECT_NEAR(onB.normal.x, -1.f, 1e-3f);
    EXPECT_NEAR(onA.point.x, 1.f, 1e-3f);
    EXPECT_NEAR(onB.point.x, 1.5f, 1e-3f);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_EQ(onB.hit, 0);
    EXPECT_EQ(mCounting.mAllocCalls, 0u);
}

TEST_F(ConvexContactTest, MarginBandCountsAsOverlapWithPenetrationRecords) {
    // A capsule lying 0.05 above a box, skewed so that the iteration builds
    // a full simplex: the cores do not touch, but A grown by the margin does.
    ZtGeomCapsule a;
    a.mCapsule.p0 = ZtVector3(-0.5f, 1.25f, -0.3f);
    a.mCapsule.p1 = ZtVector3(0.6f, 1.25f, 0.4f);
    a.mCapsule.r = 0.2f;
    ZtGeomOBB b;
    const ZtVector3 axes[3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    setBox(b, axes, {}, {1.f, 1.f, 1.f});
    Contact onA, onB;
    ASSERT_TRUE(contact(a, b, &onA, &onB));
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_EQ(onA.t, 0.f);
    // distance is the negated length between the core points found.
    EXPECT_LE(onA.distance, 0.f);
    EXPECT_NEAR(onA.distance, -(onB.point - onA.point).length(), 1e-5f);
    EXPECT_EQ(onA.distance, onB.distance);
    EXPECT_NEAR(onA.normal.x + onB.normal.x, 0.f, 1e-6f);
    EXPECT_EQ(mCounting.mAllocCalls, 2u);
    EXPECT_EQ(mCounting.mLive, 0);
}

TEST_F(ConvexContactTest, SpheresInTheMarginBandGiveAContact) {
    // Two spheres 2.1 apart: the first support point already lies within the
    // tolerance, so the iteration stops with one vertex. The pair overlaps,
    // and the penetration step grows its own seed from that vertex: true,
    // hit 1, distance the negated length between the core points it finds,
    // and its blocks are back.
    ZtGeomSphere a, b;
    setSphere(a, {}, 1.f);
    setSphere(b, {2.1f, 0.f, 0.f}, 1.f);
    EXPECT_TRUE(contact(a, b, nullptr, nullptr));
    Contact onA, onB;
    ASSERT_TRUE(contact(a, b, &onA, &onB));
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_LE(onA.distance, 0.f);
    EXPECT_NEAR(onA.distance, -(onB.point - onA.point).length(), 1e-5f);
    EXPECT_EQ(onA.distance, onB.distance);
    EXPECT_NEAR((onA.normal + onB.normal).length(), 0.f, 1e-6f);
    EXPECT_EQ(mCounting.mLive, 0);
}

TEST_F(ConvexContactTest, OverlapWithoutRecordsNeverAllocates) {
    ZtGeomSphere a;
    ZtGeomOBB b;
    setSphere(a, {0.5f, 0.f, 0.f}, 1.f);
    const ZtVector3 axes[3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    setBox(b, axes, {}, {1.f, 1.f, 1.f});
    EXPECT_TRUE(contact(a, b, nullptr, nullptr));
    EXPECT_EQ(mCounting.mAllocCalls, 0u);
}

TEST_F(ConvexContactTest, SameCentreConvergesWithoutNaN) {
    // The first search direction is zero; the iteration still ends, on
    // overlap, and the records stay finite.
    ZtGeomSphere a;
    ZtGeomOBB b;
    setSphere(a, {1.f, 2.f, 3.f}, 1.f);
    const ZtVector3 axes[3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    setBox(b, axes, {1.f, 2.f, 3.f}, {0.5f, 0.7f, 0.9f});
    EXPECT_TRUE(contact(a, b, nullptr, nullptr));
    Contact onA, onB;
    const bool hit = contact(a, b, &onA, &onB);
    ASSERT_TRUE(finite(onA) && finite(onB));
    if (hit) EXPECT_NEAR(onA.distance, -1.5f, 0.05f); // r + the nearest face
    else EXPECT_EQ(onA.distance, FLOAT_MAX);
    EXPECT_EQ(mCounting.mLive, 0);
}

TEST_F(ConvexContactTest, FailedPenetrationStepGivesFalseAndReturnsNothingLeft) {
    ZtGeomSphere a, b;
    setSphere(a, {}, 1.f);
    setSphere(b, {0.5f, 0.f, 0.f}, 1.f);
    mCounting.mFailAll = true;
    Contact onA, onB;
    EXPECT_FALSE(contact(a, b, &onA, &onB));
    EXPECT_EQ(onA.distance, FLOAT_MAX);
    EXPECT_EQ(onB.distance, FLOAT_MAX);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_EQ(mCounting.mLive, 0);
}

TEST_F(ConvexContactTest, SphereAgainstRotatedBoxMatchesClampReference) {
    std::mt19937 rng(4123);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    std::normal_distribution<f32> g(0.f, 1.f);
    int apart = 0, deep = 0;
    for (int trial = 0; trial < 200; ++trial) {
        ZtVector3 x(g(rng), g(rng), g(rng));
        x.normalize();
        ZtVector3 y = ZtVector3(g(rng), g(rng), g(rng)).cross(x);
        y.normalize();
        const ZtVector3 axes[3] = {x, y, x.cross(y)};
        const ZtVector3 e(0.3f + std::fabs(u(rng)), 0.3f + std::fabs(u(rng)), 0.3f + std::fabs(u(rng)));
        ZtGeomOBB box;
        setBox(box, axes, {}, e);
        ZtGeomSphere s;
        const ZtVector3 c(u(rng) * 3.f, u(rng) * 3.f, u(rng) * 3.f);
        const f32 r = 0.2f + std::fabs(u(rng)) * 0.8f;
        setSphere(s, c, r);
        const double gap = boxPointDistance(axes, {}, e, c) - r;
        Contact onS, onB;
        const bool hit = contact(s, box, &onS, &onB);
        ASSERT_TRUE(finite(onS) && finite(onB)) << trial;
        EXPECT_EQ(mCounting.mLive, 0);
        if (gap > 0.15) {
            ++apart;
            EXPECT_FALSE(hit) << trial;
            // A refused insertion (a support point within 0.001 of the
            // simplex) ends the iteration early on the curved sphere, so the
            // witness on it may lie a few hundredths inside.
            EXPECT_GE(onS.distance, gap - 1e-3) << trial;
            EXPECT_LE(onS.distance, gap * 1.03 + 0.01) << trial;
            EXPECT_NEAR(boxPointDistance(axes, {}, e, onB.point), 0.0, 2e-3) << trial;
            EXPECT_NEAR((onS.point - c).length(), r, 0.04) << trial;
            EXPECT_NEAR((onB.point - onS.point).length(), onS.distance, 1e-4f) << trial;
        } else if (boxPointDistance(axes, {}, e, c) == 0.0 && e.x > r && e.y > r && e.z > r) {
            // Centre inside a box that is thicker than the sphere: depth is
            // r plus the centre's distance to the nearest face.
            ++deep;
            const f32 l[3] = {c.dot(axes[0]), c.dot(axes[1]), c.dot(axes[2])};
            const double face = std::min({e.x - std::fabs(l[0]), e.y - std::fabs(l[1]), e.z - std::fabs(l[2])});
            EXPECT_TRUE(hit) << trial;
            if (hit) EXPECT_NEAR(-onS.distance, face + r, 0.02) << trial;
        } else if (gap < -0.05) {
            EXPECT_TRUE(contact(s, box, nullptr, nullptr)) << trial;
        }
    }
    EXPECT_GT(apart, 50);
    EXPECT_GT(deep, 3);
}

TEST_F(ConvexContactTest, CapsulePairApartMatchesSampledDistance) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    int checked = 0;
    for (int trial = 0; trial < randomCases(100); ++trial) {
        ZtGeomCapsule a, b;
        a.mCapsule.p0 = ZtVector3(u(rng), u(rng), u(rng)) * 2.f;
        a.mCapsule.p1 = ZtVector3(u(rng), u(rng), u(rng)) * 2.f;
        a.mCapsule.r = 0.2f + 0.3f * std::fabs(u(rng));
        b.mCapsule.p0 = ZtVector3(u(rng), u(rng), u(rng)) * 2.f + ZtVector3(3.f, 0.f, 0.f);
        b.mCapsule.p1 = ZtVector3(u(rng), u(rng), u(rng)) * 2.f + ZtVector3(3.f, 0.f, 0.f);
        b.mCapsule.r = 0.2f + 0.3f * std::fabs(u(rng));
        // Segment distance by sampling both segments finely.
        double best = 1e30;
        const int n = 400;
        for (int i = 0; i <= n; ++i) {
            const ZtVector3 p = a.mCapsule.p0 + (a.mCapsule.p1 - a.mCapsule.p0) * (f32(i) / n);
            for (int j = 0; j <= n; ++j) {
                const ZtVector3 q = b.mCapsule.p0 + (b.mCapsule.p1 - b.mCapsule.p0) * (f32(j) / n);
                best = std::min(best, double((q - p).length()));
            }
        }
        const double gap = best - a.mCapsule.r - b.mCapsule.r;
        Contact onA, onB;
        const bool hit = contact(a, b, &onA, &onB);
        if (gap > 0.2) {
            ++checked;
            EXPECT_FALSE(hit) << trial;
            EXPECT_GE(onA.distance, gap - 1e-3) << trial;
            EXPECT_LE(onA.distance, gap * 1.03 + 0.01) << trial;
        } else if (gap < -0.1) {
            EXPECT_TRUE(hit || onA.distance == FLOAT_MAX) << trial;
            EXPECT_TRUE(contact(a, b, nullptr, nullptr)) << trial;
        }
        EXPECT_EQ(mCounting.mLive, 0);
    }
    EXPECT_GT(checked, randomShare(20));
}

TEST_F(ConvexContactTest, IterationLimitHolds) {
    ZtGeomSphere a, b;
    setSphere(a, {}, 1.f);
    setSphere(b, {5.f, 1.f, 0.f}, 1.f);
    ZtCollisionGjk none(GJK_TOLERANCE, 0, 0.001f);
    Contact onA, onB;
    // No pass at all: the start point is all there is, and it is far out.
    EXPECT_FALSE(none.contactConvexConvex(&a, &b, &onA, &onB));
    EXPECT_TRUE(finite(onA) && finite(onB));
}

// --- Resting and shallow contacts against a double-precision reference. ------------

namespace {

using ztref::V;

// A convex test shape in double precision: an oriented box (possibly flat), a
// sphere or a capsule, with its support value h(n) = max over the shape of
// x . n.
struct RefShape {
    enum Kind { BOX, SPHERE, CAPSULE } kind = BOX;
    ZtOBB box{};
    V p0, p1; // sphere centre p0; capsule axis p0-p1
    double r = 0;

    V axis(int i) const { return ztbox::axisOf(box, i); }
    double half(int i) const { return i == 0 ? box.extent.x : (i == 1 ? box.extent.y : box.extent.z); }
    double h(const V& n) const {
        switch (kind) {
        case BOX: {
            double v = ztref::dot(ztbox::centerOf(box), n);
            for (int i = 0; i < 3; ++i) v += half(i) * std::fabs(ztref::dot(axis(i), n));
            return v;
        }
        case SPHERE: return ztref::dot(p0, n) + r * ztref::len(n);
        default: return std::max(ztref::dot(p0, n), ztref::dot(p1, n)) + r * ztref::len(n);
        }
    }
};

// Signed distance between a box and another shape: the gap when apart, minus
// the penetration depth (least translation that parts them) when they
// overlap.
double signedDistance(const RefShape& box, const RefShape& other) {
    const ZtOBB& b = box.box;
    if (other.kind == RefShape::SPHERE) return ztbox::sdOBB(b, other.p0) - other.r;
    if (other.kind == RefShape::CAPSULE) {
        const double along = ztbox::pathMinSd(ztbox::localBox(b), ztref::segmentPath(ztbox::toLocal(b, other.p0),
                                                                                       ztbox::toLocal(b, other.p1)));
        if (along > 1e-9) return along - other.r;
        // The axis meets the box: the origin lies in box - axis, a polytope
        // whose faces are normal to the box axes and to each box axis crossed
        // with the capsule axis; its depth is the least support value.
        const V u = other.p1 - other.p0;
        double depth = 1e300;
        for (int i = 0; i < 3; ++i) {
            const V cands[2] = {box.axis(i), ztref::cross(box.axis(i), u)};
            for (const V& c : cands) {
                if (ztref::dot(c, c) < 1e-12) continue;
                for (double sign : {1.0, -1.0}) {
                    const V n = ztref::unit(c) * sign;
                    depth = std::min(depth, box.h(n) + std::max(-ztref::dot(other.p0, n), -ztref::dot(other.p1, n)));
                }
            }
        }
        return -depth - other.r;
    }
    // Two boxes: overlapping when no candidate axis separates them, then the
    // depth is the least overlap over the 15 axes; apart, the nearest pair of
    // features (corner against box, edge against edge).
    V axes[15];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        axes[count++] = box.axis(i);
        axes[count++] = other.axis(i);
        for (int j = 0; j < 3; ++j) {
            const V c = ztref::cross(box.axis(i), other.axis(j));
            if (ztref::dot(c, c) > 1e-12) axes[count++] = ztref::unit(c);
        }
    }
    double best = -1e300;
    for (int k = 0; k < count; ++k) {
        const V& n = axes[k];
        const double overlap = std::min(box.h(n) + other.h(n * -1.0), other.h(n) + box.h(n * -1.0));
        best = std::max(best, -overlap);
    }
    if (best <= 0) return best;
    return ztbox::disjointOBBDistance(box.box, other.box);
}

RefShape randomBox(ztref::Rng& rng, const V& centre, bool flat) {
    RefShape s;
    s.kind = RefShape::BOX;
    const V e(flat ? 0.0 : rng.uniform(0.1, 1.2), rng.uniform(0.1, 1.2), rng.uniform(0.1, 1.2));
    const bool aligned = rng.uniform(0, 1) < 0.25;
    s.box = ztbox::makeOBB(aligned ? ztbox::frame(V(0, 0, 1), 0, centre) : ztbox::randomFrame(rng, 0), e);
    s.box.coord.m[3][0] = f32(centre.x);
    s.box.coord.m[3][1] = f32(centre.y);
    s.box.coord.m[3][2] = f32(centre.z);
    return s;
}

RefShape moved(const RefShape& s, const V& d) {
    RefShape m = s;
    m.box.coord.m[3][0] = f32(m.box.coord.m[3][0] + d.x);
    m.box.coord.m[3][1] = f32(m.box.coord.m[3][1] + d.y);
    m.box.coord.m[3][2] = f32(m.box.coord.m[3][2] + d.z);
    m.p0 = ztref::toV(ztref::toZt(s.p0 + d));
    m.p1 = ztref::toV(ztref::toZt(s.p1 + d));
    return m;
}

} // namespace

TEST_F(ConvexContactTest, RestingSphereOnABoxGivesTheFaceContact) {
    // A box of half size 1 at the origin and a sphere of radius 0.5 resting
    // 0.01 deep on its top face, and 0.001 deep near a corner of that face:
    // the GJK iteration ends inside its margin with fewer than four points;
    // the contact is the top face's, along +z, in either order of the shapes.
    ZtGeomOBB box;
    const ZtVector3 axes[3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    setBox(box, axes, {}, {1.f, 1.f, 1.f});
    struct Case {
        ZtVector3 centre;
        f32 depth;
    } const cases[] = {{{0.f, 0.f, 1.49f}, 0.01f}, {{-0.5f, -0.9f, 1.499f}, 0.001f}};
    for (const Case& k : cases) {
        ZtGeomSphere ball;
        setSphere(ball, k.centre, 0.5f);
        for (int order = 0; order < 2; ++order) {
            const ZtGeomConvex& a = order == 0 ? static_cast<const ZtGeomConvex&>(box) : ball;
            const ZtGeomConvex& b = order == 0 ? static_cast<const ZtGeomConvex&>(ball) : box;
            Contact onA, onB;
            ASSERT_TRUE(contact(a, b, &onA, &onB)) << k.depth << " order " << order;
            EXPECT_EQ(onA.hit, 1);
            EXPECT_EQ(onB.hit, 1);
            // The depth comes from the two witness points: within the
            // solver's tolerances of the true one.
            EXPECT_LE(onA.distance, 0.f);
            EXPECT_NEAR(onA.distance, -k.depth, 0.005f);
            const f32 up = order == 0 ? 1.f : -1.f; // from A toward B
            EXPECT_NEAR(onA.normal.x, 0.f, 1e-3f);
            EXPECT_NEAR(onA.normal.y, 0.f, 1e-3f);
            EXPECT_NEAR(onA.normal.z, up, 1e-5f);
            EXPECT_NEAR((onA.normal + onB.normal).length(), 0.f, 1e-6f);
            EXPECT_EQ(mCounting.mLive, 0);
        }
    }
}

TEST_F(ConvexContactTest, BoxPairsWithinTheMarginAlwaysGiveAContactMatchingTheReference) {
    // Box against box, sphere and capsule: half of the pairs placed at random,
    // half slid along a random direction until their signed distance is
    // about a target between 0.1 deep and 0.15 apart; some boxes flat, some
    // pairs far from the origin. Every pair within the margin (cores less
    // than 0.08 apart, or overlapping) gives a contact whose depth and normal
    // agree with the reference; pairs well beyond the touching distance give
    // none.
    ztref::Rng rng(0x4123a);
    int resting = 0, deep = 0, apart = 0;
    for (int i = 0; i < 900; ++i) {
        const double far = i % 5 == 4 ? 500 : 0;
        const V base = V(far, far * 0.5, -far) + rng.point(0.5);
        const RefShape a = randomBox(rng, base, i % 7 == 3);
        RefShape b;
        const int kind = i % 3;
        if (kind == 0) {
            b = randomBox(rng, base + rng.point(1), false);
        } else if (kind == 1) {
            b.kind = RefShape::SPHERE;
            b.p0 = ztref::toV(ztref::toZt(base + rng.point(1)));
            b.r = rng.uniform(0.05, 1);
        } else {
            b.kind = RefShape::CAPSULE;
            const V c = base + rng.point(1), u = rng.direction() * rng.uniform(0, 1);
            b.p0 = ztref::toV(ztref::toZt(c - u));
            b.p1 = ztref::toV(ztref::toZt(c + u));
            b.r = rng.uniform(0.05, 0.6);
        }
        if (i % 2 == 0) {
            // Slide b out along a direction until the signed distance is near
            // the target (by bisection; the distance grows along the way).
            const V dir = rng.direction();
            const double target = rng.uniform(-0.1, 0.15);
            double lo = 0, hi = 8;
            if (signedDistance(a, b) > target) continue;
            for (int it = 0; it < 60; ++it) {
                const double mid = (lo + hi) * 0.5;
                (signedDistance(a, moved(b, dir * mid)) < target ? lo : hi) = mid;
            }
            b = moved(b, dir * lo);
        }
        const double s = signedDistance(a, b);
        ZtGeomOBB ga;
        ga.mOBB = a.box;
        ZtGeomOBB gBox;
        ZtGeomSphere gSphere;
        ZtGeomCapsule gCapsule;
        const ZtGeomConvex* gb = nullptr;
        if (b.kind == RefShape::BOX) {
            gBox.mOBB = b.box;
            gb = &gBox;
        } else if (b.kind == RefShape::SPHERE) {
            setSphere(gSphere, ztref::toZt(b.p0), f32(b.r));
            gb = &gSphere;
        } else {
            gCapsule.mCapsule.p0 = ztref::toZt(b.p0);
            gCapsule.mCapsule.p1 = ztref::toZt(b.p1);
            gCapsule.mCapsule.r = f32(b.r);
            gb = &gCapsule;
        }
        const std::string what = "case " + std::to_string(i) + " kind " + std::to_string(kind) +
                                 " signed distance " + std::to_string(s);
        Contact onA, onB;
        const bool hit = contact(ga, *gb, &onA, &onB);
        ASSERT_TRUE(finite(onA) && finite(onB)) << what;
        EXPECT_EQ(mCounting.mLive, 0) << what;
        const double slack = 2e-3 + 1e-6 * far;
        if (s < 0.08 - slack) {
            // Inside the margin or deeper: always a contact.
            EXPECT_TRUE(hit) << what;
            EXPECT_EQ(onA.hit, 1) << what;
            EXPECT_EQ(onB.hit, 1) << what;
            EXPECT_EQ(onA.distance, onB.distance) << what;
            // |distance| is the length between the core points found: the
            // depth, or the gap inside the margin.
            EXPECT_NEAR(-onA.distance, std::fabs(s), 0.004 + 0.01 * std::fabs(s)) << what;
            EXPECT_NEAR((onA.normal + onB.normal).length(), 0.f, 1e-5f) << what;
            const V n = ztref::toV(onA.normal);
            EXPECT_NEAR(ztref::len(n), 1, 1e-4) << what;
            if (s < 0 && s > -0.04) {
                // A resting contact: the normal is the face's, a direction
                // of least translation, so the overlap of the shapes along
                // it is the depth.
                const double along = a.h(n) + b.h(n * -1.0);
                EXPECT_NEAR(along, -s, 0.002) << what;
                ++resting;
            } else if (s < 0) {
                ++deep;
            }
        } else if (s > 0.125 + slack) {
            EXPECT_FALSE(hit) << what;
            EXPECT_EQ(onA.hit, 0) << what;
            ++apart;
        }
    }
    EXPECT_GT(resting, 50);
    EXPECT_GT(deep, 150);
    EXPECT_GT(apart, 100);
}
