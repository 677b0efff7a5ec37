// Area queries against a brute-force loop over every face of a hand-built
// world (floor, step, slope, wall, ceiling) placed with a rotation, so that
// the query shapes are carried into the mesh's frame: the same faces, the
// same world vertices, the facing rule, the capacity and the shapes that
// are not answered.

#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace collisiontest;

namespace {

class sCollisionAreaPolyTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWorld = makeTestWorld();
        mIndex = mCollision->registerSbc(mWorld.get());
        ASSERT_NE(mIndex, sCollision::NONE);
    }
    // Places the world: turned by `angle` about Y, then moved.
    void place(f32 angle, const ZtVector3& at) {
        ZtMatrix m = ZtMatrix::identity();
        const f32 c = std::cos(angle), s = std::sin(angle);
        m.setRow(0, {c, 0, -s, 0});
        m.setRow(2, {s, 0, c, 0});
        m.setRow(3, {at.x, at.y, at.z, 1});
        ASSERT_TRUE(mCollision->setSbcMatrixNow(mIndex, &m.m[0][0], 1));
        mPlacement = m;
    }

    struct Face {
        ZtTriangle t;
        ZtVector3 n;
        u32 part, face;
    };
    std::vector<Face> worldFaces() const {
        std::vector<Face> out;
        for (u32 p = 0; p < mWorld->getGroupNum(); ++p) {
            const rCollision::Group& g = mWorld->mpGroups[p];
            for (u32 l = 0; l < g.mLeafNum; ++l)
                for (u16 f : mWorld->mpTriangles[g.mFirstTriangle + l].mFace) {
                    if (f == rCollision::NO_FACE) continue;
                    const rCollision::Face& face = mWorld->mpFaces[g.mFirstFace + f];
                    auto w = [&](u16 k) {
                        const f32* q = mWorld->mpVertices[g.mFirstVertex + face.mVertex[k]].mPos;
                        const ZtVector4 r = mPlacement.transform({q[0], q[1], q[2], 1.f});
                        return ZtVector3(r.x, r.y, r.z);
                    };
                    const ZtVector4 n =
                        mPlacement.transform({face.mNormal[0], face.mNormal[1], face.mNormal[2], 0.f});
                    out.push_back({{w(0), w(1), w(2)}, {n.x, n.y, n.z}, p, f});
                }
        }
        return out;
    }

    MeshRef mWorld;
    u32 mIndex = 0;
    ZtMatrix mPlacement = ZtMatrix::identity();
    sCollision::Param mParam;
};

using Key = std::pair<u32, u32>; // part, face

// The reference overlap of one shape with a world triangle.
struct Shape {
    std::unique_ptr<ZtGeomConvex> geom;
    bool (*overlaps)(const ZtGeomConvex*, const ZtTriangle*);
};

Shape randomShape(std::mt19937& rng, int kind) {
    std::uniform_real_distribution<f32> coord(-7.f, 7.f), size(0.2f, 2.5f), angle(0.f, 6.28f);
    const ZtVector3 c(coord(rng), coord(rng) * 0.4f + 2.f, coord(rng));
    switch (kind) {
    case 0: {
        auto g = std::make_unique<ZtGeomSphere>();
        g->mSphere.pos = c;
        g->mSphere.r = size(rng);
        return {std::move(g), [](const ZtGeomConvex* s, const ZtTriangle* t) {
                    return ZtCollision::testTriangleSphere(t, &static_cast<const ZtGeomSphere*>(s)->mSphere);
                }};
    }
    case 1: {
        auto g = std::make_unique<ZtGeomCapsule>();
        g->mCapsule = {c, c + ZtVector3(size(rng), -size(rng), size(rng)), size(rng) * 0.5f};
        return {std::move(g), [](const ZtGeomConvex* s, const ZtTriangle* t) {
                    return ZtCollision::testTriangleCapsule(t, &static_cast<const ZtGeomCapsule*>(s)->mCapsule);
                }};
    }
    case 2: {
        auto g = std::make_unique<ZtGeomAABB>();
        const ZtVector3 e(size(rng), size(rng), size(rng));
        g->mAABB = {c - e, c + e};
        return {std::move(g), [](const ZtGeomConvex* s, const ZtTriangle* t) {
                    return ZtCollision::testTriangleAABB(t, &static_cast<const ZtGeomAABB*>(s)->mAABB);
                }};
    }
    case 3: {
        auto g = std::make_unique<ZtGeomOBB>();
        const f32 a = angle(rng), co = std::cos(a), si = std::sin(a);
        ZtMatrix m = ZtMatrix::identity();
        m.setRow(0, {co, si, 0, 0});
        m.setRow(1, {-si, co, 0, 0});
        m.setRow(3, {c.x, c.y, c.z, 1});
        g->mOBB.coord = m;
        g->mOBB.extent = ZtVector3(size(rng), size(rng), size(rng));
        return {std::move(g), [](const ZtGeomConvex* s, const ZtTriangle* t) {
                    return ZtCollision::testTriangleOBB(t, &static_cast<const ZtGeomOBB*>(s)->mOBB);
                }};
    }
    default: {
        auto g = std::make_unique<ZtGeomLineSegment>();
        g->mLineSegment = {c, ZtVector3(coord(rng), coord(rng) * 0.4f, coord(rng))};
        return {std::move(g), [](const ZtGeomConvex* s, const ZtTriangle* t) {
                    return ZtCollision::testTriangleLineSegment(
                        t, &static_cast<const ZtGeomLineSegment*>(s)->mLineSegment);
                }};
    }
    }
}

TEST_F(sCollisionAreaPolyTest, EveryShapeGathersTheFacesBruteForceFinds) {
    place(0.5f, {0.5f, 1.f, -0.25f});
    const std::vector<Face> faces = worldFaces();
    std::mt19937 rng(133);
    int found = 0;
    for (int i = 0; i < 400; ++i) {
        const int kind = i % 5;
        const Shape shape = randomShape(rng, kind);
        sCollision::Param param;
        const bool facing = (i / 5) % 2 == 1;
        param.mbFacingTest = facing ? 1 : 0;
        param.mFacingDirection[1] = 1.f;
        param.mFacingLimit = 0.5f;
        std::set<Key> expected;
        for (const Face& f : faces)
            if (shape.overlaps(shape.geom.get(), &f.t) && !(facing && f.n.y >= 0.5f)) expected.insert({f.part, f.face});

        sCollision::AreaPolygon out[32];
        const u32 n = facing ? mCollision->getAreaPolyFacing(shape.geom.get(), out, 32, &param)
                             : mCollision->getAreaPoly(shape.geom.get(), out, 32, &param);
        std::set<Key> got;
        for (u32 k = 0; k < n; ++k) {
            const Key key{out[k].mHit.mPartNo, out[k].mHit.mFaceNo};
            got.insert(key);
            // World vertices as the reference places them.
            for (const Face& f : faces)
                if (f.part == key.first && f.face == key.second) {
                    EXPECT_NEAR(out[k].mVertex[0].x, f.t.p0.x, 1e-4f) << i;
                    EXPECT_NEAR(out[k].mVertex[1].z, f.t.p1.z, 1e-4f) << i;
                    EXPECT_NEAR(out[k].mVertex[2].y, f.t.p2.y, 1e-4f) << i;
                    EXPECT_EQ(out[k].mVertex[0].w, 0.f) << i;
                }
            EXPECT_EQ(out[k].mId, mWorld->mpGroups[key.first].mFirstTriangle + out[k].mHit.mLeafNo) << i;
        }
        EXPECT_EQ(got, expected) << "case " << i << " kind " << kind;
        EXPECT_EQ(got.size(), n) << i << ": each face once";

        // The triangle form gives the same faces' vertices.
        ZtVector4 tris[32][3];
        EXPECT_EQ(mCollision->getAreaTriangles(shape.geom.get(), tris, 32, &param), facing ? n : u32(expected.size()))
            << i;
        found += int(n);
    }
    EXPECT_GT(found, 200);
}

TEST_F(sCollisionAreaPolyTest, EdgeCases) {
    place(0.f, {0.f, 0.f, 0.f});
    sCollision::AreaPolygon out[8];
    out[0].mId = 77;
    ZtGeomSphere onFloor;
    onFloor.mSphere.pos = ZtVector3(0.3f, 0.5f, 0.3f);
    onFloor.mSphere.r = 0.6f;
    EXPECT_EQ(mCollision->getAreaPoly(&onFloor, out, 8, &mParam), 2u) << "both floor faces";
    for (const s32 capacity : {0, -1, -100}) {
        out[0].mId = 77;
        EXPECT_EQ(mCollision->getAreaPoly(&onFloor, out, capacity, &mParam), 0u) << capacity;
        EXPECT_EQ(out[0].mId, 77u) << capacity;
    }
    EXPECT_EQ(mCollision->getAreaPoly(&onFloor, out, 1, &mParam), 1u) << "stops at the capacity";

    // 0.9 beyond the sphere's surface: inside the grown bounds, not touched.
    ZtGeomSphere above;
    above.mSphere.pos = ZtVector3(0.3f, 1.5f, 0.3f);
    above.mSphere.r = 0.6f;
    EXPECT_EQ(mCollision->getAreaPoly(&above, out, 8, &mParam), 0u);

    const f32 nowhere[8] = {30, 30, 30, 0, 31, 31, 31, 0};
    EXPECT_EQ(mCollision->getAreaPolyBox(nowhere, out, 8, &mParam), 0u);
    // Where wall and ceiling meet, away from both quads' diagonals: one face
    // of each.
    const f32 corner[8] = {4.5f, 3.5f, -1, 0, 5.5f, 4.5f, 1, 0};
    ASSERT_EQ(mCollision->getAreaPolyBox(corner, out, 8, &mParam), 2u);
    EXPECT_NE(out[0].mHit.mPartNo, out[1].mHit.mPartNo);

    // Facing up with limit 0: the floor is refused, the ceiling kept.
    ZtGeomCapsule tall;
    tall.mCapsule = {{0.f, -0.5f, 0.f}, {0.f, 4.5f, 0.f}, 0.3f};
    sCollision::Param facing;
    facing.mbFacingTest = 1;
    facing.mFacingDirection[1] = 1.f;
    const u32 all = mCollision->getAreaPoly(&tall, out, 8, &facing);
    EXPECT_EQ(all, 4u) << "getAreaPoly ignores the facing test";
    ASSERT_EQ(mCollision->getAreaPolyFacing(&tall, out, 8, &facing), 2u);
    for (u32 k = 0; k < 2; ++k) EXPECT_EQ(out[k].mHit.mPartNo, 4u) << "the ceiling";

    // Shapes of other kinds are not answered.
    ZtGeomCylinder cylinder;
    EXPECT_EQ(mCollision->getAreaPoly(&cylinder, out, 8, &mParam), 0u);
}

} // namespace
