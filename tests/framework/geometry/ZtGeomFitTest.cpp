#include "framework/geometry/ZtGeomFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using ZtCollision::eigenSymmetric3;

namespace {

ZtVector3 row(const ZtMatrix& m, int r) { return ZtVector3(m.m[r][0], m.m[r][1], m.m[r][2]); }

// Every point lies in the box (within a tolerance scaled to the set), the
// axes are orthonormal and the extents are not negative.
void expectEncloses(const ZtOBB& box, const std::vector<ZtVector3>& pts, f32 tol) {
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(row(box.coord, a).length(), 1.f, 1e-4f);
        for (int b = a + 1; b < 3; ++b) EXPECT_NEAR(row(box.coord, a).dot(row(box.coord, b)), 0.f, 1e-4f);
        EXPECT_EQ(box.coord.m[a][3], 0.f);
    }
    EXPECT_EQ(box.coord.m[3][3], 1.f);
    EXPECT_EQ(box.extent.w, 0.f);
    const ZtVector3 c = row(box.coord, 3);
    const f32 e[3] = {box.extent.x, box.extent.y, box.extent.z};
    for (int a = 0; a < 3; ++a) EXPECT_GE(e[a], 0.f);
    for (const ZtVector3& p : pts) {
        for (int a = 0; a < 3; ++a) {
            const f32 s = (p - c).dot(row(box.coord, a));
            EXPECT_LE(std::fabs(s), e[a] + tol);
        }
    }
}

TEST(ZtGeomFitTest, RandomCloudsAreEnclosed) {
    std::mt19937 rng(42);
    std::normal_distribution<f32> g(0.f, 1.f);
    for (int trial = 0; trial < 60; ++trial) {
        // Stretched, rotated clouds; some flat (one scale 0), some lines.
        const f32 scale[3] = {1.f + 4.f * std::fabs(g(rng)), trial % 3 == 1 ? 0.f : 0.5f + std::fabs(g(rng)),
                              trial % 3 != 0 ? 0.f : 0.2f + std::fabs(g(rng))};
        ZtMatrix rot;
        rot.setEulerXYZ(ZtVector3(g(rng), g(rng), g(rng)), ZtVector3(g(rng) * 5.f, g(rng) * 5.f, g(rng) * 5.f));
        std::vector<ZtVector3> pts;
        for (int i = 0; i < 40; ++i) {
            const ZtVector4 q = rot.transform(ZtVector4(g(rng) * scale[0], g(rng) * scale[1], g(rng) * scale[2], 1.f));
            pts.emplace_back(q.x, q.y, q.z);
        }
        ZtOBB box;
        box.fitPoints(pts.data(), u32(pts.size()));
        expectEncloses(box, pts, 1e-4f * (1.f + scale[0]) * 10.f);
        // Never bigger than the axis-aligned box.
        ZtVector3 mn = pts[0], mx = pts[0];
        for (const ZtVector3& p : pts) {
            mn = ZtVector3(std::fmin(mn.x, p.x), std::fmin(mn.y, p.y), std::fmin(mn.z, p.z));
            mx = ZtVector3(std::fmax(mx.x, p.x), std::fmax(mx.y, p.y), std::fmax(mx.z, p.z));
        }
        const ZtVector3 h = (mx - mn) * 0.5f;
        EXPECT_LE(box.extent.x * box.extent.y * box.extent.z, h.x * h.y * h.z * 1.0001f + 1e-6f);
    }
}

TEST(ZtGeomFitTest, PointsAlongALineGiveAFirstAxisAlongIt) {
    ZtVector3 dir(1.f, 2.f, -0.5f);
    dir.normalize();
    // Points on a line with a little spread across it, so the volume of the
    // axis-aligned box is not zero and does not win.
    std::vector<ZtVector3> pts;
    const ZtVector3 across = ZtVector3(2.f, -1.f, 0.f) * (1.f / std::sqrt(5.f));
    const ZtVector3 third = dir.cross(across);
    for (int i = 0; i < 11; ++i)
        pts.push_back(ZtVector3(1.f, 1.f, 1.f) + dir * (f32(i) - 5.f) + across * (i % 2 ? 0.05f : -0.05f) +
                      third * (i % 3 ? 0.02f : -0.04f));
    ZtOBB box;
    box.fitPoints(pts.data(), u32(pts.size()));
    EXPECT_NEAR(std::fabs(row(box.coord, 0).dot(dir)), 1.f, 1e-3f);
    EXPECT_NEAR(box.extent.x, 5.f, 0.05f);
    expectEncloses(box, pts, 1e-4f);
}

TEST(ZtGeomFitTest, BoxCornersGiveTheSameBoxAxesByDecreasingSide) {
    std::vector<ZtVector3> pts;
    for (int c = 0; c < 8; ++c)
        pts.emplace_back(c & 1 ? 2.f : 1.f, c & 2 ? 3.f : -3.f, c & 4 ? 5.f : 0.f);
    // Sides: x 1, y 6, z 5. Decreasing: y, z, x.
    ZtOBB box;
    box.fitPoints(pts.data(), u32(pts.size()));
    EXPECT_NEAR(std::fabs(box.coord.m[0][1]), 1.f, 1e-6f);
    EXPECT_NEAR(std::fabs(box.coord.m[1][2]), 1.f, 1e-6f);
    EXPECT_NEAR(std::fabs(box.coord.m[2][0]), 1.f, 1e-6f);
    EXPECT_FLOAT_EQ(box.extent.x, 3.f);
    EXPECT_FLOAT_EQ(box.extent.y, 2.5f);
    EXPECT_FLOAT_EQ(box.extent.z, 0.5f);
    EXPECT_FLOAT_EQ(box.coord.m[3][0], 1.5f);
    EXPECT_FLOAT_EQ(box.coord.m[3][1], 0.f);
    EXPECT_FLOAT_EQ(box.coord.m[3][2], 2.5f);
}

TEST(ZtGeomFitTest, SquareWithDiagonalWeightFallsBackToTheAxisAlignedBox) {
    // Corners of an axis-aligned square slab plus points along one
    // diagonal: the principal axes are the diagonals, whose box (in-plane
    // half sizes sqrt 2) is twice the axis-aligned one.
    std::vector<ZtVector3> pts;
    for (int c = 0; c < 8; ++c)
        pts.emplace_back(c & 1 ? 1.f : -1.f, c & 2 ? 1.f : -1.f, c & 4 ? 0.5f : -0.5f);
    for (f32 s : {0.9f, -0.9f, 0.8f, -0.8f}) pts.emplace_back(s, s, 0.f);
    for (ZtVector3& p : pts) p = p + ZtVector3(4.f, 5.f, 6.f);
    ZtOBB box;
    box.fitPoints(pts.data(), u32(pts.size()));
    ZtMatrix want = ZtMatrix::identity();
    want.setRow(3, ZtVector4(4.f, 5.f, 6.f, 1.f));
    EXPECT_EQ(box.coord, want);
    EXPECT_EQ(box.extent, ZtVector3(1.f, 1.f, 0.5f));
    expectEncloses(box, pts, 0.f);
}

TEST(ZtGeomFitTest, DegenerateSets) {
    // A single point, and coincident points: extents 0, centre at the point.
    const ZtVector3 one[3] = {ZtVector3(1.f, -2.f, 3.f), ZtVector3(1.f, -2.f, 3.f), ZtVector3(1.f, -2.f, 3.f)};
    for (u32 n : {1u, 3u}) {
        ZtOBB box;
        box.fitPoints(one, n);
        EXPECT_EQ(box.extent, ZtVector3());
        EXPECT_FLOAT_EQ(box.coord.m[3][0], 1.f);
        EXPECT_FLOAT_EQ(box.coord.m[3][1], -2.f);
        EXPECT_FLOAT_EQ(box.coord.m[3][2], 3.f);
        EXPECT_EQ(box.coord.m[3][3], 1.f);
    }
    // No points: an empty box at the origin, no NaN.
    ZtOBB box;
    box.coord.m[0][0] = 7.f;
    box.fitPoints(one, 0);
    EXPECT_EQ(box.coord, ZtMatrix::identity());
    EXPECT_EQ(box.extent, ZtVector3());
}

TEST(ZtEigenSymmetric3Test, RandomMatricesDecompose) {
    std::mt19937 rng(17);
    std::normal_distribution<f32> g(0.f, 1.f);
    for (int trial = 0; trial < 100; ++trial) {
        f32 m[3][4] = {};
        for (int r = 0; r < 3; ++r)
            for (int c = r; c < 3; ++c) m[r][c] = m[c][r] = g(rng);
        m[0][3] = 99.f; // ignored
        f32 v[3][3], l[3];
        ASSERT_TRUE(eigenSymmetric3(m, v, l));
        for (int k = 0; k < 3; ++k) {
            for (int r = 0; r < 3; ++r) {
                f32 mv = 0.f;
                for (int c = 0; c < 3; ++c) mv += m[r][c] * v[c][k];
                EXPECT_NEAR(mv, l[k] * v[r][k], 1e-4f);
            }
            for (int j = 0; j < 3; ++j) {
                f32 dot = 0.f;
                for (int r = 0; r < 3; ++r) dot += v[r][k] * v[r][j];
                EXPECT_NEAR(dot, k == j ? 1.f : 0.f, 1e-5f);
            }
        }
        // Trace is kept.
        EXPECT_NEAR(l[0] + l[1] + l[2], m[0][0] + m[1][1] + m[2][2], 1e-4f);
    }
}

TEST(ZtEigenSymmetric3Test, DiagonalConvergesAtOnce) {
    const f32 m[3][4] = {{2.f, 0.f, 0.f, 5.f}, {0.f, -1.f, 0.f, 5.f}, {0.f, 0.f, 7.f, 5.f}};
    f32 v[3][3], l[3];
    EXPECT_TRUE(eigenSymmetric3(m, v, l));
    EXPECT_EQ(l[0], 2.f);
    EXPECT_EQ(l[1], -1.f);
    EXPECT_EQ(l[2], 7.f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v[r][c], r == c ? 1.f : 0.f);
}

} // namespace
