// Zone shapes against independent references: membership by point sampling,
// decay weights by worked values and by sampling, prism overlap by an exact
// distance, and the stream forms byte for byte.

#include "collision/zone/nZoneShapes.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace nZone;

namespace {

constexpr f32 kPi = 3.14159265f;

// ---------------------------------------------------------------------------
// Independent references. Each returns a signed margin: > 0 inside, < 0
// outside; points with a margin near 0 are skipped by the sampling tests.

f64 dot3(const ZtVector3& a, const ZtVector3& b) { return f64(a.x) * b.x + f64(a.y) * b.y + f64(a.z) * b.z; }

f64 distToSegment(const ZtVector3& a, const ZtVector3& b, const ZtVector3& p) {
    const ZtVector3 ab = b - a, ap = p - a;
    const f64 len2 = dot3(ab, ab);
    f64 t = len2 > 0 ? dot3(ap, ab) / len2 : 0;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    const f64 dx = a.x + ab.x * t - p.x, dy = a.y + ab.y * t - p.y, dz = a.z + ab.z * t - p.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Even-odd point-in-polygon in XZ.
bool inPolygonXZ(const std::vector<ZtVector3>& poly, f64 x, f64 z) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const f64 xi = poly[i].x, zi = poly[i].z, xj = poly[j].x, zj = poly[j].z;
        if ((zi > z) != (zj > z) && x < (xj - xi) * (z - zi) / (zj - zi) + xi) inside = !inside;
    }
    return inside;
}

f64 distToPolygonEdgesXZ(const std::vector<ZtVector3>& poly, f64 x, f64 z) {
    f64 best = 1e30;
    for (size_t i = 0; i < poly.size(); ++i) {
        const ZtVector3 a(poly[i].x, 0, poly[i].z), b(poly[(i + 1) % poly.size()].x, 0, poly[(i + 1) % poly.size()].z);
        const f64 d = distToSegment(a, b, ZtVector3(f32(x), 0, f32(z)));
        if (d < best) best = d;
    }
    return best;
}

struct Rng {
    std::mt19937 gen{12345};
    f32 uni(f32 lo, f32 hi) { return std::uniform_real_distribution<f32>(lo, hi)(gen); }
    ZtVector3 vec(f32 lo, f32 hi) { return ZtVector3(uni(lo, hi), uni(lo, hi), uni(lo, hi)); }
};

ZtVector4 randomQuat(Rng& rng) {
    ZtVector4 q(rng.uni(-1, 1), rng.uni(-1, 1), rng.uni(-1, 1), rng.uni(-1, 1));
    const f32 len = std::sqrt(q.dot(q));
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

// One random shape with its reference membership margin.
struct Case {
    std::unique_ptr<ShapeInfoBase> shape;
    std::function<f64(const ZtVector3&)> margin;
};

Case randomOBB(Rng& rng) {
    auto s = std::make_unique<ShapeInfoOBB>();
    const ZtVector4 q = randomQuat(rng);
    const ZtVector3 c = rng.vec(-20, 20);
    s->mOBB.coord = ShapeInfoBase::quatMatrix(&q, &c);
    s->mOBB.extent = ZtVector3(rng.uni(5, 40), rng.uni(5, 40), rng.uni(5, 40));
    const ZtOBB box = s->mOBB;
    return {std::move(s), [box](const ZtVector3& p) {
                const ZtVector3 c(box.coord.m[3][0], box.coord.m[3][1], box.coord.m[3][2]);
                const f32 e[3] = {box.extent.x, box.extent.y, box.extent.z};
                f64 m = 1e30;
                for (u32 i = 0; i < 3; ++i) {
                    const ZtVector3 axis(box.coord.m[i][0], box.coord.m[i][1], box.coord.m[i][2]);
                    m = std::min(m, e[i] - std::fabs(dot3(p - c, axis)));
                }
                return m;
            }};
}

Case randomAABB(Rng& rng) {
    auto s = std::make_unique<ShapeInfoAABB>();
    const ZtVector3 a = rng.vec(-40, 40), b = rng.vec(-40, 40);
    s->minpos = vmin(a, b) - ZtVector3(1, 1, 1);
    s->maxpos = vmax(a, b) + ZtVector3(1, 1, 1);
    const ZtVector3 lo = s->minpos, hi = s->maxpos;
    return {std::move(s), [lo, hi](const ZtVector3& p) {
                return std::min({p.x - lo.x, hi.x - p.x, p.y - lo.y, hi.y - p.y, p.z - lo.z, hi.z - p.z});
            }};
}

Case randomSphere(Rng& rng) {
    auto s = std::make_unique<ShapeInfoSphere>();
    s->mSphere.pos = rng.vec(-20, 20);
    s->mSphere.r = rng.uni(5, 40);
    const ZtVector3 c = s->mSphere.center();
    const f32 r = s->mSphere.r;
    return {std::move(s), [c, r](const ZtVector3& p) { return r - std::sqrt(dot3(p - c, p - c)); }};
}

Case randomCapsule(Rng& rng) {
    auto s = std::make_unique<ShapeInfoCapsule>();
    s->mCapsule.p0 = rng.vec(-30, 30);
    s->mCapsule.p1 = rng.vec(-30, 30);
    s->mCapsule.r = rng.uni(3, 20);
    const ZtCapsule c = s->mCapsule;
    return {std::move(s), [c](const ZtVector3& p) { return c.r - distToSegment(c.p0, c.p1, p); }};
}

Case randomCylinder(Rng& rng) {
    auto s = std::make_unique<ShapeInfoCylinder>();
    s->mCylinder.p0 = rng.vec(-30, 30);
    s->mCylinder.p1 = rng.vec(-30, 30);
    s->mCylinder.r = rng.uni(3, 20);
    const ZtCylinder c = s->mCylinder;
    return {std::move(s), [c](const ZtVector3& p) {
                const ZtVector3 axis = c.p1 - c.p0;
                const f64 len = std::sqrt(dot3(axis, axis));
                const f64 t = dot3(p - c.p0, axis) / len;
                const f64 radial = std::sqrt(std::max(0.0, dot3(p - c.p0, p - c.p0) - t * t));
                return std::min({t, len - t, c.r - radial});
            }};
}

Case randomCone(Rng& rng) {
    auto s = std::make_unique<ShapeInfoCone>();
    s->mPos = rng.vec(-20, 20);
    s->mHeight = rng.uni(5, 60);
    s->mTopRadius = rng.uni(0, 40);
    s->mBottomRadius = rng.uni(0, 40);
    const ZtVector3 base = s->mPos;
    const f64 h = s->mHeight, rt = s->mTopRadius, rb = s->mBottomRadius;
    return {std::move(s), [=](const ZtVector3& p) {
                const f64 t = (p.y - base.y) / h;
                const f64 radial = std::hypot(p.x - base.x, p.z - base.z);
                // The radius at the point's height, the vertical distance to
                // the ends; the slanted side is measured horizontally.
                return std::min({f64(p.y) - base.y, base.y + h - p.y, rb + (rt - rb) * t - radial});
            }};
}

Case areaCase(const std::vector<ZtVector3>& outline, f32 bottom, f32 height) {
    auto s = std::make_unique<ShapeInfoArea>();
    s->setBottom(bottom);
    s->setHeight(height);
    for (u32 i = 0; i < 4; ++i) s->setVertex(&outline[i], i);
    return {std::move(s), [outline, bottom, height](const ZtVector3& p) {
                const f64 vertical = std::min(f64(p.y) - bottom, f64(bottom) + height - p.y);
                const f64 edge = distToPolygonEdgesXZ(outline, p.x, p.z);
                const f64 flatMargin = inPolygonXZ(outline, p.x, p.z) ? edge : -edge;
                return std::min(vertical, flatMargin);
            }};
}

Case randomArea(Rng& rng, int kind) {
    std::vector<ZtVector3> v(4);
    if (kind == 0) { // convex: four angles around a centre
        f32 a = rng.uni(0, 1);
        for (u32 i = 0; i < 4; ++i, a += rng.uni(0.6f, 1.4f))
            v[i] = ZtVector3(std::cos(-a) * rng.uni(10, 40), 0, std::sin(-a) * rng.uni(10, 40));
    } else { // concave: one vertex pulled in towards the opposite one
        v = {ZtVector3(40, 0, 40), ZtVector3(40, 0, -40), ZtVector3(-40, 0, -40), ZtVector3(-40, 0, 40)};
        const u32 k = u32(rng.uni(0, 3.99f));
        const f32 f = rng.uni(0.6f, 1.2f);
        v[k] = ZtVector3(v[k].x * (1 - f), 0, v[k].z * (1 - f)) + ZtVector3(v[(k + 2) & 3].x * f * 0.5f, 0,
                                                                         v[(k + 2) & 3].z * f * 0.5f);
    }
    return areaCase(v, rng.uni(-10, 10), rng.uni(5, 50));
}

int checkMembership(Case& c, Rng& rng, int points) {
    int tested = 0;
    for (int i = 0; i < points; ++i) {
        const ZtVector3 p = rng.vec(-70, 70);
        const f64 m = c.margin(p);
        if (std::fabs(m) < 1e-2) continue;
        ++tested;
        EXPECT_EQ(c.shape->checkPoint(&p), m > 0) << "type " << c.shape->getType() << " at " << p.x << ", " << p.y
                                                  << ", " << p.z << " margin " << m;
        if (::testing::Test::HasFailure()) return tested;
    }
    return tested;
}

TEST(ZoneShapeTest, CheckPointMatchesIndependentMembershipOnRandomPoints) {
    Rng rng;
    const std::function<Case(Rng&)> makers[] = {
        randomOBB, randomAABB, randomSphere, randomCapsule, randomCylinder, randomCone,
        [](Rng& r) { return randomArea(r, 0); }, [](Rng& r) { return randomArea(r, 1); }};
    for (const auto& make : makers) {
        for (int shape = 0; shape < randomCases(20); ++shape) {
            Case c = make(rng);
            checkMembership(c, rng, 300);
            if (HasFailure()) return;
        }
    }
}

TEST(ZoneShapeTest, AreaOutlineKindsClassifyAndTestAsPolygons) {
    // A vertex pushed inside the triangle of the other three: concave.
    const std::vector<ZtVector3> notch = {ZtVector3(50, 0, 50), ZtVector3(10, 0, 0), ZtVector3(50, 0, -50),
                                          ZtVector3(-50, 0, 0)};
    Case concave = areaCase(notch, 0, 100);
    auto* area = static_cast<ShapeInfoArea*>(concave.shape.get());
    EXPECT_FALSE(area->mFlgConvex);
    EXPECT_EQ(area->mConcaveCrossPos, ZtVector3());
    Rng rng;
    checkMembership(concave, rng, 2000);

    // Exchanging V2 and V3 of a new area makes V3-V0 and V1-V2 cross.
    ShapeInfoArea bow;
    const ZtVector3 v2 = bow.mVertex[2], v3 = bow.mVertex[3];
    bow.setVertex(&v3, 2);
    bow.setVertex(&v2, 3);
    EXPECT_FALSE(bow.mFlgConvex);
    EXPECT_EQ(bow.mConcaveStatus, 2u);
    EXPECT_NEAR(bow.mConcaveCrossPos.x, 0.f, 1e-4f);
    EXPECT_NEAR(bow.mConcaveCrossPos.z, 0.f, 1e-4f);
    Case bowCase = areaCase({bow.mVertex[0], bow.mVertex[1], bow.mVertex[2], bow.mVertex[3]}, 0, 100);
    checkMembership(bowCase, rng, 2000);
}

// ---------------------------------------------------------------------------
// Decay weights

struct DecayRow {
    const char* what;
    std::function<std::unique_ptr<ShapeInfoBase>()> make;
    ZtVector3 p;
    f32 weight;
};

std::unique_ptr<ShapeInfoBase> originBox(f32 decay, f32 decayY = 1.f, bool extended = false) {
    auto s = std::make_unique<ShapeInfoOBB>();
    s->mOBB.coord.m[3][1] = 0.f;
    s->mDecay = decay;
    s->mDecayY = decayY;
    s->mIsEnableExtendedDecay = extended;
    return s;
}

std::unique_ptr<ShapeInfoBase> sphere50(f32 decay) {
    auto s = std::make_unique<ShapeInfoSphere>();
    s->mSphere.pos = ZtVector3();
    s->mDecay = decay;
    return s;
}

template <class T>
std::unique_ptr<ShapeInfoBase> segmentShape(f32 decay) {
    auto s = std::make_unique<T>();
    auto& rec = [&]() -> auto& {
        if constexpr (std::is_same_v<T, ShapeInfoCapsule>) return s->mCapsule;
        else return s->mCylinder;
    }();
    rec.p0 = ZtVector3(0, 0, 0);
    rec.p1 = ZtVector3(100, 0, 0);
    rec.r = 10.f;
    s->mDecay = decay;
    return s;
}

std::unique_ptr<ShapeInfoBase> area(f32 decay) {
    auto s = std::make_unique<ShapeInfoArea>();
    s->mDecay = decay;
    return s;
}

TEST(ZoneShapeTest, DecayWeightsOfWorkedValues) {
    const DecayRow rows[] = {
        {"box 0.5 at 30", [] { return originBox(0.5f); }, ZtVector3(30, 0, 0), 0.8f},
        {"box 0.5 at 20", [] { return originBox(0.5f); }, ZtVector3(20, 0, 0), 1.f},
        {"box 0.5 on the face", [] { return originBox(0.5f); }, ZtVector3(50, 0, 0), 0.f},
        {"box 0.5 outside", [] { return originBox(0.5f); }, ZtVector3(60, 0, 0), 0.f},
        {"box hard edge ignores decayY", [] { return originBox(1.f, 0.5f, true); }, ZtVector3(0, 40, 0), 1.f},
        {"extended decay keeps 40 along y", [] { return originBox(0.2f, 0.8f, true); }, ZtVector3(0, 39, 0), 1.f},
        {"extended decay keeps 10 along x", [] { return originBox(0.2f, 0.8f, true); }, ZtVector3(9, 0, 0), 1.f},
        {"extended decay falls along x", [] { return originBox(0.2f, 0.8f, true); }, ZtVector3(30, 0, 0), 0.5f},
        {"sphere at 25", [] { return sphere50(0.5f); }, ZtVector3(25, 0, 0), 1.f},
        {"sphere at 37.5", [] { return sphere50(0.5f); }, ZtVector3(0, 37.5f, 0), 0.5f},
        {"sphere at 50", [] { return sphere50(0.5f); }, ZtVector3(0, 0, 50), 0.f},
        {"capsule beyond its end", [] { return segmentShape<ShapeInfoCapsule>(0.5f); }, ZtVector3(-5, 0, 0), 1.f},
        {"cylinder beyond its end", [] { return segmentShape<ShapeInfoCylinder>(0.5f); }, ZtVector3(-5, 0, 0), 1.f},
        {"capsule side", [] { return segmentShape<ShapeInfoCapsule>(0.5f); }, ZtVector3(50, 7.5f, 0), 0.5f},
        {"area centre", [] { return area(0.5f); }, ZtVector3(0, 50, 0), 1.f},
        {"area at 35", [] { return area(0.5f); }, ZtVector3(35, 50, 0), 0.6f},
        {"area on its side", [] { return area(0.5f); }, ZtVector3(50, 50, 0), 0.f},
        {"area hard edge", [] { return area(1.f); }, ZtVector3(49, 99, 49), 1.f},
        {"negative decay sphere", [] { return sphere50(-3.f); }, ZtVector3(25, 0, 0), 0.5f},
        {"global has no weight", [] { return std::unique_ptr<ShapeInfoBase>(new ShapeInfoGlobal()); },
         ZtVector3(), 0.f},
        {"point has no weight", [] { return std::unique_ptr<ShapeInfoBase>(new ShapeInfoPoint()); }, ZtVector3(),
         0.f},
    };
    for (const DecayRow& row : rows) {
        auto s = row.make();
        EXPECT_NEAR(s->calcDecayWeight(&row.p), row.weight, 1e-4f) << row.what;
    }
}

TEST(ZoneShapeTest, DecayIsOneInsideTheInnerShapeAndZeroOutsideTheShape) {
    Rng rng;
    const std::function<Case(Rng&)> makers[] = {randomOBB, randomAABB, randomSphere, randomCapsule,
                                                [](Rng& r) { return randomArea(r, 0); },
                                                [](Rng& r) { return randomArea(r, 1); }};
    for (const auto& make : makers) {
        for (int shape = 0; shape < randomCases(10); ++shape) {
            Case outer = make(rng);
            const f32 decay = rng.uni(0.2f, 0.9f);
            // The inner reference: the same shape shrunk about its centre.
            ZtVector3 centre;
            outer.shape->getCenterPos(&centre);
            outer.shape->mDecay = decay;
            for (int i = 0; i < 300; ++i) {
                const ZtVector3 p = rng.vec(-70, 70);
                const f64 m = outer.margin(p);
                const f32 w = outer.shape->calcDecayWeight(&p);
                ASSERT_GE(w, 0.f);
                ASSERT_LE(w, 1.f);
                // The inner shape is this shape shrunk about its centre; an
                // outline that is not star-shaped about it reaches outside.
                const ZtVector3 scaled = centre + (p - centre) * (1.f / decay);
                const bool insideInner = outer.margin(scaled) > 1e-2;
                if (insideInner) ASSERT_EQ(w, 1.f) << "type " << outer.shape->getType();
                else if (m < -1e-2) ASSERT_EQ(w, 0.f) << "type " << outer.shape->getType();
            }
        }
    }
}

TEST(ZoneShapeTest, DegenerateConeAndBandsGiveZeroNotNaN) {
    ShapeInfoCone cone;
    cone.mHeight = 0.f; // as read from a stream
    cone.mDecay = 0.5f;
    const ZtVector3 atBase(10, 0, 10), above(10, 1, 10);
    EXPECT_EQ(cone.calcDecayWeight(&atBase), 0.f);
    EXPECT_TRUE(cone.checkPoint(&atBase));
    EXPECT_FALSE(cone.checkPoint(&above));
    EXPECT_EQ(cone.calcDecayWeight(&above), 0.f);
    cone.mHeight = 1e-8f; // as flat: the radii at `above` would run far out
    EXPECT_EQ(cone.calcDecayWeight(&above), 0.f);
    ZtCollision::Contact c;
    cone.calcContact(&atBase, &c);
    EXPECT_FALSE(std::isnan(c.distance));

    ShapeInfoCone below;
    below.mDecay = 0.5f;
    const ZtVector3 under(0, -500, 0);
    EXPECT_EQ(below.calcDecayWeight(&under), 0.f);

    ShapeInfoSphere empty;
    empty.mSphere.r = 0.f;
    empty.mDecay = 0.5f;
    const ZtVector3 p(1, 50, 0);
    EXPECT_EQ(empty.calcDecayWeight(&p), 0.f);

    ShapeInfoCone setter;
    setter.setHeight(0.0005f);
    EXPECT_EQ(setter.mHeight, 0.001f);
}

// ---------------------------------------------------------------------------
// Prism overlap against an exact distance

f64 distToConvexPrism(const std::vector<ZtVector3>& outline, f32 bottom, f32 height, const ZtVector3& p) {
    const f64 dy = std::max({0.0, f64(bottom) - p.y, f64(p.y) - (bottom + height)});
    const f64 dxz = inPolygonXZ(outline, p.x, p.z) ? 0.0 : distToPolygonEdgesXZ(outline, p.x, p.z);
    return std::sqrt(dy * dy + dxz * dxz);
}

TEST(ZoneShapeTest, PrismOverlapOfSpheresMatchesExactDistanceWithMargin) {
    Rng rng;
    const std::vector<ZtVector3> square = {ZtVector3(30, 0, 30), ZtVector3(30, 0, -30), ZtVector3(-30, 0, -30),
                                           ZtVector3(-30, 0, 30)};
    Case c = areaCase(square, 5, 20);
    int near = 0;
    for (int i = 0; i < randomCases(2000); ++i) {
        ZtGeomSphere sphere;
        sphere.mSphere.pos = rng.vec(-40, 40);
        sphere.mSphere.r = rng.uni(0.5f, 8.f);
        const f64 gap = distToConvexPrism(square, 5, 20, sphere.mSphere.center()) - sphere.mSphere.r;
        // The solver's tolerance makes the last 0.045 uncertain.
        if (gap > 0.07 && gap < 0.14) continue;
        if (std::fabs(gap - 0.08) < 1.0) ++near;
        EXPECT_EQ(c.shape->checkGeometry(&sphere), gap < 0.08) << "gap " << gap;
        if (HasFailure()) return;
    }
    EXPECT_GT(near, randomShare(5));
}

TEST(ZoneShapeTest, PrismOverlapOfBoxesAndConcaveNotch) {
    // Boxes against the convex square prism: exact distance of two boxes.
    ShapeInfoArea square;
    Rng rng;
    for (int i = 0; i < randomCases(500); ++i) {
        ZtGeomAABB box;
        const ZtVector3 c = rng.vec(-80, 150), h = rng.vec(1, 10);
        box.mAABB.minpos = c - h;
        box.mAABB.maxpos = c + h;
        const f64 gx = std::max({0.0, -50.0 - box.mAABB.maxpos.x, f64(box.mAABB.minpos.x) - 50.0});
        const f64 gy = std::max({0.0, 0.0 - box.mAABB.maxpos.y, f64(box.mAABB.minpos.y) - 100.0});
        const f64 gz = std::max({0.0, -50.0 - box.mAABB.maxpos.z, f64(box.mAABB.minpos.z) - 50.0});
        const f64 gap = std::sqrt(gx * gx + gy * gy + gz * gz);
        if (gap > 0.07 && gap < 0.14) continue;
        EXPECT_EQ(square.checkGeometry(&box), gap < 0.08) << "gap " << gap;
        if (HasFailure()) return;
    }
    // A concave area: either triangle prism counts, the notch does not.
    ShapeInfoArea notch;
    const ZtVector3 arrow[4] = {ZtVector3(50, 0, 50), ZtVector3(10, 0, 0), ZtVector3(50, 0, -50),
                                ZtVector3(-50, 0, 0)};
    for (u32 i = 0; i < 4; ++i) notch.setVertex(&arrow[i], i);
    ASSERT_FALSE(notch.mFlgConvex);
    ZtGeomSphere s;
    s.mSphere.r = 1.f;
    s.mSphere.pos = ZtVector3(40, 50, 0);
    EXPECT_FALSE(notch.checkGeometry(&s));
    s.mSphere.pos = ZtVector3(20, 50, 25);
    EXPECT_TRUE(notch.checkGeometry(&s));
    s.mSphere.pos = ZtVector3(20, 50, -25);
    EXPECT_TRUE(notch.checkGeometry(&s));
    // 1.2 above the top: the margins reach only 0.08.
    s.mSphere.pos = ZtVector3(20, 101.2f, 25);
    EXPECT_FALSE(notch.checkGeometry(&s));
}

// ---------------------------------------------------------------------------
// Moves, rotations, transforms, edge cases of the kinds

TEST(ZoneShapeTest, OrientedBoxRotateTransformAndHeight) {
    ShapeInfoOBB box;
    box.mOBB.extent = ZtVector3(10, 20, 30);
    const ZtVector3 turn(0, kPi / 2, 0);
    box.rotateEuler(&turn);
    ZtAABB aabb;
    box.getAABB(&aabb);
    EXPECT_NEAR(aabb.maxpos.x, 30.f, 1e-3f);
    EXPECT_NEAR(aabb.maxpos.z, 10.f, 1e-3f);
    EXPECT_NEAR(aabb.maxpos.y, 70.f, 1e-3f); // centre stays at y 50

    ShapeInfoOBB fresh;
    ZtMatrix m = ZtMatrix::identity();
    for (u32 i = 0; i < 3; ++i) m.m[i][i] = 2.f;
    m.m[3][0] = 5.f;
    fresh.transform(&m);
    EXPECT_EQ(fresh.mOBB.extent, ZtVector3(100, 100, 100));
    EXPECT_NEAR(fresh.mOBB.coord.m[3][0], 5.f, 1e-5f);
    EXPECT_NEAR(fresh.mOBB.coord.m[3][1], 100.f, 1e-5f);
    EXPECT_NEAR(fresh.mOBB.coord.m[0][0], 1.f, 1e-5f);

    // A collapsed row keeps that extent and axis instead of dividing by 0.
    ShapeInfoOBB flat;
    ZtMatrix squash = ZtMatrix::identity();
    squash.m[1][1] = 0.f;
    flat.transform(&squash);
    EXPECT_EQ(flat.mOBB.extent.y, 50.f);
    EXPECT_FALSE(std::isnan(flat.mOBB.coord.m[1][1]));
    EXPECT_EQ(flat.mOBB.coord.m[1][1], 1.f);

    ShapeInfoOBB h;
    h.setHeight(-5.f);
    EXPECT_EQ(h.mOBB.extent.y, 50.f);
    h.setHeight(0.f);
    EXPECT_EQ(h.mOBB.extent.y, 0.f);
    EXPECT_EQ(h.mOBB.coord.m[3][1], 0.f); // the former bottom face
}

TEST(ZoneShapeTest, BoxCornersSegmentsConeAndFlatKinds) {
    ShapeInfoAABB box;
    box.setCorner(4, ZtVector3(60, 10, 10)); // v100
    EXPECT_EQ(box.maxpos.x, 60.f);
    EXPECT_EQ(box.minpos.y, 10.f);
    EXPECT_EQ(box.minpos.z, 10.f);
    ShapeInfoAABB b2;
    b2.setCorner(0, ZtVector3(60, 0, 0));
    EXPECT_FLOAT_EQ(b2.minpos.x, 49.999f);
    ShapeInfoAABB b3;
    b3.setCorner(7, ZtVector3(-60, 200, 0));
    EXPECT_FLOAT_EQ(b3.maxpos.x, -49.999f);
    EXPECT_EQ(b3.maxpos.y, 200.f);

    // A box keeps its size and stays axis-aligned under a transform.
    ShapeInfoAABB centred;
    centred.minpos = ZtVector3(-5, -5, -5);
    centred.maxpos = ZtVector3(5, 5, 5);
    const ZtVector3 angles(0, kPi / 2, 0), none;
    centred.transformEuler(&angles, &none);
    EXPECT_NEAR(centred.maxpos.x, 5.f, 1e-4f);

    // Capsule rotation about its midpoint.
    ShapeInfoCapsule cap;
    const ZtVector3 quarter(0, 0, kPi / 2);
    cap.rotateEuler(&quarter);
    EXPECT_NEAR(std::fabs(cap.mCapsule.p0.y - cap.mCapsule.p1.y), 100.f, 1e-3f);
    EXPECT_NEAR(cap.mCapsule.p0.x, 0.f, 1e-3f);

    // Sphere: Euler rotation changes nothing, the transform moves it.
    ShapeInfoSphere sphere;
    const ZtVector3 spin(1, 2, 3), pos(10, 0, 0);
    sphere.rotateEuler(&spin);
    EXPECT_EQ(sphere.mSphere.center(), ZtVector3(0, 50, 0));
    sphere.transformEuler(&spin, &pos);
    EXPECT_NE(sphere.mSphere.center(), ZtVector3(0, 50, 0));

    // Panel: plane tolerance 0.001, reversal and diagonal shift.
    ShapeInfoPanel panel;
    const ZtVector3 on(0, 0, 0), close(0, 0.0005f, 0), off(0, 0.01f, 0);
    EXPECT_TRUE(panel.checkPoint(&on));
    EXPECT_TRUE(panel.checkPoint(&close));
    EXPECT_FALSE(panel.checkPoint(&off));
    ZtVector3 c0, c1;
    panel.getCenterPos(&c0);
    panel.reverseDirection();
    EXPECT_EQ(panel.mVertex[1], ZtVector3(-50, 0, 50));
    EXPECT_EQ(panel.mVertex[3], ZtVector3(50, 0, -50));
    panel.getCenterPos(&c1);
    EXPECT_EQ(c0, c1);
    ShapeInfoPanel shifted;
    const ZtVector3 start[4] = {shifted.mVertex[0], shifted.mVertex[1], shifted.mVertex[2], shifted.mVertex[3]};
    shifted.shiftDiagonal();
    ZtVector3 t[3];
    shifted.getTriangle(t, 0);
    EXPECT_EQ(t[0], start[2]);
    EXPECT_EQ(t[1], start[3]);
    EXPECT_EQ(t[2], start[0]);
    for (int i = 0; i < 3; ++i) shifted.shiftDiagonal();
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(shifted.mVertex[i], start[i]);
    shifted.getTriangle(t, 2);
    EXPECT_EQ(t[1], ZtVector3(0, 1, 0));

    // Point: no bounding sphere, no weight; line: turns about its midpoint.
    ShapeInfoPoint point;
    const ZtVector3 nearPoint(0.0001f, 0, 0), farPoint(0.001f, 0, 0);
    EXPECT_TRUE(point.checkPoint(&nearPoint));
    EXPECT_FALSE(point.checkPoint(&farPoint));
    EXPECT_FALSE(point.hasBoundingSphere());
    ShapeInfoLine line;
    line.rotateEuler(&angles);
    EXPECT_NEAR(line.Position0.z, 50.f, 1e-3f);
    EXPECT_NEAR(line.Position0.x + line.Position1.x, 0.f, 1e-3f);
}

TEST(ZoneShapeTest, AreaMovesSegmentsAndHeight) {
    ShapeInfoArea a;
    const ZtVector3 corner(50, 50, 50), above(0, 101, 0), below(0, -1, 0);
    EXPECT_TRUE(a.checkPoint(&corner));
    EXPECT_FALSE(a.checkPoint(&above));
    EXPECT_FALSE(a.checkPoint(&below));
    a.setHeight(0.01f);
    EXPECT_EQ(a.mHeight, 0.0625f);
    a.setHeight(-5.f);
    EXPECT_EQ(a.mHeight, 0.0625f);

    ShapeInfoArea seg;
    const ZtLineSegment vertical{ZtVector3(0, 150, 0), ZtVector3(0, -50, 0)};
    const ZtLineSegment across{ZtVector3(-100, 50, 0), ZtVector3(100, 50, 0)};
    EXPECT_FALSE(seg.checkLineSegment(&vertical));
    EXPECT_TRUE(seg.checkLineSegment(&across));

    // Euler rotation uses only the second angle, about the vertex mean.
    ShapeInfoArea turned;
    const ZtVector3 v0(60, 0, 20);
    turned.setVertex(&v0, 0);
    ShapeInfoArea reference;
    reference.copy(&turned);
    const ZtVector3 full(0.3f, kPi / 2, 0.7f), yOnly(0, kPi / 2, 0);
    turned.rotateEuler(&full);
    ZtMatrix m = ShapeInfoBase::eulerRotation(&yOnly);
    reference.rotate(&m);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(turned.mVertex[i].x, reference.mVertex[i].x, 1e-4f);
        EXPECT_NEAR(turned.mVertex[i].y, 0.f, 1e-4f);
    }

    // An out shape that is not a copy keeps the fields the move leaves.
    ShapeInfoArea out;
    out.mHeight = 7.f;
    out.mDecay = 0.3f;
    const ZtVector3 v(1, 2, 3);
    a.getTranslated(&out, &v);
    EXPECT_EQ(out.mHeight, 7.f);
    EXPECT_EQ(out.mDecay, 0.3f);
    EXPECT_EQ(out.mBottom, 2.f);
}

TEST(ZoneShapeTest, GlobalShapeContainsEverything) {
    ShapeInfoGlobal g;
    const ZtVector3 p(1e6f, -1e6f, 3);
    const ZtLineSegment s{p, ZtVector3()};
    const ZtAABB b{ZtVector3(), ZtVector3(1, 1, 1)};
    EXPECT_TRUE(g.checkPoint(&p));
    EXPECT_TRUE(g.checkLineSegment(&s));
    EXPECT_TRUE(g.checkAABB(&b));
    ZtCollision::Contact c;
    EXPECT_TRUE(g.calcContact(&p, &c));
    EXPECT_EQ(c.point, p);
    EXPECT_EQ(g.calcDecayWeight(&p), 0.f);
    EXPECT_EQ(g.getType(), 11u);
}

// ---------------------------------------------------------------------------
// Stream forms

std::vector<u8> saveShape(const ShapeInfoBase& s) {
    ZtMemoryStream stream;
    {
        ZtStreamWriter writer(&stream, 256);
        s.save(&writer);
    }
    const u8* start = static_cast<const u8*>(stream.getBuffer());
    return std::vector<u8>(start, start + stream.getPosition());
}

bool loadShape(ShapeInfoBase& s, std::vector<u8> bytes) {
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 256);
    return s.load(&reader);
}

void putF32(std::vector<u8>& b, f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) b.push_back(u8(u >> (8 * i)));
}

TEST(ZoneShapeTest, StreamFormsRoundTripAndTruncatedRecordsFail) {
    struct Row {
        u32 type;
        u32 size;
    };
    // Record sizes: 5-byte prefix and the kind's fields.
    const Row rows[] = {{0, 5},  {1, 5 + 8 + 64 + 16 + 1 + 4}, {2, 37}, {3, 94}, {4, 21}, {5, 53}, {6, 53},
                        {7, 21}, {8, 37},                      {9, 69}, {10, 33}, {11, 5}};
    Rng rng;
    for (const Row& row : rows) {
        // Random bytes as floats (finite), so every field is exercised.
        std::vector<u8> bytes;
        for (u32 i = 0; i + 4 <= row.size; i += 4) putF32(bytes, rng.uni(-100, 100));
        while (bytes.size() < row.size) bytes.push_back(0);
        bytes[4] = 1; // native byte
        if (row.type == 1) {
            std::memcpy(&bytes[5], "\0\0\x20\x41", 4); // height 10, kept positive
            bytes[5 + 8 + 64 + 16] = 1;
            std::memset(&bytes[5 + 8 + 64 + 16 + 1], 0, 4);
        }
        if (row.type == 3) bytes[93] = 1;
        std::unique_ptr<ShapeInfoBase> s(ShapeInfoBase::create(row.type));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->getType(), row.type);
        ASSERT_TRUE(loadShape(*s, bytes)) << row.type;
        EXPECT_TRUE(s->mIsNativeData);
        const std::vector<u8> again = saveShape(*s);
        if (row.type == 5 || row.type == 6) {
            // The 12 unused bytes are written as zeros.
            std::memset(&bytes[41], 0, 12);
        }
        EXPECT_EQ(again, bytes) << "type " << row.type;
        for (u32 cut = 0; cut < row.size; cut += (row.size > 40 ? 7 : 1)) {
            std::unique_ptr<ShapeInfoBase> t(ShapeInfoBase::create(row.type));
            std::vector<u8> part(bytes.begin(), bytes.begin() + cut);
            EXPECT_FALSE(loadShape(*t, part)) << "type " << row.type << " cut " << cut;
        }
    }
    EXPECT_EQ(ShapeInfoBase::create(12), nullptr);

    // A native byte of 2 reads as false; saving writes 1 for a set flag.
    ShapeInfoPoint p;
    std::vector<u8> rec;
    putF32(rec, 1.f);
    rec.push_back(2);
    for (int i = 0; i < 4; ++i) putF32(rec, 0.f);
    ASSERT_TRUE(loadShape(p, rec));
    EXPECT_FALSE(p.mIsNativeData);
}

TEST(ZoneShapeTest, AreaRecordWithNegativeHeightIsNormalised) {
    ShapeInfoArea a;
    std::vector<u8> rec;
    putF32(rec, 1.f);
    rec.push_back(0);
    putF32(rec, -10.f);
    putF32(rec, 5.f);
    const ZtVector3 v[4] = {ZtVector3(50, 5, 50), ZtVector3(50, 5, -50), ZtVector3(-50, 5, -50),
                            ZtVector3(-50, 5, 50)};
    for (const ZtVector3& x : v) {
        putF32(rec, x.x);
        putF32(rec, x.y);
        putF32(rec, x.z);
        putF32(rec, 0);
    }
    for (int i = 0; i < 4; ++i) putF32(rec, 0);
    rec.push_back(1);
    for (int i = 0; i < 4; ++i) rec.push_back(0);
    ASSERT_TRUE(loadShape(a, rec));
    EXPECT_EQ(a.mBottom, -5.f);
    EXPECT_EQ(a.mHeight, 10.f);
    for (const ZtVector3& x : a.mVertex) EXPECT_EQ(x.y, -5.f);
    const ZtVector3 inside(0, 0, 0);
    EXPECT_TRUE(a.checkPoint(&inside));
}

} // namespace

namespace {

// The property `name` of the shape, from its own registration.
struct ShapeProperties {
    explicit ShapeProperties(ShapeInfoBase* s) { s->registerProperties(&list); }
    ZtProperty* operator[](const char* name) {
        ZtProperty* p = list.find(name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    ZtPropertyList list;
};

TEST(ZoneShapeTest, PropertiesWriteThroughTheKindsSetters) {
    ShapeInfoAABB box;
    ShapeProperties boxProps(&box);
    const ZtVector3 v100(60, 10, 10), minpos(60, 0, 0);
    boxProps["v100"]->setVector3(&v100);
    EXPECT_EQ(box.maxpos.x, 60.f);
    EXPECT_EQ(box.minpos.y, 10.f);
    ShapeInfoAABB fresh;
    ShapeProperties freshProps(&fresh);
    freshProps["minpos"]->setVector3(&minpos);
    EXPECT_FLOAT_EQ(fresh.minpos.x, 49.999f);
    ZtVector3 centre;
    freshProps["CenterPos"]->getVector3(&centre);
    const ZtVector3 target(0, 0, 0);
    freshProps["CenterPos"]->setVector3(&target);
    ZtVector3 moved;
    fresh.getCenterPos(&moved);
    EXPECT_NEAR(moved.x, 0.f, 1e-4f);
    EXPECT_NEAR(moved.y, 0.f, 1e-4f);

    ShapeInfoOBB obb;
    ShapeProperties obbProps(&obb);
    obbProps["Height"]->setF32(-5.f);
    EXPECT_EQ(obb.mOBB.extent.y, 50.f);
    obbProps["Height"]->setF32(40.f);
    EXPECT_EQ(obb.mOBB.extent.y, 20.f);
    EXPECT_EQ(obb.mOBB.coord.m[3][1], 20.f); // the bottom face stays at 0
    EXPECT_EQ(obbProps["Height"]->getF32(), 40.f);
    obbProps["mDecayX"]->setF32(0.25f);
    EXPECT_EQ(obb.mDecay, 0.25f);

    ShapeInfoArea area;
    ShapeProperties areaProps(&area);
    areaProps["mHeight"]->setF32(0.01f);
    EXPECT_EQ(area.mHeight, 0.0625f);
    areaProps["mBottom"]->setF32(7.f);
    for (const ZtVector3& v : area.mVertex) EXPECT_EQ(v.y, 7.f);

    ShapeInfoCone cone;
    ShapeProperties coneProps(&cone);
    coneProps["mHeight"]->setF32(0.0005f);
    EXPECT_EQ(cone.mHeight, 0.001f);

    ShapeInfoPanel panel;
    ShapeProperties panelProps(&panel);
    panelProps["Direction reversal"]->callEvent();
    EXPECT_EQ(panel.mVertex[1], ZtVector3(-50, 0, 50));
    for (int i = 0; i < 4; ++i) panelProps["Shift Diagonal"]->callEvent();
    EXPECT_EQ(panel.mVertex[1], ZtVector3(-50, 0, 50));
}

} // namespace

namespace {

TEST(ZoneShapeTest, ConeAndAreaContactsOfWorkedPoints) {
    struct Row {
        const char* what;
        ShapeInfoBase* shape;
        ZtVector3 p;
        ZtVector3 point;
        f32 distance;
        bool inside;
    };
    ShapeInfoCone cone; // base at the origin, height 100, radii 50 (bottom) and 100 (top)
    ShapeInfoArea area; // -50 .. 50 in x and z, 0 .. 100 in y
    const Row rows[] = {
        {"cone above the axis", &cone, ZtVector3(0, 150, 0), ZtVector3(0, 100, 0), 50.f, false},
        {"cone above, beside the top", &cone, ZtVector3(200, 150, 0), ZtVector3(100, 100, 0),
         std::sqrt(100.f * 100.f + 50.f * 50.f), false},
        {"cone below", &cone, ZtVector3(0, -10, 0), ZtVector3(0, 0, 0), 10.f, false},
        {"cone beside the side", &cone, ZtVector3(90, 50, 0), ZtVector3(75, 50, 0), 15.f, false},
        {"cone inside near the axis", &cone, ZtVector3(10, 50, 0), ZtVector3(10, 0, 0), -50.f, true},
        {"cone inside near the side", &cone, ZtVector3(60, 90, 0), ZtVector3(95, 90, 0), -35.f, true},
        {"area centre", &area, ZtVector3(0, 50, 0), ZtVector3(0, 0, 0), -50.f, true},
        {"area near a side", &area, ZtVector3(49, 50, 0), ZtVector3(50, 50, 0), -1.f, true},
        {"area outside a side", &area, ZtVector3(60, 50, 0), ZtVector3(50, 50, 0), 10.f, false},
        {"area above", &area, ZtVector3(0, 120, 0), ZtVector3(0, 100, 0), 20.f, false},
        {"area above beside", &area, ZtVector3(53, 104, 0), ZtVector3(50, 100, 0), 5.f, false},
    };
    for (const Row& row : rows) {
        ZtCollision::Contact c;
        EXPECT_EQ(row.shape->calcContact(&row.p, &c), row.inside) << row.what;
        EXPECT_NEAR(c.point.x, row.point.x, 1e-3f) << row.what;
        EXPECT_NEAR(c.point.y, row.point.y, 1e-3f) << row.what;
        EXPECT_NEAR(c.point.z, row.point.z, 1e-3f) << row.what;
        EXPECT_NEAR(c.distance, row.distance, 1e-3f) << row.what;
        EXPECT_EQ(c.t, 0.f) << row.what;
        EXPECT_NEAR(c.normal.length(), 1.f, 1e-4f) << row.what;
    }
}

} // namespace
