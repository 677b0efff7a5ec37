// Casts of two convex shapes through their support slots: one shape moving
// against a resting one, and both moving.

#include "framework/geometry/ZtCollisionConvex.h"

#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <cmath>

using ZtCollision::Contact;

namespace {

void setSphere(ZtGeomSphere& s, const ZtVector3& c, f32 r) {
    s.mSphere.pos = c;
    s.mSphere.r = r;
}

// An axis-aligned oriented box.
void setBox(ZtGeomOBB& b, const ZtVector3& c, const ZtVector3& e) {
    b.mOBB.coord = ZtMatrix::identity();
    b.mOBB.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
    b.mOBB.extent = e;
}

Contact poisoned() {
    Contact c;
    c.set(ZtVector3(7.f, 7.f, 7.f), ZtVector3(7.f, 7.f, 7.f), 7.f, 7.f, 7);
    return c;
}

void expectMiss(const Contact& c) {
    EXPECT_EQ(c.point, ZtVector3());
    EXPECT_EQ(c.normal, ZtVector3());
    EXPECT_EQ(c.distance, 0.f);
    EXPECT_EQ(c.t, 1.f);
    EXPECT_EQ(c.hit, 0);
}

bool finite(const Contact& c) {
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z) &&
           std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z) &&
           std::isfinite(c.t) && std::isfinite(c.distance);
}

class ConvexSweepTest : public ::testing::Test {
protected:
    ZtCollisionGjk gjk{ZtCollision::GJK_TOLERANCE, ZtCollision::MAX_ITERATIONS, 0.001f};
    ZtGeomSphere sphere;
    ZtGeomOBB wall; // nearest face x = 5
    void SetUp() override {
        setSphere(sphere, ZtVector3(0.f, 0.f, 0.f), 1.f);
        setBox(wall, ZtVector3(7.f, 0.f, 0.f), ZtVector3(2.f, 3.f, 3.f));
    }
};

} // namespace

// The sphere grown by the margin comes within the tolerance of the face a
// little before its surface would touch it.
TEST_F(ConvexSweepTest, SphereMovedOntoAFace) {
    const ZtVector3 motion(10.f, 0.f, 0.f);
    Contact onA = poisoned(), onB = poisoned();
    ASSERT_TRUE(gjk.sweepConvexConvex(&sphere, &wall, &motion, &onA, &onB, true));
    EXPECT_GT(onA.t, 3.87f);
    EXPECT_LT(onA.t, 3.92f);
    EXPECT_EQ(onB.t, onA.t);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_EQ(onA.distance, 0.f);
    // A's point lies on the sphere where it stands at the moment of contact.
    EXPECT_NEAR(onA.point.x, onA.t + 1.f, 0.02f);
    EXPECT_NEAR(onA.point.y, 0.f, 0.05f);
    EXPECT_NEAR(onB.point.x, 5.f, 1e-3f);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-3f);
    EXPECT_NEAR(onB.normal.x, -1.f, 1e-3f);
}

TEST_F(ConvexSweepTest, CapsuleMovedOntoAFaceAtAnAngle) {
    ZtGeomCapsule capsule;
    capsule.mCapsule = {ZtVector3(0.f, -1.f, 0.f), ZtVector3(1.f, 1.f, 0.5f), 0.5f};
    const ZtVector3 motion(6.f, 0.f, 0.f);
    Contact onA;
    ASSERT_TRUE(gjk.sweepConvexConvex(&capsule, &wall, &motion, &onA, nullptr, true));
    // The end at x = 1 reaches x = 5 - 0.5 after 3.5, less the margin band.
    EXPECT_GT(onA.t, 3.5f - 0.13f);
    EXPECT_LT(onA.t, 3.5f);
    EXPECT_NEAR(onA.point.x, 1.f + onA.t + 0.5f, 0.05f);
    EXPECT_NEAR(onA.point.y, 1.f, 0.05f);
}

TEST_F(ConvexSweepTest, MotionAwayOrTooShortMisses) {
    for (const ZtVector3& motion : {ZtVector3(-10.f, 0.f, 0.f), ZtVector3(2.f, 0.f, 0.f), ZtVector3(0.f, 9.f, 0.f)}) {
        SCOPED_TRACE(motion.x);
        Contact onA = poisoned(), onB = poisoned();
        EXPECT_FALSE(gjk.sweepConvexConvex(&sphere, &wall, &motion, &onA, &onB, true));
        expectMiss(onA);
        expectMiss(onB);
    }
}

TEST_F(ConvexSweepTest, TouchingAtTheStartGivesTheStaticQuery) {
    setSphere(sphere, ZtVector3(3.95f, 0.3f, 0.2f), 1.f); // cores 0.05 apart
    const ZtVector3 motion(1.f, 0.f, 0.f);
    Contact onA = poisoned(), onB = poisoned();
    EXPECT_TRUE(gjk.sweepConvexConvex(&sphere, &wall, &motion, &onA, &onB, true));
    Contact directA = poisoned(), directB = poisoned();
    ZtCollisionGjk other(ZtCollision::GJK_TOLERANCE, ZtCollision::MAX_ITERATIONS, 0.001f);
    other.contactConvexConvex(&sphere, &wall, &directA, &directB);
    EXPECT_EQ(onA.point, directA.point);
    EXPECT_EQ(onA.normal, directA.normal);
    EXPECT_EQ(onA.distance, directA.distance);
    EXPECT_EQ(onA.hit, directA.hit);
    EXPECT_EQ(onB.distance, directB.distance);

    // Without the static query: the cast's own records, at time 0.
    onA = poisoned();
    onB = poisoned();
    EXPECT_TRUE(gjk.sweepConvexConvex(&sphere, &wall, &motion, &onA, &onB, false));
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_TRUE(finite(onA) && finite(onB));
}

// A motion shorter than the square root of the cast tolerance is cast along
// its own direction, so the answer belongs to the motion actually made: a
// hit within the margin band at the start, a miss where the motion falls
// short.
TEST_F(ConvexSweepTest, ShortMotionsAreCastAlongTheirOwnDirection) {
    setSphere(sphere, ZtVector3(3.85f, 0.f, 0.f), 1.f); // grown by the margin, 0.07 from the face
    const ZtVector3 toward(0.03f, 0.f, 0.f);
    Contact onA = poisoned();
    EXPECT_FALSE(gjk.sweepConvexConvex(&sphere, &wall, &toward, &onA, nullptr, true));
    expectMiss(onA);
    // The same pair moved far enough is hit a little beyond 0.03.
    const ZtVector3 further(0.5f, 0.f, 0.f);
    ASSERT_TRUE(gjk.sweepConvexConvex(&sphere, &wall, &further, &onA, nullptr, true));
    EXPECT_GT(onA.t, 0.03f);
    EXPECT_LT(onA.t, 0.08f);

    setSphere(sphere, ZtVector3(3.95f, 0.f, 0.f), 1.f); // within the band already
    onA = poisoned();
    EXPECT_TRUE(gjk.sweepConvexConvex(&sphere, &wall, &toward, &onA, nullptr, false));
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_EQ(onA.hit, 1);

    // A resting shape does not run into a box half a unit behind it along -x.
    ZtGeomOBB behind;
    setBox(behind, ZtVector3(-3.5f, 0.f, 0.f), ZtVector3(2.f, 2.f, 2.f)); // face x = -1.5
    setSphere(sphere, ZtVector3(0.f, 0.f, 0.f), 1.f);
    const ZtVector3 still(0.f, 0.f, 0.f);
    EXPECT_FALSE(gjk.sweepConvexConvex(&sphere, &behind, &still, &onA, nullptr, true));
    expectMiss(onA);
}

TEST_F(ConvexSweepTest, BothMovingMeetPartWayThroughTheStep) {
    ZtGeomSphere other;
    setSphere(other, ZtVector3(10.f, 0.f, 0.f), 1.f);
    const ZtVector3 mA(5.f, 0.f, 0.f);
    const ZtVector3 mB(-5.f, 0.f, 0.f);
    Contact onA = poisoned(), onB = poisoned();
    ASSERT_TRUE(gjk.sweepMovingConvexConvex(&sphere, &other, &mA, &mB, &onA, &onB));
    // The gap of 8 closes at 10 per step, less the margin band.
    EXPECT_GT(onA.t, 0.78f);
    EXPECT_LT(onA.t, 0.80f);
    EXPECT_EQ(onB.t, onA.t);
    EXPECT_NEAR(onA.point.x, 1.f + 5.f * onA.t, 0.02f);
    EXPECT_NEAR(onB.point.x, 9.f - 5.f * onA.t, 0.02f);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-3f);
    EXPECT_NEAR(onB.normal.x, -1.f, 1e-3f);
    EXPECT_EQ(onA.hit, 1);

    // Moving apart, or too slowly to meet.
    const ZtVector3 slowA(1.f, 0.f, 0.f);
    const ZtVector3 slowB(-1.f, 0.f, 0.f);
    EXPECT_FALSE(gjk.sweepMovingConvexConvex(&sphere, &other, &mB, &mA, &onA, &onB));
    expectMiss(onA);
    expectMiss(onB);
    EXPECT_FALSE(gjk.sweepMovingConvexConvex(&sphere, &other, &slowA, &slowB, &onA, nullptr));
}

// Equal motions: the pair never comes closer, so only a pair touching at the
// start is answered, by the static query with its own result.
TEST_F(ConvexSweepTest, EqualMotionsOnlyAnswerAtTheStart) {
    ZtGeomOBB behind;
    setBox(behind, ZtVector3(-3.5f, 0.f, 0.f), ZtVector3(2.f, 2.f, 2.f)); // half a unit behind along -x
    const ZtVector3 m(3.f, 1.f, 0.f);
    Contact onA = poisoned(), onB = poisoned();
    EXPECT_FALSE(gjk.sweepMovingConvexConvex(&sphere, &behind, &m, &m, &onA, &onB));
    expectMiss(onA);

    ZtGeomSphere touching;
    setSphere(touching, ZtVector3(2.05f, 0.f, 0.f), 1.f);
    onA = poisoned();
    onB = poisoned();
    const bool result = gjk.sweepMovingConvexConvex(&sphere, &touching, &m, &m, &onA, &onB);
    Contact directA = poisoned(), directB = poisoned();
    ZtCollisionGjk other(ZtCollision::GJK_TOLERANCE, ZtCollision::MAX_ITERATIONS, 0.001f);
    EXPECT_EQ(result, other.contactConvexConvex(&sphere, &touching, &directA, &directB));
    EXPECT_EQ(onA.distance, directA.distance);
    EXPECT_EQ(onA.hit, directA.hit);
    EXPECT_EQ(onB.t, directB.t);
}

TEST_F(ConvexSweepTest, NullRecordsAndBadMotions) {
    const ZtVector3 motion(10.f, 0.f, 0.f);
    EXPECT_TRUE(gjk.sweepConvexConvex(&sphere, &wall, &motion, nullptr, nullptr, true));
    const ZtVector3 still(0.f, 0.f, 0.f);
    EXPECT_TRUE(gjk.sweepMovingConvexConvex(&sphere, &wall, &motion, &still, nullptr, nullptr));
    const ZtVector3 nan(std::nanf(""), 0.f, 0.f);
    const ZtVector3 inf(INFINITY, 0.f, 0.f);
    Contact onA = poisoned();
    EXPECT_FALSE(gjk.sweepConvexConvex(&sphere, &wall, &nan, &onA, nullptr, true));
    expectMiss(onA);
    EXPECT_FALSE(gjk.sweepConvexConvex(&sphere, &wall, &inf, &onA, nullptr, true));
    expectMiss(onA);
}
