// Closest-point and squared-distance primitives, checked against hand-worked
// cases and against a double-precision search that shares no formula with
// the code under test.

#include "framework/geometry/ZtCollision.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cmath>
#include <random>
#include <string>

namespace {

using ZtCollision::Contact;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

// ---- Reference: minima of convex functions by nested ternary search ----

struct D3 {
    double x, y, z;
};
D3 d3(const ZtVector3& v) { return {v.x, v.y, v.z}; }
double distSqD(const D3& a, const D3& b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// A parametrised straight span o + d*t, lo <= t <= hi (d taken as given).
struct Span {
    D3 o, d;
    double lo, hi;
    D3 at(double t) const { return {o.x + d.x * t, o.y + d.y * t, o.z + d.z * t}; }
};

constexpr double kFar = 1.0e4;

Span lineSpan(const ZtLine& l) { return {d3(l.from), d3(l.dir), -kFar, kFar}; }
Span raySpan(const ZtRay& r) { return {d3(r.from), d3(r.dir), 0.0, kFar}; }
Span segmentSpan(const ZtLineSegment& s) {
    const D3 a = d3(s.p0), b = d3(s.p1);
    const double len = std::sqrt(distSqD(a, b));
    const D3 d = len > 0 ? D3{(b.x - a.x) / len, (b.y - a.y) / len, (b.z - a.z) / len} : D3{0, 0, 0};
    return {a, d, 0.0, len};
}

template <class F>
double ternaryMin(F f, double lo, double hi) {
    for (int i = 0; i < 200 && hi - lo > 1e-13 * (1.0 + std::fabs(lo) + std::fabs(hi)); ++i) {
        const double m1 = lo + (hi - lo) / 3.0;
        const double m2 = hi - (hi - lo) / 3.0;
        if (f(m1) <= f(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    return f(0.5 * (lo + hi));
}

double refPointSpan(const Span& p, const D3& q) {
    return ternaryMin([&](double t) { return distSqD(p.at(t), q); }, p.lo, p.hi);
}

double refSpanSpan(const Span& a, const Span& b) {
    return ternaryMin([&](double s) { return refPointSpan(b, a.at(s)); }, a.lo, a.hi);
}

// ---- Random inputs from a fixed seed ----

class Gen {
public:
    explicit Gen(u32 seed) : mRng(seed) {}
    f32 uniform(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(mRng); }
    ZtVector3 point(f32 extent = 10.f) {
        return v3(uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent));
    }
    ZtVector3 unit() {
        for (;;) {
            ZtVector3 v = point(1.f);
            const f32 sq = v.dot(v);
            if (sq > 0.01f && sq <= 1.f) return v * (1.f / std::sqrt(sq));
        }
    }

private:
    std::mt19937 mRng;
};

bool parallelEnough(const ZtVector3& u, const ZtVector3& w) {
    const f32 c = u.dot(w);
    return 1.f - c * c < 0.05f;
}

// Squared distance tolerance for float results on inputs within +-10.
double tolerance(double ref) { return 2e-4 + 2e-5 * ref; }

// ---- Point primitives ----

TEST(ZtPrimitivePointTest, HandWorkedCases) {
    struct Case {
        const char* what;
        ZtVector3 from, to; // line/ray: from and unit dir; segment: p0 and p1
        ZtVector3 p;
        f32 lineT, lineD, rayT, rayD, segT, segD;
    };
    // For the line and ray forms `to` is used as the direction; the
    // segment form runs from `from` to from + to*4.
    const Case cases[] = {
        {"behind the origin", v3(0, 0, 0), v3(1, 0, 0), v3(-3, 4, 0), -3, 16, 0, 25, 0, 25},
        {"beyond the far end", v3(0, 0, 0), v3(0, 0, 1), v3(0, 0, 6), 6, 0, 6, 0, 4, 4},
        {"beside the middle", v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 2), 2, 1, 2, 1, 2, 1},
        {"on the span", v3(1, 1, 1), v3(0, 1, 0), v3(1, 3, 1), 2, 0, 2, 0, 2, 0},
        {"at the start", v3(1, 1, 1), v3(0, 1, 0), v3(1, 1, 1), 0, 0, 0, 0, 0, 0},
        {"far away", v3(0, 0, 0), v3(1, 0, 0), v3(2, 300, 0), 2, 90000, 2, 90000, 2, 90000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtLine line{c.from, c.to};
        const ZtRay ray{c.from, c.to};
        const ZtLineSegment seg{c.from, c.from + c.to * 4.f};
        f32 t = -99;
        EXPECT_FLOAT_EQ(ZtCollision::distSqLinePoint(&line, &c.p, &t), c.lineD);
        EXPECT_FLOAT_EQ(t, c.lineT);
        EXPECT_FLOAT_EQ(ZtCollision::distSqRayPoint(&ray, &c.p, &t), c.rayD);
        EXPECT_FLOAT_EQ(t, c.rayT);
        EXPECT_FLOAT_EQ(ZtCollision::distSqLineSegmentPoint(&seg, &c.p, &t), c.segD);
        EXPECT_FLOAT_EQ(t, c.segT);
        EXPECT_FLOAT_EQ(ZtCollision::paramLineSegmentPoint(&seg, &c.p), c.segT);
        const ZtCapsule capsule{seg.p0, seg.p1, 7.f};
        EXPECT_FLOAT_EQ(ZtCollision::paramLineSegmentPoint(&capsule, &c.p), c.segT);

        ZtVector3 delta(9, 9, 9), closest(9, 9, 9);
        delta.w = closest.w = 5;
        EXPECT_FLOAT_EQ(ZtCollision::closestLineSegmentPoint(&seg, &c.p, &delta, &closest, &t), c.segD);
        EXPECT_FLOAT_EQ(t, c.segT);
        const ZtVector3 expectedClosest = c.from + c.to * c.segT;
        EXPECT_NEAR(closest.x, expectedClosest.x, 1e-5f);
        EXPECT_NEAR(closest.y, expectedClosest.y, 1e-5f);
        EXPECT_NEAR(closest.z, expectedClosest.z, 1e-5f);
        EXPECT_NEAR(delta.x, c.p.x - expectedClosest.x, 1e-5f);
        EXPECT_NEAR(delta.y, c.p.y - expectedClosest.y, 1e-5f);
        EXPECT_NEAR(delta.z, c.p.z - expectedClosest.z, 1e-5f);
        EXPECT_EQ(closest.w, 0.f);
        EXPECT_EQ(delta.w, 0.f);
    }
}

TEST(ZtPrimitivePointTest, SegmentParameterIsALengthNotAFraction) {
    const ZtLineSegment seg{v3(0, 0, 0), v3(0, 0, 4)};
    const ZtVector3 p = v3(0, 0, 6);
    f32 t = 0;
    EXPECT_FLOAT_EQ(ZtCollision::distSqLineSegmentPoint(&seg, &p, &t), 4.f);
    EXPECT_FLOAT_EQ(t, 4.f);
}

TEST(ZtPrimitivePointTest, NullParameterOutputIsAccepted) {
    const ZtLine line{v3(0, 0, 0), v3(1, 0, 0)};
    const ZtRay ray{v3(0, 0, 0), v3(1, 0, 0)};
    const ZtLineSegment seg{v3(0, 0, 0), v3(1, 0, 0)};
    const ZtVector3 p = v3(0.5f, 2, 0);
    EXPECT_FLOAT_EQ(ZtCollision::distSqLinePoint(&line, &p), 4.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqRayPoint(&ray, &p), 4.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqLineSegmentPoint(&seg, &p), 4.f);
}

TEST(ZtPrimitivePointTest, ZeroLengthSegmentActsAsItsPoint) {
    const ZtLineSegment seg{v3(1, 1, 1), v3(1, 1, 1)};
    const ZtVector3 p = v3(1, 1, 3);
    f32 t = -1;
    EXPECT_EQ(ZtCollision::distSqLineSegmentPoint(&seg, &p, &t), 4.f);
    EXPECT_EQ(t, 0.f);
    EXPECT_EQ(ZtCollision::paramLineSegmentPoint(&seg, &p), 0.f);
    ZtVector3 delta, closest;
    EXPECT_EQ(ZtCollision::closestLineSegmentPoint(&seg, &p, &delta, &closest, &t), 4.f);
    EXPECT_EQ(closest, v3(1, 1, 1));
    EXPECT_EQ(delta, v3(0, 0, 2));
    EXPECT_EQ(ZtCollision::fractionLineSegmentPoint(&seg, &p), 0.f);
}

TEST(ZtPrimitivePointTest, FractionIsUnclamped) {
    const ZtLineSegment seg{v3(0, 0, 0), v3(4, 0, 0)};
    struct Case {
        ZtVector3 p;
        f32 fraction;
    };
    const Case cases[] = {{v3(6, 1, 0), 1.5f}, {v3(-2, 5, 5), -0.5f}, {v3(1, -3, 0), 0.25f}, {v3(4, 0, 0), 1.f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ZtCollision::fractionLineSegmentPoint(&seg, &c.p), c.fraction);
}

TEST(ZtPrimitivePointTest, MatchesSearchOnRandomCases) {
    Gen gen(1234);
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        const ZtVector3 a = gen.point();
        const ZtVector3 u = gen.unit();
        const ZtVector3 p = gen.point();
        const ZtLine line{a, u};
        const ZtRay ray{a, u};
        const ZtLineSegment seg{a, gen.point()};
        struct Row {
            f32 d, t;
            Span span;
        };
        Row rows[3];
        rows[0].d = ZtCollision::distSqLinePoint(&line, &p, &rows[0].t);
        rows[0].span = lineSpan(line);
        rows[1].d = ZtCollision::distSqRayPoint(&ray, &p, &rows[1].t);
        rows[1].span = raySpan(ray);
        rows[2].d = ZtCollision::distSqLineSegmentPoint(&seg, &p, &rows[2].t);
        rows[2].span = segmentSpan(seg);
        for (const Row& r : rows) {
            const double ref = refPointSpan(r.span, d3(p));
            EXPECT_NEAR(r.d, ref, tolerance(ref));
            EXPECT_GE(r.t, r.span.lo - 1e-4);
            EXPECT_LE(r.t, r.span.hi + 1e-4);
            // The parameter reported names the nearest point.
            EXPECT_NEAR(distSqD(r.span.at(r.t), d3(p)), ref, tolerance(ref));
        }
    }
}

// ---- Pairs of lines, rays and segments ----

enum class Pair { LineLine, RayLine, RayRay, SegmentLine, RaySegment, SegmentSegment };

const char* pairName(Pair k) {
    switch (k) {
    case Pair::LineLine: return "line-line";
    case Pair::RayLine: return "ray-line";
    case Pair::RayRay: return "ray-ray";
    case Pair::SegmentLine: return "segment-line";
    case Pair::RaySegment: return "ray-segment";
    case Pair::SegmentSegment: return "segment-segment";
    }
    return "";
}

// Runs the primitive of `kind` on two spans given as (origin, second point
// or direction) and returns the distance, parameters and reference spans.
struct PairResult {
    f32 d, s, t;
    Span a, b;
};

PairResult runPair(Pair kind, ZtVector3 a0, ZtVector3 a1, ZtVector3 b0, ZtVector3 b1) {
    PairResult r{};
    r.s = r.t = -12345.f;
    switch (kind) {
    case Pair::LineLine: {
        const ZtLine a{a0, a1}, b{b0, b1};
        r.d = ZtCollision::distSqLineLine(&a, &b, &r.s, &r.t);
        r.a = lineSpan(a);
        r.b = lineSpan(b);
        break;
    }
    case Pair::RayLine: {
        const ZtRay a{a0, a1};
        const ZtLine b{b0, b1};
        r.d = ZtCollision::distSqRayLine(&a, &b, &r.s, &r.t);
        r.a = raySpan(a);
        r.b = lineSpan(b);
        break;
    }
    case Pair::RayRay: {
        const ZtRay a{a0, a1}, b{b0, b1};
        r.d = ZtCollision::distSqRayRay(&a, &b, &r.s, &r.t);
        r.a = raySpan(a);
        r.b = raySpan(b);
        break;
    }
    case Pair::SegmentLine: {
        const ZtLineSegment a{a0, a1};
        const ZtLine b{b0, b1};
        r.d = ZtCollision::distSqLineSegmentLine(&a, &b, &r.s, &r.t);
        r.a = segmentSpan(a);
        r.b = lineSpan(b);
        break;
    }
    case Pair::RaySegment: {
        const ZtRay a{a0, a1};
        const ZtLineSegment b{b0, b1};
        r.d = ZtCollision::distSqRayLineSegment(&a, &b, &r.s, &r.t);
        r.a = raySpan(a);
        r.b = segmentSpan(b);
        break;
    }
    case Pair::SegmentSegment: {
        const ZtLineSegment a{a0, a1}, b{b0, b1};
        r.d = ZtCollision::distSqLineSegmentLineSegment(&a, &b, &r.s, &r.t);
        r.a = segmentSpan(a);
        r.b = segmentSpan(b);
        break;
    }
    }
    return r;
}

bool firstIsSegment(Pair k) { return k == Pair::SegmentLine || k == Pair::SegmentSegment; }
bool secondIsSegment(Pair k) { return k == Pair::RaySegment || k == Pair::SegmentSegment; }

TEST(ZtPrimitivePairTest, HandWorkedCases) {
    struct Case {
        const char* what;
        Pair kind;
        ZtVector3 a0, a1, b0, b1; // lines and rays: origin, unit direction
        f32 s, t, d;
    };
    const ZtVector3 X = v3(1, 0, 0), Y = v3(0, 1, 0), Z = v3(0, 0, 1), O = v3(0, 0, 0);
    const Case cases[] = {
        // Lines.
        {"skew lines", Pair::LineLine, O, X, v3(2, 1, -3), Z, 2, 3, 1},
        {"crossing lines", Pair::LineLine, O, X, v3(2, 0, -3), Z, 2, 3, 0},
        {"parallel lines: foot of a's origin", Pair::LineLine, O, X, v3(4, 3, 0), X, 0, -4, 9},
        // Ray and line.
        {"ray meets line ahead", Pair::RayLine, O, X, v3(3, 1, -2), Z, 3, 2, 1},
        {"line behind the ray", Pair::RayLine, O, X, v3(-3, 1, 0), Z, 0, 0, 10},
        {"ray parallel to line", Pair::RayLine, O, X, v3(5, 2, 0), -X, 0, 5, 4},
        // Rays.
        {"parallel rays running apart", Pair::RayRay, O, X, v3(-1, 1, 0), -X, 0, 0, 2},
        {"parallel rays, second ahead", Pair::RayRay, O, X, v3(5, 1, 0), X, 5, 0, 1},
        {"crossing rays", Pair::RayRay, O, X, v3(2, -3, 1), Y, 2, 3, 1},
        {"both carriers behind", Pair::RayRay, O, X, v3(-2, 3, 0), Y, 0, 0, 13},
        {"second carrier point behind", Pair::RayRay, O, X, v3(3, 2, 0), Y, 3, 0, 4},
        // Segment and line.
        {"segment across a line", Pair::SegmentLine, O, v3(4, 0, 0), v3(2, 1, -5), Z, 2, 5, 1},
        {"line beyond the segment end", Pair::SegmentLine, O, v3(1, 0, 0), v3(5, 0, 0), Y, 1, 0, 16},
        {"line before the segment start", Pair::SegmentLine, O, v3(1, 0, 0), v3(-2, 0, 3), Y, 0, 0, 13},
        {"segment parallel to line", Pair::SegmentLine, O, v3(4, 0, 0), v3(10, 2, 0), X, 0, -10, 4},
        // Ray and segment.
        {"ray through a segment's middle", Pair::RaySegment, O, X, v3(3, -1, 1), v3(3, 1, 1), 3, 1, 1},
        {"segment end nearest, ahead", Pair::RaySegment, O, X, v3(3, 1, 0), v3(3, 2, 0), 3, 0, 1},
        {"segment far end nearest", Pair::RaySegment, O, X, v3(3, -2, 0), v3(3, -1, 0), 3, 1, 1},
        {"ray pointing away", Pair::RaySegment, O, -X, v3(3, -1, 0), v3(3, 1, 0), 0, 1, 9},
        {"ray away, end nearest", Pair::RaySegment, O, -X, v3(3, 1, 0), v3(3, 2, 0), 0, 0, 10},
        {"parallel, same way", Pair::RaySegment, O, X, v3(-5, 1, 0), v3(5, 1, 0), 5, 10, 1},
        {"parallel, opposite way", Pair::RaySegment, O, X, v3(5, 1, 0), v3(-5, 1, 0), 5, 0, 1},
        {"parallel, behind the ray", Pair::RaySegment, O, X, v3(-5, 1, 0), v3(-2, 1, 0), 0, 3, 5},
        // Segments.
        {"parallel overlap", Pair::SegmentSegment, O, v3(4, 0, 0), v3(2, 1, 0), v3(6, 1, 0), 4, 2, 1},
        {"parallel overlap, b reversed", Pair::SegmentSegment, O, v3(4, 0, 0), v3(6, 1, 0), v3(2, 1, 0), 4, 2, 1},
        {"crossing over each other", Pair::SegmentSegment, v3(-1, 0, 0), v3(1, 0, 0), v3(0, -1, 1), v3(0, 1, 1), 1, 1,
         1},
        {"touching crosswise", Pair::SegmentSegment, O, v3(2, 0, 0), v3(1, -1, 0), v3(1, 1, 0), 1, 1, 0},
        {"touching end to end", Pair::SegmentSegment, O, v3(1, 0, 0), v3(1, 0, 0), v3(3, 0, 0), 1, 0, 0},
        {"parallel, apart along the axis", Pair::SegmentSegment, O, v3(1, 0, 0), v3(5, 2, 0), v3(7, 2, 0), 1, 0, 20},
        {"parallel, b before a", Pair::SegmentSegment, v3(5, 2, 0), v3(7, 2, 0), O, v3(1, 0, 0), 0, 1, 20},
        {"parallel, b inside a", Pair::SegmentSegment, O, v3(10, 0, 0), v3(3, 1, 0), v3(5, 1, 0), 3, 0, 1},
        {"skew, far apart", Pair::SegmentSegment, O, v3(1, 0, 0), v3(10, 5, -3), v3(10, 5, 3), 1, 3, 106},
        {"a's carrier point beyond a1, on b", Pair::SegmentSegment, O, v3(1, 0, 0), v3(3, -1, 2), v3(3, 1, 2), 1, 1,
         8},
        {"a's carrier point before a0, b's end", Pair::SegmentSegment, O, v3(1, 0, 0), v3(-3, 2, 0), v3(-3, 5, 0), 0, 0,
         13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pairName(c.kind)) + ": " + c.what);
        const PairResult r = runPair(c.kind, c.a0, c.a1, c.b0, c.b1);
        EXPECT_NEAR(r.d, c.d, 1e-5f * (1.f + c.d));
        EXPECT_NEAR(r.s, c.s, 1e-5f);
        EXPECT_NEAR(r.t, c.t, 1e-5f);
    }
}

TEST(ZtPrimitivePairTest, NullParameterOutputsAreAccepted) {
    const ZtVector3 O = v3(0, 0, 0), X = v3(1, 0, 0), Z = v3(0, 0, 1);
    const ZtLine la{O, X}, lb{v3(2, 1, -3), Z};
    const ZtRay ra{O, X}, rb{v3(2, 1, -3), Z};
    const ZtLineSegment sa{O, v3(4, 0, 0)}, sb{v3(2, 1, -3), v3(2, 1, 3)};
    EXPECT_FLOAT_EQ(ZtCollision::distSqLineLine(&la, &lb), 1.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqRayLine(&ra, &lb), 1.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqRayRay(&ra, &rb), 1.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqLineSegmentLine(&sa, &lb), 1.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqRayLineSegment(&ra, &sb), 1.f);
    EXPECT_FLOAT_EQ(ZtCollision::distSqLineSegmentLineSegment(&sa, &sb), 1.f);
}

TEST(ZtPrimitivePairTest, ZeroLengthSegmentsActAsPoints) {
    struct Case {
        const char* what;
        Pair kind;
        ZtVector3 a0, a1, b0, b1;
        f32 s, t, d;
    };
    const ZtVector3 P = v3(1, 1, 1), Q = v3(2, 2, 2);
    const Case cases[] = {
        {"two points", Pair::SegmentSegment, P, P, Q, Q, 0, 0, 3},
        {"point against a segment", Pair::SegmentSegment, v3(2, 3, 0), v3(2, 3, 0), v3(0, 0, 0), v3(4, 0, 0), 0, 2, 9},
        {"segment against a point", Pair::SegmentSegment, v3(0, 0, 0), v3(4, 0, 0), v3(2, 3, 0), v3(2, 3, 0), 2, 0, 9},
        {"point beyond a segment's end", Pair::SegmentSegment, v3(7, 0, 0), v3(7, 0, 0), v3(0, 0, 0), v3(4, 0, 0), 0, 4,
         9},
        {"point against a line", Pair::SegmentLine, v3(1, 2, 3), v3(1, 2, 3), v3(0, 0, 0), v3(1, 0, 0), 0, 1, 13},
        {"ray against a point ahead", Pair::RaySegment, v3(0, 0, 0), v3(1, 0, 0), v3(3, 4, 0), v3(3, 4, 0), 3, 0, 16},
        {"ray against a point behind", Pair::RaySegment, v3(0, 0, 0), v3(1, 0, 0), v3(-3, 4, 0), v3(-3, 4, 0), 0, 0,
         25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PairResult r = runPair(c.kind, c.a0, c.a1, c.b0, c.b1);
        EXPECT_FLOAT_EQ(r.d, c.d);
        EXPECT_FLOAT_EQ(r.s, c.s);
        EXPECT_FLOAT_EQ(r.t, c.t);
    }
}

// Random pairs of every kind: the distance is the searched minimum, the
// parameters lie on the spans and name points that far apart. Near-parallel
// directions are left to the exactly parallel run below, where the
// primitives' parallel rules are exact.
void checkRandomPairs(Pair kind, bool parallel, u32 seed) {
    Gen gen(seed);
    int checked = 0;
    for (int i = 0; checked < randomCases(250); ++i) {
        const ZtVector3 a0 = gen.point();
        ZtVector3 a1, b0 = gen.point(), b1;
        ZtVector3 u, w;
        if (firstIsSegment(kind)) {
            a1 = gen.point();
            u = a1 - a0;
            u.normalize();
        } else {
            a1 = u = gen.unit();
        }
        if (parallel) {
            // The second span runs along u, either way.
            w = (i & 1) ? u : -u;
            b1 = secondIsSegment(kind) ? b0 + w * gen.uniform(0.5f, 8.f) : w;
        } else if (secondIsSegment(kind)) {
            b1 = gen.point();
            w = b1 - b0;
            w.normalize();
        } else {
            b1 = w = gen.unit();
        }
        if (!parallel && parallelEnough(u, w)) continue;
        ++checked;
        SCOPED_TRACE(i);
        const PairResult r = runPair(kind, a0, a1, b0, b1);
        const double ref = refSpanSpan(r.a, r.b);
        ASSERT_FALSE(std::isnan(r.d));
        EXPECT_NEAR(r.d, ref, tolerance(ref));
        EXPECT_GE(r.s, r.a.lo - 1e-4);
        EXPECT_LE(r.s, r.a.hi + 1e-4);
        EXPECT_GE(r.t, r.b.lo - 1e-4);
        EXPECT_LE(r.t, r.b.hi + 1e-4);
        EXPECT_NEAR(distSqD(r.a.at(r.s), r.b.at(r.t)), ref, tolerance(ref) + 1e-3);
    }
}

TEST(ZtPrimitivePairTest, MatchesSearchOnRandomCases) {
    const Pair kinds[] = {Pair::LineLine,    Pair::RayLine,    Pair::RayRay,
                          Pair::SegmentLine, Pair::RaySegment, Pair::SegmentSegment};
    u32 seed = 100;
    for (Pair k : kinds) {
        SCOPED_TRACE(pairName(k));
        checkRandomPairs(k, false, seed++);
    }
}

TEST(ZtPrimitivePairTest, MatchesSearchOnParallelCases) {
    const Pair kinds[] = {Pair::LineLine,    Pair::RayLine,    Pair::RayRay,
                          Pair::SegmentLine, Pair::RaySegment, Pair::SegmentSegment};
    u32 seed = 200;
    for (Pair k : kinds) {
        SCOPED_TRACE(pairName(k));
        checkRandomPairs(k, true, seed++);
    }
}

TEST(ZtPrimitivePairTest, SlightlyTiltedSegmentsTakeTheParallelRule) {
    // 1 - c^2 = 0.0009 (below the threshold): the ends are compared as for
    // parallel segments, so a1 is matched against b.
    const f32 sinA = 0.03f;
    const f32 cosA = std::sqrt(1.f - sinA * sinA);
    const ZtLineSegment a{v3(0, 0, 0), v3(4, 0, 0)};
    const ZtLineSegment b{v3(2, 1, 0), v3(2 + 4 * cosA, 1 + 4 * sinA, 0)};
    f32 s, t;
    const f32 d = ZtCollision::distSqLineSegmentLineSegment(&a, &b, &s, &t);
    EXPECT_EQ(s, 4.f);
    f32 tRef;
    const f32 dRef = ZtCollision::distSqLineSegmentPoint(&b, &a.p1, &tRef);
    EXPECT_FLOAT_EQ(t, tRef);
    EXPECT_FLOAT_EQ(d, dRef);
    // Just above the threshold the closed form runs and finds a nearer pair.
    const f32 sinB = 0.04f;
    const f32 cosB = std::sqrt(1.f - sinB * sinB);
    const ZtLineSegment c{v3(2, 1, 0), v3(2 - 4 * cosB, 1 - 4 * sinB, 0)};
    const f32 d2 = ZtCollision::distSqLineSegmentLineSegment(&a, &c, &s, &t);
    const double ref = refSpanSpan(segmentSpan(a), segmentSpan(c));
    EXPECT_NEAR(d2, ref, tolerance(ref));
}

// ---- Boxes ----

TEST(ZtPrimitiveBoxTest, ClosestAABBPointCases) {
    const ZtAABB box{v3(-1, -2, -3), v3(1, 2, 3)};
    const ZtAABB flat{v3(0, 5, 0), v3(2, 5, 2)};
    struct Case {
        const char* what;
        const ZtAABB* box;
        ZtVector3 p, closest;
        f32 d;
    };
    const Case cases[] = {
        {"inside", &box, v3(0.5f, -1, 2), v3(0.5f, -1, 2), 0},
        {"on a face", &box, v3(1, 0, 0), v3(1, 0, 0), 0},
        {"beside a face", &box, v3(4, 1, -2), v3(1, 1, -2), 9},
        {"beyond an edge", &box, v3(0, 4, 5), v3(0, 2, 3), 8},
        {"beyond a corner", &box, v3(-2, -3, -4), v3(-1, -2, -3), 3},
        {"far away", &box, v3(1001, 0, 0), v3(1, 0, 0), 1e6f},
        {"flat box above", &flat, v3(1, 7, 1), v3(1, 5, 1), 4},
        {"flat box, in its plane", &flat, v3(1, 5, 1), v3(1, 5, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtVector3 q(7, 7, 7);
        q.w = 7;
        EXPECT_FLOAT_EQ(ZtCollision::closestAABBPoint(c.box, &c.p, &q), c.d);
        EXPECT_EQ(q, c.closest); // also checks the fourth word is 0
        EXPECT_FLOAT_EQ(ZtCollision::distSqAABBPoint(c.box, &c.p), c.d);
    }
}

TEST(ZtPrimitiveBoxTest, ClosestAABBPointBeatsEverySample) {
    Gen gen(77);
    for (int i = 0; i < 60; ++i) {
        ZtVector3 lo = gen.point(5), hi = gen.point(5);
        const ZtAABB box{v3(std::fmin(lo.x, hi.x), std::fmin(lo.y, hi.y), std::fmin(lo.z, hi.z)),
                         v3(std::fmax(lo.x, hi.x), std::fmax(lo.y, hi.y), std::fmax(lo.z, hi.z))};
        const ZtVector3 p = gen.point(10);
        ZtVector3 q;
        const f32 d = ZtCollision::closestAABBPoint(&box, &p, &q);
        SCOPED_TRACE(i);
        EXPECT_NEAR(d, distSqD(d3(p), d3(q)), 1e-4);
        EXPECT_GE(q.x, box.minpos.x);
        EXPECT_LE(q.x, box.maxpos.x);
        EXPECT_GE(q.y, box.minpos.y);
        EXPECT_LE(q.y, box.maxpos.y);
        EXPECT_GE(q.z, box.minpos.z);
        EXPECT_LE(q.z, box.maxpos.z);
        // No point of a 9 x 9 x 9 grid over the box is nearer.
        for (int gx = 0; gx <= 8; ++gx)
            for (int gy = 0; gy <= 8; ++gy)
                for (int gz = 0; gz <= 8; ++gz) {
                    const D3 g{box.minpos.x + (box.maxpos.x - box.minpos.x) * gx / 8.0,
                               box.minpos.y + (box.maxpos.y - box.minpos.y) * gy / 8.0,
                               box.minpos.z + (box.maxpos.z - box.minpos.z) * gz / 8.0};
                    ASSERT_GE(distSqD(g, d3(p)), d - 1e-4);
                }
    }
}

ZtOBB rotatedBox() {
    // Axes: local x -> world +y, local y -> world -x; centre (10, 0, 0);
    // half sizes (2, 1, 1): the world box x 9..11, y -2..2, z -1..1.
    ZtOBB b;
    b.coord.setRow(0, {0, 1, 0, 0});
    b.coord.setRow(1, {-1, 0, 0, 0});
    b.coord.setRow(2, {0, 0, 1, 0});
    b.coord.setRow(3, {10, 0, 0, 1});
    b.extent = v3(2, 1, 1);
    return b;
}

TEST(ZtPrimitiveBoxTest, ClosestOBBPointCases) {
    const ZtOBB rotated = rotatedBox();
    ZtOBB scaled;
    scaled.coord = ZtMatrix::identity();
    scaled.coord.m[0][0] = scaled.coord.m[1][1] = scaled.coord.m[2][2] = 2.f;
    scaled.extent = v3(1, 1, 1);
    ZtOBB singular; // rows 0-2 zero: determinant 0
    singular.coord.setRow(3, {5, 5, 5, 1});
    singular.extent = v3(1, 1, 1);
    struct Case {
        const char* what;
        const ZtOBB* box;
        ZtVector3 p, closest;
        f32 d;
    };
    const Case cases[] = {
        {"rotated, beside a face", &rotated, v3(10, 5, 0), v3(10, 2, 0), 9},
        {"rotated, beyond an edge", &rotated, v3(13, 0, 3), v3(11, 0, 1), 8},
        {"rotated, inside", &rotated, v3(10.5f, 1, 0), v3(10.5f, 1, 0), 0},
        {"scaled frame: distance in box units", &scaled, v3(4, 0, 0), v3(2, 0, 0), 1},
        {"singular frame: clamped in world", &singular, v3(3, 0, 0), v3(5, 5, 5), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtVector3 q(7, 7, 7);
        q.w = 7;
        EXPECT_NEAR(ZtCollision::closestOBBPoint(c.box, &c.p, &q), c.d, 1e-5f);
        EXPECT_NEAR(q.x, c.closest.x, 1e-5f);
        EXPECT_NEAR(q.y, c.closest.y, 1e-5f);
        EXPECT_NEAR(q.z, c.closest.z, 1e-5f);
        EXPECT_EQ(q.w, 0.f);
    }
}

TEST(ZtPrimitiveBoxTest, ClosestOBBPointOfARotatedFrameIsTheWorldDistance) {
    Gen gen(4242);
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        // An orthonormal frame from two random directions.
        const ZtVector3 ax = gen.unit();
        ZtVector3 ay = ax.cross(gen.unit());
        ay.normalize();
        const ZtVector3 az = ax.cross(ay);
        const ZtVector3 centre = gen.point(5);
        ZtOBB box;
        box.coord.setRow(0, {ax.x, ax.y, ax.z, 0});
        box.coord.setRow(1, {ay.x, ay.y, ay.z, 0});
        box.coord.setRow(2, {az.x, az.y, az.z, 0});
        box.coord.setRow(3, {centre.x, centre.y, centre.z, 1});
        box.extent = v3(gen.uniform(0, 3), gen.uniform(0, 3), gen.uniform(0, 3));
        const ZtVector3 p = gen.point(10);
        ZtVector3 q;
        const f32 d = ZtCollision::closestOBBPoint(&box, &p, &q);
        EXPECT_NEAR(d, distSqD(d3(p), d3(q)), 1e-3);
        // No sampled box point is nearer than the one reported.
        const ZtVector3* axes[3] = {&ax, &ay, &az};
        const f32 e[3] = {box.extent.x, box.extent.y, box.extent.z};
        for (int g = 0; g < 6 * 6 * 6; ++g) {
            const int k[3] = {g % 6, (g / 6) % 6, g / 36};
            D3 s = d3(centre);
            for (int j = 0; j < 3; ++j) {
                const double f = -e[j] + 2.0 * e[j] * k[j] / 5.0;
                s.x += axes[j]->x * f;
                s.y += axes[j]->y * f;
                s.z += axes[j]->z * f;
            }
            ASSERT_GE(distSqD(s, d3(p)), d - 1e-3);
        }
    }
}

// ---- Region code of a point against a triangle ----

TEST(ZtPrimitiveTriangleRegionTest, HandWorkedCases) {
    const ZtVector3 p0 = v3(0, 0, 0), p1 = v3(1, 0, 0), p2 = v3(0, 1, 0);
    struct Case {
        const char* what;
        ZtVector3 p;
        u32 code;
    };
    const Case cases[] = {
        {"inside, above the plane", v3(0.2f, 0.2f, 5), 0},
        {"on edge p0-p1", v3(0.5f, 0, 0), 0},
        {"on edge p1-p2", v3(0.5f, 0.5f, 0), 0},
        {"on corner p1", v3(1, 0, 0), 0},
        {"beyond edge p0-p1", v3(0.5f, -1, 0), 1},
        {"beyond edge p2-p0", v3(-1, 0.5f, 0), 2},
        {"p0 - (p1 - p0) - (p2 - p0)", v3(-1, -1, 0), 3},
        {"p1 + p2 - p0", v3(1, 1, 0), 4},
        {"corner region of p1", v3(2, -0.5f, 0), 5},
        {"corner region of p2", v3(-0.5f, 2, 0), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZtCollision::classifyPointTriangle(&p0, &p1, &p2, &c.p), c.code);
    }
}

TEST(ZtPrimitiveTriangleRegionTest, MatchesBarycentricSignsOnRandomCases) {
    Gen gen(9);
    for (int i = 0; i < 500; ++i) {
        const ZtVector3 p0 = gen.point(), p1 = gen.point(), p2 = gen.point(), p = gen.point();
        // Barycentric weights of the projection by signed areas, in double.
        const D3 a = d3(p0), b = d3(p1), c = d3(p2), q = d3(p);
        auto sub = [](const D3& x, const D3& y) { return D3{x.x - y.x, x.y - y.y, x.z - y.z}; };
        auto cross = [](const D3& x, const D3& y) {
            return D3{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
        };
        auto dot = [](const D3& x, const D3& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
        const D3 n = cross(sub(b, a), sub(c, a));
        const double nn = dot(n, n);
        if (nn < 1.0) continue; // skip slivers
        const double wa = dot(cross(sub(b, q), sub(c, q)), n) / nn;
        const double wb = dot(cross(sub(c, q), sub(a, q)), n) / nn;
        const double wc = 1.0 - wa - wb;
        if (std::fabs(wa) < 1e-3 || std::fabs(wb) < 1e-3 || std::fabs(wc) < 1e-3) continue;
        const u32 expected = (wc < 0 ? 1u : 0u) | (wb < 0 ? 2u : 0u) | (wa < 0 ? 4u : 0u);
        SCOPED_TRACE(i);
        EXPECT_EQ(ZtCollision::classifyPointTriangle(&p0, &p1, &p2, &p), expected);
    }
}

// ---- Contact record and shared constants ----

TEST(ZtPrimitiveRecordTest, SetAndCopyClearTheFourthWords) {
    ZtVector3 p = v3(1, 2, 3), n = v3(0, 1, 0);
    p.w = 9;
    n.w = -9;
    Contact a;
    a.set(&p, &n, -0.5f, 2.5f, 1);
    EXPECT_EQ(a.point, v3(1, 2, 3));
    EXPECT_EQ(a.normal, v3(0, 1, 0));
    EXPECT_EQ(a.distance, -0.5f);
    EXPECT_EQ(a.t, 2.5f);
    EXPECT_EQ(a.hit, 1);

    Contact src;
    src.point = p;
    src.normal = n; // fourth words 9 and -9
    src.distance = 3;
    src.t = 4;
    src.hit = 1;
    Contact dst;
    dst.copy(&src);
    EXPECT_EQ(dst.point, v3(1, 2, 3));
    EXPECT_EQ(dst.normal, v3(0, 1, 0));
    EXPECT_EQ(dst.point.w, 0.f);
    EXPECT_EQ(dst.normal.w, 0.f);
    EXPECT_EQ(dst.distance, 3.f);
    EXPECT_EQ(dst.t, 4.f);
    EXPECT_EQ(dst.hit, 1);
}

TEST(ZtPrimitiveRecordTest, SharedTolerancesHaveTheirBitPatterns) {
    EXPECT_EQ(std::bit_cast<u32>(ZtCollision::EPSILON), 0x34000000u);
    EXPECT_EQ(std::bit_cast<u32>(ZtCollision::PARALLEL_EPSILON), 0x3A83126Fu);
    EXPECT_EQ(std::bit_cast<u32>(ZtCollision::PLANE_PARALLEL_EPSILON), 0x3727C5ACu);
    EXPECT_EQ(std::bit_cast<u32>(ZtCollision::FLOAT_MAX), 0x7F7FFFFFu);
    EXPECT_EQ(std::bit_cast<u32>(ZtCollision::GJK_MARGIN), 0x3DA3D70Au);
    EXPECT_EQ(std::bit_cast<u32>(ZtCollision::GJK_TOLERANCE), 0x3B03126Fu);
    EXPECT_EQ(ZtCollision::MAX_ITERATIONS, 64u);
}

TEST(ZtPrimitiveRecordTest, RecordsAreLaidOutAsVectors) {
    // The sphere's radius, the plane's offset and the vertical ray's
    // direction share the one vector with the x, y, z words.
    ZtSphere s{{1, 2, 3}, 4};
    const f32* w = reinterpret_cast<const f32*>(&s);
    EXPECT_EQ(w[3], 4.f);
    ZtPlane pl{{0, 1, 0}, -2};
    EXPECT_EQ(reinterpret_cast<const f32*>(&pl)[3], -2.f);
    ZtRayY ry{{1, 2, 3}, -1};
    EXPECT_EQ(reinterpret_cast<const f32*>(&ry)[3], -1.f);
    EXPECT_EQ(alignof(ZtCapsule), 16u);
    EXPECT_EQ(offsetof(ZtCapsule, r), 32u);
    EXPECT_EQ(offsetof(ZtOBB, extent), 64u);
}

} // namespace
