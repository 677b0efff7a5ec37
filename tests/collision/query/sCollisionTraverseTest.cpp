#include "framework/geometry/ZtGeomCylinder.h"
#include "tests/RandomCases.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <map>
#include <random>
#include <set>
#include <tuple>

using namespace collisiontest;

namespace {

using Key = std::tuple<u32, u32, u32, u32>; // entry, group, record, face

// Records every face callback (and whole-record callback) it hears.
struct Recorder {
    std::set<Key> faces;
    u32 faceCalls = 0, recordCalls = 0;
    static u32 onFace(nCollisionRecord::SbcInfo* hit, void* user) {
        auto* r = static_cast<Recorder*>(user);
        ++r->faceCalls;
        r->faces.insert({hit->mSbcNo, hit->mPartNo, hit->mLeafNo, hit->mFaceNo});
        return 1;
    }
    static u32 onRecord(nCollisionRecord::SbcInfo* hit, void* user) {
        static_cast<Recorder*>(user)->recordCalls++;
        return onFace(hit, user);
    }
};

struct Box3 {
    f32 mn[3], mx[3];
    bool overlaps(const Box3& o) const {
        for (int k = 0; k < 3; ++k)
            if (mn[k] > o.mx[k] || o.mn[k] > mx[k]) return false;
        return true;
    }
};

Box3 fromAABB(const ZtAABB& a) { return {{a.minpos.x, a.minpos.y, a.minpos.z}, {a.maxpos.x, a.maxpos.y, a.maxpos.z}}; }

// The box around `b` carried by each matrix.
Box3 carried(const Box3& b, std::initializer_list<const ZtMatrix*> ms) {
    Box3 out{{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
    for (const ZtMatrix* m : ms)
        for (u32 c = 0; c < 8; ++c) {
            const ZtVector4 p =
                m->transform({(c & 1) ? b.mx[0] : b.mn[0], (c & 2) ? b.mx[1] : b.mn[1], (c & 4) ? b.mx[2] : b.mn[2], 1.f});
            const f32 v[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) out.mn[k] = std::min(out.mn[k], v[k]), out.mx[k] = std::max(out.mx[k], v[k]);
        }
    return out;
}

bool filterMatch(u32 mask, u32 attr) {
    const bool overlap = (mask & attr & 0x3FFFFFFFu) != 0;
    return ((mask >> 30 & 1) == (attr >> 30 & 1)) ? overlap : !overlap;
}

sbctest::Mesh wavy(u32 groupKind) {
    sbctest::Mesh m = sbctest::makeMesh(4, 6);
    m.topKind = 1;
    m.groupKind = groupKind;
    return m;
}

class sCollisionTraverseTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWide4 = loadMesh(wavy(1));
        mWide2 = loadMesh(wavy(0));
        sbctest::Mesh grids = wavy(2);
        grids.topKind = 2;
        mGrids = loadMesh(grids);
        mEntries[0] = mCollision->registerSbc(mWide4.get());               // static
        mEntries[1] = mCollision->registerSbc(mWide2.get(), 0x2, 2);       // static, type 2, group 2
        mEntries[2] = mCollision->registerSbc(mWide4.get());               // still matrix
        mEntries[3] = mCollision->registerSbc(mWide2.get());               // moving matrix
        mEntries[4] = mCollision->registerSbc(mWide4.get(), 0xFFFFFFFFu, 5); // parts of its own
        mEntries[5] = mCollision->registerSbc(mGrids.get());               // static, grids
        const f32 pos[3] = {3.f, 0.5f, -2.f}, quat[4] = {0.f, 0.38268343f, 0.f, 0.92387953f}; // 45° about Y
        f32 turned[16];
        sCollision::makeQuatMatrix(turned, pos, quat);
        ASSERT_TRUE(mCollision->setSbcMatrixNow(mEntries[2], turned, 1));
        const ZtMatrix a = translation(1.f, 0.f, 1.f), b = translation(2.5f, 0.5f, 1.f);
        ASSERT_TRUE(mCollision->setSbcMatrixNow(mEntries[3], &a.m[0][0], 0));
        ASSERT_TRUE(mCollision->setSbcMatrixNow(mEntries[3], &b.m[0][0], 0));
        const ZtMatrix p1 = translation(0.f, 2.f, 0.f), p2a = translation(-3.f, 0.f, 0.f), p2b = translation(-2.f, 0.f, 1.f);
        ASSERT_TRUE(mCollision->setSbcPartMatrixNow(mEntries[4], 1, &p1.m[0][0], 1));
        ASSERT_TRUE(mCollision->setSbcPartMatrixNow(mEntries[4], 2, &p2a.m[0][0], 0));
        ASSERT_TRUE(mCollision->setSbcPartMatrixNow(mEntries[4], 2, &p2b.m[0][0], 0));
        ASSERT_EQ(mCollision->getSbc(mEntries[2])->mCategory, 0);
        ASSERT_EQ(mCollision->getSbc(mEntries[3])->mCategory, 1);
        ASSERT_EQ(mCollision->getSbc(mEntries[4])->getPart(1)->mCategory, 0);
        ASSERT_EQ(mCollision->getSbc(mEntries[4])->getPart(2)->mCategory, 1);
    }

    // The faces a box query must reach, by enumeration of every entry,
    // group, record and face with the traversal's rules.
    std::set<Key> expected(const Box3& query, const sCollision::Param& p) {
        std::set<Key> out;
        for (u32 e : mEntries) {
            const sCollision::Sbc* sbc = mCollision->getSbc(e);
            if (sbc->mActive == 0 || (sbc->mFilter.mScrType & p.mAttrMask) == 0 ||
                (sbc->mFilter.mScrGroup & p.mGroupMask) == 0)
                continue;
            if (sbc->mOwnerId != 0 && sbc->mOwnerId == uintptr_t(p.mpIgnoreUnit)) continue;
            if (p.mIgnoreKind == 1 && p.mpIgnoreObject == sbc) continue;
            if ((p.mTargetMask & 4) == 0) continue;
            const rCollision* mesh = sbc->mpMesh;
            for (u32 g = 0; g < mesh->getGroupNum(); ++g) {
                const sCollision::Parts* part = sbc->getPart(g);
                if (part->mMovable == 0 || (p.mIgnoreKind == 1 && p.mpIgnorePart == part)) continue;
                // The object whose frame the group lies in and the leaf that files it.
                const nCollision::cScrCollisionMoveMatrix& mm =
                    part->mMoveMatrix.isSet() ? part->mMoveMatrix : sbc->mMoveMatrix;
                const cDynamicBVHCollision::Node* leaf = part->mMoveMatrix.isSet() ? part->mpLeaf : sbc->mpLeaf;
                const u32 needed = mm.isStop() ? 2u : 1u;
                if ((p.mTargetMask & needed) == 0) continue;
                if (!fromAABB(leaf->mAABB).overlaps(query)) continue;
                Box3 local = query;
                if (mm.isSet()) local = carried(query, {mm.getInverse(0), mm.getInverse(2)});
                const rCollision::Group& group = mesh->mpGroups[g];
                for (u32 l = 0; l < group.mLeafNum; ++l) {
                    const rCollision::Triangle& t = mesh->mpTriangles[group.mFirstTriangle + l];
                    if (!filterMatch(p.mCheckMask, mesh->mpAttributes[t.mAttribute].mWord[0])) continue;
                    Box3 box{{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
                    for (u16 f : t.mFace) {
                        if (f == rCollision::NO_FACE) continue;
                        for (u16 v : mesh->mpFaces[group.mFirstFace + f].mVertex) {
                            const f32* q = mesh->mpVertices[group.mFirstVertex + v].mPos;
                            for (int k = 0; k < 3; ++k) box.mn[k] = std::min(box.mn[k], q[k]), box.mx[k] = std::max(box.mx[k], q[k]);
                        }
                    }
                    if (!box.overlaps(local)) continue;
                    for (u16 f : t.mFace)
                        if (f != rCollision::NO_FACE) out.insert({e, g, l, f});
                }
            }
        }
        return out;
    }

    MeshRef mWide4, mWide2, mGrids;
    u32 mEntries[6] = {};
};

// Random boxes and random filter records: the faces the callbacks hear are
// exactly those an enumeration with the filter rules gives.
TEST_F(sCollisionTraverseTest, BoxTraversalMatchesAnEnumeration) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<f32> pos(-4.f, 14.f), size(0.f, 4.f), y(-3.f, 3.f);
    const u32 targets[] = {15, 15, 7, 6, 5, 3, 4};
    const u32 groups[] = {0xFFFFFFFFu, 1, 4, 0x20, 0x21};
    const u32 checks[] = {0x3FFFFFFF, 0x10, 0x60, 0x40000010};
    const u32 types[] = {0xFFFFFFFFu, 0x2, 0x1};
    u32 total = 0;
    for (int i = 0; i < randomCases(600); ++i) {
        sCollision::Param p;
        p.mTargetMask = targets[rng() % 7];
        p.mGroupMask = groups[rng() % 5];
        p.mCheckMask = checks[rng() % 4];
        p.mAttrMask = types[rng() % 3];
        sCollision::Sbc* victim = mCollision->getSbc(mEntries[rng() % 6]);
        switch (rng() % 6) {
        case 0: p.mIgnoreKind = 1, p.mpIgnoreObject = victim; break;
        case 1: p.mIgnoreKind = 1, p.mpIgnorePart = victim->getPart(rng() % 4); break;
        case 2: victim->getPart(rng() % 4)->mMovable = 0; break;
        case 3: victim->mActive = 0; break;
        default: break;
        }
        const f32 x = pos(rng), z = pos(rng) * 0.7f, s = size(rng), h = y(rng);
        const Box3 query{{x, h, z}, {x + s, h + size(rng), z + s * 0.5f}};
        Recorder rec;
        sCollision::QueryContext work(mCollision, &p);
        work.mpUser = &rec;
        work.mCallbacks[0].mpFace = &Recorder::onFace;
        mCollision->traverseBox({query.mn[0], query.mn[1], query.mn[2], 0.f}, {query.mx[0], query.mx[1], query.mx[2], 0.f},
                                &work);
        const std::set<Key> want = expected(query, p);
        ASSERT_EQ(rec.faces, want) << "case " << i;
        EXPECT_EQ(rec.faceCalls, want.size()) << "each face once, case " << i;
        total += u32(want.size());
        victim->mActive = 1;
        for (u32 g = 0; g < 4; ++g) victim->getPart(g)->mMovable = 1;
    }
    EXPECT_GT(total, u32(randomShare(400)));
}

TEST_F(sCollisionTraverseTest, RecordsGoToTheWholeRecordCallbackOnce) {
    sCollision::Param p;
    p.mGroupMask = 1;
    Recorder rec;
    sCollision::QueryContext work(mCollision, &p);
    work.mpUser = &rec;
    work.mCallbacks[0].mpFace = &Recorder::onFace;
    work.mCallbacks[0].mpTriangle = &Recorder::onRecord;
    // Group 0 of entry 0 (static, tree 0): records 0 (two faces) and 1 (one).
    mCollision->traverseBox({0.f, -5.f, 0.f, 0.f}, {2.5f, 5.f, 0.5f, 0.f}, &work);
    std::set<Key> only0;
    for (const Key& k : rec.faces)
        if (std::get<0>(k) == mEntries[0] && std::get<1>(k) == 0) only0.insert(k);
    EXPECT_EQ(only0, (std::set<Key>{{mEntries[0], 0, 0, 0}, {mEntries[0], 0, 1, 2}}));
    EXPECT_GE(rec.recordCalls, 1u);
    EXPECT_EQ(rec.faceCalls - rec.recordCalls, u32(std::count_if(rec.faces.begin(), rec.faces.end(), [&](const Key& k) {
                  const sCollision::Sbc* s = mCollision->getSbc(std::get<0>(k));
                  const rCollision::Group& g = s->mpMesh->mpGroups[std::get<1>(k)];
                  return s->mpMesh->mpTriangles[g.mFirstTriangle + std::get<2>(k)].mFace[1] == rCollision::NO_FACE;
              })))
        << "single faces alone go to the face callback";

    // Without callbacks nothing is called; a missing callback counts as 0.
    Recorder none;
    sCollision::QueryContext quiet(mCollision, &p);
    quiet.mpUser = &none;
    quiet.mbCallbacks = 0;
    quiet.mCallbacks[0].mpFace = &Recorder::onFace;
    EXPECT_EQ(mCollision->traverseBox({0.f, -5.f, 0.f, 0.f}, {2.5f, 5.f, 0.5f, 0.f}, &quiet), 0u);
    EXPECT_EQ(none.faceCalls, 0u);
}

TEST_F(sCollisionTraverseTest, FirstHitStopsInsideEachStaticTree) {
    sCollision::Param p;
    p.mGroupMask = 1;
    p.mTargetMask = 6; // static and still: entries 0 and 2
    Recorder all, first;
    sCollision::QueryContext a(mCollision, &p), b(mCollision, &p);
    a.mpUser = &all;
    b.mpUser = &first;
    a.mCallbacks[0].mpFace = b.mCallbacks[0].mpFace = &Recorder::onFace;
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(-5.f, -5.f, -5.f);
    box.mAABB.maxpos = ZtVector3(20.f, 5.f, 20.f);
    EXPECT_EQ(mCollision->traverse(&box, &a), 1u);
    EXPECT_EQ(mCollision->traverseFirstHit(&box, &b), 1u);
    EXPECT_GT(all.faceCalls, 10u);
    EXPECT_LT(first.faceCalls, all.faceCalls);
    EXPECT_GE(first.faceCalls, 1u);
    EXPECT_EQ(b.mbFirstHit, 0u);
}

TEST_F(sCollisionTraverseTest, ShapesOutsideThePartsKindsReachNoPart) {
    sCollision::Param p;
    p.mGroupMask = 0xFFFFFFFFu;
    sCollision::QueryContext work(mCollision, &p);
    Recorder rec;
    work.mpUser = &rec;
    work.mCallbacks[0].mpFace = &Recorder::onFace;
    ZtGeomCylinder cylinder;
    cylinder.mCylinder.p0 = ZtVector3(-10.f, -10.f, -10.f);
    cylinder.mCylinder.p1 = ZtVector3(20.f, 10.f, 20.f);
    cylinder.mCylinder.r = 30.f;
    EXPECT_EQ(mCollision->traverseSbcParts(&cylinder, &work, 0, false), 0u);
    EXPECT_EQ(rec.faceCalls, 0u);
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(-10.f, -10.f, -10.f);
    box.mAABB.maxpos = ZtVector3(20.f, 10.f, 20.f);
    work.mpGeometry = &box;
    work.mQueryMin = {-10.f, -10.f, -10.f, 0.f};
    work.mQueryMax = {20.f, 10.f, 20.f, 0.f};
    EXPECT_EQ(mCollision->traverseSbcParts(&box, &work, 0, false), 1u);
    for (const Key& k : rec.faces) {
        EXPECT_EQ(std::get<0>(k), mEntries[4]);
        EXPECT_TRUE(std::get<1>(k) == 1 || std::get<1>(k) == 2);
    }
}

// Candidates re-test only their records; an overflowed list walks everything.
TEST_F(sCollisionTraverseTest, CandidatesAndHints) {
    sCollision::Param p;
    p.mGroupMask = 0xFFFFFFFFu;
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(-10.f, -10.f, -10.f);
    box.mAABB.maxpos = ZtVector3(20.f, 10.f, 20.f);
    sCollision::SbcInfoBase records[2];
    records[0].mSbcNo = mEntries[0], records[0].mPartNo = 1, records[0].mLeafNo = 2;
    records[1].mSbcNo = mEntries[4], records[1].mPartNo = 2, records[1].mLeafNo = 3;
    sCollision::CandidateList list{records, 2, 0};
    Recorder rec;
    sCollision::QueryContext work(mCollision, &p);
    work.mpUser = &rec;
    work.mCallbacks[0].mpFace = &Recorder::onFace;
    work.mpCandidates = &list;
    EXPECT_EQ(mCollision->traverseCandidates(&box, &work), 1u);
    EXPECT_EQ(rec.faces, (std::set<Key>{{mEntries[0], 1, 2, 3}, {mEntries[0], 1, 2, 4}, {mEntries[4], 2, 3, 5}}));
    list.mbOverflow = 1;
    Recorder everything;
    work.mpUser = &everything;
    mCollision->traverseCandidates(&box, &work);
    EXPECT_GT(everything.faces.size(), 50u);

    Recorder hinted;
    work.mpUser = &hinted;
    work.mpHint = &records[1];
    EXPECT_EQ(mCollision->traverseWithHint(&box, &work), 1u);
    EXPECT_EQ(hinted.faces, (std::set<Key>{{mEntries[4], 2, 3, 5}})) << "a hint that hits ends the query";
}

// ---- Query shape preparation ----

TEST_F(sCollisionTraverseTest, SweptBoxesAndTranslatedShapes) {
    ZtGeomSphere sphere;
    sphere.mSphere.pos = ZtVector3(1.f, 0.f, 0.f);
    sphere.mSphere.r = 0.5f;
    sCollision::ScrCollisionInfo info({0.f, 2.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}, &sphere, nullptr);
    const ZtGeomAABB* box = mCollision->getSweptQueryBox(&info, 1, false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mAABB.minpos, ZtVector3(0.5f, 1.5f, -0.5f)) << "no move: the sphere's box";
    EXPECT_EQ(box->mAABB.maxpos, ZtVector3(1.5f, 2.5f, 0.5f));
    EXPECT_EQ(box, mCollision->getPoolAABB(1, 0));
    EXPECT_EQ(mCollision->getSweptQueryBox(&info, 6, false), nullptr) << "operand past the banks";
    // A range box in the parameters widens an extended query's box.
    sCollision::Param range;
    range.mRegionKind = sCollision::Param::REGION_SEGMENT;
    range.mRegionSegment[0] = {-4.f, 2.f, 0.f, 0.f};
    range.mRegionSegment[1] = {1.f, 9.f, 0.f, 0.f};
    info.mpParam = &range;
    const ZtAABB wide = mCollision->getSweptQueryBox(&info, 1, true)->mAABB;
    EXPECT_EQ(wide.minpos, ZtVector3(-4.f, 1.5f, -0.5f));
    EXPECT_EQ(wide.maxpos, ZtVector3(1.5f, 9.f, 0.5f));
    EXPECT_EQ(mCollision->getSweptQueryBox(&info, 1, false)->mAABB.maxpos, ZtVector3(1.5f, 2.5f, 0.5f));
    info.mpParam = nullptr;

    ZtGeomCapsule c1, c2;
    c1.mCapsule = {ZtVector3(0, 0, 0), ZtVector3(1, 2, 3), 0.25f};
    c2.mCapsule = {ZtVector3(1, 2, 3), ZtVector3(0, 0, 0), 0.25f};
    sCollision::ScrCollisionInfo i1({0, 0, 0, 0}, {1, 0, 0, 0}, &c1, nullptr), i2({0, 0, 0, 0}, {1, 0, 0, 0}, &c2, nullptr);
    const ZtAABB b1 = mCollision->getSweptQueryBox(&i1, 2, false)->mAABB;
    const ZtAABB b2 = mCollision->getSweptQueryBox(&i2, 3, false)->mAABB;
    EXPECT_EQ(b1.minpos, b2.minpos);
    EXPECT_EQ(b1.maxpos, b2.maxpos);
    EXPECT_EQ(b1.maxpos, ZtVector3(2.25f, 2.25f, 3.25f));
    ZtGeomCylinder cylinder;
    sCollision::ScrCollisionInfo i3({0, 0, 0, 0}, {1, 0, 0, 0}, &cylinder, nullptr);
    EXPECT_EQ(mCollision->getSweptQueryBox(&i3, 1, false), nullptr);

    const f32 unit[4] = {0.f, 0.f, 0.f, 1.f};
    sCollision::setSphereQueryBox(unit, &info);
    EXPECT_NEAR(info.mBoxMin.x, -1.01f, 1e-6f);
    EXPECT_NEAR(info.mBoxMax.z, 1.01f, 1e-6f);
    EXPECT_EQ(info.mRadius, ZtVector4(1.f, 1.f, 1.f, 0.f));

    ZtGeomTriangle tri;
    tri.mTriangle = {ZtVector3(0, 0, 0), ZtVector3(1, 0, 0), ZtVector3(0, 1, 0)};
    const auto* moved = static_cast<const ZtGeomTriangle*>(mCollision->getTranslatedShape(&tri, 0, {1, 2, 3, 0}));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->mTriangle.p0, ZtVector3(1, 2, 3));
    EXPECT_EQ(moved->mTriangle.p1, ZtVector3(2, 2, 3));
    EXPECT_EQ(moved->mTriangle.p2, ZtVector3(1, 3, 3));
    ZtGeomOBB obb;
    obb.mOBB.coord = ZtMatrix::identity();
    obb.mOBB.coord.m[0][1] = 0.5f;
    obb.mOBB.extent = ZtVector3(1, 2, 3);
    const auto* o = static_cast<const ZtGeomOBB*>(mCollision->getTranslatedShape(&obb, 5, {1, 2, 3, 0}));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->mOBB.coord.getRow(3), ZtVector4(1, 2, 3, 1));
    EXPECT_EQ(o->mOBB.coord.getRow(0), ZtVector4(1, 0.5f, 0, 0)) << "only the translation row moves";
    EXPECT_EQ(o->mOBB.extent, ZtVector3(1, 2, 3));
    EXPECT_EQ(mCollision->getTranslatedShape(&obb, 6, {1, 2, 3, 0}), nullptr);
    EXPECT_EQ(mCollision->getTranslatedShape(&cylinder, 0, {1, 2, 3, 0}), nullptr);
}

// The object-frame set-ups carry the query into the frame of the end
// inverse matrix: origin with translation, move and shape offsets turned.
TEST_F(sCollisionTraverseTest, LocalSetupsUseTheInverseMatrix) {
    sCollision::SbcInfo hit;
    hit.setSbc(mEntries[2], 0, 2); // turned 45° about Y, at (3, 0.5, -2)
    ASSERT_EQ(hit.mbTransform, 1u);
    const ZtMatrix& inv = *hit.mpMatrix[1];
    ZtGeomSphere a, b;
    a.mSphere.pos = ZtVector3(1.f, 0.f, 0.f);
    a.mSphere.r = 0.5f;
    sCollision::ScrCollisionInfo info({3.f, 0.5f, -2.f, 0.f}, {1.f, 0.f, 0.f, 0.f}, &a, &b);
    ZtGeomAABB out;
    sCollision::setupSphereLocal(&out, &hit, &info);
    EXPECT_NEAR(info.mOrigin.x, 0.f, 1e-5f) << "the object's origin";
    EXPECT_NEAR(info.mOrigin.z, 0.f, 1e-5f);
    const ZtVector4 move = inv.transform({1.f, 0.f, 0.f, 0.f});
    EXPECT_NEAR(info.mMove.x, move.x, 1e-6f);
    EXPECT_NEAR(info.mMove.z, move.z, 1e-6f);
    EXPECT_NEAR(b.mSphere.pos.x, move.x, 1e-6f) << "the offset turns like the move";
    EXPECT_EQ(info.mpActiveOrigin, &info.mOrigin);
    EXPECT_EQ(info.mpActiveShape, &b);
    EXPECT_NEAR(out.mAABB.minpos.x, std::min(b.mSphere.pos.x, b.mSphere.pos.x + move.x) - 0.5f, 1e-5f);
    sCollision::setupSphereWorld(&out, &hit, &info);
    EXPECT_EQ(info.mpActiveOrigin, &info.mWorldOrigin);
    EXPECT_EQ(info.mpActiveShape, &a);
    EXPECT_EQ(out.mAABB.minpos, ZtVector3(3.5f, 0.f, -2.5f));
    EXPECT_EQ(out.mAABB.maxpos, ZtVector3(5.5f, 1.f, -1.5f));

    ZtGeomAABB boxA;
    ZtGeomOBB boxB;
    boxA.mAABB = {ZtVector3(-1, -1, -1), ZtVector3(1, 1, 1)};
    sCollision::ScrCollisionInfo binfo({3.f, 0.5f, -2.f, 0.f}, {0.f, 0.f, 0.f, 0.f}, &boxA, &boxB);
    sCollision::setupBoxLocal(&out, &hit, &binfo);
    EXPECT_EQ(boxB.mOBB.extent, ZtVector3(1, 1, 1));
    EXPECT_NEAR(boxB.mOBB.coord.m[0][0], inv.m[0][0], 1e-6f);
    // A unit cube turned by 45° spans sqrt(2) on X and Z around the origin.
    EXPECT_NEAR(out.mAABB.maxpos.x, 1.41421356f, 1e-5f);
    EXPECT_NEAR(out.mAABB.maxpos.y, 1.f, 1e-5f);
}

} // namespace
