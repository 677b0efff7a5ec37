// Casts of a moving axis-aligned box against spheres, capsules, boxes and
// oriented boxes: random cases from a fixed seed against a reference that
// steps the box along its motion with an exact overlap measure, and
// hand-worked cases (start overlap, short motion, moving away, too far, the
// support tie rules).

#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionMpr.h"
#include "ZtCastReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sphere;
using ztrec::capsule;

constexpr int kSteps = 2000;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

// Signed separation of two boxes along the separating axes (positive only
// when some axis separates them; 0 exactly when they touch).
double boxSeparation(const V& c1, const V axes1[3], const V& e1, const V& c2, const V axes2[3], const V& e2) {
    double best = -1e30;
    auto axis = [&](V a) {
        const double l = ztref::len(a);
        if (l < 1e-6) return;
        a = a * (1.0 / l);
        const double r1 = std::fabs(ztref::dot(axes1[0], a)) * e1.x + std::fabs(ztref::dot(axes1[1], a)) * e1.y +
                          std::fabs(ztref::dot(axes1[2], a)) * e1.z;
        const double r2 = std::fabs(ztref::dot(axes2[0], a)) * e2.x + std::fabs(ztref::dot(axes2[1], a)) * e2.y +
                          std::fabs(ztref::dot(axes2[2], a)) * e2.z;
        best = std::max(best, std::fabs(ztref::dot(c2 - c1, a)) - r1 - r2);
    };
    for (int i = 0; i < 3; ++i) {
        axis(axes1[i]);
        axis(axes2[i]);
        for (int j = 0; j < 3; ++j) axis(ztref::cross(axes1[i], axes2[j]));
    }
    return best;
}

struct Stats {
    int hits = 0, close = 0;
};

using Sweep = std::function<bool(const ZtAABB*, const ZtVector3*, f32*, Contact*, Contact*)>;

void checkSweep(const Sweep& sweep, const ZtAABB& box, const V& motion, const std::function<double(const V&)>& gap,
                Stats* stats) {
    const ZtVector3 m = toZt(motion);
    f32 time = -1.f;
    Contact onBox, onOther;
    const bool hit = sweep(&box, &m, &time, &onBox, &onOther);
    double lowest = 0;
    const double ref = ztcast::firstContact(gap, motion, kSteps, &lowest);
    const double step = ztref::len(motion) / kSteps;
    const bool grazing = std::fabs(lowest) < 1e-3;
    if (ref < 0) {
        // The collinear step counts a support point within sqrt(0.001) of
        // the origin as touching, so a pass that close may be a hit.
        if (lowest > std::sqrt(ZtCollisionMpr::DEFAULT_TOLERANCE)) {
            EXPECT_FALSE(hit) << "reference finds no contact, smallest gap " << lowest;
        }
        return;
    }
    if (!hit) {
        EXPECT_TRUE(grazing) << "reference contact at " << ref << " smallest gap " << lowest;
        return;
    }
    ++stats->hits;
    ASSERT_TRUE(std::isfinite(time) && std::isfinite(onBox.point.x) && std::isfinite(onBox.normal.x) &&
                std::isfinite(onOther.point.x));
    EXPECT_EQ(onBox.hit, 1);
    EXPECT_EQ(onOther.hit, 1);
    EXPECT_EQ(onBox.t, time);
    EXPECT_EQ(onOther.t, 0.f);
    EXPECT_EQ(onBox.distance, 0.f);
    if (grazing) return;
    EXPECT_NEAR(time, ref, step + 0.01);
    if (std::fabs(time - ref) <= step + 2e-3) ++stats->close;
    // The normal on the box points from the box toward the other shape.
    EXPECT_NEAR(ztref::len(toV(onBox.normal)), 1.0, 1e-3);
    EXPECT_NEAR(ztref::dot(toV(onBox.normal), toV(onOther.normal)), -1.0, 1e-3);
}

TEST(ZtCollisionBoxCast, RandomCastsAgreeWithSteppingReference) {
    ztref::Rng rng(0xb0c5u);
    Stats stats;
    int cases = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        SCOPED_TRACE(i);
        const V lo = rng.point(5.0);
        const V size(rng.uniform(0.2, 2.0), rng.uniform(0.2, 2.0), rng.uniform(0.2, 2.0));
        const ZtAABB box{toZt(lo), toZt(lo + size)};
        const V blo = toV(box.minpos), bhi = toV(box.maxpos);
        auto moved = [&](const V& off) { return ztcast::Box{blo + off, bhi + off}; };
        const V motion = ztref::unit(rng.point(1.0) - (blo + bhi) * 0.5) * rng.uniform(1.0, 9.0);
        switch (i % 4) {
        case 0: {
            const ZtSphere s = sphere(toZt(rng.point(1.0)), f32(rng.uniform(0.1, 1.2)));
            const V c = toV(s.pos);
            auto gap = [&](const V& off) { return ztcast::distPointBox(moved(off), c) - s.r; };
            if (gap(V()) <= 0.01) continue;
            ++cases;
            checkSweep([&](const ZtAABB* b, const ZtVector3* m, f32* t, Contact* x, Contact* y) {
                return ZtCollision::sweepAABBSphere(b, &s, m, t, x, y);
            }, box, motion, gap, &stats);
            break;
        }
        case 1: {
            const ZtCapsule c = capsule(toZt(rng.point(1.0)), toZt(rng.point(1.5)), f32(rng.uniform(0.1, 0.8)));
            const V c0 = toV(c.p0), c1 = toV(c.p1);
            auto gap = [&](const V& off) {
                const ztcast::Box b = moved(off);
                return ztcast::minOverSegment(c0, c1, [&](const V& p) { return ztcast::distPointBox(b, p); }) - c.r;
            };
            if (gap(V()) <= 0.01) continue;
            ++cases;
            checkSweep([&](const ZtAABB* b, const ZtVector3* m, f32* t, Contact* x, Contact* y) {
                return ZtCollision::sweepAABBCapsule(b, &c, m, t, x, y);
            }, box, motion, gap, &stats);
            break;
        }
        case 2: {
            const V olo = rng.point(1.0);
            const ZtAABB other{toZt(olo), toZt(olo + V(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2)))};
            const V axes[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
            const V oc = (toV(other.minpos) + toV(other.maxpos)) * 0.5, oe = toV(other.maxpos) - oc;
            auto gap = [&](const V& off) {
                const V c = (blo + bhi) * 0.5 + off;
                return boxSeparation(c, axes, (bhi - blo) * 0.5, oc, axes, oe);
            };
            if (gap(V()) <= 0.01) continue;
            ++cases;
            checkSweep([&](const ZtAABB* b, const ZtVector3* m, f32* t, Contact* x, Contact* y) {
                return ZtCollision::sweepAABBAABB(b, &other, m, t, x, y);
            }, box, motion, gap, &stats);
            break;
        }
        default: {
            ZtOBB obb;
            obb.coord.setEulerXYZ(toZt(rng.point(3.0)), toZt(rng.point(1.0)));
            obb.extent = v3(f32(rng.uniform(0.2, 1.2)), f32(rng.uniform(0.2, 1.2)), f32(rng.uniform(0.2, 1.2)));
            const V axes[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
            V oaxes[3];
            for (int k = 0; k < 3; ++k) oaxes[k] = V(obb.coord.m[k][0], obb.coord.m[k][1], obb.coord.m[k][2]);
            const V oc(obb.coord.m[3][0], obb.coord.m[3][1], obb.coord.m[3][2]);
            auto gap = [&](const V& off) {
                const V c = (blo + bhi) * 0.5 + off;
                return boxSeparation(c, axes, (bhi - blo) * 0.5, oc, oaxes, toV(obb.extent));
            };
            if (gap(V()) <= 0.01) continue;
            ++cases;
            checkSweep([&](const ZtAABB* b, const ZtVector3* m, f32* t, Contact* x, Contact* y) {
                return ZtCollision::sweepAABBOBB(b, &obb, m, t, x, y);
            }, box, motion, gap, &stats);
            break;
        }
        }
    }
    EXPECT_GT(cases, randomShare(300));
    EXPECT_GT(stats.hits, randomShare(60));
    // Nearly all hits agree with the reference within one step.
    EXPECT_GE(stats.close * 20, stats.hits * 19);
}

} // namespace

namespace {

TEST(ZtCollisionBoxCast, ReachesASphereAfterHalfTheMotion) {
    const ZtAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    const ZtSphere s = sphere(v3(3, 0, 0), 1.f); // 1 apart along x
    const ZtVector3 m = v3(2, 0, 0);
    f32 time = -1.f;
    Contact onBox, onOther;
    ASSERT_TRUE(ZtCollision::sweepAABBSphere(&box, &s, &m, &time, &onBox, &onOther));
    EXPECT_NEAR(time, 1.f, 1e-3);
    EXPECT_NEAR(onBox.t, 1.f, 1e-3);
    EXPECT_EQ(onOther.t, 0.f);
    EXPECT_EQ(onBox.hit, 1);
    EXPECT_EQ(onOther.hit, 1);
    EXPECT_NEAR(onBox.normal.x, 1.f, 1e-3); // from the box toward the sphere
    EXPECT_NEAR(onOther.normal.x, -1.f, 1e-3);
    EXPECT_NEAR(onBox.point.x, 2.f, 1e-3); // the moved box's face
    EXPECT_NEAR(onOther.point.x, 2.f, 1e-3);
}

TEST(ZtCollisionBoxCast, StartOverlapShortMotionAwayAndTooFar) {
    const ZtAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    const ZtAABB other{v3(3, -1, -1), v3(4, 1, 1)};
    struct Case {
        const char* name;
        ZtVector3 motion;
        bool hit;
        f32 time;
    };
    const Case cases[] = {
        {"reaches it", v3(3, 0, 0), true, 2.f},
        {"moving away", v3(-3, 0, 0), false, -1.f},
        {"stops short", v3(1.9f, 0, 0), false, -1.f},
        // Squared length just below EPSILON: a miss although it lies ahead.
        {"tiny motion", v3(3.4e-4f, 0, 0), false, -1.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f32 time = -1.f;
        Contact onBox, onOther;
        EXPECT_EQ(ZtCollision::sweepAABBAABB(&box, &other, &c.motion, &time, &onBox, &onOther), c.hit);
        EXPECT_NEAR(time, c.time, 1e-3);
        if (!c.hit) {
            // The static query's records of the separated pair stay.
            EXPECT_EQ(onBox.hit, 0);
            EXPECT_NEAR(onBox.distance, 2.f, 1e-5);
        }
    }
    // Touching at the start: the static query answers, time 0.
    const ZtAABB touching{v3(1, -1, -1), v3(2, 1, 1)};
    const ZtVector3 m = v3(1, 0, 0);
    f32 time = -1.f;
    EXPECT_TRUE(ZtCollision::sweepAABBAABB(&box, &touching, &m, &time, nullptr, nullptr));
    EXPECT_EQ(time, 0.f);
}

TEST(ZtCollisionBoxCast, CapsuleAndSingularOBB) {
    const ZtAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    const ZtCapsule c = capsule(v3(-2, 4, 0), v3(2, 4, 0), 0.5f);
    const ZtVector3 up = v3(0, 4, 0);
    f32 time = -1.f;
    Contact onBox;
    ASSERT_TRUE(ZtCollision::sweepAABBCapsule(&box, &c, &up, &time, &onBox, nullptr));
    EXPECT_NEAR(time, 2.5f, 2e-3);
    EXPECT_NEAR(onBox.normal.y, 1.f, 1e-3);
    // A zero matrix: searched with the identity, corners mapped through the
    // zero matrix onto the origin (a point-like box at the origin).
    ZtOBB obb;
    obb.coord = ZtMatrix();
    obb.extent = v3(1, 1, 1);
    const ZtAABB away{v3(3, -1, -1), v3(4, 1, 1)};
    const ZtVector3 left = v3(-4, 0, 0);
    ASSERT_TRUE(ZtCollision::sweepAABBOBB(&away, &obb, &left, &time, &onBox, nullptr));
    EXPECT_NEAR(time, 3.f, 2e-3);
    EXPECT_TRUE(std::isfinite(onBox.point.x));
}

} // namespace

// ---------------------------------------------------------------------------
// Box against a triangle.
// ---------------------------------------------------------------------------

namespace {

// Separating-axis measure of a box and a triangle: positive exactly when
// they are apart, never more than their distance.
double boxTriangleSeparation(const V& lo, const V& hi, const V tri[3]) {
    const V c = (lo + hi) * 0.5, e = (hi - lo) * 0.5;
    const V axes[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
    double best = -1e30;
    auto axis = [&](V a) {
        const double l = ztref::len(a);
        if (l < 1e-9) return;
        a = a * (1.0 / l);
        const double r = std::fabs(a.x) * e.x + std::fabs(a.y) * e.y + std::fabs(a.z) * e.z;
        const double bc = ztref::dot(c, a);
        double tmin = 1e30, tmax = -1e30;
        for (int i = 0; i < 3; ++i) {
            const double p = ztref::dot(tri[i], a);
            tmin = std::min(tmin, p);
            tmax = std::max(tmax, p);
        }
        best = std::max(best, std::max(tmin - (bc + r), (bc - r) - tmax));
    };
    const V edges[3] = {tri[1] - tri[0], tri[2] - tri[1], tri[0] - tri[2]};
    axis(ztref::cross(edges[0], edges[1]));
    for (const V& a : axes) {
        axis(a);
        for (const V& ed : edges) axis(ztref::cross(a, ed));
    }
    return best;
}

TEST(ZtCollisionBoxCast, TriangleCastStopsWithinTheMarginBeforeContact) {
    ztref::Rng rng(0x7b0cu);
    int hits = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        SCOPED_TRACE(i);
        const V lo = rng.point(5.0);
        const V hi = lo + V(rng.uniform(0.2, 2.0), rng.uniform(0.2, 2.0), rng.uniform(0.2, 2.0));
        const ZtAABB box{toZt(lo), toZt(hi)};
        const ZtTriangle tri{toZt(rng.point(2.0)), toZt(rng.point(2.0)), toZt(rng.point(2.0))};
        const V tv[3] = {toV(tri.p0), toV(tri.p1), toV(tri.p2)};
        if (ztref::len(ztref::cross(tv[1] - tv[0], tv[2] - tv[0])) < 0.3) continue;
        const V blo = toV(box.minpos), bhi = toV(box.maxpos);
        auto sep = [&](const V& off) { return boxTriangleSeparation(blo + off, bhi + off, tv); };
        if (sep(V()) <= 0.2) continue; // well apart at the start
        const V motion = ztref::unit(rng.point(1.0) - (blo + bhi) * 0.5) * rng.uniform(1.0, 9.0);
        const ZtVector3 m = toZt(motion);
        f32 time = -1.f;
        Contact onA, onB;
        const bool hit = ZtCollision::sweepAABBTriangle(&box, &tri, &m, &time, &onA, &onB, 0.0001f);
        double lowest = 0;
        const double ref = ztcast::firstContact(sep, motion, kSteps, &lowest);
        const double step = ztref::len(motion) / kSteps;
        if (!hit) {
            // The box grown by the margin misses, so the box does too.
            EXPECT_TRUE(ref < 0) << "reference contact at " << ref;
            continue;
        }
        ++hits;
        ASSERT_TRUE(std::isfinite(time) && std::isfinite(onA.point.x) && std::isfinite(onB.point.x));
        EXPECT_EQ(onA.t, time);
        EXPECT_EQ(onB.t, 0.f);
        EXPECT_EQ(onA.hit, 1);
        // Never after the box's own first contact, and stopped within the
        // margin plus the tolerance of the triangle, without overlapping.
        if (ref >= 0) {
            EXPECT_LE(time, ref + step + 1e-3);
        }
        const double at = sep(ztref::unit(motion) * time);
        EXPECT_LE(at, 0.08 + 0.01 + 1e-3);
        EXPECT_GE(at, -1e-3);
        // The point on the box lies on the moved box, the point on B on the
        // triangle.
        const ztcast::Box moved{blo + ztref::unit(motion) * time, bhi + ztref::unit(motion) * time};
        EXPECT_LE(ztcast::distPointBox(moved, toV(onA.point)), 1e-3);
        EXPECT_LE(ztcast::distPointTriangle(toV(onB.point), tv[0], tv[1], tv[2]), 1e-3);
    }
    EXPECT_GT(hits, randomShare(40));
}

TEST(ZtCollisionBoxCast, TriangleHandWorkedCases) {
    const ZtTriangle tri{v3(-3, 0, -3), v3(-3, 0, 3), v3(3, 0, -3)};
    const ZtAABB box{v3(-0.5f, 2, -0.5f), v3(0.5f, 3, 0.5f)};
    f32 time = -1.f;
    Contact onA, onB;
    // Falling onto the face: stops 0.08 (the margin) short, within 0.01.
    const ZtVector3 down = v3(0, -4, 0);
    ASSERT_TRUE(ZtCollision::sweepAABBTriangle(&box, &tri, &down, &time, &onA, &onB, 0.0001f));
    EXPECT_GT(time, 1.92f - 0.011f);
    EXPECT_LE(time, 1.92f + 1e-4f);
    EXPECT_NEAR(onA.point.y, 2.f - time, 1e-3);
    EXPECT_NEAR(onB.point.y, 0.f, 1e-4);
    EXPECT_NEAR(onA.normal.y, -1.f, 1e-3);
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-3);
    EXPECT_EQ(onA.distance, 0.f);
    EXPECT_EQ(onB.t, 0.f);

    // Moving parallel to the plane above it: no contact, nothing written.
    const ZtVector3 along = v3(5, 0, 0);
    time = -1.f;
    Contact untouched;
    untouched.t = 9.f;
    EXPECT_FALSE(ZtCollision::sweepAABBTriangle(&box, &tri, &along, &time, &untouched, nullptr, 0.0001f));
    EXPECT_EQ(time, -1.f);
    EXPECT_EQ(untouched.t, 9.f);
    // No motion.
    const ZtVector3 zero;
    EXPECT_FALSE(ZtCollision::sweepAABBTriangle(&box, &tri, &zero, &time, nullptr, nullptr, 0.0001f));

    // Overlapping at the start: the static records, time 0.
    const ZtAABB straddling{v3(-0.5f, -0.2f, -0.5f), v3(0.5f, 0.8f, 0.5f)};
    EXPECT_TRUE(ZtCollision::sweepAABBTriangle(&straddling, &tri, &down, &time, &onA, &onB, 0.0001f));
    EXPECT_EQ(time, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_LT(onA.distance, 0.f);

    // Within the margin before moving, not overlapping: time 0 with the
    // static query's nearest points and normals, distance 0.
    const ZtAABB hovering{v3(-0.5f, 0.05f, -0.5f), v3(0.5f, 1.05f, 0.5f)};
    time = -1.f;
    ASSERT_TRUE(ZtCollision::sweepAABBTriangle(&hovering, &tri, &down, &time, &onA, &onB, 0.0001f));
    EXPECT_EQ(time, 0.f);
    EXPECT_EQ(onA.distance, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_NEAR(onA.point.y, 0.05f, 1e-4);
    EXPECT_NEAR(onB.point.y, 0.f, 1e-4);
    EXPECT_NEAR(onA.normal.y, -1.f, 1e-4);
}

} // namespace

namespace {

// Degenerate shapes (a box of zero size, a sphere of radius 0, a capsule of
// zero length) and exactly collinear approaches: each cast ends within its
// limits with finite outputs, and a reported time lies within the motion.
TEST(ZtCollisionBoxCast, DegenerateShapesGiveFiniteAnswers) {
    const ZtAABB point{v3(0, 0, 0), v3(0, 0, 0)};
    const ZtAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    const ZtSphere dot = sphere(v3(3, 0, 0), 0.f);
    const ZtSphere ball = sphere(v3(3, 0, 0), 0.5f);
    const ZtCapsule stub = capsule(v3(3, 0, 0), v3(3, 0, 0), 0.5f);
    const ZtAABB flat{v3(3, -1, -1), v3(3, 1, 1)};
    const ZtVector3 motions[] = {v3(4, 0, 0), v3(4, 0.3f, 0), v3(1, 0, 0), v3(0, 0, 4)};
    for (const ZtAABB* a : {&point, &box}) {
        for (const ZtVector3& m : motions) {
            const f32 L = m.length();
            auto check = [&](auto&& sweep) {
                f32 time = -1.f;
                Contact c;
                if (!sweep(&time, &c)) return;
                EXPECT_TRUE(std::isfinite(time) && std::isfinite(c.point.x) && std::isfinite(c.normal.x));
                EXPECT_GE(time, 0.f);
                EXPECT_LE(time, L * 1.0001f);
            };
            check([&](f32* t, Contact* c) { return ZtCollision::sweepAABBSphere(a, &dot, &m, t, c, nullptr); });
            check([&](f32* t, Contact* c) { return ZtCollision::sweepAABBSphere(a, &ball, &m, t, c, nullptr); });
            check([&](f32* t, Contact* c) { return ZtCollision::sweepAABBCapsule(a, &stub, &m, t, c, nullptr); });
            check([&](f32* t, Contact* c) { return ZtCollision::sweepAABBAABB(a, &flat, &m, t, c, nullptr); });
        }
    }
    // The box straight onto the sphere: hit after 1.5.
    const ZtVector3 m = v3(4, 0, 0);
    f32 time = -1.f;
    EXPECT_TRUE(ZtCollision::sweepAABBSphere(&box, &ball, &m, &time, nullptr, nullptr));
    EXPECT_NEAR(time, 1.5f, 1e-3);
}

} // namespace
