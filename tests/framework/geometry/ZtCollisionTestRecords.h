#pragma once
// Builders of the shape and contact records that the collision tests set up
// by hand, and the checks the tests share on contact records and on
// single-precision vectors against the double-precision reference.

#include "ZtCollisionReference.h"

#include "framework/geometry/ZtGeomRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace ztrec {

inline ZtSphere sphere(const ZtVector3& c, f32 r) {
    ZtSphere s;
    s.pos = c;
    s.r = r;
    return s;
}
inline ZtCapsule capsule(const ZtVector3& p0, const ZtVector3& p1, f32 r) {
    ZtCapsule c;
    c.p0 = p0;
    c.p1 = p1;
    c.r = r;
    return c;
}
inline ZtPlane plane(const ZtVector3& n, f32 d) {
    ZtPlane p;
    p.normal = n;
    p.d = d;
    return p;
}

// A record filled with values no query writes, to see what a query leaves,
// and whether a record still holds them all.
inline ZtCollision::Contact sentinel() {
    ZtCollision::Contact c;
    c.point = ZtVector3(99, 99, 99);
    c.normal = ZtVector3(99, 99, 99);
    c.distance = 77.f;
    c.t = 77.f;
    c.hit = 2;
    return c;
}
inline bool isSentinel(const ZtCollision::Contact& c) {
    return c.point == ZtVector3(99, 99, 99) && c.normal == ZtVector3(99, 99, 99) && c.distance == 77.f && c.t == 77.f &&
           c.hit == 2;
}

// Whether every value of the record is finite.
inline bool finite(const ZtCollision::Contact& c) {
    return std::isfinite(c.point.x) && std::isfinite(c.point.y) && std::isfinite(c.point.z) &&
           std::isfinite(c.normal.x) && std::isfinite(c.normal.y) && std::isfinite(c.normal.z) &&
           std::isfinite(c.distance) && std::isfinite(c.t);
}

inline void expectVecNear(const ZtVector3& actual, const ztref::V& expected, double tol, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
    EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

} // namespace ztrec
