#include "framework/geometry/ZtGeomCurves.h"

#include "framework/ZtMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(ZtEaseCurveTest, MatchesBernsteinFormAndEndpoints) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> u(-1.f, 2.f);
    for (int i = 0; i < 200; ++i) {
        const ZtEaseCurve c{u(rng), u(rng)};
        const f32 t = u(rng);
        const f64 s = 1.0 - t;
        const f64 want = 3.0 * c.p1 * t * s * s + 3.0 * c.p2 * t * t * s + f64(t) * t * t;
        EXPECT_NEAR(c.get(t), want, 2e-5 * (1.0 + std::fabs(want)));
        EXPECT_FLOAT_EQ(c.get(0.f), 0.f);
        EXPECT_NEAR(c.get(1.f), 1.f, 1e-6f);
    }
    EXPECT_FLOAT_EQ((ZtEaseCurve{0.f, 1.f}.get(0.5f)), 0.5f);
    const ZtEaseCurve identity{1.f / 3.f, 2.f / 3.f};
    for (f32 t : {-0.5f, 0.25f, 0.7f, 1.5f}) EXPECT_NEAR(identity.get(t), t, 1e-6f);
}

ZtHermiteCurve hermite(std::initializer_list<f32> xs, std::initializer_list<f32> ys) {
    ZtHermiteCurve c;
    int i = 0;
    for (f32 v : xs) c.x[i++] = v;
    i = 0;
    for (f32 v : ys) c.y[i++] = v;
    return c;
}

TEST(ZtHermiteCurveTest, KeysEndsAndClamp) {
    const ZtHermiteCurve c = hermite({0.f, 0.5f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f}, {0.f, 1.f, 0.f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f});
    EXPECT_FLOAT_EQ(c.get(0.5f), 1.f);
    EXPECT_FLOAT_EQ(c.get(1.f), 0.f);  // the first key at 1.0, not a later one
    EXPECT_FLOAT_EQ(c.get(7.f), 0.f);
    EXPECT_FLOAT_EQ(c.get(-1.f), 0.f);
    // The rise towards the peak overshoots 1 before x = 0.5 and is clamped.
    for (f32 t = 0.f; t <= 1.f; t += 0.01f) {
        const f32 v = c.get(t);
        EXPECT_GE(v, 0.f);
        EXPECT_LE(v, 1.f);
    }
}

TEST(ZtHermiteCurveTest, InteriorSegmentUsesMeanTangents) {
    // Keys on the line y = 0.2 + 0.6 x: every tangent equals the chord, so
    // the curve is that line.
    const ZtHermiteCurve line =
        hermite({0.f, 0.2f, 0.45f, 0.7f, 1.f, 1.f, 1.f, 1.f}, {0.2f, 0.32f, 0.47f, 0.62f, 0.8f, 0.f, 0.f, 0.f});
    for (f32 t = 0.01f; t < 1.f; t += 0.0737f) EXPECT_NEAR(line.get(t), 0.2f + 0.6f * t, 1e-5f) << t;
    // Hand-worked middle segment: keys (0, 0), (0.5, 0.5), (0.75, 0.25),
    // (1, 0.5). Segment 1: dx 0.25, m0 = 0.5 (-0.25 + 0.25 * 1) = 0,
    // m1 = 0.5 (-0.25 + 0.25 * 1) = 0; at s = 0.5 the value is the mean 0.375.
    const ZtHermiteCurve c = hermite({0.f, 0.5f, 0.75f, 1.f, 1.f, 1.f, 1.f, 1.f}, {0.f, 0.5f, 0.25f, 0.5f});
    EXPECT_NEAR(c.get(0.625f), 0.375f, 1e-6f);
    EXPECT_NEAR(c.get(0.75f), 0.25f, 1e-6f);
}

TEST(ZtHermiteCurveTest, KeysOutsideTheInvariantsGiveNoNaN) {
    // No key at 1.0 and t in the last segment (no follower key), and two
    // keys at one position.
    const ZtHermiteCurve noEnd = hermite({0.f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, {0.f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f});
    EXPECT_NEAR(noEnd.get(0.65f), 0.65f, 1e-5f);
    EXPECT_TRUE(std::isfinite(noEnd.get(0.9f)));
    EXPECT_TRUE(std::isfinite(noEnd.get(2.f)));
    const ZtHermiteCurve doubled = hermite({0.f, 0.5f, 0.5f, 1.f, 1.f, 1.f, 1.f, 1.f}, {0.f, 0.2f, 0.6f, 1.f});
    for (f32 t : {0.25f, 0.5f, 0.75f}) EXPECT_TRUE(std::isfinite(doubled.get(t))) << t;
}

// --- Frame builders. ---------------------------------------------------------------

ZtVector3 row(const ZtMatrix& m, int r) { return ZtVector3(m.m[r][0], m.m[r][1], m.m[r][2]); }

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(ZtMatrixFrameTest, IdentityCases) {
    const ZtVector3 x(1.f, 0.f, 0.f), y(0.f, 1.f, 0.f), z(0.f, 0.f, 1.f), pos(1.f, 2.f, 3.f);
    ZtMatrix m;
    m.setAxisY(&y, &z, &pos);
    ZtMatrix want = ZtMatrix::identity();
    want.setRow(3, ZtVector4(1.f, 2.f, 3.f, 1.f));
    EXPECT_EQ(m, want);
    m.setAxisZ(&z, &y, &pos);
    EXPECT_EQ(m, want);
    m.setAxisYSide(&y, &x, &pos);
    EXPECT_EQ(m, want);
    m.setAxisZSide(&z, &x, &pos);
    EXPECT_EQ(m, want);
}

TEST(ZtMatrixFrameTest, RandomFramesAreRightHandedAndKeepTheExactAxis) {
    std::mt19937 rng(11);
    std::normal_distribution<f32> g(0.f, 1.f);
    using Builder = void (ZtMatrix::*)(const ZtVector3*, const ZtVector3*, const ZtVector3*);
    struct Case {
        Builder build;
        int exactRow;
        int derivedRow;
        bool hintFirst; // derived = normalize(hint x axis) instead of axis x hint
    } cases[] = {{&ZtMatrix::setAxisY, 1, 0, false},
                 {&ZtMatrix::setAxisYSide, 1, 2, true},
                 {&ZtMatrix::setAxisZ, 2, 0, true},
                 {&ZtMatrix::setAxisZSide, 2, 1, false}};
    for (const Case& c : cases) {
        for (int i = 0; i < 50; ++i) {
            ZtVector3 a(g(rng), g(rng), g(rng));
            a.normalize();
            const ZtVector3 b(g(rng), g(rng), g(rng));
            const ZtVector3 pos(g(rng), g(rng), g(rng));
            ZtMatrix m;
            (m.*c.build)(&a, &b, &pos);
            expectVec(row(m, c.exactRow), a, 0.f);
            ZtVector3 d = c.hintFirst ? b.cross(a) : a.cross(b);
            d.normalize();
            expectVec(row(m, c.derivedRow), d);
            // Orthonormal and right-handed: X x Y = Z.
            expectVec(row(m, 0).cross(row(m, 1)), row(m, 2), 1e-5f);
            for (int r = 0; r < 3; ++r) {
                EXPECT_NEAR(row(m, r).length(), 1.f, 1e-5f);
                EXPECT_EQ(m.m[r][3], 0.f);
            }
            EXPECT_EQ(m.getRow(3), ZtVector4(pos.x, pos.y, pos.z, 1.f));
        }
    }
}

TEST(ZtMatrixFrameTest, LongAxisCarriesItsLengthIntoTheThirdAxis) {
    const ZtVector3 y(0.f, 2.f, 0.f), z(0.f, 0.f, 1.f), pos;
    ZtMatrix m;
    m.setAxisY(&y, &z, &pos);
    expectVec(row(m, 0), ZtVector3(1.f, 0.f, 0.f));
    expectVec(row(m, 1), y);
    expectVec(row(m, 2), ZtVector3(0.f, 0.f, 2.f));
    // A hint along the axis leaves the derived axes zero, not NaN.
    m.setAxisY(&y, &y, &pos);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isfinite(m.m[r][k]));
}

} // namespace
