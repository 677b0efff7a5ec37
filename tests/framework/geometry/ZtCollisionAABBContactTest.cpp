// Static contact queries of an axis-aligned box against points, lines, rays,
// segments, spheres and capsules. Random cases are checked against the box's
// signed distance: its minimum along a line kind found by golden-section
// search, the entry parameter found by bisection, and the penetration checked
// by moving the other shape along the reported normal. Hand-worked cases
// cover faces, ties, touching, crossing and degenerate input.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "ZtBoxContactReference.h"
#include "ZtCollisionTestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ztbox::Box;
using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sphere;
using ztrec::capsule;
using ztrec::sentinel;
using ztrec::finite;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }


const ZtAABB kBox{v3(0, 0, 0), v3(2, 2, 2)};

ZtAABB randomBox(ztref::Rng& rng) { return ztbox::toZtBox(ztbox::spanned(rng.point(2), rng.point(2))); }

// The least translation of the box `moving` along `dir` after which it no
// longer shares an interior point with `fixed`, by bisection.
double partingDistance(const Box& fixed, const Box& moving, const V& dir) {
    auto apart = [&](double s) {
        const V d = dir * s;
        for (int i = 0; i < 3; ++i)
            if (ztbox::comp(fixed.lo, i) >= ztbox::comp(moving.hi + d, i) ||
                ztbox::comp(moving.lo + d, i) >= ztbox::comp(fixed.hi, i))
                return true;
        return false;
    };
    double lo = 0, hi = 100;
    if (apart(lo)) return 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = (lo + hi) * 0.5;
        (apart(mid) ? hi : lo) = mid;
    }
    return hi;
}

// =============================================================================
// Point
// =============================================================================

struct PointCase {
    const char* name;
    ZtAABB box;
    ZtVector3 p;
    bool result;
    ZtVector3 point, normal;
    f32 distance;
};

TEST(ZtCollisionAABBContactTest, PointHandCases) {
    const PointCase cases[] = {
        {"nearest face +X", kBox, v3(1.5f, 1, 1), true, v3(2, 1, 1), v3(1, 0, 0), -0.5f},
        {"nearest face -X", kBox, v3(0.2f, 1, 1), true, v3(0, 1, 1), v3(-1, 0, 0), -0.2f},
        {"centre: z wins the tie", kBox, v3(1, 1, 1), true, v3(1, 1, 2), v3(0, 0, 1), -1},
        {"x and y tie: y", kBox, v3(1.5f, 1.5f, 1), true, v3(1.5f, 2, 1), v3(0, 1, 0), -0.5f},
        {"x and z tie below the centre: z", kBox, v3(0.5f, 1, 0.5f), true, v3(0.5f, 1, 0), v3(0, 0, -1), -0.5f},
        {"on a face", kBox, v3(2, 1, 1), true, v3(2, 1, 1), v3(1, 0, 0), 0},
        {"just outside, within sqrt(EPSILON)", kBox, v3(2.0002f, 1, 1), true, v3(2, 1, 1), v3(1, 0, 0), 0.0002f},
        {"outside", kBox, v3(4, 1, 1), false, v3(2, 1, 1), v3(1, 0, 0), 2},
        {"flat box: the flat axis", ZtAABB{v3(0, 0, 0), v3(2, 0, 2)}, v3(1, 0, 0.5f), true, v3(1, 0, 0.5f), v3(0, 1, 0),
         0},
        {"point box", ZtAABB{v3(1, 1, 1), v3(1, 1, 1)}, v3(1, 1, 1), true, v3(1, 1, 1), v3(0, 0, 1), 0},
    };
    for (const PointCase& k : cases) {
        Contact c = sentinel();
        EXPECT_EQ(ZtCollision::contactAABBPoint(&k.box, &k.p, &c), k.result) << k.name;
        EXPECT_EQ(ZtCollision::contactAABBPoint(&k.box, &k.p, nullptr), k.result) << k.name;
        ztbox::expectNear(c.point, toV(k.point), 1e-6, k.name);
        ztbox::expectNear(c.normal, toV(k.normal), 1e-6, k.name);
        EXPECT_NEAR(c.distance, k.distance, 1e-6) << k.name;
        EXPECT_EQ(c.t, 0.f) << k.name;
        EXPECT_EQ(c.hit, k.result ? 1 : 0) << k.name;
    }
}

TEST(ZtCollisionAABBContactTest, RandomPointsMatchTheSignedDistance) {
    ztref::Rng rng(0x3113a);
    int inside = 0;
    for (int i = 0; i < 1000; ++i) {
        const ZtAABB box = randomBox(rng);
        const Box rb = ztbox::toBox(box);
        const V h = rb.half() * 1.5;
        const V offset = rng.point(1);
        const ZtVector3 p = toZt(rb.center() + V(offset.x * h.x, offset.y * h.y, offset.z * h.z) + rng.point(0.2));
        const double sd = ztbox::sdBox(rb, toV(p));
        if (std::fabs(sd) < 1e-4) continue;
        Contact c = sentinel();
        const bool result = ZtCollision::contactAABBPoint(&box, &p, &c);
        EXPECT_EQ(result, sd < 0) << i;
        EXPECT_NEAR(c.distance, sd, 1e-5) << i;
        EXPECT_NEAR(ztbox::sdBox(rb, toV(c.point)), 0, 1e-5) << i << " point on the surface";
        ztbox::expectNear(c.point, toV(p) - toV(c.normal) * c.distance, 1e-5, "p = point + normal*distance");
        EXPECT_NEAR(ztref::len(toV(c.normal)), 1, 1e-6) << i;
        if (sd < 0) ++inside;
    }
    EXPECT_GT(inside, 100);
}

// =============================================================================
// Line and ray
// =============================================================================

TEST(ZtCollisionAABBContactTest, LineAndRayHandCases) {
    // A line through the box along +X enters at x = 0.
    const ZtLine line{v3(-3, 1, 1.5f), v3(1, 0, 0)};
    Contact c = sentinel();
    f32 t = -1.f;
    EXPECT_TRUE(ZtCollision::contactAABBLine(&kBox, &line, &c, &t));
    EXPECT_NEAR(t, 3, 1e-6);
    ztbox::expectNear(c.point, V(0, 1, 1.5), 1e-6, "entry");
    EXPECT_NEAR(c.distance, 0, 1e-6);
    EXPECT_EQ(c.hit, 1);
    EXPECT_EQ(c.t, 0.f);

    // A line passing 1 above the top face: the nearest point and the gap.
    const ZtLine above{v3(-3, 1, 3), v3(1, 0, 0)};
    c = sentinel();
    EXPECT_FALSE(ZtCollision::contactAABBLine(&kBox, &above, &c, &t));
    EXPECT_NEAR(c.distance, 1, 1e-6);
    ztbox::expectNear(c.normal, V(0, 0, 1), 1e-6, "above");
    EXPECT_NEAR(c.point.z, 2, 1e-6);
    EXPECT_NEAR(c.point.x, -3 + t, 1e-5);
    EXPECT_EQ(c.hit, 0);

    // A ray pointing away: the nearest box point, t 0.
    const ZtRay away{v3(3, 1, 1), v3(1, 0, 0)};
    c = sentinel();
    t = -1.f;
    EXPECT_FALSE(ZtCollision::contactAABBRay(&kBox, &away, &c, &t));
    EXPECT_EQ(t, 0.f);
    ztbox::expectNear(c.point, V(2, 1, 1), 1e-6, "away");
    EXPECT_NEAR(c.distance, 1, 1e-6);

    // The same ray turned toward the box enters at x = 2, one unit ahead.
    const ZtRay toward{v3(3, 1, 1), v3(-1, 0, 0)};
    EXPECT_TRUE(ZtCollision::contactAABBRay(&kBox, &toward, &c, &t));
    EXPECT_NEAR(t, 1, 1e-6);
    ztbox::expectNear(c.point, V(2, 1, 1), 1e-6, "toward");
    EXPECT_EQ(c.hit, 1);

    // Without a record the distance primitive alone decides.
    EXPECT_TRUE(ZtCollision::contactAABBRay(&kBox, &toward, nullptr, nullptr));
    EXPECT_FALSE(ZtCollision::contactAABBRay(&kBox, &away, nullptr, nullptr));
}

TEST(ZtCollisionAABBContactTest, RandomLinesAndRaysMatchASearch) {
    ztref::Rng rng(0x3113b);
    int hits = 0, misses = 0;
    for (int i = 0; i < 600; ++i) {
        const ZtAABB box = randomBox(rng);
        const Box rb = ztbox::toBox(box);
        const bool isRay = i % 2 == 1;
        const ZtVector3 from = toZt(rb.center() + rng.point(4));
        // Every other one aimed near the box.
        const ZtVector3 dir = toZt(i % 4 < 2 ? rng.direction() : ztref::unit(rb.center() + rng.point(1.2) - toV(from)));
        // Nearly parallel to a face: the slab test's 0.001 threshold decides.
        if (std::fabs(dir.x) < 0.002f || std::fabs(dir.y) < 0.002f || std::fabs(dir.z) < 0.002f) continue;
        const ztref::Path path = isRay ? ztref::rayPath(toV(from), toV(dir)) : ztref::linePath(toV(from), toV(dir));
        const double minSd = ztbox::pathMinSd(rb, path);
        if (std::fabs(minSd) < 1e-3) continue;
        const ZtLine line{from, dir};
        const ZtRay ray{from, dir};
        Contact c = sentinel();
        f32 t = -1.f;
        const bool result =
            isRay ? ZtCollision::contactAABBRay(&box, &ray, &c, &t) : ZtCollision::contactAABBLine(&box, &line, &c, &t);
        ASSERT_TRUE(finite(c)) << i;
        EXPECT_EQ(result, minSd < 0) << i;
        EXPECT_EQ(c.hit, result ? 1 : 0) << i;
        EXPECT_NEAR(ztbox::sdBox(rb, toV(c.point)), 0, 1e-5) << i << " point on the surface";
        if (minSd < 0) {
            // The entry parameter of the carrier line (behind a ray's origin
            // when the origin lies inside).
            double entry = 0;
            ASSERT_TRUE(ztbox::pathEntry(rb, ztref::linePath(toV(from), toV(dir)), &entry));
            EXPECT_NEAR(t, entry, 1e-4) << i;
            ztbox::expectNear(c.point, path.at(t), 1e-4, "record at the entry");
            EXPECT_NEAR(c.distance, 0, 1e-4) << i;
            ++hits;
        } else {
            EXPECT_NEAR(c.distance, minSd, 1e-4) << i;
            EXPECT_NEAR(ztbox::sdBox(rb, path.at(t)), minSd, 1e-4) << i << " t is the nearest point";
            ztbox::expectNear(c.point, path.at(t) - toV(c.normal) * c.distance, 1e-4, "nearest pair");
            ++misses;
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(misses, 100);
}

// =============================================================================
// Segment
// =============================================================================

TEST(ZtCollisionAABBContactTest, SegmentHandCases) {
    // Through the box along x: the edge axes and the bounding-box pair all
    // give depth 1. The pair is taken on equality; its normal -z points from
    // the segment toward the box, so the segment is pushed up and the box
    // record faces +z.
    const ZtLineSegment through{v3(-1, 1, 1), v3(3, 1, 1)};
    Contact c = sentinel();
    f32 t = -1.f;
    EXPECT_TRUE(ZtCollision::contactAABBLineSegment(&kBox, &through, &c, &t));
    EXPECT_FLOAT_EQ(c.distance, -1.f);
    EXPECT_EQ(c.hit, 1);
    EXPECT_EQ(c.t, 0.f);
    ztbox::expectNear(c.normal, V(0, 0, 1), 1e-6, "through");
    EXPECT_NEAR(c.point.z, 2, 1e-6);
    EXPECT_GE(t, 1 - 1e-5); // the pushed segment runs over the top face from t = 1 to 3
    EXPECT_LE(t, 3 + 1e-5);
    EXPECT_NEAR(c.point.x, -1 + t, 1e-5);

    // A diagonal segment cutting off the box's edge at (2, 2): the edge axis
    // e_z x u (depth sqrt(0.125)) beats the bounding-box pair (depth 0.75).
    const ZtLineSegment corner{v3(1.25f, 2.25f, 1), v3(2.25f, 1.25f, 1)};
    c = sentinel();
    EXPECT_TRUE(ZtCollision::contactAABBLineSegment(&kBox, &corner, &c, &t));
    const f32 r2 = 1.f / std::sqrt(2.f);
    ztbox::expectNear(c.normal, V(r2, r2, 0), 1e-6, "corner cut");
    EXPECT_NEAR(c.distance, -0.5f * r2, 1e-6);
    EXPECT_NEAR(t, 0.5f * std::sqrt(2.f), 1e-5); // the pushed segment passes the edge at its middle
    ztbox::expectNear(c.point, V(2, 2, 1), 1e-5, "the box edge nearest the pushed segment");

    // Zero length inside: the point query, t = 0.
    const ZtLineSegment dot{v3(1.5f, 1, 1), v3(1.5f, 1, 1)};
    c = sentinel();
    t = -1.f;
    EXPECT_TRUE(ZtCollision::contactAABBLineSegment(&kBox, &dot, &c, &t));
    EXPECT_EQ(t, 0.f);
    ztbox::expectNear(c.point, V(2, 1, 1), 1e-6, "dot");
    EXPECT_FLOAT_EQ(c.distance, -0.5f);
    // Zero length outside.
    const ZtLineSegment far{v3(5, 1, 1), v3(5, 1, 1)};
    EXPECT_FALSE(ZtCollision::contactAABBLineSegment(&kBox, &far, &c, &t));
    EXPECT_FLOAT_EQ(c.distance, 3.f);

    // Separated: the nearest point of the segment, the gap.
    const ZtLineSegment beside{v3(3, -1, 1), v3(3, 3, 1)};
    c = sentinel();
    EXPECT_FALSE(ZtCollision::contactAABBLineSegment(&kBox, &beside, &c, &t));
    EXPECT_FLOAT_EQ(c.distance, 1.f);
    ztbox::expectNear(c.normal, V(1, 0, 0), 1e-6, "beside");
    EXPECT_EQ(c.hit, 0);
    EXPECT_FALSE(ZtCollision::contactAABBLineSegment(&kBox, &beside, nullptr, nullptr));

    // Touching a face from outside counts as crossing for the slab test.
    const ZtLineSegment touching{v3(3, 1, 1), v3(2, 1, 1)};
    EXPECT_TRUE(ZtCollision::contactAABBLineSegment(&kBox, &touching, &c, &t));
    EXPECT_EQ(c.hit, 1);
    EXPECT_TRUE(finite(c));
}

TEST(ZtCollisionAABBContactTest, RandomSegmentsMatchASearch) {
    ztref::Rng rng(0x3113c);
    int crossing = 0, apart = 0, exact = 0;
    for (int i = 0; i < 800; ++i) {
        const ZtAABB box = randomBox(rng);
        const Box rb = ztbox::toBox(box);
        const ZtLineSegment s{toZt(rb.center() + rng.point(3)), toZt(rb.center() + rng.point(3))};
        const V p0 = toV(s.p0), p1 = toV(s.p1);
        if (ztref::len(p1 - p0) < 0.1) continue;
        const ztref::Path path = ztref::segmentPath(p0, p1);
        const V u = path.d;
        if (std::fabs(u.x) < 0.002 || std::fabs(u.y) < 0.002 || std::fabs(u.z) < 0.002) continue;
        const double minSd = ztbox::pathMinSd(rb, path);
        if (std::fabs(minSd) < 1e-3) continue;
        Contact c = sentinel();
        f32 t = -1.f;
        const bool result = ZtCollision::contactAABBLineSegment(&box, &s, &c, &t);
        ASSERT_TRUE(finite(c)) << i;
        EXPECT_EQ(result, minSd < 0) << i;
        EXPECT_EQ(c.hit, result ? 1 : 0) << i;
        EXPECT_NEAR(ztbox::sdBox(rb, toV(c.point)), 0, 1e-5) << i << " point on the surface";
        if (minSd > 0) {
            // The distance primitive searches a fixed set of box features,
            // so its nearest point may lie a little off the true one; the
            // record is the point query at the segment point it names.
            EXPECT_GE(c.distance, minSd - 1e-4) << i;
            EXPECT_NEAR(c.distance, ztbox::sdBox(rb, path.at(t)), 1e-4) << i;
            ztbox::expectNear(c.point, ztbox::nearestBoxPoint(rb, path.at(t)), 1e-4, "record at t");
            if (c.distance < minSd + 1e-4) ++exact;
            ++apart;
            continue;
        }
        // Crossing: moving the segment by the depth along the box record's
        // normal takes it out of the box (touching at most) ...
        const V n = toV(c.normal);
        EXPECT_LT(c.distance, 0.f) << i;
        const ztref::Path out = ztref::segmentPath(p0 - n * c.distance, p1 - n * c.distance);
        EXPECT_GT(ztbox::pathMinSd(rb, out), -1e-4) << i << " pushed out by the depth";
        // ... and the depth is no more than the least axis translation that
        // parts the segment's bounding box from the box.
        const Box bounds = ztbox::spanned(p0, p1);
        double least = 1e300;
        for (const V& d : {V(1, 0, 0), V(-1, 0, 0), V(0, 1, 0), V(0, -1, 0), V(0, 0, 1), V(0, 0, -1)})
            least = std::min(least, partingDistance(rb, bounds, d));
        EXPECT_LE(-c.distance, least + 1e-4) << i;
        // The record's point is the box point nearest to the segment pushed
        // 1.1 times as far, at t.
        const ztref::Path pushed = ztref::segmentPath(p0 - n * (1.1 * c.distance), p1 - n * (1.1 * c.distance));
        ztbox::expectNear(c.point, ztbox::nearestBoxPoint(rb, pushed.at(t)), 1e-4, "record of the pushed segment");
        ++crossing;
    }
    EXPECT_GT(crossing, 100);
    EXPECT_GT(apart, 100);
    EXPECT_GT(exact, apart * 9 / 10);
}

// =============================================================================
// Sphere and capsule
// =============================================================================

TEST(ZtCollisionAABBContactTest, SphereAndCapsuleHandCases) {
    // A sphere touching the face x = 2 overlaps (closed).
    ZtSphere s = sphere(v3(3, 1, 1), 1);
    Contact onS = sentinel(), onB = sentinel();
    EXPECT_TRUE(ZtCollision::contactSphereAABB(&s, &kBox, &onS, &onB));
    EXPECT_FLOAT_EQ(onS.distance, 0.f);
    EXPECT_EQ(onS.hit, 1);
    ztbox::expectNear(onS.point, V(2, 1, 1), 1e-6, "onSphere");
    ztbox::expectNear(onS.normal, V(-1, 0, 0), 1e-6, "onSphere");
    ztbox::expectNear(onB.point, V(2, 1, 1), 1e-6, "onBox");
    ztbox::expectNear(onB.normal, V(1, 0, 0), 1e-6, "onBox");
    EXPECT_EQ(onB.hit, 1);

    // A sphere of radius 0 inside: the point query's depth.
    s = sphere(v3(1.5f, 1, 1), 0);
    EXPECT_TRUE(ZtCollision::contactSphereAABB(&s, &kBox, &onS, &onB));
    EXPECT_FLOAT_EQ(onS.distance, -0.5f);

    // A capsule touching the face x = 2 does not overlap (strict).
    ZtCapsule cap = capsule(v3(3, 1, 0), v3(3, 1, 2), 1);
    Contact onC = sentinel();
    onB = sentinel();
    EXPECT_FALSE(ZtCollision::contactAABBCapsule(&kBox, &cap, &onB, &onC));
    EXPECT_FLOAT_EQ(onB.distance, 0.f);
    EXPECT_EQ(onB.hit, 0);
    EXPECT_EQ(onC.hit, 0);
    ztbox::expectNear(onB.normal, V(1, 0, 0), 1e-6, "capsule onBox");
    ztbox::expectNear(onC.normal, V(-1, 0, 0), 1e-6, "capsule onCapsule");
    EXPECT_NEAR(onC.point.x, 2, 1e-6);

    // A capsule whose ends lie 0.01 apart is the sphere at p0.
    cap = capsule(v3(2.5f, 1, 1), v3(2.51f, 1, 1), 0.5f);
    Contact sphereB = sentinel(), sphereS = sentinel();
    s = sphere(v3(2.5f, 1, 1), 0.5f);
    EXPECT_TRUE(ZtCollision::contactAABBCapsule(&kBox, &cap, &onB, &onC));
    EXPECT_TRUE(ZtCollision::contactSphereAABB(&s, &kBox, &sphereS, &sphereB));
    EXPECT_EQ(onB.point, sphereB.point);
    EXPECT_EQ(onC.point, sphereS.point);
    EXPECT_EQ(onC.distance, sphereS.distance);
    EXPECT_EQ(onB.hit, 1); // the sphere rule is closed

    // Capsule through the box: the segment's push-out, less the radius.
    cap = capsule(v3(-1, 1, 1), v3(3, 1, 1), 0.5f);
    EXPECT_TRUE(ZtCollision::contactAABBCapsule(&kBox, &cap, &onB, &onC));
    EXPECT_FLOAT_EQ(onB.distance, -1.5f);
    ztbox::expectNear(onC.point, toV(onB.point) + toV(onB.normal) * -1.5, 1e-6, "capsule surface point");
}

TEST(ZtCollisionAABBContactTest, RandomSpheresAndCapsulesMatchTheSignedDistance) {
    ztref::Rng rng(0x3113d);
    int over = 0, clear = 0, capsules = 0, exact = 0;
    for (int i = 0; i < 800; ++i) {
        const ZtAABB box = randomBox(rng);
        const Box rb = ztbox::toBox(box);
        const f32 r = f32(rng.uniform(0.05, 1.5));
        if (i % 2 == 0) {
            const ZtSphere s = sphere(toZt(rb.center() + rng.point(3)), r);
            const double sd = ztbox::sdBox(rb, toV(s.pos)) - r;
            if (std::fabs(sd) < 1e-4) continue;
            Contact onS = sentinel(), onB = sentinel();
            const bool result = ZtCollision::contactSphereAABB(&s, &box, &onS, &onB);
            EXPECT_EQ(result, sd <= 0) << i;
            EXPECT_NEAR(onS.distance, sd, 1e-5) << i;
            EXPECT_EQ(onB.distance, onS.distance) << i;
            EXPECT_NEAR(ztbox::sdBox(rb, toV(onB.point)), 0, 1e-5) << i;
            ztbox::expectNear(onS.normal, toV(onB.normal) * -1.0, 0, "opposite normals");
            ztbox::expectNear(onS.point, toV(s.pos) + toV(onS.normal) * r, 1e-5, "sphere surface point");
            // Moving the sphere by -distance along the box normal leaves it
            // just touching.
            const V movedCentre = toV(s.pos) - toV(onB.normal) * onB.distance;
            EXPECT_NEAR(ztbox::sdBox(rb, movedCentre) - r, 0, 1e-4) << i;
            (result ? over : clear)++;
        } else {
            const ZtCapsule cap = capsule(toZt(rb.center() + rng.point(3)), toZt(rb.center() + rng.point(3)), r);
            const ztref::Path axis = ztref::segmentPath(toV(cap.p0), toV(cap.p1));
            if (ztref::len(toV(cap.p1) - toV(cap.p0)) < 0.1) continue;
            const double minSd = ztbox::pathMinSd(rb, axis);
            if (minSd < 1e-3) continue; // crossing axes are the segment's push-out, tested above
            const double sd = minSd - r;
            if (std::fabs(sd) < 1e-4) continue;
            Contact onB = sentinel(), onC = sentinel();
            const bool result = ZtCollision::contactAABBCapsule(&box, &cap, &onB, &onC);
            // The segment distance primitive searches a fixed set of box
            // features: its gap is never below the true one and nearly
            // always equal to it.
            EXPECT_GE(onB.distance, sd - 1e-4) << i;
            if (onB.distance < sd + 1e-4) {
                ++exact;
                EXPECT_EQ(result, sd < 0) << i;
                EXPECT_NEAR(ztref::distPointPath(toV(onC.point), axis), r, 1e-3) << i << " on the capsule surface";
            }
            EXPECT_EQ(result, onB.distance < 0) << i;
            EXPECT_EQ(onC.hit, result ? 1 : 0) << i;
            EXPECT_NEAR(ztbox::sdBox(rb, toV(onB.point)), 0, 1e-5) << i;
            ztbox::expectNear(onC.point, toV(onB.point) + toV(onB.normal) * onB.distance, 1e-5, "capsule point");
            ztbox::expectNear(onC.normal, toV(onB.normal) * -1.0, 0, "opposite normals");
            ++capsules;
            (result ? over : clear)++;
        }
    }
    EXPECT_GT(over, 100);
    EXPECT_GT(clear, 100);
    EXPECT_GT(exact, capsules * 9 / 10);
}

} // namespace
