#pragma once
// Double-precision reference for the casts: exact clearances between a point
// or a segment and the resting shapes, and the first contact of a moving
// shape found by stepping it along its motion with a static overlap test
// (clearance <= 0). Independent of the casts' own formulas.

#include "ZtCollisionReference.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ztcast {

using ztref::V;

struct Box {
    V lo, hi;
};

inline double distPointBox(const Box& b, const V& p) {
    const double dx = std::max({b.lo.x - p.x, 0.0, p.x - b.hi.x});
    const double dy = std::max({b.lo.y - p.y, 0.0, p.y - b.hi.y});
    const double dz = std::max({b.lo.z - p.z, 0.0, p.z - b.hi.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Closest point of a triangle to p (regions by barycentric tests).
inline V closestPointTriangle(const V& p, const V& a, const V& b, const V& c) {
    using ztref::dot;
    const V ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const V bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

inline double distPointSegment(const V& p, const V& a, const V& b) {
    const V ab = b - a;
    const double l2 = ztref::dot(ab, ab);
    double t = l2 > 0 ? ztref::dot(p - a, ab) / l2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return ztref::len(p - (a + ab * t));
}

inline double distPointTriangle(const V& p, const V& a, const V& b, const V& c) {
    const V ab = b - a, ac = c - a;
    if (ztref::len(ztref::cross(ab, ac)) < 1e-12) {
        return std::min({distPointSegment(p, a, b), distPointSegment(p, b, c), distPointSegment(p, c, a)});
    }
    return ztref::len(p - closestPointTriangle(p, a, b, c));
}

// Smallest value of f(p) over the segment a-b, f convex along it.
template <class F>
double minOverSegment(const V& a, const V& b, F f) {
    return ztref::minimizeConvex([&](double s) { return f(a + (b - a) * s); }, 0.0, 1.0, nullptr, 90);
}

// First contact of a shape moved by `motion`: `clearance(offset)` is the gap
// (<= 0 on overlap) with the shape moved by `offset`. The motion is stepped
// in `steps` increments; the result is the distance travelled at the first
// overlapping step, or -1 when none overlaps. *minClearance (optional)
// receives the smallest gap seen, to recognise grazing cases.
inline double firstContact(const std::function<double(const V&)>& clearance, const V& motion, int steps,
                           double* minClearance = nullptr) {
    const double L = ztref::len(motion);
    double lowest = 1e30;
    double found = -1;
    for (int i = 0; i <= steps; ++i) {
        const double f = double(i) / steps;
        const double c = clearance(motion * f);
        lowest = std::min(lowest, c);
        if (c <= 0 && found < 0) {
            found = L * f;
            if (!minClearance) break;
        }
    }
    if (minClearance) *minClearance = lowest;
    return found;
}

} // namespace ztcast
