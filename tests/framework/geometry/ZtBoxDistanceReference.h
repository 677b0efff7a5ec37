#pragma once
// Reference geometry of boxes and triangles for the box tests, in double
// precision and by search: the distance between a straight piece and a box
// or triangle is the minimum, found by golden-section search, of the convex
// distance of the piece's points; a slab entry is found by stepping along
// the line and bisecting the last step. None of it calls the code under
// test.

#include "ZtCollisionReference.h"

#include <algorithm>
#include <cmath>

namespace ztref {

struct Box {
    V lo, hi;
};
inline Box toBox(const ZtAABB& b) { return {toV(b.minpos), toV(b.maxpos)}; }

// Distance from p to the solid box (0 inside or on it).
inline double distPointBox(const V& p, const Box& b) {
    const double dx = std::max({b.lo.x - p.x, 0.0, p.x - b.hi.x});
    const double dy = std::max({b.lo.y - p.y, 0.0, p.y - b.hi.y});
    const double dz = std::max({b.lo.z - p.z, 0.0, p.z - b.hi.z});
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

inline bool insideBox(const V& p, const Box& b) {
    return b.lo.x <= p.x && p.x <= b.hi.x && b.lo.y <= p.y && p.y <= b.hi.y && b.lo.z <= p.z && p.z <= b.hi.z;
}

// Distance between a path and a box, with the parameter of a nearest path
// point.
inline double distPathBox(const Path& a, const Box& b, double* t = nullptr) {
    return minimizeConvex([&](double s) { return distPointBox(a.at(s), b); }, a.lo, a.hi, t);
}

// Where the path stays inside the closed box: stepping from path.lo to
// path.hi by `step`, then bisecting the step into the box and the step out
// of it. False when no step lands inside. The exit lets a test tell grazing
// cases (a very short inside interval) apart.
inline bool boxInterval(const Path& a, const Box& b, double step, double* entry, double* exit = nullptr) {
    double prev = a.lo;
    bool prevInside = insideBox(a.at(prev), b);
    double first = prevInside ? a.lo : 0, last = a.lo;
    bool found = prevInside;
    const auto refine = [&](double outside, double inside) {
        for (int i = 0; i < 80; ++i) {
            const double mid = (outside + inside) * 0.5;
            (insideBox(a.at(mid), b) ? inside : outside) = mid;
        }
        return inside;
    };
    for (double t = a.lo + step;; t += step) {
        if (t > a.hi) t = a.hi;
        const bool in = insideBox(a.at(t), b);
        if (in && !prevInside && !found) {
            first = refine(prev, t);
            found = true;
        }
        if (!in && prevInside) last = refine(t, prev);
        if (in) last = t;
        prev = t;
        prevInside = in;
        if (t >= a.hi) break;
    }
    if (!found) return false;
    if (entry) *entry = first;
    if (exit) *exit = last;
    return true;
}

// The box features that the segment distance examines, measured by search.
// The region of a point is named by the side of the box it lies beyond on
// each axis (-1 below, +1 above, 0 within); `margin` receives how close the
// point comes to a region boundary, so that a caller can skip cases that
// single precision may put on the other side.
struct BoxRegion {
    int side[3] = {0, 0, 0};
    int count() const { return (side[0] != 0) + (side[1] != 0) + (side[2] != 0); }
    bool operator==(const BoxRegion& o) const {
        return side[0] == o.side[0] && side[1] == o.side[1] && side[2] == o.side[2];
    }
};

inline BoxRegion regionOf(const V& p, const Box& b, double* margin) {
    const double c[3] = {p.x, p.y, p.z}, lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
    BoxRegion r;
    for (int i = 0; i < 3; ++i) {
        r.side[i] = c[i] < lo[i] ? -1 : (c[i] > hi[i] ? 1 : 0);
        *margin = std::min({*margin, std::fabs(c[i] - lo[i]), std::fabs(c[i] - hi[i])});
    }
    return r;
}

inline V boxCorner(const Box& b, int mask) {
    return {(mask & 1) ? b.hi.x : b.lo.x, (mask & 2) ? b.hi.y : b.lo.y, (mask & 4) ? b.hi.z : b.lo.z};
}

// Whether a corner lies on the side of the box a region names on every
// constrained axis (the corners of the region's face, edge or corner).
inline bool cornerOnRegion(int mask, const BoxRegion& r) {
    for (int i = 0; i < 3; ++i) {
        if (r.side[i] == 0) continue;
        if (((mask >> i) & 1) != (r.side[i] > 0 ? 1 : 0)) return false;
    }
    return true;
}

// The box edges through which a region borders the box: a face region's
// four face edges, an edge region's edge, a corner region's three edges
// leaving the corner; none inside. Calls f(a, b) for each.
template <class F>
void forRegionEdges(const Box& b, const BoxRegion& r, F f) {
    if (r.count() == 0) return;
    for (int m = 0; m < 8; ++m)
        for (int axis = 0; axis < 3; ++axis) {
            const int n = m | (1 << axis);
            if (n == m) continue; // each edge once, from its lower corner
            const bool inRegion = r.count() == 3 ? (cornerOnRegion(m, r) || cornerOnRegion(n, r))
                                                 : (cornerOnRegion(m, r) && cornerOnRegion(n, r));
            if (inRegion) f(boxCorner(b, m), boxCorner(b, n));
        }
}

// How far p lies beyond the face of a face region.
inline double beyondFace(const V& p, const Box& b, const BoxRegion& r) {
    const double c[3] = {p.x, p.y, p.z}, lo[3] = {b.lo.x, b.lo.y, b.lo.z}, hi[3] = {b.hi.x, b.hi.y, b.hi.z};
    for (int i = 0; i < 3; ++i)
        if (r.side[i] != 0) return r.side[i] > 0 ? c[i] - hi[i] : lo[i] - c[i];
    return 0;
}

// Distance between a segment that misses the box and the features the
// segment distance examines: for ends in one region, that region's face
// (nearer end), edge or corner; otherwise the face distances of ends in face
// regions and the edges of the regions of the segment point nearest the box
// centre, of p0 and of p1. `margin` as for regionOf.
inline double distSegmentBoxFeatures(const V& p0, const V& p1, const Box& b, double* margin) {
    const Path seg = segmentPath(p0, p1);
    double tq = 0;
    distPointPath((b.lo + b.hi) * 0.5, seg, &tq);
    const BoxRegion r0 = regionOf(p0, b, margin), r1 = regionOf(p1, b, margin);
    const BoxRegion rq = regionOf(seg.at(tq), b, margin);
    double best = 1e300;
    const auto edges = [&](const BoxRegion& r) {
        forRegionEdges(b, r, [&](const V& a, const V& c) {
            best = std::min(best, distPathPath(seg, segmentPath(a, c)));
        });
    };
    if (r0 == r1) {
        if (r0.count() == 1) return std::min(beyondFace(p0, b, r0), beyondFace(p1, b, r0));
        if (r0.count() == 3) {
            for (int m = 0; m < 8; ++m)
                if (cornerOnRegion(m, r0)) return distPointPath(boxCorner(b, m), seg);
        }
        edges(r0);
        return best;
    }
    if (r0.count() == 1) best = std::min(best, beyondFace(p0, b, r0));
    if (r1.count() == 1) best = std::min(best, beyondFace(p1, b, r1));
    edges(rq);
    edges(r0);
    edges(r1);
    return best;
}

// Distance from p to the solid triangle a b c: a nested golden-section
// search over the weights (u on b - a, v on c - a, u + v <= 1).
inline double distPointTriangle(const V& p, const V& a, const V& b, const V& c, int iterations = 70) {
    const V e1 = b - a, e2 = c - a;
    auto inner = [&](double u) {
        return minimizeConvex([&](double v) { return len(a + e1 * u + e2 * v - p); }, 0.0, 1.0 - u, nullptr,
                              iterations);
    };
    return minimizeConvex(inner, 0.0, 1.0, nullptr, iterations);
}

// Distance between a path and the solid triangle, with the parameter of a
// nearest path point.
inline double distPathTriangle(const Path& path, const V& a, const V& b, const V& c, double* t = nullptr) {
    return minimizeConvex([&](double s) { return distPointTriangle(path.at(s), a, b, c, 50); }, path.lo, path.hi,
                          t, 50);
}

// A random orthonormal frame (rows are the axes), from a random unit
// quaternion.
struct Frame {
    V axis[3];
    V centre;
    // World point -> box frame, by projection on the axes.
    V toLocal(const V& p) const {
        const V d = p - centre;
        return {dot(d, axis[0]), dot(d, axis[1]), dot(d, axis[2])};
    }
    V toLocalDir(const V& v) const { return {dot(v, axis[0]), dot(v, axis[1]), dot(v, axis[2])}; }
    V toWorld(const V& q) const { return centre + axis[0] * q.x + axis[1] * q.y + axis[2] * q.z; }
};

inline Frame randomFrame(Rng& rng, double spread) {
    double q[4];
    double n = 0;
    do {
        n = 0;
        for (double& c : q) {
            c = rng.uniform(-1, 1);
            n += c * c;
        }
    } while (n < 0.05 || n > 1);
    n = std::sqrt(n);
    const double w = q[0] / n, x = q[1] / n, y = q[2] / n, z = q[3] / n;
    Frame f;
    f.axis[0] = V(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    f.axis[1] = V(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    f.axis[2] = V(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
    f.centre = rng.point(spread);
    return f;
}

// The record of an oriented box with the frame's axes scaled by `scale`.
inline ZtOBB toObb(const Frame& f, const V& extent, double scale = 1.0) {
    ZtOBB b;
    for (int r = 0; r < 3; ++r) b.coord.setRow(r, ZtVector4(f32(f.axis[r].x * scale), f32(f.axis[r].y * scale),
                                                             f32(f.axis[r].z * scale), 0.f));
    b.coord.setRow(3, ZtVector4(f32(f.centre.x), f32(f.centre.y), f32(f.centre.z), 1.f));
    b.extent = toZt(extent);
    return b;
}

} // namespace ztref
