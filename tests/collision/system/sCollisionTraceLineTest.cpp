// The nearest-hit line trace: two-sided traces against a brute-force loop
// over every face of a hand-built world, the one-sided form as the line
// hit, segments parallel to a single face through the line-edge flag, and
// segments without length.

#include "framework/geometry/ZtCollision.h"
#include "tests/RandomCases.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <cmath>
#include <random>
#include <vector>

using namespace collisiontest;

namespace {

class sCollisionTraceLineTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWorld = makeTestWorld();
        mIndex = mCollision->registerSbc(mWorld.get());
        ASSERT_NE(mIndex, sCollision::NONE);
        // One single-face triangle upright in the plane z = -3, facing +Z.
        sbctest::Mesh m;
        m.topKind = 1;
        m.groupKind = 1;
        m.attrs.clear();
        m.vertices = {{-1, 1, -3}, {1, 1, -3}, {0, 3, -3}};
        m.faces.push_back({{0, 0, 1}, {0, 1, 2}});
        m.tris.push_back({{0, 0xFFFF}, {0, 1, 2, 0}, 0});
        m.attrs.push_back(1u << 5);
        m.groups.push_back({0, 0, 0, 7, 1});
        mTriangle = loadMesh(m);
        ASSERT_NE(mCollision->registerSbc(mTriangle.get()), sCollision::NONE);
    }

    struct Face {
        ZtVector3 a, b, c, n;
    };
    // Every face of both meshes (registered still, so in world space as stored).
    std::vector<Face> faces() const {
        std::vector<Face> out;
        for (const MeshRef& mesh : {mWorld, mTriangle}) {
            for (u32 g = 0; g < mesh->getGroupNum(); ++g) {
                const rCollision::Group& group = mesh->mpGroups[g];
                for (u32 l = 0; l < group.mLeafNum; ++l)
                    for (u16 f : mesh->mpTriangles[group.mFirstTriangle + l].mFace) {
                        if (f == rCollision::NO_FACE) continue;
                        const rCollision::Face& face = mesh->mpFaces[group.mFirstFace + f];
                        auto v = [&](u16 k) {
                            const f32* q = mesh->mpVertices[group.mFirstVertex + face.mVertex[k]].mPos;
                            return ZtVector3(q[0], q[1], q[2]);
                        };
                        out.push_back({v(0), v(1), v(2), {face.mNormal[0], face.mNormal[1], face.mNormal[2]}});
                    }
            }
        }
        return out;
    }

    MeshRef mWorld;
    MeshRef mTriangle;
    u32 mIndex = 0;
    sCollision::Param mParam;
};

TEST_F(sCollisionTraceLineTest, TwoSidedTracesMatchBruteForce) {
    std::mt19937 rng(27);
    std::uniform_real_distribution<f32> coord(-8.f, 8.f);
    const std::vector<Face> all = faces();
    int hits = 0, backHits = 0;
    for (int i = 0; i < randomCases(3000); ++i) {
        const ZtVector3 q0(coord(rng), coord(rng) * 0.5f + 2.f, coord(rng));
        const ZtVector3 q1(coord(rng), coord(rng) * 0.5f + 2.f, coord(rng));
        const f32 seg[8] = {q0.x, q0.y, q0.z, 0, q1.x, q1.y, q1.z, 0};
        const ZtVector3 d = q1 - q0;
        // Reference: the nearest crossing inside a face, from either side.
        f32 bestT = 2.f;
        const Face* best = nullptr;
        for (const Face& f : all) {
            ZtVector3 u = d;
            u.normalize();
            if (std::fabs(f.n.dot(u)) < 1e-4f) continue;
            const f32 t = f.n.dot(f.a - q0) / f.n.dot(d);
            if (t < 0.f || t > 1.f || t > bestT) continue;
            const ZtVector3 at = q0 + d * t;
            if (ZtCollision::classifyPointTriangle(&f.a, &f.b, &f.c, &at) != 0) continue;
            bestT = t;
            best = &f;
        }
        sCollision::TriangleInfo out;
        const u32 code = mCollision->traceLine(seg, true, &out, &mParam);
        if (best == nullptr) {
            EXPECT_EQ(code, 0u) << i;
            continue;
        }
        ++hits;
        if (best->n.dot(d) > 0.f) ++backHits;
        ASSERT_NE(code, 0u) << i;
        EXPECT_NEAR(out.mTime, bestT, 1e-4f) << i;
        const ZtVector3 at = q0 + d * bestT;
        EXPECT_NEAR(out.mPos.x, at.x, 1e-3f) << i;
        EXPECT_NEAR(out.mPos.y, at.y, 1e-3f) << i;
        EXPECT_NEAR(out.mPos.z, at.z, 1e-3f) << i;
        EXPECT_NEAR(std::fabs(out.mNormal.x * best->n.x + out.mNormal.y * best->n.y + out.mNormal.z * best->n.z), 1.f, 1e-4f) << i;

        // The one-sided trace is the line hit.
        sCollision::TriangleInfo one, line;
        const u32 oneCode = mCollision->traceLine(seg, false, &one, &mParam);
        EXPECT_EQ(oneCode, mCollision->getLineHit(seg, 0, &line, &mParam)) << i;
        if (oneCode != 0) EXPECT_EQ(one.mTime, line.mTime) << i;
    }
    EXPECT_GT(hits, randomShare(500));
    EXPECT_GT(backHits, randomShare(100));
}

TEST_F(sCollisionTraceLineTest, EdgeCases) {
    struct Case {
        const char* name;
        f32 seg[8];
        bool twoSided;
        u8 lineEdge;
        u32 code;
        f32 time;
    };
    const Case cases[] = {
        {"floor from below, one-sided", {0.3f, -1, 0.3f, 0, 0.3f, 1, 0.3f, 0}, false, 0, 0, 0},
        {"floor from below, two-sided", {0.3f, -1, 0.3f, 0, 0.3f, 1, 0.3f, 0}, true, 0, 1, 0.5f},
        {"wall from behind, one-sided", {4, 2, 0, 0, 6, 2, 0, 0}, false, 0, 0, 0},
        {"wall from behind, two-sided", {4, 2, 0, 0, 6, 2, 0, 0}, true, 0, 4, 0.5f},
        {"ends on the floor", {0.3f, 3, 0.3f, 0, 0.3f, 0, 0.3f, 0}, false, 0, 1, 1.f},
        {"ends just short of the floor", {0.3f, 3, 0.3f, 0, 0.3f, 0.001f, 0.3f, 0}, false, 0, 0, 0},
        {"zero length on the floor", {0.3f, 0, 0.3f, 0, 0.3f, 0, 0.3f, 0}, true, 1, 0, 0},
        {"zero length in the air", {0.3f, 2, 0.3f, 0, 0.3f, 2, 0.3f, 0}, true, 1, 0, 0},
        // In the triangle's plane, crossing its lower edge (y = 1) at x = 0.
        {"edge-on, plain", {0, 0.5f, -3, 0, 0, 1.5f, -3, 0}, false, 0, 0, 0},
        {"edge-on, line-edge flag", {0, 0.5f, -3, 0, 0, 1.5f, -3, 0}, false, 1, 4, 0.5f},
        {"edge-on, both sides and flag", {0, 0.5f, -3, 0, 0, 1.5f, -3, 0}, true, 1, 4, 0.5f},
        {"beside the triangle's plane", {0, 0.5f, -2.9f, 0, 0, 1.5f, -2.9f, 0}, false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        sCollision::Param param;
        param.mbLineEdge = c.lineEdge;
        sCollision::TriangleInfo out;
        out.mTime = -7.f;
        const u32 code = mCollision->traceLine(c.seg, c.twoSided, &out, &param);
        EXPECT_EQ(code, c.code) << c.name;
        if (c.code != 0) {
            EXPECT_NEAR(out.mTime, c.time, 1e-5f) << c.name;
            EXPECT_FALSE(std::isnan(out.mPos.x) || std::isnan(out.mNormal.x)) << c.name;
        } else {
            EXPECT_EQ(out.mTime, -7.f) << c.name << ": untouched without a hit";
        }
        // No hit record: the code alone.
        EXPECT_EQ(mCollision->traceLine(c.seg, c.twoSided, nullptr, &param), c.code) << c.name;
        // Another walk of the world gives the same answer.
        EXPECT_EQ(mCollision->traceLine(c.seg, c.twoSided, nullptr, &param, &sCollision::traverseCandidates), c.code)
            << c.name;
    }
}

} // namespace
