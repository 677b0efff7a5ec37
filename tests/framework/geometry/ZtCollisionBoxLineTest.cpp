// Where rays, lines and segments enter or leave axis-aligned and oriented
// boxes. Random cases are checked against entry and exit parameters found by
// bisection on the box's signed distance along the path; rotated boxes must
// answer as the axis-aligned box does with the line kind carried into their
// frame. Hand-worked cases cover head-on, inside, edge, in-plane, touching,
// short and degenerate input.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "ZtBoxContactReference.h"
#include "ZtCollisionTestRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using ztbox::Box;
using ZtCollision::Contact;
using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sentinel;
using ztrec::isSentinel;
using ztrec::finite;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }


const ZtAABB kBox{v3(0, 0, 0), v3(2, 2, 2)};

// The last parameter at which the path is still in the box, searching from
// a point inside (t = inside) forward to the path's end.
double pathExit(const Box& b, const ztref::Path& path, double inside) {
    auto f = [&](double s) { return ztbox::sdBox(b, path.at(s)); };
    if (f(path.hi) <= 0) return path.hi;
    double in = inside, out = path.hi;
    for (int i = 0; i < 200; ++i) {
        const double mid = (in + out) * 0.5;
        (f(mid) <= 0 ? in : out) = mid;
    }
    return in;
}

// How far the point lies from the box's edges (the second largest of its
// per-axis distances to the nearest face plane): near an edge the crossed
// face is a matter of rounding.
double edgeClearance(const Box& b, const V& p) {
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = std::min(std::fabs(ztbox::comp(p, i) - ztbox::comp(b.lo, i)),
                        std::fabs(ztbox::comp(p, i) - ztbox::comp(b.hi, i)));
    std::sort(d, d + 3);
    return d[1];
}

// The outward normal of the face of b that p lies on (the axis where p is on
// a bound; the nearest bound wins).
V faceNormalAt(const Box& b, const V& p) {
    int best = 0;
    double bestD = 1e300, sign = 1;
    for (int i = 0; i < 3; ++i) {
        const double dl = std::fabs(ztbox::comp(p, i) - ztbox::comp(b.lo, i));
        const double dh = std::fabs(ztbox::comp(p, i) - ztbox::comp(b.hi, i));
        if (dl < bestD) bestD = dl, best = i, sign = -1;
        if (dh < bestD) bestD = dh, best = i, sign = 1;
    }
    V n;
    (best == 0 ? n.x : (best == 1 ? n.y : n.z)) = sign;
    return n;
}

// =============================================================================
// Ray against an axis-aligned box
// =============================================================================

struct RayCase {
    const char* name;
    ZtRay ray;
    bool result;
    f32 t;
    ZtVector3 point, normalB;
};

TEST(ZtCollisionBoxLineTest, RayHandCases) {
    const f32 h = std::sqrt(0.5f);
    const RayCase cases[] = {
        {"head-on from -x", {v3(-3, 1, 1), v3(1, 0, 0)}, true, 3, v3(0, 1, 1), v3(-1, 0, 0)},
        {"head-on from +y", {v3(1.5f, 7, 0.5f), v3(0, -1, 0)}, true, 5, v3(1.5f, 2, 0.5f), v3(0, 1, 0)},
        {"from inside: the exit", {v3(1, 1, 1), v3(1, 0, 0)}, true, 1, v3(2, 1, 1), v3(1, 0, 0)},
        {"from inside, downward", {v3(0.5f, 1.5f, 1), v3(0, 0, -1)}, true, 1, v3(0.5f, 1.5f, 0), v3(0, 0, -1)},
        {"from a face point outward", {v3(2, 1, 1), v3(1, 0, 0)}, true, 0, v3(2, 1, 1), v3(1, 0, 0)},
        {"at the edge x = y = 0: the x face",
         {v3(-1, -1, 0), v3(0.5f, 0.5f, h)},
         true,
         2,
         v3(0, 0, 2 * h),
         v3(-1, 0, 0)},
        {"along the face plane x = 0: that face skipped",
         {v3(0, -1, 1), v3(0, 1, 0)},
         true,
         1,
         v3(0, 0, 1),
         v3(0, -1, 0)},
        {"pointing away", {v3(3, 1, 1), v3(1, 0, 0)}, false, 0, {}, {}},
        {"passing beside", {v3(-3, 3, 1), v3(1, 0, 0)}, false, 0, {}, {}},
    };
    for (const RayCase& k : cases) {
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        EXPECT_EQ(ZtCollision::contactRayAABB(&k.ray, &kBox, &t, &a, &b), k.result) << k.name;
        EXPECT_EQ(ZtCollision::contactRayAABB(&k.ray, &kBox, nullptr, nullptr, nullptr), k.result) << k.name;
        if (!k.result) {
            EXPECT_TRUE(isSentinel(a) && isSentinel(b)) << k.name << ": nothing written";
            EXPECT_EQ(t, -1.f) << k.name;
            continue;
        }
        EXPECT_NEAR(t, k.t, 1e-6) << k.name;
        ztbox::expectNear(a.point, toV(k.point), 1e-6, k.name);
        ztbox::expectNear(b.point, toV(k.point), 1e-6, k.name);
        // onB: the outward normal of the face crossed. onA: its opposite, also
        // from inside, where it points back into the box from the exit face.
        ztbox::expectNear(b.normal, toV(k.normalB), 0, k.name);
        ztbox::expectNear(a.normal, toV(k.normalB) * -1.0, 0, k.name);
        EXPECT_EQ(a.distance, 0.f) << k.name;
        EXPECT_EQ(b.distance, 0.f) << k.name;
        EXPECT_NEAR(a.t, k.t, 1e-6) << k.name;
        EXPECT_EQ(b.t, 0.f) << k.name;
        EXPECT_EQ(a.hit, 1) << k.name;
        EXPECT_EQ(b.hit, 1) << k.name;
    }
}

TEST(ZtCollisionBoxLineTest, RandomRaysMatchABisection) {
    ztref::Rng rng(0x3124a);
    int entries = 0, exits = 0, misses = 0;
    for (int i = 0; i < 1500; ++i) {
        const ZtAABB box = ztbox::toZtBox(ztbox::spanned(rng.point(2), rng.point(2)));
        const Box rb = ztbox::toBox(box);
        const ZtVector3 from = toZt(rb.center() + rng.point(i % 3 == 0 ? 0.7 : 4));
        const ZtVector3 dir = toZt(i % 2 == 0 ? rng.direction() : ztref::unit(rb.center() + rng.point(1) - toV(from)));
        if (std::fabs(dir.x) < 1e-3f || std::fabs(dir.y) < 1e-3f || std::fabs(dir.z) < 1e-3f) continue;
        const ztref::Path path = ztref::rayPath(toV(from), toV(dir));
        const double sdFrom = ztbox::sdBox(rb, toV(from));
        const double minSd = ztbox::pathMinSd(rb, path);
        if (std::fabs(sdFrom) < 1e-4 || std::fabs(minSd) < 1e-4) continue;
        const ZtRay ray{from, dir};
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        const bool result = ZtCollision::contactRayAABB(&ray, &box, &t, &a, &b);
        const std::string what = "case " + std::to_string(i);
        if (minSd > 0) {
            EXPECT_FALSE(result) << what;
            ++misses;
            continue;
        }
        double tRef = 0;
        if (sdFrom > 0) {
            ztbox::pathEntry(rb, path, &tRef);
        } else {
            tRef = pathExit(rb, path, 0);
        }
        if (edgeClearance(rb, path.at(tRef)) < 1e-4) continue; // the face is a matter of rounding
        ASSERT_TRUE(result) << what;
        EXPECT_NEAR(t, tRef, 1e-4) << what;
        ztbox::expectNear(a.point, path.at(tRef), 1e-4, what);
        const V n = faceNormalAt(rb, toV(b.point));
        ztbox::expectNear(b.normal, n, 0, what + " onB: outward normal of the face crossed");
        ztbox::expectNear(a.normal, n * -1.0, 0, what);
        // Entering faces face the ray; from inside the exit face faces away.
        EXPECT_EQ(ztref::dot(n, toV(dir)) < 0, sdFrom > 0) << what;
        (sdFrom > 0 ? entries : exits)++;
    }
    EXPECT_GT(entries, 200);
    EXPECT_GT(exits, 100);
    EXPECT_GT(misses, 100);
}

TEST(ZtCollisionBoxLineTest, RaysThroughAnEdgeOrCornerEnterTheBox) {
    // The reported case: the ray enters through the edge where the -x face
    // meets the y face, at t = 8.0534; the box test hits it too.
    {
        const ZtRay ray{ZtVector3(-8.18947601f, -2.27541065f, 2.63158917f),
                        ZtVector3(0.912655056f, 0.391386539f, -0.11780189f)};
        const ZtAABB box{ZtVector3(-0.83953011f, 0.857167721f, 1.24898636f),
                         ZtVector3(1.83753252f, 0.905865967f, 1.68288732f)};
        ASSERT_TRUE(ZtCollision::testAABBRay(&box, &ray));
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        EXPECT_TRUE(ZtCollision::contactRayAABB(&ray, &box, &t, &a, &b));
        EXPECT_NEAR(t, 8.0534, 1e-3);
        EXPECT_EQ(a.t, t);
        EXPECT_NEAR(ztbox::sdBox(ztbox::toBox(box), toV(a.point)), 0, 1e-5);
    }
    // Rays from random places aimed at a point of a random edge or at a
    // corner (in single precision, as a caller would aim them): each enters,
    // at the aimed point, through one of the faces meeting there.
    ztref::Rng rng(0x3124e);
    for (int i = 0; i < 2000; ++i) {
        const ZtAABB box = ztbox::toZtBox(ztbox::spanned(rng.point(3), rng.point(3)));
        const Box rb = ztbox::toBox(box);
        const int axis = i % 3;
        const double s = i % 4 == 0 ? 0.0 : rng.uniform(0, 1); // 0: the corner
        const bool hiA = rng.uniform(0, 1) < 0.5, hiB = rng.uniform(0, 1) < 0.5;
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        double p[3];
        p[axis] = ztbox::comp(rb.lo, axis) + s * (ztbox::comp(rb.hi, axis) - ztbox::comp(rb.lo, axis));
        p[u] = ztbox::comp(hiA ? rb.hi : rb.lo, u);
        p[v] = ztbox::comp(hiB ? rb.hi : rb.lo, v);
        const V target(p[0], p[1], p[2]);
        // From outside, on the side of the two faces that meet at the edge.
        V out;
        double o[3];
        o[axis] = rng.uniform(-1, 1);
        o[u] = (hiA ? 1 : -1) * rng.uniform(0.2, 1);
        o[v] = (hiB ? 1 : -1) * rng.uniform(0.2, 1);
        out = V(o[0], o[1], o[2]);
        const ZtVector3 from = toZt(target + ztref::unit(out) * rng.uniform(1, 20));
        const ZtVector3 dir = toZt(ztref::unit(target - toV(from)));
        const ZtRay ray{from, dir};
        const std::string what = "case " + std::to_string(i);
        if (!ZtCollision::testAABBRay(&box, &ray)) continue;
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        ASSERT_TRUE(ZtCollision::contactRayAABB(&ray, &box, &t, &a, &b)) << what;
        EXPECT_NEAR(t, ztref::len(target - toV(from)), 1e-4 * (1 + t)) << what;
        ztbox::expectNear(a.point, target, 1e-4 * (1 + t), what);
    }
}

// =============================================================================
// Line against an axis-aligned box
// =============================================================================

TEST(ZtCollisionBoxLineTest, LineReportsTheEntryNearerMinusInfinity) {
    struct Case {
        const char* name;
        ZtLine line;
        bool result;
        f32 value;
        ZtVector3 point, normalA;
    } const cases[] = {
        {"entry ahead", {v3(-1, 1, 1), v3(1, 0, 0)}, true, 1, v3(0, 1, 1), v3(1, 0, 0)},
        {"origin inside: behind", {v3(1.5f, 1, 1), v3(1, 0, 0)}, true, -1.5f, v3(0, 1, 1), v3(1, 0, 0)},
        {"origin beyond the box: behind", {v3(5, 1, 1), v3(1, 0, 0)}, true, -5, v3(0, 1, 1), v3(1, 0, 0)},
        {"along -z", {v3(0.5f, 0.5f, 3), v3(0, 0, -1)}, true, 1, v3(0.5f, 0.5f, 2), v3(0, 0, -1)},
        {"missing", {v3(-1, 3, 1), v3(1, 0, 0)}, false, 0, {}, {}},
    };
    for (const auto& k : cases) {
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        EXPECT_EQ(ZtCollision::contactLineAABB(&k.line, &kBox, &t, &a, &b), k.result) << k.name;
        if (!k.result) {
            EXPECT_TRUE(isSentinel(a) && isSentinel(b)) << k.name;
            continue;
        }
        EXPECT_NEAR(a.t, k.value, 1e-5) << k.name;
        EXPECT_EQ(t, a.t) << k.name;
        ztbox::expectNear(a.point, toV(k.point), 1e-5, k.name);
        ztbox::expectNear(a.normal, toV(k.normalA), 0, k.name);
        ztbox::expectNear(b.normal, toV(k.normalA) * -1.0, 0, k.name);
        EXPECT_EQ(b.t, 0.f) << k.name;
        EXPECT_EQ(a.hit, 1) << k.name;
        EXPECT_EQ(b.hit, 1) << k.name;
        EXPECT_EQ(a.distance, 0.f) << k.name;
    }
}

TEST(ZtCollisionBoxLineTest, RandomLinesMatchABisection) {
    ztref::Rng rng(0x3124b);
    int hits = 0;
    for (int i = 0; i < 800; ++i) {
        const ZtAABB box = ztbox::toZtBox(ztbox::spanned(rng.point(2), rng.point(2)));
        const Box rb = ztbox::toBox(box);
        // Origins within three half diagonals of the centre, where the entry
        // search starts behind them.
        const ZtVector3 from =
            toZt(rb.center() + ztref::unit(rng.point(1)) * (ztref::len(rb.half()) * rng.uniform(0, 2.5)));
        const ZtVector3 dir = toZt(ztref::unit(rb.center() + rng.point(1) - toV(from)));
        if (std::fabs(dir.x) < 1e-3f || std::fabs(dir.y) < 1e-3f || std::fabs(dir.z) < 1e-3f) continue;
        const ztref::Path path = ztref::linePath(toV(from), toV(dir));
        const double minSd = ztbox::pathMinSd(rb, path);
        if (std::fabs(minSd) < 1e-4) continue;
        const ZtLine line{from, dir};
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        const bool result = ZtCollision::contactLineAABB(&line, &box, &t, &a, &b);
        const std::string what = "case " + std::to_string(i);
        EXPECT_EQ(result, minSd < 0) << what;
        if (minSd > 0) continue;
        double entry = 0;
        ztbox::pathEntry(rb, path, &entry);
        if (edgeClearance(rb, path.at(entry)) < 1e-4) continue;
        EXPECT_NEAR(a.t, entry, 1e-4) << what;
        ztbox::expectNear(a.point, path.at(entry), 1e-4, what);
        ztbox::expectNear(b.normal, faceNormalAt(rb, toV(b.point)), 0, what);
        ++hits;
    }
    EXPECT_GT(hits, 300);
}

// =============================================================================
// Segment against an axis-aligned box
// =============================================================================

TEST(ZtCollisionBoxLineTest, SegmentHandCases) {
    struct Case {
        const char* name;
        ZtLineSegment s;
        bool result;
        f32 t;
        ZtVector3 point, normalA;
    } const cases[] = {
        {"entering", {v3(-1, 1, 1), v3(3, 1, 1)}, true, 1, v3(0, 1, 1), v3(1, 0, 0)},
        {"ending exactly on the face", {v3(-1, 1, 1), v3(0, 1, 1)}, true, 1, v3(0, 1, 1), v3(1, 0, 0)},
        {"ending short of the face", {v3(-1, 1, 1), v3(-0.01f, 1, 1)}, false, 0, {}, {}},
        {"leaving: the exit, t from p1", {v3(1, 1, 1), v3(4, 1, 1)}, true, 2, v3(2, 1, 1), v3(1, 0, 0)},
        {"leaving downward", {v3(1, 1, 0.5f), v3(1, 1, -3)}, true, 3, v3(1, 1, 0), v3(0, 0, -1)},
        {"beside", {v3(-1, 3, 1), v3(3, 3, 1)}, false, 0, {}, {}},
        {"zero length outside", {v3(-1, 1, 1), v3(-1, 1, 1)}, false, 0, {}, {}},
    };
    for (const auto& k : cases) {
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        EXPECT_EQ(ZtCollision::contactLineSegmentAABB(&k.s, &kBox, &t, &a, &b), k.result) << k.name;
        if (!k.result) {
            EXPECT_TRUE(isSentinel(a) && isSentinel(b)) << k.name;
            continue;
        }
        EXPECT_NEAR(t, k.t, 1e-6) << k.name;
        EXPECT_EQ(a.t, t) << k.name;
        EXPECT_EQ(b.t, 0.f) << k.name;
        ztbox::expectNear(a.point, toV(k.point), 1e-6, k.name);
        ztbox::expectNear(a.normal, toV(k.normalA), 0, k.name);
        ztbox::expectNear(b.normal, toV(k.normalA) * -1.0, 0, k.name);
        EXPECT_EQ(a.hit, 1) << k.name;
        EXPECT_EQ(a.distance, 0.f) << k.name;
    }
}

TEST(ZtCollisionBoxLineTest, SegmentWhollyInsideReportsItsEnd) {
    // p0 lies 0.2 inside the x = 0 face, p1 0.5 inside the x = 2 face: the
    // records describe p1 (point, t and depth).
    const ZtLineSegment s{v3(0.2f, 1, 1), v3(1.5f, 1, 1)};
    Contact a = sentinel(), b = sentinel();
    f32 t = -1.f;
    EXPECT_TRUE(ZtCollision::contactLineSegmentAABB(&s, &kBox, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 1.3f);
    EXPECT_EQ(a.point, s.p1);
    EXPECT_EQ(b.point, s.p1);
    ztbox::expectNear(a.normal, V(1, 0, 0), 1e-6, "along the segment");
    ztbox::expectNear(b.normal, V(-1, 0, 0), 1e-6, "against it");
    EXPECT_FLOAT_EQ(a.distance, -0.5f);
    EXPECT_EQ(b.distance, a.distance);
    EXPECT_FLOAT_EQ(a.t, 1.3f);
    EXPECT_FLOAT_EQ(b.t, 1.3f);
    EXPECT_EQ(a.hit, 2); // left as the caller had it
    EXPECT_EQ(b.hit, 2);

    // Zero length inside: p1 itself, t = 0, a zero direction.
    const ZtLineSegment dot{v3(1, 1, 1.5f), v3(1, 1, 1.5f)};
    a = sentinel();
    EXPECT_TRUE(ZtCollision::contactLineSegmentAABB(&dot, &kBox, &t, &a, nullptr));
    EXPECT_EQ(t, 0.f);
    EXPECT_TRUE(finite(a));
    EXPECT_EQ(a.normal, v3(0, 0, 0));
    EXPECT_FLOAT_EQ(a.distance, -0.5f);
}

TEST(ZtCollisionBoxLineTest, RandomSegmentsMatchABisection) {
    ztref::Rng rng(0x3124c);
    int entering = 0, leaving = 0, insideCount = 0, missing = 0;
    for (int i = 0; i < 1500; ++i) {
        const ZtAABB box = ztbox::toZtBox(ztbox::spanned(rng.point(2), rng.point(2)));
        const Box rb = ztbox::toBox(box);
        // Every fourth segment starts inside the box, every fourth lies in it.
        auto end = [&](bool inBox) {
            if (!inBox) return toZt(rb.center() + rng.point(2.5));
            const V q = rng.point(1), h = rb.half();
            return toZt(rb.center() + V(q.x * h.x, q.y * h.y, q.z * h.z));
        };
        const ZtVector3 e0 = end(i % 4 <= 1);
        const ZtLineSegment s{e0, end(i % 4 == 0)};
        const V p0 = toV(s.p0), p1 = toV(s.p1);
        const double L = ztref::len(p1 - p0);
        if (L < 0.05) continue;
        const V u = (p1 - p0) * (1 / L);
        if (std::fabs(u.x) < 1e-3 || std::fabs(u.y) < 1e-3 || std::fabs(u.z) < 1e-3) continue;
        const double sd0 = ztbox::sdBox(rb, p0), sd1 = ztbox::sdBox(rb, p1);
        const ztref::Path path = ztref::segmentPath(p0, p1);
        const double minSd = ztbox::pathMinSd(rb, path);
        if (std::fabs(sd0) < 1e-4 || std::fabs(sd1) < 1e-4 || std::fabs(minSd) < 1e-4) continue;
        Contact a = sentinel(), b = sentinel();
        f32 t = -1.f;
        const bool result = ZtCollision::contactLineSegmentAABB(&s, &box, &t, &a, &b);
        const std::string what = "case " + std::to_string(i);
        if (sd0 > 0) {
            EXPECT_EQ(result, minSd < 0) << what;
            if (minSd > 0) {
                ++missing;
                continue;
            }
            double entry = 0;
            ztbox::pathEntry(rb, path, &entry);
            if (edgeClearance(rb, path.at(entry)) < 1e-4) continue;
            EXPECT_NEAR(t, entry, 1e-4) << what;
            ztbox::expectNear(a.point, path.at(entry), 1e-4, what);
            ztbox::expectNear(b.normal, faceNormalAt(rb, toV(a.point)), 0, what + " entry face");
            ++entering;
        } else if (sd1 > 0) {
            ASSERT_TRUE(result) << what;
            const double exit = pathExit(rb, path, 0);
            if (edgeClearance(rb, path.at(exit)) < 1e-4) continue;
            EXPECT_NEAR(t, L - exit, 1e-4) << what << " measured back from p1";
            ztbox::expectNear(a.point, path.at(exit), 1e-4, what);
            ztbox::expectNear(a.normal, faceNormalAt(rb, toV(a.point)), 0, what + " exit face, outward");
            ++leaving;
        } else {
            ASSERT_TRUE(result) << what;
            EXPECT_EQ(a.point, s.p1) << what;
            EXPECT_NEAR(a.distance, sd1, 1e-5) << what;
            EXPECT_NEAR(t, L, 1e-5) << what;
            ++insideCount;
        }
    }
    EXPECT_GT(entering, 100);
    EXPECT_GT(leaving, 100);
    EXPECT_GT(insideCount, 20);
    EXPECT_GT(missing, 100);
}

// =============================================================================
// Oriented boxes
// =============================================================================

TEST(ZtCollisionBoxLineTest, OrientedBoxHandCases) {
    // Rotated 90 degrees about y (local x is world -z), centre (5, 0, 0),
    // extent (2, 1, 1).
    ZtMatrix m;
    m.m[0][2] = -1;
    m.m[1][1] = 1;
    m.m[2][0] = 1;
    m.m[3][0] = 5;
    m.m[3][3] = 1;
    const ZtOBB box = ztbox::makeOBB(m, V(2, 1, 1));

    const ZtRay ray{v3(5, 0, -10), v3(0, 0, 1)};
    Contact a = sentinel(), b = sentinel();
    f32 t = -1.f;
    EXPECT_TRUE(ZtCollision::contactRayOBB(&ray, &box, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 8.f);
    ztbox::expectNear(a.point, V(5, 0, -2), 1e-6, "ray");
    ztbox::expectNear(b.normal, V(0, 0, -1), 1e-6, "ray: outward normal of the entry face");
    ztbox::expectNear(a.normal, V(0, 0, 1), 1e-6, "ray");
    EXPECT_EQ(a.point.w, 0.f);
    EXPECT_EQ(b.normal.w, 0.f);

    const ZtRay away{v3(5, 0, -10), v3(0, 0, -1)};
    a = sentinel();
    EXPECT_FALSE(ZtCollision::contactRayOBB(&away, &box, &t, &a, nullptr));
    EXPECT_TRUE(isSentinel(a));

    const ZtLine line{v3(5, 0, 0), v3(0, 0, 1)};
    EXPECT_TRUE(ZtCollision::contactLineOBB(&line, &box, &t, &a, &b));
    EXPECT_FLOAT_EQ(a.t, -2.f);
    ztbox::expectNear(a.point, V(5, 0, -2), 1e-6, "line");

    const ZtLineSegment leaving{v3(5, 0, 0), v3(5, 0, 5)};
    a = sentinel();
    b = sentinel();
    EXPECT_TRUE(ZtCollision::contactLineSegmentOBB(&leaving, &box, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 3.f);
    ztbox::expectNear(a.point, V(5, 0, 2), 1e-6, "segment exit");
    ztbox::expectNear(a.normal, V(0, 0, 1), 1e-6, "segment exit face, outward");

    // Shorter than sqrt(0.001): the point query at p0, time 0.
    const ZtLineSegment shortInside{v3(5, 0, 1.5f), v3(5, 0, 1.52f)};
    a = sentinel();
    b = sentinel();
    t = -1.f;
    EXPECT_TRUE(ZtCollision::contactLineSegmentOBB(&shortInside, &box, &t, &a, &b));
    EXPECT_EQ(t, 0.f);
    ztbox::expectNear(b.point, V(5, 0, 2), 1e-6, "short: box record");
    ztbox::expectNear(b.normal, V(0, 0, 1), 1e-6, "short: box record");
    EXPECT_FLOAT_EQ(b.distance, -0.5f);
    EXPECT_EQ(b.hit, 1);
    EXPECT_EQ(a.point, shortInside.p0);
    ztbox::expectNear(a.normal, V(0, 0, -1), 1e-6, "short: segment record");
    EXPECT_FLOAT_EQ(a.distance, -0.5f);
    EXPECT_EQ(a.t, 0.f);
    EXPECT_EQ(a.hit, 1);
    const ZtLineSegment shortOutside{v3(5, 0, 3), v3(5, 0, 3.02f)};
    a = sentinel();
    EXPECT_FALSE(ZtCollision::contactLineSegmentOBB(&shortOutside, &box, &t, &a, nullptr));
    EXPECT_TRUE(isSentinel(a));

    // A singular frame is queried as the identity about the origin.
    const ZtOBB singular = ztbox::makeOBB(ZtMatrix(), V(1, 1, 1));
    const ZtRay toOrigin{v3(-5, 0, 0), v3(1, 0, 0)};
    EXPECT_TRUE(ZtCollision::contactRayOBB(&toOrigin, &singular, &t, &a, &b));
    EXPECT_FLOAT_EQ(t, 4.f);
    EXPECT_TRUE(finite(a) && finite(b));
}

TEST(ZtCollisionBoxLineTest, RotatedBoxesMatchTheQueryInTheBoxFrame) {
    ztref::Rng rng(0x3124d);
    int hits = 0;
    for (int i = 0; i < 900; ++i) {
        const ZtOBB box = ztbox::makeOBB(ztbox::randomFrame(rng, 3),
                                         V(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2)));
        const ZtAABB local = ztbox::toZtBox(ztbox::localBox(box));
        const V c = ztbox::centerOf(box);
        auto loc = [&](const ZtVector3& p) { return toZt(ztbox::toLocal(box, toV(p))); };
        auto locDir = [&](const ZtVector3& d) { return toZt(ztbox::toLocalDir(box, toV(d))); };
        const ZtVector3 from = toZt(c + rng.point(3));
        const ZtVector3 dir = toZt(ztref::unit(c + rng.point(1.5) - toV(from)));
        const ZtVector3 to = toZt(toV(from) + toV(dir) * rng.uniform(0.02, 6));
        Contact wa = sentinel(), wb = sentinel(), la = sentinel(), lb = sentinel();
        f32 wt = -1.f, lt = -1.f;
        bool w = false, l = false;
        switch (i % 3) {
        case 0: {
            const ZtRay ray{from, dir}, lr{loc(from), locDir(dir)};
            w = ZtCollision::contactRayOBB(&ray, &box, &wt, &wa, &wb);
            l = ZtCollision::contactRayAABB(&lr, &local, &lt, &la, &lb);
            break;
        }
        case 1: {
            const ZtLine line{from, dir}, ll{loc(from), locDir(dir)};
            w = ZtCollision::contactLineOBB(&line, &box, &wt, &wa, &wb);
            l = ZtCollision::contactLineAABB(&ll, &local, &lt, &la, &lb);
            break;
        }
        default: {
            const ZtLineSegment seg{from, to}, ls{loc(from), loc(to)};
            w = ZtCollision::contactLineSegmentOBB(&seg, &box, &wt, &wa, &wb);
            l = ZtCollision::contactLineSegmentAABB(&ls, &local, &lt, &la, &lb);
            break;
        }
        }
        const std::string what = "case " + std::to_string(i);
        if (w != l) {
            // Only a graze can round apart between the frames.
            EXPECT_LT(edgeClearance(ztbox::toBox(local), toV(la.point)), 1e-3) << what;
            continue;
        }
        if (!w) {
            EXPECT_TRUE(isSentinel(wa) && isSentinel(wb)) << what;
            continue;
        }
        if (edgeClearance(ztbox::toBox(local), toV(la.point)) < 1e-4) continue;
        EXPECT_NEAR(wt, lt, 1e-4) << what;
        const Contact* wr[2] = {&wa, &wb};
        const Contact* lr[2] = {&la, &lb};
        for (int r = 0; r < 2; ++r) {
            ztbox::expectNear(wr[r]->point, ztbox::toWorld(box, toV(lr[r]->point)), 2e-4, what);
            ztbox::expectNear(wr[r]->normal, ztbox::toWorldDir(box, toV(lr[r]->normal)), 1e-5, what);
            EXPECT_NEAR(wr[r]->distance, lr[r]->distance, 1e-4) << what;
            EXPECT_NEAR(wr[r]->t, lr[r]->t, 1e-4) << what;
            EXPECT_EQ(wr[r]->hit, lr[r]->hit) << what;
        }
        // Independently: a crossing lies on the oriented box's surface.
        if (wa.distance == 0.f) EXPECT_NEAR(ztbox::sdOBB(box, toV(wa.point)), 0, 2e-4) << what;
        ++hits;
    }
    EXPECT_GT(hits, 300);
}

} // namespace
