#include "model/uCoord.h"

#include "model/ModelMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A creatable coordinate unit.
class Coord : public uCoord {
public:
    Coord() { setBeFlag(STATE_ACTIVE); }
};

ZtMatrix rot(u32 axis, f32 a) {
    const f32 c = std::cos(a), s = std::sin(a);
    ZtMatrix m = ZtMatrix::identity();
    const u32 i = (axis + 1) % 3, j = (axis + 2) % 3;
    m.m[i][i] = c, m.m[i][j] = s, m.m[j][i] = -s, m.m[j][j] = c;
    return m;
}

// The rotation of an order multiplied out from the single-axis rotations.
ZtMatrix orderMatrix(u32 order, f32 x, f32 y, f32 z) {
    static const u32 axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const f32 a[3] = {x, y, z};
    ZtMatrix m = ZtMatrix::identity();
    for (u32 k = 0; k < 3; ++k) m = m * rot(axes[order][k], a[axes[order][k]]);
    return m;
}

ZtMatrix quatMatrix(const ZtVector4& q) {
    ZtMatrix m;
    zmodel::quatToMatrix(&m, q, {});
    return m;
}

void expectRotation(const ZtMatrix& a, const ZtMatrix& b, f32 tol, const char* what) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << what << " m" << r << c;
}

void expectMatrix(const ZtMatrix& a, const ZtMatrix& b, f32 tol) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "m" << r << c;
}

} // namespace

TEST(uCoordTest, EveryOrderMatchesTheSingleAxisProduct) {
    const f32 angles[][3] = {{0.3f, -0.7f, 1.1f}, {-2.5f, 0.2f, 0.9f}, {1.4f, 1.2f, -3.0f}, {0.f, 0.f, 0.f}};
    for (u32 order = 0; order < 6; ++order) {
        for (const auto& a : angles) {
            Coord c;
            c.mOrder = u16(order);
            c.setAngle({a[0], a[1], a[2], 99.f});
            EXPECT_GE(c.mQuat.w, 0.f);
            const ZtMatrix expected = orderMatrix(order, a[0], a[1], a[2]);
            expectRotation(quatMatrix(c.mQuat), expected, 2e-6f, "setAngle");
            // The Euler view reproduces the same rotation.
            ZtVector4 back;
            c.getAngle(back);
            EXPECT_EQ(back.w, 0.f);
            expectRotation(orderMatrix(order, back.x, back.y, back.z), expected, 5e-6f, "getAngle");
            EXPECT_EQ(c.getAngleY(), back.y);
        }
    }
}

TEST(uCoordTest, GimbalRowsKeepTheRotation) {
    // The key element of each order exactly +-1: the middle angle is +-pi/2.
    struct Case {
        u16 order;
        f32 x, y, z;
    };
    const f32 h = 1.5707964f;
    const Case cases[] = {{0, 0.4f, -h, 0.f}, {0, 0.4f, h, 0.f},  {1, 0.3f, 0.f, h},  {1, 0.3f, 0.f, -h},
                          {2, h, 0.6f, 0.f},  {2, -h, 0.6f, 0.f}, {3, 0.f, 0.5f, -h}, {3, 0.f, 0.5f, h},
                          {4, -h, 0.f, 0.7f}, {4, h, 0.f, 0.7f},  {5, 0.f, h, 0.2f},  {5, 0.f, -h, 0.2f}};
    for (const Case& k : cases) {
        Coord c;
        c.mOrder = k.order;
        const ZtMatrix m = orderMatrix(k.order, k.x, k.y, k.z);
        // The rotation, stretched by a few ulps so that its key element
        // reaches the gimbal row (|s| >= 1) despite rounding.
        c.mQuat = zmodel::matrixToQuat(m) * 1.0000003f;
        static const u32 key[6][2] = {{0, 2}, {0, 1}, {1, 2}, {1, 0}, {2, 1}, {2, 0}};
        const ZtMatrix q = quatMatrix(c.mQuat);
        ASSERT_GE(std::fabs(q.m[key[k.order][0]][key[k.order][1]]), 1.f) << k.order;
        ZtVector4 a;
        c.getAngle(a);
        expectRotation(orderMatrix(k.order, a.x, a.y, a.z), m, 1e-5f, "gimbal");
    }
    // Order 0 with m02 exactly 1: y = -pi/2, z = 0, the rest in x.
    Coord c;
    c.mOrder = 0;
    c.mQuat = {0.f, -0.70710683f, 0.f, 0.70710683f};
    ASSERT_GE(quatMatrix(c.mQuat).m[0][2], 1.f);
    ZtVector4 a;
    c.getAngle(a);
    EXPECT_FLOAT_EQ(a.y, -h);
    EXPECT_EQ(a.z, 0.f);
}

TEST(uCoordTest, AngleYAndOrdersOutOfRange) {
    Coord c;
    EXPECT_EQ(c.mOrder, 4);
    for (f32 a : {-3.1f, -1.f, 0.5f, 2.f, 3.1f}) {
        c.setAngle({0.f, a, 0.f, 0.f});
        EXPECT_NEAR(c.getAngleY(), a, 2e-6f);
        EXPECT_NEAR(std::fabs(c.mQuat.y), std::fabs(std::sin(a / 2)), 1e-6f);
    }
    c.setAngle({0.f, 3.1415927f, 0.f, 0.f});
    EXPECT_GE(c.mQuat.w, 0.f);
    c.mOrder = 6;
    c.setAngle({1.f, 1.f, 1.f, 0.f});
    EXPECT_EQ(c.mQuat, ZtVector4(0.f, 0.f, 0.f, 1.f));
    c.mQuat = {0.3f, 0.4f, 0.f, 0.866f};
    ZtVector4 a;
    EXPECT_EQ(c.getAngle(a), ZtVector4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(c.getAngleY(), 0.f);
    // setAngleY keeps x and z as the table re-derives them.
    c.mOrder = 4;
    c.setAngle({0.2f, 0.1f, -0.3f, 0.f});
    c.setAngleY(0.9f);
    c.getAngle(a);
    EXPECT_NEAR(a.x, 0.2f, 1e-5f);
    EXPECT_NEAR(a.y, 0.9f, 1e-5f);
    EXPECT_NEAR(a.z, -0.3f, 1e-5f);
}

TEST(uCoordTest, WorldMatrixIsScaleTimesLocalTimesParent) {
    Coord parent;
    parent.setAngle({0.3f, 0.8f, -0.2f, 0.f});
    parent.mPos = {5.f, -1.f, 2.f, 0.f};
    parent.mScale = {2.f, 2.f, 2.f, 0.f};
    parent.calcLocalMatrix();
    parent.updateWorldMatrix();
    Coord child;
    child.setAngle({-0.5f, 0.1f, 0.4f, 0.f});
    child.mPos = {1.f, 2.f, 3.f, 0.f};
    child.mScale = {1.f, 3.f, 0.5f, 0.f};
    child.setParent(&parent, -1);
    ZtMatrix L;
    zmodel::quatToMatrix(&L, child.mQuat, child.mPos);
    ZtMatrix S = ZtMatrix::identity();
    S.m[0][0] = 1.f, S.m[1][1] = 3.f, S.m[2][2] = 0.5f;
    const ZtMatrix LP = L * parent.mWmat;
    struct Case {
        u16 flags;
        ZtMatrix expected;
    };
    ZtMatrix reset = LP, normal = LP, lengths = LP;
    for (u32 r = 0; r < 3; ++r) {
        f32 len = 0.f;
        for (u32 c = 0; c < 4; ++c) len += LP.m[r][c] * LP.m[r][c];
        len = std::sqrt(len);
        for (u32 c = 0; c < 4; ++c) {
            reset.m[r][c] = r == c ? 1.f : 0.f;
            normal.m[r][c] = LP.m[r][c] / len;
            lengths.m[r][c] = r == c ? len : 0.f;
        }
    }
    const Case cases[] = {{0, S * reset}, {1, S * normal}, {2, S * lengths}, {3, S * LP}, {4, S * LP}, {65535, S * LP}};
    for (const Case& k : cases) {
        child.mParentFlags = k.flags;
        child.calcLocalMatrix();
        child.updateWorldMatrix();
        SCOPED_TRACE(k.flags);
        expectMatrix(child.mWmat, k.expected, 2e-5f);
    }
    // Flags 1 under a parent scaled by 2: the axes have the child's own scale.
    child.mParentFlags = 1;
    child.updateWorldMatrix();
    for (u32 r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(child.mWmat.getRow(r).dot(child.mWmat.getRow(r))), r == 0 ? 1.f : (r == 1 ? 3.f : 0.5f),
                    1e-5f);
    // A joint number under a plain coordinate unit follows its world matrix.
    child.mParentFlags = 3;
    child.mParentNo = 5;
    child.updateWorldMatrix();
    expectMatrix(child.mWmat, S * LP, 2e-5f);
}

TEST(uCoordTest, TranslateAndAKilledParent) {
    Coord parent;
    parent.mPos = {10.f, 0.f, 0.f, 0.f};
    parent.calcLocalMatrix();
    parent.updateWorldMatrix();
    Coord child;
    child.mPos = {1.f, 0.f, 0.f, 0.f};
    child.mScale = {2.f, 2.f, 2.f, 0.f};
    child.setParent(&parent, -1);
    child.calcLocalMatrix();
    child.updateWorldMatrix();
    EXPECT_FLOAT_EQ(child.mWmat.m[3][0], 11.f);
    child.translate({0.f, 5.f, 0.f, 1.f}, 0);
    EXPECT_FLOAT_EQ(child.mWmat.m[3][1], 5.f);
    EXPECT_EQ(child.mPos.y, 0.f) << "with a parent the move lasts one frame";
    child.updateWorldMatrix();
    EXPECT_FLOAT_EQ(child.mWmat.m[3][1], 0.f);
    // The parent is killed: the child drops it and sits at mPos, scaled.
    parent.setBeFlag(cUnit::STATE_KILL);
    child.updateWorldMatrix();
    EXPECT_EQ(child.getParent(), nullptr);
    EXPECT_FLOAT_EQ(child.mWmat.m[3][0], 1.f);
    EXPECT_FLOAT_EQ(child.mWmat.m[0][0], 2.f);
    // Without a parent, translate moves mPos too.
    child.translate({0.f, 5.f, 0.f, 0.f}, 0);
    EXPECT_FLOAT_EQ(child.mPos.y, 5.f);
}
