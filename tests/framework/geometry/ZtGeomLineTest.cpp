// The line shape's pair queries and the line-swept sphere's sweeps.

#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using ZtCollision::Contact;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

// A contact record full of marks, to see what a query writes.
Contact marked() {
    Contact c;
    c.set(v3(9, 9, 9), v3(9, 9, 9), 9.f, 9.f, 7);
    return c;
}

void expectParameterOnly(const Contact& c, bool hit, f32 t) {
    EXPECT_EQ(c.point, v3(0, 0, 0));
    EXPECT_EQ(c.normal, v3(0, 0, 0));
    EXPECT_EQ(c.distance, 0.f);
    EXPECT_NEAR(c.t, t, 1e-4f);
    EXPECT_EQ(c.hit, hit ? 1 : 0);
}

class ZtGeomLineTest : public ::testing::Test {
protected:
    void SetUp() override { line.mLine = ZtLine{v3(-10, 0, 0), v3(1, 0, 0)}; } // the x axis, from x = -10
    ZtGeomLine line;
};

TEST_F(ZtGeomLineTest, TestsAgainstEachKind) {
    const ZtSphere onAxis{{5, 0.5f, 0}, 1}, offAxis{{5, 3, 0}, 1};
    const ZtCapsule capsule{v3(0, 2, -1), v3(0, 2, 1), 2.5f};
    const ZtAABB box{v3(1, -1, -1), v3(2, 1, 1)}, highBox{v3(1, 2, -1), v3(2, 3, 1)};
    const ZtPlane wall{{1, 0, 0}, -3}, parallel{{0, 1, 0}, -1};
    const ZtTriangle crossing{v3(4, -1, -1), v3(4, 1, -1), v3(4, 0, 2)};
    const ZtLineSegment segment{v3(7, -1, 0), v3(7, 1, 0)};
    const ZtRay rayBack{v3(-50, 1, 0), v3(0, 1, 0)};
    const ZtVector3 point = v3(-100, 0, 0);
    const ZtCylinder cylinder{v3(0, -1, 0), v3(0, 1, 0), 0.5f};

    EXPECT_TRUE(line.testSphere(&onAxis));
    EXPECT_FALSE(line.testSphere(&offAxis));
    EXPECT_TRUE(line.testCapsule(&capsule));
    EXPECT_TRUE(line.testAABB(&box));
    EXPECT_FALSE(line.testAABB(&highBox));
    EXPECT_TRUE(line.testPlane(&wall));       // crosses it wherever it lies
    EXPECT_FALSE(line.testPlane(&parallel));  // parallel, one unit off
    EXPECT_TRUE(line.testTriangle(&crossing));
    EXPECT_TRUE(line.testLineSegment(&segment));
    EXPECT_FALSE(line.testRay(&rayBack));     // the ray points away from the axis
    EXPECT_TRUE(line.testPoint(&point));      // behind `from`: a line has no start
    EXPECT_TRUE(line.testCylinder(&cylinder));
    ZtLine other{v3(3, 5, 0), v3(0, -1, 0)};
    EXPECT_TRUE(line.testLine(&other));
}

TEST_F(ZtGeomLineTest, ContactsReportOnlyTheParameterAlongTheLine) {
    // Distance-based kinds: the parameter of the nearest line point.
    Contact c = marked();
    const ZtVector3 point = v3(4, 0, 0);
    EXPECT_TRUE(line.contactPoint(&point, &c));
    expectParameterOnly(c, true, 14.f);

    c = marked();
    const ZtVector3 above = v3(4, 1, 0);
    EXPECT_FALSE(line.contactPoint(&above, &c));
    expectParameterOnly(c, false, 14.f);

    c = marked();
    const ZtLineSegment segment{v3(2, -1, 0), v3(2, 1, 0)};
    EXPECT_TRUE(line.contactLineSegment(&segment, &c));
    expectParameterOnly(c, true, 12.f);

    c = marked();
    const ZtRay ray{v3(-4, 3, 0), v3(0, -1, 0)};
    EXPECT_TRUE(line.contactRay(&ray, &c));
    expectParameterOnly(c, true, 6.f);

    c = marked();
    const ZtLine other{v3(0, 0, 5), v3(0, 0, 1)};
    EXPECT_TRUE(line.contactLine(&other, &c));
    expectParameterOnly(c, true, 10.f);

    // Solid kinds: the function's own answer and parameter.
    c = marked();
    const ZtSphere sphere{{5, 0, 0}, 1};
    const bool hit = line.contactSphere(&sphere, &c);
    f32 t = -1.f;
    EXPECT_EQ(hit, ZtCollision::contactSphereLine(&sphere, &line.mLine, nullptr, &t));
    expectParameterOnly(c, hit, t);

    c = marked();
    const ZtPlane wall{{1, 0, 0}, -3};
    EXPECT_TRUE(line.contactPlane(&wall, &c));
    expectParameterOnly(c, true, 13.f);

    // A null record is accepted by every query.
    EXPECT_TRUE(line.contactPoint(&point, nullptr));
    EXPECT_TRUE(line.contactPlane(&wall, nullptr));
    EXPECT_EQ(line.contactSphere(&sphere, nullptr), hit);
}

TEST_F(ZtGeomLineTest, SweepsAreWhereTheLineCrossesTheOtherShape) {
    const ZtVector3 motion = v3(0, 100, 0); // ignored: the line is the path
    const ZtSphere sphere{{5, 0, 0}, 1};
    Contact c = marked();
    EXPECT_TRUE(line.sweepSphere(&sphere, &motion, &c));
    // Entry at x = 4, 14 along the line from x = -10.
    EXPECT_NEAR(c.t, 14.f, 1e-3f);
    EXPECT_NEAR(c.point.x, 4.f, 1e-3f);
    EXPECT_NEAR(c.point.y, 0.f, 1e-3f);

    const ZtAABB box{v3(1, -1, -1), v3(2, 1, 1)};
    c = marked();
    EXPECT_TRUE(line.sweepAABB(&box, &motion, &c));
    EXPECT_NEAR(c.t, 11.f, 1e-3f);
    const ZtAABB highBox{v3(1, 2, -1), v3(2, 3, 1)};
    EXPECT_FALSE(line.sweepAABB(&highBox, &motion, nullptr));

    const ZtPlane wall{{1, 0, 0}, -3};
    c = marked();
    EXPECT_TRUE(line.sweepPlane(&wall, nullptr, &c));
    EXPECT_NEAR(c.t, 13.f, 1e-4f);
    EXPECT_NEAR(c.point.x, 3.f, 1e-4f);
}

// The swept sphere's sweeps equal the sphere casts from p0 by p1 - p0, with
// whatever motion the caller passes.
TEST(ZtGeomLineSweptSphereTest, SweepsCastTheSphereAlongTheRecord) {
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = ZtCapsule{v3(-10, 0, 0), v3(10, 0, 0), 1};
    const ZtSphere ball{{0, 0.5f, 0}, 1};
    const ZtVector3 ignored = v3(0, -1000, 0);
    Contact c = marked();
    ASSERT_TRUE(swept.sweepSphere(&ball, &ignored, &c));
    // The centres touch at distance 2: centre x = -sqrt(4 - 0.25), travelled
    // 10 - sqrt(3.75).
    EXPECT_NEAR(c.t, 10.f - std::sqrt(3.75f), 1e-3f);

    const ZtAABB box{v3(3, -1, -1), v3(4, 1, 1)};
    c = marked();
    ASSERT_TRUE(swept.sweepAABB(&box, &ignored, &c));
    EXPECT_NEAR(c.t, 12.f, 1e-3f); // the sphere's front reaches x = 3

    const ZtPlane wall{{-1, 0, 0}, 6}; // x = 6, facing the sphere
    c = marked();
    ASSERT_TRUE(swept.sweepPlane(&wall, &ignored, &c));
    EXPECT_NEAR(c.t, 15.f, 1e-3f);

    // Far off the path: no hit.
    const ZtSphere away{{0, 10, 0}, 1};
    EXPECT_FALSE(swept.sweepSphere(&away, &ignored, nullptr));

    // Random pairs agree with the direct cast.
    std::mt19937 rng(1140);
    std::uniform_real_distribution<f32> u(-5.f, 5.f);
    for (int i = 0; i < 100; ++i) {
        swept.mCapsule = ZtCapsule{v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), std::fabs(u(rng)) * 0.3f};
        const ZtCapsule other{v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), std::fabs(u(rng)) * 0.3f};
        const ZtSphere s{{swept.mCapsule.p0.x, swept.mCapsule.p0.y, swept.mCapsule.p0.z}, swept.mCapsule.r};
        const ZtVector3 m = swept.mCapsule.p1 - swept.mCapsule.p0;
        Contact want, got;
        const bool direct = ZtCollision::sweepSphereCapsule(&s, &other, &m, nullptr, &want, nullptr);
        EXPECT_EQ(swept.sweepCapsule(&other, &ignored, &got), direct) << i;
        if (direct) {
            EXPECT_EQ(got.t, want.t);
            EXPECT_EQ(got.point, want.point);
        }
    }
}

} // namespace
