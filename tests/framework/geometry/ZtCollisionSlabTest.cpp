// Slab tests of axis-aligned boxes against lines, rays and segments:
// hand-worked touching, parallel and degenerate cases, and random cases
// against the inside interval found by stepping along the carrier line.

#include "framework/geometry/ZtCollisionBox.h"
#include "ZtBoxDistanceReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ztref::toV;
using ztref::toZt;
using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtAABB aabb(const ZtVector3& lo, const ZtVector3& hi) { return {lo, hi}; }
const ZtAABB kUnit = aabb(v3(0, 0, 0), v3(1, 1, 1));

constexpr f32 kUntouched = 123.f; // sentinel: the output was not written
constexpr f32 kInvSqrt2 = 0.70710678f;

enum class Kind { LINE, RAY, SEGMENT };

// One slab test. For a segment `a` and `b` are p0 and p1, otherwise `from`
// and `dir`. `t` is the expected output (kUntouched for a miss that leaves
// it alone).
struct SlabCase {
    const char* name;
    Kind kind;
    ZtAABB box;
    ZtVector3 a, b;
    bool hit;
    f32 t;
};

void PrintTo(const SlabCase& c, std::ostream* os) { *os << c.name; }

// Runs the three-argument form and checks that the two-argument form agrees.
bool runSlab(Kind kind, const ZtAABB& box, const ZtVector3& a, const ZtVector3& b, f32* t) {
    switch (kind) {
    case Kind::LINE: {
        const ZtLine l{a, b};
        const bool r = ZtCollision::testAABBLine(&box, &l, t);
        EXPECT_EQ(r, ZtCollision::testAABBLine(&box, &l));
        return r;
    }
    case Kind::RAY: {
        const ZtRay r{a, b};
        const bool res = ZtCollision::testAABBRay(&box, &r, t);
        EXPECT_EQ(res, ZtCollision::testAABBRay(&box, &r));
        return res;
    }
    case Kind::SEGMENT: {
        const ZtLineSegment s{a, b};
        const bool r = ZtCollision::testAABBLineSegment(&box, &s, t);
        EXPECT_EQ(r, ZtCollision::testAABBLineSegment(&box, &s));
        return r;
    }
    }
    return false;
}

std::vector<SlabCase> slabCases() {
    const ZtVector3 x = v3(1, 0, 0), nx = v3(-1, 0, 0), y = v3(0, 1, 0), zero;
    const ZtAABB flat = aabb(v3(0, 0, 0), v3(1, 0, 1));
    const ZtAABB point = aabb(v3(1, 1, 1), v3(1, 1, 1));
    const f32 s3 = 0.57735027f;
    return {
        // Lines: the entry may lie behind the origin.
        {"LineThroughCentreEntersBehindOrigin", Kind::LINE, kUnit, v3(.5f, .5f, .5f), x, true, -0.5f},
        {"LineBehindItsOriginStillHits", Kind::LINE, kUnit, v3(3, .5f, .5f), x, true, -3.f},
        {"LineAlongTopFaceIsParallelAndPasses", Kind::LINE, kUnit, v3(-3, 1, .5f), x, true, 3.f},
        {"LineAlongBottomFaceIsParallelAndPasses", Kind::LINE, kUnit, v3(-3, 0, .5f), x, true, 3.f},
        {"LineAlongAnEdgePasses", Kind::LINE, kUnit, v3(-3, 1, 1), x, true, 3.f},
        {"LineAlongTheOppositeEdgePasses", Kind::LINE, kUnit, v3(.5f, 0, 0), v3(0, 0, -1), true, -1.f},
        {"LineJustAboveTopFaceMisses", Kind::LINE, kUnit, v3(-3, 1.0001f, .5f), x, false, kUntouched},
        {"LineJustBelowBottomFaceMisses", Kind::LINE, kUnit, v3(-3, -.0001f, .5f), x, false, kUntouched},
        {"LineTouchingOnlyACornerHits", Kind::LINE, kUnit, v3(0, 2, 1), v3(kInvSqrt2, -kInvSqrt2, 0), true,
         1.41421356f},
        {"LineWithZeroDirectionInsideHasNoEntry", Kind::LINE, kUnit, v3(.5f, .5f, .5f), zero, true, -3.4028235e38f},
        {"LineWithZeroDirectionOutsideMisses", Kind::LINE, kUnit, v3(.5f, 1.5f, .5f), zero, false, kUntouched},
        // |dir.y| below 0.001 counts as parallel: the origin above the box
        // decides, although the line itself would dip into the box.
        {"NearlyParallelComponentUsesTheOriginOnly", Kind::LINE, kUnit, v3(-.2f, 1.0001f, .5f),
         v3(0.99999959f, -0.0009f, 0), false, kUntouched},
        {"LineThroughAPointBox", Kind::LINE, point, v3(0, 0, 0), v3(s3, s3, s3), true, 1.7320508f},
        {"LineThroughAFlatBox", Kind::LINE, flat, v3(.5f, -1, .5f), y, true, 1.f},
        {"LineBesideAFlatBox", Kind::LINE, flat, v3(1.5f, -1, .5f), y, false, kUntouched},
        // Rays: a slab wholly behind the origin misses; no clamp at 0.
        {"RayPointingAwayMisses", Kind::RAY, kUnit, v3(2, .5f, .5f), x, false, kUntouched},
        {"RayPointingAtTheBoxHits", Kind::RAY, kUnit, v3(2, .5f, .5f), nx, true, 1.f},
        {"RayFromInsideHasNegativeEntry", Kind::RAY, kUnit, v3(.5f, .5f, .5f), x, true, -0.5f},
        {"RayFromTheFacePointingAwayTouches", Kind::RAY, kUnit, v3(1, .5f, .5f), x, true, -1.f},
        {"RayAlongTopFaceHits", Kind::RAY, kUnit, v3(-1, 1, .5f), x, true, 1.f},
        {"RayBesideTheBoxMisses", Kind::RAY, kUnit, v3(-1, 2, .5f), x, false, kUntouched},
        {"RayWithZeroDirectionInside", Kind::RAY, kUnit, v3(.25f, .5f, .75f), zero, true, -3.4028235e38f},
        // Segments: the entry is a length from p0.
        {"SegmentStoppingShortOfTheFaceMisses", Kind::SEGMENT, kUnit, v3(-1, .5f, .5f), v3(-.01f, .5f, .5f), false,
         kUntouched},
        {"SegmentEndingOnTheFaceHits", Kind::SEGMENT, kUnit, v3(-1, .5f, .5f), v3(0, .5f, .5f), true, 1.f},
        {"SegmentCrossing", Kind::SEGMENT, kUnit, v3(-1, .5f, .5f), v3(2, .5f, .5f), true, 1.f},
        {"SegmentCrossingReversed", Kind::SEGMENT, kUnit, v3(2, .5f, .5f), v3(-1, .5f, .5f), true, 1.f},
        {"SegmentFromInsideHasNegativeEntry", Kind::SEGMENT, kUnit, v3(.5f, .5f, .5f), v3(3, .5f, .5f), true,
         -0.5f},
        {"SegmentLeavingTheBoxBehind", Kind::SEGMENT, kUnit, v3(2, .5f, .5f), v3(3, .5f, .5f), false, kUntouched},
        {"SegmentEndingBeforeTheBox", Kind::SEGMENT, kUnit, v3(-3, .5f, .5f), v3(-2, .5f, .5f), false, kUntouched},
        {"SegmentAlongTopFace", Kind::SEGMENT, kUnit, v3(-1, 1, .5f), v3(2, 1, .5f), true, 1.f},
        {"SegmentAboveTopFace", Kind::SEGMENT, kUnit, v3(-1, 1.001f, .5f), v3(2, 1.001f, .5f), false, kUntouched},
        {"SegmentDiagonalThroughCorner", Kind::SEGMENT, kUnit, v3(0, 2, 1), v3(2, 0, 1), true, 1.41421356f},
        // Zero length: the point p0, closed, entry 0 whatever the result.
        {"PointSegmentInside", Kind::SEGMENT, kUnit, v3(.5f, .5f, .5f), v3(.5f, .5f, .5f), true, 0.f},
        {"PointSegmentOnTheSurface", Kind::SEGMENT, kUnit, v3(1, .5f, 1), v3(1, .5f, 1), true, 0.f},
        {"PointSegmentOutside", Kind::SEGMENT, kUnit, v3(1.01f, .5f, .5f), v3(1.01f, .5f, .5f), false, 0.f},
        // Shorter than sqrt(EPSILON): only p0 counts, although p1 is inside.
        {"TinySegmentIsItsStartPoint", Kind::SEGMENT, kUnit, v3(-.0001f, .5f, .5f), v3(.0001f, .5f, .5f), false,
         0.f},
    };
}

class SlabCaseTest : public ::testing::TestWithParam<SlabCase> {};

TEST_P(SlabCaseTest, GivesTheStatedResultAndEntry) {
    const SlabCase& c = GetParam();
    f32 t = kUntouched;
    const bool hit = runSlab(c.kind, c.box, c.a, c.b, &t);
    EXPECT_EQ(hit, c.hit);
    if (c.t == kUntouched || std::fabs(c.t) > 1e30f)
        EXPECT_EQ(t, c.t);
    else
        EXPECT_NEAR(t, c.t, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlabCaseTest, ::testing::ValuesIn(slabCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- random cases against stepping along the carrier line ------------------

ZtAABB randomBox(ztref::Rng& rng) {
    const V c = rng.point(2.5);
    const V h(rng.uniform(0.2, 2), rng.uniform(0.2, 2), rng.uniform(0.2, 2));
    return aabb(toZt(c - h), toZt(c + h));
}

// A unit direction with no component near the 0.001 parallel threshold.
V slantedDirection(ztref::Rng& rng) {
    for (;;) {
        const V d = rng.direction();
        if (std::fabs(d.x) >= 0.01 && std::fabs(d.y) >= 0.01 && std::fabs(d.z) >= 0.01) return d;
    }
}

// One of the six axis directions: every other slab is parallel.
V axisDirection(ztref::Rng& rng) {
    const int k = int(rng.uniform(0, 6));
    const double s = (k & 1) ? -1.0 : 1.0;
    return k < 2 ? V(s, 0, 0) : (k < 4 ? V(0, s, 0) : V(0, 0, s));
}

struct SlabFamily {
    const char* name;
    Kind kind;
    bool axisAligned;
};

void PrintTo(const SlabFamily& f, std::ostream* os) { *os << f.name; }

class SlabRandomTest : public ::testing::TestWithParam<SlabFamily> {};

TEST_P(SlabRandomTest, AgreesWithSteppingAlongTheLine) {
    const SlabFamily& family = GetParam();
    ztref::Rng rng(0x51ab0103u + u32(family.kind) * 7 + (family.axisAligned ? 1 : 0));
    int hits = 0, misses = 0;
    for (int i = 0; i < 1500; ++i) {
        const ZtAABB box = randomBox(rng);
        const ztref::Box ref = ztref::toBox(box);
        ZtVector3 a, b;
        V origin, dir;
        double length = 0;
        // Aim at a point around the box so that about half the cases hit.
        const V centre = (ref.lo + ref.hi) * 0.5, half = (ref.hi - ref.lo) * 0.5;
        const V target = centre + V(half.x * rng.uniform(-1.6, 1.6), half.y * rng.uniform(-1.6, 1.6),
                                    half.z * rng.uniform(-1.6, 1.6));
        const auto aimedDirection = [&](const V& from) {
            if (family.axisAligned) return axisDirection(rng);
            const V d = ztref::unit(target - from);
            if (std::fabs(d.x) >= 0.01 && std::fabs(d.y) >= 0.01 && std::fabs(d.z) >= 0.01) return d;
            return slantedDirection(rng);
        };
        // An axis-aligned line is moved to pass through the target.
        if (family.kind == Kind::SEGMENT) {
            origin = rng.point(5);
            const V d = aimedDirection(origin);
            if (family.axisAligned) origin = target - d * rng.uniform(-2, 6);
            length = rng.uniform(0.5, 9);
            a = toZt(origin);
            b = toZt(origin + d * length);
            // The carrier of the single-precision end points.
            origin = toV(a);
            dir = ztref::unit(toV(b) - toV(a));
            length = ztref::len(toV(b) - toV(a));
        } else {
            origin = rng.point(5);
            dir = aimedDirection(origin);
            if (family.axisAligned) origin = target - dir * rng.uniform(-5, 5);
            if (family.kind == Kind::RAY && rng.uniform(0, 1) < 0.3) dir = -dir;
            a = toZt(origin);
            b = toZt(dir);
            origin = toV(a);
            dir = toV(b);
        }
        // The inside interval of the carrier line.
        double entry = 0, exit = 0;
        const bool lineHits = ztref::boxInterval({origin, dir, -16, 16}, ref, 0.005, &entry, &exit);
        bool expected = lineHits;
        double lo = -16, hi = 16;
        if (family.kind == Kind::RAY) lo = 0;
        if (family.kind == Kind::SEGMENT) lo = 0, hi = length;
        if (lineHits) {
            expected = exit >= lo && entry <= hi;
            // Grazing contacts are too close to call in single precision.
            if (exit - entry < 1e-3 || std::fabs(exit - lo) < 1e-4 || std::fabs(entry - hi) < 1e-4) continue;
        } else if (ztref::distPathBox({origin, dir, lo, hi}, ref) < 1e-4) {
            continue;
        }
        f32 t = kUntouched;
        const bool hit = runSlab(family.kind, box, a, b, &t);
        ASSERT_EQ(hit, expected) << family.name << " case " << i;
        if (hit) {
            EXPECT_NEAR(t, entry, 1e-3) << family.name << " case " << i;
            ++hits;
        } else {
            EXPECT_EQ(t, kUntouched) << family.name << " case " << i;
            ++misses;
        }
    }
    EXPECT_GT(hits, 150);
    EXPECT_GT(misses, 150);
}

INSTANTIATE_TEST_SUITE_P(Families, SlabRandomTest,
                         ::testing::Values(SlabFamily{"Line", Kind::LINE, false},
                                           SlabFamily{"Ray", Kind::RAY, false},
                                           SlabFamily{"Segment", Kind::SEGMENT, false},
                                           SlabFamily{"LineAlongAxis", Kind::LINE, true},
                                           SlabFamily{"RayAlongAxis", Kind::RAY, true},
                                           SlabFamily{"SegmentAlongAxis", Kind::SEGMENT, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- results never turn into NaN -------------------------------------------

TEST(ZtCollisionSlabTest, FarApartInputsStayFinite) {
    const ZtAABB far = aabb(v3(1e6f, 1e6f, 1e6f), v3(1e6f + 1, 1e6f + 1, 1e6f + 1));
    const ZtLine line{v3(0, 0, 0), v3(0.57735027f, 0.57735027f, 0.57735027f)};
    f32 t = kUntouched;
    EXPECT_TRUE(ZtCollision::testAABBLine(&far, &line, &t));
    EXPECT_NEAR(t, 1e6f * 1.7320508f, 1.f);
    const ZtRay away{v3(0, 0, 0), v3(-0.57735027f, -0.57735027f, -0.57735027f)};
    EXPECT_FALSE(ZtCollision::testAABBRay(&far, &away));
    const ZtLineSegment shortOfIt{v3(0, 0, 0), v3(1e5f, 1e5f, 1e5f)};
    EXPECT_FALSE(ZtCollision::testAABBLineSegment(&far, &shortOfIt));
}

} // namespace
