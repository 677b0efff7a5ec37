#include "framework/geometry/ZtCollisionConvex.h"

#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/framework/CountingAllocator.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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

TEST_F(ConvexContactTest, SpheresInTheMarginBandOverlapButGiveAOneVertexSimplex) {
    // Two spheres 2.1 apart: the first support point already lies within
    // the tolerance, so the iteration stops with one vertex. The pair
    // overlaps; the penetration step cannot start from a single vertex, so
    // the query with records reports false with the records as prepared, and
    // its blocks are back.
    ZtGeomSphere a, b;
    setSphere(a, {}, 1.f);
    setSphere(b, {2.1f, 0.f, 0.f}, 1.f);
    EXPECT_TRUE(contact(a, b, nullptr, nullptr));
    Contact onA, onB;
    EXPECT_FALSE(contact(a, b, &onA, &onB));
    EXPECT_EQ(onA.distance, FLOAT_MAX);
    EXPECT_EQ(onB.hit, 0);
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
