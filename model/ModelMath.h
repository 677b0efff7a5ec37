#pragma once
// Small quaternion and matrix helpers shared by the model units.
//
// Conventions: quaternions are (x, y, z, w) in a ZtVector4; matrices are
// row-vector (p' = p·M, rows 0-2 the axes, row 3 the translation); a·b is
// the Hamilton product.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"

#include <cfloat>
#include <cmath>

namespace zmodel {

constexpr f32 kEpsilon = FLT_EPSILON; // 1.1920929e-07

inline ZtVector4 quatIdentity() { return {0.f, 0.f, 0.f, 1.f}; }

inline ZtVector4 quatMul(const ZtVector4& a, const ZtVector4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Conjugate over the squared length; the zero quaternion for a length of 0.
inline ZtVector4 quatInverse(const ZtVector4& q) {
    const f32 n = q.dot(q);
    if (!(n > 0.f)) return {0.f, 0.f, 0.f, 0.f};
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// Divided by its length when that is at least FLT_EPSILON.
inline ZtVector4 normalize4(const ZtVector4& v) {
    const f32 len = std::sqrt(v.dot(v));
    return len >= kEpsilon ? v * (1.f / len) : v;
}

inline ZtVector4 lerp4(const ZtVector4& a, const ZtVector4& b, f32 w) { return a + (b - a) * w; }

// Normalised linear blend on the shorter arc.
inline ZtVector4 nlerp(const ZtVector4& a, const ZtVector4& b, f32 w) {
    const ZtVector4 bb = a.dot(b) < 0.f ? b * -1.f : b;
    return normalize4(a + (bb - a) * w);
}

inline f32 rowLength(const ZtMatrix& m, u32 r) {
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2] + m.m[r][3] * m.m[r][3]);
}

// Rows 0-2 the rotation of q (applied as stored), row 3 = (t, 1).
inline void quatToMatrix(ZtMatrix* out, const ZtVector4& q, const ZtVector4& t) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    out->m[0][0] = 1.f - 2.f * (y * y + z * z);
    out->m[0][1] = 2.f * (x * y + w * z);
    out->m[0][2] = 2.f * (x * z - w * y);
    out->m[0][3] = 0.f;
    out->m[1][0] = 2.f * (x * y - w * z);
    out->m[1][1] = 1.f - 2.f * (x * x + z * z);
    out->m[1][2] = 2.f * (y * z + w * x);
    out->m[1][3] = 0.f;
    out->m[2][0] = 2.f * (x * z + w * y);
    out->m[2][1] = 2.f * (y * z - w * x);
    out->m[2][2] = 1.f - 2.f * (x * x + y * y);
    out->m[2][3] = 0.f;
    out->m[3][0] = t.x;
    out->m[3][1] = t.y;
    out->m[3][2] = t.z;
    out->m[3][3] = 1.f;
}

// The quaternion of the upper 3x3 of m: the trace branch when the trace is
// positive, otherwise the branch of the largest diagonal element (ties keep
// the lower axis). No sign correction.
inline ZtVector4 matrixToQuat(const ZtMatrix& mm) {
    const auto& m = mm.m;
    const f32 t = m[0][0] + m[1][1] + m[2][2];
    f32 q[4];
    if (t > 0.f) {
        const f32 r = std::sqrt(t + 1.f);
        const f32 f = 0.5f / r;
        q[3] = r * 0.5f;
        q[0] = (m[1][2] - m[2][1]) * f;
        q[1] = (m[2][0] - m[0][2]) * f;
        q[2] = (m[0][1] - m[1][0]) * f;
    } else {
        u32 i = 0;
        if (m[1][1] > m[0][0]) i = 1;
        if (m[2][2] > m[i][i]) i = 2;
        const u32 j = (i + 1) % 3, k = (i + 2) % 3;
        const f32 r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.f);
        const f32 f = 0.5f / r;
        q[i] = r * 0.5f;
        q[3] = (m[j][k] - m[k][j]) * f;
        q[j] = (m[i][j] + m[j][i]) * f;
        q[k] = (m[i][k] + m[k][i]) * f;
    }
    return {q[0], q[1], q[2], q[3]};
}

// A cosine clamped to [-1, 1]: a value that is not at most 1 becomes 1,
// else one below -1 becomes -1 (so a quotient that is not a number gives 1).
inline f32 clampCosine(f32 c) { return !(c <= 1.f) ? 1.f : (c < -1.f ? -1.f : c); }

// Law of cosines: the cosine of the angle between the sides a and b of the
// triangle whose third side is c, clamped. A triangle that cannot close
// (c longer than a + b, or shorter than |a - b|) gives 1 or -1: the bones
// lie straight or fold fully.
inline f32 triangleCos(f32 a, f32 b, f32 c) { return clampCosine((a * a + b * b - c * c) / (2.f * a * b)); }

// Float to s32 toward zero, saturating; NaN gives 0.
inline s32 truncSat(f32 v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.f) return 0x7FFFFFFF;
    if (v <= -2147483648.f) return s32(-2147483647 - 1);
    return s32(v);
}

// Float to u32 toward zero, saturating; NaN and negatives give 0.
inline u32 truncSatU(f32 v) {
    if (!(v > 0.f)) return 0;
    if (v >= 4294967040.f) return 0xFFFFFFFFu;
    return u32(v);
}

} // namespace zmodel
