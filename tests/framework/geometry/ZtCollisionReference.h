#pragma once
// Reference geometry for the collision tests.
//
// Everything here works in double precision and finds its answers by search
// instead of closed forms: a distance between two features is the minimum of
// a convex function found by nested golden-section search, and the first
// point where a moving point enters a round shape is found by bracketing the
// convex clearance function and bisecting it. None of it calls the code under
// test.

#include "framework/geometry/ZtGeomRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ztref {

struct V {
    double x = 0, y = 0, z = 0;
    V() = default;
    V(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
    V operator+(const V& o) const { return {x + o.x, y + o.y, z + o.z}; }
    V operator-(const V& o) const { return {x - o.x, y - o.y, z - o.z}; }
    V operator-() const { return {-x, -y, -z}; }
    V operator*(double s) const { return {x * s, y * s, z * s}; }
};
inline double dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double len(const V& a) { return std::sqrt(dot(a, a)); }
inline V unit(const V& a) {
    const double l = len(a);
    return l > 0 ? a * (1.0 / l) : a;
}

// Bound used for the far ends of lines and rays; the test shapes stay well
// inside it.
constexpr double kFar = 1.0e3;

// A straight path: the points o + d*t for lo <= t <= hi. A point is a path
// with lo == hi.
struct Path {
    V o, d;
    double lo = 0, hi = 0;
    V at(double t) const { return o + d * t; }
};
inline Path pointPath(const V& p) { return {p, V(0, 0, 0), 0, 0}; }
inline Path linePath(const V& from, const V& dir) { return {from, dir, -kFar, kFar}; }
inline Path rayPath(const V& from, const V& dir) { return {from, dir, 0, kFar}; }
// Parameters of a segment path are lengths from p0.
inline Path segmentPath(const V& p0, const V& p1) {
    const double l = len(p1 - p0);
    return {p0, l > 0 ? (p1 - p0) * (1.0 / l) : V(0, 0, 0), 0, l};
}

// Minimum of a convex function on [lo, hi] by golden-section search; the
// argument of the minimum goes to *arg.
template <class F>
double minimizeConvex(F f, double lo, double hi, double* arg = nullptr, int iterations = 120) {
    if (hi <= lo) {
        if (arg) *arg = lo;
        return f(lo);
    }
    const double g = 0.6180339887498949;
    double a = lo, b = hi;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = f(c), fd = f(d);
    for (int i = 0; i < iterations; ++i) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = f(d);
        }
    }
    // The ends themselves are candidates too (the minimum of a clamped
    // feature often sits exactly there).
    double bestT = (a + b) * 0.5, best = f(bestT);
    const double flo = f(lo), fhi = f(hi);
    if (flo <= best) best = flo, bestT = lo;
    if (fhi < best) best = fhi, bestT = hi;
    if (arg) *arg = bestT;
    return best;
}

// Distance between a point and a path, with the parameter of the nearest
// path point.
inline double distPointPath(const V& p, const Path& a, double* t = nullptr) {
    return minimizeConvex([&](double s) { return len(a.at(s) - p); }, a.lo, a.hi, t);
}

// Distance between two paths, with the parameters of the nearest points.
inline double distPathPath(const Path& a, const Path& b, double* s = nullptr, double* t = nullptr) {
    auto inner = [&](double u) { return distPointPath(a.at(u), b); };
    double su = 0;
    const double d = minimizeConvex(inner, a.lo, a.hi, &su, 80);
    if (s) *s = su;
    if (t) distPointPath(a.at(su), b, t);
    return d;
}

// A round shape: the points within r of a core path (a point for a sphere,
// the axis for a capsule).
struct Round {
    Path core;
    double r = 0;
};
inline Round sphere(const V& c, double r) { return {pointPath(c), r}; }
inline Round capsule(const V& p0, const V& p1, double r) { return {segmentPath(p0, p1), r}; }
inline double clearance(const Round& s, const V& p) { return distPointPath(p, s.core) - s.r; }

// Where the path first enters the round shape (clearance <= 0), searching t
// in [path.lo, path.hi]. The clearance along a straight path is convex, so
// the entry lies between the start and the deepest point and is found by
// bisection. Returns false when the path never reaches the shape.
inline bool firstEntry(const Path& path, const Round& s, double* tEntry, double* tExit = nullptr) {
    auto f = [&](double t) { return clearance(s, path.at(t)); };
    double tMin = 0;
    const double fMin = minimizeConvex(f, path.lo, path.hi, &tMin);
    if (fMin > 0) return false;
    auto bisect = [&](double outside, double inside) {
        for (int i = 0; i < 200; ++i) {
            const double mid = (outside + inside) * 0.5;
            if (f(mid) <= 0)
                inside = mid;
            else
                outside = mid;
        }
        return inside;
    };
    *tEntry = f(path.lo) <= 0 ? path.lo : bisect(path.lo, tMin);
    if (tExit) *tExit = f(path.hi) <= 0 ? path.hi : bisect(path.hi, tMin);
    return true;
}

// Deterministic generator for the random cases (xorshift64*), so that a
// failure repeats exactly.
class Rng {
public:
    explicit Rng(uint64_t seed) : mState(seed ? seed : 1) {}
    uint64_t next() {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return mState * 2685821657736338717ull;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * ((next() >> 11) * (1.0 / 9007199254740992.0)); }
    V point(double extent) { return {uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)}; }
    V direction() {
        for (;;) {
            const V v = point(1.0);
            const double l = len(v);
            if (l > 0.1 && l <= 1.0) return v * (1.0 / l);
        }
    }

private:
    uint64_t mState;
};

// Conversions between the records' single-precision vectors and the
// reference's doubles.
inline V toV(const ZtVector3& v) { return {v.x, v.y, v.z}; }
inline V toV(const ZtFloat3& v) { return {v.x, v.y, v.z}; }
inline ZtVector3 toZt(const V& v) { return ZtVector3(f32(v.x), f32(v.y), f32(v.z)); }

} // namespace ztref
