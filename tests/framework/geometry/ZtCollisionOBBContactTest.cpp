// Static contact queries of an oriented box against points, lines, rays,
// segments, spheres and capsules. A rotated box must answer as the
// axis-aligned box -extent .. +extent does with the other shape carried into
// its frame (carried here by projecting onto the box's axes, not by the
// matrix inverse the code uses) and the records carried back; the point and
// sphere forms are also checked against the oriented box's signed distance.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "ZtBoxContactReference.h"
#include "ZtCollisionTestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sphere;
using ztrec::capsule;
using ztrec::sentinel;
using ztrec::finite;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }


// The box of the worked examples: rotated 90 degrees about y, centre (5, 0,
// 0), extent (2, 1, 1). Its local x axis is world -z.
ZtOBB turnedBox() {
    ZtMatrix m;
    m.m[0][2] = -1;
    m.m[1][1] = 1;
    m.m[2][0] = 1;
    m.m[3][0] = 5;
    m.m[3][3] = 1;
    return ztbox::makeOBB(m, V(2, 1, 1));
}

// What one query gives: the result, up to two records and t.
struct Answer {
    bool result = false;
    bool twoRecords = false;
    Contact a = sentinel(), b = sentinel();
    f32 t = -1.f;
};

void expectSameAnswer(const Answer& world, const Answer& local, const ZtOBB& box, double tol, const std::string& what) {
    EXPECT_EQ(world.result, local.result) << what;
    EXPECT_NEAR(world.t, local.t, tol) << what << " t";
    const Contact* w[2] = {&world.a, &world.b};
    const Contact* l[2] = {&local.a, &local.b};
    for (int i = 0; i < (local.twoRecords ? 2 : 1); ++i) {
        ztbox::expectNear(w[i]->point, ztbox::toWorld(box, toV(l[i]->point)), tol, what + " point");
        ztbox::expectNear(w[i]->normal, ztbox::toWorldDir(box, toV(l[i]->normal)), tol, what + " normal");
        EXPECT_NEAR(w[i]->distance, l[i]->distance, tol) << what;
        EXPECT_EQ(w[i]->t, l[i]->t) << what;
        EXPECT_EQ(w[i]->hit, l[i]->hit) << what;
        EXPECT_EQ(w[i]->point.w, 0.f) << what;
        EXPECT_EQ(w[i]->normal.w, 0.f) << what;
    }
}

// =============================================================================
// Hand-worked cases
// =============================================================================

TEST(ZtCollisionOBBContactTest, IdentityFrameAnswersAsTheAxisAlignedBox) {
    const ZtOBB box = ztbox::makeOBB(ZtMatrix::identity(), V(1, 1, 1));
    const ZtAABB aabb{v3(-1, -1, -1), v3(1, 1, 1)};
    const ZtVector3 p = v3(0.5f, 0.2f, -0.1f);
    const ZtLine line{v3(-3, 0.5f, 0.2f), toZt(ztref::unit(V(1, 0.1, 0.2)))};
    const ZtRay ray{v3(3, 3, 3), toZt(ztref::unit(V(-1, -1, -1.1)))};
    const ZtLineSegment seg{v3(-2, 0.3f, 0), v3(2, 0.5f, 0.1f)};
    const ZtSphere sph = sphere(v3(1.5f, 0, 0), 0.7f);
    const ZtCapsule cap = capsule(v3(1.5f, -1, 0), v3(1.5f, 1, 0.5f), 0.6f);
    struct Query {
        const char* name;
        std::function<void(Answer&)> obb, aabb;
    } const queries[] = {
        {"point", [&](Answer& r) { r.result = ZtCollision::contactOBBPoint(&box, &p, &r.a); },
         [&](Answer& r) { r.result = ZtCollision::contactAABBPoint(&aabb, &p, &r.a); }},
        {"line", [&](Answer& r) { r.result = ZtCollision::contactOBBLine(&box, &line, &r.a, &r.t); },
         [&](Answer& r) { r.result = ZtCollision::contactAABBLine(&aabb, &line, &r.a, &r.t); }},
        {"ray", [&](Answer& r) { r.result = ZtCollision::contactOBBRay(&box, &ray, &r.a, &r.t); },
         [&](Answer& r) { r.result = ZtCollision::contactAABBRay(&aabb, &ray, &r.a, &r.t); }},
        {"segment", [&](Answer& r) { r.result = ZtCollision::contactOBBLineSegment(&box, &seg, &r.a, &r.t); },
         [&](Answer& r) { r.result = ZtCollision::contactAABBLineSegment(&aabb, &seg, &r.a, &r.t); }},
        {"sphere", [&](Answer& r) { r.result = ZtCollision::contactOBBSphere(&box, &sph, &r.a, &r.b); },
         [&](Answer& r) {
             r.result = ZtCollision::contactSphereAABB(&sph, &aabb, &r.b, &r.a);
             r.twoRecords = true;
         }},
        {"capsule", [&](Answer& r) { r.result = ZtCollision::contactOBBCapsule(&box, &cap, &r.a, &r.b); },
         [&](Answer& r) {
             r.result = ZtCollision::contactAABBCapsule(&aabb, &cap, &r.a, &r.b);
             r.twoRecords = true;
         }},
    };
    for (const Query& q : queries) {
        Answer w, l;
        q.obb(w);
        q.aabb(l);
        expectSameAnswer(w, l, box, 1e-6, q.name);
    }
}

TEST(ZtCollisionOBBContactTest, TurnedBoxWorkedCases) {
    const ZtOBB box = turnedBox();

    // 0.5 inside the local -X face, which faces world +z.
    const ZtVector3 p = v3(5, 0, 1.5f);
    Contact c = sentinel();
    EXPECT_TRUE(ZtCollision::contactOBBPoint(&box, &p, &c));
    ztbox::expectNear(c.point, V(5, 0, 2), 1e-6, "point");
    ztbox::expectNear(c.normal, V(0, 0, 1), 1e-6, "point");
    EXPECT_FLOAT_EQ(c.distance, -0.5f);
    EXPECT_EQ(c.hit, 1);

    // A line along +z enters at world z = -2, 8 along.
    const ZtLine line{v3(5, 0, -10), v3(0, 0, 1)};
    c = sentinel();
    f32 t = -1.f;
    EXPECT_TRUE(ZtCollision::contactOBBLine(&box, &line, &c, &t));
    EXPECT_FLOAT_EQ(t, 8.f);
    ztbox::expectNear(c.point, V(5, 0, -2), 1e-6, "line");
    EXPECT_NEAR(c.distance, 0, 1e-6);
    EXPECT_EQ(c.hit, 1);

    // A ray from there pointing away: the nearest box point, t 0.
    const ZtRay away{v3(5, 0, -10), v3(0, 0, -1)};
    c = sentinel();
    t = -1.f;
    EXPECT_FALSE(ZtCollision::contactOBBRay(&box, &away, &c, &t));
    EXPECT_EQ(t, 0.f);
    ztbox::expectNear(c.point, V(5, 0, -2), 1e-6, "ray");
    ztbox::expectNear(c.normal, V(0, 0, -1), 1e-6, "ray");
    EXPECT_FLOAT_EQ(c.distance, 8.f);
    EXPECT_EQ(c.hit, 0);

    // A sphere resting on the box's world +x side (local +z face).
    const ZtSphere s = sphere(v3(7, 0, 0), 1);
    Contact onBox = sentinel(), onSphere = sentinel();
    EXPECT_TRUE(ZtCollision::contactOBBSphere(&box, &s, &onBox, &onSphere));
    ztbox::expectNear(onBox.point, V(6, 0, 0), 1e-6, "sphere onBox");
    ztbox::expectNear(onBox.normal, V(1, 0, 0), 1e-6, "sphere onBox");
    ztbox::expectNear(onSphere.point, V(6, 0, 0), 1e-6, "sphere onSphere");
    ztbox::expectNear(onSphere.normal, V(-1, 0, 0), 1e-6, "sphere onSphere");
    EXPECT_FLOAT_EQ(onBox.distance, 0.f);

    // A capsule along world z just touching that side: apart (strict).
    const ZtCapsule cap = capsule(v3(7, 0, -1), v3(7, 0, 1), 1);
    EXPECT_FALSE(ZtCollision::contactOBBCapsule(&box, &cap, &onBox, &onSphere));
    EXPECT_NEAR(onBox.distance, 0, 1e-6);
    ztbox::expectNear(onSphere.normal, V(-1, 0, 0), 1e-6, "capsule");

    // A segment through the box along world z: it runs along the local x
    // axis, so the depth is 1 (half the local y and z extents).
    const ZtLineSegment seg{v3(5, 0, -4), v3(5, 0, 4)};
    c = sentinel();
    EXPECT_TRUE(ZtCollision::contactOBBLineSegment(&box, &seg, &c, &t));
    EXPECT_FLOAT_EQ(c.distance, -1.f);
    EXPECT_NEAR(ztbox::sdOBB(box, toV(c.point)), 0, 1e-6);
    EXPECT_EQ(c.hit, 1);
}

TEST(ZtCollisionOBBContactTest, SingularFrameAnswersAsTheBoxAboutTheOrigin) {
    // A matrix of zeros: the identity stands in for its inverse, so overlap
    // is decided against -extent .. +extent about the world origin; the
    // records are carried back through the zero matrix itself.
    const ZtOBB box = ztbox::makeOBB(ZtMatrix(), V(1, 2, 3));
    const ZtAABB aabb{v3(-1, -2, -3), v3(1, 2, 3)};
    struct Probe {
        ZtVector3 p;
    } const probes[] = {{v3(0.5f, 1, 1)}, {v3(3, 0, 0)}, {v3(0, 0, 0)}};
    for (const Probe& k : probes) {
        Contact w = sentinel(), l = sentinel();
        EXPECT_EQ(ZtCollision::contactOBBPoint(&box, &k.p, &w), ZtCollision::contactAABBPoint(&aabb, &k.p, &l));
        EXPECT_TRUE(finite(w));
        EXPECT_EQ(w.point, v3(0, 0, 0));
        EXPECT_EQ(w.normal, v3(0, 0, 0)); // collapsed, left unnormalised
        EXPECT_EQ(w.distance, l.distance);
    }
    const ZtSphere s = sphere(v3(1.5f, 0, 0), 1);
    Contact a, b;
    EXPECT_TRUE(ZtCollision::contactOBBSphere(&box, &s, &a, &b));
    const ZtRay ray{v3(5, 0, 0), v3(-1, 0, 0)};
    f32 t = 0.f;
    EXPECT_TRUE(ZtCollision::contactOBBRay(&box, &ray, &a, &t));
    EXPECT_FLOAT_EQ(t, 4.f);
    EXPECT_TRUE(finite(a));
}

// =============================================================================
// Random rotated boxes against the axis-aligned query in the box frame
// =============================================================================

TEST(ZtCollisionOBBContactTest, RandomRotatedBoxesMatchTheQueryInTheBoxFrame) {
    ztref::Rng rng(0x3114);
    int compared = 0, overlapping = 0;
    for (int i = 0; i < 600; ++i) {
        const ZtOBB box = ztbox::makeOBB(ztbox::randomFrame(rng, 3),
                                         V(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2)));
        const ZtAABB local = ztbox::toZtBox(ztbox::localBox(box));
        const V c = ztbox::centerOf(box);
        auto loc = [&](const ZtVector3& p) { return toZt(ztbox::toLocal(box, toV(p))); };
        auto locDir = [&](const ZtVector3& d) { return toZt(ztbox::toLocalDir(box, toV(d))); };
        const std::string what = "case " + std::to_string(i);
        Answer w, l;
        switch (i % 6) {
        case 0: {
            const ZtVector3 p = toZt(c + rng.point(3));
            w.result = ZtCollision::contactOBBPoint(&box, &p, &w.a);
            const ZtVector3 lp = loc(p);
            l.result = ZtCollision::contactAABBPoint(&local, &lp, &l.a);
            // The oriented box's own signed distance, independently.
            const double sd = ztbox::sdOBB(box, toV(p));
            if (std::fabs(sd) > 1e-4) {
                EXPECT_NEAR(w.a.distance, sd, 1e-4) << what;
                EXPECT_NEAR(ztbox::sdOBB(box, toV(w.a.point)), 0, 1e-4) << what;
            }
            break;
        }
        case 1: {
            const ZtLine line{toZt(c + rng.point(3)), toZt(rng.direction())};
            w.result = ZtCollision::contactOBBLine(&box, &line, &w.a, &w.t);
            const ZtLine ll{loc(line.from), locDir(line.dir)};
            l.result = ZtCollision::contactAABBLine(&local, &ll, &l.a, &l.t);
            break;
        }
        case 2: {
            const ZtRay ray{toZt(c + rng.point(3)), toZt(rng.direction())};
            w.result = ZtCollision::contactOBBRay(&box, &ray, &w.a, &w.t);
            const ZtRay lr{loc(ray.from), locDir(ray.dir)};
            l.result = ZtCollision::contactAABBRay(&local, &lr, &l.a, &l.t);
            break;
        }
        case 3: {
            const ZtLineSegment seg{toZt(c + rng.point(3)), toZt(c + rng.point(3))};
            w.result = ZtCollision::contactOBBLineSegment(&box, &seg, &w.a, &w.t);
            const ZtLineSegment ls{loc(seg.p0), loc(seg.p1)};
            l.result = ZtCollision::contactAABBLineSegment(&local, &ls, &l.a, &l.t);
            break;
        }
        case 4: {
            const ZtSphere s = sphere(toZt(c + rng.point(3)), f32(rng.uniform(0.1, 1.5)));
            w.result = ZtCollision::contactOBBSphere(&box, &s, &w.a, &w.b);
            const ZtSphere ls = sphere(loc(s.center()), s.r);
            l.result = ZtCollision::contactSphereAABB(&ls, &local, &l.b, &l.a);
            l.twoRecords = true;
            const double sd = ztbox::sdOBB(box, toV(s.pos)) - s.r;
            if (std::fabs(sd) > 1e-4) EXPECT_NEAR(w.a.distance, sd, 1e-4) << what;
            break;
        }
        default: {
            const ZtCapsule cap = capsule(toZt(c + rng.point(3)), toZt(c + rng.point(3)), f32(rng.uniform(0.1, 1.5)));
            w.result = ZtCollision::contactOBBCapsule(&box, &cap, &w.a, &w.b);
            const ZtCapsule lc = capsule(loc(cap.p0), loc(cap.p1), cap.r);
            l.result = ZtCollision::contactAABBCapsule(&local, &lc, &l.a, &l.b);
            l.twoRecords = true;
            break;
        }
        }
        ASSERT_TRUE(finite(w.a)) << what;
        // Near a decision boundary the two frames may round apart; compare
        // only answers that agree on the discrete outcome.
        if (w.result != l.result || w.a.hit != l.a.hit) {
            EXPECT_LT(std::fabs(l.a.distance), 1e-3) << what << ": outcomes differ away from a boundary";
            continue;
        }
        expectSameAnswer(w, l, box, 2e-4, what);
        ++compared;
        if (w.result) ++overlapping;
    }
    EXPECT_GT(compared, 580);
    EXPECT_GT(overlapping, 150);
}

} // namespace
