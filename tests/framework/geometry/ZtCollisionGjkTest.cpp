#include "framework/geometry/ZtCollisionGjk.h"

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionMpr.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/framework/CountingAllocator.h"
#include "tests/framework/geometry/ZtCollisionReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace ZtCollision;
using Simplex = ZtCollisionGjk::Simplex;

namespace {

ZtVector3 toVec(const ztref::V& v) { return ZtVector3(f32(v.x), f32(v.y), f32(v.z)); }
ztref::V toRef(const ZtVector3& v) { return {v.x, v.y, v.z}; }

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol, const char* what = "") {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
    EXPECT_EQ(got.w, 0.f) << what;
}

bool finite(const ZtVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A simplex holding the given Minkowski points with a = w and b = 0, unless
// told otherwise.
Simplex makeSimplex(std::initializer_list<ZtVector3> points) {
    Simplex s;
    s.reset();
    for (const ZtVector3& p : points) {
        const u32 i = s.count++;
        s.w[i] = p;
        s.a[i] = p;
        s.b[i] = ZtVector3();
    }
    return s;
}

// Distance from the origin to the hull of the simplex's first `count` w, by
// search in double precision.
double refHullDistance(const Simplex& s) {
    const ztref::V o(0, 0, 0);
    const ztref::V p0 = toRef(s.w[0]);
    switch (s.count) {
        case 1: return ztref::len(p0);
        case 2: return ztref::distPointPath(o, ztref::segmentPath(p0, toRef(s.w[1])));
        default: {
            const ztref::V p1 = toRef(s.w[1]), p2 = toRef(s.w[2]);
            auto inner = [&](double u) {
                return ztref::minimizeConvex(
                    [&](double v) { return ztref::len(p0 + (p1 - p0) * u + (p2 - p0) * v); }, 0, 1 - u, nullptr, 90);
            };
            return ztref::minimizeConvex(inner, 0, 1, nullptr, 90);
        }
    }
}

// Distance from the origin to the triangle p q r, by search.
double refTriangleDistance(const ztref::V& p, const ztref::V& q, const ztref::V& r) {
    Simplex s = makeSimplex({toVec(p), toVec(q), toVec(r)});
    return refHullDistance(s);
}

} // namespace

// --- Vertex insertion. ------------------------------------------------------------

TEST(ZtCollisionGjkSimplexTest, AddVertexRefusesPointsThatAddNoDimension) {
    struct Case {
        const char* name;
        std::vector<ZtVector3> start;
        ZtVector3 offered;
        bool appended;
    } cases[] = {
        {"empty", {}, {0, 0, 0}, true},
        {"repeats the vertex within 0.001 per axis", {{0, 0, 0}}, {0.001f, -0.001f, 0.0005f}, false},
        {"just beyond 0.001", {{0, 0, 0}}, {0.0011f, 0, 0}, true},
        {"near the segment", {{0, 0, 0}, {1, 0, 0}}, {0.5f, 0.03f, 0}, false},
        {"off the segment", {{0, 0, 0}, {1, 0, 0}}, {0.5f, 0.032f, 0}, true},
        {"on the carrier line beyond the end", {{0, 0, 0}, {1, 0, 0}}, {2, 0, 0}, true},
        {"in the plane, far outside", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 5, 0.0009f}, false},
        {"off the plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {5, 5, 0.001f}, true},
        {"fourth vertex anywhere", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        Simplex s;
        s.reset();
        for (const ZtVector3& p : c.start) ASSERT_TRUE(s.addVertex(&p, &p, &p)) << c.name;
        s.updatePending = 0;
        ZtVector3 offered = c.offered;
        offered.w = 9; // fourth words are not taken over
        const ZtVector3 a(1, 2, 3), b(4, 5, 6);
        const u32 before = s.count;
        EXPECT_EQ(s.addVertex(&offered, &a, &b), c.appended) << c.name;
        EXPECT_EQ(s.updatePending, 1) << c.name;
        expectVec(s.lastOffered, c.offered, 0, c.name);
        if (c.appended) {
            ASSERT_EQ(s.count, before + 1) << c.name;
            expectVec(s.w[before], c.offered, 0, c.name);
            EXPECT_EQ(s.a[before], a);
            EXPECT_EQ(s.b[before], b);
        } else {
            EXPECT_EQ(s.count, before) << c.name;
        }
    }
}

TEST(ZtCollisionGjkSimplexTest, ResetState) {
    Simplex s = makeSimplex({{1, 2, 3}});
    s.result = 1;
    s.updatePending = 0;
    s.v = ZtVector3(4, 4, 4);
    s.reset();
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.v, ZtVector3());
    EXPECT_EQ(s.lastOffered, ZtVector3(FLOAT_MAX, FLOAT_MAX, FLOAT_MAX));
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(s.updatePending, 1);
}

// --- Closest-point steps. ---------------------------------------------------------

TEST(ZtCollisionGjkSimplexTest, SegmentStep) {
    {
        // The origin behind w0: w0 alone.
        Simplex s = makeSimplex({{1, 0, 0}, {3, 0, 0}});
        ZtVector3 v;
        s.closestPointSegment(&v);
        EXPECT_EQ(s.count, 1u);
        expectVec(v, {1, 0, 0}, 0);
    }
    {
        // Beyond w1: slot 1 with its support points moves to slot 0.
        Simplex s = makeSimplex({{-3, 1, 0}, {-1, 1, 0}});
        s.a[1] = ZtVector3(7, 7, 7);
        s.b[1] = ZtVector3(8, 8, 8);
        ZtVector3 v;
        s.closestPointSegment(&v);
        EXPECT_EQ(s.count, 1u);
        expectVec(v, {-1, 1, 0}, 0);
        EXPECT_EQ(s.w[0], ZtVector3(-1, 1, 0));
        EXPECT_EQ(s.a[0], ZtVector3(7, 7, 7));
        EXPECT_EQ(s.b[0], ZtVector3(8, 8, 8));
    }
    {
        // Interior: formed from the support points, not from w (here w
        // carries an extra term).
        Simplex s = makeSimplex({{-1, 1, 0}, {3, 1, 0}});
        s.a[0] = ZtVector3(0, 5, 0);
        s.a[1] = ZtVector3(4, 5, 0);
        s.b[0] = ZtVector3(0, 4, 0);
        s.b[1] = ZtVector3(0, 4, 0);
        ZtVector3 v;
        s.closestPointSegment(&v);
        EXPECT_EQ(s.count, 2u);
        // p = 4, |w1 - w0|^2 = 16: s = 0.25.
        expectVec(v, {1, 1, 0}, 1e-6f);
        ZtVector3 fromW;
        Simplex t = makeSimplex({{-1, 1, 0}, {3, 1, 0}});
        t.a[0] = ZtVector3(50, 0, 0);
        EXPECT_TRUE(t.updateClosest(&fromW, true));
        expectVec(fromW, {0, 1, 0}, 1e-6f, "interior point of w");
    }
    {
        // Coincident vertices: no division by zero.
        Simplex s = makeSimplex({{1, 1, 1}, {1, 1, 1}});
        ZtVector3 v;
        s.closestPointSegment(&v);
        EXPECT_TRUE(finite(v));
        expectVec(v, {1, 1, 1}, 0);
    }
}

TEST(ZtCollisionGjkSimplexTest, TriangleStepKeepsTheNearestFeature) {
    struct Case {
        const char* name;
        ZtVector3 p, q, r;
        ZtVector3 closest;
        std::vector<ZtVector3> kept;
    } cases[] = {
        {"face", {-1, -1, 1}, {2, -1, 1}, {-1, 2, 1}, {0, 0, 1}, {{-1, -1, 1}, {2, -1, 1}, {-1, 2, 1}}},
        {"edge w0 w1", {-1, 1, 0}, {1, 1, 0}, {0, 3, 0}, {0, 1, 0}, {{-1, 1, 0}, {1, 1, 0}}},
        {"edge w0 w2", {-1, 1, 0}, {0, 3, 0}, {1, 1, 0}, {0, 1, 0}, {{-1, 1, 0}, {1, 1, 0}}},
        {"edge w1 w2 keeps w1 then w2", {0, 3, 0}, {-1, 1, 0}, {1, 1, 0}, {0, 1, 0}, {{-1, 1, 0}, {1, 1, 0}}},
        {"vertex w0", {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {1, 1, 0}, {{1, 1, 0}}},
        {"vertex w1", {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {1, 1, 0}, {{1, 1, 0}}},
        {"vertex w2", {2, 1, 0}, {1, 2, 0}, {1, 1, 0}, {1, 1, 0}, {{1, 1, 0}}},
    };
    for (const Case& c : cases) {
        Simplex s = makeSimplex({c.p, c.q, c.r});
        ZtVector3 v;
        s.closestPointTriangle(&v);
        expectVec(v, c.closest, 1e-6f, c.name);
        ASSERT_EQ(s.count, c.kept.size()) << c.name;
        for (u32 i = 0; i < s.count; ++i) {
            EXPECT_EQ(s.w[i], c.kept[i]) << c.name << " slot " << i;
            EXPECT_EQ(s.a[i], c.kept[i]) << c.name << " a moves with w";
        }
    }
}

TEST(ZtCollisionGjkSimplexTest, TriangleStepMatchesSearchReference) {
    ztref::Rng rng(4110);
    for (int i = 0; i < randomCases(400); ++i) {
        const ztref::V p = rng.point(2), q = rng.point(2), r = rng.point(2);
        if (ztref::len(ztref::cross(q - p, r - p)) < 0.2) continue;
        const double d = refTriangleDistance(p, q, r);
        Simplex s = makeSimplex({toVec(p), toVec(q), toVec(r)});
        ZtVector3 v;
        s.closestPointTriangle(&v);
        EXPECT_NEAR(v.length(), d, 1e-4 * (1 + d)) << i;
        // The kept feature still holds the closest point.
        EXPECT_NEAR(refHullDistance(s), d, 1e-4 * (1 + d)) << i;
    }
}

TEST(ZtCollisionGjkSimplexTest, TetrahedronStep) {
    {
        // Encloses the origin: false, nothing touched.
        Simplex s = makeSimplex({{-1, -1, -1}, {3, -1, -1}, {-1, 3, -1}, {-1, -1, 3}});
        ZtVector3 v(9, 9, 9);
        EXPECT_FALSE(s.closestPointTetrahedron(&v, &s.w[0], &s.w[1], &s.w[2], &s.w[3]));
        EXPECT_EQ(s.count, 4u);
        EXPECT_EQ(v, ZtVector3(9, 9, 9));
        ZtVector3 u;
        EXPECT_FALSE(s.updateClosest(&u));
        EXPECT_EQ(u, ZtVector3());
    }
    {
        // Flat (all in z = 1): every face counts, never enclosure.
        Simplex s = makeSimplex({{-1, -1, 1}, {1, -1, 1}, {0, 1, 1}, {0, 0, 1}});
        ZtVector3 v;
        EXPECT_TRUE(s.closestPointTetrahedron(&v, &s.w[0], &s.w[1], &s.w[2], &s.w[3]));
        expectVec(v, {0, 0, 1}, 1e-6f);
        EXPECT_LE(s.count, 3u);
    }
    {
        // Closest point on edge b c of face a b c: kept as c then b.
        const ZtVector3 a(0, 3, 2), b(-1, 1, 0), c(1, 1, 0), d(0, 3, -2);
        Simplex s = makeSimplex({a, b, c, d});
        ZtVector3 v;
        EXPECT_TRUE(s.closestPointTetrahedron(&v, &s.w[0], &s.w[1], &s.w[2], &s.w[3]));
        expectVec(v, {0, 1, 0}, 1e-6f);
        ASSERT_EQ(s.count, 2u);
        EXPECT_EQ(s.w[0], c);
        EXPECT_EQ(s.w[1], b);
    }
    {
        // Face a c d holds the closest point: kept as a d c.
        const ZtVector3 a(-1, -1, 1), b(0, 0, 5), c(2, -1, 1), d(-1, 2, 1);
        Simplex s = makeSimplex({a, b, c, d});
        ZtVector3 v;
        EXPECT_TRUE(s.closestPointTetrahedron(&v, &s.w[0], &s.w[1], &s.w[2], &s.w[3]));
        expectVec(v, {0, 0, 1}, 1e-6f);
        ASSERT_EQ(s.count, 3u);
        EXPECT_EQ(s.w[0], a);
        EXPECT_EQ(s.w[1], d);
        EXPECT_EQ(s.w[2], c);
    }
}

TEST(ZtCollisionGjkSimplexTest, TetrahedronStepMatchesSearchReference) {
    ztref::Rng rng(4111);
    int enclosed = 0, outside = 0;
    for (int i = 0; i < randomCases(400); ++i) {
        const ztref::V p[4] = {rng.point(2), rng.point(2), rng.point(2), rng.point(2)};
        const double vol = ztref::dot(p[1] - p[0], ztref::cross(p[2] - p[0], p[3] - p[0]));
        if (std::fabs(vol) < 0.3) continue;
        // Origin inside by signed volumes, distance by the faces.
        double w[4];
        const ztref::V o(0, 0, 0);
        w[0] = ztref::dot(p[1] - o, ztref::cross(p[2] - o, p[3] - o)) / vol;
        w[1] = ztref::dot(o - p[0], ztref::cross(p[2] - p[0], p[3] - p[0])) / vol;
        w[2] = ztref::dot(p[1] - p[0], ztref::cross(o - p[0], p[3] - p[0])) / vol;
        w[3] = ztref::dot(p[1] - p[0], ztref::cross(p[2] - p[0], o - p[0])) / vol;
        const double margin = std::min(std::min(std::fabs(w[0]), std::fabs(w[1])), std::min(std::fabs(w[2]), std::fabs(w[3])));
        if (margin < 1e-3) continue;
        const bool inside = w[0] > 0 && w[1] > 0 && w[2] > 0 && w[3] > 0;
        Simplex s = makeSimplex({toVec(p[0]), toVec(p[1]), toVec(p[2]), toVec(p[3])});
        ZtVector3 v(9, 9, 9);
        const bool reduced = s.closestPointTetrahedron(&v, &s.w[0], &s.w[1], &s.w[2], &s.w[3]);
        EXPECT_EQ(reduced, !inside) << i;
        if (inside) {
            ++enclosed;
            continue;
        }
        ++outside;
        double d = 1e300;
        const int F[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
        for (const auto& f : F) d = std::min(d, refTriangleDistance(p[f[0]], p[f[1]], p[f[2]]));
        EXPECT_NEAR(v.length(), d, 1e-4 * (1 + d)) << i;
        EXPECT_LE(s.count, 3u);
        EXPECT_NEAR(refHullDistance(s), d, 1e-4 * (1 + d)) << i;
    }
    EXPECT_GT(enclosed, randomShare(10));
    EXPECT_GT(outside, randomShare(100));
}

// --- Witness points. --------------------------------------------------------------

TEST(ZtCollisionGjkSimplexTest, WitnessPoints) {
    const ZtVector3 offA(10, 0, 0), offB(0, 20, 0), zero;
    ZtVector3 pa, pb, ba, ab;
    {
        Simplex s;
        s.reset();
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &offA, &offB);
        EXPECT_EQ(pa, ZtVector3());
        EXPECT_EQ(pb, ZtVector3()) << "no offsets for an empty simplex";
    }
    {
        Simplex s = makeSimplex({{0, 0, 0}});
        s.a[0] = ZtVector3(1, 2, 3);
        s.b[0] = ZtVector3(4, 5, 6);
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &offA, &offB);
        expectVec(pa, {11, 2, 3}, 0);
        expectVec(pb, {4, 25, 6}, 0);
        expectVec(ba, {-7, 23, 3}, 0);
        EXPECT_EQ(ab, -ba);
    }
    {
        // Two degenerate segments: the first A point and the second B point.
        Simplex s = makeSimplex({{0, 0, 0}, {1, 0, 0}});
        s.a[0] = s.a[1] = ZtVector3(1, 1, 1);
        s.b[0] = ZtVector3(5, 5, 5);
        s.b[1] = ZtVector3(5, 5, 5.0001f);
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &zero, &zero);
        expectVec(pa, {1, 1, 1}, 0);
        expectVec(pb, {5, 5, 5.0001f}, 0);
    }
    {
        // Segment A degenerate: B's point nearest A0.
        Simplex s = makeSimplex({{0, 0, 0}, {1, 0, 0}});
        s.a[0] = s.a[1] = ZtVector3(1, 3, 0);
        s.b[0] = ZtVector3(0, 0, 0);
        s.b[1] = ZtVector3(4, 0, 0);
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &zero, &zero);
        expectVec(pb, {1, 0, 0}, 1e-6f);
        // And the other way round.
        std::swap(s.a[0], s.b[0]);
        std::swap(s.a[1], s.b[1]);
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &zero, &zero);
        expectVec(pa, {1, 0, 0}, 1e-6f);
        expectVec(pb, {1, 3, 0}, 0);
    }
    {
        // Two crossing segments, one lifted by the offset.
        Simplex s = makeSimplex({{0, 0, 0}, {1, 0, 0}});
        s.a[0] = ZtVector3(-1, 0, 0);
        s.a[1] = ZtVector3(1, 0, 0);
        s.b[0] = ZtVector3(0, -1, 0);
        s.b[1] = ZtVector3(0, 1, 0);
        const ZtVector3 up(0, 0, 2);
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &zero, &up);
        expectVec(pa, {0, 0, 0}, 1e-6f);
        expectVec(pb, {0, 0, 2}, 1e-6f);
        expectVec(ba, {0, 0, 2}, 1e-6f);
    }
    {
        // Triangles: a small one over a large one.
        Simplex s = makeSimplex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        s.a[0] = ZtVector3(0, 0, 3);
        s.a[1] = ZtVector3(1, 0, 3);
        s.a[2] = ZtVector3(0, 1, 3);
        s.b[0] = ZtVector3(-10, -10, 0);
        s.b[1] = ZtVector3(10, -10, 0);
        s.b[2] = ZtVector3(0, 10, 0);
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &zero, &zero);
        EXPECT_NEAR((pa - pb).length(), 3, 1e-5f);
        EXPECT_NEAR(pb.z, 0, 1e-6f);
    }
    {
        // Tetrahedra: the nearest pair of faces over all sixteen.
        Simplex s = makeSimplex({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        const ZtVector3 A[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (u32 i = 0; i < 4; ++i) {
            s.a[i] = A[i];
            s.b[i] = A[i] + ZtVector3(3, 0, 0);
        }
        s.getWitnessPoints(&pa, &pb, &ba, &ab, &zero, &zero);
        EXPECT_NEAR((pb - pa).length(), 2, 1e-5f);
        EXPECT_NEAR(pa.x, 1, 1e-5f);
        EXPECT_NEAR(pb.x, 3, 1e-5f);
    }
}

// --- Solver objects. --------------------------------------------------------------

TEST(ZtCollisionGjkObjectTest, CreatedThroughTheTypeRecord) {
    ZtDTI* record = ZtDTI::findByName("ZtCollisionGjk");
    ASSERT_NE(record, nullptr);
    ZtObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    ZtCollisionGjk* gjk = ztCast<ZtCollisionGjk>(object);
    ASSERT_NE(gjk, nullptr);
    EXPECT_EQ(gjk->mTolerance, 0.002f);
    EXPECT_EQ(gjk->mMaxIteration, 64u);
    EXPECT_EQ(gjk->mPenetrationTolerance, 0.001f);
    EXPECT_EQ(gjk->mSimplex.count, 0u);
    EXPECT_EQ(gjk->mSimplex.updatePending, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(gjk) % 16, 0u);
    delete gjk;

    const ZtCollisionGjk local(0.75f, 10, 0.001f);
    EXPECT_EQ(local.mTolerance, 0.75f);
    EXPECT_EQ(local.mMaxIteration, 10u);
    EXPECT_EQ(local.getDTI(), &ZtCollisionGjk::DTI);

    ZtDTI* mprRecord = ZtDTI::findByName("ZtCollisionMpr");
    ASSERT_NE(mprRecord, nullptr);
    ZtCollisionMpr* mpr = ztCast<ZtCollisionMpr>(mprRecord->newInstance());
    ASSERT_NE(mpr, nullptr);
    EXPECT_EQ(mpr->mTolerance, 0.001f);
    EXPECT_EQ(mpr->mMaxIteration, 64u);
    delete mpr;
}

TEST(ZtCollisionGjkObjectTest, FailedAllocationGivesNull) {
    CountingAllocator failing;
    failing.mFailAll = true;
    for (ZtDTI* record : {static_cast<ZtDTI*>(&ZtCollisionGjk::DTI), static_cast<ZtDTI*>(&ZtCollisionMpr::DTI)}) {
        const u32 category = record->getCategory();
        ZtAllocator* previous = ZtAllocator::getCategoryAllocator(category);
        ZtDTI::sCategoryAllocator[category] = &failing;
        const u32 calls = failing.mAllocCalls;
        EXPECT_EQ(record->newInstance(), nullptr) << record->getName();
        EXPECT_EQ(failing.mAllocCalls, calls + 1);
        EXPECT_EQ(failing.mLastTag, record->getId());
        EXPECT_EQ(failing.mLastAlignment, 16u);
        ZtDTI::sCategoryAllocator[category] = previous;
    }
}

// --- Iterations against shapes. -----------------------------------------------------

namespace {

// A test shape: the engine's shape object and a double-precision model of it.
struct Shape {
    enum Kind { SPHERE, CAPSULE, AABB, OBB, SEGMENT } kind = SPHERE;
    ztref::V c, p0, p1;
    double r = 0;
    ztref::V axis[3];
    ztref::V ext;
    std::shared_ptr<ZtGeomConvex> geom;

    // Distance from x to the solid (radius included); negative inside a
    // round shape, 0 inside a box.
    double pointDistance(const ztref::V& x) const {
        switch (kind) {
            case SPHERE: return ztref::len(x - c) - r;
            case CAPSULE: return ztref::distPointPath(x, ztref::segmentPath(p0, p1)) - r;
            case SEGMENT: return ztref::distPointPath(x, ztref::segmentPath(p0, p1));
            default: {
                double d2 = 0;
                const ztref::V local = x - c;
                for (int i = 0; i < 3; ++i) {
                    const double u = ztref::dot(local, axis[i]);
                    const double e = i == 0 ? ext.x : i == 1 ? ext.y : ext.z;
                    const double out = std::fabs(u) - e;
                    if (out > 0) d2 += out * out;
                }
                return std::sqrt(d2);
            }
        }
    }
    // Distance between the core shapes, by minimising over this shape's core.
    double distanceTo(const Shape& other, const ztref::V& shift = ztref::V(0, 0, 0)) const {
        switch (kind) {
            case SPHERE: return other.pointDistance(c + shift) - r;
            case CAPSULE:
            case SEGMENT: {
                const ztref::Path path = ztref::segmentPath(p0, p1);
                return ztref::minimizeConvex([&](double t) { return other.pointDistance(path.at(t) + shift); },
                                             path.lo, path.hi, nullptr, 80) -
                       r;
            }
            default: {
                auto at = [&](double u, double v, double w) {
                    return c + axis[0] * ((2 * u - 1) * ext.x) + axis[1] * ((2 * v - 1) * ext.y) +
                           axis[2] * ((2 * w - 1) * ext.z) + shift;
                };
                auto f3 = [&](double u) {
                    return ztref::minimizeConvex(
                        [&](double v) {
                            return ztref::minimizeConvex([&](double w) { return other.pointDistance(at(u, v, w)); }, 0,
                                                         1, nullptr, 45);
                        },
                        0, 1, nullptr, 45);
                };
                return ztref::minimizeConvex(f3, 0, 1, nullptr, 45);
            }
        }
    }
};

Shape makeSphere(const ztref::V& c, double r) {
    Shape s;
    s.kind = Shape::SPHERE;
    s.c = c;
    s.r = r;
    auto g = std::make_shared<ZtGeomSphere>();
    g->mSphere.pos = toVec(c);
    g->mSphere.r = f32(r);
    s.geom = g;
    return s;
}
Shape makeCapsule(const ztref::V& p0, const ztref::V& p1, double r) {
    Shape s;
    s.kind = Shape::CAPSULE;
    s.p0 = p0;
    s.p1 = p1;
    s.r = r;
    auto g = std::make_shared<ZtGeomCapsule>();
    g->mCapsule.p0 = toVec(p0);
    g->mCapsule.p1 = toVec(p1);
    g->mCapsule.r = f32(r);
    s.geom = g;
    return s;
}
Shape makeSegment(const ztref::V& p0, const ztref::V& p1) {
    Shape s;
    s.kind = Shape::SEGMENT;
    s.p0 = p0;
    s.p1 = p1;
    auto g = std::make_shared<ZtGeomLineSegment>();
    g->mLineSegment.p0 = toVec(p0);
    g->mLineSegment.p1 = toVec(p1);
    s.geom = g;
    return s;
}
Shape makeAABB(const ztref::V& lo, const ztref::V& hi) {
    Shape s;
    s.kind = Shape::AABB;
    s.c = (lo + hi) * 0.5;
    s.ext = (hi - lo) * 0.5;
    s.axis[0] = ztref::V(1, 0, 0);
    s.axis[1] = ztref::V(0, 1, 0);
    s.axis[2] = ztref::V(0, 0, 1);
    auto g = std::make_shared<ZtGeomAABB>();
    g->mAABB.minpos = toVec(lo);
    g->mAABB.maxpos = toVec(hi);
    s.geom = g;
    return s;
}
Shape makeOBB(const ztref::V& c, const ztref::V& ext, const ztref::V& dirX, const ztref::V& dirY) {
    Shape s;
    s.kind = Shape::OBB;
    s.c = c;
    s.ext = ext;
    s.axis[0] = ztref::unit(dirX);
    s.axis[1] = ztref::unit(dirY - s.axis[0] * ztref::dot(dirY, s.axis[0]));
    s.axis[2] = ztref::cross(s.axis[0], s.axis[1]);
    auto g = std::make_shared<ZtGeomOBB>();
    ZtMatrix m = ZtMatrix::identity();
    for (int i = 0; i < 3; ++i) m.setRow(u32(i), ZtVector4(f32(s.axis[i].x), f32(s.axis[i].y), f32(s.axis[i].z), 0));
    m.setRow(3, ZtVector4(f32(c.x), f32(c.y), f32(c.z), 1));
    g->mOBB.coord = m;
    g->mOBB.extent = toVec(ext);
    s.geom = g;
    return s;
}

Shape randomShape(ztref::Rng& rng, int kind, double spread) {
    const ztref::V c = rng.point(spread);
    switch (kind) {
        case 0: return makeSphere(c, rng.uniform(0.1, 1.2));
        case 1: return makeCapsule(c, c + rng.direction() * rng.uniform(0.2, 2), rng.uniform(0.1, 0.8));
        case 2: {
            const ztref::V e(rng.uniform(0.1, 1), rng.uniform(0.1, 1), rng.uniform(0.1, 1));
            return makeAABB(c - e, c + e);
        }
        case 3:
            return makeOBB(c, ztref::V(rng.uniform(0.1, 1), rng.uniform(0.1, 1), rng.uniform(0.1, 1)),
                           rng.direction(), rng.direction());
        default: return makeSegment(c, c + rng.direction() * rng.uniform(0.2, 2));
    }
}

// The support mapping of two shape objects, counting evaluations.
struct ConvexUpdate {
    u32* calls;
    void operator()(SupportPair* pair, ZtVector3* out, const ZtVector3* d) const {
        const auto* a = static_cast<const ZtGeomConvex*>(pair->shapeA);
        const auto* b = static_cast<const ZtGeomConvex*>(pair->shapeB);
        a->getSupport(&pair->supportA, d);
        const ZtVector3 back = -*d;
        b->getSupport(&pair->supportB, &back);
        *out = pair->supportA - pair->supportB + *d * GJK_MARGIN;
        ++*calls;
    }
};

struct DistanceResult {
    bool overlap;
    f32 gap;      // |v|: the gap of A grown by the margin
    f32 witness;  // distance between the witness points
    ZtVector3 pa, pb;
    u32 calls;
};

DistanceResult runDistance(const Shape& a, const Shape& b, u32 maxIteration = 64) {
    ZtCollisionGjk gjk(GJK_TOLERANCE, maxIteration, 0.001f);
    SupportPair pair;
    pair.shapeA = a.geom.get();
    pair.shapeB = b.geom.get();
    DistanceResult r{};
    ZtVector3 ca, cb;
    a.geom->getCenter(&ca);
    b.geom->getCenter(&cb);
    r.overlap = gjk.distance(&pair, ConvexUpdate{&r.calls}, &ca, &cb);
    r.gap = gjk.mSimplex.v.length();
    ZtVector3 ba, ab;
    const ZtVector3 zero;
    gjk.mSimplex.getWitnessPoints(&r.pa, &r.pb, &ba, &ab, &zero, &zero);
    r.witness = ba.length();
    EXPECT_LE(gjk.mSimplex.count, 4u);
    return r;
}

} // namespace

TEST(ZtCollisionGjkDistanceTest, HandWorkedPairs) {
    {
        // Spheres of radius 1, 2.5 apart: grown gap 0.42, core points on the
        // centre line.
        const DistanceResult r = runDistance(makeSphere({0, 0, 0}, 1), makeSphere({2.5, 0, 0}, 1));
        EXPECT_FALSE(r.overlap);
        EXPECT_NEAR(r.gap, 0.42f, 1e-5f);
        expectVec(r.pa, {1, 0, 0}, 1e-5f, "on A");
        expectVec(r.pb, {1.5f, 0, 0}, 1e-5f, "on B");
    }
    {
        // 2.1 apart: cores 0.1 apart, inside the margin band; touching.
        EXPECT_TRUE(runDistance(makeSphere({0, 0, 0}, 1), makeSphere({2.1, 0, 0}, 1)).overlap);
        EXPECT_TRUE(runDistance(makeSphere({0, 0, 0}, 1), makeSphere({2, 0, 0}, 1)).overlap);
        EXPECT_TRUE(runDistance(makeCapsule({0, 0, 0}, {0, 3, 0}, 1), makeSphere({2, 1, 0}, 1)).overlap);
    }
    {
        // Equal centres: the first direction is the zero vector.
        EXPECT_TRUE(runDistance(makeAABB({-1, -1, -1}, {1, 1, 1}), makeSphere({0, 0, 0}, 0.5)).overlap);
        EXPECT_TRUE(runDistance(makeAABB({0, 0, 0}, {1, 1, 1}), makeAABB({0, 0, 0}, {1, 1, 1})).overlap);
        EXPECT_TRUE(runDistance(makeSphere({1, 1, 1}, 0), makeSphere({1, 1, 1}, 0)).overlap);
    }
    {
        // Boxes 3 apart along x.
        const DistanceResult r = runDistance(makeAABB({0, 0, 0}, {1, 1, 1}), makeAABB({4, 0.5, 0.5}, {5, 2, 2}));
        EXPECT_FALSE(r.overlap);
        EXPECT_GE(r.gap, 3 - 0.08f - 1e-4f);
        EXPECT_LE(r.gap, 3 - 0.08f + 0.005f);
        EXPECT_NEAR(r.witness, 3, 0.005f);
    }
    {
        // Pairs whose Minkowski points all lie on one line through the
        // origin end on a segment simplex: overlapping, touching and barely
        // separated (grown gap 0.02, inside the tolerance).
        for (double d : {0.5, 1.9, 2.0, 2.1}) {
            EXPECT_TRUE(runDistance(makeSphere({0, 0, 0}, 1), makeSphere({d, 0, 0}, 1)).overlap) << d;
            EXPECT_TRUE(runDistance(makeAABB({0, 0, 0}, {1, 1, 1}), makeAABB({d - 1, 0, 0}, {d, 1, 1})).overlap) << d;
        }
        const DistanceResult r = runDistance(makeSphere({0, 0, 0}, 1), makeSphere({2.2, 0, 0}, 1));
        EXPECT_FALSE(r.overlap);
        EXPECT_NEAR(r.gap, 0.12f, 1e-5f);
    }
    {
        // Degenerate shapes: points, a zero-length capsule, a flat box.
        const DistanceResult r1 = runDistance(makeSphere({0, 0, 0}, 0), makeSphere({3, 0, 0}, 0));
        EXPECT_FALSE(r1.overlap);
        EXPECT_NEAR(r1.witness, 3, 1e-5f);
        const DistanceResult r2 = runDistance(makeCapsule({0, 0, 0}, {0, 0, 0}, 1), makeAABB({2, -1, -1}, {3, 1, 1}));
        EXPECT_FALSE(r2.overlap);
        EXPECT_NEAR(r2.witness, 1, 1e-4f);
        const DistanceResult r3 = runDistance(makeAABB({-1, -1, 0}, {1, 1, 0}), makeSphere({0.3, 0.2, 2}, 0.5));
        EXPECT_FALSE(r3.overlap);
        EXPECT_NEAR(r3.witness, 1.5f, 1e-3f);
    }
    {
        // A segment's centre is the zero vector: one around the origin.
        const DistanceResult r = runDistance(makeSegment({-2, 0, 0}, {2, 0, 0}), makeSphere({0.5, 2, 0}, 0.5));
        EXPECT_FALSE(r.overlap);
        EXPECT_NEAR(r.witness, 1.5f, 1e-3f);
    }
    {
        // Far apart.
        const DistanceResult r = runDistance(makeSphere({0, 0, 0}, 1), makeAABB({9999, 0, 0}, {10001, 1, 1}));
        EXPECT_FALSE(r.overlap);
        EXPECT_NEAR(r.witness, 9998, 0.01f);
    }
}

TEST(ZtCollisionGjkDistanceTest, RandomPairsMatchSearchReference) {
    // Spheres, capsules and boxes (a segment's centre, the zero vector, is
    // no point of the segment and would start the iteration outside A - B).
    // The overlap decision sees A grown by the margin and |v| is the grown
    // gap. A support point within sqrt(0.001) of the current segment is
    // refused and ends the run, so |v| and the witness distance may stay up to
    // that much (0.0316) above the truth, never below it; the witness points
    // lie on or just inside their shapes (chords of curved surfaces).
    ztref::Rng rng(4114);
    int apart = 0, overlapping = 0;
    for (int i = 0; i < randomCases(500); ++i) {
        const int ka = int(rng.next() % 4), kb = int(rng.next() % 4);
        const double spread = i % 2 ? 2.5 : 1.0;
        const Shape a = randomShape(rng, ka, spread), b = randomShape(rng, kb, spread);
        // The search runs over A's core: take the cheaper shape first.
        const double core = ka >= 2 ? b.distanceTo(a) : a.distanceTo(b);
        const double grownGap = core - GJK_MARGIN;
        const DistanceResult r = runDistance(a, b);
        EXPECT_LE(r.calls, 65u) << i;
        if (grownGap > 0.06) {
            EXPECT_FALSE(r.overlap) << i << " kinds " << ka << "," << kb << " core " << core;
            EXPECT_GE(r.gap, grownGap - 2e-3) << i;
            EXPECT_LE(r.gap, grownGap + 0.033) << i;
            EXPECT_GE(r.witness, core - 2e-3) << i;
            EXPECT_LE(r.witness, core + 0.033) << i;
            EXPECT_LT(a.pointDistance(toRef(r.pa)), 1e-3) << i;
            EXPECT_LT(b.pointDistance(toRef(r.pb)), 1e-3) << i;
            EXPECT_GT(a.pointDistance(toRef(r.pa)), -0.03) << i;
            EXPECT_GT(b.pointDistance(toRef(r.pb)), -0.03) << i;
            ++apart;
        } else if (grownGap < 0.03) {
            EXPECT_TRUE(r.overlap) << i << " kinds " << ka << "," << kb << " core " << core;
            ++overlapping;
        }
    }
    EXPECT_GT(apart, randomShare(100));
    EXPECT_GT(overlapping, randomShare(50));
}

TEST(ZtCollisionGjkDistanceTest, EndsWithinItsIterationLimit) {
    ztref::Rng rng(64);
    for (u32 limit : {0u, 1u, 2u, 3u, 64u}) {
        for (int i = 0; i < 60; ++i) {
            const Shape a = randomShape(rng, int(rng.next() % 5), 1.5), b = randomShape(rng, int(rng.next() % 5), 1.5);
            const DistanceResult r = runDistance(a, b, limit);
            EXPECT_LE(r.calls, limit + 1) << limit;
            EXPECT_TRUE(std::isfinite(r.gap));
            EXPECT_TRUE(finite(r.pa) && finite(r.pb));
        }
    }
}

// --- Ray cast. ----------------------------------------------------------------------

namespace {

struct CastResult {
    bool hit;
    Contact onA, onB;
    u32 calls;
};

CastResult runCast(const Shape& a, const Shape& b, const ZtVector3& motion, f32 tolerance = GJK_TOLERANCE,
                   u32 maxIteration = 64) {
    const ZtCollisionGjk gjk(tolerance, maxIteration, 0.001f);
    SupportPair pair;
    pair.shapeA = a.geom.get();
    pair.shapeB = b.geom.get();
    Simplex work;
    CastResult r{};
    r.onA.t = r.onB.t = -7;
    const ZtVector3 ray = -motion;
    r.hit = gjk.rayCast(&pair, ConvexUpdate{&r.calls}, &ray, &work, &r.onA, &r.onB);
    EXPECT_LE(work.count, 4u);
    return r;
}

// First fraction of the motion at which the grown gap of A (a round shape)
// falls to `level`, or -1 when it never does within the motion.
double refEntry(const Shape& a, const Shape& b, const ztref::V& motion, double level) {
    auto gap = [&](double t) { return a.distanceTo(b, motion * t) - GJK_MARGIN - level; };
    if (gap(0) <= 0) return 0;
    double tMin = 0;
    const double g = ztref::minimizeConvex(gap, 0, 1, &tMin, 60);
    if (g > 0) return -1;
    double lo = 0, hi = tMin;
    for (int i = 0; i < 50; ++i) {
        const double mid = 0.5 * (lo + hi);
        (gap(mid) <= 0 ? hi : lo) = mid;
    }
    return hi;
}

} // namespace

TEST(ZtCollisionGjkRayCastTest, HandWorkedCases) {
    const Shape a = makeSphere({0, 0, 0}, 1);
    {
        // Centres 10 apart, A moved by (20, 0, 0): one advance.
        const CastResult r = runCast(a, makeSphere({10, 0, 0}, 1), {20, 0, 0});
        ASSERT_TRUE(r.hit);
        EXPECT_NEAR(r.onA.t, (10 - 2 - 0.08f) / 20, 1e-4f);
        expectVec(r.onA.normal, {1, 0, 0}, 1e-5f, "from A toward B");
        expectVec(r.onB.normal, {-1, 0, 0}, 1e-5f, "opposite");
        EXPECT_EQ(r.onA.point, ZtVector3());
        EXPECT_EQ(r.onA.distance, 0.f);
        EXPECT_EQ(r.onA.hit, 1);
        EXPECT_EQ(r.onB.t, r.onA.t);
    }
    {
        // Overlapping at the start (with the margin): lambda 0, zero normals,
        // whichever way A moves.
        for (const ZtVector3& m : {ZtVector3(5, 0, 0), ZtVector3(-5, 0, 0), ZtVector3(0, 0, 3)}) {
            const CastResult r = runCast(a, makeSphere({1.9, 0.2, 0}, 1), m);
            ASSERT_TRUE(r.hit);
            EXPECT_EQ(r.onA.t, 0.f);
            EXPECT_EQ(r.onA.normal, ZtVector3());
            EXPECT_EQ(r.onB.normal, ZtVector3());
        }
        // A grown gap of 0.02 ahead: contact after 0.02 of the motion.
        const CastResult r = runCast(a, makeSphere({2.1, 0, 0}, 1), {5, 0, 0});
        ASSERT_TRUE(r.hit);
        EXPECT_NEAR(r.onA.t, 0.02f / 5, 1e-5f);
    }
    {
        // Moving away, passing beside, and stopping short: misses, records
        // untouched.
        const Shape b = makeSphere({10, 0, 0}, 1);
        for (const ZtVector3& m : {ZtVector3(-20, 0, 0), ZtVector3(0, 20, 0), ZtVector3(5, 0, 0)}) {
            const CastResult r = runCast(a, b, m);
            EXPECT_FALSE(r.hit) << m.x << "," << m.y;
            EXPECT_EQ(r.onA.t, -7.f);
        }
        const CastResult beside = runCast(a, b, {20, 6, 0}); // passes 2.87 from B's centre
        EXPECT_FALSE(beside.hit);
    }
    {
        // A motion shorter than the tolerance allows (0.75: |r| below about
        // 0.866) runs along r = (1, 0, 0), that is A moving along -x; the
        // fraction refers to that unit vector. B ahead on -x with a grown gap
        // of 0.92 is reached after 0.92 of it, B with a gap of 1.42 lies out
        // of reach, B behind never.
        const CastResult r = runCast(a, makeSphere({-3, 0, 0}, 1), {0.5f, 0.5f, 0}, 0.75f);
        ASSERT_TRUE(r.hit);
        EXPECT_NEAR(r.onA.t, 0.92f, 1e-4f);
        EXPECT_FALSE(runCast(a, makeSphere({-3.5, 0, 0}, 1), {0.001f, 0, 0}, 0.75f).hit);
        EXPECT_FALSE(runCast(a, makeSphere({5, 0, 0}, 1), {0.001f, 0, 0}, 0.75f).hit);
    }
    {
        // Zero motion with a zero tolerance still runs (along the x axis).
        const CastResult r = runCast(a, makeSphere({-3, 0, 0}, 1), {0, 0, 0}, 0.f);
        EXPECT_TRUE(r.hit);
        EXPECT_TRUE(std::isfinite(r.onA.t));
    }
    {
        // Box against box along a face normal.
        const CastResult r = runCast(makeAABB({0, 0, 0}, {1, 1, 1}), makeAABB({3, -1, -1}, {4, 2, 2}), {4, 0, 0});
        ASSERT_TRUE(r.hit);
        EXPECT_GE(r.onA.t * 4, 2 - 0.08f - 0.05f);
        EXPECT_LE(r.onA.t * 4, 2 - 0.08f + 1e-3f);
        expectVec(r.onA.normal, {1, 0, 0}, 0.02f, "about the face normal");
    }
    {
        // Coincident shapes: a hit at 0; iteration limit 0: a hit at 0 too.
        EXPECT_TRUE(runCast(a, makeSphere({0, 0, 0}, 1), {1, 0, 0}).hit);
        const CastResult r = runCast(a, makeSphere({10, 0, 0}, 1), {20, 0, 0}, GJK_TOLERANCE, 0);
        EXPECT_TRUE(r.hit);
        EXPECT_EQ(r.onA.t, 0.f);
    }
}

TEST(ZtCollisionGjkRayCastTest, RandomCastsMatchSearchReference) {
    ztref::Rng rng(4124);
    int hits = 0, misses = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        // A is round (sphere or capsule), B any shape.
        const Shape a = randomShape(rng, int(rng.next() % 2), 0.5);
        Shape b = randomShape(rng, int(rng.next() % 5), 0.5);
        const ztref::V shift = rng.direction() * rng.uniform(3, 6);
        b = b.kind == Shape::SPHERE    ? makeSphere(b.c + shift, b.r)
            : b.kind == Shape::CAPSULE ? makeCapsule(b.p0 + shift, b.p1 + shift, b.r)
            : b.kind == Shape::SEGMENT ? makeSegment(b.p0 + shift, b.p1 + shift)
            : b.kind == Shape::AABB    ? makeAABB(b.c - b.ext + shift, b.c + b.ext + shift)
                                       : makeOBB(b.c + shift, b.ext, b.axis[0], b.axis[1]);
        // Aim near B most of the time.
        const ztref::V motion = (shift + rng.point(1.5)) * rng.uniform(0.6, 2.0);
        const double tTouch = refEntry(a, b, motion, 0);         // grown shapes meet
        const double tBand = refEntry(a, b, motion, 0.0447 + 2e-3); // within the tolerance band
        const CastResult r = runCast(a, b, toVec(motion));
        EXPECT_LE(r.calls, 66u) << i;
        if (tBand < 0) {
            EXPECT_FALSE(r.hit) << i;
            ++misses;
        } else if (tTouch >= 0) {
            ASSERT_TRUE(r.hit) << i << " touch at " << tTouch;
            EXPECT_GE(r.onA.t, tBand - 1e-3) << i;
            EXPECT_LE(r.onA.t, tTouch + 1e-3) << i;
            // The normal points from A toward B: B lies ahead along it.
            const ztref::V n = toRef(r.onA.normal);
            EXPECT_NEAR(ztref::len(n), 1, 1e-4) << i;
            EXPECT_GT(ztref::dot(n, motion), 0) << i;
            ++hits;
        }
    }
    EXPECT_GT(hits, randomShare(60));
    EXPECT_GT(misses, randomShare(30));
}

TEST(ZtCollisionGjkRayCastTest, EndsWithinItsIterationLimit) {
    ztref::Rng rng(99);
    for (u32 limit : {1u, 2u, 5u, 64u}) {
        for (int i = 0; i < 60; ++i) {
            const Shape a = randomShape(rng, int(rng.next() % 5), 1.5), b = randomShape(rng, int(rng.next() % 5), 1.5);
            const ZtVector3 motion = toVec(rng.point(4));
            const CastResult r = runCast(a, b, motion, GJK_TOLERANCE, limit);
            EXPECT_LE(r.calls, limit + 2) << limit;
            if (r.hit) {
                EXPECT_TRUE(std::isfinite(r.onA.t));
                EXPECT_GE(r.onA.t, 0.f);
                EXPECT_LE(r.onA.t, 1.f);
                EXPECT_TRUE(finite(r.onA.normal));
            }
        }
    }
}
