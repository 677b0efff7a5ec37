// Pair slots of the shape classes: the answers computed in the classes
// themselves, the parameter-only records of the segment and ray, the swept
// sphere's moving pairs, opposite normals from the two sides of a pair,
// defaults that write nothing, and null records on every slot.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionPushOut.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using ZtCollision::Contact;

namespace {

Contact poisoned() {
    Contact c;
    c.set(ZtVector3(7.f, 7.f, 7.f), ZtVector3(7.f, 7.f, 7.f), 7.f, 7.f, 7);
    return c;
}

bool finite(const Contact& c) {
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z) &&
           std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z) &&
           std::isfinite(c.t);
}

ZtGeomSphere makeSphere(ZtVector3 c, f32 r) {
    ZtGeomSphere s;
    s.mSphere.pos = c;
    s.mSphere.r = r;
    return s;
}

ZtPlane makePlane(ZtVector3 n, f32 d) {
    ZtPlane p;
    p.normal = n;
    p.d = d;
    return p;
}

} // namespace

TEST(GeomPairSlotsTest, BoxesSharingOnlyAFaceOverlap) {
    ZtGeomAABB box;
    box.mAABB = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(1.f, 1.f, 1.f)};
    struct Case {
        ZtAABB other;
        bool overlap;
    };
    const Case cases[] = {
        {{ZtVector3(1.f, 0.f, 0.f), ZtVector3(2.f, 1.f, 1.f)}, true},       // shared face x = 1
        {{ZtVector3(-1.f, 1.f, -1.f), ZtVector3(0.f, 2.f, 0.f)}, true},     // shared corner
        {{ZtVector3(1.001f, 0.f, 0.f), ZtVector3(2.f, 1.f, 1.f)}, false},   // gap in x
        {{ZtVector3(0.2f, 0.2f, -3.f), ZtVector3(0.4f, 0.4f, -0.01f)}, false}, // gap in z
        {{ZtVector3(-5.f, -5.f, -5.f), ZtVector3(5.f, 5.f, 5.f)}, true},    // holds it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(box.testAABB(&c.other), c.overlap) << c.other.minpos.x << " " << c.other.minpos.z;
        ZtGeomAABB other;
        other.mAABB = c.other;
        EXPECT_EQ(other.testAABB(&box.mAABB), c.overlap) << "swapped";
    }
}

TEST(GeomPairSlotsTest, BoxHoldsPointsOnItsBounds) {
    ZtGeomAABB box;
    box.mAABB = {ZtVector3(-1.f, 0.f, 2.f), ZtVector3(1.f, 3.f, 4.f)};
    const ZtVector3 inside[] = {{0.f, 1.f, 3.f}, {-1.f, 0.f, 2.f}, {1.f, 3.f, 4.f}, {1.f, 1.5f, 2.f}};
    const ZtVector3 outside[] = {{1.0001f, 1.f, 3.f}, {0.f, -0.0001f, 3.f}, {0.f, 1.f, 4.001f}};
    for (const ZtVector3& p : inside) EXPECT_TRUE(box.testPoint(&p)) << p.x << " " << p.y << " " << p.z;
    for (const ZtVector3& p : outside) EXPECT_FALSE(box.testPoint(&p)) << p.x << " " << p.y << " " << p.z;
}

TEST(GeomPairSlotsTest, SphereAgainstPlanesIsClosedOnTheCentreDistance) {
    const ZtGeomSphere s = makeSphere(ZtVector3(1.f, 2.f, 3.f), 1.f);
    // The horizontal plane y = -d.
    ZtPlaneXZ h;
    h.d = -3.f; // y = 3: touching from below
    EXPECT_TRUE(s.testPlaneXZ(&h));
    h.d = -1.f; // y = 1: touching from above
    EXPECT_TRUE(s.testPlaneXZ(&h));
    h.d = -3.01f;
    EXPECT_FALSE(s.testPlaneXZ(&h));
    h.d = -0.99f;
    EXPECT_FALSE(s.testPlaneXZ(&h));
    // The plane with normal (1, 0, 1) / sqrt 2: the centre (x + z = 4) lies
    // at the signed distance 4 / sqrt 2 + d.
    const f32 k = std::sqrt(0.5f);
    const ZtPlane touching = makePlane(ZtVector3(k, 0.f, k), -4.f * k + 1.f); // distance 1
    const ZtPlane apart = makePlane(ZtVector3(k, 0.f, k), -4.f * k - 1.1f);   // distance -1.1
    EXPECT_TRUE(s.testPlane(&touching));
    EXPECT_FALSE(s.testPlane(&apart));
    // Only the sphere implements the horizontal plane test.
    ZtGeomCapsule capsule;
    capsule.mCapsule = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 1.f, 0.f), 1.f};
    ZtPlaneXZ ground;
    ground.d = 0.f;
    EXPECT_FALSE(capsule.testPlaneXZ(&ground));
}

// The ray's record carries only the parameter; the sphere's own query fills
// a full record on the sphere.
TEST(GeomPairSlotsTest, RayContactReportsOnlyItsParameter) {
    ZtGeomRay ray;
    ray.mRay = {ZtVector3(-5.f, 0.f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
    const ZtGeomSphere sphere = makeSphere(ZtVector3(0.f, 0.5f, 0.f), 1.f);

    Contact onRay = poisoned();
    EXPECT_TRUE(ray.contactSphere(&sphere.mSphere, &onRay));
    EXPECT_EQ(onRay.point, ZtVector3());
    EXPECT_EQ(onRay.normal, ZtVector3());
    EXPECT_EQ(onRay.distance, 0.f);
    EXPECT_NEAR(onRay.t, 5.f, 1e-4f); // nearest point of the ray to the centre
    EXPECT_EQ(onRay.hit, 1);

    Contact onSphere = poisoned();
    f32 t = 0.f;
    Contact direct = poisoned();
    const bool hit = ZtCollision::contactSphereRay(&sphere.mSphere, &ray.mRay, &direct, &t);
    EXPECT_EQ(sphere.contactRay(&ray.mRay, &onSphere), hit);
    EXPECT_EQ(onSphere.point, direct.point);
    EXPECT_EQ(onSphere.normal, direct.normal);
    EXPECT_NEAR(onSphere.normal.y, -1.f, 1e-5f);
    EXPECT_EQ(onSphere.distance, direct.distance);

    // A ray that passes by: the answer false with its parameter.
    ZtGeomRay far;
    far.mRay = {ZtVector3(-5.f, 3.f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
    onRay = poisoned();
    EXPECT_FALSE(far.contactSphere(&sphere.mSphere, &onRay));
    EXPECT_EQ(onRay.hit, 0);
    EXPECT_EQ(onRay.distance, 0.f);
}

// Segment and ray against the thin kinds: hits below EPSILON squared.
TEST(GeomPairSlotsTest, ThinPairsHitOnlyWhereTheyMeet) {
    ZtGeomLineSegment seg;
    seg.mLineSegment = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(4.f, 0.f, 0.f)};
    ZtLine crossing{ZtVector3(3.f, -2.f, 0.f), ZtVector3(0.f, 1.f, 0.f)};
    ZtLine passing{ZtVector3(3.f, -2.f, 0.01f), ZtVector3(0.f, 1.f, 0.f)};
    Contact c = poisoned();
    EXPECT_TRUE(seg.contactLine(&crossing, &c));
    EXPECT_NEAR(c.t, 3.f, 1e-5f);
    EXPECT_EQ(c.hit, 1);
    EXPECT_FALSE(seg.contactLine(&passing, &c));
    EXPECT_NEAR(c.t, 3.f, 1e-5f);
    EXPECT_EQ(c.hit, 0);

    const ZtVector3 onIt(1.5f, 0.f, 0.f);
    const ZtVector3 beyond(5.f, 0.f, 0.f);
    EXPECT_TRUE(seg.contactPoint(&onIt, &c));
    EXPECT_NEAR(c.t, 1.5f, 1e-6f);
    EXPECT_FALSE(seg.contactPoint(&beyond, &c));
    EXPECT_NEAR(c.t, 4.f, 1e-6f);

    ZtGeomRay ray;
    ray.mRay = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(0.f, 0.f, 1.f)};
    ZtRay other{ZtVector3(-1.f, 0.f, 2.f), ZtVector3(1.f, 0.f, 0.f)};
    EXPECT_TRUE(ray.contactRay(&other, &c));
    EXPECT_NEAR(c.t, 2.f, 1e-5f); // the parameter on this ray, not the other
    EXPECT_TRUE(ray.contactLineSegment(&seg.mLineSegment, &c));
    EXPECT_NEAR(c.t, 0.f, 1e-6f);
}

// Segment against a plane, computed in the class: the crossing point, the
// normal facing back toward p0's side, the length travelled from p0.
TEST(GeomPairSlotsTest, SegmentCrossesAPlaneWithinItsEnds) {
    ZtGeomLineSegment seg;
    seg.mLineSegment = {ZtVector3(1.f, 3.f, 0.f), ZtVector3(1.f, -1.f, 0.f)};
    const ZtPlane ground = makePlane(ZtVector3(0.f, 1.f, 0.f), -1.f); // y = 1
    const ZtVector3 ignored(9.f, 9.f, 9.f);
    Contact c = poisoned();
    ASSERT_TRUE(seg.sweepPlane(&ground, &ignored, &c));
    EXPECT_NEAR(c.point.y, 1.f, 1e-6f);
    EXPECT_NEAR(c.point.x, 1.f, 1e-6f);
    EXPECT_EQ(c.normal, ZtVector3(0.f, -1.f, 0.f)); // p0 lies above
    EXPECT_NEAR(c.t, 2.f, 1e-6f);
    EXPECT_EQ(c.distance, 0.f);
    EXPECT_EQ(c.hit, 1);

    // From below, the normal turns.
    ZtGeomLineSegment up;
    up.mLineSegment = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 3.f, 0.f)};
    ASSERT_TRUE(up.sweepPlane(&ground, nullptr, &c));
    EXPECT_EQ(c.normal, ZtVector3(0.f, 1.f, 0.f));
    EXPECT_NEAR(c.t, 2.f, 1e-6f);

    // Short of the plane, parallel to it, or a null record.
    c = poisoned();
    ZtGeomLineSegment shortSeg;
    shortSeg.mLineSegment = {ZtVector3(0.f, 3.f, 0.f), ZtVector3(0.f, 1.5f, 0.f)};
    EXPECT_FALSE(shortSeg.sweepPlane(&ground, nullptr, &c));
    ZtGeomLineSegment flat;
    flat.mLineSegment = {ZtVector3(0.f, 1.f, 0.f), ZtVector3(5.f, 1.f, 0.f)};
    EXPECT_FALSE(flat.sweepPlane(&ground, nullptr, &c));
    EXPECT_EQ(c.distance, 7.f);
    EXPECT_TRUE(seg.sweepPlane(&ground, nullptr, nullptr));
}

// The vertical ray: its box test and its plane crossing, computed in the
// class.
TEST(GeomPairSlotsTest, VerticalRayAgainstBoxesAndPlanes) {
    ZtGeomRayY down;
    down.mRayY.from = ZtVector3(0.5f, 10.f, 0.5f);
    down.mRayY.dirY = -1.f;
    ZtGeomRayY up = down;
    up.mRayY.dirY = 1.f;
    const ZtAABB below{ZtVector3(0.f, 0.f, 0.f), ZtVector3(1.f, 1.f, 1.f)};
    const ZtAABB above{ZtVector3(0.f, 11.f, 0.f), ZtVector3(1.f, 12.f, 1.f)};
    const ZtAABB aside{ZtVector3(0.6f, 0.f, 0.f), ZtVector3(1.f, 1.f, 1.f)};
    const ZtAABB edge{ZtVector3(0.5f, 0.f, -1.f), ZtVector3(1.f, 1.f, 0.5f)}; // footprint bounds included
    EXPECT_TRUE(down.testAABB(&below));
    EXPECT_FALSE(down.testAABB(&above));
    EXPECT_FALSE(up.testAABB(&below));
    EXPECT_TRUE(up.testAABB(&above));
    EXPECT_FALSE(down.testAABB(&aside));
    EXPECT_TRUE(down.testAABB(&edge));

    const f32 k = std::sqrt(0.5f);
    const ZtPlane slope = makePlane(ZtVector3(0.f, k, k), 0.f); // y = -z
    Contact c = poisoned();
    ASSERT_TRUE(down.sweepPlane(&slope, nullptr, &c));
    EXPECT_NEAR(c.point.y, -0.5f, 1e-5f);
    EXPECT_NEAR(c.t, 10.5f, 1e-4f);
    EXPECT_NEAR(c.normal.y, -k, 1e-6f); // from above: -n
    EXPECT_EQ(c.hit, 1);
    c = poisoned();
    EXPECT_FALSE(up.sweepPlane(&slope, nullptr, &c)); // behind the origin
    EXPECT_EQ(c.hit, 7);
    const ZtPlane wall = makePlane(ZtVector3(1.f, 0.f, 0.f), 0.f);
    EXPECT_FALSE(down.sweepPlane(&wall, nullptr, &c)); // parallel
}

TEST(GeomPairSlotsTest, TrianglePointTestHasATolerance) {
    ZtGeomTriangle tri;
    tri.mTriangle = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(0.f, 0.f, 2.f), ZtVector3(2.f, 0.f, 0.f)};
    const ZtVector3 near(0.5f, 0.0009f, 0.5f);
    const ZtVector3 off(0.5f, 0.002f, 0.5f);
    const ZtVector3 outside(2.f, 0.f, 2.f);
    EXPECT_TRUE(tri.testPoint(&near));
    EXPECT_FALSE(tri.testPoint(&off));
    EXPECT_FALSE(tri.testPoint(&outside));
}

// The two shapes of a pair see opposite normals.
TEST(GeomPairSlotsTest, SwappedPairsGiveOppositeNormals) {
    const ZtGeomSphere a = makeSphere(ZtVector3(0.f, 0.f, 0.f), 1.f);
    const ZtGeomSphere b = makeSphere(ZtVector3(1.5f, 0.5f, 0.f), 1.f);
    ZtGeomCapsule cap;
    cap.mCapsule = {ZtVector3(-0.5f, 1.5f, -2.f), ZtVector3(0.3f, 1.5f, 2.f), 0.8f};
    ZtGeomAABB box;
    box.mAABB = {ZtVector3(0.5f, -1.f, -1.f), ZtVector3(2.5f, 1.f, 1.f)};
    ZtGeomAABB box2;
    box2.mAABB = {ZtVector3(2.f, 0.5f, -0.5f), ZtVector3(3.f, 2.f, 0.5f)};
    ZtGeomOBB obb;
    obb.mOBB.coord = ZtMatrix::identity();
    obb.mOBB.coord.setRow(3, ZtVector4(-0.5f, -1.2f, 0.f, 1.f));
    obb.mOBB.extent = ZtVector3(0.5f, 0.5f, 0.5f);

    auto check = [](const char* name, bool r1, const Contact& c1, bool r2, const Contact& c2) {
        SCOPED_TRACE(name);
        EXPECT_EQ(r1, r2);
        ASSERT_TRUE(finite(c1) && finite(c2));
        EXPECT_NEAR(c1.normal.x, -c2.normal.x, 1e-5f);
        EXPECT_NEAR(c1.normal.y, -c2.normal.y, 1e-5f);
        EXPECT_NEAR(c1.normal.z, -c2.normal.z, 1e-5f);
        EXPECT_NEAR(c1.distance, c2.distance, 1e-4f);
        EXPECT_GT(c1.normal.length(), 0.99f);
    };
    Contact c1, c2;
    bool r1 = a.contactSphere(&b.mSphere, &c1), r2 = b.contactSphere(&a.mSphere, &c2);
    check("sphere-sphere", r1, c1, r2, c2);
    r1 = a.contactCapsule(&cap.mCapsule, &c1), r2 = cap.contactSphere(&a.mSphere, &c2);
    check("sphere-capsule", r1, c1, r2, c2);
    r1 = b.contactAABB(&box.mAABB, &c1), r2 = box.contactSphere(&b.mSphere, &c2);
    check("sphere-box", r1, c1, r2, c2);
    r1 = a.contactOBB(&obb.mOBB, &c1), r2 = obb.contactSphere(&a.mSphere, &c2);
    check("sphere-obb", r1, c1, r2, c2);
    r1 = box.contactAABB(&box2.mAABB, &c1), r2 = box2.contactAABB(&box.mAABB, &c2);
    check("box-box", r1, c1, r2, c2);
    r1 = box.contactOBB(&obb.mOBB, &c1), r2 = obb.contactAABB(&box.mAABB, &c2);
    check("box-obb", r1, c1, r2, c2);
    r1 = cap.contactAABB(&box.mAABB, &c1), r2 = box.contactCapsule(&cap.mCapsule, &c2);
    check("capsule-box", r1, c1, r2, c2);
    // The sphere-sphere pair, hand-worked: overlap 2 - |(1.5, 0.5)|.
    ASSERT_TRUE(a.contactSphere(&b.mSphere, &c1));
    EXPECT_NEAR(c1.distance, std::sqrt(2.5f) - 2.f, 1e-5f);
    EXPECT_NEAR(c1.normal.x, 1.5f / std::sqrt(2.5f), 1e-5f);
}

// The swept sphere's moving pairs move its sphere {p0, r} by p1 - p0 and
// ignore the motion argument.
TEST(GeomPairSlotsTest, SweptSphereMovesFromP0ToP1InMovingPairs) {
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(10.f, 0.f, 0.f), 1.f};
    const ZtSphere target = makeSphere(ZtVector3(6.f, 0.f, 0.f), 1.f).mSphere;
    const ZtVector3 bogus(0.f, 0.f, -100.f);
    const ZtVector3 still(0.f, 0.f, 0.f);
    const ZtSphere start = swept.getSweptSphere();
    const ZtVector3 path = swept.getSweepMotion();
    Contact directA, directB, a, b;
    const bool direct =
        ZtCollision::sweepMovingSphereSphere(&start, &target, &path, &still, nullptr, &directA, &directB);
    ASSERT_TRUE(direct);
    EXPECT_TRUE(swept.sweepMovingSphere(&target, &bogus, &still, &a, &b));
    EXPECT_EQ(a.t, directA.t);
    EXPECT_EQ(a.point, directA.point);
    EXPECT_EQ(b.point, directB.point);

    // As the capsule it also is, the plain capsule slot would use the motion.
    ZtGeomCapsule asCapsule;
    asCapsule.mCapsule = swept.mCapsule;
    Contact viaCapsule;
    const bool capsuleResult = asCapsule.sweepMovingSphere(&target, &bogus, &still, &viaCapsule, nullptr);
    const bool capsuleDirect = ZtCollision::sweepMovingCapsuleSphere(&swept.mCapsule, &target, &bogus, &still,
                                                                     nullptr, nullptr, nullptr);
    EXPECT_EQ(capsuleResult, capsuleDirect);
}

// Cells without a function keep the default: false, nothing written.
TEST(GeomPairSlotsTest, UnansweredCellsWriteNothing) {
    ZtGeomTriangle tri;
    tri.mTriangle = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(0.f, 0.f, 1.f), ZtVector3(1.f, 0.f, 0.f)};
    ZtGeomCylinder cyl;
    cyl.mCylinder = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 1.f, 0.f), 1.f};
    ZtGeomOBB obb;
    obb.mOBB.coord = ZtMatrix::identity();
    obb.mOBB.extent = ZtVector3(1.f, 1.f, 1.f);
    const ZtPlane plane = makePlane(ZtVector3(0.f, 1.f, 0.f), 0.f);
    const ZtSphere sphere = makeSphere(ZtVector3(0.f, 0.f, 0.f), 1.f).mSphere;
    const ZtAABB box{ZtVector3(-1.f, -1.f, -1.f), ZtVector3(1.f, 1.f, 1.f)};
    const ZtVector3 m(1.f, 0.f, 0.f);
    Contact c = poisoned();
    EXPECT_FALSE(tri.testPlane(&plane));
    EXPECT_FALSE(tri.contactPlane(&plane, &c));
    EXPECT_FALSE(tri.contactTriangle(&tri.mTriangle, &c));
    EXPECT_FALSE(tri.sweepSphere(&sphere, &m, &c));
    EXPECT_FALSE(cyl.contactPlane(&plane, &c));
    EXPECT_FALSE(cyl.sweepSphere(&sphere, &m, &c));
    EXPECT_FALSE(obb.sweepSphere(&sphere, &m, &c));
    EXPECT_FALSE(obb.pushOutAABB(&box, &c));
    const Contact p = poisoned();
    EXPECT_EQ(c.point, p.point);
    EXPECT_EQ(c.distance, 7.f);
    EXPECT_EQ(c.hit, 7);
}

// Every slot of every class accepts a null record and answers without NaN
// in the records it does get.
TEST(GeomPairSlotsTest, EverySlotAcceptsANullRecord) {
    ZtGeomSphere sphere = makeSphere(ZtVector3(0.2f, 0.1f, 0.f), 1.f);
    ZtGeomCapsule capsule;
    capsule.mCapsule = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.1f, 1.f, 0.2f), 0.5f};
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = {ZtVector3(-3.f, 0.f, 0.f), ZtVector3(3.f, 0.f, 0.f), 0.5f};
    ZtGeomAABB box;
    box.mAABB = {ZtVector3(-1.f, -1.f, -1.f), ZtVector3(1.f, 1.f, 1.f)};
    ZtGeomOBB obb;
    obb.mOBB.coord = ZtMatrix::identity();
    obb.mOBB.extent = ZtVector3(1.f, 0.5f, 1.f);
    ZtGeomLineSegment segment;
    segment.mLineSegment = {ZtVector3(-2.f, 0.3f, 0.f), ZtVector3(2.f, 0.3f, 0.f)};
    ZtGeomTriangle triangle;
    triangle.mTriangle = {ZtVector3(-1.f, 0.f, -1.f), ZtVector3(0.f, 0.f, 1.f), ZtVector3(1.f, 0.f, -1.f)};
    ZtGeomCylinder cylinder;
    cylinder.mCylinder = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 1.f, 0.f), 0.7f};
    ZtGeomLine line;
    line.mLine = {ZtVector3(-5.f, 0.2f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
    ZtGeomRay ray;
    ray.mRay = {ZtVector3(-5.f, 0.2f, 0.1f), ZtVector3(1.f, 0.f, 0.f)};
    ZtGeomRayY rayY;
    rayY.mRayY.from = ZtVector3(0.f, 5.f, 0.f);
    rayY.mRayY.dirY = -1.f;

    const ZtGeometry* shapes[] = {&sphere, &capsule, &swept, &box, &obb, &segment,
                                  &triangle, &cylinder, &line, &ray, &rayY};
    const ZtPlane plane = makePlane(ZtVector3(0.f, 1.f, 0.f), -0.1f);
    ZtPlaneXZ planeXZ;
    planeXZ.d = -0.1f;
    const ZtVector3 point(0.1f, 0.2f, 0.f);
    const ZtVector3 motion(0.5f, -0.3f, 0.2f);
    for (const ZtGeometry* g : shapes) {
        SCOPED_TRACE(g->mType);
        Contact c;
        auto both = [&](auto&& call) {
            const bool withNull = call(static_cast<Contact*>(nullptr));
            c = poisoned();
            const bool withRecord = call(&c);
            EXPECT_EQ(withNull, withRecord);
            if (withRecord) EXPECT_TRUE(finite(c));
        };
        (void)g->testCylinder(&cylinder.mCylinder);
        (void)g->testTriangle(&triangle.mTriangle);
        (void)g->testPlaneXZ(&planeXZ);
        (void)g->testPlane(&plane);
        (void)g->testOBB(&obb.mOBB);
        (void)g->testAABB(&box.mAABB);
        (void)g->testCapsule(&capsule.mCapsule);
        (void)g->testSphere(&sphere.mSphere);
        (void)g->testLineSegment(&segment.mLineSegment);
        (void)g->testRay(&ray.mRay);
        (void)g->testLine(&line.mLine);
        (void)g->testPoint(&point);
        both([&](Contact* r) { return g->contactTriangle(&triangle.mTriangle, r); });
        both([&](Contact* r) { return g->contactPlaneXZ(&planeXZ, r); });
        both([&](Contact* r) { return g->contactPlane(&plane, r); });
        both([&](Contact* r) { return g->contactOBB(&obb.mOBB, r); });
        both([&](Contact* r) { return g->contactAABB(&box.mAABB, r); });
        both([&](Contact* r) { return g->contactCapsule(&capsule.mCapsule, r); });
        both([&](Contact* r) { return g->contactSphere(&sphere.mSphere, r); });
        both([&](Contact* r) { return g->contactLineSegment(&segment.mLineSegment, r); });
        both([&](Contact* r) { return g->contactRay(&ray.mRay, r); });
        both([&](Contact* r) { return g->contactLine(&line.mLine, r); });
        both([&](Contact* r) { return g->contactPoint(&point, r); });
        both([&](Contact* r) { return g->pushOutOBB(&obb.mOBB, r); });
        both([&](Contact* r) { return g->pushOutAABB(&box.mAABB, r); });
        both([&](Contact* r) { return g->pushOutCapsule(&capsule.mCapsule, r); });
        both([&](Contact* r) { return g->pushOutSphere(&sphere.mSphere, r); });
        both([&](Contact* r) { return g->sweepTriangle(&triangle.mTriangle, &motion, r); });
        both([&](Contact* r) { return g->sweepPlaneXZ(&planeXZ, &motion, r); });
        both([&](Contact* r) { return g->sweepPlane(&plane, &motion, r); });
        both([&](Contact* r) { return g->sweepOBB(&obb.mOBB, &motion, r); });
        both([&](Contact* r) { return g->sweepAABB(&box.mAABB, &motion, r); });
        both([&](Contact* r) { return g->sweepCapsule(&capsule.mCapsule, &motion, r); });
        both([&](Contact* r) { return g->sweepSphere(&sphere.mSphere, &motion, r); });
        both([&](Contact* r) { return g->sweepMovingCapsule(&capsule.mCapsule, &motion, &motion, r, nullptr); });
        both([&](Contact* r) { return g->sweepMovingSphere(&sphere.mSphere, &motion, &motion, r, nullptr); });
    }
}

// The cylinder's point query needs a record to work in: a null one is
// served from its own.
TEST(GeomPairSlotsTest, CylinderPointQueryWithoutARecord) {
    ZtGeomCylinder cyl;
    cyl.mCylinder = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(0.f, 2.f, 0.f), 1.f};
    const ZtVector3 inside(0.2f, 1.f, 0.f);
    const ZtVector3 outside(3.f, 1.f, 0.f);
    EXPECT_TRUE(cyl.contactPoint(&inside, nullptr));
    EXPECT_FALSE(cyl.contactPoint(&outside, nullptr));
    Contact c = poisoned();
    EXPECT_TRUE(cyl.contactPoint(&inside, &c));
    EXPECT_NEAR(c.distance, -0.8f, 1e-5f);
}
