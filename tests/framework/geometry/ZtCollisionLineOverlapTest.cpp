// Overlap of lines and rays with points, lines, rays, segments and planes,
// against a double-precision search for the closest points.

#include "framework/geometry/ZtCollisionLineOverlap.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

using ZtCollision::EPSILON;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtVector3 unit(f32 x, f32 y, f32 z) {
    ZtVector3 v(x, y, z);
    v.normalize();
    return v;
}

// Parameter range of one operand: a line is searched over a long stretch, a
// ray from 0, a segment over its length (fractions of p1 - p0), a point not
// at all.
struct Carrier {
    ZtVector3 from;
    ZtVector3 dir; // for a segment: p1 - p0
    double lo = 0, hi = 0;
};
constexpr double FAR = 2000.0;
Carrier ofLine(const ZtLine& l) { return {l.from, l.dir, -FAR, FAR}; }
Carrier ofRay(const ZtRay& r) { return {r.from, r.dir, 0.0, FAR}; }
Carrier ofSegment(const ZtLineSegment& s) { return {s.p0, s.p1 - s.p0, 0.0, 1.0}; }
Carrier ofPoint(const ZtVector3& p) { return {p, ZtVector3(), 0.0, 0.0}; }

double distSqAt(const Carrier& a, double s, const Carrier& b, double t) {
    const double dx = (a.from.x + s * a.dir.x) - (b.from.x + t * b.dir.x);
    const double dy = (a.from.y + s * a.dir.y) - (b.from.y + t * b.dir.y);
    const double dz = (a.from.z + s * a.dir.z) - (b.from.z + t * b.dir.z);
    return dx * dx + dy * dy + dz * dz;
}

// Minimum of a convex function over [lo, hi] by ternary search.
double minimise(double lo, double hi, const std::function<double(double)>& f) {
    for (int i = 0; i < 200 && hi - lo > 1e-12; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (f(m1) <= f(m2)) hi = m2;
        else lo = m1;
    }
    return f((lo + hi) / 2);
}

// The squared distance of the two carriers: convex in (s, t), so the inner
// minimum is convex in s.
double referenceDistSq(const Carrier& a, const Carrier& b) {
    return minimise(a.lo, a.hi, [&](double s) { return minimise(b.lo, b.hi, [&](double t) { return distSqAt(a, s, b, t); }); });
}

TEST(ZtCollisionLineOverlapTest, HandWorkedPairs) {
    const ZtLine xAxis{v3(0, 0, 0), v3(1, 0, 0)};
    const ZtRay rayX{v3(0, 0, 0), v3(1, 0, 0)};
    struct Case {
        const char* what;
        bool want;
        std::function<bool()> test;
    };
    const Case cases[] = {
        {"point on line far behind the origin", true,
         [&] { const ZtVector3 p = v3(-50, 0, 0); return ZtCollision::testLinePoint(&xAxis, &p); }},
        {"point 0.01 off the line", false,
         [&] { const ZtVector3 p = v3(3, 0.01f, 0); return ZtCollision::testLinePoint(&xAxis, &p); }},
        {"point behind the ray's origin", false,
         [&] { const ZtVector3 p = v3(-1, 0, 0); return ZtCollision::testRayPoint(&rayX, &p); }},
        {"point at the ray's origin", true,
         [&] { const ZtVector3 p = v3(0, 0, 0); return ZtCollision::testRayPoint(&rayX, &p); }},
        {"crossing lines", true,
         [&] { const ZtLine l{v3(5, 0, -3), v3(0, 0, 1)}; return ZtCollision::testLineLine(&xAxis, &l); }},
        {"skew lines 0.01 apart", false,
         [&] { const ZtLine l{v3(5, 0.01f, -3), v3(0, 0, 1)}; return ZtCollision::testLineLine(&xAxis, &l); }},
        {"one line twice (parallel, coincident)", true,
         [&] { return ZtCollision::testLineLine(&xAxis, &xAxis); }},
        {"parallel lines 1 apart", false,
         [&] { const ZtLine l{v3(0, 1, 0), v3(-1, 0, 0)}; return ZtCollision::testLineLine(&xAxis, &l); }},
        {"line through a ray's origin", true,
         [&] { const ZtRay r{v3(4, 0, 0), v3(0, 1, 0)}; return ZtCollision::testLineRay(&xAxis, &r); }},
        {"ray pointing away from a line", false,
         [&] { const ZtRay r{v3(4, 1, 0), v3(0, 1, 0)}; return ZtCollision::testLineRay(&xAxis, &r); }},
        {"ray pointing toward a line", true,
         [&] { const ZtRay r{v3(4, 1, 0), v3(0, -1, 0)}; return ZtCollision::testRayLine(&r, &xAxis); }},
        {"ray meeting the line only behind its origin", false,
         [&] { const ZtRay r{v3(4, 1, 0), v3(0, 1, 0)}; return ZtCollision::testRayLine(&r, &xAxis); }},
        {"segment crossing the line", true,
         [&] {
             const ZtLineSegment s{v3(2, -1, 0), v3(2, 1, 0)};
             return ZtCollision::testLineLineSegment(&xAxis, &s);
         }},
        {"segment whose extension crosses the line", false,
         [&] {
             const ZtLineSegment s{v3(2, 1, 0), v3(2, 3, 0)};
             return ZtCollision::testLineLineSegment(&xAxis, &s);
         }},
        {"zero-length segment on the line", true,
         [&] {
             const ZtLineSegment s{v3(7, 0, 0), v3(7, 0, 0)};
             return ZtCollision::testLineLineSegment(&xAxis, &s);
         }},
        {"rays meeting head on", true,
         [&] { const ZtRay r{v3(10, 0, 0), v3(-1, 0, 0)}; return ZtCollision::testRayRay(&rayX, &r); }},
        {"rays pointing apart on one line", false,
         [&] { const ZtRay r{v3(-10, 0, 0), v3(-1, 0, 0)}; return ZtCollision::testRayRay(&rayX, &r); }},
        {"rays crossing ahead of both", true,
         [&] { const ZtRay r{v3(3, -3, 0), unit(0, 1, 0)}; return ZtCollision::testRayRay(&rayX, &r); }},
        {"segment ahead of the ray", true,
         [&] {
             const ZtLineSegment s{v3(5, 0, -1), v3(5, 0, 1)};
             return ZtCollision::testRayLineSegment(&rayX, &s);
         }},
        {"segment behind the ray", false,
         [&] {
             const ZtLineSegment s{v3(-5, 0, -1), v3(-5, 0, 1)};
             return ZtCollision::testRayLineSegment(&rayX, &s);
         }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(), c.want) << c.what;
}

// Random pairs built to meet exactly (a shared point on both carriers) or to
// miss by a clear gap; each answer must agree with the reference distance.
TEST(ZtCollisionLineOverlapTest, AgreesWithTheReferenceOnRandomPairs) {
    std::mt19937 rng(11350);
    std::uniform_real_distribution<f32> coord(-20.f, 20.f);
    auto randomUnit = [&] {
        for (;;) {
            ZtVector3 d(coord(rng), coord(rng), coord(rng));
            if (d.dot(d) > 1.f) {
                d.normalize();
                return d;
            }
        }
    };
    int agreedHits = 0, agreedMisses = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        // A shared point X, and each operand through X (or shifted off it).
        const ZtVector3 X(std::round(coord(rng)), std::round(coord(rng)), std::round(coord(rng)));
        const bool meet = (i % 2) == 0;
        const ZtVector3 da = randomUnit(), db = randomUnit();
        const ZtVector3 shift = meet ? ZtVector3() : da.cross(db) * (0.5f / std::max(0.05f, da.cross(db).length()));
        const f32 ta = coord(rng), tb = coord(rng);
        const ZtLine la{X - da * ta, da};
        const ZtLine lb{X + shift - db * tb, db};
        const ZtRay ra{la.from, la.dir};
        const ZtRay rb{lb.from, lb.dir};
        const ZtLineSegment sb{lb.from, lb.from + db * (2.f * tb)};
        const ZtVector3 pb = X + shift;

        struct Pair {
            const char* what;
            bool got;
            Carrier a, b;
        };
        const Pair pairs[] = {
            {"line-point", ZtCollision::testLinePoint(&la, &pb), ofLine(la), ofPoint(pb)},
            {"line-line", ZtCollision::testLineLine(&la, &lb), ofLine(la), ofLine(lb)},
            {"line-ray", ZtCollision::testLineRay(&la, &rb), ofLine(la), ofRay(rb)},
            {"line-segment", ZtCollision::testLineLineSegment(&la, &sb), ofLine(la), ofSegment(sb)},
            {"ray-point", ZtCollision::testRayPoint(&ra, &pb), ofRay(ra), ofPoint(pb)},
            {"ray-line", ZtCollision::testRayLine(&ra, &lb), ofRay(ra), ofLine(lb)},
            {"ray-ray", ZtCollision::testRayRay(&ra, &rb), ofRay(ra), ofRay(rb)},
            {"ray-segment", ZtCollision::testRayLineSegment(&ra, &sb), ofRay(ra), ofSegment(sb)},
        };
        for (const Pair& p : pairs) {
            const double ref = referenceDistSq(p.a, p.b);
            // Only clear cases are judged: exact meetings carry rounding of
            // the float inputs, so "meets" means well below the threshold.
            if (ref < 1e-9) {
                EXPECT_TRUE(p.got) << p.what << " case " << i << " ref " << ref;
                ++agreedHits;
            } else if (ref > 1e-3) {
                EXPECT_FALSE(p.got) << p.what << " case " << i << " ref " << ref;
                ++agreedMisses;
            }
        }
    }
    // Both outcomes were exercised.
    EXPECT_GT(agreedHits, randomShare(200));
    EXPECT_GT(agreedMisses, randomShare(200));
}

TEST(ZtCollisionLineOverlapTest, DegenerateDirectionsAnswerWithoutFault) {
    // A zero direction makes the line its origin point.
    const ZtLine stub{v3(1, 2, 3), v3(0, 0, 0)};
    const ZtVector3 at = v3(1, 2, 3), off = v3(1, 2, 4);
    EXPECT_TRUE(ZtCollision::testLinePoint(&stub, &at));
    EXPECT_FALSE(ZtCollision::testLinePoint(&stub, &off));
    const ZtLine xAxis{v3(0, 0, 0), v3(1, 0, 0)};
    const ZtLine other{v3(0, 2, 3), v3(0, 0, 0)};
    EXPECT_FALSE(ZtCollision::testLineLine(&xAxis, &other));
    const ZtRay ray{v3(0, 2, 3), v3(0, 0, 0)};
    EXPECT_TRUE(ZtCollision::testRayPoint(&ray, &ray.from));
}

TEST(ZtCollisionLineOverlapTest, LineAgainstPlane) {
    const ZtPlane ground{{0, 1, 0}, -2}; // y = 2
    struct Case {
        const char* what;
        ZtLine line;
        bool want;
    };
    const Case cases[] = {
        {"steep line far away", {v3(1000, -500, 7), unit(1, 1, 0)}, true},
        {"nearly parallel but above the threshold", {v3(0, 50, 0), unit(1, 2e-5f, 0)}, true},
        {"parallel inside the plane", {v3(5, 2, -5), v3(0, 0, 1)}, true},
        {"parallel just off the plane", {v3(5, 2.001f, -5), v3(0, 0, 1)}, false},
        {"parallel within the slope threshold and off", {v3(0, 3, 0), unit(1, 5e-6f, 0)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::testLinePlane(&c.line, &ground), c.want) << c.what;
}

} // namespace
