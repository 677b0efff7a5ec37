#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionEpa.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "tests/framework/CountingAllocator.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ZtCollision;

namespace {

ZtCylinder cyl(ZtVector3 p0, ZtVector3 p1, f32 r) {
    ZtCylinder c;
    c.p0 = p0;
    c.p1 = p1;
    c.r = r;
    return c;
}

// Distance from q to the solid cylinder, computed in the cylinder's own
// radial/axial coordinates (double precision).
double pointDistance(const ZtCylinder& c, const ZtVector3& q) {
    const double ax = c.p1.x - c.p0.x, ay = c.p1.y - c.p0.y, az = c.p1.z - c.p0.z;
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    const double qx = q.x - c.p0.x, qy = q.y - c.p0.y, qz = q.z - c.p0.z;
    if (len < 1e-9) return std::max(0.0, std::sqrt(qx * qx + qy * qy + qz * qz) - c.r);
    const double h = (qx * ax + qy * ay + qz * az) / len;
    const double rx = qx - ax * h / len, ry = qy - ay * h / len, rz = qz - az * h / len;
    const double rho = std::sqrt(rx * rx + ry * ry + rz * rz);
    const double dh = h < 0 ? -h : (h > len ? h - len : 0.0);
    const double dr = std::max(0.0, rho - c.r);
    return std::sqrt(dh * dh + dr * dr);
}

// Points of the surface of a cylinder (caps and side), on a regular grid.
template <class F>
void forSurface(const ZtCylinder& c, int n, F f) {
    ZtVector3 u = c.p1 - c.p0;
    const f32 len = u.length();
    u.normalize();
    ZtVector3 side = std::fabs(u.x) < 0.9f ? ZtVector3(1.f, 0.f, 0.f) : ZtVector3(0.f, 1.f, 0.f);
    ZtVector3 e1 = u.cross(side);
    e1.normalize();
    const ZtVector3 e2 = u.cross(e1);
    for (int i = 0; i < n; ++i) {
        const f32 phi = 6.2831853f * f32(i) / f32(n);
        const ZtVector3 radial = e1 * std::cos(phi) + e2 * std::sin(phi);
        for (int j = 0; j <= n / 2; ++j) {
            const f32 s = f32(j) / f32(n / 2);
            f(c.p0 + u * (len * s) + radial * c.r);           // side
            f(c.p0 + radial * (c.r * s));                     // cap at p0
            f(c.p1 + radial * (c.r * s));                     // cap at p1
        }
    }
}

// Gap between two cylinders from samples of A's surface (an upper bound
// within the sampling step), 0 when a sample of either lies in the other.
double sampledGap(const ZtCylinder& a, const ZtCylinder& b) {
    double best = 1e30;
    forSurface(a, 160, [&](const ZtVector3& p) { best = std::min(best, pointDistance(b, p)); });
    forSurface(b, 160, [&](const ZtVector3& p) { best = std::min(best, pointDistance(a, p)); });
    return best;
}

// Support function of a cylinder along unit n.
double support(const ZtCylinder& c, double nx, double ny, double nz) {
    double ux = c.p1.x - c.p0.x, uy = c.p1.y - c.p0.y, uz = c.p1.z - c.p0.z;
    const double l = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= l, uy /= l, uz /= l;
    const double e = std::max(nx * c.p0.x + ny * c.p0.y + nz * c.p0.z, nx * c.p1.x + ny * c.p1.y + nz * c.p1.z);
    const double dn = nx * ux + ny * uy + nz * uz;
    const double rx = nx - dn * ux, ry = ny - dn * uy, rz = nz - dn * uz;
    return e + c.r * std::sqrt(rx * rx + ry * ry + rz * rz);
}

// Penetration depth: the smallest overlap of the support intervals over a
// dense set of directions, refined locally.
double referenceDepth(const ZtCylinder& a, const ZtCylinder& b) {
    auto f = [&](double x, double y, double z) {
        const double l = std::sqrt(x * x + y * y + z * z);
        return support(a, x / l, y / l, z / l) + support(b, -x / l, -y / l, -z / l);
    };
    double best = 1e30, bx = 1, by = 0, bz = 0;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double y = 1.0 - 2.0 * (i + 0.5) / n;
        const double r = std::sqrt(1.0 - y * y);
        const double phi = i * 2.399963229728653;
        const double v = f(r * std::cos(phi), y, r * std::sin(phi));
        if (v < best) best = v, bx = r * std::cos(phi), by = y, bz = r * std::sin(phi);
    }
    for (double step = 0.02; step > 1e-7; step *= 0.5) {
        for (bool improved = true; improved;) {
            improved = false;
            for (int k = 0; k < 6; ++k) {
                const double sx = bx + (k == 0 ? step : k == 1 ? -step : 0);
                const double sy = by + (k == 2 ? step : k == 3 ? -step : 0);
                const double sz = bz + (k == 4 ? step : k == 5 ? -step : 0);
                const double v = f(sx, sy, sz);
                if (v < best) best = v, bx = sx, by = sy, bz = sz, improved = true;
            }
        }
    }
    return best;
}

bool finite(const Contact& c) {
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z) &&
           std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z) &&
           std::isfinite(c.distance);
}

class CylinderPairTest : public ::testing::Test {
protected:
    void SetUp() override {
        mOld = ZtAllocator::getCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY);
        ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, &mCounting);
    }
    void TearDown() override { ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, mOld); }

    bool contact(const ZtCylinder& a, const ZtCylinder& b, Contact* onA, Contact* onB) {
        ZtCollisionGjk gjk(GJK_TOLERANCE, MAX_ITERATIONS, 0.001f);
        return gjk.contactCylinderCylinder(&a, &b, onA, onB);
    }

    CountingAllocator mCounting;
    ZtAllocator* mOld = nullptr;
};

ZtVector3 randomUnit(std::mt19937& rng) {
    std::normal_distribution<f32> g(0.f, 1.f);
    for (;;) {
        ZtVector3 v(g(rng), g(rng), g(rng));
        if (v.length() > 1e-3f) return v * (1.f / v.length());
    }
}

ZtCylinder randomCylinder(std::mt19937& rng, f32 spread) {
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    std::uniform_real_distribution<f32> pos(0.3f, 1.5f);
    const ZtVector3 c(u(rng) * spread, u(rng) * spread, u(rng) * spread);
    const ZtVector3 axis = randomUnit(rng) * pos(rng);
    return cyl(c - axis, c + axis, pos(rng) * 0.8f);
}

} // namespace

TEST_F(CylinderPairTest, BooleanCasesCountTheMarginBandAsOverlap) {
    const ZtVector3 up(0.f, 1.f, 0.f);
    struct Case {
        const char* name;
        ZtCylinder a, b;
        bool expected;
    } cases[] = {
        {"side by side, gap 0.2", cyl({}, up * 2.f, 1.f), cyl({2.2f, 0.f, 0.f}, {2.2f, 2.f, 0.f}, 1.f), false},
        {"side by side, gap 0.1", cyl({}, up * 2.f, 1.f), cyl({2.1f, 0.f, 0.f}, {2.1f, 2.f, 0.f}, 1.f), true},
        {"cap to cap, gap 0.05", cyl({}, up, 1.f), cyl({0.f, 1.05f, 0.f}, {0.f, 2.f, 0.f}, 1.f), true},
        {"cap to cap, gap 0.5", cyl({}, up, 1.f), cyl({0.f, 1.5f, 0.f}, {0.f, 2.f, 0.f}, 1.f), false},
        {"crossed, deep", cyl({-2.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, 0.5f), cyl({0.f, -2.f, 0.f}, {0.f, 2.f, 0.f}, 0.5f),
         true},
        {"coincident", cyl({}, up, 1.f), cyl({}, up, 1.f), true},
        {"rim near rim, diagonal gap", cyl({}, up, 1.f), cyl({1.5f, 1.5f, 0.f}, {1.5f, 2.5f, 0.f}, 1.f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testCylinderCylinder(&c.a, &c.b), c.expected) << c.name;
        EXPECT_EQ(testCylinderCylinder(&c.b, &c.a), c.expected) << c.name << " (swapped)";
    }
    // The boolean path never asks for contacts and never allocates.
    EXPECT_EQ(mCounting.mAllocCalls, 0u);
}

TEST_F(CylinderPairTest, ApartRecordsGiveTheGapBetweenTheCylinders) {
    const ZtCylinder a = cyl({}, {0.f, 1.f, 0.f}, 1.f);
    const ZtCylinder b = cyl({3.f, 0.f, 0.f}, {3.f, 1.f, 0.f}, 1.f); // surfaces 1 apart
    Contact onA, onB;
    EXPECT_FALSE(contact(a, b, &onA, &onB));
    EXPECT_NEAR(onA.distance, 1.f, 2e-3f);
    EXPECT_NEAR(onB.distance, 1.f, 2e-3f);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_EQ(onB.hit, 0);
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-3f);
    EXPECT_NEAR(onA.normal.x + onB.normal.x, 0.f, 1e-6f);
    EXPECT_NEAR(onA.normal.y + onB.normal.y, 0.f, 1e-6f);
    EXPECT_NEAR(onA.point.x, 1.f, 2e-3f);
    EXPECT_NEAR(onB.point.x, 2.f, 2e-3f);
    EXPECT_EQ(mCounting.mAllocCalls, 0u);
}

TEST_F(CylinderPairTest, ApartRandomPairsMatchSampledGap) {
    std::mt19937 rng(9108);
    int checked = 0;
    for (int trial = 0; trial < randomCases(60); ++trial) {
        const ZtCylinder a = randomCylinder(rng, 3.f);
        const ZtCylinder b = randomCylinder(rng, 3.f);
        const double gap = sampledGap(a, b);
        if (gap < 0.3) continue; // clear of the margin band
        ++checked;
        Contact onA, onB;
        ASSERT_FALSE(contact(a, b, &onA, &onB)) << trial;
        EXPECT_FALSE(testCylinderCylinder(&a, &b)) << trial;
        // The sampled gap is an upper bound within the grid step; the
        // iteration stops at a relative progress of 0.0001 on a curved rim,
        // which leaves the answer a few per cent long.
        EXPECT_LE(onA.distance, gap * 1.03 + 0.01) << trial;
        EXPECT_GE(onA.distance, gap - 0.05) << trial;
        EXPECT_FLOAT_EQ(onA.distance, onB.distance);
        // Witness points lie on their cylinders and are `distance` apart.
        EXPECT_LT(pointDistance(a, onA.point), 2e-3) << trial;
        EXPECT_LT(pointDistance(b, onB.point), 2e-3) << trial;
        EXPECT_NEAR((onB.point - onA.point).length(), onA.distance, 1e-4f);
        EXPECT_NEAR(onA.normal.length(), 1.f, 1e-5f);
    }
    EXPECT_GT(checked, randomShare(15));
}

TEST_F(CylinderPairTest, OverlapRecordsComeFromThePenetrationStep) {
    std::mt19937 rng(3109);
    int solved = 0;
    int deep = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const ZtCylinder a = randomCylinder(rng, 0.4f);
        const ZtCylinder b = randomCylinder(rng, 0.4f);
        const double depth = referenceDepth(a, b);
        if (depth < 0.1) continue;
        ++deep;
        EXPECT_TRUE(testCylinderCylinder(&a, &b)) << trial;
        Contact onA, onB;
        const u32 allocsBefore = mCounting.mAllocCalls;
        const bool ok = contact(a, b, &onA, &onB);
        EXPECT_EQ(mCounting.mAllocCalls - allocsBefore, 2u) << trial;
        EXPECT_EQ(mCounting.mLive, 0) << trial;
        ASSERT_TRUE(finite(onA) && finite(onB)) << trial;
        if (!ok) {
            EXPECT_EQ(onA.distance, FLOAT_MAX);
            EXPECT_EQ(onA.hit, 0);
            continue;
        }
        ++solved;
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
        EXPECT_LT(onA.distance, 0.f);
        EXPECT_NEAR(-onA.distance, depth, 0.02 + 0.01 * depth) << trial;
        EXPECT_NEAR(onA.normal.x + onB.normal.x, 0.f, 1e-5f);
    }
    EXPECT_GT(deep, 15);
    EXPECT_GE(solved, deep * 9 / 10);
}

TEST_F(CylinderPairTest, FailedPenetrationStepReportsFalseAndLeavesNoBlocks) {
    const ZtCylinder a = cyl({}, {0.f, 2.f, 0.f}, 1.f);
    const ZtCylinder b = cyl({0.5f, 0.f, 0.f}, {0.5f, 2.f, 0.f}, 1.f);
    mCounting.mFailAll = true;
    Contact onA, onB;
    onA.hit = 7;
    EXPECT_FALSE(contact(a, b, &onA, &onB));
    EXPECT_EQ(onA.distance, FLOAT_MAX);
    EXPECT_EQ(onB.distance, FLOAT_MAX);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_EQ(onB.hit, 0);
    EXPECT_EQ(mCounting.mLive, 0);
    // Only one record asked for: the step still runs and still returns.
    mCounting.mFailAll = false;
    EXPECT_TRUE(contact(a, b, &onA, nullptr));
    EXPECT_LT(onA.distance, 0.f);
    EXPECT_EQ(mCounting.mLive, 0);
}

TEST_F(CylinderPairTest, DegenerateCylindersNeverGiveNaN) {
    const ZtVector3 up(0.f, 1.f, 0.f);
    struct Case {
        const char* name;
        ZtCylinder a, b;
        bool expected;
    } cases[] = {
        {"point inside", cyl({0.2f, 0.5f, 0.f}, {0.2f, 0.5f, 0.f}, 0.f), cyl({}, up, 1.f), true},
        {"point far", cyl({5.f, 0.5f, 0.f}, {5.f, 0.5f, 0.f}, 0.f), cyl({}, up, 1.f), false},
        {"flat disc on cap", cyl({0.f, 1.f, 0.f}, {0.f, 1.f, 0.f}, 0.5f), cyl({}, up, 1.f), true},
        {"zero radius axis through", cyl({-2.f, 0.5f, 0.f}, {2.f, 0.5f, 0.f}, 0.f), cyl({}, up, 1.f), true},
        {"coincident", cyl({}, up, 1.f), cyl({}, up, 1.f), true},
        {"both points, same place", cyl({}, {}, 0.f), cyl({}, {}, 0.f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(testCylinderCylinder(&c.a, &c.b), c.expected) << c.name;
        Contact onA, onB;
        const bool r = contact(c.a, c.b, &onA, &onB);
        if (!c.expected) EXPECT_FALSE(r) << c.name;
        EXPECT_TRUE(finite(onA) && finite(onB)) << c.name;
        EXPECT_EQ(mCounting.mLive, 0) << c.name;
    }
}

TEST_F(CylinderPairTest, IterationLimitHolds) {
    // With one pass allowed the run ends at once and still answers.
    ZtCollisionGjk gjk(GJK_TOLERANCE, 1, 0.001f);
    const ZtCylinder a = cyl({}, {0.f, 1.f, 0.f}, 1.f);
    const ZtCylinder b = cyl({1.f, 3.f, 1.f}, {2.f, 4.f, 0.f}, 0.5f);
    Contact onA, onB;
    EXPECT_FALSE(gjk.contactCylinderCylinder(&a, &b, &onA, &onB));
    EXPECT_TRUE(finite(onA) && finite(onB));
    EXPECT_GE(onA.distance, pointDistance(a, onB.point) - 1e-3);
    ZtCollisionGjk none(GJK_TOLERANCE, 0, 0.001f);
    EXPECT_FALSE(none.contactCylinderCylinder(&a, &b, nullptr, nullptr));
}
