#include "tests/collision/system/CollisionTestKit.h"
#include "tests/runtime/TestProcessor.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace collisiontest;

namespace {

class sCollisionReserveTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        const u32 ids[3] = {7, 7, 9};
        mMesh = makeMesh(3, ids);
        mIndex = mCollision->registerSbc(mMesh.get());
    }
    const sCollision::Parts& part(u32 p) { return *mCollision->getSbc(mIndex)->getPart(p); }
    ZtVector4 partAt(u32 p) { return part(p).mMoveMatrix.getCurrent()->getRow(3); }

    TestProcessor mProcessor{16};
    MeshRef mMesh;
    u32 mIndex = 0;
};

TEST_F(sCollisionReserveTest, AccessorsIgnoreBadIndexes) {
    for (u32 bad : {sCollision::NONE, 5u}) {
        mCollision->setSbcEnable(bad, 0);
        mCollision->setSbcType(bad, 4);
        mCollision->setSbcGroup(4, bad);
        EXPECT_EQ(mCollision->isSbcEnable(bad), 0u);
        EXPECT_EQ(mCollision->getSbcType(bad), 0u);
        EXPECT_EQ(mCollision->getSbcGroup(bad), 0u);
        EXPECT_EQ(mCollision->getSbcTreeNo(bad), 0u);
        f32 m[16];
        EXPECT_FALSE(mCollision->getPartMatrixById(bad, 7, m));
        EXPECT_FALSE(mCollision->moveSbcNow(bad, nullptr, 0));
        EXPECT_FALSE(mCollision->reserveSbcMoveReset(bad));
    }
    mCollision->setSbcType(mIndex, 0x10);
    mCollision->setSbcGroup(0x20, mIndex);
    mCollision->setSbcEnableAt(0, mIndex);
    EXPECT_EQ(mCollision->getSbcType(mIndex), 0x10u);
    EXPECT_EQ(mCollision->getSbcGroup(mIndex), 0x20u);
    EXPECT_EQ(mCollision->isSbcEnable(mIndex), 0u);
    mCollision->enableAllSbc();
    EXPECT_EQ(mCollision->isSbcEnable(mIndex), 1u);
    mCollision->disableAllSbc();
    EXPECT_EQ(mCollision->isSbcEnable(mIndex), 0u);
    f32 m[16];
    EXPECT_FALSE(mCollision->getPartMatrixById(mIndex, 7, nullptr));
    EXPECT_FALSE(mCollision->getPartMatrixById(mIndex, 8, m));
    EXPECT_TRUE(mCollision->getPartMatrixById(mIndex, 9, m));
}

TEST_F(sCollisionReserveTest, PartEnableReservationsNeedCapacityAndApplyAtMove) {
    EXPECT_FALSE(mCollision->reservePartsEnable(mIndex, 0, 0)) << "capacity 0 refuses";
    mCollision->setPartsEnableReserveCapacity(2);
    EXPECT_FALSE(mCollision->reservePartsEnable(mIndex, 3, 0)) << "part out of range";
    EXPECT_FALSE(mCollision->reservePartsEnable(sCollision::NONE, 0, 0));
    EXPECT_TRUE(mCollision->reservePartsEnable(mIndex, 2, 0));
    EXPECT_TRUE(mCollision->reservePartsEnableById(mIndex, 7, 0));
    EXPECT_FALSE(mCollision->reservePartsEnableById(mIndex, 9, 1)) << "the row is full";
    EXPECT_EQ(part(2).mMovable, 1u) << "nothing changes before the safe point";
    mCollision->move();
    for (u32 p = 0; p < 3; ++p) EXPECT_EQ(part(p).mMovable, 0u) << p;
    EXPECT_EQ(mCollision->getPartsEnableTotal(), 0u);
    EXPECT_EQ(mCollision->isPartsEnableById(mIndex, 7), 0u);
    EXPECT_TRUE(mCollision->reservePartsEnableById(mIndex, 7, 1)) << "the row is empty again";
    mCollision->move();
    EXPECT_EQ(mCollision->isPartsEnableById(mIndex, 7), 1u);
    EXPECT_EQ(part(2).mMovable, 0u);
}

TEST_F(sCollisionReserveTest, MoveChecks) {
    const ZtMatrix m = translation(1.f, 2.f, 3.f);
    EXPECT_FALSE(mCollision->reserveSbcPartMove(mIndex, 3, &m.m[0][0], 0)) << "part 3 of a 3-part mesh";
    EXPECT_FALSE(mCollision->reserveSbcPartMoveReset(mIndex, 1)) << "part 1 has no matrix";
    ASSERT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, &m.m[0][0], 0));
    EXPECT_TRUE(mCollision->reserveSbcPartMoveReset(mIndex, 1));
    EXPECT_EQ(mCollision->reserveSbcPartMoveById(mIndex, 42, &m.m[0][0], 0), 1u);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_PART_MOVE), 0u) << "no part carries id 42";
    EXPECT_EQ(mCollision->reserveSbcPartMoveById(mIndex, 7, &m.m[0][0], 0), 1u);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_PART_MOVE), 2u);
    mCollision->setSbcEnable(mIndex, 0);
    EXPECT_FALSE(mCollision->reserveSbcMove(mIndex, &m.m[0][0], 0)) << "disabled";
    EXPECT_FALSE(mCollision->reserveSbcPartMove(mIndex, 0, &m.m[0][0], 0)) << "disabled";
    EXPECT_EQ(mCollision->reserveSbcPartMoveById(mIndex, 7, &m.m[0][0], 0), 0u);

    const u32 bare = mCollision->registerSbc(static_cast<rCollision*>(nullptr));
    EXPECT_EQ(bare, sCollision::NONE);
    EXPECT_FALSE(mCollision->reserveSbcMove(bare, &m.m[0][0], 0)) << "no mesh";
    EXPECT_FALSE(mCollision->moveSbcNow(bare, &m.m[0][0], 0));
    EXPECT_EQ(mCollision->reserveSbcPartMoveById(bare, 7, &m.m[0][0], 0), 0u);
}

TEST_F(sCollisionReserveTest, MovesApplyBeforeResetsWhateverThePushOrder) {
    const ZtMatrix m = translation(5.f, 0.f, 0.f);
    const ZtMatrix identity = ZtMatrix::identity();
    ASSERT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, &identity.m[0][0], 1));
    ASSERT_TRUE(mCollision->reserveSbcPartMoveReset(mIndex, 1));
    ASSERT_TRUE(mCollision->reserveSbcPartMove(mIndex, 1, &m.m[0][0], 1));
    EXPECT_EQ(partAt(1), ZtVector4(0.f, 0.f, 0.f, 1.f));
    mCollision->move();
    EXPECT_FALSE(part(1).mMoveMatrix.isSet()) << "the reset came last";
    EXPECT_EQ(part(1).mpLeaf, nullptr);
    ASSERT_TRUE(mCollision->reserveSbcPartMove(mIndex, 1, &m.m[0][0], 1));
    mCollision->move();
    EXPECT_EQ(partAt(1), ZtVector4(5.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(part(1).mCategory, 0);
    for (u32 k = 0; k < sCollision::RESERVE_KIND_NUM; ++k) EXPECT_EQ(mCollision->getReserveTotal(k), 0u);
}

TEST_F(sCollisionReserveTest, WholeMovesAndImmediateForms) {
    const ZtMatrix t = translation(0.f, 9.f, 0.f);
    ASSERT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, &t.m[0][0], 0));
    const f32 pos[3] = {1.f, 2.f, 3.f};
    const f32 quat[4] = {0.f, 0.70710678f, 0.f, 0.70710678f}; // 90° about +Y
    ASSERT_TRUE(mCollision->reserveSbcMoveQuat(mIndex, pos, quat, 1));
    mCollision->move();
    const ZtMatrix* m = mCollision->getSbc(mIndex)->mMoveMatrix.getCurrent();
    EXPECT_EQ(m->getRow(3), ZtVector4(1.f, 2.f, 3.f, 1.f));
    EXPECT_NEAR(m->m[0][2], -1.f, 1e-6f) << "X axis turns onto -Z";
    EXPECT_NEAR(m->m[2][0], 1.f, 1e-6f);
    EXPECT_FALSE(part(1).mMoveMatrix.isSet()) << "a whole move takes the part back into the mesh";
    EXPECT_EQ(mCollision->getSbc(mIndex)->mCategory, 0);

    EXPECT_TRUE(mCollision->moveSbcNow(mIndex, nullptr, 0));
    EXPECT_FALSE(mCollision->getSbc(mIndex)->mMoveMatrix.isSet());
    EXPECT_EQ(mCollision->getSbc(mIndex)->mCategory, -1);
    EXPECT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, &t.m[0][0], 0));
    EXPECT_EQ(partAt(1), ZtVector4(0.f, 9.f, 0.f, 1.f));
    EXPECT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, nullptr, 0));
    EXPECT_FALSE(part(1).mMoveMatrix.isSet());
    EXPECT_FALSE(mCollision->moveSbcPartNow(mIndex, 0, nullptr, 0)) << "part 0 has no matrix";
    EXPECT_FALSE(mCollision->moveSbcPartNow(mIndex, 3, &t.m[0][0], 0));
}

// One frame of mixed requests, applied in the fixed order: part flags, part
// moves, unregistrations, registrations.
TEST_F(sCollisionReserveTest, OneFrameScriptGivesTreesAndBoxesByHand) {
    mCollision->setPartsEnableReserveCapacity(64);
    const u32 other = mCollision->registerSbc(mMesh.get(), 0xFFFFFFFFu, 3);
    const ZtMatrix up = translation(0.f, 5.f, 0.f);
    ASSERT_TRUE(mCollision->reservePartsEnable(mIndex, 2, 0));
    ASSERT_TRUE(mCollision->reserveSbcPartMove(mIndex, 0, &up.m[0][0], 0));
    ASSERT_TRUE(mCollision->reserveSbcPartMove(mIndex, 2, &up.m[0][0], 0)) << "refused only when applied";
    mCollision->reserveSbcRelease(other);
    u32 result = 99;
    ASSERT_TRUE(mCollision->reserveSbcRegist(mMesh.get(), &result, 0xFFFFFFFFu, 1));
    EXPECT_EQ(mMesh->getRefCount(), 4) << "the handle, two entries and the queued record";
    mCollision->move();

    EXPECT_EQ(result, other) << "the slot freed this frame is taken";
    EXPECT_EQ(mMesh->getRefCount(), 3);
    const sCollision::cSbcArrayBP& reg = mCollision->getSbcArray();
    using BP = sCollision::cSbcArrayBP;
    EXPECT_EQ(reg.tree(BP::SET_STATIC, 3).getLeafNum(), 0u);
    EXPECT_EQ(reg.tree(BP::SET_STATIC, 1).getLeafNum(), 1u);
    EXPECT_EQ(reg.tree(BP::SET_STATIC, 0).getLeafNum(), 1u) << "two of three parts stay in the mesh";
    ASSERT_EQ(reg.tree(BP::SET_STILL_PARTS, 0).getLeafNum(), 1u);
    EXPECT_FALSE(part(2).mMoveMatrix.isSet()) << "the flag landed before the move";
    // Group 0 is the quad (0..1, 0, 0..1), carried up by 5 and grown by 1.
    const ZtAABB& box = part(0).mpLeaf->mAABB;
    EXPECT_EQ(box.minpos, ZtVector3(-1.f, 4.f, -1.f));
    EXPECT_EQ(box.maxpos, ZtVector3(2.f, 6.f, 2.f));
}

TEST_F(sCollisionReserveTest, ReleaseHidesAtOnceAndFreesAtTheSafePoint) {
    mCollision->getSbc(mIndex)->mRefCount = 2;
    mCollision->reserveSbcRelease(mIndex);
    mCollision->reserveSbcRelease(mIndex);
    EXPECT_EQ(mCollision->isSbcEnable(mIndex), 0u);
    EXPECT_NE(mCollision->getSbc(mIndex), nullptr);
    mCollision->move();
    EXPECT_EQ(mCollision->getSbc(mIndex), nullptr);
    mCollision->reserveSbcRelease(mIndex); // gone: nothing is stored
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_RELEASE), 0u);
}

TEST_F(sCollisionReserveTest, ResetEmptiesEveryList) {
    const ZtMatrix m = translation(5.f, 0.f, 0.f);
    mCollision->setPartsEnableReserveCapacity(4);
    ASSERT_TRUE(mCollision->reservePartsEnable(mIndex, 0, 0));
    ASSERT_TRUE(mCollision->reserveSbcMove(mIndex, &m.m[0][0], 0));
    mCollision->reset();
    EXPECT_EQ(mCollision->getSbcNum(), 0u);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_MOVE), 0u);
    EXPECT_EQ(mCollision->getReserveCount(sCollision::RESERVE_MOVE, 0), 0u);
    EXPECT_EQ(mCollision->getPartsEnableTotal(), 0u);
    mCollision->move(); // nothing left that points at the freed instance
}

// Jobs reserve moves of one part from the main system's job threads; the
// records are applied slot by slot, each slot in push order, so the part
// ends at the last record of the highest slot that reserved.
struct JobState {
    sCollision* collision;
    u32 index;
    std::atomic<u32> pushed{0};
    u32 perSlot[sCollision::SLOT_NUM] = {};
};

void reserveJob(void* object) {
    JobState* s = static_cast<JobState*>(object);
    const u32 slot = getCurrentThreadSlot();
    const u32 seq = s->perSlot[slot]++; // only this slot's thread writes it
    const ZtMatrix m = translation(f32(slot), f32(seq), 0.f);
    if (s->collision->reserveSbcPartMove(s->index, 1, &m.m[0][0], 0)) s->pushed.fetch_add(1);
}

TEST_F(sCollisionReserveTest, JobThreadReservationsApplyInSlotAndPushOrder) {
    mMain->setJobThreadNum(8);
    mMain->move();
    JobState state{mCollision, mIndex};
    const u32 jobs = 400;
    for (u32 i = 0; i < jobs; ++i) ASSERT_TRUE(mMain->addJob(&state, &reserveJob));
    mMain->flushJobs(0);
    ASSERT_EQ(state.pushed.load(), jobs);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_PART_MOVE), jobs);
    u32 top = 0, stored = 0;
    for (u32 s = 0; s < sCollision::SLOT_NUM; ++s) {
        EXPECT_EQ(mCollision->getReserveCount(sCollision::RESERVE_PART_MOVE, s), state.perSlot[s]) << s;
        stored += state.perSlot[s];
        if (state.perSlot[s] != 0) top = s;
    }
    EXPECT_EQ(stored, jobs);
    EXPECT_LT(top, 16u);
    mCollision->move();
    EXPECT_EQ(partAt(1), ZtVector4(f32(top), f32(state.perSlot[top] - 1), 0.f, 1.f));
}

// Threads that are neither main, job nor worker threads share slot 32; their
// pushes must not lose records.
TEST_F(sCollisionReserveTest, SharedSlotPushesFromManyThreadsAreAllKept) {
    nCollisionThread::setWorkerLookup(nullptr);
    mCollision->setPartsEnableReserveCapacity(4 * 300);
    const ZtMatrix m = translation(1.f, 0.f, 0.f);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (u32 i = 0; i < 300; ++i) {
                EXPECT_TRUE(mCollision->reserveSbcPartMove(mIndex, 1, &m.m[0][0], 0));
                EXPECT_TRUE(mCollision->reservePartsEnable(mIndex, 0, 1));
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mCollision->getReserveCount(sCollision::RESERVE_PART_MOVE, 32), 1200u);
    EXPECT_EQ(mCollision->getReserveCount(sCollision::RESERVE_KIND_NUM, 32), 1200u);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_PART_MOVE), 1200u);
    mCollision->move();
    EXPECT_EQ(partAt(1), ZtVector4(1.f, 0.f, 0.f, 1.f));
}

} // namespace
