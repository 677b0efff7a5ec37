// Pair dispatch between two shape objects: every kind of other shape reaches
// the pair function of the two kinds (compared with a direct call of that
// function), unsupported kinds answer false without writing, line kinds
// exchange roles in casts, a line-swept sphere goes as its capsule (and as a
// moving sphere in moving pairs), and convex hulls take the GJK routines.

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionConvex.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionLineOverlap.h"
#include "framework/geometry/ZtCollisionPushOut.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomAABB4.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomPlane.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using ZtCollision::Contact;

namespace {

// A record that no query writes by accident.
Contact poisoned() {
    Contact c;
    c.set(ZtVector3(7.f, 7.f, 7.f), ZtVector3(7.f, 7.f, 7.f), 7.f, 7.f, 7);
    return c;
}

void expectSameRecord(const Contact& a, const Contact& b, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(std::bit_cast<u32>(a.point.x), std::bit_cast<u32>(b.point.x));
    EXPECT_EQ(std::bit_cast<u32>(a.point.y), std::bit_cast<u32>(b.point.y));
    EXPECT_EQ(std::bit_cast<u32>(a.point.z), std::bit_cast<u32>(b.point.z));
    EXPECT_EQ(std::bit_cast<u32>(a.normal.x), std::bit_cast<u32>(b.normal.x));
    EXPECT_EQ(std::bit_cast<u32>(a.normal.y), std::bit_cast<u32>(b.normal.y));
    EXPECT_EQ(std::bit_cast<u32>(a.normal.z), std::bit_cast<u32>(b.normal.z));
    EXPECT_EQ(std::bit_cast<u32>(a.distance), std::bit_cast<u32>(b.distance));
    EXPECT_EQ(std::bit_cast<u32>(a.t), std::bit_cast<u32>(b.t));
    EXPECT_EQ(a.hit, b.hit);
}

void expectUntouched(const Contact& c) {
    const Contact p = poisoned();
    expectSameRecord(c, p, "untouched");
}

// One shape of every kind, placed around the origin.
struct Scene {
    ZtGeomLine line;
    ZtGeomLineSegment segment;
    ZtGeomRay ray;
    ZtGeomPlane plane;
    ZtGeomSphere sphere;
    ZtGeomCapsule capsule;
    ZtGeomLineSweptSphere swept;
    ZtGeomAABB box;
    ZtGeomOBB obb;
    ZtGeomTriangle triangle;
    ZtGeomPlaneXZ planeXZ;
    ZtGeomCylinder cylinder;
    ZtGeomAABB4 box4;
    ZtGeomRayY rayY;

    Scene() {
        line.mLine = {ZtVector3(-5.f, 0.f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
        segment.mLineSegment = {ZtVector3(-2.f, 0.2f, 0.f), ZtVector3(2.f, 0.2f, 0.f)};
        ray.mRay = {ZtVector3(-5.f, 0.1f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
        plane.mPlane.normal = ZtVector3(0.f, 1.f, 0.f);
        plane.mPlane.d = 0.f;
        sphere.mSphere.pos = ZtVector3(1.f, 0.5f, 0.f);
        sphere.mSphere.r = 0.5f;
        capsule.mCapsule = {ZtVector3(0.f, -1.f, 0.3f), ZtVector3(0.f, 1.f, 0.3f), 0.4f};
        swept.mCapsule = {ZtVector3(0.2f, -1.f, 0.f), ZtVector3(0.2f, 1.f, 0.f), 0.3f};
        box.mAABB = {ZtVector3(-0.5f, -0.5f, -0.5f), ZtVector3(0.5f, 0.5f, 0.5f)};
        const f32 c = std::sqrt(0.5f);
        obb.mOBB.coord = ZtMatrix::identity();
        obb.mOBB.coord.setRow(0, ZtVector4(c, 0.f, -c, 0.f));
        obb.mOBB.coord.setRow(2, ZtVector4(c, 0.f, c, 0.f));
        obb.mOBB.coord.setRow(3, ZtVector4(0.3f, 0.f, 0.f, 1.f));
        obb.mOBB.extent = ZtVector3(0.5f, 0.5f, 0.5f);
        triangle.mTriangle = {ZtVector3(-1.f, 0.f, -1.f), ZtVector3(0.f, 0.f, 1.f), ZtVector3(1.f, 0.f, -1.f)};
        planeXZ.mPlaneXZ.d = 0.2f;
        cylinder.mCylinder = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 1.f, 0.f), 0.5f};
        rayY.mRayY.from = ZtVector3(0.f, 5.f, 0.f);
        rayY.mRayY.dirY = -1.f;
    }
};

// A row of the kind table: the other shape and the direct calls of the pair
// function for this shape's record. contact is empty where the kind has no
// contact query for this shape's class.
struct Row {
    const char* name;
    const ZtGeometry* other;
    std::function<bool()> test;
    std::function<bool(Contact*)> contact;
};

void runTable(const ZtGeometry& self, const std::vector<Row>& rows, const std::vector<std::string>& expectTrue) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const bool direct = row.test();
        EXPECT_EQ(self.testGeometry(row.other), direct);
        bool wanted = false;
        for (const std::string& n : expectTrue) wanted |= n == row.name;
        if (wanted) EXPECT_TRUE(direct) << "the scene should overlap";

        Contact viaDispatch = poisoned();
        Contact viaFunction = poisoned();
        const bool r1 = self.contactGeometry(row.other, &viaDispatch);
        const bool r2 = row.contact ? row.contact(&viaFunction) : false;
        EXPECT_EQ(r1, r2);
        expectSameRecord(viaDispatch, viaFunction, "contact record");
    }
}

} // namespace

TEST(GeometryDispatchTest, SphereReachesThePairFunctionOfEveryKind) {
    const Scene s;
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(0.1f, 0.1f, 0.f);
    self.mSphere.r = 1.f;
    for (f32 shift : {0.f, 40.f}) {
        SCOPED_TRACE(shift);
        self.mSphere.pos.x = 0.1f + shift;
        const ZtSphere* me = &self.mSphere;
        const std::vector<Row> rows = {
            {"line", &s.line, [&] { return ZtCollision::testSphereLine(me, &s.line.mLine); },
             [&](Contact* c) { return ZtCollision::contactSphereLine(me, &s.line.mLine, c, nullptr); }},
            {"segment", &s.segment, [&] { return ZtCollision::testSphereLineSegment(me, &s.segment.mLineSegment); },
             [&](Contact* c) {
                 return ZtCollision::contactSphereLineSegment(me, &s.segment.mLineSegment, c, nullptr);
             }},
            {"ray", &s.ray, [&] { return ZtCollision::testSphereRay(me, &s.ray.mRay); },
             [&](Contact* c) { return ZtCollision::contactSphereRay(me, &s.ray.mRay, c, nullptr); }},
            {"plane", &s.plane, [&] { return me->r >= std::fabs(me->pos.y); },
             [&](Contact* c) { return ZtCollision::contactSpherePlane(me, &s.plane.mPlane, c, nullptr); }},
            {"sphere", &s.sphere, [&] { return ZtCollision::testSphereSphere(me, &s.sphere.mSphere); },
             [&](Contact* c) { return ZtCollision::contactSphereSphere(me, &s.sphere.mSphere, c, nullptr); }},
            {"capsule", &s.capsule, [&] { return ZtCollision::testCapsuleSphere(&s.capsule.mCapsule, me); },
             [&](Contact* c) { return ZtCollision::contactCapsuleSphere(&s.capsule.mCapsule, me, nullptr, c); }},
            {"swept", &s.swept, [&] { return ZtCollision::testCapsuleSphere(&s.swept.mCapsule, me); },
             [&](Contact* c) { return ZtCollision::contactCapsuleSphere(&s.swept.mCapsule, me, nullptr, c); }},
            {"box", &s.box, [&] { return ZtCollision::testAABBSphere(&s.box.mAABB, me); },
             [&](Contact* c) { return ZtCollision::contactSphereAABB(me, &s.box.mAABB, c, nullptr); }},
            {"obb", &s.obb, [&] { return ZtCollision::testSphereOBB(me, &s.obb.mOBB); },
             [&](Contact* c) { return ZtCollision::contactOBBSphere(&s.obb.mOBB, me, nullptr, c); }},
            {"triangle", &s.triangle, [&] { return ZtCollision::testTriangleSphere(&s.triangle.mTriangle, me); },
             [&](Contact* c) {
                 return ZtCollision::contactTriangleSphere(&s.triangle.mTriangle, me, nullptr, c);
             }},
            {"planeXZ", &s.planeXZ, [&] { return me->r >= std::fabs(me->pos.y + 0.2f); },
             [&](Contact* c) { return ZtCollision::contactSpherePlaneXZ(me, &s.planeXZ.mPlaneXZ, c, nullptr); }},
            {"cylinder", &s.cylinder, [] { return false; }, {}},
            {"box4", &s.box4, [] { return false; }, {}},
            {"rayY", &s.rayY, [] { return false; }, {}},
        };
        runTable(self, rows,
                 shift == 0.f ? std::vector<std::string>{"line", "segment", "ray", "plane", "sphere", "capsule",
                                                         "swept", "box", "obb", "triangle", "planeXZ"}
                              : std::vector<std::string>{});
    }
}

TEST(GeometryDispatchTest, BoxReachesThePairFunctionOfEveryKind) {
    const Scene s;
    ZtGeomAABB self;
    for (f32 shift : {0.f, 40.f}) {
        SCOPED_TRACE(shift);
        self.mAABB = {ZtVector3(-0.8f + shift, -0.3f, -0.8f), ZtVector3(0.8f + shift, 0.3f, 0.8f)};
        const ZtAABB* me = &self.mAABB;
        const std::vector<Row> rows = {
            {"line", &s.line, [&] { return ZtCollision::testAABBLine(me, &s.line.mLine); },
             [&](Contact* c) { return ZtCollision::contactAABBLine(me, &s.line.mLine, c, nullptr); }},
            {"segment", &s.segment, [&] { return ZtCollision::testAABBLineSegment(me, &s.segment.mLineSegment); },
             [&](Contact* c) {
                 return ZtCollision::contactAABBLineSegment(me, &s.segment.mLineSegment, c, nullptr);
             }},
            {"ray", &s.ray, [&] { return ZtCollision::testAABBRay(me, &s.ray.mRay); },
             [&](Contact* c) { return ZtCollision::contactAABBRay(me, &s.ray.mRay, c, nullptr); }},
            {"plane", &s.plane, [&] { return ZtCollision::testAABBPlane(me, &s.plane.mPlane); },
             [&](Contact* c) { return ZtCollision::contactAABBPlane(me, &s.plane.mPlane, c, nullptr); }},
            {"sphere", &s.sphere, [&] { return ZtCollision::testAABBSphere(me, &s.sphere.mSphere); },
             [&](Contact* c) { return ZtCollision::contactSphereAABB(&s.sphere.mSphere, me, nullptr, c); }},
            {"capsule", &s.capsule, [&] { return ZtCollision::testCapsuleAABB(&s.capsule.mCapsule, me); },
             [&](Contact* c) { return ZtCollision::contactAABBCapsule(me, &s.capsule.mCapsule, c, nullptr); }},
            {"swept", &s.swept, [&] { return ZtCollision::testCapsuleAABB(&s.swept.mCapsule, me); },
             [&](Contact* c) { return ZtCollision::contactAABBCapsule(me, &s.swept.mCapsule, c, nullptr); }},
            {"box", &s.box, [&] { return me->minpos.x <= 0.5f && me->maxpos.x >= -0.5f; },
             [&](Contact* c) { return ZtCollision::contactAABBAABB(me, &s.box.mAABB, c, nullptr, true, true); }},
            {"obb", &s.obb, [&] { return ZtCollision::testAABBOBB(me, &s.obb.mOBB); },
             [&](Contact* c) { return ZtCollision::contactAABBOBB(me, &s.obb.mOBB, c, nullptr); }},
            {"triangle", &s.triangle, [&] { return ZtCollision::testTriangleAABB(&s.triangle.mTriangle, me); },
             [&](Contact* c) { return ZtCollision::contactTriangleAABB(&s.triangle.mTriangle, me, nullptr, c); }},
            // Boxes have no overlap test against the horizontal plane.
            {"planeXZ", &s.planeXZ, [] { return false; },
             [&](Contact* c) { return ZtCollision::contactAABBPlaneXZ(me, &s.planeXZ.mPlaneXZ, c, nullptr); }},
            {"cylinder", &s.cylinder, [] { return false; }, {}},
            {"box4", &s.box4, [] { return false; }, {}},
        };
        runTable(self, rows,
                 shift == 0.f ? std::vector<std::string>{"line", "segment", "ray", "plane", "sphere", "capsule",
                                                         "swept", "box", "obb", "triangle"}
                              : std::vector<std::string>{});
    }
}

// The segment's contact queries report only its own parameter.
TEST(GeometryDispatchTest, SegmentReachesThePairFunctionOfEveryKind) {
    const Scene s;
    ZtGeomLineSegment self;
    self.mLineSegment = {ZtVector3(0.1f, -2.f, 0.05f), ZtVector3(0.1f, 2.f, 0.05f)};
    const ZtLineSegment* me = &self.mLineSegment;
    const ZtVector3 zero;
    auto param = [&](bool hit, f32 t, Contact* c) {
        c->set(zero, zero, 0.f, t, hit ? 1 : 0);
        return hit;
    };
    const std::vector<Row> rows = {
        {"line", &s.line, [&] { return ZtCollision::testLineSegmentLine(me, &s.line.mLine); },
         [&](Contact* c) {
             f32 t = 0.f;
             const f32 d = ZtCollision::distSqLineSegmentLine(me, &s.line.mLine, &t, nullptr);
             return param(d < ZtCollision::EPSILON, t, c);
         }},
        {"sphere", &s.sphere, [&] { return ZtCollision::testSphereLineSegment(&s.sphere.mSphere, me); },
         [&](Contact* c) {
             f32 t = 0.f;
             const bool hit = ZtCollision::contactSphereLineSegment(&s.sphere.mSphere, me, nullptr, &t);
             return param(hit, t, c);
         }},
        {"box", &s.box, [&] { return ZtCollision::testAABBLineSegment(&s.box.mAABB, me); },
         [&](Contact* c) {
             f32 t = 0.f;
             const bool hit = ZtCollision::contactAABBLineSegment(&s.box.mAABB, me, nullptr, &t);
             return param(hit, t, c);
         }},
        {"plane", &s.plane, [&] { return ZtCollision::testLineSegmentPlane(me, &s.plane.mPlane); },
         [&](Contact* c) {
             f32 t = 0.f, d0 = 0.f, d1 = 0.f;
             const bool hit = ZtCollision::contactPlaneLineSegment(&s.plane.mPlane, me, &d0, &d1, nullptr, &t, 1);
             return param(hit, t, c);
         }},
        {"planeXZ", &s.planeXZ, [] { return false; },
         [&](Contact* c) {
             f32 t = 0.f;
             const bool hit = ZtCollision::intersectLineSegmentPlaneXZ(me, &s.planeXZ.mPlaneXZ, &t);
             return param(hit, t, c);
         }},
        {"triangle", &s.triangle, [&] { return ZtCollision::testTriangleLineSegment(&s.triangle.mTriangle, me); },
         [&](Contact* c) {
             f32 t = 0.f;
             const bool hit = ZtCollision::contactTriangleLineSegment(&s.triangle.mTriangle, me, nullptr, &t);
             return param(hit, t, c);
         }},
        {"cylinder", &s.cylinder, [] { return false; }, {}},
    };
    runTable(self, rows, {"box", "plane", "triangle"});
}

TEST(GeometryDispatchTest, CylinderAsTheOtherShapeIsNeverAnswered) {
    const Scene s;
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(0.f, 0.f, 0.f);
    self.mSphere.r = 1.f;
    ASSERT_TRUE(self.testCylinder(&s.cylinder.mCylinder)); // they do overlap
    const ZtVector3 motion(1.f, 0.f, 0.f);
    Contact a = poisoned();
    Contact b = poisoned();
    EXPECT_FALSE(self.testGeometry(&s.cylinder));
    EXPECT_FALSE(self.contactGeometry(&s.cylinder, &a));
    EXPECT_FALSE(self.sweepGeometry(&s.cylinder, &motion, &a));
    EXPECT_FALSE(self.sweepMovingGeometry(&s.cylinder, &motion, &motion, &a, &b));
    expectUntouched(a);
    expectUntouched(b);
    EXPECT_FALSE(self.testGeometry(nullptr));
}

// A shape whose kind code names a record that its class does not hold is
// refused rather than misread.
TEST(GeometryDispatchTest, KindCodeThatDoesNotMatchTheClassIsRefused) {
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(0.f, 0.f, 0.f);
    self.mSphere.r = 1.f;
    ZtGeomSphere liar;
    liar.mSphere.r = 1.f;
    liar.mType = ZtGeometry::TYPE_OBB;
    EXPECT_FALSE(self.testGeometry(&liar));
    liar.mType = ZtGeometry::TYPE_TRIANGLE;
    EXPECT_FALSE(self.testGeometry(&liar));
}

TEST(GeometryDispatchTest, SweptSphereGoesAsItsCapsule) {
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(0.f, 0.f, 0.f);
    self.mSphere.r = 0.5f;
    ZtGeomLineSweptSphere swept;
    ZtGeomCapsule capsule;
    swept.mCapsule = capsule.mCapsule = {ZtVector3(0.7f, -1.f, 0.f), ZtVector3(0.7f, 1.f, 0.f), 0.3f};
    EXPECT_TRUE(self.testGeometry(&swept));
    EXPECT_EQ(self.testGeometry(&swept), self.testGeometry(&capsule));
    Contact viaSwept = poisoned();
    Contact viaCapsule = poisoned();
    EXPECT_EQ(self.contactGeometry(&swept, &viaSwept), self.contactGeometry(&capsule, &viaCapsule));
    expectSameRecord(viaSwept, viaCapsule, "contact");
    const ZtVector3 motion(0.f, 0.f, 0.f);
    viaSwept = poisoned();
    viaCapsule = poisoned();
    EXPECT_EQ(self.sweepGeometry(&swept, &motion, &viaSwept), self.sweepGeometry(&capsule, &motion, &viaCapsule));
    expectSameRecord(viaSwept, viaCapsule, "sweep");
}

// Moving pairs: the swept sphere moves from p0 to p1 whatever otherMotion
// says.
TEST(GeometryDispatchTest, MovingSweptSphereIgnoresTheGivenOtherMotion) {
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(0.f, 0.f, 0.f);
    self.mSphere.r = 1.f;
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = {ZtVector3(10.f, 0.f, 0.f), ZtVector3(0.f, 0.f, 0.f), 1.f};
    const ZtVector3 still(0.f, 0.f, 0.f);
    const ZtVector3 away(100.f, 0.f, 0.f);

    ZtSphere moving;
    moving.pos = ZtVector3(10.f, 0.f, 0.f);
    moving.r = 1.f;
    const ZtVector3 path(-10.f, 0.f, 0.f);
    Contact directA = poisoned(), directB = poisoned();
    const bool direct =
        ZtCollision::sweepMovingSphereSphere(&self.mSphere, &moving, &still, &path, nullptr, &directA, &directB);
    ASSERT_TRUE(direct);

    Contact a = poisoned(), b = poisoned();
    EXPECT_TRUE(self.sweepMovingGeometry(&swept, &still, &away, &a, &b));
    expectSameRecord(a, directA, "this");
    expectSameRecord(b, directB, "other");
    EXPECT_EQ(a.hit, 1);
    // Had the given motion been used, the sphere would have moved away.
    Contact c = poisoned();
    EXPECT_FALSE(ZtCollision::sweepMovingSphereSphere(&self.mSphere, &moving, &still, &away, nullptr, &c, nullptr));
}

TEST(GeometryDispatchTest, MovingPairsOnlyForSpheresCapsulesAndHulls) {
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(0.f, 0.f, 0.f);
    self.mSphere.r = 1.f;
    const Scene s;
    const ZtVector3 m(0.1f, 0.f, 0.f);
    for (const ZtGeometry* other :
         std::vector<const ZtGeometry*>{&s.line, &s.segment, &s.ray, &s.plane, &s.box, &s.obb, &s.triangle,
                                        &s.planeXZ}) {
        Contact a = poisoned(), b = poisoned();
        EXPECT_FALSE(self.sweepMovingGeometry(other, &m, &m, &a, &b)) << other->mType;
        expectUntouched(a);
        expectUntouched(b);
    }
    // The sphere pair itself arrives at the moving sphere-sphere query.
    ZtSphere other = s.sphere.mSphere;
    const ZtVector3 back(-0.1f, 0.f, 0.f);
    Contact d1 = poisoned(), d2 = poisoned(), a = poisoned(), b = poisoned();
    const bool direct = ZtCollision::sweepMovingSphereSphere(&self.mSphere, &other, &m, &back, nullptr, &d1, &d2);
    EXPECT_EQ(self.sweepMovingGeometry(&s.sphere, &m, &back, &a, &b), direct);
    expectSameRecord(a, d1, "this");
    expectSameRecord(b, d2, "other");
}

// A line kind as the other shape of a cast: its own intersection runs with
// this shape's record, and the record describes the contact on the line kind.
TEST(GeometryDispatchTest, SweepAgainstALineKindExchangesRoles) {
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(5.f, 0.f, 0.f);
    self.mSphere.r = 1.f;
    ZtGeomRay ray;
    ray.mRay = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
    const ZtVector3 motion(0.f, 50.f, 0.f); // ignored by the ray

    Contact onRay = poisoned();
    Contact direct = poisoned();
    ASSERT_TRUE(ZtCollision::contactRaySphere(&ray.mRay, &self.mSphere, nullptr, &direct, nullptr));
    EXPECT_TRUE(self.sweepGeometry(&ray, &motion, &onRay));
    expectSameRecord(onRay, direct, "ray record");
    EXPECT_NEAR(onRay.t, 4.f, 1e-5f);
    EXPECT_NEAR(onRay.point.x, 4.f, 1e-5f);

    ZtGeomLineSegment segment;
    segment.mLineSegment = {ZtVector3(5.f, 5.f, 0.f), ZtVector3(5.f, -5.f, 0.f)};
    Contact onSegment = poisoned();
    EXPECT_TRUE(self.sweepGeometry(&segment, &motion, &onSegment));
    EXPECT_NEAR(onSegment.t, 4.f, 1e-4f);
    EXPECT_NEAR(onSegment.point.y, 1.f, 1e-4f);

    // Two line kinds would hand the query back and forth: no answer.
    Contact c = poisoned();
    EXPECT_FALSE(ray.sweepGeometry(&segment, &motion, &c));
    EXPECT_FALSE(segment.sweepGeometry(&ray, &motion, &c));
    expectUntouched(c);
}

TEST(GeometryDispatchTest, SweepReachesTheCastOfEachRestingKind) {
    const Scene s;
    ZtGeomSphere self;
    self.mSphere.pos = ZtVector3(-6.f, 0.1f, 0.05f);
    self.mSphere.r = 0.25f;
    const ZtVector3 motion(10.f, 0.f, 0.f);
    const ZtSphere* me = &self.mSphere;
    struct Cast {
        const char* name;
        const ZtGeometry* other;
        std::function<bool(Contact*)> direct;
    };
    const std::vector<Cast> casts = {
        {"sphere", &s.sphere,
         [&](Contact* c) {
             return ZtCollision::sweepSphereSphere(me, &s.sphere.mSphere, &motion, nullptr, c, nullptr);
         }},
        {"capsule", &s.capsule,
         [&](Contact* c) {
             return ZtCollision::sweepSphereCapsule(me, &s.capsule.mCapsule, &motion, nullptr, c, nullptr);
         }},
        {"swept", &s.swept,
         [&](Contact* c) {
             return ZtCollision::sweepSphereCapsule(me, &s.swept.mCapsule, &motion, nullptr, c, nullptr);
         }},
        {"box", &s.box,
         [&](Contact* c) { return ZtCollision::sweepSphereAABB(me, &s.box.mAABB, &motion, nullptr, c, nullptr); }},
        {"obb", &s.obb,
         [&](Contact* c) { return ZtCollision::sweepSphereOBB(me, &s.obb.mOBB, &motion, nullptr, c, nullptr); }},
        {"triangle", &s.triangle,
         [&](Contact* c) {
             return ZtCollision::sweepSphereTriangle(me, &s.triangle.mTriangle, &motion, nullptr, c, nullptr);
         }},
        {"plane", &s.plane,
         [&](Contact* c) { return ZtCollision::sweepSpherePlane(me, &s.plane.mPlane, &motion, nullptr, c, nullptr); }},
        {"planeXZ", &s.planeXZ,
         [&](Contact* c) {
             return ZtCollision::sweepSpherePlaneXZ(me, &s.planeXZ.mPlaneXZ, &motion, nullptr, c, nullptr);
         }},
    };
    for (const Cast& cast : casts) {
        SCOPED_TRACE(cast.name);
        Contact viaDispatch = poisoned();
        Contact viaFunction = poisoned();
        EXPECT_EQ(self.sweepGeometry(cast.other, &motion, &viaDispatch), cast.direct(&viaFunction));
        expectSameRecord(viaDispatch, viaFunction, "cast record");
    }
    // The solid kinds in the way are all hit.
    Contact c;
    EXPECT_TRUE(self.sweepGeometry(&s.box, &motion, &c));
    EXPECT_NEAR(c.t, 5.25f, 1e-3f);
}

// Convex hulls have no pair operations: the GJK routines answer. An
// axis-aligned box carrying the hull's kind code stands in for one.
class GeometryDispatchHullTest : public ::testing::Test {
protected:
    void SetUp() override {
        hull.mAABB = {ZtVector3(5.f, -2.f, -2.f), ZtVector3(9.f, 2.f, 2.f)};
        hull.mType = ZtGeometry::TYPE_CONVEXHULL;
        sphere.mSphere.pos = ZtVector3(0.f, 0.f, 0.f);
        sphere.mSphere.r = 1.f;
    }
    ZtGeomAABB hull;
    ZtGeomSphere sphere;
};

TEST_F(GeometryDispatchHullTest, StaticPairsGoThroughTheConvexQuery) {
    EXPECT_FALSE(sphere.testGeometry(&hull));
    Contact c = poisoned();
    EXPECT_FALSE(sphere.contactGeometry(&hull, &c));
    EXPECT_NEAR(c.distance, 4.f, 1e-3f);
    EXPECT_NEAR(c.normal.x, 1.f, 1e-4f);
    EXPECT_EQ(c.hit, 0);

    sphere.mSphere.pos = ZtVector3(4.5f, 0.f, 0.f);
    EXPECT_TRUE(sphere.testGeometry(&hull));

    // A capsule sunk skewed into the hull top: the records are those of
    // the convex query run directly.
    ZtGeomCapsule capsule;
    capsule.mCapsule = {ZtVector3(5.5f, 1.9f, -0.3f), ZtVector3(6.6f, 1.9f, 0.4f), 0.2f};
    ZtCollisionGjk gjk(ZtCollision::GJK_TOLERANCE, ZtCollision::MAX_ITERATIONS, 0.001f);
    Contact direct = poisoned();
    const bool expected = gjk.contactConvexConvex(&capsule, &hull, &direct, nullptr);
    ASSERT_TRUE(expected);
    c = poisoned();
    EXPECT_TRUE(capsule.contactGeometry(&hull, &c));
    expectSameRecord(c, direct, "hull contact");
    EXPECT_EQ(c.hit, 1);
    EXPECT_LE(c.distance, 0.f);
}

TEST_F(GeometryDispatchHullTest, SweepsGoThroughTheConvexCasts) {
    const ZtVector3 motion(10.f, 0.f, 0.f);
    Contact c = poisoned();
    EXPECT_TRUE(sphere.sweepGeometry(&hull, &motion, &c));
    EXPECT_GT(c.t, 3.87f);
    EXPECT_LT(c.t, 3.92f);
    EXPECT_EQ(c.hit, 1);

    const ZtVector3 still(0.f, 0.f, 0.f);
    const ZtVector3 toward(-10.f, 0.f, 0.f);
    Contact a = poisoned(), b = poisoned();
    EXPECT_TRUE(sphere.sweepMovingGeometry(&hull, &still, &toward, &a, &b));
    EXPECT_GT(a.t, 0.387f);
    EXPECT_LT(a.t, 0.392f);
    EXPECT_EQ(b.hit, 1);
}

TEST_F(GeometryDispatchHullTest, OnlyConvexShapesTakeTheConvexPath) {
    ZtGeomRay ray;
    ray.mRay = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(1.f, 0.f, 0.f)};
    ZtGeomPlane plane;
    plane.mPlane.normal = ZtVector3(1.f, 0.f, 0.f);
    plane.mPlane.d = -6.f;
    ZtGeomCylinder cylinder;
    cylinder.mCylinder = {ZtVector3(6.f, -1.f, 0.f), ZtVector3(6.f, 1.f, 0.f), 1.f};
    const ZtVector3 m(1.f, 0.f, 0.f);
    for (const ZtGeometry* self : std::vector<const ZtGeometry*>{&ray, &plane, &cylinder}) {
        Contact a = poisoned(), b = poisoned();
        EXPECT_FALSE(self->testGeometry(&hull)) << self->mType;
        EXPECT_FALSE(self->contactGeometry(&hull, &a));
        EXPECT_FALSE(self->sweepGeometry(&hull, &m, &a));
        EXPECT_FALSE(self->sweepMovingGeometry(&hull, &m, &m, &a, &b));
        expectUntouched(a);
        expectUntouched(b);
    }
    // A hull against a hull does.
    ZtGeomAABB other;
    other.mAABB = {ZtVector3(8.f, 0.f, 0.f), ZtVector3(10.f, 1.f, 1.f)};
    other.mType = ZtGeometry::TYPE_CONVEXHULL;
    EXPECT_TRUE(hull.testGeometry(&other));
}

TEST(GeometryDispatchTest, BoxAndCapsuleCastsReachTheirPairFunctions) {
    const Scene s;
    ZtGeomAABB box;
    box.mAABB = {ZtVector3(-6.3f, -0.2f, -0.25f), ZtVector3(-5.8f, 0.3f, 0.2f)};
    ZtGeomCapsule capsule;
    capsule.mCapsule = {ZtVector3(-6.f, -0.2f, 0.1f), ZtVector3(-5.5f, 0.4f, 0.f), 0.25f};
    const ZtVector3 motion(10.f, 0.05f, 0.f);
    const ZtAABB* b = &box.mAABB;
    const ZtCapsule* c = &capsule.mCapsule;
    struct Cast {
        const char* name;
        const ZtGeometry* self;
        const ZtGeometry* other;
        std::function<bool(Contact*)> direct;
    };
    const std::vector<Cast> casts = {
        {"box-triangle", &box, &s.triangle,
         [&](Contact* r) {
             return ZtCollision::sweepAABBTriangle(b, &s.triangle.mTriangle, &motion, nullptr, r, nullptr, 0.0001f);
         }},
        {"box-obb", &box, &s.obb,
         [&](Contact* r) { return ZtCollision::sweepAABBOBB(b, &s.obb.mOBB, &motion, nullptr, r, nullptr); }},
        {"box-box", &box, &s.box,
         [&](Contact* r) { return ZtCollision::sweepAABBAABB(b, &s.box.mAABB, &motion, nullptr, r, nullptr); }},
        {"box-capsule", &box, &s.capsule,
         [&](Contact* r) {
             return ZtCollision::sweepAABBCapsule(b, &s.capsule.mCapsule, &motion, nullptr, r, nullptr);
         }},
        {"box-sphere", &box, &s.sphere,
         [&](Contact* r) { return ZtCollision::sweepAABBSphere(b, &s.sphere.mSphere, &motion, nullptr, r, nullptr); }},
        {"box-plane", &box, &s.plane,
         [&](Contact* r) { return ZtCollision::sweepAABBPlane(b, &s.plane.mPlane, &motion, nullptr, r, nullptr); }},
        {"box-planeXZ", &box, &s.planeXZ,
         [&](Contact* r) {
             return ZtCollision::sweepAABBPlaneXZ(b, &s.planeXZ.mPlaneXZ, &motion, nullptr, r, nullptr);
         }},
        {"capsule-triangle", &capsule, &s.triangle,
         [&](Contact* r) {
             return ZtCollision::sweepCapsuleTriangle(c, &s.triangle.mTriangle, &motion, nullptr, r, nullptr);
         }},
        {"capsule-obb", &capsule, &s.obb,
         [&](Contact* r) { return ZtCollision::sweepCapsuleOBB(c, &s.obb.mOBB, &motion, nullptr, r, nullptr); }},
        {"capsule-box", &capsule, &s.box,
         [&](Contact* r) { return ZtCollision::sweepCapsuleAABB(c, &s.box.mAABB, &motion, nullptr, r, nullptr); }},
        {"capsule-capsule", &capsule, &s.capsule,
         [&](Contact* r) {
             return ZtCollision::sweepCapsuleCapsule(c, &s.capsule.mCapsule, &motion, nullptr, r, nullptr);
         }},
        {"capsule-sphere", &capsule, &s.sphere,
         [&](Contact* r) {
             return ZtCollision::sweepCapsuleSphere(c, &s.sphere.mSphere, &motion, nullptr, r, nullptr);
         }},
        // No capsule casts against planes.
        {"capsule-plane", &capsule, &s.plane, [](Contact*) { return false; }},
    };
    for (const Cast& cast : casts) {
        SCOPED_TRACE(cast.name);
        Contact viaDispatch = poisoned();
        Contact viaFunction = poisoned();
        EXPECT_EQ(cast.self->sweepGeometry(cast.other, &motion, &viaDispatch), cast.direct(&viaFunction));
        expectSameRecord(viaDispatch, viaFunction, "cast record");
    }
    Contact r;
    EXPECT_TRUE(box.sweepGeometry(&s.box, &motion, &r));
    EXPECT_NEAR(r.t, 5.3f, 0.05f); // the faces x = -5.8 and -0.5 meet
}
