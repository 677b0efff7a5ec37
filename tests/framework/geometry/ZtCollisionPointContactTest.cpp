// Point against box (outside case), point against cylinder, and a segment
// lying in a triangle's plane. Random cases are checked against signed
// distances from the shapes' definitions and a search over the triangle's
// edges; hand-worked cases cover faces, caps, rims, ties and degenerate
// shapes.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "ZtBoxContactReference.h"
#include "ZtCollisionTestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sentinel;
using ztrec::isSentinel;
using ztrec::finite;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }




// =============================================================================
// Point against box, outside case
// =============================================================================

struct OutsideCase {
    const char* name;
    ZtAABB box;
    ZtVector3 p;
    bool inside;
    ZtVector3 point, normal;
    f32 distance;
};

TEST(ZtCollisionPointContactTest, AABBPointOutsideHandCases) {
    const ZtAABB box{v3(0, 0, 0), v3(2, 2, 2)};
    const f32 r3 = 1.f / std::sqrt(3.f);
    const OutsideCase cases[] = {
        {"inside", box, v3(1, 1, 1), true, {}, {}, 0},
        {"on a face", box, v3(2, 1, 1), true, {}, {}, 0},
        {"on a corner", box, v3(0, 0, 0), true, {}, {}, 0},
        {"outside by less than sqrt(EPSILON)", box, v3(2.0002f, 1, 1), true, {}, {}, 0},
        {"2 beyond +X", box, v3(4, 1, 1), false, v3(2, 1, 1), v3(1, 0, 0), 2},
        {"below -Y", box, v3(1, -0.5f, 1.5f), false, v3(1, 0, 1.5f), v3(0, -1, 0), 0.5f},
        {"corner region", box, v3(3, 3, 3), false, v3(2, 2, 2), v3(r3, r3, r3), std::sqrt(3.f)},
        {"flat box", ZtAABB{v3(0, 1, 0), v3(2, 1, 2)}, v3(1, 3, 1), false, v3(1, 1, 1), v3(0, 1, 0), 2},
        {"point box", ZtAABB{v3(1, 1, 1), v3(1, 1, 1)}, v3(1, 1, 1), true, {}, {}, 0},
    };
    for (const OutsideCase& k : cases) {
        Contact c = sentinel();
        EXPECT_EQ(ZtCollision::contactAABBPointOutside(&k.box, &k.p, &c), k.inside) << k.name;
        EXPECT_EQ(ZtCollision::contactAABBPointOutside(&k.box, &k.p, nullptr), k.inside) << k.name;
        if (k.inside) {
            EXPECT_TRUE(isSentinel(c)) << k.name << ": the inside case leaves the record to the caller";
            continue;
        }
        ztbox::expectNear(c.point, toV(k.point), 1e-6, k.name);
        ztbox::expectNear(c.normal, toV(k.normal), 1e-6, k.name);
        EXPECT_NEAR(c.distance, k.distance, 1e-6) << k.name;
        EXPECT_EQ(c.t, 0.f) << k.name;
        EXPECT_EQ(c.hit, 0) << k.name;
        EXPECT_EQ(c.point.w, 0.f) << k.name;
        EXPECT_EQ(c.normal.w, 0.f) << k.name;
    }
}

TEST(ZtCollisionPointContactTest, AABBPointOutsideMatchesTheNearestBoxPoint) {
    ztref::Rng rng(0x3112a);
    for (int i = 0; i < 400; ++i) {
        const V a = rng.point(3), b = rng.point(3);
        const ztbox::Box ref{{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                             {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
        const ZtAABB box = ztbox::toZtBox(ref);
        const ZtVector3 p = toZt(rng.point(6));
        const V pv = toV(p);
        const double sd = ztbox::sdBox(ztbox::toBox(box), pv);
        Contact c = sentinel();
        const bool inside = ZtCollision::contactAABBPointOutside(&box, &p, &c);
        if (sd <= 1e-4) {
            EXPECT_TRUE(inside) << i;
            continue;
        }
        ASSERT_FALSE(inside) << i;
        EXPECT_NEAR(c.distance, sd, 1e-5) << i;
        ztbox::expectNear(c.point, ztbox::nearestBoxPoint(ztbox::toBox(box), pv), 1e-5, "nearest point");
        ztbox::expectNear(c.point, pv - toV(c.normal) * c.distance, 1e-5, "point + normal*distance");
        EXPECT_NEAR(ztref::len(toV(c.normal)), 1.0, 1e-6) << i;
    }
}

// =============================================================================
// Point against cylinder
// =============================================================================

struct CylinderCase {
    const char* name;
    ZtVector3 p;
    bool inside;
    ZtVector3 point, normal;
    f32 distance;
    u8 hit;
};

TEST(ZtCollisionPointContactTest, CylinderPointHandCases) {
    ZtCylinder cyl;
    cyl.p0 = v3(0, 0, 0);
    cyl.p1 = v3(0, 4, 0);
    cyl.r = 1.f;
    const f32 r2 = 1.f / std::sqrt(2.f);
    const CylinderCase cases[] = {
        {"side nearer than the cap", v3(0, 1, 0.5f), true, v3(0, 1, 1), v3(0, 0, 1), -0.5f, 1},
        {"p0 cap nearer than the side", v3(0, 0.2f, 0), true, v3(0, 0, 0), v3(0, -1, 0), -0.2f, 1},
        {"p1 cap nearer than the side", v3(0.1f, 3.7f, 0), true, v3(0.1f, 4, 0), v3(0, 1, 0), -0.3f, 1},
        {"side and cap tie: the cap", v3(0, 0.5f, 0.5f), true, v3(0, 0, 0.5f), v3(0, -1, 0), -0.5f, 1},
        {"within 0.001 below the p1 cap", v3(0, 3.9995f, 0), false, v3(0, 4, 0), v3(0, -1, 0), 0.0005f, 0},
        {"beyond the p1 rim", v3(3, 6, 0), false, v3(1, 4, 0), v3(r2, r2, 0), std::sqrt(8.f), 0},
        {"beyond the p0 cap, over the disc", v3(0.5f, -1, 0), false, v3(0.5f, 0, 0), v3(0, -1, 0), 1, 0},
        {"on the p0 cap plane", v3(0.5f, 0, 0), false, v3(0.5f, 0, 0), v3(0, 0, 0), 0, 0},
        {"outside the side", v3(3, 2, 0), false, v3(1, 2, 0), v3(1, 0, 0), 2, 0},
        {"on the side", v3(0, 2, -1), false, v3(0, 2, -1), v3(0, 0, -1), 0, 0},
    };
    for (const CylinderCase& k : cases) {
        Contact c = sentinel();
        EXPECT_EQ(ZtCollision::contactCylinderPoint(&cyl, &k.p, &c), k.inside) << k.name;
        ztbox::expectNear(c.point, toV(k.point), 2e-6, k.name);
        ztbox::expectNear(c.normal, toV(k.normal), 2e-6, k.name);
        EXPECT_NEAR(c.distance, k.distance, 2e-6) << k.name;
        EXPECT_EQ(c.t, 0.f) << k.name;
        EXPECT_EQ(c.hit, k.hit) << k.name;
    }
}

TEST(ZtCollisionPointContactTest, CylinderPointDegenerateInput) {
    // A point on the axis deep inside: the side is nearer, but its direction
    // is undefined; the record keeps the zero vector instead of dividing.
    ZtCylinder cyl;
    cyl.p0 = v3(0, 0, 0);
    cyl.p1 = v3(0, 4, 0);
    cyl.r = 1.f;
    ZtVector3 p = v3(0, 2, 0);
    Contact c = sentinel();
    EXPECT_TRUE(ZtCollision::contactCylinderPoint(&cyl, &p, &c));
    EXPECT_TRUE(finite(c));
    EXPECT_EQ(c.normal, v3(0, 0, 0));
    EXPECT_FLOAT_EQ(c.distance, -1.f);
    EXPECT_EQ(c.hit, 1);

    // Radius 0: nothing is inside; the nearest point lies on the axis.
    cyl.r = 0.f;
    p = v3(2, 1, 0);
    EXPECT_FALSE(ZtCollision::contactCylinderPoint(&cyl, &p, &c));
    EXPECT_TRUE(finite(c));
    ztbox::expectNear(c.point, V(0, 1, 0), 1e-6, "zero radius");
    EXPECT_FLOAT_EQ(c.distance, 2.f);

    // Zero length is outside the domain; it must still give finite output.
    cyl.p1 = cyl.p0;
    cyl.r = 1.f;
    for (const ZtVector3& q : {v3(0, 0, 0), v3(3, 0, 0), v3(0.2f, 0.1f, 0)}) {
        Contact z = sentinel();
        ZtCollision::contactCylinderPoint(&cyl, &q, &z);
        EXPECT_TRUE(finite(z)) << q.x;
    }
}

TEST(ZtCollisionPointContactTest, CylinderPointMatchesTheSignedDistance) {
    ztref::Rng rng(0x3112c);
    int inside = 0, outside = 0;
    for (int i = 0; i < 600; ++i) {
        ZtCylinder cyl;
        cyl.p0 = toZt(rng.point(2));
        cyl.p1 = toZt(toV(cyl.p0) + rng.direction() * rng.uniform(0.5, 4));
        cyl.r = f32(rng.uniform(0.1, 2));
        const V p0 = toV(cyl.p0), p1 = toV(cyl.p1);
        const ZtVector3 p = toZt(p0 + (p1 - p0) * rng.uniform(-0.4, 1.4) + rng.point(1.6 * cyl.r));
        const V pv = toV(p);
        const double L = ztref::len(p1 - p0);
        const double axial = ztref::dot(pv - p0, (p1 - p0) * (1 / L));
        // The 0.001 band below the p1 cap counts as outside; keep clear of it
        // and of the surface itself.
        if (axial > L - 0.002 && axial < L + 1e-4) continue;
        const double sd = ztbox::sdCylinder(p0, p1, cyl.r, pv);
        if (std::fabs(sd) < 1e-4) continue;
        Contact c = sentinel();
        const bool result = ZtCollision::contactCylinderPoint(&cyl, &p, &c);
        EXPECT_EQ(result, sd < 0) << i;
        EXPECT_EQ(c.hit, sd < 0 ? 1 : 0) << i;
        EXPECT_NEAR(c.distance, sd, 2e-5) << i;
        EXPECT_NEAR(ztbox::sdCylinder(p0, p1, cyl.r, toV(c.point)), 0.0, 2e-5) << i << " point on the surface";
        ztbox::expectNear(c.point, pv - toV(c.normal) * c.distance, 2e-5, "point + normal*distance");
        EXPECT_NEAR(ztref::len(toV(c.normal)), 1.0, 1e-5) << i;
        (sd < 0 ? inside : outside)++;
    }
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 50);
}

// =============================================================================
// Segment in the triangle's plane
// =============================================================================

const ZtTriangle kTri{v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};
const ZtVector3 kUp = v3(0, 0, 1);

TEST(ZtCollisionPointContactTest, CoplanarSegmentWithAnEndInsideReportsThatEnd) {
    struct Case {
        const char* name;
        ZtLineSegment s;
        ZtVector3 point;
        f32 t;
    } const cases[] = {
        {"first end inside", {v3(1, 1, 0), v3(10, 10, 0)}, v3(1, 1, 0), 0.f},
        {"second end inside", {v3(-3, 1, 0), v3(1, 1, 0)}, v3(1, 1, 0), 4.f},
        {"both inside: the first", {v3(1, 1, 0), v3(2, 1, 0)}, v3(1, 1, 0), 0.f},
        {"first end on an edge", {v3(2, 0, 0), v3(2, -3, 0)}, v3(2, 0, 0), 0.f},
        {"second end on a corner", {v3(6, 0, 0), v3(4, 0, 0)}, v3(4, 0, 0), 2.f},
    };
    for (const Case& k : cases) {
        Contact c = sentinel();
        f32 t = -1.f;
        EXPECT_TRUE(ZtCollision::contactTriangleLineSegmentCoplanar(&kTri, &k.s, &kUp, &c, &t)) << k.name;
        EXPECT_EQ(c.point, k.point) << k.name;
        EXPECT_EQ(c.normal, kUp) << k.name;
        EXPECT_EQ(c.distance, 0.f) << k.name;
        EXPECT_EQ(c.t, 0.f) << k.name;
        EXPECT_EQ(c.hit, 1) << k.name;
        EXPECT_FLOAT_EQ(t, k.t) << k.name;
        EXPECT_TRUE(ZtCollision::contactTriangleLineSegmentCoplanar(&kTri, &k.s, &kUp, nullptr, nullptr));
    }
}

TEST(ZtCollisionPointContactTest, CoplanarSegmentOutsideReportsTheNearestEdge) {
    const f32 r2 = 1.f / std::sqrt(2.f);
    struct Case {
        const char* name;
        ZtLineSegment s;
        ZtVector3 point, normal;
        f32 distance, t;
    } const cases[] = {
        {"beyond the long edge", {v3(5, 5, 0), v3(6, 6, 0)}, v3(2, 2, 0), v3(r2, r2, 0), 6 * r2, 0.f},
        {"parallel below the first edge", {v3(1, -1, 0), v3(3, -1, 0)}, v3(-1, -1, -1), v3(0, -1, 0), 1.f, -1.f},
        {"beside the corner p2", {v3(-1, 6, 0), v3(1, 6, 0)}, v3(0, 4, 0), v3(0, 1, 0), 2.f, 1.f},
    };
    for (const Case& k : cases) {
        Contact c = sentinel();
        f32 t = -1.f;
        EXPECT_FALSE(ZtCollision::contactTriangleLineSegmentCoplanar(&kTri, &k.s, &kUp, &c, &t)) << k.name;
        const V u = ztref::unit(toV(k.s.p1) - toV(k.s.p0));
        if (k.point.z >= 0) ztbox::expectNear(c.point, toV(k.point), 1e-5, k.name);
        if (k.t >= 0) {
            EXPECT_NEAR(t, k.t, 1e-5) << k.name;
        }
        ztbox::expectNear(c.normal, toV(k.normal), 1e-5, k.name);
        EXPECT_NEAR(c.distance, k.distance, 1e-5) << k.name;
        // The record's point and t describe the same pair of nearest points.
        ztbox::expectNear(c.point, toV(k.s.p0) + u * t - toV(c.normal) * c.distance, 1e-5, k.name);
        EXPECT_EQ(c.t, 0.f) << k.name;
        EXPECT_EQ(c.hit, 0) << k.name;
    }
}

TEST(ZtCollisionPointContactTest, CoplanarSegmentTouchingOrCrossingAnEdge) {
    struct Case {
        const char* name;
        ZtLineSegment s;
    } const cases[] = {
        {"crossing two edges", {v3(-1, 1, 0), v3(5, 1, 0)}},
        {"through the corner p0", {v3(-1, 1, 0), v3(1, -1, 0)}},
        {"0.01 from the first edge", {v3(1, -0.01f, 0), v3(3, -0.01f, 0)}},
    };
    for (const Case& k : cases) {
        Contact c = sentinel();
        f32 t = -1.f;
        EXPECT_FALSE(ZtCollision::contactTriangleLineSegmentCoplanar(&kTri, &k.s, &kUp, &c, &t)) << k.name;
        const V p0 = toV(k.s.p0), u = ztref::unit(toV(k.s.p1) - p0);
        ztbox::expectNear(c.normal, u * -1.0, 1e-6, k.name);
        EXPECT_EQ(c.distance, 0.f) << k.name;
        EXPECT_EQ(c.hit, 1) << k.name;
        EXPECT_EQ(c.t, 0.f) << k.name;
        // The point lies on the triangle's boundary, within the touching
        // tolerance of the segment point at t.
        const V q = toV(c.point);
        const double onEdge = std::min({ztref::distPointPath(q, ztref::segmentPath(toV(kTri.p0), toV(kTri.p1))),
                                        ztref::distPointPath(q, ztref::segmentPath(toV(kTri.p1), toV(kTri.p2))),
                                        ztref::distPointPath(q, ztref::segmentPath(toV(kTri.p2), toV(kTri.p0)))});
        EXPECT_LT(onEdge, 1e-5) << k.name;
        EXPECT_LT(ztref::len(p0 + u * t - q), 0.0316) << k.name;
    }
    // The first crossing example is exact: of the equal distances the edge
    // p1-p2 comes before p2-p0 only if its value is not larger; either way
    // the reported point is one of the two crossings.
    Contact c;
    f32 t = 0.f;
    const ZtLineSegment s{v3(-1, 1, 0), v3(5, 1, 0)};
    ZtCollision::contactTriangleLineSegmentCoplanar(&kTri, &s, &kUp, &c, &t);
    const bool atP1P2 = std::fabs(c.point.x - 3.f) < 1e-5f && std::fabs(t - 4.f) < 1e-5f;
    const bool atP2P0 = std::fabs(c.point.x) < 1e-5f && std::fabs(t - 1.f) < 1e-5f;
    EXPECT_TRUE(atP1P2 || atP2P0) << c.point.x << " " << t;
}

TEST(ZtCollisionPointContactTest, CoplanarSegmentMatchesAnEdgeSearch) {
    ztref::Rng rng(0x3112d);
    int checked = 0;
    for (int i = 0; i < 300; ++i) {
        const ZtMatrix m = ztbox::randomFrame(rng, 3);
        const ZtOBB f = ztbox::makeOBB(m, V(1, 1, 1));
        auto inPlane = [&](double x, double y) { return toZt(ztbox::toWorld(f, V(x, y, 0))); };
        ZtTriangle tri{inPlane(rng.uniform(-3, 3), rng.uniform(-3, 3)), inPlane(rng.uniform(-3, 3), rng.uniform(-3, 3)),
                       inPlane(rng.uniform(-3, 3), rng.uniform(-3, 3))};
        const V n = ztref::cross(toV(tri.p1) - toV(tri.p0), toV(tri.p2) - toV(tri.p0));
        if (ztref::len(n) < 1.0) continue; // keep clear of slivers
        const ZtVector3 normal = toZt(ztref::unit(n));
        const ZtLineSegment s{inPlane(rng.uniform(-5, 5), rng.uniform(-5, 5)),
                              inPlane(rng.uniform(-5, 5), rng.uniform(-5, 5))};
        // Reference: is an end inside (by signed areas), and the distance to
        // the boundary.
        auto insideTri = [&](const V& p) {
            const V a = toV(tri.p0), b = toV(tri.p1), c = toV(tri.p2);
            const double s0 = ztref::dot(ztref::cross(b - a, p - a), n);
            const double s1 = ztref::dot(ztref::cross(c - b, p - b), n);
            const double s2 = ztref::dot(ztref::cross(a - c, p - c), n);
            return std::min({s0, s1, s2});
        };
        const double in0 = insideTri(toV(s.p0)), in1 = insideTri(toV(s.p1));
        if (std::fabs(in0) < 1e-3 || std::fabs(in1) < 1e-3) continue;
        const ztref::Path seg = ztref::segmentPath(toV(s.p0), toV(s.p1));
        double best = 1e300;
        for (int e = 0; e < 3; ++e) {
            const ZtVector3* pts[3] = {&tri.p0, &tri.p1, &tri.p2};
            best = std::min(best, ztref::distPathPath(seg, ztref::segmentPath(toV(*pts[e]), toV(*pts[(e + 1) % 3]))));
        }
        Contact c = sentinel();
        f32 t = -1.f;
        const bool result = ZtCollision::contactTriangleLineSegmentCoplanar(&tri, &s, &normal, &c, &t);
        if (in0 > 0 || in1 > 0) {
            EXPECT_TRUE(result) << i;
            EXPECT_EQ(c.point, in0 > 0 ? s.p0 : s.p1) << i;
            continue;
        }
        EXPECT_FALSE(result) << i;
        if (best < 0.05) continue;
        EXPECT_NEAR(c.distance, best, 1e-4) << i;
        EXPECT_EQ(c.hit, 0) << i;
        ztbox::expectNear(c.point, seg.at(t) - toV(c.normal) * c.distance, 1e-4, "nearest pair");
        ++checked;
    }
    EXPECT_GT(checked, 60);
}

} // namespace
