// Casts of a moving capsule against capsules, boxes, triangles and spheres:
// random cases from a fixed seed against a reference that steps the capsule
// along its motion with an exact overlap test, and hand-worked cases (start
// overlap, short motion, moving away, zero-length capsule, end hits).

#include "framework/geometry/ZtCollisionCast.h"
#include "ZtCastReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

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

using Sweep = std::function<bool(const ZtCapsule*, const ZtVector3*, f32*, Contact*, Contact*)>;

struct Stats {
    int hits = 0;
    int close = 0; // within one step (plus 2e-3) of the reference
    int cases = 0;
};

// The cast answers with a sphere inside the capsule, so it never reports a
// contact before the capsule's own first contact; it is exact when the ray
// cast picked the touching sphere. `gap(offset)` is the exact gap of the
// capsule moved by offset.
void checkSweep(const Sweep& sweep, const ZtCapsule& a, const V& motion, const std::function<double(const V&)>& gap,
                Stats* stats) {
    const ZtVector3 m = toZt(motion);
    f32 time = -1.f;
    Contact onA, onB;
    const bool hit = sweep(&a, &m, &time, &onA, &onB);
    double lowest = 0;
    const double ref = ztcast::firstContact(gap, motion, kSteps, &lowest);
    const double step = ztref::len(motion) / kSteps;
    ++stats->cases;
    if (ref < 0) {
        if (lowest > 1e-3) {
            EXPECT_FALSE(hit) << "reference finds no contact";
        }
        return;
    }
    if (!hit) return;
    ++stats->hits;
    ASSERT_TRUE(std::isfinite(time) && std::isfinite(onA.point.x) && std::isfinite(onA.normal.x));
    EXPECT_EQ(onA.hit, 1);
    if (lowest > -1e-3) return; // grazing
    EXPECT_GT(time, ref - step - 2e-3) << "contact reported before the reference finds it";
    if (time <= ref + step + 2e-3) {
        ++stats->close;
        // At the reported time the capsule touches B.
        EXPECT_NEAR(gap(ztref::unit(motion) * time), 0.0, step + 3e-3);
    }
}

TEST(ZtCollisionCapsuleCast, RandomCastsAgreeWithSteppingReference) {
    ztref::Rng rng(0xcab5u);
    Stats stats;
    for (int i = 0; i < randomCases(300); ++i) {
        SCOPED_TRACE(i);
        const V a0 = rng.point(5.0);
        const V a1 = a0 + rng.point(1.5);
        const f32 ra = f32(rng.uniform(0.1, 0.8));
        const ZtCapsule a = capsule(toZt(a0), toZt(a1), ra);
        const V a0f = toV(a.p0), a1f = toV(a.p1);
        const V motion = ztref::unit(rng.point(1.0) - a0) * rng.uniform(1.0, 9.0);
        auto segGap = [&](const V& off, const std::function<double(const V&)>& pointGap) {
            return ztcast::minOverSegment(a0f + off, a1f + off, pointGap) - ra;
        };
        switch (i % 5) {
        case 0: {
            const ZtSphere s = sphere(toZt(rng.point(1.0)), f32(rng.uniform(0.1, 1.0)));
            const V c = toV(s.pos);
            auto gap = [&](const V& off) { return ztcast::distPointSegment(c, a0f + off, a1f + off) - ra - s.r; };
            if (gap(V()) <= 0.01) continue;
            checkSweep([&](const ZtCapsule* x, const ZtVector3* m, f32* t, Contact* p, Contact* q) {
                return ZtCollision::sweepCapsuleSphere(x, &s, m, t, p, q);
            }, a, motion, gap, &stats);
            break;
        }
        case 1: {
            const V lo = rng.point(1.0);
            const V hi = lo + V(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2));
            const ZtAABB box{toZt(lo), toZt(hi)};
            const ztcast::Box rb{toV(box.minpos), toV(box.maxpos)};
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) { return ztcast::distPointBox(rb, p); });
            };
            if (gap(V()) <= 0.01) continue;
            checkSweep([&](const ZtCapsule* x, const ZtVector3* m, f32* t, Contact* p, Contact* q) {
                return ZtCollision::sweepCapsuleAABB(x, &box, m, t, p, q);
            }, a, motion, gap, &stats);
            break;
        }
        case 2: {
            const ZtCapsule b = capsule(toZt(rng.point(1.0)), toZt(rng.point(1.5)), f32(rng.uniform(0.1, 0.8)));
            const V b0 = toV(b.p0), b1 = toV(b.p1);
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) { return ztcast::distPointSegment(p, b0, b1); }) - b.r;
            };
            if (gap(V()) <= 0.01) continue;
            checkSweep([&](const ZtCapsule* x, const ZtVector3* m, f32* t, Contact* p, Contact* q) {
                return ZtCollision::sweepCapsuleCapsule(x, &b, m, t, p, q);
            }, a, motion, gap, &stats);
            break;
        }
        case 3: {
            const ZtTriangle tri{toZt(rng.point(1.5)), toZt(rng.point(1.5)), toZt(rng.point(1.5))};
            const V t0 = toV(tri.p0), t1 = toV(tri.p1), t2 = toV(tri.p2);
            if (ztref::len(ztref::cross(t1 - t0, t2 - t0)) < 0.3) continue;
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) { return ztcast::distPointTriangle(p, t0, t1, t2); });
            };
            if (gap(V()) <= 0.01) continue;
            checkSweep([&](const ZtCapsule* x, const ZtVector3* m, f32* t, Contact* p, Contact* q) {
                return ZtCollision::sweepCapsuleTriangle(x, &tri, m, t, p, q);
            }, a, motion, gap, &stats);
            break;
        }
        default: {
            ZtOBB box;
            box.coord.setEulerXYZ(toZt(rng.point(3.0)), toZt(rng.point(1.0)));
            box.extent = v3(f32(rng.uniform(0.2, 1.2)), f32(rng.uniform(0.2, 1.2)), f32(rng.uniform(0.2, 1.2)));
            ZtMatrix inv;
            inv.inverse(box.coord);
            const ztcast::Box local{toV(-box.extent), toV(box.extent)};
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) {
                    const ZtVector4 q = inv.transform(ZtVector4(f32(p.x), f32(p.y), f32(p.z), 1.f));
                    return ztcast::distPointBox(local, V(q.x, q.y, q.z));
                });
            };
            if (gap(V()) <= 0.01) continue;
            checkSweep([&](const ZtCapsule* x, const ZtVector3* m, f32* t, Contact* p, Contact* q) {
                return ZtCollision::sweepCapsuleOBB(x, &box, m, t, p, q);
            }, a, motion, gap, &stats);
            break;
        }
        }
    }
    EXPECT_GT(stats.hits, randomShare(60));
    // Most hits are exact; the rest come from a sphere picked a little off
    // the touching point and are reported late, never early.
    EXPECT_GE(stats.close * 4, stats.hits * 3);
}

TEST(ZtCollisionCapsuleCast, StartOverlapShortMotionAndMovingAway) {
    const ZtCapsule a = capsule(v3(0, 0, 0), v3(0, 2, 0), 0.5f);
    const ZtAABB box{v3(1, 0, -1), v3(3, 2, 1)};
    // Overlapping: the static records, time 0.
    const ZtCapsule deep = capsule(v3(0.8f, 0, 0), v3(0.8f, 2, 0), 0.5f);
    const ZtVector3 m = v3(2, 0, 0);
    f32 time = -1.f;
    Contact onA, onB;
    EXPECT_TRUE(ZtCollision::sweepCapsuleAABB(&deep, &box, &m, &time, &onA, &onB));
    EXPECT_EQ(time, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_NEAR(onA.distance, -0.3f, 1e-5);
    // |m|^2 = 0.0009, apart: false, the static records, no time.
    const ZtVector3 shortMove = v3(0.03f, 0, 0);
    time = -1.f;
    EXPECT_FALSE(ZtCollision::sweepCapsuleAABB(&a, &box, &shortMove, &time, &onA, &onB));
    EXPECT_EQ(time, -1.f);
    EXPECT_EQ(onA.hit, 0);
    EXPECT_NEAR(onA.distance, 0.5f, 1e-5);
    // Moving away.
    const ZtVector3 away = v3(-3, 0, 0);
    EXPECT_FALSE(ZtCollision::sweepCapsuleAABB(&a, &box, &away, &time, nullptr, nullptr));
    EXPECT_EQ(time, -1.f);
    // Moving onto the face: the side of the capsule touches after 0.5.
    ASSERT_TRUE(ZtCollision::sweepCapsuleAABB(&a, &box, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 0.5f, 1e-4);
    EXPECT_NEAR(onA.point.x, 1.f, 1e-4);
    EXPECT_NEAR(onB.normal.x, -1.f, 1e-4);
}

TEST(ZtCollisionCapsuleCast, ZeroLengthCapsuleAndEndHitEqualTheSphereCast) {
    const ZtTriangle tri{v3(-3, 0, -3), v3(-3, 0, 3), v3(3, 0, -3)};
    const ZtVector3 m = v3(0.5f, -4, 0.2f);
    struct Case {
        const char* name;
        ZtCapsule capsule;
        ZtSphere end;
    };
    const Case cases[] = {
        {"zero length", capsule(v3(0, 2, 0), v3(0, 2, 0), 0.5f), sphere(v3(0, 2, 0), 0.5f)},
        // Falling end first: the lower end sphere touches.
        {"end first", capsule(v3(0, 3, 0), v3(0, 2, 0), 0.5f), sphere(v3(0, 2, 0), 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f32 capsuleTime = -1.f, sphereTime = -2.f;
        Contact capA, capB, sphA, sphB;
        ASSERT_TRUE(ZtCollision::sweepCapsuleTriangle(&c.capsule, &tri, &m, &capsuleTime, &capA, &capB));
        ASSERT_TRUE(ZtCollision::sweepSphereTriangle(&c.end, &tri, &m, &sphereTime, &sphA, &sphB));
        EXPECT_NEAR(capsuleTime, sphereTime, 1e-5);
        EXPECT_NEAR(capA.point.x, sphA.point.x, 1e-5);
        EXPECT_NEAR(capA.point.y, sphA.point.y, 1e-5);
        EXPECT_NEAR(capA.normal.y, sphA.normal.y, 1e-5);
    }
}

TEST(ZtCollisionCapsuleCast, SideHitsAgainstEachShape) {
    // A horizontal capsule falling onto each shape from above; its axis lies
    // at y = 3, radius 0.5; each shape's top is at y = 1, so the time is 1.5.
    const ZtCapsule a = capsule(v3(-2, 3, 0), v3(2, 3, 0), 0.5f);
    const ZtVector3 m = v3(0, -3, 0);
    const ZtSphere ball = sphere(v3(0.3f, 0, 0), 1.f);
    const ZtCapsule bar = capsule(v3(0.3f, 0.5f, -2), v3(0.3f, 0.5f, 2), 0.5f);
    ZtOBB obb;
    obb.coord = ZtMatrix::identity();
    obb.coord.m[3][1] = 0.5f;
    obb.extent = v3(1, 0.5f, 1);
    f32 time = -1.f;
    Contact onA, onB;
    ASSERT_TRUE(ZtCollision::sweepCapsuleSphere(&a, &ball, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 1.5f, 1e-3);
    EXPECT_NEAR(onA.point.x, 0.3f, 1e-3);
    ASSERT_TRUE(ZtCollision::sweepCapsuleCapsule(&a, &bar, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 1.5f, 1e-3);
    EXPECT_NEAR(onA.point.x, 0.3f, 1e-3);
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-3);
    ASSERT_TRUE(ZtCollision::sweepCapsuleOBB(&a, &obb, &m, &time, &onA, &onB));
    EXPECT_NEAR(time, 1.5f, 1e-3);
    EXPECT_NEAR(onA.point.y, 1.f, 1e-3);
    EXPECT_NEAR(onA.normal.y, -1.f, 1e-3);
}

} // namespace
