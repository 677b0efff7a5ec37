#pragma once
// Frame helpers of the full IK solve, its chain solvers, its limits and its
// joint units. Matrices are row-vector frames: rows 0-2 the X, Y, Z axes,
// row 3 the position (w 1).

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "model/uConstraint.h"

#include <cfloat>
#include <cmath>

namespace cnsik {

constexpr f32 kEpsilon = FLT_EPSILON;
constexpr f32 kDegToRad = 0.0174532924f;

inline ZtVector4 vec(f32 x, f32 y, f32 z, f32 w = 0.f) { return {x, y, z, w}; }
inline ZtVector4 dir(const ZtVector4& v) { return {v.x, v.y, v.z, 0.f}; }
inline ZtVector4 point(const ZtVector4& v) { return {v.x, v.y, v.z, 1.f}; }
inline f32 dot3(const ZtVector4& a, const ZtVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline f32 len3(const ZtVector4& v) { return std::sqrt(dot3(v, v)); }
inline ZtVector4 cross3(const ZtVector4& a, const ZtVector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f};
}
inline ZtVector4 position(const ZtMatrix& m) { return m.getRow(3); }

// x, y, z (w 0) divided by their length; a vector shorter than
// FLT_EPSILON is used unnormalised.
inline ZtVector4 normalize3(const ZtVector4& v) {
    const f32 len = len3(v);
    return len >= kEpsilon ? vec(v.x / len, v.y / len, v.z / len) : dir(v);
}

// Whether an axis code names a row: 0 +X, 1 +Y, 2 +Z, 3 -X, 4 -Y, 5 -Z.
inline bool isAxisCode(s32 code) { return code >= 0 && code <= 5; }

// The row an axis code names, negated for codes 3 to 5, w 0. A code
// outside 0 to 5 names no row and gives the zero vector.
inline ZtVector4 axisRow(const ZtMatrix& m, s32 code) {
    if (!isAxisCode(code)) return {};
    const ZtVector4 r = dir(m.getRow(u32(code % 3)));
    return code >= 3 ? r * -1.f : r;
}

// The four-float lengths of rows 0 to 2.
inline ZtVector4 rowScales(const ZtMatrix& m) {
    return {m.getRow(0).length(), m.getRow(1).length(), m.getRow(2).length(), 0.f};
}

// Rows 0 to 2 divided by their four-float lengths; a row shorter than
// FLT_EPSILON stays as it is. Row 3 is kept.
inline ZtMatrix normalizeRows(const ZtMatrix& m) {
    ZtMatrix r = m;
    for (u32 i = 0; i < 3; ++i) {
        ZtVector4 row = m.getRow(i);
        row.normalize();
        r.setRow(i, row);
    }
    return r;
}

// Inverse of a rigid frame: rotation rows transposed, translation row
// -(p . X, p . Y, p . Z), last column (0, 0, 0, 1).
inline ZtMatrix rigidInverse(const ZtMatrix& m) {
    ZtMatrix r = ZtMatrix::identity();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    const ZtVector4 p = m.getRow(3);
    r.setRow(3, {-dot3(p, m.getRow(0)), -dot3(p, m.getRow(1)), -dot3(p, m.getRow(2)), 1.f});
    return r;
}

// The three look-at frames of the IK, written into `out` (which keeps its
// axes when aim and up are parallel). Positions get w 1.
inline void aimXUpY(ZtMatrix* out, const ZtVector4& aim, const ZtVector4& up, const ZtVector4& pos) {
    uConstraint::makeLookAtMatrix(out, 1, 2, dir(aim), dir(up), point(pos));
}
inline void aimXUpZ(ZtMatrix* out, const ZtVector4& aim, const ZtVector4& up, const ZtVector4& pos) {
    uConstraint::makeLookAtMatrix(out, 1, 3, dir(aim), dir(up), point(pos));
}
inline void aimZUpX(ZtMatrix* out, const ZtVector4& aim, const ZtVector4& up, const ZtVector4& pos) {
    uConstraint::makeLookAtMatrix(out, 3, 1, dir(aim), dir(up), point(pos));
}

// The bend rotation about Z by the angle of cosine c and sine s, with an
// optional translation along X.
inline ZtMatrix bendMatrix(f32 c, f32 s, f32 length = 0.f) {
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(0, {c, s, 0.f, 0.f});
    m.setRow(1, {-s, c, 0.f, 0.f});
    m.setRow(3, {length, 0.f, 0.f, 1.f});
    return m;
}

// A vector in the axes of F (its dot products with rows 0 to 2) and back.
inline ZtVector4 toAxes(const ZtMatrix& f, const ZtVector4& v) {
    return {dot3(f.getRow(0), v), dot3(f.getRow(1), v), dot3(f.getRow(2), v), 0.f};
}
inline ZtVector4 fromAxes(const ZtMatrix& f, const ZtVector4& v) {
    return f.getRow(0) * v.x + f.getRow(1) * v.y + f.getRow(2) * v.z;
}

} // namespace cnsik
