// GJK ray casts of moving capsules and boxes: random cases from a fixed seed
// against a reference that steps A along its motion and measures its gap to
// B exactly, plus hand-worked cases and the support rules of each pair.

#include "framework/geometry/ZtCollisionGjk.h"
#include "ZtCastReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using ZtCollision::Contact;
using ZtCollision::SupportPair;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::capsule;

constexpr int kSteps = 2000;
constexpr double kMargin = 0.08;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

using Cast = std::function<bool(const ZtCollisionGjk&, SupportPair*, const ZtVector3*, Contact*, Contact*)>;

// One random case: `gap(offset)` is the exact gap between A moved by offset
// and B. The cast's lambda must stop A (grown by the margin) within the
// solver's tolerance of B, never after the reference's first contact of the
// grown A; a miss needs a reference that finds none.
void checkCast(const Cast& cast, SupportPair* pair, const V& motion, const std::function<double(const V&)>& gap,
               int* hits) {
    const ZtCollisionGjk gjk;
    const ZtVector3 r = toZt(motion * -1.0);
    Contact onA, onB;
    onA.t = -1.f;
    const bool hit = cast(gjk, pair, &r, &onA, &onB);
    double lowest = 0;
    const double ref = ztcast::firstContact([&](const V& off) { return gap(off) - kMargin; }, motion, kSteps, &lowest);
    const double L = ztref::len(motion);
    if (!hit) {
        EXPECT_TRUE(ref < 0 || lowest > -1e-3) << "reference contact at " << ref;
        return;
    }
    ++*hits;
    ASSERT_TRUE(std::isfinite(onA.t));
    EXPECT_GE(onA.t, 0.f);
    EXPECT_LE(onA.t, 1.f);
    EXPECT_EQ(onA.t, onB.t);
    EXPECT_EQ(onA.hit, 1);
    const double g = gap(motion * onA.t) - kMargin;
    EXPECT_LE(g, std::sqrt(gjk.mTolerance) + 1e-3);
    EXPECT_GE(g, -1e-3 - L / kSteps);
    if (ref >= 0) {
        EXPECT_LE(onA.t * L, ref + L / kSteps + 1e-3);
    }
}

V randomPoint(ztref::Rng& rng, double e) { return rng.point(e); }

TEST(ZtCollisionGjkCast, CapsuleCastsAgreeWithSteppingReference) {
    ztref::Rng rng(0xca57u);
    int hits = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        SCOPED_TRACE(i);
        const V a0 = randomPoint(rng, 5.0);
        const V a1 = a0 + rng.point(1.5);
        const f32 ra = f32(rng.uniform(0.1, 0.8));
        ZtCapsule a = capsule(toZt(a0), toZt(a1), ra);
        const V a0f = toV(a.p0), a1f = toV(a.p1);
        SupportPair pair;
        pair.shapeA = &a;
        const int kind = i % 5;
        const V target = rng.point(1.0);
        const V motion = ztref::unit(target - a0) * rng.uniform(1.0, 9.0);
        auto segGap = [&](const V& off, const std::function<double(const V&)>& pointGap) {
            return ztcast::minOverSegment(a0f + off, a1f + off, pointGap) - ra;
        };
        switch (kind) {
        case 0: {
            ZtSphere s;
            s.pos = toZt(rng.point(1.0));
            s.r = f32(rng.uniform(0.1, 1.0));
            pair.shapeB = &s;
            const V c = toV(s.pos);
            auto gap = [&](const V& off) { return ztcast::distPointSegment(c, a0f + off, a1f + off) - ra - s.r; };
            if (gap(V()) <= kMargin + 0.01) continue;
            checkCast([](const ZtCollisionGjk& g, SupportPair* p, const ZtVector3* r, Contact* x, Contact* y) {
                return g.rayCastCapsuleSphere(p, r, x, y);
            }, &pair, motion, gap, &hits);
            break;
        }
        case 1: {
            const V lo = rng.point(1.0);
            const V hi = lo + V(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2));
            const ZtAABB box{toZt(lo), toZt(hi)};
            pair.shapeB = &box;
            const ztcast::Box rb{toV(box.minpos), toV(box.maxpos)};
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) { return ztcast::distPointBox(rb, p); });
            };
            if (gap(V()) <= kMargin + 0.01) continue;
            checkCast([](const ZtCollisionGjk& g, SupportPair* p, const ZtVector3* r, Contact* x, Contact* y) {
                return g.rayCastCapsuleAABB(p, r, x, y);
            }, &pair, motion, gap, &hits);
            break;
        }
        case 2: {
            const ZtCapsule b = capsule(toZt(rng.point(1.0)), toZt(rng.point(1.5)), f32(rng.uniform(0.1, 0.8)));
            pair.shapeB = &b;
            const V b0 = toV(b.p0), b1 = toV(b.p1);
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) { return ztcast::distPointSegment(p, b0, b1); }) - b.r;
            };
            if (gap(V()) <= kMargin + 0.01) continue;
            checkCast([](const ZtCollisionGjk& g, SupportPair* p, const ZtVector3* r, Contact* x, Contact* y) {
                return g.rayCastCapsuleCapsule(p, r, x, y);
            }, &pair, motion, gap, &hits);
            break;
        }
        case 3: {
            const ZtTriangle tri{toZt(rng.point(1.5)), toZt(rng.point(1.5)), toZt(rng.point(1.5))};
            pair.shapeB = &tri;
            const V t0 = toV(tri.p0), t1 = toV(tri.p1), t2 = toV(tri.p2);
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) { return ztcast::distPointTriangle(p, t0, t1, t2); });
            };
            if (gap(V()) <= kMargin + 0.01) continue;
            checkCast([](const ZtCollisionGjk& g, SupportPair* p, const ZtVector3* r, Contact* x, Contact* y) {
                return g.rayCastCapsuleTriangle(p, r, x, y);
            }, &pair, motion, gap, &hits);
            break;
        }
        default: {
            ZtOBB box;
            box.coord.setEulerXYZ(toZt(rng.point(3.0)), toZt(rng.point(1.0)));
            box.extent = v3(f32(rng.uniform(0.2, 1.2)), f32(rng.uniform(0.2, 1.2)), f32(rng.uniform(0.2, 1.2)));
            pair.shapeB = &box;
            ZtMatrix inv;
            inv.inverse(box.coord);
            const ztcast::Box local{toV(-box.extent), toV(box.extent)};
            auto gap = [&](const V& off) {
                return segGap(off, [&](const V& p) {
                    const ZtVector4 q = inv.transform(ZtVector4(f32(p.x), f32(p.y), f32(p.z), 1.f));
                    return ztcast::distPointBox(local, V(q.x, q.y, q.z));
                });
            };
            if (gap(V()) <= kMargin + 0.01) continue;
            checkCast([](const ZtCollisionGjk& g, SupportPair* p, const ZtVector3* r, Contact* x, Contact* y) {
                return g.rayCastCapsuleOBB(p, r, x, y);
            }, &pair, motion, gap, &hits);
            break;
        }
        }
    }
    EXPECT_GT(hits, randomShare(60));
}

TEST(ZtCollisionGjkCast, BoxOntoTriangle) {
    const ZtAABB box{v3(0, 2, 0), v3(1, 3, 1)};
    const ZtTriangle tri{v3(-2, 0, -2), v3(-2, 0, 4), v3(4, 0, -2)};
    SupportPair pair;
    pair.shapeA = &box;
    pair.shapeB = &tri;
    const ZtCollisionGjk gjk;
    ZtCollisionGjk::Simplex work;
    Contact onA, onB;
    const ZtVector3 down = v3(0, 4, 0); // r = -motion; the box moves down by 4
    ASSERT_TRUE(gjk.rayCastAABBTriangle(&pair, &down, &work, &onA, &onB));
    // The box grown by 0.08 touches the plane after 1.92 of the 4.
    EXPECT_GT(onA.t * 4.f, 1.92f - 0.05f);
    EXPECT_LE(onA.t * 4.f, 1.92f + 1e-4f);
    EXPECT_NEAR(onA.normal.y, -1.f, 1e-3); // from the box toward the triangle
    EXPECT_NEAR(onB.normal.y, 1.f, 1e-3);
    // Moving sideways above it: a miss, the records untouched.
    const ZtVector3 sideways = v3(-4, 0, 0);
    Contact untouched;
    untouched.t = 5.f;
    EXPECT_FALSE(gjk.rayCastAABBTriangle(&pair, &sideways, &work, &untouched, nullptr));
    EXPECT_EQ(untouched.t, 5.f);
    // Too short a motion: a miss.
    const ZtVector3 shortDown = v3(0, 1, 0);
    EXPECT_FALSE(gjk.rayCastAABBTriangle(&pair, &shortDown, &work, nullptr, nullptr));
}

TEST(ZtCollisionGjkCast, TouchingAtTheStartGivesLambdaZero) {
    const ZtCapsule a = capsule(v3(0, 0, 0), v3(0, 1, 0), 0.5f);
    ZtSphere s;
    s.pos = v3(1.05f, 0.5f, 0); // 0.05 apart: inside the margin
    s.r = 0.5f;
    SupportPair pair;
    pair.shapeA = &a;
    pair.shapeB = &s;
    const ZtCollisionGjk gjk;
    const ZtVector3 r = v3(-3, 0, 0);
    Contact onA;
    onA.t = 7.f;
    ASSERT_TRUE(gjk.rayCastCapsuleSphere(&pair, &r, &onA, nullptr));
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_EQ(onA.hit, 1);
}

TEST(ZtCollisionGjkCast, CapsuleSupportRules) {
    // Zero-length capsule: p0 +- r d; ties take p1.
    const ZtCapsule a = capsule(v3(1, 0, 0), v3(1, 2, 0), 0.5f);
    const ZtAABB box{v3(-1, -1, -1), v3(1, 1, 1)};
    SupportPair pair;
    pair.shapeA = &a;
    pair.shapeB = &box;
    const ZtVector3 x = v3(1, 0, 0);
    const ZtVector3 s = pair.updateCapsuleAABB(&x);
    EXPECT_EQ(pair.supportA.y, 2.f); // tie: p1
    EXPECT_EQ(pair.supportA.x, 1.5f);
    // The box answers along -d = (-1, 0, 0); zero components take minpos.
    EXPECT_EQ(pair.supportB.x, -1.f);
    EXPECT_EQ(pair.supportB.y, -1.f);
    EXPECT_EQ(pair.supportB.z, -1.f);
    EXPECT_NEAR(s.x, 1.5f + 1.f + 0.08f, 1e-6);

    ZtSphere ball;
    ball.pos = v3(0, 5, 0);
    ball.r = 2.f;
    pair.shapeB = &ball;
    const ZtVector3 up = v3(0, 1, 0);
    const ZtVector3 w = pair.updateCapsuleSphere(&up);
    EXPECT_EQ(pair.supportB.y, 3.f);
    EXPECT_NEAR(w.y, 2.5f - 3.f + 0.08f, 1e-6);

    // A singular OBB frame searches in world axes but still maps the corner
    // through coord.
    ZtOBB obb;
    obb.coord = ZtMatrix();
    obb.coord.m[0][0] = 2.f; // rows 1 and 2 zero: determinant 0
    obb.coord.m[3][0] = 10.f;
    obb.extent = v3(1, 1, 1);
    pair.shapeB = &obb;
    const ZtVector3 minusX = v3(-1, 0, 0); // B answers along (1, 0, 0)
    pair.updateCapsuleOBB(&minusX);
    EXPECT_EQ(pair.supportB.x, 12.f);
    // Zero direction: (1, 1, 1) -> the + corner.
    const ZtVector3 zero;
    pair.updateCapsuleOBB(&zero);
    EXPECT_EQ(pair.supportB.x, 12.f);
}

} // namespace
