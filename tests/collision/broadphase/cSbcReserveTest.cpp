#include "collision/broadphase/cSbcReserve.h"

#include "tests/collision/broadphase/SbcRegistryTestKit.h"

#include <thread>
#include <vector>

namespace {

using namespace sbcregistrytest;
using namespace nSbcRegistry;

constexpr u32 STILL_PARTS = cSbcArrayBP::SET_STILL_PARTS;
constexpr u32 MOVING_PARTS = cSbcArrayBP::SET_MOVING_PARTS;

void movePart(cSbcArrayBP& reg, Sbc* e, u32 part, const ZtMatrix& m, u8 stop = 0) {
    cSbcMoveReserveInfo r;
    ASSERT_TRUE(r.set(e, e->getPart(part), m, stop));
    reg.applyMove(r);
}

void resetPart(cSbcArrayBP& reg, Sbc* e, u32 part) {
    cSbcMoveResetReserveInfo r;
    ASSERT_TRUE(r.set(e, e->getPart(part)));
    reg.applyMoveReset(r);
}

void moveAll(cSbcArrayBP& reg, Sbc* e, const ZtMatrix& m, u8 stop = 0) {
    cSbcMoveReserveInfoAll r;
    ASSERT_TRUE(r.set(e, m, stop));
    reg.applyMoveAll(r);
}

void expectLeafBox(const Node* leaf, f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    ASSERT_NE(leaf, nullptr);
    EXPECT_FLOAT_EQ(leaf->mAABB.minpos.x, x0);
    EXPECT_FLOAT_EQ(leaf->mAABB.minpos.y, y0);
    EXPECT_FLOAT_EQ(leaf->mAABB.minpos.z, z0);
    EXPECT_FLOAT_EQ(leaf->mAABB.maxpos.x, x1);
    EXPECT_FLOAT_EQ(leaf->mAABB.maxpos.y, y1);
    EXPECT_FLOAT_EQ(leaf->mAABB.maxpos.z, z1);
}

TEST(cSbcReserve, SetRefusesWhatCannotBeApplied) {
    MeshHandle h(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(h.mesh, ~0u, 0));
    const ZtMatrix m = translation(1, 0, 0);
    cSbcMoveReserveInfo part;
    cSbcMoveReserveInfoAll all;
    cSbcMoveResetReserveInfo reset;
    EXPECT_FALSE(reset.set(e, e->getPart(0))) << "a part without a matrix";
    EXPECT_FALSE(part.set(e, nullptr, m, 0));
    e->mActive = 0;
    EXPECT_FALSE(part.set(e, e->getPart(0), m, 0)) << "inactive";
    EXPECT_FALSE(all.set(e, m, 0)) << "inactive";
    e->mActive = 1;
    EXPECT_TRUE(part.set(e, e->getPart(1), m, 1));
    EXPECT_EQ(part.mpPart, e->getPart(1));
    EXPECT_EQ(part.mStop, 1u);
    EXPECT_TRUE(all.set(e, m, 0));
    reg.applyUnregist(0);
    EXPECT_EQ(e->mpMesh, nullptr);
    EXPECT_FALSE(all.set(e, m, 0)) << "no mesh";
}

TEST(cSbcReserve, PartMovesFileStillThenMovingWithTheUnionBox) {
    MeshHandle h(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(h.mesh, ~0u, 3));
    Sbc::Parts* p = e->getPart(1);
    movePart(reg, e, 1, translation(1, 0, 0));
    EXPECT_EQ(p->mCategory, 0) << "a first matrix is still";
    EXPECT_EQ(reg.tree(STILL_PARTS, 3).getLeafNum(), 1u);
    expectLeafBox(p->mpLeaf, 1.f, -1.f, -1.f, 4.f, 2.f, 2.f);

    // The same matrix again stays still: the leaf is updated in place.
    movePart(reg, e, 1, translation(1, 0, 0));
    EXPECT_EQ(p->mCategory, 0);
    EXPECT_EQ(reg.tree(MOVING_PARTS, 3).getLeafNum(), 0u);

    movePart(reg, e, 1, translation(10, 0, 0));
    EXPECT_EQ(p->mCategory, 1);
    EXPECT_EQ(reg.tree(STILL_PARTS, 3).getLeafNum(), 0u);
    EXPECT_EQ(reg.tree(MOVING_PARTS, 3).getLeafNum(), 1u);
    expectLeafBox(p->mpLeaf, 1.f, -1.f, -1.f, 13.f, 2.f, 2.f);
    EXPECT_EQ(e->mPartsInTrees, 1u);
    EXPECT_NE(e->mpLeaf, nullptr) << "one of two parts placed: the mesh keeps its leaf";

    // A still hint makes the next matrix still whatever it is.
    movePart(reg, e, 1, translation(20, 0, 0), 1);
    EXPECT_EQ(p->mCategory, 0);
    expectLeafBox(p->mpLeaf, 20.f, -1.f, -1.f, 23.f, 2.f, 2.f);
}

TEST(cSbcReserve, AllPartsPlacedDropTheMeshLeafAndAResetBringsItBack) {
    MeshHandle h(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(h.mesh, ~0u, 0));
    movePart(reg, e, 0, translation(0, 5, 0));
    movePart(reg, e, 1, translation(0, 5, 0));
    EXPECT_EQ(e->mpLeaf, nullptr);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 0).getLeafNum(), 0u);
    resetPart(reg, e, 0);
    EXPECT_FALSE(e->getPart(0)->mMoveMatrix.isSet());
    EXPECT_EQ(e->getPart(0)->mpLeaf, nullptr);
    EXPECT_EQ(e->mCategory, -1);
    expectLeafBox(e->mpLeaf, 0.f, 0.f, 0.f, 2.f, 1.f, 1.f);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 0).getLeafNum(), 1u);
}

TEST(cSbcReserve, WholeMovesResetThePartsAndWholeResetsReturnToStatic) {
    MeshHandle h(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(h.mesh, ~0u, 1));
    movePart(reg, e, 0, translation(0, 5, 0));
    moveAll(reg, e, translation(4, 0, 0));
    EXPECT_FALSE(e->getPart(0)->mMoveMatrix.isSet()) << "a whole move takes the parts back";
    EXPECT_EQ(reg.tree(STILL_PARTS, 1).getLeafNum(), 0u);
    EXPECT_EQ(e->mCategory, 0);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STILL, 1).getLeafNum(), 1u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 1).getLeafNum(), 0u);
    expectLeafBox(e->mpLeaf, 4.f, 0.f, 0.f, 6.f, 1.f, 1.f);

    moveAll(reg, e, translation(6, 0, 0));
    EXPECT_EQ(e->mCategory, 1);
    expectLeafBox(e->mpLeaf, 4.f, 0.f, 0.f, 8.f, 1.f, 1.f);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_MOVING, 1).getLeafNum(), 1u);

    cSbcMoveResetReserveInfoAll reset;
    ASSERT_TRUE(reset.set(e));
    reg.applyMoveResetAll(reset);
    EXPECT_EQ(e->mCategory, -1);
    EXPECT_FALSE(e->mMoveMatrix.isSet());
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_MOVING, 1).getLeafNum(), 0u);
    expectLeafBox(e->mpLeaf, 0.f, 0.f, 0.f, 2.f, 1.f, 1.f);
    const Node* leaf = e->mpLeaf;
    reg.applyMoveResetAll(reset);
    EXPECT_EQ(e->mpLeaf, leaf) << "a static mesh stays where it is";
}

TEST(cSbcReserve, PartFlagsByIndexAndIdAndTheirEffectOnMoves) {
    MeshHandle h(3);
    h.mesh->mpGroups[0].mId = 7;
    h.mesh->mpGroups[1].mId = 9;
    h.mesh->mpGroups[2].mId = 7;
    cSbcArrayBP reg;
    const u32 index = reg.regist(h.mesh, ~0u, 0);
    Sbc* e = reg.get(index);
    reg.applyPartsFlag({index, 1, 7, 0});
    EXPECT_EQ(e->getPart(0)->mMovable, 0u);
    EXPECT_EQ(e->getPart(1)->mMovable, 1u);
    EXPECT_EQ(e->getPart(2)->mMovable, 0u);
    reg.applyPartsFlag({index, 0, 2, 1});
    EXPECT_EQ(e->getPart(2)->mMovable, 1u);
    reg.applyPartsFlag({index, 0, 3, 0}); // past the part count: ignored
    reg.applyPartsFlag({5, 0, 0, 0});     // past the array: ignored

    const ZtMatrix m = translation(0, 1, 0);
    EXPECT_EQ(e->getPart(0)->setMatrix(&m, 0), 7u);
    movePart(reg, e, 0, m);
    EXPECT_FALSE(e->getPart(0)->mMoveMatrix.isSet()) << "a fixed part refuses moves";
    EXPECT_EQ(e->getPart(0)->mpLeaf, nullptr);
}

TEST(cSbcReserve, PartFlagTableRowsAreFixedAndSlotChecked) {
    cSbcPartsFlagReserveTable table(64);
    for (u32 i = 0; i < 64; ++i) ASSERT_TRUE(table.push({0, 0, i, 0}, 3));
    EXPECT_FALSE(table.push({0, 0, 64, 0}, 3)) << "the 65th record of a slot";
    EXPECT_TRUE(table.push({0, 0, 0, 0}, 4));
    EXPECT_FALSE(table.push({0, 0, 0, 0}, 33));
    EXPECT_EQ(table.getCount(3), 64u);
    EXPECT_EQ(table.getRow(3)[63].mKey, 63u);
    table.clearCounts();
    EXPECT_EQ(table.getCount(3), 0u);
    cSbcPartsFlagReserveTable none;
    EXPECT_FALSE(none.push({0, 0, 0, 0}, 0)) << "capacity 0 holds nothing";
}

TEST(cSbcReserve, SharedSlotPushesFromManyThreadsAreKept) {
    cSbcPartsFlagReserveTable table(4 * 500);
    std::vector<std::thread> threads;
    for (u32 t = 0; t < 4; ++t)
        threads.emplace_back([&table, t] {
            for (u32 i = 0; i < 500; ++i) EXPECT_TRUE(table.push({t, 0, i, 1}, cSbcPartsFlagReserveTable::SHARED_SLOT));
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(table.getCount(32), 2000u);
    u32 perThread[4] = {};
    for (u32 i = 0; i < 2000; ++i) ++perThread[table.getRow(32)[i].mSbcIndex];
    for (u32 n : perThread) EXPECT_EQ(n, 500u);
}

TEST(cSbcReserve, RegistrationRecordsHoldTheirOwnReference) {
    MeshHandle h(1);
    cSbcArrayBP reg;
    u32 result = 99;
    {
        cSbcRegistReserveInfo r;
        r.setMesh(h.mesh);
        r.mpResult = &result;
        r.mScrGroup = 2;
        EXPECT_EQ(h.mesh->getRefCount(), 2);
        cSbcRegistReserveInfo copy(r);
        EXPECT_EQ(h.mesh->getRefCount(), 3) << "a copy holds its own reference";
        reg.applyRegist(copy);
        EXPECT_EQ(copy.mpMesh, nullptr);
        EXPECT_EQ(h.mesh->getRefCount(), 3) << "the record's reference went to the entry";
    }
    EXPECT_EQ(h.mesh->getRefCount(), 2);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(reg.get(0)->getTree(), 2u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 2).getLeafNum(), 1u);
}

TEST(cSbcReserve, UnregistrationCountsReferences) {
    MeshHandle h(1);
    cSbcArrayBP reg;
    reg.regist(h.mesh, ~0u, 0);
    reg.regist(h.mesh, ~0u, 0); // slot 1
    Sbc* e = reg.get(0);
    ++e->mRefCount;
    reg.applyUnregist(0);
    EXPECT_NE(e->mpMesh, nullptr);
    reg.applyUnregist(0);
    EXPECT_EQ(e->mpMesh, nullptr);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 0).getLeafNum(), 1u);
    reg.applyUnregist(0); // already free
    reg.applyUnregist(9);
    EXPECT_EQ(reg.regist(h.mesh, ~0u, 0), 0u) << "a freed slot is taken first";
}

} // namespace
