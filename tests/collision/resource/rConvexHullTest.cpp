// Hull resource loading (written files, a table of corrupted ones) and the
// hull shape's support, box and sphere against brute force over the
// vertices and transformed corners.

#include "collision/resource/cGeomConvexHull.h"
#include "collision/resource/rConvexHull.h"
#include "framework/ZtStream.h"
#include "tests/collision/resource/HulTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using hultest::Hull;

struct HullRef {
    rConvexHull* p = new rConvexHull;
    ~HullRef() { p->release(); }
    rConvexHull* operator->() const { return p; }
};

bool loadHull(rConvexHull* hull, const std::string& bytes) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return hull->load(&stream);
}

void put(std::string& s, u64 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

Hull tetrahedron() {
    Hull h;
    h.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
    h.connectAll();
    h.fitBounds();
    return h;
}

Hull randomHull(std::mt19937& rng, u32 n) {
    std::uniform_real_distribution<f32> u(-2.f, 2.f);
    Hull h;
    for (u32 i = 0; i < n; ++i) h.vertices.push_back({u(rng), u(rng), u(rng)});
    h.connectAll();
    h.fitBounds();
    return h;
}

ZtVector3 place(const ZtMatrix& m, const ZtVector3& p) {
    const ZtVector4 r = m.transform(ZtVector4(p.x, p.y, p.z, 1.f));
    return ZtVector3(r.x / r.w, r.y / r.w, r.z / r.w);
}

// Rotation about a random axis, a uniform scale and a translation.
ZtMatrix randomPlacement(std::mt19937& rng) {
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(u(rng) * 3.f, u(rng) * 3.f, u(rng) * 3.f), ZtVector3(u(rng) * 9, u(rng) * 9, u(rng) * 9));
    const f32 s = 0.5f + std::fabs(u(rng)) * 2.f;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) m.m[r][c] *= s;
    return m;
}

} // namespace

TEST(ConvexHullTest, LoadsWrittenFileAndSavesTheSameBytes) {
    std::mt19937 rng(5);
    Hull h = randomHull(rng, 7);
    h.neighbors[2].resize(3); // rows of different lengths, unpadded in the file
    h.stride = 7;             // wider than any row
    const std::string bytes = h.write();
    HullRef hull;
    ASSERT_TRUE(loadHull(hull.p, bytes));
    EXPECT_EQ(hull->mVertexNum, 7u);
    EXPECT_EQ(hull->mNeighborStride, 7u);
    EXPECT_EQ(hull->mpNeighborNumArray[2], 3u);
    EXPECT_EQ(hull->getNeighbor(3, 4), h.neighbors[3][4]);
    EXPECT_EQ(hull->mpVertexArray[6].y, h.vertices[6][1]);
    EXPECT_EQ(hull->mpVertexArray[6].w, 0.f);
    EXPECT_EQ(hull->mBoundsMax.x, h.max[0]); // max comes first in the file
    EXPECT_EQ(hull->mBoundsMin.z, h.min[2]);
    EXPECT_EQ(hull->mBoundingSphere.w, h.sphere[3]);
    EXPECT_EQ(hull->getAttr(), 22u);
    EXPECT_STREQ(hull->getExtension(), "hul");

    ZtMemoryStream out;
    ASSERT_TRUE(hull->save(&out));
    ASSERT_EQ(out.getPosition(), bytes.size());
    EXPECT_EQ(std::string(static_cast<const char*>(out.getBuffer()), bytes.size()), bytes);
}

TEST(ConvexHullTest, CorruptedFilesAreRefusedAndKeepTheOldHull) {
    const Hull good = tetrahedron(); // V = 4, three neighbours each, S = 3
    const std::string base = good.write();
    const u64 v = 4;
    struct Case {
        const char* what;
        std::string bytes;
    };
    auto edit = [&](u64 at, u32 value) {
        std::string s = base;
        put(s, at, value);
        return s;
    };
    const Case cases[] = {
        {"wrong magic", edit(0, 0x004C5549)},
        {"version 3", edit(4, 3)},
        {"version 0x0201", edit(4, 0x0201)},
        {"empty file", std::string()},
        {"header only", base.substr(0, 8)},
        {"vertex count past the file", edit(8, 5)},
        {"vertex count huge", edit(8, 0x40000000)},
        {"neighbour count above the stride", edit(hultest::countsAt(v), 4)},
        {"neighbour count huge", edit(hultest::countsAt(v) + 4, 0xFFFFFFFF)},
        {"stride below a count", edit(hultest::strideAt(v), 2)},
        {"stride above the vertex count", edit(hultest::strideAt(v), 0x10000000)},
        {"neighbour index is V", edit(hultest::indicesAt(v) + 8, 4)},
        {"neighbour index huge", edit(hultest::indicesAt(v), 0xFFFFFFFF)},
        {"bounds cut short", base.substr(0, base.size() - 4)},
        {"indices cut short", base.substr(0, hultest::indicesAt(v) + 20)},
    };
    std::mt19937 rng(9);
    const Hull previous = randomHull(rng, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HullRef hull;
        ASSERT_TRUE(loadHull(hull.p, previous.write()));
        const ZtVector3* vertices = hull->mpVertexArray;
        EXPECT_FALSE(loadHull(hull.p, c.bytes));
        EXPECT_EQ(hull->mVertexNum, 5u);
        EXPECT_EQ(hull->mpVertexArray, vertices);
        EXPECT_EQ(hull->mNeighborStride, 4u);
        EXPECT_EQ(hull->mBoundsMax.x, previous.max[0]);
    }
    HullRef hull;
    EXPECT_TRUE(loadHull(hull.p, edit(4, 0x0102))); // only the low byte is the version
    EXPECT_EQ(hull->mVersion, 2u);
    EXPECT_FALSE(loadHull(hull.p, edit(4, 3)));
    EXPECT_EQ(hull->mVersion, 3u); // what was read stays
    EXPECT_EQ(hull->mVertexNum, 4u);
}

TEST(ConvexHullTest, EmptyHullLoadsAndSupportsAtZero) {
    Hull h;
    HullRef hull;
    ASSERT_TRUE(loadHull(hull.p, h.write()));
    EXPECT_EQ(hull->mVertexNum, 0u);
    EXPECT_EQ(hull->mpVertexArray, nullptr);
    cGeomConvexHull shape;
    shape.setResource(hull.p);
    ZtMatrix m = ZtMatrix::identity();
    m.m[3][0] = 5.f;
    shape.setTransform(&m);
    ZtVector3 out(9, 9, 9), dir(1, 2, 3);
    shape.getSupport(&out, &dir);
    EXPECT_EQ(out, ZtVector3());
    cGeomConvexHull bare;
    bare.getSupport(&out, &dir);
    EXPECT_EQ(out, ZtVector3());
    shape.setResource(nullptr);
}

TEST(ConvexHullTest, SupportMatchesTheLargestDotProduct) {
    std::mt19937 rng(36);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    for (u32 trial = 0; trial < 40; ++trial) {
        const Hull h = randomHull(rng, 4 + trial % 20);
        HullRef hull;
        ASSERT_TRUE(loadHull(hull.p, h.write()));
        cGeomConvexHull shape;
        shape.setResource(hull.p);
        shape.mLocalOffset = ZtVector3(u(rng), u(rng), u(rng));
        const ZtMatrix m = randomPlacement(rng);
        shape.setTransform(&m);
        for (u32 q = 0; q < 10; ++q) {
            const ZtVector3 dir(u(rng), u(rng), u(rng));
            ZtVector3 got;
            shape.getSupport(&got, &dir);
            f32 best = -3e38f;
            for (const auto& p : h.vertices) {
                const ZtVector3 w = place(m, ZtVector3(p[0], p[1], p[2]) + shape.mLocalOffset);
                best = std::max(best, w.dot(dir));
            }
            EXPECT_NEAR(got.dot(dir), best, 1e-3f * (1.f + std::fabs(best))) << "trial " << trial;
            EXPECT_EQ(got.w, 0.f);
        }
        shape.setResource(nullptr);
    }
}

TEST(ConvexHullTest, HillClimbStopsOnTiesAndLocalMaxima) {
    HullRef hull;
    Hull tet = tetrahedron();
    ASSERT_TRUE(loadHull(hull.p, tet.write()));
    cGeomConvexHull shape;
    shape.setResource(hull.p);
    ZtVector3 out;
    const ZtVector3 back(-1, -1, -1);
    shape.getSupport(&out, &back); // vertex 0 is the best: no move
    EXPECT_EQ(out, ZtVector3(0, 0, 0));
    const ZtVector3 tie(0, 0, -1); // vertices 0, 1, 2 tie: ties never move
    shape.getSupport(&out, &tie);
    EXPECT_EQ(out, ZtVector3(0, 0, 0));

    // Three vertices in one plane, all tied for a direction across it.
    Hull flat;
    flat.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}};
    flat.connectAll();
    flat.fitBounds();
    ASSERT_TRUE(loadHull(hull.p, flat.write()));
    const ZtVector3 up(0, 0, 1);
    shape.getSupport(&out, &up);
    EXPECT_EQ(out, ZtVector3(0, 0, 0));

    // A chain 0 - 1 - 2 with 3 reachable from nowhere: the climb ends at 2.
    Hull chain;
    chain.vertices = {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}, {{10, 0, 0}}};
    chain.neighbors = {{1}, {0, 2}, {1}, {}};
    chain.fitBounds();
    ASSERT_TRUE(loadHull(hull.p, chain.write()));
    const ZtVector3 right(1, 0, 0);
    shape.getSupport(&out, &right);
    EXPECT_EQ(out, ZtVector3(2, 0, 0));
    shape.setResource(nullptr);
}

TEST(ConvexHullTest, BoxAndSphereFollowTheTransformedCorners) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    for (u32 trial = 0; trial < 20; ++trial) {
        const Hull h = randomHull(rng, 6);
        HullRef hull;
        ASSERT_TRUE(loadHull(hull.p, h.write()));
        cGeomConvexHull shape;
        shape.setResource(hull.p);
        shape.mLocalOffset = ZtVector3(u(rng), u(rng), u(rng));
        const ZtMatrix m = randomPlacement(rng);
        shape.setTransform(&m);
        ZtAABB box;
        shape.getAABB(&box);
        ZtVector3 lo(3e38f, 3e38f, 3e38f), hi(-3e38f, -3e38f, -3e38f);
        for (u32 k = 0; k < 8; ++k) {
            const ZtVector3 c((k & 1) ? h.max[0] : h.min[0], (k & 2) ? h.max[1] : h.min[1],
                              (k & 4) ? h.max[2] : h.min[2]);
            const ZtVector3 p = place(m, c + shape.mLocalOffset);
            lo = ZtVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = ZtVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        for (u32 a = 0; a < 3; ++a) {
            EXPECT_NEAR((&box.minpos.x)[a], (&lo.x)[a], 1e-4f);
            EXPECT_NEAR((&box.maxpos.x)[a], (&hi.x)[a], 1e-4f);
        }
        // The sphere holds every placed vertex.
        ZtSphere sphere;
        shape.getBoundingSphere(&sphere);
        for (const auto& p : h.vertices) {
            const ZtVector3 w = place(m, ZtVector3(p[0], p[1], p[2]) + shape.mLocalOffset);
            EXPECT_LE((w - sphere.center()).length(), sphere.r + 1e-3f);
        }
        const ZtVector3 c = place(m, ZtVector3(h.sphere[0], h.sphere[1], h.sphere[2]) + shape.mLocalOffset);
        EXPECT_NEAR((sphere.center() - c).length(), 0.f, 1e-4f);
        shape.setResource(nullptr);
    }
}

TEST(ConvexHullTest, TransformsInverseAndCopies) {
    cGeomConvexHull a;
    ZtMatrix zeroRow = ZtMatrix::identity();
    zeroRow.m[1][0] = zeroRow.m[1][1] = zeroRow.m[1][2] = zeroRow.m[1][3] = 0.f;
    a.setTransform(&zeroRow);
    ZtMatrix got;
    a.getTransform(&got);
    EXPECT_EQ(got.m[1][1], 0.f);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(a.mInvTransform.m[r][c], r == c ? 1.f : 0.f);

    std::mt19937 rng(3);
    const ZtMatrix m1 = randomPlacement(rng), m2 = randomPlacement(rng);
    a.setTransform(&m1);
    cGeomConvexHull b;
    b.transform(&a, &m2);
    const ZtVector3 p(0.3f, -1.f, 2.f);
    const ZtVector3 twice = place(m2, place(m1, p)); // src's transform first
    EXPECT_NEAR((cGeomConvexHull::transformPoint(b.mTransform, p) - twice).length(), 0.f, 1e-3f);
    const ZtVector3 back = cGeomConvexHull::transformPoint(b.mInvTransform, twice);
    EXPECT_NEAR((back - p).length(), 0.f, 1e-3f);

    cGeomConvexHull c;
    c.mLocalOffset = ZtVector3(1, 2, 3);
    c.copy(&b);
    EXPECT_EQ(c.mTransform.m[3][0], b.mTransform.m[3][0]);
    EXPECT_EQ(c.mInvTransform.m[2][1], b.mInvTransform.m[2][1]);
    EXPECT_EQ(c.mLocalOffset, ZtVector3(1, 2, 3));
}

TEST(ConvexHullTest, ShapeFactoryMakesHullsAndHoldsReferences) {
    std::unique_ptr<ZtGeometry> shape(ZtGeometry::createByType(ZtGeometry::TYPE_CONVEXHULL));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->getDTI(), &cGeomConvexHull::DTI);
    EXPECT_EQ(shape->mType, 10u);
    EXPECT_FALSE(ZtGeometry::setCreator(ZtGeometry::TYPE_SPHERE, &cGeomConvexHull::create));
    EXPECT_FALSE(ZtGeometry::setCreator(40, &cGeomConvexHull::create));

    auto* hull = new rConvexHull;
    auto* hullShape = static_cast<cGeomConvexHull*>(shape.get());
    hullShape->setResource(hull);
    EXPECT_EQ(hull->getRefCount(), 2);
    hullShape->setResource(hull);
    EXPECT_EQ(hull->getRefCount(), 2);
    shape.reset(); // the shape's reference goes with it
    EXPECT_EQ(hull->getRefCount(), 1);
    hull->release();
}
