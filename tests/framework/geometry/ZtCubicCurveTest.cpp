#include "framework/geometry/ZtCubicCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

f32 horner(f32 a, f32 b, f32 c, f32 d, f32 u) { return ((d * u + c) * u + b) * u + a; }

ZtVector4 through(const ZtCubicCurve& k, f32 u) {
    return {horner(k.c0.x, k.c1.x, k.c2.x, k.c3.x, u), horner(k.c0.y, k.c1.y, k.c2.y, k.c3.y, u),
            horner(k.c0.z, k.c1.z, k.c2.z, k.c3.z, u), horner(k.c0.w, k.c1.w, k.c2.w, k.c3.w, u)};
}

// Reference cubic through (0, a), (1, b), (2, c), (3, d) by Lagrange's form.
f64 lagrange(f64 a, f64 b, f64 c, f64 d, f64 u) {
    return a * (u - 1) * (u - 2) * (u - 3) / -6.0 + b * u * (u - 2) * (u - 3) / 2.0 +
           c * u * (u - 1) * (u - 3) / -2.0 + d * u * (u - 1) * (u - 2) / 6.0;
}

void expectNear4(const ZtVector4& got, const ZtVector4& want, f32 tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

TEST(ZtCubicCurveTest, ThroughPointsMatchesLagrangeOnEveryForm) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<f32> r(-10.f, 10.f);
    for (int trial = 0; trial < 50; ++trial) {
        ZtVector4 p[4];
        for (ZtVector4& v : p) v = ZtVector4(r(rng), r(rng), r(rng), r(rng));
        const ZtVector3 p3[4] = {ZtVector3(p[0].x, p[0].y, p[0].z), ZtVector3(p[1].x, p[1].y, p[1].z),
                                 ZtVector3(p[2].x, p[2].y, p[2].z), ZtVector3(p[3].x, p[3].y, p[3].z)};
        const f32 p2[4][2] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}, {p[3].x, p[3].y}};
        ZtCubicCurve c4(p);
        ZtCubicCurve c3a(p3);
        ZtCubicCurve c3b(&p3[0], &p3[1], &p3[2], &p3[3]);
        ZtCubicCurve c2a;
        c2a.setThroughPoints(p2);
        ZtCubicCurve c2b;
        c2b.c0 = c2b.c1 = c2b.c2 = c2b.c3 = ZtVector4(9.f, 9.f, 9.f, 9.f);
        c2b.setThroughPoints(p2[0], p2[1], p2[2], p2[3]);
        for (f32 u : {0.f, 0.4f, 1.f, 1.5f, 2.f, 2.7f, 3.f}) {
            const ZtVector4 want(f32(lagrange(p[0].x, p[1].x, p[2].x, p[3].x, u)),
                                 f32(lagrange(p[0].y, p[1].y, p[2].y, p[3].y, u)),
                                 f32(lagrange(p[0].z, p[1].z, p[2].z, p[3].z, u)),
                                 f32(lagrange(p[0].w, p[1].w, p[2].w, p[3].w, u)));
            expectNear4(through(c4, u), want, 1e-4f * 30.f);
            expectNear4(through(c3a, u), ZtVector4(want.x, want.y, want.z, 0.f), 1e-4f * 30.f);
            expectNear4(through(c3b, u), ZtVector4(want.x, want.y, want.z, 0.f), 1e-4f * 30.f);
            expectNear4(through(c2a, u), ZtVector4(want.x, want.y, 0.f, 0.f), 1e-4f * 30.f);
            expectNear4(through(c2b, u), ZtVector4(want.x, want.y, 0.f, 0.f), 1e-4f * 30.f);
        }
        // Unused words are exactly zero.
        for (const ZtVector4* v : {&c3a.c0, &c3a.c1, &c3a.c2, &c3a.c3}) EXPECT_EQ(v->w, 0.f);
        for (const ZtVector4* v : {&c2b.c0, &c2b.c1, &c2b.c2, &c2b.c3}) {
            EXPECT_EQ(v->z, 0.f);
            EXPECT_EQ(v->w, 0.f);
        }
    }
}

TEST(ZtCubicCurveTest, ConstantAndStraightKeys) {
    const ZtVector4 same[4] = {ZtVector4(2.f, -1.f, 5.f, 1.f), ZtVector4(2.f, -1.f, 5.f, 1.f),
                               ZtVector4(2.f, -1.f, 5.f, 1.f), ZtVector4(2.f, -1.f, 5.f, 1.f)};
    const ZtCubicCurve flat(same);
    expectNear4(flat.c0, same[0], 0.f);
    expectNear4(flat.c1, ZtVector4(), 1e-6f);
    expectNear4(flat.c2, ZtVector4(), 1e-6f);
    expectNear4(flat.c3, ZtVector4(), 1e-6f);
    const ZtVector4 line[4] = {ZtVector4(0.f, 0.f, 0.f, 0.f), ZtVector4(1.f, 1.f, 1.f, 1.f), ZtVector4(2.f, 2.f, 2.f, 2.f),
                               ZtVector4(3.f, 3.f, 3.f, 3.f)};
    const ZtCubicCurve straight(line);
    expectNear4(straight.c1, ZtVector4(1.f, 1.f, 1.f, 1.f), 1e-6f);
    expectNear4(straight.c2, ZtVector4(), 1e-6f);
    expectNear4(straight.c3, ZtVector4(), 1e-6f);
}

TEST(ZtCubicCurveTest, BezierMatchesBernsteinForm) {
    const ZtVector4 cubic[4] = {ZtVector4(), ZtVector4(), ZtVector4(), ZtVector4(1.f, 1.f, 1.f, 1.f)};
    ZtCubicCurve c;
    c.setBezier(cubic);
    EXPECT_EQ(c.c0, ZtVector4(1.f, 1.f, 1.f, 1.f));
    EXPECT_EQ(c.c1, ZtVector4());
    EXPECT_EQ(c.c2, ZtVector4());
    EXPECT_EQ(c.c3, ZtVector4());

    const ZtVector4 p[4] = {ZtVector4(1.f, -2.f, 0.5f, 3.f), ZtVector4(4.f, 0.f, -1.f, 2.f), ZtVector4(-3.f, 5.f, 2.f, 1.f),
                            ZtVector4(0.f, 1.f, 7.f, -4.f)};
    c.setBezier(p);
    for (f32 s : {0.f, 0.25f, 0.5f, 0.8f, 1.f}) {
        const f32 t = 1.f - s;
        const ZtVector4 want = p[0] * (t * t * t) + p[1] * (3.f * s * t * t) + p[2] * (3.f * s * s * t) + p[3] * (s * s * s);
        const ZtVector4 got(horner(c.c3.x, c.c2.x, c.c1.x, c.c0.x, s), horner(c.c3.y, c.c2.y, c.c1.y, c.c0.y, s),
                            horner(c.c3.z, c.c2.z, c.c1.z, c.c0.z, s), horner(c.c3.w, c.c2.w, c.c1.w, c.c0.w, s));
        expectNear4(got, want, 1e-5f);
    }
}

TEST(ZtCubicScalarTest, InterpolatesItsFourValues) {
    const f32 v[4] = {1.f, -2.f, 4.f, 0.5f};
    const ZtCubicScalar s(v);
    for (int u = 0; u < 4; ++u) EXPECT_NEAR(horner(s.c.x, s.c.y, s.c.z, s.c.w, f32(u)), v[u], 1e-5f);
    EXPECT_EQ(s.c.x, 1.f);
}

} // namespace
