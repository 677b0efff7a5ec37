#pragma once
// Vector helpers that the collision and shape sources share: squared
// length, a normalised copy and a point carried through a row-vector matrix.
// Internal to those sources; no public header includes it.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollisionVec {

inline f32 lengthSq(const ZtVector3& v) { return v.dot(v); }

// v / |v|, or v itself when |v| < EPSILON.
inline ZtVector3 normalized(const ZtVector3& v) {
    ZtVector3 n = v;
    n.normalize();
    return n;
}

// p . m for a point (row 3 as translation).
inline ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

} // namespace ZtCollisionVec
