// Cone and horizontal rectangle values.

#include "framework/ZtMath.h"
#include "framework/ZtShapeValues.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(ZtShapeValuesTest, ConeFromApexBaseAndAngle) {
    // Apex 4 above the base centre, opening angle 90 degrees: radius 4.
    const ZtCone cone(ZtVector3(1.f, 5.f, 2.f), ZtVector3(1.f, 1.f, 2.f), 1.5707964f);
    EXPECT_EQ(cone.x0, 1.f);
    EXPECT_EQ(cone.y0, 1.f);
    EXPECT_EQ(cone.z0, 2.f);
    EXPECT_NEAR(cone.r0, 4.f, 1e-5f);
    EXPECT_EQ(cone.x1, 1.f);
    EXPECT_EQ(cone.y1, 5.f);
    EXPECT_EQ(cone.z1, 2.f);
    EXPECT_EQ(cone.r1, 0.f);
    // Angle 0 is a line.
    EXPECT_EQ(ZtCone(ZtVector3(0.f, 3.f, 0.f), ZtVector3(), 0.f).r0, 0.f);
}

TEST(ZtShapeValuesTest, RectangleCentreAndSizeComeFromOppositeCorners) {
    ZtRect3dXZ rect;
    ZtMath::makeRectXZ(&rect.corner[0][0], -3.f, 8.f, 10.f, 4.f, 2.5f);
    f32 centre[2];
    f32 size[2];
    rect.getCenter(centre);
    rect.getSize(size);
    EXPECT_EQ(centre[0], -3.f);
    EXPECT_EQ(centre[1], 8.f);
    EXPECT_EQ(size[0], 10.f);
    EXPECT_EQ(size[1], 4.f);
    EXPECT_EQ(rect.height, 2.5f);

    // Only the first and the opposite corner count.
    rect.corner[1][0] = 100.f;
    rect.corner[2][1] = -100.f;
    rect.corner[3][0] = 1.f;
    rect.getCenter(centre);
    rect.getSize(size);
    EXPECT_EQ(centre[0], -3.5f);
    EXPECT_EQ(size[0], 9.f);
}
