// Contact queries of a triangle against segments, capsules and boxes:
// hand-worked cases, and random cases checked against distances found by
// search and against the pairing rule of the records (a record's point plus
// its normal times its distance is the matching point on the other shape).

#include "framework/geometry/ZtCollisionTriangleTests.h"

#include "ZtCollisionReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using ZtCollision::Contact;
using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_EQ(got.w, 0.f);
}

struct Record {
    ZtVector3 point, normal;
    f32 distance;
    u8 hit;
};

void expectRecord(const Contact& got, const Record& want, f32 tol = 1e-4f) {
    expectVec(got.point, want.point, tol);
    expectVec(got.normal, want.normal, tol);
    EXPECT_NEAR(got.distance, want.distance, tol);
    EXPECT_EQ(got.hit, want.hit);
}

// ---- Reference ----

struct Tri {
    V a, e1, e2;
    explicit Tri(const ZtTriangle& t)
        : a(ztref::toV(t.p0)), e1(ztref::toV(t.p1) - ztref::toV(t.p0)), e2(ztref::toV(t.p2) - ztref::toV(t.p0)) {}
    V at(double u, double v) const { return a + e1 * u + e2 * v; }
};

template <class F>
double minOverTriangle(const Tri& t, F f, int iterations = 60) {
    auto inner = [&](double u) {
        return ztref::minimizeConvex([&](double v) { return f(t.at(u, v)); }, 0, 1 - u, nullptr, iterations);
    };
    return ztref::minimizeConvex(inner, 0, 1, nullptr, iterations);
}

double pointTriangle(const ZtTriangle& t, const V& p) {
    return minOverTriangle(Tri(t), [&](const V& q) { return ztref::len(q - p); });
}

double segmentTriangle(const ZtTriangle& t, const ztref::Path& s) {
    return ztref::minimizeConvex([&](double x) { return pointTriangle(t, s.at(x)); }, s.lo, s.hi, nullptr, 50);
}

double pointBox(const V& p, const V& lo, const V& hi) {
    const V c(std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y), std::clamp(p.z, lo.z, hi.z));
    return ztref::len(p - c);
}

double boxTriangle(const ZtTriangle& t, const V& lo, const V& hi) {
    return minOverTriangle(Tri(t), [&](const V& q) { return pointBox(q, lo, hi); });
}

ZtTriangle randomTriangle(ztref::Rng& rng, double extent) {
    for (;;) {
        const ZtTriangle t{ztref::toZt(rng.point(extent)), ztref::toZt(rng.point(extent)),
                           ztref::toZt(rng.point(extent))};
        const Tri r(t);
        const double area = ztref::len(ztref::cross(r.e1, r.e2));
        const double longest = std::fmax(ztref::len(r.e1), std::fmax(ztref::len(r.e2), ztref::len(r.e2 - r.e1)));
        if (area > 0.15 * longest * longest) return t;
    }
}

// The triangle (0,0,0), (4,0,0), (0,4,0) in z = 0, normal +z.
const ZtTriangle kTri{v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};

// ---- Segments ----

TEST(ZtCollisionTriangleSegmentBoxTest, SegmentsHandWorked) {
    struct Case {
        const char* what;
        ZtLineSegment s;
        bool result;
        Record r;
        f32 t;
    };
    const Case cases[] = {
        {"above the face: the plane record", {v3(1, 1, 1), v3(1, 1, 3)}, false, {v3(1, 1, 0), v3(0, 0, 1), 1, 0}, 0},
        {"above the face, p1 nearer", {v3(1, 1, 3), v3(1, 1, 1)}, false, {v3(1, 1, 0), v3(0, 0, 1), 1, 0}, 2},
        {"crossing: sideways across the nearest edge", {v3(1, 1, -1), v3(1, 1, 3)}, true,
         {v3(0, 1, 0), v3(-1, 0, 0), -1, 1}, 1},
        {"crossing near an end: through the plane", {v3(1, 1, -0.2f), v3(1, 1, 3)}, true,
         {v3(1, 1, 0), v3(0, 0, 1), -0.2f, 1}, 0},
        {"crossing near its far end: through the plane", {v3(1, 1, 3), v3(1, 1, -0.2f)}, true,
         {v3(1, 1, 0), v3(0, 0, 1), -0.2f, 1}, 3.2f},
        {"beside the edge p0-p1", {v3(1, -0.5f, -1), v3(1, -0.5f, 1)}, false, {v3(1, 0, 0), v3(0, -1, 0), 0.5f, 0},
         1},
        {"beyond the corner p1", {v3(6, -1, -1), v3(6, -1, 1)}, false,
         {v3(4, 0, 0), v3(0.8944272f, -0.4472136f, 0), 2.2360680f, 0}, 1},
        {"in the plane outside", {v3(5, -1, 0), v3(5, 1, 0)}, false, {v3(4, 0, 0), v3(1, 0, 0), 1, 0}, 1},
        {"in the plane, ending inside", {v3(5, 1, 0), v3(1, 1, 0)}, true, {v3(1, 1, 0), v3(0, 0, 1), 0, 1}, 4},
        // Crossing the face beyond the long edge within the boolean test's
        // area tolerance: touching, with the face normal.
        {"crossing just outside the long edge", {v3(2.001f, 2.001f, -1), v3(2.001f, 2.001f, 1)}, true,
         {v3(2.001f, 2.001f, 0), v3(0, 0, 1), 0, 1}, 1},
        {"zero length on the face", {v3(1, 1, 0), v3(1, 1, 0)}, true, {v3(1, 1, 0), v3(0, 0, 1), 0, 1}, 0},
        {"zero length above the face", {v3(1, 1, 2), v3(1, 1, 2)}, false, {v3(1, 1, 0), v3(0, 0, 1), 2, 0}, 0},
        {"far away", {v3(1, 1, 1000), v3(1, 1, 1001)}, false, {v3(1, 1, 0), v3(0, 0, 1), 1000, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contact rec;
        f32 t = -9;
        EXPECT_EQ(ZtCollision::contactTriangleLineSegment(&kTri, &c.s, &rec, &t), c.result);
        expectRecord(rec, c.r);
        EXPECT_EQ(rec.t, 0.f);
        EXPECT_NEAR(t, c.t, 1e-4f);
        EXPECT_EQ(ZtCollision::contactTriangleLineSegment(&kTri, &c.s, nullptr, nullptr), c.result);
    }
}

TEST(ZtCollisionTriangleSegmentBoxTest, CrossingRoutineOnAnEdge) {
    // The axis crosses exactly on the edge p0-p1: with capsuleAxis the way
    // out is across that edge in the plane (away from p2).
    const ZtLineSegment s{v3(2, 0, -1), v3(2, 0, 1)};
    ZtVector3 n(0, 0, 1);
    f32 d0 = -1, d1 = 1;
    Contact rec;
    f32 t = -9;
    EXPECT_TRUE(ZtCollision::contactTriangleLineSegmentCrossing(&kTri, &s, &n, &d0, &d1, &rec, &t, 1));
    expectRecord(rec, {v3(2, 0, 0), v3(0, -1, 0), 0, 1});
    EXPECT_NEAR(t, 1.f, 1e-5f);
    // Without it the edge candidate has no length: a zero normal and depth.
    EXPECT_TRUE(ZtCollision::contactTriangleLineSegmentCrossing(&kTri, &s, &n, &d0, &d1, &rec, &t, 0));
    EXPECT_NEAR(rec.distance, 0.f, 1e-6f);
    EXPECT_EQ(rec.hit, 1);
    EXPECT_TRUE(std::isfinite(rec.normal.x));
    // Crossing at (3, 0.2, 0), 0.2 from the edge p0-p1: out across it.
    const ZtLineSegment steep{v3(3.5f, 0.2f, -2), v3(2.5f, 0.2f, 2)};
    d0 = -2;
    d1 = 2;
    EXPECT_TRUE(ZtCollision::contactTriangleLineSegmentCrossing(&kTri, &steep, &n, &d0, &d1, &rec, &t, 0));
    expectRecord(rec, {v3(3, 0, 0), v3(0, -1, 0), -0.2f, 1});
    EXPECT_NEAR(t, std::sqrt(17.f) / 2, 1e-4f);
    // A flat segment crossing at (3, 0.5, 0), 0.35 from the long edge, whose
    // end a1 lies beyond that edge: the segment itself passes the edge only
    // 0.0495 above the plane, a shallower way out.
    const ZtLineSegment flat{v3(2.5f, 0, -0.1f), v3(3.5f, 1, 0.1f)};
    d0 = -0.1f;
    d1 = 0.1f;
    EXPECT_TRUE(ZtCollision::contactTriangleLineSegmentCrossing(&kTri, &flat, &n, &d0, &d1, &rec, &t, 0));
    expectRecord(rec, {v3(3.25f, 0.75f, 0), v3(0.0990148f, 0.0990148f, -0.9901475f), -0.0495076f, 1});
    EXPECT_NEAR(t, 0.745098f * std::sqrt(2.04f), 1e-4f);
}

TEST(ZtCollisionTriangleSegmentBoxTest, Capsules) {
    struct Case {
        const char* what;
        ZtCapsule c;
        bool result;
        Record onTri, onCap;
    };
    const Case cases[] = {
        {"touching the face (strict: no overlap)", {v3(1, 1, 1), v3(1, 1, 3), 1}, false,
         {v3(1, 1, 0), v3(0, 0, 1), 0, 0}, {v3(1, 1, 0), v3(0, 0, -1), 0, 0}},
        {"entering the face", {v3(1, 1, 1), v3(1, 1, 3), 1.5f}, true, {v3(1, 1, 0), v3(0, 0, 1), -0.5f, 1},
         {v3(1, 1, -0.5f), v3(0, 0, -1), -0.5f, 1}},
        {"axis crossing on an edge", {v3(2, 0, -1), v3(2, 0, 1), 0.5f}, true, {v3(2, 0, 0), v3(0, -1, 0), -0.5f, 1},
         {v3(2, 0.5f, 0), v3(0, 1, 0), -0.5f, 1}},
        {"beside the edge p0-p1", {v3(1, -0.5f, -1), v3(1, -0.5f, 1), 0.4f}, false,
         {v3(1, 0, 0), v3(0, -1, 0), 0.1f, 0}, {v3(1, -0.1f, 0), v3(0, 1, 0), 0.1f, 0}},
        // End points 0.01 apart: the sphere at a0 (0.5 above the face).
        {"short axis as a sphere", {v3(1, 1, 0.5f), v3(1, 1, 0.49f), 0.6f}, true,
         {v3(1, 1, 0), v3(0, 0, 1), -0.1f, 1}, {v3(1, 1, -0.1f), v3(0, 0, -1), -0.1f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contact onTri, onCap;
        EXPECT_EQ(ZtCollision::contactTriangleCapsule(&kTri, &c.c, &onTri, &onCap), c.result);
        expectRecord(onTri, c.onTri);
        expectRecord(onCap, c.onCap);
        EXPECT_EQ(ZtCollision::contactTriangleCapsule(&kTri, &c.c, nullptr, nullptr), c.result);
    }
}

TEST(ZtCollisionTriangleSegmentBoxTest, ZeroAreaTriangles) {
    // The segment (0,0,0)-(2,0,0) as a triangle: measured by its edges.
    const ZtTriangle flat{v3(0, 0, 0), v3(2, 0, 0), v3(1, 0, 0)};
    const ZtLineSegment across{v3(1.5f, -1, 0), v3(1.5f, 1, 0)};
    Contact rec;
    f32 t = -9;
    EXPECT_TRUE(ZtCollision::contactTriangleLineSegment(&flat, &across, &rec, &t));
    expectRecord(rec, {v3(1.5f, 0, 0), v3(0, 0, 0), 0, 1});
    EXPECT_NEAR(t, 1.f, 1e-5f);
    const ZtLineSegment above{v3(1.5f, 1, -1), v3(1.5f, 1, 1)};
    EXPECT_FALSE(ZtCollision::contactTriangleLineSegment(&flat, &above, &rec, &t));
    expectRecord(rec, {v3(1.5f, 0, 0), v3(0, 1, 0), 1, 0});
    const ZtCapsule capsule{v3(1.5f, 1, -1), v3(1.5f, 1, 1), 1.2f};
    Contact onCap;
    EXPECT_TRUE(ZtCollision::contactTriangleCapsule(&flat, &capsule, &rec, &onCap));
    EXPECT_NEAR(rec.distance, -0.2f, 1e-5f);
    expectVec(onCap.point, v3(1.5f, -0.2f, 0));

    const ZtAABB box{v3(0, 0, 0), v3(2, 2, 2)};
    const ZtTriangle through{v3(-1, 1, 1), v3(3, 1, 1), v3(1, 1, 1)};
    Contact onBox;
    EXPECT_TRUE(ZtCollision::contactTriangleAABB(&through, &box, &rec, &onBox));
    EXPECT_LT(rec.distance, 0.f);
    EXPECT_EQ(rec.hit, 1);
    const ZtTriangle besideBox{v3(-1, 3, 1), v3(3, 3, 1), v3(1, 3, 1)};
    EXPECT_FALSE(ZtCollision::contactTriangleAABB(&besideBox, &box, &rec, &onBox));
    EXPECT_NEAR(rec.distance, 1.f, 1e-5f);
    EXPECT_EQ(onBox.point.y, 2.f);
    expectVec(rec.point + rec.normal * rec.distance, onBox.point);
}

TEST(ZtCollisionTriangleSegmentBoxTest, SegmentsAgreeWithTheReference) {
    ztref::Rng rng(3116);
    int crossings = 0, apart = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle tri = randomTriangle(rng, 2);
        V a0 = rng.point(3);
        V a1 = a0 + rng.direction() * rng.uniform(0.5, 4);
        if (i % 2 == 1) {
            // Through a point of the face away from its edges.
            const Tri face(tri);
            const double u = rng.uniform(0.1, 0.8), v = rng.uniform(0.1, 0.9 - u);
            const V x = face.at(u, v);
            const V d = rng.direction();
            a0 = x - d * rng.uniform(0.1, 2);
            a1 = x + d * rng.uniform(0.1, 2);
        }
        const ZtLineSegment seg{ztref::toZt(a0), ztref::toZt(a1)};
        const ztref::Path path = ztref::segmentPath(ztref::toV(seg.p0), ztref::toV(seg.p1));
        const Tri r(tri);
        const V n = ztref::unit(ztref::cross(r.e1, r.e2));
        if (std::fabs(ztref::dot(n, path.d)) < 0.05) continue; // not the coplanar case
        Contact rec;
        f32 t = -9;
        const bool got = ZtCollision::contactTriangleLineSegment(&tri, &seg, &rec, &t);
        const double gap = segmentTriangle(tri, path);
        // The record's point lies on the triangle; point + normal * distance
        // is the segment's point at *outT.
        EXPECT_LT(pointTriangle(tri, ztref::toV(rec.point)), 1e-3);
        const V paired = ztref::toV(rec.point + rec.normal * rec.distance);
        EXPECT_LT(ztref::len(paired - path.at(t)), 2e-3);
        EXPECT_GE(t, -1e-5);
        EXPECT_LE(t, path.hi + 1e-4);
        if (gap > 0.05) {
            EXPECT_FALSE(got);
            EXPECT_EQ(rec.hit, 0);
            EXPECT_GE(rec.distance, gap - 1e-3); // joins two real points
            ++apart;
        } else if (gap < 1e-6) {
            // Crossing clearly inside (the face point away from the edges).
            const double tc = -ztref::dot(n, path.o - r.a) / ztref::dot(n, path.d);
            if (tc > 0.05 && tc < path.hi - 0.05 && pointTriangle(tri, path.at(tc)) < 1e-6) {
                EXPECT_TRUE(got);
                EXPECT_EQ(rec.hit, 1);
                EXPECT_LE(rec.distance, 0.f);
                ++crossings;
            }
        }
    }
    EXPECT_GT(crossings, randomShare(60));
    EXPECT_GT(apart, randomShare(80));
}

// ---- Boxes ----

TEST(ZtCollisionTriangleSegmentBoxTest, BoxesHandWorked) {
    const ZtAABB box{v3(0, 0, 0), v3(2, 2, 2)};
    Contact onTri, onBox;
    // Beside the box in the plane z = 0: the plane foot lies beyond the edge
    // p2-p0, whose nearest box point is on the face x = 2.
    const ZtTriangle beside{v3(3, 0, 0), v3(5, 0, 0), v3(3, 2, 0)};
    EXPECT_FALSE(ZtCollision::contactTriangleAABB(&beside, &box, &onTri, &onBox));
    EXPECT_NEAR(onBox.point.x, 2.f, 1e-5f);
    EXPECT_NEAR(onTri.point.x, 3.f, 1e-5f);
    EXPECT_NEAR(onTri.point.y, onBox.point.y, 1e-5f);
    expectVec(onBox.normal, v3(1, 0, 0));
    expectVec(onTri.normal, v3(-1, 0, 0));
    EXPECT_NEAR(onTri.distance, 1.f, 1e-5f);
    EXPECT_NEAR(onBox.distance, 1.f, 1e-5f);
    EXPECT_EQ(onTri.hit, 0);
    EXPECT_EQ(onBox.hit, 0);

    // Cutting through at z = 1: depth 1 along z, pushed out 1.1 and carried
    // back.
    const ZtTriangle cutting{v3(-1, -1, 1), v3(3, -1, 1), v3(-1, 3, 1)};
    EXPECT_TRUE(ZtCollision::contactTriangleAABB(&cutting, &box, &onTri, &onBox));
    expectRecord(onTri, {v3(0, 0, 1), v3(0, 0, 1), -1, 1});
    expectRecord(onBox, {v3(0, 0, 0), v3(0, 0, -1), -1, 1});

    // Resting on the top face: the intervals only touch, so the separated
    // routine answers, true at distance exactly 0.
    const ZtTriangle resting{v3(-1, -1, 2), v3(3, -1, 2), v3(-1, 3, 2)};
    EXPECT_TRUE(ZtCollision::contactTriangleAABB(&resting, &box, &onTri, &onBox));
    EXPECT_EQ(onTri.distance, 0.f);
    EXPECT_EQ(onTri.hit, 1);
    EXPECT_EQ(onBox.hit, 1);
    const ZtTriangle hovering{v3(-1, -1, 2.5f), v3(3, -1, 2.5f), v3(-1, 3, 2.5f)};
    EXPECT_FALSE(ZtCollision::contactTriangleAABB(&hovering, &box, &onTri, &onBox));
    EXPECT_NEAR(onTri.distance, 0.5f, 1e-5f);
    expectVec(onTri.point + onTri.normal * onTri.distance, onBox.point);

    // Wholly inside: pushed out along the least depth (0.5, across z).
    const ZtTriangle inside{v3(0.5f, 0.5f, 1.5f), v3(1.5f, 0.5f, 1.5f), v3(0.5f, 1.5f, 1.5f)};
    EXPECT_TRUE(ZtCollision::contactTriangleAABB(&inside, &box, &onTri, &onBox));
    EXPECT_EQ(onTri.hit, 1);
    EXPECT_EQ(onBox.hit, 1);
    EXPECT_LT(onTri.distance, 0.f);
    expectVec(onTri.point + onTri.normal * onTri.distance, onBox.point);

    // The separated routine alone on the beside case gives the same records.
    Contact sepTri, sepBox;
    EXPECT_FALSE(ZtCollision::contactTriangleAABBSeparated(&beside, &box, &sepTri, &sepBox));
    ZtCollision::contactTriangleAABB(&beside, &box, &onTri, &onBox);
    expectRecord(sepTri, {onTri.point, onTri.normal, onTri.distance, onTri.hit});
    expectRecord(sepBox, {onBox.point, onBox.normal, onBox.distance, onBox.hit});
    // Null records are accepted.
    EXPECT_TRUE(ZtCollision::contactTriangleAABB(&cutting, &box, nullptr, nullptr));

    // A flat box (no height) cut by the triangle, and one beside it.
    const ZtAABB sheet{v3(0, 0, 1), v3(2, 2, 1)};
    const ZtTriangle slanted{v3(-1, -1, 0), v3(3, -1, 0), v3(1, 3, 2)};
    EXPECT_TRUE(ZtCollision::contactTriangleAABB(&slanted, &sheet, &onTri, &onBox));
    EXPECT_EQ(onTri.hit, 1);
    EXPECT_LE(onTri.distance, 0.f);
    EXPECT_TRUE(std::isfinite(onTri.normal.x) && std::isfinite(onBox.point.z));
    const ZtAABB farSheet{v3(10, 10, 1), v3(12, 12, 1)};
    EXPECT_FALSE(ZtCollision::contactTriangleAABB(&slanted, &farSheet, &onTri, &onBox));
    EXPECT_GT(onTri.distance, 7.f);
    expectVec(onTri.point + onTri.normal * onTri.distance, onBox.point);
}

TEST(ZtCollisionTriangleSegmentBoxTest, OrientedBoxes) {
    // An identity frame at centre c equals the box c - extent .. c + extent.
    ztref::Rng rng(3117);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle tri = randomTriangle(rng, 2);
        const V c = rng.point(1), e(rng.uniform(0.2, 1), rng.uniform(0.2, 1), rng.uniform(0.2, 1));
        ZtOBB obb;
        obb.coord = ZtMatrix::identity();
        obb.coord.setRow(3, {f32(c.x), f32(c.y), f32(c.z), 1});
        obb.extent = ztref::toZt(e);
        const ZtAABB box{ztref::toZt(c) - obb.extent, ztref::toZt(c) + obb.extent};
        Contact a0, a1, b0, b1;
        const bool ra = ZtCollision::contactTriangleAABB(&tri, &box, &a0, &a1);
        const bool rb = ZtCollision::contactTriangleOBB(&tri, &obb, &b0, &b1);
        EXPECT_EQ(ra, rb);
        expectRecord(b0, {a0.point, a0.normal, a0.distance, a0.hit}, 1e-4f);
        expectRecord(b1, {a1.point, a1.normal, a1.distance, a1.hit}, 1e-4f);
    }
    // A frame turned a quarter about z: the box's local x runs along world y.
    // The triangle lies beside its world face x = 1.5 (local -y face).
    ZtOBB turned;
    turned.coord = ZtMatrix::identity();
    turned.coord.setRow(0, {0, 1, 0, 0});
    turned.coord.setRow(1, {-1, 0, 0, 0});
    turned.extent = v3(1, 1.5f, 1);
    const ZtTriangle beside{v3(2, -0.5f, -0.5f), v3(2, 0.5f, -0.5f), v3(2, 0, 0.5f)};
    Contact onTri, onBox;
    EXPECT_FALSE(ZtCollision::contactTriangleOBB(&beside, &turned, &onTri, &onBox));
    EXPECT_NEAR(onTri.distance, 0.5f, 1e-5f);
    expectVec(onBox.normal, v3(1, 0, 0));
    EXPECT_NEAR(onBox.point.x, 1.5f, 1e-5f);
    expectVec(onTri.point + onTri.normal * onTri.distance, onBox.point);
}

TEST(ZtCollisionTriangleSegmentBoxTest, BoxesAgreeWithTheReference) {
    ztref::Rng rng(31171);
    int penetrating = 0, apart = 0;
    for (int i = 0; i < 250; ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle tri = randomTriangle(rng, 2.5);
        const V c = rng.point(1.5);
        const V h(rng.uniform(0.2, 1.2), rng.uniform(0.2, 1.2), rng.uniform(0.2, 1.2));
        const ZtAABB box{ztref::toZt(c - h), ztref::toZt(c + h)};
        const V lo = ztref::toV(box.minpos), hi = ztref::toV(box.maxpos);
        Contact onTri, onBox;
        const bool got = ZtCollision::contactTriangleAABB(&tri, &box, &onTri, &onBox);
        // Both points on their shapes, paired through normal and distance.
        EXPECT_LT(pointTriangle(tri, ztref::toV(onTri.point)), 1e-3);
        EXPECT_LT(pointBox(ztref::toV(onBox.point), lo, hi), 1e-3);
        expectVec(onTri.point + onTri.normal * onTri.distance, onBox.point, 2e-3f);
        expectVec(onBox.point + onBox.normal * onBox.distance, onTri.point, 2e-3f);
        EXPECT_EQ(onTri.distance, onBox.distance);
        EXPECT_EQ(onTri.hit, onBox.hit);
        const double gap = boxTriangle(tri, lo, hi);
        const V shrink(0.02, 0.02, 0.02);
        if (gap > 1e-3) {
            EXPECT_FALSE(got);
            EXPECT_EQ(onTri.hit, 0);
            EXPECT_GE(onTri.distance, gap - 1e-3);
            ++apart;
        } else if (boxTriangle(tri, lo + shrink, hi - shrink) < 1e-9) {
            EXPECT_TRUE(got);
            EXPECT_EQ(onTri.hit, 1);
            EXPECT_LE(onTri.distance, 0.f);
            ++penetrating;
        }
    }
    EXPECT_GT(penetrating, 40);
    EXPECT_GT(apart, 40);
}

} // namespace
