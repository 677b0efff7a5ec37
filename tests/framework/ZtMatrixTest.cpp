#include "framework/ZtMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr f32 kHalfPi = 1.5707964f;

void expectMatrixNear(const ZtMatrix& actual, const f32 (&expected)[4][4], f32 tolerance = 1e-6f) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "m" << r << c;
    }
}

void expectMatrixNear(const ZtMatrix& actual, const ZtMatrix& expected, f32 tolerance = 1e-5f) {
    expectMatrixNear(actual, expected.m, tolerance);
}

ZtVector4 point(f32 x, f32 y, f32 z) { return {x, y, z, 1.f}; }

// Elementary rotations in the row-vector convention, built independently of
// the code under test.
ZtMatrix rotX(f32 a) {
    ZtMatrix r = ZtMatrix::identity();
    r.m[1][1] = std::cos(a);
    r.m[1][2] = std::sin(a);
    r.m[2][1] = -std::sin(a);
    r.m[2][2] = std::cos(a);
    return r;
}
ZtMatrix rotY(f32 a) {
    ZtMatrix r = ZtMatrix::identity();
    r.m[0][0] = std::cos(a);
    r.m[0][2] = -std::sin(a);
    r.m[2][0] = std::sin(a);
    r.m[2][2] = std::cos(a);
    return r;
}
ZtMatrix rotZ(f32 a) {
    ZtMatrix r = ZtMatrix::identity();
    r.m[0][0] = std::cos(a);
    r.m[0][1] = std::sin(a);
    r.m[1][0] = -std::sin(a);
    r.m[1][1] = std::cos(a);
    return r;
}
ZtMatrix rotAxis(int axis, f32 a) { return axis == 0 ? rotX(a) : axis == 1 ? rotY(a) : rotZ(a); }
f32 component(const ZtVector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

TEST(ZtMatrixTest, MultiplyAppliesTheLeftMatrixFirst) {
    ZtMatrix translate = ZtMatrix::identity();
    translate.m[3][0] = 1.f;
    translate.m[3][1] = 2.f;
    translate.m[3][2] = 3.f;
    ZtMatrix scale = ZtMatrix::identity();
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 2.f;

    // Translate then scale: the origin goes to (1,2,3), then (2,4,6).
    const ZtVector4 a = (translate * scale).transform(point(0, 0, 0));
    EXPECT_EQ(a, ZtVector4(2, 4, 6, 1));
    // Scale then translate: the origin stays, then (1,2,3).
    const ZtVector4 b = (scale * translate).transform(point(0, 0, 0));
    EXPECT_EQ(b, ZtVector4(1, 2, 3, 1));
    // A point: (1,1,1) -> (2,3,4) -> (4,6,8).
    EXPECT_EQ((translate * scale).transform(point(1, 1, 1)), ZtVector4(4, 6, 8, 1));
}

TEST(ZtMatrixTest, InverseUndoesTheTransform) {
    // Hand case: scale by 2, then translate by (4, -2, 6); the inverse
    // scales by 1/2 with translation (-2, 1, -3).
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2.f;
    m.m[3][0] = 4.f;
    m.m[3][1] = -2.f;
    m.m[3][2] = 6.f;
    ZtMatrix inv;
    ASSERT_TRUE(inv.inverse(m));
    const f32 expected[4][4] = {{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}, {-2, 1, -3, 1}};
    expectMatrixNear(inv, expected);

    // A general transform, and in place.
    ZtMatrix g;
    g.setEulerXYZ({0.3f, -1.1f, 2.0f}, {5, -7, 9});
    g.m[1][1] *= 3.f;
    ZtMatrix gi = g;
    ASSERT_TRUE(gi.inverse(gi));
    expectMatrixNear(g * gi, ZtMatrix::identity());
    expectMatrixNear(gi * g, ZtMatrix::identity());
}

TEST(ZtMatrixTest, SingularMatrixHasNoInverse) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[2][0] = m.m[2][1] = m.m[2][2] = 0.f; // flattens z
    ZtMatrix inv;
    inv.m[0][0] = 9.f;
    EXPECT_FALSE(inv.inverse(m));
    EXPECT_EQ(inv, ZtMatrix::identity());
}

TEST(ZtMatrixTest, PerspectiveFovRightHanded) {
    ZtMatrix m;
    m.perspectiveFovRH(1.f, 101.f, kHalfPi, 1.f);
    // fov 90 degrees: 1 / tan(45 degrees) = 1; f/(n-f) = n f/(n-f) = -1.01.
    const f32 expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.01f, -1}, {0, 0, -1.01f, 0}};
    expectMatrixNear(m, expected);

    m.perspectiveFovRH(1.f, 101.f, kHalfPi, 2.f);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.f, 1e-6f);

    // 60 degrees vertical: 1 / tan(30 degrees) = sqrt(3).
    m.perspectiveFovRHScaled(1.f, 101.f, kPi / 3, 2.f, 2.f, 3.f);
    EXPECT_NEAR(m.m[1][1], std::sqrt(3.f) * 3.f, 1e-5f);
    EXPECT_NEAR(m.m[0][0], std::sqrt(3.f) / 2.f * 2.f, 1e-5f);
    EXPECT_NEAR(m.m[2][2], -1.01f, 1e-6f);
}

// Every projection maps its near plane to depth 0 and its far plane to 1;
// right-handed ones look down -z, left-handed ones down +z.
TEST(ZtMatrixTest, ProjectionsMapNearToZeroAndFarToOne) {
    const f32 n = 2.f, f = 50.f;
    struct Case {
        const char* name;
        ZtMatrix m;
        f32 forward; // sign of z in front of the viewer
    };
    Case cases[6] = {{"perspectiveFovRH", {}, -1}, {"perspectiveFovLH", {}, 1}, {"perspectiveRH", {}, -1},
                     {"perspectiveLH", {}, 1},     {"orthoRH", {}, -1},         {"orthoLH", {}, 1}};
    cases[0].m.perspectiveFovRH(n, f, 1.f, 1.5f);
    cases[1].m.perspectiveFovLH(n, f, 1.f, 1.5f);
    cases[2].m.perspectiveRH(4.f, 3.f, n, f);
    cases[3].m.perspectiveLH(4.f, 3.f, n, f);
    cases[4].m.orthoRH(4.f, 3.f, n, f);
    cases[5].m.orthoLH(4.f, 3.f, n, f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZtVector4 nearP = c.m.transform(point(0, 0, c.forward * n));
        const ZtVector4 farP = c.m.transform(point(0, 0, c.forward * f));
        EXPECT_NEAR(nearP.z / nearP.w, 0.f, 1e-6f);
        EXPECT_NEAR(farP.z / farP.w, 1.f, 1e-6f);
        EXPECT_GT(nearP.w, 0.f);
    }
    // The size forms put the edge of the near rectangle on the screen edge.
    const ZtVector4 corner = cases[2].m.transform(point(2.f, 1.5f, -n));
    EXPECT_NEAR(corner.x / corner.w, 1.f, 1e-6f);
    EXPECT_NEAR(corner.y / corner.w, 1.f, 1e-6f);
    const ZtVector4 orthoCorner = cases[4].m.transform(point(2.f, -1.5f, -n));
    EXPECT_NEAR(orthoCorner.x, 1.f, 1e-6f);
    EXPECT_NEAR(orthoCorner.y, -1.f, 1e-6f);
    EXPECT_EQ(orthoCorner.w, 1.f);
}

TEST(ZtMatrixTest, LookAtRightHandedHandCase) {
    // Eye at (3,2,0) looking at (0,2,0), up +y: forward z = (-1,0,0),
    // x = up x z = (0,0,1), y = z x x = (0,1,0). Columns -x, y, -z;
    // row 3 = (x.eye, -(y.eye), z.eye) = (0, -2, -3).
    ZtMatrix m;
    m.lookAtRH({3, 2, 0}, {0, 2, 0}, {0, 1, 0});
    const f32 expected[4][4] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, -2, -3, 1}};
    expectMatrixNear(m, expected);

    // The eye goes to the origin, the target 3 units down -z, a point on
    // the camera's right (-z in the world here) to +x.
    EXPECT_EQ(m.transform(point(3, 2, 0)), ZtVector4(0, 0, 0, 1));
    EXPECT_EQ(m.transform(point(0, 2, 0)), ZtVector4(0, 0, -3, 1));
    EXPECT_EQ(m.transform(point(3, 2, -1)), ZtVector4(1, 0, 0, 1));
    EXPECT_EQ(m.transform(point(3, 3, 0)), ZtVector4(0, 1, 0, 1));

    // The inverse (camera to world) has the eye in row 3.
    ZtMatrix inv;
    ASSERT_TRUE(inv.inverse(m));
    EXPECT_NEAR(inv.m[3][0], 3.f, 1e-6f);
    EXPECT_NEAR(inv.m[3][1], 2.f, 1e-6f);
    EXPECT_NEAR(inv.m[3][2], 0.f, 1e-6f);
}

TEST(ZtMatrixTest, LookAtLeftHandedLooksDownPlusZ) {
    ZtMatrix m;
    m.lookAtLH({3, 2, 0}, {0, 2, 0}, {0, 1, 0});
    // Columns x, y, z = (0,0,1), (0,1,0), (-1,0,0); row 3 = -(x.eye, y.eye, z.eye).
    const f32 expected[4][4] = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, -2, 3, 1}};
    expectMatrixNear(m, expected);
    EXPECT_EQ(m.transform(point(0, 2, 0)), ZtVector4(0, 0, 3, 1));

    // Unnormalised inputs give the same matrix.
    ZtMatrix scaled;
    scaled.lookAtLH({3, 2, 0}, {-40, 2, 0}, {0, 7, 0});
    expectMatrixNear(scaled, expected);
}

TEST(ZtMatrixTest, ReflectInAPlane) {
    // 2y - 4 = 0 is the plane y = 2; normalised n = (0,1,0), d = -2.
    ZtMatrix m;
    m.reflect({0, 2, 0, -4});
    const f32 expected[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 4, 0, 1}};
    expectMatrixNear(m, expected);
    EXPECT_EQ(m.transform(point(1, 5, 3)), ZtVector4(1, -1, 3, 1));

    // A tilted plane x + y = 0: (1, 0, 0) -> (0, -1, 0).
    m.reflect({1, 1, 0, 0});
    const ZtVector4 p = m.transform(point(1, 0, 0));
    EXPECT_NEAR(p.x, 0.f, 1e-6f);
    EXPECT_NEAR(p.y, -1.f, 1e-6f);

    // A degenerate normal is left as it is: the identity.
    m.reflect({0, 0, 0, 5});
    EXPECT_EQ(m, ZtMatrix::identity());
}

TEST(ZtMatrixTest, SetEulerXYZAppliesXThenYThenZ) {
    ZtMatrix m;
    m.setEulerXYZ({kHalfPi, 0, kHalfPi}, {10, 20, 30});
    // (0,1,0): x turns it to (0,0,1), z leaves it. (1,0,0): x leaves it, z
    // turns it to (0,1,0). Then the translation.
    const ZtVector4 a = m.transform(point(0, 1, 0));
    EXPECT_NEAR(a.x, 10.f, 1e-5f);
    EXPECT_NEAR(a.y, 20.f, 1e-5f);
    EXPECT_NEAR(a.z, 31.f, 1e-5f);
    const ZtVector4 b = m.transform(point(1, 0, 0));
    EXPECT_NEAR(b.x, 10.f, 1e-5f);
    EXPECT_NEAR(b.y, 21.f, 1e-5f);
    EXPECT_NEAR(b.z, 30.f, 1e-5f);
    EXPECT_EQ(m.m[0][3], 0.f);
    EXPECT_EQ(m.m[3][3], 1.f);

    // It equals the product of the elementary rotations.
    const ZtVector3 angles(0.4f, -0.7f, 2.2f);
    m.setEulerXYZ(angles, {});
    expectMatrixNear(m, rotX(angles.x) * rotY(angles.y) * rotZ(angles.z), 1e-6f);
}

TEST(ZtMatrixTest, MulEulerXYZAppendsTheRotation) {
    ZtMatrix base;
    base.setEulerXYZ({0.1f, 0.2f, 0.3f}, {1, 2, 3});
    ZtMatrix e;
    e.setEulerXYZ({-0.5f, 0.9f, 1.3f}, {-4, 5, 6});
    ZtMatrix m = base;
    m.mulEulerXYZ({-0.5f, 0.9f, 1.3f}, {-4, 5, 6});
    expectMatrixNear(m, base * e, 1e-6f);
}

TEST(ZtMatrixTest, GetEulerXYZInvertsSetEulerXYZ) {
    for (const ZtVector3& a : {ZtVector3(0.3f, -1.2f, 2.9f), ZtVector3(-3.0f, 1.5f, -0.2f), ZtVector3(0, 0, 0),
                               ZtVector3(1.f, -0.01f, -1.f)}) {
        ZtMatrix m;
        m.setEulerXYZ(a, {7, 8, 9});
        const ZtVector3 r = m.getEulerXYZ();
        EXPECT_NEAR(r.x, a.x, 2e-5f);
        EXPECT_NEAR(r.y, a.y, 2e-5f);
        EXPECT_NEAR(r.z, a.z, 2e-5f);
        EXPECT_EQ(r.w, 0.f);
        EXPECT_EQ(m.getEulerXYZAngleY(), r.y);
    }
}

// One getter per application order; axes 0 = x, 1 = y, 2 = z.
struct EulerOrder {
    const char* name;
    int axis[3];
    ZtVector3 (ZtMatrix::*get)() const;
    f32 (ZtMatrix::*getY)() const;
};

const EulerOrder kOrders[] = {
    {"XYZ", {0, 1, 2}, &ZtMatrix::getEulerXYZ, &ZtMatrix::getEulerXYZAngleY},
    {"XZY", {0, 2, 1}, &ZtMatrix::getEulerXZY, &ZtMatrix::getEulerXZYAngleY},
    {"YXZ", {1, 0, 2}, &ZtMatrix::getEulerYXZ, &ZtMatrix::getEulerYXZAngleY},
    {"YZX", {1, 2, 0}, &ZtMatrix::getEulerYZX, &ZtMatrix::getEulerYZXAngleY},
    {"ZYX", {2, 1, 0}, &ZtMatrix::getEulerZYX, &ZtMatrix::getEulerZYXAngleY},
    {"ZXY", {2, 0, 1}, &ZtMatrix::getEulerZXY, &ZtMatrix::getEulerZXYAngleY},
};

void PrintTo(const EulerOrder& o, std::ostream* os) { *os << o.name; }

class ZtMatrixEulerTest : public ::testing::TestWithParam<EulerOrder> {
protected:
    // The rotation about the order's axes by the angles (x, y, z).
    static ZtMatrix compose(const EulerOrder& o, const ZtVector3& angles) {
        return rotAxis(o.axis[0], component(angles, o.axis[0])) * rotAxis(o.axis[1], component(angles, o.axis[1])) *
               rotAxis(o.axis[2], component(angles, o.axis[2]));
    }
};

TEST_P(ZtMatrixEulerTest, RecoversTheAnglesOfItsOrder) {
    const EulerOrder& o = GetParam();
    // Angles by role (first, middle, last); the middle one inside
    // (-pi/2, pi/2), where the decomposition is unique.
    const f32 samples[][3] = {{0.3f, -1.2f, 2.9f}, {-2.5f, 0.8f, -0.4f}, {3.0f, 0.05f, -3.0f}, {0, 0, 0},
                              {-0.6f, -1.5f, 1.7f}, {1.9f, 1.4f, -2.2f}};
    for (const f32(&roles)[3] : samples) {
        SCOPED_TRACE(testing::Message() << roles[0] << " " << roles[1] << " " << roles[2]);
        ZtVector3 angles;
        for (int k = 0; k < 3; ++k) (o.axis[k] == 0 ? angles.x : o.axis[k] == 1 ? angles.y : angles.z) = roles[k];
        const ZtMatrix m = compose(o, angles);
        const ZtVector3 r = (m.*o.get)();
        EXPECT_NEAR(r.x, angles.x, 3e-5f);
        EXPECT_NEAR(r.y, angles.y, 3e-5f);
        EXPECT_NEAR(r.z, angles.z, 3e-5f);
        EXPECT_EQ(r.w, 0.f);
        EXPECT_EQ((m.*o.getY)(), r.y);
    }
    // The other orders' getters do not recover these angles.
    const ZtVector3 a(0.3f, -1.2f, 0.9f);
    const ZtMatrix m = compose(o, a);
    for (const EulerOrder& other : kOrders) {
        if (other.get == o.get) continue;
        SCOPED_TRACE(other.name);
        const ZtVector3 wrong = (m.*other.get)();
        EXPECT_GT(std::fabs(wrong.x - a.x) + std::fabs(wrong.y - a.y) + std::fabs(wrong.z - a.z), 1e-2f);
    }
}

TEST_P(ZtMatrixEulerTest, GimbalLockGivesTheFirstAngleAndZeroLast) {
    const EulerOrder& o = GetParam();
    for (f32 middle : {kHalfPi, -kHalfPi}) {
        for (f32 first : {0.7f, -2.0f}) {
            SCOPED_TRACE(testing::Message() << middle << " " << first);
            ZtVector3 angles;
            (o.axis[0] == 0 ? angles.x : o.axis[0] == 1 ? angles.y : angles.z) = first;
            (o.axis[1] == 0 ? angles.x : o.axis[1] == 1 ? angles.y : angles.z) = middle;
            ZtMatrix m = compose(o, angles);
            // Push the pivot onto +-1 exactly (and once a rounding step past).
            const int pr = o.axis[0], pc = o.axis[2];
            const f32 pivot = m.m[pr][pc];
            ASSERT_NEAR(std::fabs(pivot), 1.f, 1e-6f);
            for (f32 forced : {std::copysign(1.f, pivot), std::copysign(1.0000001f, pivot)}) {
                m.m[pr][pc] = forced;
                const ZtVector3 r = (m.*o.get)();
                EXPECT_EQ(component(r, o.axis[2]), 0.f);
                EXPECT_EQ(std::fabs(component(r, o.axis[1])), 1.5707964f);
                EXPECT_NEAR(component(r, o.axis[1]), middle, 1e-6f);
                EXPECT_NEAR(component(r, o.axis[0]), first, 1e-5f);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, ZtMatrixEulerTest, ::testing::ValuesIn(kOrders),
                         [](const testing::TestParamInfo<EulerOrder>& info) { return std::string(info.param.name); });

TEST(ZtMatrixTest, LerpEndsGiveTheInputs) {
    ZtMatrix a, b;
    a.setEulerXYZ({0.2f, 0.5f, -0.3f}, {1, 2, 3});
    b.setEulerXYZ({-1.0f, 0.1f, 0.8f}, {-4, 0, 8});
    ZtMatrix r;
    r.lerp(a, b, 1.f);
    expectMatrixNear(r, a);
    r.lerp(a, b, 0.f);
    expectMatrixNear(r, b);
}

TEST(ZtMatrixTest, LerpBlendsAxesTranslationAndScale) {
    // Identity and a quarter turn about y, both scaled: halfway is an eighth
    // turn with the mean scale and the mean translation.
    ZtMatrix a = ZtMatrix::identity();
    for (int i = 0; i < 3; ++i) a.m[i][i] = 2.f;
    a.m[3][0] = 10.f;
    ZtMatrix b = rotY(kHalfPi);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) b.m[r][c] *= 4.f;
    b.m[3][2] = 6.f;

    ZtMatrix r;
    r.lerp(a, b, 0.5f);
    ZtMatrix expected = rotY(kPi / 4);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) expected.m[i][c] *= 3.f;
    expected.m[3][0] = 5.f;
    expected.m[3][2] = 3.f;
    expectMatrixNear(r, expected);

    // t weights a: at 0.75 the angle is a quarter of the way to b.
    r.lerp(ZtMatrix::identity(), rotY(kHalfPi), 0.75f);
    const ZtVector3 angles = r.getEulerXYZ();
    EXPECT_NEAR(angles.y, std::atan2(0.25f, 0.75f), 1e-5f);
}

TEST(ZtMatrixTest, LerpKeepsRowsOrthogonal) {
    ZtMatrix a, b;
    a.setEulerXYZ({0.9f, -0.4f, 1.7f}, {});
    b.setEulerXYZ({-0.3f, 1.2f, -2.1f}, {});
    ZtMatrix r;
    r.lerp(a, b, 0.3f);
    const ZtVector4 r0 = r.getRow(0), r1 = r.getRow(1), r2 = r.getRow(2);
    EXPECT_NEAR(r0.dot(r1), 0.f, 1e-5f);
    EXPECT_NEAR(r1.dot(r2), 0.f, 1e-5f);
    EXPECT_NEAR(r0.dot(r2), 0.f, 1e-5f);
    EXPECT_NEAR(r0.length(), 1.f, 1e-5f);
    EXPECT_EQ(r1.w, 0.f);
    EXPECT_EQ(r2.w, 0.f);
    // Right-handed: row0 x row1 = row2.
    const ZtVector3 z = ZtVector3(r0.x, r0.y, r0.z).cross({r1.x, r1.y, r1.z});
    EXPECT_NEAR(z.x, r2.x, 1e-5f);
    EXPECT_NEAR(z.y, r2.y, 1e-5f);
    EXPECT_NEAR(z.z, r2.z, 1e-5f);
}

} // namespace
