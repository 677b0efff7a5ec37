#include "collision/dynamic/uDynamicSbc.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/geometry/ZtGeomAABB.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "tests/collision/dynamic/DscTestKit.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <map>
#include <random>
#include <set>

using namespace collisiontest;

namespace {

// A derived class the skinned-mesh list must refuse.
class DerivedDynamicSbc : public uDynamicSbc {
    ZT_OBJECT(DerivedDynamicSbc)
};

} // namespace

ZtDTIT<DerivedDynamicSbc> DerivedDynamicSbc::DTI("DerivedDynamicSbc", &uDynamicSbc::DTI, sizeof(DerivedDynamicSbc), 0,
                                                 0, 0);

namespace {

constexpr f32 EPS = 1e-4f;

class uDynamicSbcTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        dsctest::installAccess();
        std::mt19937 rng(7);
        std::uniform_real_distribution<f32> angle(-1.5f, 1.5f), shift(-3.f, 3.f);
        for (u32 b = 0; b < 3; ++b) {
            ZtMatrix m;
            m.setEulerXYZ(ZtVector3(angle(rng), angle(rng), angle(rng)), ZtVector3(shift(rng), shift(rng), shift(rng)));
            mModel.addJoint(10 + b, m);
        }
    }
    void TearDown() override {
        mUnits.clear();
        CollisionFixture::TearDown();
    }
    uDynamicSbc* make(const dsctest::Mesh& mesh) {
        auto data = std::make_unique<rDynamicSbc>();
        EXPECT_TRUE(dsctest::load(*data, mesh.write()));
        auto unit = std::make_unique<uDynamicSbc>();
        unit->setBeFlag(cUnit::STATE_ACTIVE);
        unit->setMoveFlag(true);
        unit->setOwner(&mModel, data.get());
        mData.push_back(std::move(data));
        mUnits.push_back(std::move(unit));
        return mUnits.back().get();
    }
    // p . B . J for one influence, the way the format describes it.
    ZtVector4 skinOne(const rDynamicSbc& data, u32 v, u32 k) {
        const u8 bone = data.getBoneIndex(v, k);
        u32 joint = 0;
        for (u32 j = 0; j < 256; ++j)
            if (data.jointToBone[j] == bone) joint = j;
        const ZtMatrix bj = data.bones[bone].mMatrix * mModel.joints[mModel.table[joint]];
        return bj.transform(data.bindPositions[v]);
    }

    dsctest::TestModel mModel;
    std::vector<std::unique_ptr<rDynamicSbc>> mData;
    std::vector<std::unique_ptr<uDynamicSbc>> mUnits;
};

TEST_F(uDynamicSbcTest, SkinnedVerticesAreTheWeightedSumUpToTheFirstZeroWeight) {
    dsctest::Mesh mesh = dsctest::makeGrid(4, 3, 2);
    // Vertex 7: second weight zero, third not: the first bone alone.
    mesh.vertices[7].weight[1] = 0.f;
    mesh.vertices[7].weight[2] = 0.5f;
    mesh.vertices[7].bone[2] = 2;
    // Vertex 8: three influences.
    mesh.vertices[8].weight[0] = 0.5f, mesh.vertices[8].weight[1] = 0.3f, mesh.vertices[8].weight[2] = 0.2f;
    mesh.vertices[8].bone[2] = 2;
    uDynamicSbc* unit = make(mesh);
    unit->mFlgMultiThread = false;
    unit->refresh();
    const rDynamicSbc& data = *unit->getStaticData();
    for (u32 v = 0; v < data.vertexCount; ++v) {
        SCOPED_TRACE(v);
        const ZtVector4& w = data.boneWeights[v];
        const f32 weights[4] = {w.x, w.y, w.z, w.w};
        ZtVector4 expect;
        for (u32 k = 0; k < 4; ++k) {
            if (k > 0 && weights[k] == 0.f) break;
            expect = expect + skinOne(data, v, k) * weights[k];
        }
        const ZtVector4& got = unit->getVertices()[v];
        EXPECT_NEAR(got.x, expect.x, EPS);
        EXPECT_NEAR(got.y, expect.y, EPS);
        EXPECT_NEAR(got.z, expect.z, EPS);
        EXPECT_EQ(got.w, 0.f);
    }
}

TEST_F(uDynamicSbcTest, JobsSkinTheSameVerticesAsTheSerialPath) {
    const dsctest::Mesh mesh = dsctest::makeGrid(5, 3, 1);
    uDynamicSbc* serial = make(mesh);
    uDynamicSbc* jobs = make(mesh);
    serial->mFlgMultiThread = false;
    serial->refresh();
    jobs->mFlgMultiThread = true;
    jobs->refresh();
    for (u32 v = 0; v < 36; ++v) EXPECT_EQ(jobs->getVertices()[v], serial->getVertices()[v]);
    EXPECT_EQ(jobs->getBounds().maxpos.x, serial->getBounds().maxpos.x);
}

TEST_F(uDynamicSbcTest, ChunkBoxesAndBoundsAgainstBruteForce) {
    dsctest::Mesh mesh = dsctest::makeGrid(23, 3, 1); // 1058 triangles
    mesh.parts.resize(2);
    mesh.parts[0] = {4, {}};
    mesh.parts[1] = {9, {}};
    for (u32 t = 0; t < 1000; ++t) mesh.parts[0].entries.push_back(t);
    for (u32 t = 0; t < 1001; ++t) mesh.parts[1].entries.push_back(1057 - t);
    uDynamicSbc* unit = make(mesh);
    unit->mFlgMultiThread = false;
    unit->refresh();
    ASSERT_EQ(unit->getPartRuntimeNum(), 2u);
    EXPECT_EQ(unit->getPartRuntime(0).mChunkNum, 1u);
    ASSERT_EQ(unit->getPartRuntime(1).mChunkNum, 4u);
    const u32 sizes[4] = {250, 250, 250, 251};
    const ZtVector4* v = unit->getVertices();
    const rDynamicSbc& data = *unit->getStaticData();
    f32 lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (u32 p = 0; p < 2; ++p)
        for (u32 c = 0; c < unit->getPartRuntime(p).mChunkNum; ++c) {
            const uDynamicSbc::Chunk& chunk = unit->getPartRuntime(p).mChunks[c];
            if (p == 1) EXPECT_EQ(chunk.mNum, sizes[c]);
            f32 clo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, chi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            for (u32 i = 0; i < chunk.mNum; ++i) {
                const auto& t = data.triangles[data.parts[p].mEntries[chunk.mFirst + i]];
                for (u16 k : t.mVertex) {
                    const f32 xyz[3] = {v[k].x, v[k].y, v[k].z};
                    for (u32 a = 0; a < 3; ++a) {
                        clo[a] = std::min(clo[a], xyz[a] - 1.f);
                        chi[a] = std::max(chi[a], xyz[a] + 1.f);
                    }
                }
            }
            for (u32 a = 0; a < 3; ++a) {
                EXPECT_NEAR(chunk.mpTree->mBounds.mMin[a], clo[a], EPS);
                EXPECT_NEAR(chunk.mpTree->mBounds.mMax[a], chi[a], EPS);
                lo[a] = std::min(lo[a], clo[a]);
                hi[a] = std::max(hi[a], chi[a]);
            }
        }
    EXPECT_NEAR(unit->getBounds().minpos.x, lo[0], EPS);
    EXPECT_NEAR(unit->getBounds().maxpos.y, hi[1], EPS);

    // The owner hides part number 9: after move it is neither refitted nor
    // counted.
    mModel.disp[9] = false;
    unit->move();
    EXPECT_FALSE(unit->isPartActive(9));
    const f32 before = unit->getPartRuntime(1).mChunks[0].mpTree->mBounds.mMin[0];
    mModel.joints[0].setRow(3, ZtVector4(500, 0, 0, 1));
    unit->refresh();
    EXPECT_EQ(unit->getPartRuntime(1).mChunks[0].mpTree->mBounds.mMin[0], before);
    EXPECT_NEAR(unit->getBounds().minpos.x, unit->getPartRuntime(0).mChunks[0].mpTree->mBounds.mMin[0], EPS);
}

TEST_F(uDynamicSbcTest, UnfilledBoneSlotsStartCleared) {
    dsctest::Mesh mesh = dsctest::makeGrid(1, 3, 1);
    mesh.jointToBone[12] = 0xFF; // bone 2 has no joint
    mesh.vertices[0].bone[0] = 2;
    mesh.vertices[0].weight[0] = 1.f;
    mesh.vertices[0].weight[1] = 0.f;
    uDynamicSbc* unit = make(mesh);
    unit->mFlgMultiThread = false;
    unit->refresh();
    const uDynamicSbc::SkinMatrix& m = unit->getSkinMatrices()[2];
    for (const auto& row : m.m)
        for (f32 f : row) EXPECT_EQ(f, 0.f);
    EXPECT_EQ(unit->getVertices()[0], ZtVector4());
}

TEST_F(uDynamicSbcTest, GroupPropertyAndKill) {
    uDynamicSbc* unit = make(dsctest::makeGrid(1, 1, 1));
    ZtPropertyList list;
    unit->registerProperties(&list);
    ZtProperty* group = list.find("mSbcGroup");
    ASSERT_NE(group, nullptr);
    group->setU32(5);
    EXPECT_EQ(unit->getFilter().mScrGroupIndex, 5u);
    EXPECT_EQ(unit->getFilter().mScrGroup, 0x20u);
    group->setU32(40);
    EXPECT_EQ(unit->getFilter().mScrGroup, 1u);
    EXPECT_EQ(group->getU32(), 40u);

    unit->setFix(true);
    unit->kill();
    EXPECT_EQ(unit->getBeFlag(), u32(cUnit::STATE_ACTIVE));
    EXPECT_EQ(unit->getStaticData(), nullptr) << "the runtime goes in any case";
    EXPECT_EQ(unit->getPartRuntimeNum(), 0u);
}

TEST_F(uDynamicSbcTest, TheListRegistersExactlyTheSkinnedMeshClass) {
    sCollision::cSbcSkinMesh& list = mCollision->getSkinMeshList();
    DerivedDynamicSbc derived;
    EXPECT_EQ(list.regist(&derived), nullptr);

    uDynamicSbc* unit = make(dsctest::makeGrid(2, 2, 1));
    ASSERT_NE(unit->getRegisterInfo(), nullptr);
    // Binding again lets the first runtime and registration go.
    unit->setOwner(&mModel, mData.back().get());
    mMain->setJobThreadNum(1);
    mCollision->move();
    EXPECT_EQ(list.getRegistNum(), 1u);
    EXPECT_EQ(list.getTree().getLeafNum(), 1u);
    EXPECT_FALSE(unit->mFlgMultiThread) << "one job thread: the serial pass";
    EXPECT_TRUE(unit->isReady());
    mMain->setJobThreadNum(2);
    if (mMain->getJobThreadNum() == 2) {
        mCollision->move();
        EXPECT_TRUE(unit->mFlgMultiThread) << "several job threads: the three passes";
    }

    // Not moving: no leaf for a new unit until it is.
    uDynamicSbc* idle = make(dsctest::makeGrid(2, 2, 1));
    idle->setMoveFlag(false);
    mCollision->move();
    EXPECT_EQ(list.getTree().getLeafNum(), 1u);
    idle->setMoveFlag(true);
    mCollision->move();
    EXPECT_EQ(list.getTree().getLeafNum(), 2u);

    unit->releaseRuntime();
    mCollision->move();
    EXPECT_EQ(list.getRegistNum(), 1u);
    EXPECT_EQ(list.getTree().getLeafNum(), 1u);
    EXPECT_EQ(list.getRegistered(0)->getUnit(), idle);
}

// Every triangle whose box (widened by 1) meets the query box reaches the
// face callback once, through the filters.
TEST_F(uDynamicSbcTest, TraversalMatchesAnEnumerationOfTheTriangles) {
    std::vector<uDynamicSbc*> units;
    for (u32 i = 0; i < 4; ++i) {
        dsctest::Mesh mesh = dsctest::makeGrid(6 + i, 3, 2);
        uDynamicSbc* u = make(mesh);
        u->setSbcGroup(i % 2);
        u->setSbcType(1u << (i % 3));
        units.push_back(u);
    }
    mCollision->move();
    // Part number 3 of every unit goes off after its trees were built: it
    // keeps them, but queries pass it by.
    mModel.disp[3] = false;
    for (uDynamicSbc* u : units) u->move();
    mCollision->move();
    std::mt19937 rng(99);
    std::uniform_real_distribution<f32> pos(-8.f, 8.f), size(0.2f, 3.f);
    struct Seen {
        std::map<std::tuple<const void*, u32>, u32> faces;
        static u32 onFace(nCollisionRecord::SbcInfo* hit, void* user) {
            ++static_cast<Seen*>(user)->faces[{hit->mpOwner, hit->mFaceNo}];
            return 1;
        }
    };
    for (int q = 0; q < 200; ++q) {
        SCOPED_TRACE(q);
        sCollision::Param param;
        param.mGroupMask = 1 + rng() % 3;
        param.mAttrMask = rng() % 8;
        param.mCheckMask = rng() % 2 ? 0x3FFFFFFFu : 0x11u;
        const uDynamicSbc* excluded = nullptr;
        if (rng() % 4 == 0) {
            excluded = units[rng() % units.size()];
            param.mIgnoreKind = sCollision::Param::IGNORE_SKIN;
            param.mpIgnoreObject = const_cast<uDynamicSbc*>(excluded);
        }
        const ZtVector3 c(pos(rng), pos(rng), pos(rng));
        const f32 r = size(rng);
        ZtGeomAABB query;
        query.mAABB = ZtAABB{c - ZtVector3(r, r, r), c + ZtVector3(r, r, r)};
        Seen seen;
        sCollision::QueryContext work(mCollision, &param);
        work.mpUser = &seen;
        work.callbacks().mpFace = &Seen::onFace;
        mCollision->traverse(&query, &work);

        std::set<std::tuple<const void*, u32>> expected;
        for (const uDynamicSbc* u : units) {
            if (u == excluded || !u->getFilter().isSelected(param.mAttrMask, param.mGroupMask)) continue;
            const rDynamicSbc& data = *u->getStaticData();
            for (const rDynamicSbc::Part& part : data.parts) {
                if (!u->isPartActive(part.mId)) continue;
                for (u32 t : part.mEntries) {
                    const auto& tri = data.triangles[t];
                    const u32 attr = data.triangleAttributes[tri.mAttribute].mWord[0];
                    if (!mCollision->isFilterMatch(param.mCheckMask, &attr)) continue;
                    bool meets = true;
                    for (u32 a = 0; a < 3; ++a) {
                        f32 mn = FLT_MAX, mx = -FLT_MAX;
                        for (u16 k : tri.mVertex) {
                            const ZtVector4& p = u->getVertices()[k];
                            const f32 x = a == 0 ? p.x : a == 1 ? p.y : p.z;
                            mn = std::min(mn, x - 1.f);
                            mx = std::max(mx, x + 1.f);
                        }
                        const f32 qmn = a == 0 ? query.mAABB.minpos.x : a == 1 ? query.mAABB.minpos.y : query.mAABB.minpos.z;
                        const f32 qmx = a == 0 ? query.mAABB.maxpos.x : a == 1 ? query.mAABB.maxpos.y : query.mAABB.maxpos.z;
                        meets = meets && mn <= qmx && qmn <= mx;
                    }
                    if (meets) expected.insert({static_cast<const void*>(static_cast<const cUnit*>(u)), t});
                }
            }
        }
        std::set<std::tuple<const void*, u32>> got;
        for (const auto& [key, n] : seen.faces) {
            EXPECT_EQ(n, 1u);
            got.insert(key);
        }
        EXPECT_EQ(got, expected);
    }
}

} // namespace

#include <thread>

namespace {

TEST(cSbcSkinMesh, RequestsFromUnregisteredThreadsShareALockedQueue) {
    constexpr u32 THREADS = 6, EACH = 30;
    std::vector<std::unique_ptr<uDynamicSbc>> units;
    for (u32 i = 0; i < THREADS * EACH; ++i) units.push_back(std::make_unique<uDynamicSbc>());
    nSbcRegistry::cSbcSkinMesh list;
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (u32 i = 0; i < EACH; ++i) list.regist(units[t * EACH + i].get());
        });
    for (auto& th : threads) th.join();
    list.applyRegist();
    EXPECT_EQ(list.getRegistNum(), THREADS * EACH);
    for (u32 i = 0; i < list.getRegistNum(); ++i) list.unregist(list.getRegistered(i));
    list.applyUnregist();
    EXPECT_EQ(list.getRegistNum(), 0u);
}

} // namespace

namespace {

TEST_F(uDynamicSbcTest, CandidateListsRetestSkinnedTrianglesAndScrollUnits) {
    uDynamicSbc* unit = make(dsctest::makeGrid(2, 1, 1)); // part id 0, attributes 0x11 / 0x22
    uScrollCollisionGeometry scroll;
    scroll.setBeFlag(cUnit::STATE_ACTIVE);
    scroll.setMoveFlag(true);
    mCollision->move();
    struct Log {
        std::vector<u32> faces;
        u32 units = 0, setups = 0;
        static u32 onFace(nCollisionRecord::SbcInfo* hit, void* user) {
            static_cast<Log*>(user)->faces.push_back(hit->mFaceNo);
            return 1;
        }
        static u32 onUnit(const ZtGeometry*, nCollisionQuery::QueryContext*, void*, void* user) {
            ++static_cast<Log*>(user)->units;
            return 1;
        }
        static u32 onSetup(ZtGeometry*, nCollisionRecord::SbcInfo*, void* user) {
            ++static_cast<Log*>(user)->setups;
            return 0;
        }
    };
    std::vector<nCollisionRecord::SbcInfoBase> records(4);
    for (u32 i = 0; i < 3; ++i) {
        records[i].mpOwner = unit;
        records[i].mbOwner = 1;
        records[i].mFaceNo = i; // triangles 0, 1 (attribute 0x11), 2 (0x22)
    }
    records[3].mpScr = &scroll;
    sCollision::CandidateList list;
    list.mpRecords = records.data();
    list.mNum = u32(records.size());
    ZtGeomAABB box;
    box.mAABB = ZtAABB{ZtVector3(-100, -100, -100), ZtVector3(100, 100, 100)};
    struct Case {
        u32 typeMask;
        bool dead;
        std::vector<u32> faces;
        u32 result;
    };
    for (const Case& c : {Case{0x11, false, {0, 1}, 0x21}, Case{0x22, false, {2}, 0x21}, Case{0x11, true, {}, 0x20}}) {
        SCOPED_TRACE(c.typeMask);
        sCollision::Param param;
        param.mAttrMask = c.typeMask;
        unit->setSbcType(0xFFFFFFFF);
        Log log;
        sCollision::QueryContext work(mCollision, &param);
        work.mpUser = &log;
        work.mpCandidates = &list;
        work.callbacks().mpFace = &Log::onFace;
        work.callbacks().mpScroll = &Log::onUnit;
        work.callbacks().mpSetupWorld = &Log::onSetup;
        if (c.dead) unit->setBeFlag(cUnit::STATE_KILL);
        EXPECT_EQ(mCollision->traverseCandidates(&box, &work), c.result);
        EXPECT_EQ(log.faces, c.faces);
        EXPECT_EQ(log.units, 1u);
        // One set-up per unit met (the scroll unit has no placement).
        EXPECT_EQ(log.setups, c.dead ? 1u : 2u);
    }
}

} // namespace
