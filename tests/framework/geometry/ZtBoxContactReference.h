#pragma once
// Reference geometry of boxes and cylinders for the box and cylinder contact
// tests, in double precision: signed distances from their definitions
// (distance to the nearest point outside, minus the depth below the nearest
// face inside), frames built from rotation angles, and points carried into a
// frame by projecting onto its orthonormal axes. None of it calls the code
// under test.

#include "ZtCollisionReference.h"

#include "framework/geometry/ZtGeomRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ztbox {

using ztref::toV;
using ztref::toZt;
using ztref::V;

struct Box {
    V lo, hi;
    V center() const { return (lo + hi) * 0.5; }
    V half() const { return (hi - lo) * 0.5; }
};
inline Box toBox(const ZtAABB& b) { return {toV(b.minpos), toV(b.maxpos)}; }
inline ZtAABB toZtBox(const Box& b) { return {toZt(b.lo), toZt(b.hi)}; }
// The box spanned by two corners in any order.
inline Box spanned(const V& a, const V& b) {
    return {{std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
            {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}};
}

inline double comp(const V& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

// Signed distance of p from the solid box: positive outside (Euclidean),
// negative inside (the depth below the nearest face), 0 on the surface.
inline double sdBox(const Box& b, const V& p) {
    double outside = 0, inside = -1e300;
    for (int i = 0; i < 3; ++i) {
        const double lo = comp(b.lo, i), hi = comp(b.hi, i), x = comp(p, i);
        const double d = std::max(lo - x, x - hi); // > 0 beyond a face
        if (d > 0) outside += d * d;
        inside = std::max(inside, d);
    }
    return outside > 0 ? std::sqrt(outside) : inside;
}

// The nearest point of the solid box to p by golden-section search along each
// axis in turn (the squared distance is a sum of one-axis terms).
inline V nearestBoxPoint(const Box& b, const V& p) {
    double q[3];
    for (int i = 0; i < 3; ++i) {
        const double x = comp(p, i);
        double arg = 0;
        ztref::minimizeConvex([&](double s) { return (s - x) * (s - x); }, comp(b.lo, i), comp(b.hi, i), &arg);
        q[i] = arg;
    }
    return {q[0], q[1], q[2]};
}

// Signed distance of p from the solid cylinder with cap centres p0, p1 and
// radius r.
inline double sdCylinder(const V& p0, const V& p1, double r, const V& p) {
    const double L = ztref::len(p1 - p0);
    const V u = (p1 - p0) * (1.0 / L);
    const double axial = ztref::dot(p - p0, u);
    const double radial = ztref::len(p - p0 - u * axial);
    const double dr = radial - r;
    const double da = std::max(-axial, axial - L);
    if (dr > 0 || da > 0) {
        const double a = std::max(dr, 0.0), b = std::max(da, 0.0);
        return std::sqrt(a * a + b * b);
    }
    return std::max(dr, da);
}

// The least signed distance of the points of a path (line, ray, segment)
// from the box, and the parameter where it is taken (the signed distance is
// convex along a straight path).
inline double pathMinSd(const Box& b, const ztref::Path& path, double* t = nullptr) {
    return ztref::minimizeConvex([&](double s) { return sdBox(b, path.at(s)); }, path.lo, path.hi, t);
}

// Where the path first reaches the box (signed distance <= 0), by bisection
// between the path's start and its deepest point; false when it never does.
inline bool pathEntry(const Box& b, const ztref::Path& path, double* tEntry) {
    double tMin = 0;
    if (pathMinSd(b, path, &tMin) > 0) return false;
    auto f = [&](double s) { return sdBox(b, path.at(s)); };
    if (f(path.lo) <= 0) {
        *tEntry = path.lo;
        return true;
    }
    double outside = path.lo, inside = tMin;
    for (int i = 0; i < 200; ++i) {
        const double mid = (outside + inside) * 0.5;
        (f(mid) <= 0 ? inside : outside) = mid;
    }
    *tEntry = inside;
    return true;
}

// Distance between two solid boxes (0 when they share a point): the length of
// the per-axis gaps.
inline double boxBoxDistance(const Box& a, const Box& b) {
    double s = 0;
    for (int i = 0; i < 3; ++i) {
        const double g = std::max({comp(a.lo, i) - comp(b.hi, i), comp(b.lo, i) - comp(a.hi, i), 0.0});
        s += g * g;
    }
    return std::sqrt(s);
}

// Closest distance between the segments p0-p1 and q0-q1 (closed form).
inline double segmentDistance(const V& p0, const V& p1, const V& q0, const V& q1) {
    const V d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = ztref::dot(d1, d1), e = ztref::dot(d2, d2), f = ztref::dot(d2, r);
    double s = 0, t = 0;
    if (a <= 1e-300 && e <= 1e-300) return ztref::len(r);
    if (a <= 1e-300) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = ztref::dot(d1, r);
        if (e <= 1e-300) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = ztref::dot(d1, d2), den = a * e - b * b;
            s = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0) {
                t = 0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1) {
                t = 1;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return ztref::len((p0 + d1 * s) - (q0 + d2 * t));
}

// A rotation about the unit axis by the angle, as a matrix with orthonormal
// rows (row vectors: p' = p . M), translated to `center`.
inline ZtMatrix frame(const V& axisIn, double angle, const V& center) {
    const V a = ztref::unit(axisIn);
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    // Column-vector rotation R; the rows of the row-vector matrix are R's
    // columns.
    const double R[3][3] = {
        {c + a.x * a.x * k, a.x * a.y * k - a.z * s, a.x * a.z * k + a.y * s},
        {a.y * a.x * k + a.z * s, c + a.y * a.y * k, a.y * a.z * k - a.x * s},
        {a.z * a.x * k - a.y * s, a.z * a.y * k + a.x * s, c + a.z * a.z * k},
    };
    ZtMatrix m;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m.m[row][col] = f32(R[col][row]);
    m.m[3][0] = f32(center.x);
    m.m[3][1] = f32(center.y);
    m.m[3][2] = f32(center.z);
    m.m[3][3] = 1.f;
    return m;
}

inline ZtOBB makeOBB(const ZtMatrix& coord, const V& extent) {
    ZtOBB b;
    b.coord = coord;
    b.extent = toZt(extent);
    return b;
}

inline V axisOf(const ZtOBB& b, int i) { return {b.coord.m[i][0], b.coord.m[i][1], b.coord.m[i][2]}; }
inline V centerOf(const ZtOBB& b) { return {b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]}; }

// World point or direction to the box frame and back, through the axes
// (orthonormal frames).
inline V toLocal(const ZtOBB& b, const V& p) {
    const V d = p - centerOf(b);
    return {ztref::dot(d, axisOf(b, 0)), ztref::dot(d, axisOf(b, 1)), ztref::dot(d, axisOf(b, 2))};
}
inline V toLocalDir(const ZtOBB& b, const V& d) {
    return {ztref::dot(d, axisOf(b, 0)), ztref::dot(d, axisOf(b, 1)), ztref::dot(d, axisOf(b, 2))};
}
inline V toWorld(const ZtOBB& b, const V& p) {
    return centerOf(b) + axisOf(b, 0) * p.x + axisOf(b, 1) * p.y + axisOf(b, 2) * p.z;
}
inline V toWorldDir(const ZtOBB& b, const V& d) { return axisOf(b, 0) * d.x + axisOf(b, 1) * d.y + axisOf(b, 2) * d.z; }
inline Box localBox(const ZtOBB& b) { return {toV(b.extent) * -1.0, toV(b.extent)}; }
inline double sdOBB(const ZtOBB& b, const V& p) { return sdBox(localBox(b), toLocal(b, p)); }
// Corner k of the box: bit i of k chooses +extent on axis i.
inline V cornerOf(const ZtOBB& b, int k) {
    return toWorld(b, V((k & 1) ? b.extent.x : -b.extent.x, (k & 2) ? b.extent.y : -b.extent.y,
                        (k & 4) ? b.extent.z : -b.extent.z));
}
// The twelve edges as pairs of corner indices.
constexpr int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
// Distance between two disjoint solid boxes: their nearest features are a
// corner against the other box or a pair of edges.
inline double disjointOBBDistance(const ZtOBB& a, const ZtOBB& b) {
    double gap = 1e300;
    for (int k = 0; k < 8; ++k) {
        gap = std::min(gap, std::max(0.0, sdOBB(b, cornerOf(a, k))));
        gap = std::min(gap, std::max(0.0, sdOBB(a, cornerOf(b, k))));
    }
    for (const auto& ea : kBoxEdges)
        for (const auto& eb : kBoxEdges)
            gap = std::min(gap, segmentDistance(cornerOf(a, ea[0]), cornerOf(a, ea[1]), cornerOf(b, eb[0]),
                                                cornerOf(b, eb[1])));
    return gap;
}

// A random orthonormal frame about a random centre.
inline ZtMatrix randomFrame(ztref::Rng& rng, double centerRange) {
    return frame(rng.direction(), rng.uniform(-3.2, 3.2), rng.point(centerRange));
}

inline void expectNear(const ZtVector3& actual, const V& expected, double tol, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tol) << what;
    EXPECT_NEAR(actual.y, expected.y, tol) << what;
    EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

} // namespace ztbox
