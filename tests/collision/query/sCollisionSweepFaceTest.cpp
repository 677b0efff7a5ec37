// The swept face tests: edge flags by table, the arbitration rules of kept
// contacts, zero moves, and box sweeps against a bisection with the
// geometry layer's overlap test.

#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "tests/RandomCases.h"
#include "tests/runtime/TestProcessor.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <random>

using namespace collisiontest;

namespace {

class SweepFaceTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mFloor = makeMesh(1); // the unit square at y = 0, faces a-b-c and a-c-d
        mIndex = mCollision->registerSbc(mFloor.get());
        ASSERT_NE(mIndex, sCollision::NONE);
    }
    u32 sphereDown(f32 x, f32 z, f32 r, sCollision::TriangleInfo* out) {
        const f32 start[4] = {x, 2.f, z, 0.f};
        f32 target[4] = {x, -1.f, z, 0.f};
        const f32 sphere[4] = {x, 2.f, z, r};
        return mCollision->getSphereHit(target, start, sphere, out, &mParam);
    }

    MeshRef mFloor;
    u32 mIndex = 0;
    sCollision::Param mParam;
};

} // namespace

TEST_F(SweepFaceTest, EdgeFlagsDecideEdgeContacts) {
    // The edge x = 0 is edge 0 (a-b) of the first face. A sphere of radius
    // 0.3 falling 0.2 beyond it meets it as an edge (centre at y = sqrt(0.05))
    // only when the edge takes part; 0.02 beyond it, the plane contact is
    // near enough to the edge to count as a face contact (y = 0.3).
    const f32 edgeY = std::sqrt(0.09f - 0.04f);
    struct Case {
        u8 flag;
        f32 x;
        bool hit;
        f32 centreY;
    } const cases[] = {
        {0, -0.2f, true, edgeY}, {2, -0.2f, true, edgeY},   {3, -0.2f, true, edgeY},
        {1, -0.2f, false, 0.f},  {4, -0.2f, false, 0.f},    {1, -0.02f, true, 0.3f},
        {0, 0.5f, true, 0.3f},   {1, 0.5f, true, 0.3f},
    };
    rCollision::Face& face = faceOf(mFloor, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << int(c.flag) << " x " << c.x);
        face.mUser[0] = c.flag;
        sCollision::TriangleInfo out;
        const u32 code = sphereDown(c.x, 0.5f, 0.3f, &out);
        EXPECT_EQ(code != 0, c.hit);
        if (c.hit) EXPECT_NEAR(2.f - out.mTime * 3.f, c.centreY, 2e-3f);
    }

    nCollisionRecord::SbcInfo hit;
    hit.mpPart = &mFloor->mpGroups[0];
    hit.mpFace = &face;
    const u8 flags[] = {0, 1, 2, 3, 4, 6, 0xFF};
    const bool active[] = {true, false, true, true, false, true, true};
    for (u32 i = 0; i < 7; ++i) {
        face.mUser[1] = flags[i];
        EXPECT_EQ(sCollision::isEdgeActive(&hit, 1), active[i]) << int(flags[i]);
    }
    hit.mpPart = nullptr; // skinned-mesh hits take every edge
    face.mUser[1] = 1;
    EXPECT_TRUE(sCollision::isEdgeActive(&hit, 1));
}

TEST_F(SweepFaceTest, KeptContactArbitration) {
    struct UnitCase {
        f32 second, best, distance, time;
        bool better;
    } const unit[] = {
        {FLT_MAX, FLT_MAX, 0.f, 0.5f, true}, // nothing kept
        {FLT_MAX, 0.5f, 0.f, 0.5f, false},   // the same time: the earlier one stays
        {FLT_MAX, 0.5f, 0.f, 0.4f, true},
        {0.2f, 0.f, 0.1f, 0.f, true},        // a closer initial overlap
        {0.2f, 0.f, 0.3f, 0.f, false},
        {0.2f, 0.f, 0.1f, 0.3f, true},       // closer by distance while an overlap is kept
    };
    for (const UnitCase& c : unit)
        EXPECT_EQ(sCollision::isBetterUnitHit(c.second, c.best, c.distance, c.time), c.better)
            << c.second << " " << c.best << " " << c.distance << " " << c.time;

    nCollisionQuery::ScrCollisionInfoCastConvex info;
    ZtCollision::Contact contact;
    nCollisionRecord::SbcInfo hit;
    info.mBestDist = 0.5f;
    const f32 fractions[] = {0.4f, 0.5f, 0.6f, 1.2f, -0.1f, 0.f};
    const bool accepted[] = {true, false, false, false, false, true};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(sCollision::acceptSweepHit(nullptr, fractions[i], contact, &hit, &info, ZtVector4(), 0.01f),
                  accepted[i])
            << fractions[i];
}

TEST_F(SweepFaceTest, RestingAndRetreatingSpheres) {
    // A sphere resting on the floor with no move: a contact at time 0 closer
    // than its radius.
    const f32 sphere[4] = {0.5f, 0.2f, 0.5f, 0.3f};
    const f32 start[4] = {0.5f, 0.2f, 0.5f, 0.f};
    f32 target[4] = {0.5f, 0.2f, 0.5f, 0.f};
    sCollision::TriangleInfo out;
    ASSERT_NE(mCollision->getSphereHit(target, start, sphere, &out, &mParam), 0u);
    EXPECT_EQ(out.mTime, 0.f);
    EXPECT_NEAR(out.mDist, 0.1f, 1e-4f); // 0.1 inside
    EXPECT_NEAR(target[1], 0.2f + 0.1f + 0.1f, 1e-3f);

    // Moving away from the floor never meets it, even from inside reach.
    const f32 near[4] = {0.5f, 0.35f, 0.5f, 0.3f};
    const f32 nearStart[4] = {0.5f, 0.35f, 0.5f, 0.f};
    f32 up[4] = {0.5f, 3.f, 0.5f, 0.f};
    EXPECT_EQ(mCollision->getSphereHit(up, nearStart, near, &out, &mParam), 0u);
    EXPECT_EQ(up[1], 3.f);
}

TEST_F(SweepFaceTest, BoxesWithoutAMove) {
    const f32 start[4] = {0.5f, 1.f, 0.5f, 0.f};
    sCollision::TriangleInfo out;
    // Apart: nothing, and nothing divided by the zero move.
    const f32 apart[8] = {0.3f, 0.8f, 0.3f, 0.f, 0.7f, 1.2f, 0.7f, 0.f};
    f32 target[4] = {0.5f, 1.f, 0.5f, 0.f};
    EXPECT_EQ(mCollision->getBoxHit(target, start, apart, &out, &mParam), 0u);
    EXPECT_EQ(target[1], 1.f);
    // Through the floor: an initial overlap.
    const f32 through[8] = {0.3f, -0.2f, 0.3f, 0.f, 0.7f, 1.2f, 0.7f, 0.f};
    EXPECT_EQ(mCollision->getBoxHit(target, start, through, &out, &mParam), 1u);
    EXPECT_EQ(out.mTime, 0.f);
    EXPECT_TRUE(std::isfinite(target[0]) && std::isfinite(target[1]) && std::isfinite(target[2]));
}

// Random box sweeps over the small world against a bisection with the
// geometry layer's box-triangle overlap test (faces behind the start or
// that the move leaves are not met): the contact comes no later than the first overlap, and the box
// is then within the cast's own margin of 0.08 of a face.
TEST_F(SweepFaceTest, BoxSweepsMatchABisection) {
    MeshRef world = makeTestWorld();
    ASSERT_NE(mCollision->registerSbc(world.get()), sCollision::NONE);
    std::vector<ZtTriangle> faces;
    for (const MeshRef* mesh : {&mFloor, &world}) {
        const rCollision& m = **mesh;
        for (u32 g = 0; g < m.getGroupNum(); ++g) {
            const rCollision::Group& group = m.mpGroups[g];
            for (u32 k = 0; k < 2; ++k) {
                const rCollision::Face& f = m.mpFaces[group.mFirstFace + k];
                auto v = [&](u16 i) {
                    const f32* q = m.mpVertices[group.mFirstVertex + i].mPos;
                    return ZtVector3(q[0], q[1], q[2]);
                };
                faces.push_back({v(f.mVertex[0]), v(f.mVertex[1]), v(f.mVertex[2])});
            }
        }
    }
    const ZtVector3 half(0.3f, 0.4f, 0.25f);
    ZtVector3 motion;
    auto touches = [&](const ZtVector3& c, const ZtVector3& from, f32 grow = 0.f) {
        const ZtVector3 g = half + ZtVector3(grow, grow, grow);
        const ZtAABB box{c - g, c + g};
        for (const ZtTriangle& t : faces) {
            const ZtVector3 n = (t.p1 - t.p0).cross(t.p2 - t.p0);
            if (n.dot(from - t.p0) < 0.f || n.dot(motion) > 0.f) continue;
            if (ZtCollision::testTriangleAABB(&t, &box)) return true;
        }
        return false;
    };
    std::mt19937 rng(213);
    std::uniform_real_distribution<f32> coord(-6.f, 6.f);
    int hits = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        const ZtVector3 from(coord(rng), 1.5f + std::fabs(coord(rng)) * 0.3f, coord(rng));
        const ZtVector3 to(coord(rng), coord(rng) * 0.3f + 1.f, coord(rng));
        motion = ZtVector3();
        if (touches(from, from) || touches(from + ZtVector3(0.1f, 0.1f, 0.1f), from) ||
            touches(from - ZtVector3(0.1f, 0.1f, 0.1f), from))
            continue;
        motion = to - from;
        f32 reference = -1.f;
        for (u32 k = 1; k <= 400 && reference < 0.f; ++k) {
            const f32 s = f32(k) / 400;
            if (!touches(from + motion * s, from)) continue;
            f32 lo = f32(k - 1) / 400, hi = s;
            for (int b = 0; b < 30; ++b) {
                const f32 mid = 0.5f * (lo + hi);
                (touches(from + motion * mid, from) ? hi : lo) = mid;
            }
            reference = hi;
        }
        const f32 start[4] = {from.x, from.y, from.z, 0.f};
        f32 target[4] = {to.x, to.y, to.z, 0.f};
        const f32 box[8] = {from.x - half.x, from.y - half.y, from.z - half.z, 0.f,
                            from.x + half.x, from.y + half.y, from.z + half.z, 0.f};
        sCollision::TriangleInfo out;
        const u32 code = mCollision->getBoxHit(target, start, box, &out, &mParam);
        const f32 length = motion.length();
        if (reference < 0.f) {
            // The cast's margin can meet a face the exact box only passes.
            if (code != 0) EXPECT_LT(out.mTime * length, length) << i;
            continue;
        }
        ++hits;
        ASSERT_NE(code, 0u) << i;
        // Never past the first contact, and within the margin of a face
        // where it stops (the margin along a grazing move can be long).
        EXPECT_LE(out.mTime, reference + 1e-4f) << i;
        EXPECT_TRUE(touches(from + motion * out.mTime, from, 0.1f)) << i;
        EXPECT_FALSE(touches(from + motion * out.mTime, from, -0.001f) && out.mTime > 0.f) << i;
    }
    EXPECT_GT(hits, randomShare(20));
}

namespace {

struct SweepJob {
    sCollision* collision;
    const std::vector<ZtVector4>* queries; // from, to pairs
    std::vector<f32>* times;               // one slot per query
    std::atomic<u32> next{0};
};

void runSweep(void* object) {
    auto* job = static_cast<SweepJob*>(object);
    const u32 q = job->next.fetch_add(1);
    const ZtVector4& a = (*job->queries)[2 * q];
    const ZtVector4& b = (*job->queries)[2 * q + 1];
    const f32 start[4] = {a.x, a.y, a.z, 0.f};
    f32 target[4] = {b.x, b.y, b.z, 0.f};
    const f32 sphere[4] = {a.x, a.y, a.z, 0.3f};
    sCollision::Param param;
    sCollision::TriangleInfo out;
    (*job->times)[q] = job->collision->getSphereHit(target, start, sphere, &out, &param) != 0 ? out.mTime : -1.f;
}

} // namespace

// Swept queries on the job threads find what they find on the main thread.
TEST_F(SweepFaceTest, JobThreadsSweepLikeTheMainThread) {
    MeshRef world = makeTestWorld();
    ASSERT_NE(mCollision->registerSbc(world.get()), sCollision::NONE);
    std::mt19937 rng(15);
    std::uniform_real_distribution<f32> coord(-6.f, 6.f);
    const u32 n = 200;
    std::vector<ZtVector4> queries;
    for (u32 i = 0; i < n; ++i) {
        queries.push_back({coord(rng), 2.5f + std::fabs(coord(rng)) * 0.2f, coord(rng), 0.f});
        queries.push_back({coord(rng), coord(rng) * 0.3f + 1.f, coord(rng), 0.f});
    }
    std::vector<f32> serial(n), parallel(n, -2.f);
    SweepJob job{mCollision, &queries, &serial};
    for (u32 i = 0; i < n; ++i) runSweep(&job);

    TestProcessor processor(16);
    mMain->setJobThreadNum(8);
    mMain->move();
    SweepJob threaded{mCollision, &queries, &parallel};
    for (u32 i = 0; i < n; ++i) ASSERT_TRUE(mMain->addJob(&threaded, &runSweep));
    mMain->flushJobs(0);
    u32 hits = 0;
    for (u32 i = 0; i < n; ++i) {
        EXPECT_EQ(parallel[i], serial[i]) << i;
        hits += serial[i] >= 0.f;
    }
    EXPECT_GT(hits, n / 10);
}
