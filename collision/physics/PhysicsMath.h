#pragma once
// Four-lane vector and quaternion helpers of the physics world.
//
// Vectors are ZtVector4 (x, y, z and a fourth lane that carries a radius, a
// half extent, an impulse or a count, depending on the record). Quaternions
// are (x, y, z, w) and multiply as Hamilton products. Rotation matrices are
// in row form: rows 0-2 are the rotated x, y, z axes, so a body-space vector
// v maps to world space as v.x*row0 + v.y*row1 + v.z*row2.

#include "framework/ZtMatrix.h"
#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

#include <xmmintrin.h>

#include <cmath>

namespace nPhysics {

using Vec4 = ZtVector4;
using Quat = ZtVector4;

inline Vec4 v4(f32 x, f32 y, f32 z, f32 w = 0.f) { return {x, y, z, w}; }
inline Vec4 add3(const Vec4& a, const Vec4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.f}; }
inline Vec4 sub3(const Vec4& a, const Vec4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.f}; }
inline Vec4 scale3(const Vec4& a, f32 s) { return {a.x * s, a.y * s, a.z * s, 0.f}; }
inline f32 dot3(const Vec4& a, const Vec4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec4 cross3(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f};
}
inline Vec4 max3(const Vec4& a, const Vec4& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z, 0.f};
}
inline Vec4 min3(const Vec4& a, const Vec4& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z, 0.f};
}
inline f32 lane(const Vec4& v, u32 i) { return (&v.x)[i]; }
inline f32& lane(Vec4& v, u32 i) { return (&v.x)[i]; }

// Reciprocal square root: the processor's estimate refined by one Newton
// step r' = 0.5 r (3 - x r^2). 0 for x <= 0 (the estimate is masked).
inline f32 rsqrtNewton(f32 x) {
    if (!(x > 0.f)) return 0.f;
    const f32 r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return 0.5f * r * (3.f - x * r * r);
}
// Normalisation through rsqrtNewton: a zero vector stays zero.
inline Vec4 normalize3(const Vec4& v) { return scale3(v, rsqrtNewton(dot3(v, v))); }
inline Quat normalizeQ(const Quat& q) {
    const f32 r = rsqrtNewton(q.dot(q));
    return {q.x * r, q.y * r, q.z * r, q.w * r};
}

inline Quat qmul(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Quat qconj(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline Quat qflip(const Quat& q) { return q.w < 0.f ? Quat{-q.x, -q.y, -q.z, -q.w} : q; }

// Row-form rotation of a unit quaternion (rows = rotated axes, row 3 = 0001).
inline ZtMatrix quatRows(const Quat& q) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    ZtMatrix m;
    m.m[0][0] = 1.f - 2.f * (y * y + z * z);
    m.m[0][1] = 2.f * (x * y + z * w);
    m.m[0][2] = 2.f * (x * z - y * w);
    m.m[1][0] = 2.f * (x * y - z * w);
    m.m[1][1] = 1.f - 2.f * (x * x + z * z);
    m.m[1][2] = 2.f * (y * z + x * w);
    m.m[2][0] = 2.f * (x * z + y * w);
    m.m[2][1] = 2.f * (y * z - x * w);
    m.m[2][2] = 1.f - 2.f * (x * x + y * y);
    m.m[3][3] = 1.f;
    return m;
}
// Body-to-world rotation of a direction: v.x*row0 + v.y*row1 + v.z*row2.
inline Vec4 rotateRows(const ZtMatrix& r, const Vec4& v) {
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0], v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2], 0.f};
}
// World-to-body: the dot products with the three rows.
inline Vec4 unrotateRows(const ZtMatrix& r, const Vec4& v) {
    return {v.x * r.m[0][0] + v.y * r.m[0][1] + v.z * r.m[0][2], v.x * r.m[1][0] + v.y * r.m[1][1] + v.z * r.m[1][2],
            v.x * r.m[2][0] + v.y * r.m[2][1] + v.z * r.m[2][2], 0.f};
}
inline Vec4 qrotate(const Quat& q, const Vec4& v) { return rotateRows(quatRows(q), v); }
inline Vec4 qunrotate(const Quat& q, const Vec4& v) { return unrotateRows(quatRows(q), v); }

// Product of a 3x3 matrix held in three row vectors with a column vector.
inline Vec4 mulRows3(const Vec4* rows, const Vec4& v) { return {dot3(rows[0], v), dot3(rows[1], v), dot3(rows[2], v), 0.f}; }

// Rows of R^T * M * R for three-row matrices M and R (x, y, z lanes only;
// the w lanes of M are kept).
void rotateRows3(Vec4* out, const Vec4* m, const ZtMatrix& r);

} // namespace nPhysics
