#include "framework/geometry/ZtCollisionEpa.h"

#include "framework/geometry/ZtCollision.h"
#include "tests/framework/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace ZtCollision;
using Simplex = ZtCollisionGjk::Simplex;

namespace {

// Convex test shapes: a box (centre, three unit axes, half sizes; zero half
// sizes make flat boxes, segments or points) grown by a radius (a sphere
// when the half sizes are 0).
struct Shape {
    ZtVector3 center;
    ZtVector3 axis[3] = {ZtVector3(1.f, 0.f, 0.f), ZtVector3(0.f, 1.f, 0.f), ZtVector3(0.f, 0.f, 1.f)};
    f32 half[3] = {0.f, 0.f, 0.f};
    f32 radius = 0.f;

    ZtVector3 support(const ZtVector3& d) const {
        ZtVector3 p = center;
        for (int i = 0; i < 3; ++i) {
            const f32 s = axis[i].dot(d);
            p = p + axis[i] * (s > 0.f ? half[i] : s < 0.f ? -half[i] : 0.f);
        }
        const f32 len = d.length();
        if (radius > 0.f && len > 0.f) p = p + d * (radius / len);
        return p;
    }
    // Support function value h(n) in double precision.
    double h(double nx, double ny, double nz) const {
        double v = center.x * nx + center.y * ny + center.z * nz;
        for (int i = 0; i < 3; ++i) v += half[i] * std::fabs(axis[i].x * nx + axis[i].y * ny + axis[i].z * nz);
        return v + radius * std::sqrt(nx * nx + ny * ny + nz * nz);
    }
};

// Support update of a Shape pair with the GJK margin on A.
void updateShapes(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    const Shape* a = static_cast<const Shape*>(pair->shapeA);
    const Shape* b = static_cast<const Shape*>(pair->shapeB);
    pair->supportA = a->support(*d);
    pair->supportB = b->support(-*d);
    *out = pair->supportA - pair->supportB + *d * GJK_MARGIN;
}

// Depth of the overlap of a and b: min over unit n of h_A(n) + h_B(-n),
// from a dense set of directions, the face normals and edge crossings of the
// boxes, refined by a shrinking local search.
double referenceDepth(const Shape& a, const Shape& b) {
    auto f = [&](double x, double y, double z) {
        const double l = std::sqrt(x * x + y * y + z * z);
        x /= l;
        y /= l;
        z /= l;
        return a.h(x, y, z) + b.h(-x, -y, -z);
    };
    std::vector<ZtVector3> dirs;
    const int n = 6000;
    for (int i = 0; i < n; ++i) {
        const double y = 1.0 - 2.0 * (i + 0.5) / n;
        const double r = std::sqrt(1.0 - y * y);
        const double phi = i * 2.399963229728653;
        dirs.emplace_back(f32(r * std::cos(phi)), f32(y), f32(r * std::sin(phi)));
    }
    for (int i = 0; i < 3; ++i) {
        for (const ZtVector3& v : {a.axis[i], b.axis[i]}) {
            dirs.push_back(v);
            dirs.push_back(-v);
        }
        for (int j = 0; j < 3; ++j) {
            ZtVector3 c = a.axis[i].cross(b.axis[j]);
            if (c.length() > 1e-4f) {
                dirs.push_back(c);
                dirs.push_back(-c);
            }
        }
    }
    double best = 1e30;
    double bx = 0, by = 0, bz = 0;
    for (const ZtVector3& d : dirs) {
        const double v = f(d.x, d.y, d.z);
        if (v < best) {
            best = v;
            bx = d.x;
            by = d.y;
            bz = d.z;
        }
    }
    for (double step = 0.05; step > 1e-7; step *= 0.5) {
        bool improved = true;
        while (improved) {
            improved = false;
            for (int k = 0; k < 6; ++k) {
                const double sx = bx + (k == 0 ? step : k == 1 ? -step : 0);
                const double sy = by + (k == 2 ? step : k == 3 ? -step : 0);
                const double sz = bz + (k == 4 ? step : k == 5 ? -step : 0);
                const double v = f(sx, sy, sz);
                if (v < best) {
                    best = v;
                    const double l = std::sqrt(sx * sx + sy * sy + sz * sz);
                    bx = sx / l;
                    by = sy / l;
                    bz = sz / l;
                    improved = true;
                }
            }
        }
    }
    return best;
}

// Installs a counting allocator for the collision category for one test.
class EpaAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        mOld = ZtAllocator::getCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY);
        ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, &mCounting);
    }
    void TearDown() override { ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, mOld); }

    // GJK distance, then the penetration step on its simplex.
    bool contact(const Shape& a, const Shape& b, Contact* onA, Contact* onB, bool* overlap = nullptr) {
        SupportPair pair;
        pair.shapeA = &a;
        pair.shapeB = &b;
        ZtCollisionGjk gjk;
        const bool hit = gjk.distance(&pair, updateShapes, &a.center, &b.center);
        if (overlap != nullptr) *overlap = hit;
        if (!hit) return false;
        onA->set(ZtVector3(), ZtVector3(), FLOAT_MAX, 0.f, 0);
        onB->set(ZtVector3(), ZtVector3(), FLOAT_MAX, 0.f, 0);
        return ZtCollisionEpa::penetration(&pair, updateShapes, &gjk.mSimplex, gjk.mPenetrationTolerance, onA, onB);
    }

    CountingAllocator mCounting;
    ZtAllocator* mOld = nullptr;
};

ZtVector3 randomUnit(std::mt19937& rng) {
    std::normal_distribution<f32> g(0.f, 1.f);
    for (;;) {
        ZtVector3 v(g(rng), g(rng), g(rng));
        const f32 l = v.length();
        if (l > 1e-3f) return v * (1.f / l);
    }
}

Shape randomShape(std::mt19937& rng, const ZtVector3& center) {
    std::uniform_real_distribution<f32> u(0.f, 1.f);
    Shape s;
    s.center = center;
    const u32 kind = u32(u(rng) * 3.f);
    if (kind == 0) {
        s.radius = 0.3f + u(rng);
    } else {
        const ZtVector3 x = randomUnit(rng);
        ZtVector3 y = randomUnit(rng).cross(x);
        y.normalize();
        s.axis[0] = x;
        s.axis[1] = y;
        s.axis[2] = x.cross(y);
        for (f32& h : s.half) h = 0.3f + u(rng);
        if (kind == 2) s.radius = 0.2f * u(rng); // rounded box
    }
    return s;
}

TEST_F(EpaAllocatorTest, DepthMatchesSampledMinimumTranslationOnRandomPairs) {
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    int solved = 0;
    int deep = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const Shape a = randomShape(rng, ZtVector3(u(rng), u(rng), u(rng)) * 0.5f);
        const Shape b = randomShape(rng, ZtVector3(u(rng), u(rng), u(rng)) * 0.5f);
        const double ref = referenceDepth(a, b);
        if (ref < 0.05) continue; // keep clear of touching pairs
        ++deep;
        Contact onA, onB;
        bool overlap = false;
        const bool ok = contact(a, b, &onA, &onB, &overlap);
        ASSERT_TRUE(overlap) << trial;
        EXPECT_EQ(mCounting.mLive, 0) << trial;
        if (!ok) {
            // A failed step leaves the records as prepared.
            EXPECT_EQ(onA.distance, FLOAT_MAX);
            EXPECT_EQ(onA.hit, 0);
            continue;
        }
        ++solved;
        const f32 depth = -onA.distance;
        EXPECT_NEAR(depth, ref, 0.01 + 0.005 * ref) << trial;
        EXPECT_EQ(onA.distance, onB.distance);
        EXPECT_EQ(onA.hit, 1);
        EXPECT_EQ(onB.hit, 1);
        EXPECT_NEAR(onA.normal.length(), 1.f, 1e-4f) << trial;
        EXPECT_NEAR((onA.normal + onB.normal).length(), 0.f, 1e-5f) << trial;
        // Moving A by the depth against its normal separates it along that
        // normal: the overlap measured in that direction equals the depth
        // (the normal comes from the support points, without the margin that
        // shaped the faces, so it is a little off the exact axis).
        const ZtVector3 n = onA.normal;
        const double along = a.h(n.x, n.y, n.z) + b.h(-n.x, -n.y, -n.z);
        EXPECT_NEAR(along, depth, 0.03 + 0.01 * ref) << trial;
    }
    // Every deep pair resolves.
    EXPECT_GT(deep, 100);
    EXPECT_EQ(solved, deep);
}

TEST_F(EpaAllocatorTest, TwoBoxesSideBySide) {
    Shape a;
    a.half[0] = a.half[1] = a.half[2] = 1.f;
    Shape b = a;
    b.center = ZtVector3(1.7f, 0.2f, -0.1f);
    Contact onA, onB;
    ASSERT_TRUE(contact(a, b, &onA, &onB));
    EXPECT_NEAR(onA.distance, -0.3f, 0.01f);
    EXPECT_NEAR(onA.normal.x, 1.f, 1e-3f);
    EXPECT_NEAR(onB.normal.x, -1.f, 1e-3f);
    // Contact points: A's on its +x face region inside B, B's on its -x face.
    EXPECT_NEAR(onA.point.x, 1.f, 0.01f);
    EXPECT_NEAR(onB.point.x, 0.7f, 0.01f);
    EXPECT_EQ(onA.t, 0.f);
    EXPECT_EQ(mCounting.mAllocCalls, 2u);
    EXPECT_EQ(mCounting.mFreeCalls, 2u);
    EXPECT_EQ(mCounting.mLastAlignment, 16u);
}

// Coincident centres start the distance iteration without a direction: it
// stops on one vertex, at the origin. The step grows its own seed from there.
// The depth of two round shapes is found within the polytope's 128 faces,
// which keep it a few hundredths short for spheres this large.
TEST_F(EpaAllocatorTest, SpheresWithCoincidentCentresGrowTheOneVertexSimplex) {
    Shape a;
    a.radius = 1.f;
    Shape b;
    b.radius = 0.5f;
    Contact onA, onB;
    bool overlap = false;
    ASSERT_TRUE(contact(a, b, &onA, &onB, &overlap));
    EXPECT_TRUE(overlap);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_LE(-onA.distance, 1.5f + 0.01f);
    EXPECT_GE(-onA.distance, 1.4f);
    EXPECT_NEAR(onA.normal.length(), 1.f, 1e-4f);
    EXPECT_EQ(mCounting.mLive, 0);
}

// Zero-size shapes: two points at the same place give a one-vertex simplex at
// the origin; inside the margin they touch, with depth 0 and the normal of
// the face that gave it.
TEST_F(EpaAllocatorTest, CoincidentPointsTouchWithDepthZero) {
    Shape a;
    Shape b;
    Contact onA, onB;
    bool overlap = false;
    ASSERT_TRUE(contact(a, b, &onA, &onB, &overlap));
    EXPECT_TRUE(overlap); // within the margin
    EXPECT_EQ(onA.distance, 0.f);
    EXPECT_EQ(onA.hit, 1);
    EXPECT_EQ(onB.hit, 1);
    EXPECT_NEAR(onA.normal.length(), 1.f, 1e-4f);
    EXPECT_NEAR((onA.normal + onB.normal).length(), 0.f, 1e-6f);
    EXPECT_EQ(mCounting.mLive, 0);
}

TEST_F(EpaAllocatorTest, FlatShapesTerminateWithoutNaN) {
    // A square with no thickness through a box, and a segment through a
    // sphere: every result is finite, and every block is returned.
    Shape plate;
    plate.half[0] = 1.f;
    plate.half[2] = 1.f;
    Shape box;
    box.half[0] = box.half[1] = box.half[2] = 0.5f;
    box.center = ZtVector3(0.3f, 0.1f, 0.f);
    Shape segment;
    segment.half[1] = 2.f;
    Shape ball;
    ball.radius = 0.7f;
    ball.center = ZtVector3(0.2f, 0.f, 0.f);
    const Shape* pairs[][2] = {{&plate, &box}, {&box, &plate}, {&segment, &ball}, {&ball, &segment}, {&plate, &plate}};
    for (auto& p : pairs) {
        Contact onA, onB;
        if (contact(*p[0], *p[1], &onA, &onB)) {
            EXPECT_TRUE(std::isfinite(onA.distance));
            EXPECT_LE(onA.distance, 0.f);
            EXPECT_TRUE(std::isfinite(onA.normal.x) && std::isfinite(onA.normal.y) && std::isfinite(onA.normal.z));
            EXPECT_TRUE(std::isfinite(onB.point.x) && std::isfinite(onB.point.y) && std::isfinite(onB.point.z));
        }
        EXPECT_EQ(mCounting.mLive, 0);
    }
    // The plate in the box: the shortest way out is along y.
    Contact onA, onB;
    ASSERT_TRUE(contact(plate, box, &onA, &onB));
    EXPECT_NEAR(-onA.distance, 0.4f, 0.02f);
    EXPECT_NEAR(std::fabs(onA.normal.y), 1.f, 1e-3f);
}

TEST_F(EpaAllocatorTest, OneVertexSimplexIsGrownAndTheBlocksReturned) {
    Shape a;
    a.radius = 1.f;
    SupportPair pair;
    pair.shapeA = &a;
    pair.shapeB = &a;
    Simplex s;
    s.reset();
    s.count = 1; // the origin itself
    Contact onA, onB;
    onA.distance = onB.distance = FLOAT_MAX;
    {
        ZtCollisionEpa epa;
        EXPECT_TRUE(epa.solve(&pair, updateShapes, &s, &onA, &onB));
        EXPECT_EQ(mCounting.mLive, 2);
    } // the destructor gives the blocks back
    EXPECT_EQ(mCounting.mLive, 0);
    // A sphere against itself: two radii deep, short of it by what the
    // polytope's capacity leaves.
    EXPECT_LE(-onA.distance, 2.01f);
    EXPECT_GE(-onA.distance, 1.85f);
    EXPECT_EQ(onB.hit, 1);
}

TEST_F(EpaAllocatorTest, FailedAllocationFailsTheStep) {
    Shape a;
    a.radius = 1.f;
    Shape b = a;
    b.center.x = 0.5f;
    mCounting.mFailAll = true;
    Contact onA, onB;
    EXPECT_FALSE(contact(a, b, &onA, &onB));
    EXPECT_EQ(onA.distance, FLOAT_MAX);
    EXPECT_EQ(mCounting.mLive, 0);
}

// Fails the second of its allocations, so that one block is taken and the
// other is not.
class SecondFailsAllocator final : public ZtAllocator {
public:
    void* allocate(u32 size, u32 alignment, u32, u32) override {
        if (++mCalls == 2) return nullptr;
        ++mLive;
        return ::operator new(size, std::align_val_t(alignment));
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override {
        if (p == nullptr) return;
        --mLive;
        ::operator delete(p, std::align_val_t(16));
    }
    u32 getBlockSize(void*) override { return 0; }
    u32 mCalls = 0;
    s32 mLive = 0;
};

TEST(ZtCollisionEpaTest, HalfTakenBlocksAreReturned) {
    SecondFailsAllocator failing;
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY);
    ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, &failing);
    ZtCollisionEpa epa;
    const bool taken = epa.takeBlocks();
    const s32 live = failing.mLive;
    ZtAllocator::setCategoryAllocator(ZtCollisionEpa::MEMORY_CATEGORY, old);
    EXPECT_FALSE(taken);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(epa.mVertexW, nullptr);
    EXPECT_EQ(epa.mFacePool, nullptr);
}

// --- General operations on a hand-made polytope. ---------------------------------

class EpaPolytopeTest : public EpaAllocatorTest {
protected:
    void SetUp() override {
        EpaAllocatorTest::SetUp();
        ASSERT_TRUE(mEpa.takeBlocks());
    }
    void TearDown() override {
        mEpa.releaseBlocks();
        EXPECT_EQ(mCounting.mLive, 0);
        EpaAllocatorTest::TearDown();
    }
    void add(f32 x, f32 y, f32 z) {
        const ZtVector3 w(x, y, z);
        const ZtVector3 a(x + 10.f, y, z);
        const ZtVector3 b(10.f, 0.f, 0.f);
        mEpa.addVertex(&w, &a, &b);
    }
    // The live faces form a closed mesh whose links agree both ways.
    void expectClosedMesh() {
        for (u32 p = 0; p < mEpa.mLiveCount; ++p) {
            const ZtCollisionEpa::Face* f = mEpa.mLive[p];
            if (f->retired) continue;
            for (u8 e = 0; e < 3; ++e) {
                const ZtCollisionEpa::Face* g = f->neighbour[e];
                ASSERT_NE(g, nullptr);
                EXPECT_FALSE(g->retired);
                const u8 k = f->adjacentEdge[e];
                EXPECT_EQ(g->neighbour[k], f);
                EXPECT_EQ(g->adjacentEdge[k], e);
                EXPECT_EQ(g->vertex[k], f->vertex[(e + 1) % 3]);
                EXPECT_EQ(g->vertex[(k + 1) % 3], f->vertex[e]);
            }
        }
    }
    ZtCollisionEpa mEpa;
};

TEST_F(EpaPolytopeTest, NewFaceFillsPlaneAndClosestPoint) {
    add(0.f, 0.f, 2.f);
    add(1.f, 0.f, 2.f);
    add(0.f, 1.f, 2.f);
    ZtCollisionEpa::Face* f = mEpa.newFace(0, 1, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f->normal.z, 1.f);
    EXPECT_FLOAT_EQ(f->d, -2.f);
    EXPECT_FLOAT_EQ(f->v.z, 2.f);
    EXPECT_FLOAT_EQ(f->vSq, 4.f);
    EXPECT_EQ(f->originBehind, 1);
    EXPECT_EQ(f->livePosition, 0);
    EXPECT_EQ(mEpa.mLiveCount, 1);
    // Reversed winding: the origin is in front.
    ZtCollisionEpa::Face* g = mEpa.newFace(0, 2, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->originBehind, 0);
    EXPECT_EQ(g->livePosition, 1);
    // A degenerate triangle (repeated vertex) gives no face.
    EXPECT_EQ(mEpa.newFace(0, 0, 1), nullptr);
    EXPECT_EQ(mEpa.mLiveCount, 2);
}

TEST_F(EpaPolytopeTest, FaceThroughTheOriginDoesNotHaveTheOriginBehind) {
    add(0.f, 0.f, 0.f);
    add(1.f, 0.f, 0.f);
    add(0.f, 1.f, 0.f);
    ZtCollisionEpa::Face* f = mEpa.newFace(0, 1, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->d, 0.f);
    EXPECT_EQ(f->originBehind, 0);
}

TEST_F(EpaPolytopeTest, PoolThenRetiredRecordsThenNothing) {
    add(0.f, 0.f, 1.f);
    add(1.f, 0.f, 1.f);
    add(0.f, 1.f, 1.f);
    for (u32 i = 0; i < ZtCollisionEpa::MAX_FACES; ++i) ASSERT_NE(mEpa.newFace(0, 1, 2), nullptr) << i;
    EXPECT_EQ(mEpa.mPoolUsed, 128u);
    // Live list is full; retire two and the most recent one is reused first.
    ZtCollisionEpa::Face* first = mEpa.mLive[5];
    ZtCollisionEpa::Face* second = mEpa.mLive[9];
    mEpa.retireLiveFace(5);
    mEpa.retireLiveFace(9);
    EXPECT_EQ(mEpa.newFace(0, 1, 2), second);
    EXPECT_EQ(mEpa.newFace(0, 1, 2), first);
    EXPECT_EQ(mEpa.newFace(0, 1, 2), nullptr);
    EXPECT_EQ(mEpa.mLiveCount, 128);
}

TEST_F(EpaPolytopeTest, ClosestFaceKeepsEarlierOnTiesAndMovesRetiredFaces) {
    add(0.f, 0.f, 3.f);
    add(1.f, 0.f, 3.f);
    add(0.f, 1.f, 3.f);
    add(0.f, 0.f, 1.f);
    add(1.f, 0.f, 1.f);
    add(0.f, 1.f, 1.f);
    ZtCollisionEpa::Face* far = mEpa.newFace(0, 1, 2);      // key 9
    ZtCollisionEpa::Face* nearRetired = mEpa.newFace(3, 4, 5); // key 1, retired
    ZtCollisionEpa::Face* tieA = mEpa.newFace(3, 5, 4);     // key 1
    ZtCollisionEpa::Face* tieB = mEpa.newFace(3, 4, 5);     // key 1
    nearRetired->retired = 1;
    const u32 p = mEpa.findClosestFace();
    EXPECT_EQ(mEpa.mLiveCount, 3);
    EXPECT_EQ(mEpa.mRetiredCount, 1u);
    EXPECT_EQ(mEpa.mRetired[0], nearRetired);
    // tieB moved into position 1 and comes before tieA at position 2.
    EXPECT_EQ(mEpa.mLive[1], tieB);
    EXPECT_EQ(mEpa.mLive[p], tieB);
    EXPECT_EQ(mEpa.mLive[0], far);
    EXPECT_EQ(mEpa.mLive[2], tieA);
}

TEST_F(EpaPolytopeTest, InitFromTetrahedronThenExpansionKeepsAClosedMesh) {
    // A box of half size 1 and a point at the origin: the initial simplex is
    // a tetrahedron around the origin; after each step the mesh is closed.
    Shape box;
    box.half[0] = 1.f;
    box.half[1] = 2.f;
    box.half[2] = 3.f;
    Shape point;
    SupportPair pair;
    pair.shapeA = &box;
    pair.shapeB = &point;
    Simplex s;
    s.reset();
    const ZtVector3 dirs[4] = {ZtVector3(1.f, 1.f, 1.f), ZtVector3(-1.f, 1.f, -1.f), ZtVector3(1.f, -1.f, -1.f),
                               ZtVector3(-1.f, -1.f, 1.f)};
    for (const ZtVector3& d : dirs) {
        ZtVector3 w;
        updateShapes(&pair, &w, &d);
        s.w[s.count] = w;
        s.a[s.count] = pair.supportA;
        s.b[s.count] = pair.supportB;
        ++s.count;
    }
    mEpa.releaseBlocks();
    Contact onA, onB;
    ASSERT_TRUE(mEpa.solve(&pair, updateShapes, &s, &onA, &onB));
    expectClosedMesh();
    EXPECT_LE(mEpa.mVertexCount, ZtCollisionEpa::MAX_VERTICES);
    EXPECT_NEAR(onA.distance, -1.f, 0.01f);
    EXPECT_NEAR(std::fabs(onA.normal.x), 1.f, 1e-3f);
}

TEST_F(EpaPolytopeTest, InitGrowsSeedsThatMissTheOriginAndRefusesShapesApart) {
    Shape box;
    box.half[0] = box.half[1] = box.half[2] = 1.f;
    Shape far = box;
    far.center = ZtVector3(5.f, 0.f, 0.f);
    SupportPair pair;
    pair.shapeA = &box;
    pair.shapeB = &box;
    Simplex s;
    s.reset();
    // Four seed points all on one side of the origin, for two boxes that
    // overlap: the seed is grown until four support points enclose it.
    s.count = 4;
    s.w[0] = ZtVector3(1.f, 0.f, 0.f);
    s.w[1] = ZtVector3(2.f, 0.f, 0.f);
    s.w[2] = ZtVector3(1.f, 1.f, 0.f);
    s.w[3] = ZtVector3(1.f, 0.f, 1.f);
    ASSERT_TRUE(mEpa.init(&pair, updateShapes, &s));
    EXPECT_EQ(mEpa.mVertexCount, 4u);
    // The origin lies in the tetrahedron or on its boundary (the two boxes
    // are alike, so their difference is symmetric about it).
    for (u32 p = 0; p < mEpa.mLiveCount; ++p) EXPECT_LE(mEpa.mLive[p]->d, 1e-6f) << p;
    expectClosedMesh();
    {
        // And the penetration from that seed: the boxes are 2 deep.
        ZtCollisionEpa epa;
        Contact onA, onB;
        ASSERT_TRUE(epa.solve(&pair, updateShapes, &s, &onA, &onB));
        EXPECT_NEAR(onA.distance, -2.f, 0.01f);
    }
    // Two coincident points give no axis; the seed still grows around the
    // origin.
    mEpa.releaseBlocks();
    ASSERT_TRUE(mEpa.takeBlocks());
    s.count = 2;
    s.w[1] = s.w[0];
    ASSERT_TRUE(mEpa.init(&pair, updateShapes, &s));
    EXPECT_EQ(mEpa.mVertexCount, 4u);
    expectClosedMesh();
    // A far box against a box: the difference lies clear of the origin, so
    // there is no penetration to measure.
    mEpa.releaseBlocks();
    ASSERT_TRUE(mEpa.takeBlocks());
    pair.shapeA = &far;
    s.count = 3;
    s.w[0] = ZtVector3(4.f, -1.f, -1.f);
    s.w[1] = ZtVector3(4.f, 1.f, -1.f);
    s.w[2] = ZtVector3(4.f, 0.f, 1.f);
    EXPECT_FALSE(mEpa.init(&pair, updateShapes, &s));
}

// Every face of the polytope is wound outward: the origin lies behind each
// face's plane (or on it), for any order of the seed's vertices.
TEST_F(EpaPolytopeTest, InitialFacesPointOutward) {
    Shape box;
    box.half[0] = 1.f;
    box.half[1] = 0.7f;
    box.half[2] = 0.4f;
    Shape point;
    SupportPair pair;
    pair.shapeA = &box;
    pair.shapeB = &point;
    const ZtVector3 dirs[4] = {ZtVector3(1.f, 1.f, 1.f), ZtVector3(-1.f, 1.f, -1.f), ZtVector3(1.f, -1.f, -1.f),
                               ZtVector3(-1.f, -1.f, 1.f)};
    for (int order = 0; order < 2; ++order) {
        Simplex s;
        s.reset();
        for (int k = 0; k < 4; ++k) {
            ZtVector3 w;
            updateShapes(&pair, &w, &dirs[order == 0 ? k : 3 - k]);
            s.w[s.count] = w;
            s.a[s.count] = pair.supportA;
            s.b[s.count] = pair.supportB;
            ++s.count;
        }
        mEpa.releaseBlocks();
        ASSERT_TRUE(mEpa.takeBlocks());
        ASSERT_TRUE(mEpa.init(&pair, updateShapes, &s));
        ASSERT_EQ(mEpa.mLiveCount, 4);
        for (u32 p = 0; p < 4; ++p) {
            const ZtCollisionEpa::Face* f = mEpa.mLive[p];
            EXPECT_LT(f->d, 0.f) << order << " face " << p;
            EXPECT_EQ(f->originBehind, 1);
            // The fourth vertex lies behind every face it is not part of.
            for (u32 v = 0; v < 4; ++v) {
                const ZtVector3& w = mEpa.mVertexW[v];
                EXPECT_LE(ZtVector3(f->normal).dot(w) + f->d, 1e-5f);
            }
        }
        expectClosedMesh();
    }
}

TEST_F(EpaPolytopeTest, InitFromSegmentAndTriangleSimplices) {
    // Off-centre ball, so that the three side supports do not lie in a plane
    // through the origin.
    Shape ball;
    ball.radius = 1.f;
    ball.center = ZtVector3(0.2f, 0.f, 0.f);
    Shape point;
    SupportPair pair;
    pair.shapeA = &ball;
    pair.shapeB = &point;
    Simplex s;
    s.reset();
    s.count = 2;
    s.w[0] = ZtVector3(-1.f, 0.f, 0.f);
    s.a[0] = s.w[0];
    s.w[1] = ZtVector3(1.5f, 0.f, 0.f);
    s.a[1] = s.w[1];
    ASSERT_TRUE(mEpa.init(&pair, updateShapes, &s));
    EXPECT_EQ(mEpa.mVertexCount, 4u);
    EXPECT_EQ(mEpa.mLiveCount, 4);
    expectClosedMesh();

    mEpa.releaseBlocks();
    ASSERT_TRUE(mEpa.takeBlocks());
    s.count = 3;
    s.w[2] = ZtVector3(0.f, 1.f, 0.1f);
    s.a[2] = s.w[2];
    s.w[0] = ZtVector3(-1.f, -0.5f, 0.1f);
    s.w[1] = ZtVector3(1.f, -0.5f, 0.1f);
    ASSERT_TRUE(mEpa.init(&pair, updateShapes, &s));
    EXPECT_EQ(mEpa.mVertexCount, 4u);
    // The fourth vertex was sought on the origin's side (-z).
    EXPECT_LT(mEpa.mVertexW[3].z, 0.f);
    expectClosedMesh();
}

} // namespace
