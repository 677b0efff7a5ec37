#include "framework/geometry/ZtCubicCurve.h"

namespace {

// Lagrange interpolation at u = 0, 1, 2, 3: coefficient k of the power form
// is the dot product of the four keys with column k of this table.
constexpr f32 kThrough[4][4] = {
    {1.f, -1.8333334f, 1.f, -0.16666667f},
    {0.f, 3.f, -2.5f, 0.5f},
    {0.f, -1.5f, 2.f, -0.5f},
    {0.f, 0.33333334f, -0.5f, 0.16666667f},
};

inline f32 column(u32 k, f32 a, f32 b, f32 c, f32 d) {
    return a * kThrough[0][k] + b * kThrough[1][k] + c * kThrough[2][k] + d * kThrough[3][k];
}

// The four coefficients of one component into word `word` of c0..c3.
void setComponent(ZtCubicCurve* curve, f32 ZtVector4::*word, f32 a, f32 b, f32 c, f32 d) {
    curve->c0.*word = column(0, a, b, c, d);
    curve->c1.*word = column(1, a, b, c, d);
    curve->c2.*word = column(2, a, b, c, d);
    curve->c3.*word = column(3, a, b, c, d);
}

void clearWord(ZtCubicCurve* curve, f32 ZtVector4::*word) {
    curve->c0.*word = curve->c1.*word = curve->c2.*word = curve->c3.*word = 0.f;
}

} // namespace

void ZtCubicCurve::setThroughPoints(const ZtVector3 p[4]) { setThroughPoints(&p[0], &p[1], &p[2], &p[3]); }

void ZtCubicCurve::setThroughPoints(const ZtVector3* p0, const ZtVector3* p1, const ZtVector3* p2,
                                    const ZtVector3* p3) {
    setComponent(this, &ZtVector4::x, p0->x, p1->x, p2->x, p3->x);
    setComponent(this, &ZtVector4::y, p0->y, p1->y, p2->y, p3->y);
    setComponent(this, &ZtVector4::z, p0->z, p1->z, p2->z, p3->z);
    clearWord(this, &ZtVector4::w);
}

void ZtCubicCurve::setThroughPoints(const ZtVector4 p[4]) {
    for (f32 ZtVector4::*word : {&ZtVector4::x, &ZtVector4::y, &ZtVector4::z, &ZtVector4::w})
        setComponent(this, word, p[0].*word, p[1].*word, p[2].*word, p[3].*word);
}

void ZtCubicCurve::setThroughPoints(const f32 p[4][2]) { setThroughPoints(p[0], p[1], p[2], p[3]); }

void ZtCubicCurve::setThroughPoints(const f32* p0, const f32* p1, const f32* p2, const f32* p3) {
    setComponent(this, &ZtVector4::x, p0[0], p1[0], p2[0], p3[0]);
    setComponent(this, &ZtVector4::y, p0[1], p1[1], p2[1], p3[1]);
    clearWord(this, &ZtVector4::z);
    clearWord(this, &ZtVector4::w);
}

void ZtCubicCurve::setBezier(const ZtVector4 p[4]) {
    c0 = p[0] * -1.f + p[1] * 3.f - p[2] * 3.f + p[3];
    c1 = p[0] * 3.f - p[1] * 6.f + p[2] * 3.f;
    c2 = p[0] * -3.f + p[1] * 3.f;
    c3 = p[0];
}

ZtCubicScalar::ZtCubicScalar(const f32 v[4]) {
    c.x = column(0, v[0], v[1], v[2], v[3]);
    c.y = column(1, v[0], v[1], v[2], v[3]);
    c.z = column(2, v[0], v[1], v[2], v[3]);
    c.w = column(3, v[0], v[1], v[2], v[3]);
}
