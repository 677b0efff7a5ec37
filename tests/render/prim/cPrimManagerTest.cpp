// The primitive pools and the batch's tag stack: shares of record memory,
// vertex and texture grants, tag push and pop limits, and the stable
// descending sort of a tag's entries against std::stable_sort.

#include "render/prim/sPrimitive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using nPrim::Entry;
using nPrim::Record;
using nPrim::TexEntry;

TEST(cPrimTagManagerTest, DistributeGivesEqualSharesAndLeavesTheRemainderUnused) {
    struct Case {
        u32 batches, share;
    };
    cPrimTagManager manager(0x400000);
    ASSERT_EQ(manager.mCount, 87381u);
    std::vector<cPrim*> prims;
    for (u32 i = 0; i < 16; ++i) prims.push_back(new cPrim);
    for (const Case c : {Case{3, 29127}, Case{16, 5461}, Case{1, 87381}}) {
        manager.distribute(prims.data(), c.batches);
        for (u32 i = 0; i < c.batches; ++i) {
            const cPrimTagList* list = prims[i]->mpTagList;
            EXPECT_EQ(list->mTagSize, c.share) << c.batches;
            EXPECT_EQ(list->mpRecordBase, manager.mpRecords + size_t(i) * c.share);
            EXPECT_EQ(list->mpEntryBase, manager.mpEntries + size_t(i) * c.share);
            EXPECT_EQ(list->getLevelNum(), 1u);
        }
    }
    for (cPrim* p : prims) delete p;
}

TEST(cPrimPoolTest, VertexGrantsShrinkNearTheEndAndStopWhenSpent) {
    cPrimBufferManager manager(160);
    u8* block = nullptr;
    EXPECT_EQ(manager.grant(100, &block), 100u);
    EXPECT_EQ(block, manager.mpBase);
    EXPECT_EQ(manager.grant(100, &block), 60u);
    EXPECT_EQ(block, manager.mpBase + 100);
    EXPECT_EQ(manager.grant(100, &block), 0u);
    EXPECT_EQ(block, nullptr);
    manager.rewind();
    EXPECT_EQ(manager.grant(16, &block), 16u);
    EXPECT_EQ(block, manager.mpBase);
}

TEST(cPrimPoolTest, TextureGrantsNeverHandOutAHandleTheRecordCannotHold) {
    cPrimTexHandleManager manager(1025);
    TexEntry* first = nullptr;
    u32 handle = 0;
    manager.mCount = 1000;
    // 1,024 would wrap to "no texture" in the record's 10-bit field.
    EXPECT_EQ(manager.grant(64, &first, &handle), 24u);
    EXPECT_EQ(handle, 1000u);
    EXPECT_EQ(first, manager.mpTable + 1000);
    EXPECT_EQ(manager.grant(64, &first, &handle), 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(handle, 0u);
    manager.rewind();
    EXPECT_EQ(manager.grant(64, &first, &handle), 64u);
    EXPECT_EQ(handle, 1u); // handle 0 is the empty entry
}

TEST(cPrimTexHandleTest, FullBlockTakesANewBlockAndEqualEntriesAreFound) {
    sPrimitive system(0x1000, 48 * 64);
    system.beginFrame(1);
    cPrimTexHandle& block = system.getBatch(0)->mTexHandle;
    TexEntry e = {2, {&system, nullptr, nullptr, nullptr}};
    EXPECT_EQ(block.find(e), 0u);
    const u32 first = block.add(e);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(block.find(e), first);
    for (u32 i = 1; i < cPrimTexHandle::BLOCK; ++i) {
        TexEntry other = {2, {reinterpret_cast<void*>(uintptr_t(16 * (i + 1))), nullptr, nullptr, nullptr}};
        EXPECT_EQ(block.add(other), first + i);
    }
    TexEntry next = {1, {nullptr, nullptr, nullptr, nullptr}};
    EXPECT_EQ(block.add(next), 65u); // first handle of the new block
    EXPECT_EQ(block.find(next), 65u);
    EXPECT_EQ(block.find(e), 0u); // only the current block is searched
    EXPECT_EQ(system.getTexEntry(1)->mpTexture[0], &system);
}

TEST(cPrimTagTest, PushPopLimitsAndEntryTotals) {
    sPrimitive system(0x1000, 48 * 64);
    system.beginFrame(1);
    cPrim& prim = *system.getBatch(0);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(prim.pushTag(u8(i)), 0u);
    EXPECT_EQ(prim.pushTag(9), 9u);
    EXPECT_EQ(prim.mTagDepth, 5u);
    EXPECT_EQ(prim.mpTagList->getLevelNum(), 6u);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(prim.popTag(), 0u);
    EXPECT_EQ(prim.popTag(), 10u);
    EXPECT_EQ(prim.mpTagList->getLevelNum(), 1u);

    // Two tags, ten entries under the second: its pop gives them back.
    cPrimTagList& list = *prim.mpTagList;
    ASSERT_EQ(prim.pushTag(0), 0u);
    Record r = {};
    r.mHeader = 0xC0000002u;
    ASSERT_EQ(list.addRecords(&r, 1), 0u);
    ASSERT_EQ(prim.pushTag(1), 0u);
    Record* recordPos = list.mRecordPos;
    Entry* entryPos = list.mEntryPos;
    for (u32 i = 0; i < 10; ++i) ASSERT_EQ(list.addRecords(&r, 1), 0u);
    EXPECT_EQ(list.mEntryTotal, 11u);
    EXPECT_EQ(prim.getTagEntryNum(), 10u);
    EXPECT_EQ(list.mpRecordBase[0].mHeader, 2u); // bits 30-31 cleared
    EXPECT_EQ(prim.popTag(), 0u);
    EXPECT_EQ(list.mEntryTotal, 1u);
    EXPECT_EQ(list.mRecordPos, recordPos);
    EXPECT_EQ(list.mEntryPos, entryPos);

    // The share holds 64 records: one more is refused whole.
    std::vector<Record> many(63, r);
    EXPECT_EQ(list.addRecords(many.data(), 63), 0u);
    EXPECT_EQ(list.addRecords(&r, 1), 12u);
    EXPECT_EQ(list.mEntryTotal, 64u);
}

TEST(cPrimTagTest, SortIsDescendingAndStableLikeStableSort) {
    sPrimitive system(0x1000, 48 * 4096);
    system.beginFrame(1);
    cPrim& prim = *system.getBatch(0);
    std::mt19937 random(7);
    for (const u32 n : {0u, 1u, 2u, 3u, 17u, 1000u, 4096u}) {
        ASSERT_EQ(prim.pushTag(0), 0u);
        std::vector<Record> records(n);
        for (u32 i = 0; i < n; ++i) {
            records[i] = {};
            // Few distinct keys, so that ties are common; high bits too.
            records[i].mSortKey = (random() % 12) * 0x10000001u;
            records[i].mWord9 = i;
        }
        if (n > 0) ASSERT_EQ(prim.mpTagList->addRecords(records.data(), n), 0u);
        std::vector<Entry> want(prim.getTagEntries(), prim.getTagEntries() + n);
        std::stable_sort(want.begin(), want.end(), [](const Entry& a, const Entry& b) { return a.mKey > b.mKey; });
        std::vector<Entry> scratch(n);
        prim.sortTagEntries(scratch.data());
        for (u32 i = 0; i < n; ++i) {
            ASSERT_EQ(prim.getTagEntries()[i].mpRecord, want[i].mpRecord) << n << " at " << i;
            ASSERT_EQ(prim.getTagEntries()[i].mKey, want[i].mKey);
        }
        ASSERT_EQ(prim.popTag(), 0u);
    }
}

TEST(cPrimTest, SortBiasClampsAndDepthKeysFollowTheViewDirection) {
    cPrim prim;
    struct Bias {
        s64 in;
        s32 out;
    };
    for (const Bias b : {Bias{0x7FFF0001, 0x7FFF0000}, Bias{-0x7FFF0001, -0x7FFF0000}, Bias{5, 5},
                         Bias{s64(1) << 40, 0x7FFF0000}}) {
        prim.setSortBias(b.in);
        EXPECT_EQ(prim.mSortBias, b.out) << b.in;
    }

    const f32 plane[4] = {0.f, 0.f, 1.f, -10.f};
    const f32 far[3] = {0.f, 0.f, 40000.f}, behind[3] = {0.f, 0.f, 2.5f}, mid[3] = {3.f, 9.f, 110.9f};
    EXPECT_EQ(sPrimitive::calcDepthKey(far, plane, 1.f), 32765);
    EXPECT_EQ(sPrimitive::calcDepthKey(behind, plane, 1.f), -7);
    EXPECT_EQ(sPrimitive::calcDepthKey(mid, plane, 1.f), 100);
    EXPECT_EQ(sPrimitive::calcDepthKey(mid, plane, 2.f), 201);
}

TEST(sPrimitiveTest, BracketsOnAllBatchesReportAnyRefusedPush) {
    sPrimitive system(0x1000, 48 * 64);
    system.beginFrame(2);
    EXPECT_EQ(system.mState, 1u);
    cPrim* busy = system.getBatch(7);
    for (u32 i = 0; i < 5; ++i) ASSERT_EQ(busy->pushTag(0), 0u);
    EXPECT_EQ(system.beginTag(nullptr, nullptr, 1, 1), 1u);
    for (u32 i = 0; i < sPrimitive::PRIM_NUM; ++i)
        EXPECT_EQ(system.getBatch(i)->mTagDepth, i == 7 ? 5u : 1u) << i;
    // A second create changes nothing.
    cPrim* before = system.getBatch(0);
    system.create(0x1000, 48 * 64);
    EXPECT_EQ(system.getBatch(0), before);
}

TEST(sPrimitiveTest, BlendModesAboveTheTableUseModeOne) {
    const cBlendState table;
    EXPECT_EQ(table.getKey(34), table.getKey(1));
    EXPECT_EQ(table.getKey(2047), 0x0F09B1CAu);
    EXPECT_EQ(table.getKey(12), table.getKey(14));
    EXPECT_EQ(sPrimitive::lightingModeOf(40), sPrimitive::lightingModeOf(1));
    EXPECT_EQ(sPrimitive::lightingModeOf(17), 2u);
    EXPECT_EQ(sPrimitive::lightingModeOf(33), 1u);
}

} // namespace

#include "framework/ZtPropertyList.h"
#include "render/prim/nPrimVertex.h"

namespace {

TEST(PrimVertexTest, OnlyMaskedFieldsAreProperties) {
    struct Case {
        u32 mask;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {0x21, {"mPos", "mTexCoordU", "mTexCoordV"}},
        {0xC2, {"mColor", "mNormal", "mTangent"}},
        {0x1C, {"mScale", "mHdrIntensity", "mBinormal"}},
    };
    for (const Case& c : cases) {
        nPrim::PrimVertex v(c.mask);
        ZtPropertyList list;
        v.registerProperties(&list);
        ZtPropertyList base;
        v.ZtObject::registerProperties(&base);
        ASSERT_EQ(list.getCount(), base.getCount() + c.names.size()) << c.mask;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_STREQ(list.getAt(u32(base.getCount() + i))->name, c.names[i]);
    }
    auto* all = static_cast<nPrim::PrimVertex*>(nPrim::PrimVertex::DTI.newInstance());
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->mFieldMask, 0xFFFFFFFFu);
    EXPECT_EQ(all->mHdrIntensity, 256u);
    EXPECT_EQ(all->mScale, 1.f);
    delete all;
}

} // namespace

namespace {

TEST(cPrimModelOrderTest, OpaquePartsSortByPriorityAndOthersByClampedDepth) {
    cPrim prim;
    // View looking down -z from the origin (no list: the identity): depth = -z.
    prim.begin(nullptr);
    prim.mPriority = 0x12345;
    const f32 near[3] = {0.f, 0.f, -100.f}, far[3] = {0.f, 0.f, -40000.f}, behind[3] = {0.f, 0.f, 50.f};
    u32 slot = 0;
    EXPECT_EQ(prim.getModelSortWord(5, 255, 0, 0, near, 7, &slot), 0x345u * 32 + 5);
    EXPECT_EQ(slot, 0x196u);
    EXPECT_EQ(prim.getModelSortWord(14, 255, 0, 0, near, 7, &slot), (7u << 14) | 14);
    EXPECT_EQ(slot, 0x198u);
    EXPECT_EQ(prim.getViewDepth(far), 32767u);
    EXPECT_EQ(prim.getViewDepth(behind), 0u);
    EXPECT_EQ(prim.getModelSortWord(5, 254, 0, 0, far, 0, &slot), 0x345u * 32 + 5); // depth part 0
    EXPECT_EQ(slot, 0x198u);
    EXPECT_EQ(prim.getModelSortWord(5, 254, 0, 1u << 3, near, 0, &slot), (((32767u - 100) << 12) | 0x345) * 32 + 5);
    EXPECT_EQ(slot, 0x195u);
    EXPECT_EQ(prim.getModelSortWord(16, 255, 0, 1u << 4, behind, 0, &slot), ((0x7FFF000u) | 0x345) * 32 + 16);
    EXPECT_EQ(slot, 0x196u);

    // The bias limits: the sum is taken wide, then clamped.
    struct Case {
        s64 bias;
        const f32* position;
        u32 order;
    };
    for (const Case c : {Case{0x7FFF0000, near, 0x7FFF000}, Case{-0x7FFF0000, near, 0}, Case{-0x7FFF0000, far, 0},
                         Case{0x7FFF0000, far, 0x7FFF000}, Case{-4096, behind, 0x7FFF000 - 4096}}) {
        prim.setSortBias(c.bias);
        EXPECT_EQ(prim.getModelSortWord(5, 0, 0, (1u << 3) | (1u << 4), c.position, 0, &slot) >> 5,
                  c.order | 0x345)
            << c.bias;
        EXPECT_EQ(slot, 0x199u);
    }
}

} // namespace
