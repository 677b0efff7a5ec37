#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "collision/physics/ContactGeneration.h"
#include "runtime/cUnit.h"
#include "tests/RandomCases.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/runtime/TestProcessor.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <random>

using namespace collisiontest;

namespace {

class sCollisionQueryTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWorld = makeTestWorld();
        mIndex = mCollision->registerSbc(mWorld.get());
        ASSERT_NE(mIndex, sCollision::NONE);
        // The whole world raised by 1: a still move matrix files it in the
        // still tree, so queries meet it in its own frame.
        const ZtMatrix at = translation(0.f, 1.f, 0.f);
        ASSERT_TRUE(mCollision->setSbcMatrixNow(mIndex, &at.m[0][0], 1));
    }

    struct Face {
        ZtVector3 a, b, c, n;
        u32 part, face, attr;
    };
    // Every face in world space, for the brute-force references.
    std::vector<Face> worldFaces() {
        std::vector<Face> out;
        const sCollision::Sbc* sbc = mCollision->getSbc(mIndex);
        for (u32 p = 0; p < mWorld->getGroupNum(); ++p) {
            const sCollision::Parts* part = sbc->getPart(p);
            const ZtMatrix& m = part->mMoveMatrix.isSet() ? *part->mMoveMatrix.getCurrent()
                                                          : *sbc->mMoveMatrix.getCurrent();
            const rCollision::Group& g = mWorld->mpGroups[p];
            for (u32 l = 0; l < g.mLeafNum; ++l) {
                const rCollision::Triangle& t = mWorld->mpTriangles[g.mFirstTriangle + l];
                for (u16 f : t.mFace) {
                    if (f == rCollision::NO_FACE) continue;
                    const rCollision::Face& face = mWorld->mpFaces[g.mFirstFace + f];
                    auto w = [&](u16 v) {
                        const f32* q = mWorld->mpVertices[g.mFirstVertex + v].mPos;
                        const ZtVector4 r = m.transform({q[0], q[1], q[2], 1.f});
                        return ZtVector3(r.x, r.y, r.z);
                    };
                    const ZtVector4 n = m.transform({face.mNormal[0], face.mNormal[1], face.mNormal[2], 0.f});
                    out.push_back({w(face.mVertex[0]), w(face.mVertex[1]), w(face.mVertex[2]),
                                   ZtVector3(n.x, n.y, n.z), p, f, mWorld->mpAttributes[t.mAttribute].mWord[0]});
                }
            }
        }
        return out;
    }

    MeshRef mWorld;
    u32 mIndex = 0;
    sCollision::Param mParam;
};

TEST_F(sCollisionQueryTest, LineHitsMatchBruteForce) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<f32> coord(-8.f, 8.f);
    // Move the step on its own so the walk must use a part's own placement.
    const ZtMatrix stepAt = translation(-1.f, 1.5f, 2.f);
    ASSERT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, &stepAt.m[0][0], 0));
    const std::vector<Face> faces = worldFaces();
    int hits = 0;
    for (int i = 0; i < randomCases(3000); ++i) {
        const ZtVector4 p0(coord(rng), coord(rng) * 0.5f + 3.f, coord(rng), 0.f);
        const ZtVector4 p1(coord(rng), coord(rng) * 0.5f, coord(rng), 0.f);
        const f32 seg[8] = {p0.x, p0.y, p0.z, 0, p1.x, p1.y, p1.z, 0};
        // Reference: the nearest front-facing crossing inside a face.
        f32 bestT = 2.f;
        const Face* best = nullptr;
        const ZtVector3 q0(p0.x, p0.y, p0.z), d(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z);
        for (const Face& f : faces) {
            const f32 den = f.n.dot(d);
            ZtVector3 u = d;
            u.normalize();
            if (f.n.dot(u) > 0.f || std::fabs(f.n.dot(u)) < 1e-4f) continue;
            const f32 t = f.n.dot(f.a - q0) / den;
            if (t < 0.f || t > 1.f || t > bestT) continue;
            const ZtVector3 at = q0 + d * t;
            if (ZtCollision::classifyPointTriangle(&f.a, &f.b, &f.c, &at) != 0) continue;
            bestT = t;
            best = &f;
        }
        sCollision::TriangleInfo out;
        const u32 code = mCollision->getLineHit(seg, 0, &out, &mParam);
        if (best == nullptr) {
            EXPECT_EQ(code, 0u) << i;
            continue;
        }
        ++hits;
        ASSERT_NE(code, 0u) << i;
        EXPECT_EQ(out.mPartNo, best->part) << i;
        EXPECT_EQ(out.mFaceNo, best->face) << i;
        EXPECT_NEAR(out.mTime, bestT, 1e-4f) << i;
        const ZtVector3 at = q0 + d * bestT;
        EXPECT_NEAR(out.mPos.x, at.x, 1e-3f) << i;
        EXPECT_NEAR(out.mPos.y, at.y, 1e-3f) << i;
        EXPECT_NEAR(out.mNormal.y, best->n.y, 1e-5f) << i;
        EXPECT_NEAR(out.mPlane.w, -best->n.dot(at), 1e-3f) << i;
        const f32 n[3] = {best->n.x, best->n.y, best->n.z};
        EXPECT_EQ(code, mCollision->classifySurfaceByAttribute(0, n, best->attr)) << i;
        EXPECT_TRUE(mCollision->checkLine(seg, &mParam)) << i;
    }
    EXPECT_GT(hits, randomShare(500));
}

TEST_F(sCollisionQueryTest, AStaticHitBecomesAPhysicsStageTriangle) {
    sCollision::TriangleInfo out;
    const f32 down[8] = {0.3f, 3, 0.3f, 0, 0.3f, 0.5f, 0.3f, 0};
    ASSERT_EQ(mCollision->getLineHit(down, 0, &out, &mParam), 1u);
    const nPhysics::StageFace face = nPhysics::StageFace::fromHit(out);
    ASSERT_TRUE(face.triangle);
    EXPECT_EQ(face.hit, &out);
    ZtVector4 a, b, c, n;
    out.getWorldTriangle(&a, &b, &c);
    out.getNormal(&n);
    EXPECT_EQ(face.a.x, a.x);
    EXPECT_EQ(face.b.y, b.y);
    EXPECT_EQ(face.c.z, c.z);
    EXPECT_NEAR(face.normal.y, 1.f, 1e-6f);
    EXPECT_EQ(face.flags, u32(nPhysics::StageFace::TRIANGLE_ALL_REGIONS));
    // A record without a triangle gives no face.
    EXPECT_FALSE(nPhysics::StageFace::fromHit(sCollision::TriangleInfo()).triangle);
}

TEST_F(sCollisionQueryTest, LineEdgeCases) {
    sCollision::TriangleInfo out;
    out.mFaceNo = 99;
    const f32 inPlane[8] = {-3, 1, 0, 0, 3, 1, 0.5f, 0}; // lies in the floor
    EXPECT_EQ(mCollision->getLineHit(inPlane, 0, &out, &mParam), 0u);
    EXPECT_EQ(out.mFaceNo, 99u) << "untouched without a hit";
    const f32 fromBelow[8] = {0, 0.5f, 0, 0, 0, 1.5f, 0, 0};
    EXPECT_EQ(mCollision->getLineHit(fromBelow, 0, &out, &mParam), 0u) << "the floor is met from behind";
    EXPECT_FALSE(mCollision->checkLine(fromBelow, &mParam));
    const f32 endsOnFloor[8] = {0.3f, 3, 0.3f, 0, 0.3f, 1, 0.3f, 0};
    EXPECT_EQ(mCollision->getLineHit(endsOnFloor, 0, &out, &mParam), 1u) << "t = 1 hits";
    EXPECT_TRUE(mCollision->checkLine(endsOnFloor, &mParam));
    const f32 ceiling[8] = {0.3f, 3, 0.3f, 0, 0.3f, 6, 0.3f, 0};
    EXPECT_EQ(mCollision->getLineHit(ceiling, 0, &out, &mParam), 8u);
    const f32 wall[8] = {6, 2, 0, 0, 4, 2, 0, 0};
    EXPECT_EQ(mCollision->getLineHit(wall, 0, &out, &mParam), 4u);
    const f32 slope[8] = {-3, 5, 0, 0, -3, 0, 0, 0};
    EXPECT_EQ(mCollision->getLineHit(slope, 0, &out, &mParam), 1u) << "45° lies within the 60° floor angle";
    mCollision->setFloorAngle(30.f);
    EXPECT_EQ(mCollision->getLineHit(slope, 0, &out, &mParam), 2u);
    mCollision->mForceFloorAttr = 1u << 2;
    EXPECT_EQ(mCollision->getLineHit(slope, 0, &out, &mParam), 0x81u);
}

TEST_F(sCollisionQueryTest, SphereAndCapsuleMatchBruteForce) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> coord(-7.f, 7.f);
    std::uniform_real_distribution<f32> radius(0.1f, 1.5f);
    const std::vector<Face> faces = worldFaces();
    int hits = 0;
    for (int i = 0; i < randomCases(2000); ++i) {
        const f32 s[4] = {coord(rng), coord(rng) * 0.5f + 2.f, coord(rng), radius(rng)};
        const f32 c[9] = {s[0], s[1], s[2], 0, s[0] + coord(rng) * 0.3f, s[1] + coord(rng) * 0.3f, s[2], 0, s[3]};
        bool sphereRef = false, capsuleRef = false;
        for (const Face& f : faces) {
            const ZtTriangle t{f.a, f.b, f.c};
            ZtSphere sp;
            sp.pos = ZtVector3(s[0], s[1], s[2]);
            sp.r = s[3];
            const ZtCapsule cap{ZtVector3(c[0], c[1], c[2]), ZtVector3(c[4], c[5], c[6]), c[8]};
            sphereRef = sphereRef || ZtCollision::testTriangleSphere(&t, &sp);
            capsuleRef = capsuleRef || ZtCollision::testTriangleCapsule(&t, &cap);
        }
        hits += sphereRef;
        ASSERT_EQ(mCollision->checkSphere(s, &mParam), sphereRef) << i;
        ASSERT_EQ(mCollision->checkCapsule(c, &mParam), capsuleRef) << i;
    }
    EXPECT_GT(hits, randomShare(100));
}

// Filters, as one table: the probe is a segment straight down onto the floor.
TEST_F(sCollisionQueryTest, FiltersDecideWhatIsHit) {
    cUnit owner;
    int seen = 0;
    const struct {
        const char* what;
        std::function<void(sCollision::Param&, sCollision::Sbc&)> set;
        bool hit;
    } cases[] = {
        {"defaults", [](auto&, auto&) {}, true},
        {"type mask misses", [](auto& p, auto& s) { s.mFilter.mScrType = 0x3FFFFFFF, p.mAttrMask = 0x40000000; }, false},
        {"type mask meets", [](auto& p, auto& s) { s.mFilter.mScrType = 0x40000000, p.mAttrMask = 0x40000000; }, true},
        {"group mask misses", [](auto&, auto& s) { s.setGroup(4); }, false},
        {"group mask meets", [](auto& p, auto& s) { s.setGroup(4), p.setFilter(0x7FFFFFFF, 0x3FFFFFFF, 4, 1); }, true},
        {"group bit without its tree", [](auto& p, auto& s) { s.mFilter.mScrGroup = 4, p.setFilter(0x7FFFFFFF, 0x3FFFFFFF, 4, 1); }, false},
        {"group tree not walked", [](auto& p, auto&) { p.mGroupMask = 2; }, false},
        {"check mask misses", [](auto& p, auto&) { p.mCheckMask = 0x2; }, false},
        {"check mask inverted", [](auto& p, auto&) { p.mCheckMask = 0x40000002; }, true},
        {"check mask inverted meets", [](auto& p, auto&) { p.mCheckMask = 0x40000001; }, false},
        {"ignored unit", [&](auto& p, auto& s) { s.mOwnerId = uintptr_t(&owner), p.setIgnoreUnit(&owner); }, false},
        {"other unit ignored", [&](auto& p, auto& s) { s.mOwnerId = uintptr_t(&owner), p.setIgnoreUnit(nullptr); }, true},
        {"no owner never ignored", [&](auto& p, auto&) { p.setIgnoreUnit(nullptr); }, true},
        {"ignored collider", [](auto& p, auto& s) { p.mIgnoreKind = 1, p.mpIgnoreObject = &s; }, false},
        {"ignored part", [](auto& p, auto& s) { p.mIgnoreKind = 1, p.mpIgnorePart = s.getPart(0); }, false},
        {"static collision not searched", [](auto& p, auto&) { p.mTargetMask = 3; }, false},
        {"still needs bit 1", [](auto& p, auto&) { p.mTargetMask = 5; }, false},
        {"still admitted", [](auto& p, auto&) { p.mTargetMask = 6; }, true},
        {"moving needs bit 0", [](auto& p, auto& s) { s.mMoveMatrix.mFlgStop = false, p.mTargetMask = 6; }, false},
        {"moving admitted", [](auto& p, auto& s) { s.mMoveMatrix.mFlgStop = false, p.mTargetMask = 5; }, true},
        {"instance disabled", [](auto&, auto& s) { s.mActive = 0; }, false},
        {"part disabled", [](auto&, auto& s) { s.getPart(0)->mMovable = 0; }, false},
        {"face filter refuses", [&](auto& p, auto&) {
             p.mFaceFilter = {&owner, [](ZtObject*, const nCollisionRecord::SbcInfo*, void* u) {
                                  ++*static_cast<int*>(u);
                                  return false;
                              }, &seen};
         }, false},
    };
    const f32 down[8] = {0.3f, 3, 0.3f, 0, 0.3f, 0, 0.3f, 0};
    for (const auto& c : cases) {
        sCollision::Sbc& sbc = *mCollision->getSbc(mIndex);
        sCollision::Param p;
        c.set(p, sbc);
        sCollision::TriangleInfo out;
        const u32 code = mCollision->getLineHit(down, 0, &out, &p);
        EXPECT_EQ(code != 0 && out.mPartNo == 0, c.hit) << c.what;
        EXPECT_EQ(mCollision->checkLine(down, &p), c.hit) << c.what;
        sbc.setGroup(1);
        sbc.mFilter.mScrType = 0xFFFFFFFFu;
        sbc.mOwnerId = 0;
        sbc.mMoveMatrix.mFlgStop = true;
        sbc.mActive = 1;
        sbc.getPart(0)->mMovable = 1;
    }
    EXPECT_GT(seen, 0);
}

TEST_F(sCollisionQueryTest, HitCallbackHearsTheNearestHit) {
    struct Log {
        u32 part = 99, calls = 0;
    } log;
    ZtObject object;
    mParam.setHitCallback(&object, [](ZtObject*, nCollisionRecord::SbcInfo* hit, void* u) -> u32 {
        static_cast<Log*>(u)->part = hit->mPartNo;
        static_cast<Log*>(u)->calls++;
        return 0;
    }, &log);
    const f32 down[8] = {1.5f, 3, 0, 0, 1.5f, 0, 0, 0}; // the step lies above the floor
    EXPECT_EQ(mCollision->getLineHit(down, 0, nullptr, &mParam), 1u);
    EXPECT_EQ(log.part, 1u);
    EXPECT_EQ(log.calls, 1u);
    const f32 box[8] = {0, 0, 0, 0, 1, 1, 1, 0}, other[8] = {-1, 2, 0, 0, 0, 3, 5, 0};
    f32 u[8];
    sCollision::unionBox(u, box, other);
    EXPECT_EQ(u[0], -1.f);
    EXPECT_EQ(u[4], 1.f);
    EXPECT_EQ(u[5], 3.f);
    EXPECT_EQ(u[6], 5.f);
}

} // namespace

namespace {

struct QueryJob {
    sCollision* collision;
    u32 index;
    std::atomic<u32> floorHits{0};
    std::atomic<u32> reserved{0};
};

void queryAndReserve(void* object) {
    QueryJob* job = static_cast<QueryJob*>(object);
    sCollision::Param param;
    sCollision::TriangleInfo out;
    const f32 down[8] = {0.3f, 3, 0.3f, 0, 0.3f, 0, 0.3f, 0};
    if (job->collision->getLineHit(down, 0, &out, &param) == 1) job->floorHits.fetch_add(1);
    const ZtMatrix m = translation(0.f, 1.f, 0.f);
    if (job->collision->reserveSbcMove(job->index, &m.m[0][0], 0)) job->reserved.fetch_add(1);
}

TEST_F(sCollisionQueryTest, JobThreadsQueryWhileTheyReserve) {
    TestProcessor processor(16);
    mMain->setJobThreadNum(8);
    mMain->move();
    QueryJob job{mCollision, mIndex};
    for (u32 i = 0; i < 200; ++i) ASSERT_TRUE(mMain->addJob(&job, &queryAndReserve));
    mMain->flushJobs(0);
    EXPECT_EQ(job.floorHits.load(), 200u) << "queries see the last safe point";
    EXPECT_EQ(job.reserved.load(), 200u);
    mCollision->move();
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_MOVE), 0u);
}

} // namespace
