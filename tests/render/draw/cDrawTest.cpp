#include "render/draw/cDraw.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace nDraw;
using drawtest::keyOf;
using drawtest::recordTagged;
using drawtest::setKey;
using drawtest::tagOf;

namespace {

class cDrawTest : public ::testing::Test {
protected:
    drawtest::FrameMemory mFrame{1 << 20, 1 << 20, 1 << 16};
    drawtest::ShaderTable mShader{1024};
    drawtest::List mList{4096};

    void SetUp() override {
        ASSERT_NE(mList.draw, nullptr);
        mList.begin();
    }
    // Records one tagged command per key.
    void recordKeys(std::initializer_list<u32> keys, uintptr_t firstTag) {
        uintptr_t tag = firstTag;
        for (u32 key : keys) {
            setKey(mList.draw, key);
            ASSERT_TRUE(recordTagged(mList.draw, tag++));
        }
    }
};

TEST(cDrawRegistryTest, ClassesOfTheRenderLibraryAreRegistered) {
    for (const char* name : {"cDraw", "nDraw::Resource", "nDraw::BlendState", "nDraw::DepthStencilState",
                             "nDraw::SamplerState"}) {
        EXPECT_NE(ZtDTI::findByName(name), nullptr) << name;
    }
    EXPECT_EQ(ZtDTI::findByName("cDraw"), &cDraw::DTI);
    // The resource base is abstract: its record creates nothing.
    EXPECT_EQ(ZtDTI::findByName("nDraw::Resource")->newInstance(), nullptr);
}

TEST_F(cDrawTest, PropertiesAreTheThreeCounters) {
    ZtPropertyList list;
    mList->registerProperties(&list);
    for (const char* name : {"mTagNum", "mMaxTag", "mBranchNum"}) {
        ZtProperty* p = list.find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->type, 0x10006u) << name;
    }
    setKey(mList.draw, 5);
    recordTagged(mList.draw, 1);
    EXPECT_EQ(*static_cast<u32*>(list.find("mTagNum")->address), 1u);
}

TEST_F(cDrawTest, HeaderWordPacksSequenceMarkerKindAndUndoCount) {
    struct Case {
        u32 kind, sequence, undo;
        bool disabled;
        u32 header;
    };
    const Case cases[] = {
        {0, 0, 0, false, 0x00000000},      {6, 5, 0, false, 0x00060005},
        {1, 0x8001, 3, false, 0x00310001}, // the sequence keeps its low 15 bits
        {7, 0x7FFF, 0xFFF, true, 0xFFF7FFFF},
    };
    for (const Case& c : cases) {
        const u32 h = Command::makeHeader(c.kind, c.sequence, c.undo, c.disabled);
        EXPECT_EQ(h, c.header) << c.kind;
        const Command cmd{h};
        EXPECT_EQ(cmd.getKind(), c.kind);
        EXPECT_EQ(cmd.getSequence(), c.sequence & 0x7FFF);
        EXPECT_EQ(cmd.getUndo(), c.undo);
        EXPECT_EQ(cmd.isDisabled(), c.disabled);
    }
}

TEST_F(cDrawTest, DrawCopySizesCoverTheWordsOfEachKind) {
    // A copy takes the header, the four block pointers and 2, 3, 4 or 5
    // words; every record fits its reserved space.
    const u32 base = drawCommandSize(CMD_DRAW);
    EXPECT_EQ(drawCommandSize(CMD_INDEXED_DRAW), base + 4);
    EXPECT_EQ(drawCommandSize(CMD_INSTANCED_DRAW), base + 8);
    EXPECT_EQ(drawCommandSize(CMD_INSTANCED_INDEXED_DRAW), base + 12);
    EXPECT_LE(drawCommandSize(CMD_INSTANCED_INDEXED_DRAW), DRAW_COMMAND_SPACE);
    EXPECT_EQ(drawCommandSize(CMD_GROUP), 0u);
    EXPECT_EQ(sizeof(Entry), 2 * sizeof(void*));
    EXPECT_EQ(ShaderBlock::sizeFor(0) % 16, 0u);
    EXPECT_GE(ShaderBlock::sizeFor(3), 8 + sizeof(void*) + 3 * sizeof(uintptr_t));
}

TEST_F(cDrawTest, BeginSplitsTheEntryBufferAndResetsTheState) {
    cDraw* d = mList.draw;
    EXPECT_EQ(d->mTagCapacity, 2048u);
    EXPECT_EQ(d->mMaxTag, 2048u);
    EXPECT_EQ(d->mpTag, mList.entries.data());
    EXPECT_EQ(d->mpTagWork, mList.entries.data() + 2048);
    EXPECT_EQ(d->mShaderObjectNum, 1024u);
    EXPECT_EQ(d->mpVertexBase, mFrame.getTempVertexBase());
    EXPECT_EQ(d->mImmediateGeometry.mpVertexBuffer[0], mFrame.getTempVertexBuffer());
    EXPECT_EQ(d->mImmediateGeometry.mpIndexBuffer, mFrame.getTempIndexBuffer());
    const cDrawState& s = d->getState();
    EXPECT_EQ(s.mTargetFlags, 0x8u);
    EXPECT_EQ(s.mBlendFactor, 0x00FFFFFFu);
    EXPECT_EQ(s.mRenderStateWord, 0x1000u);
    EXPECT_EQ(s.mGeometry.mSpare, 1u);
    EXPECT_EQ(s.mPipelineFlags, 3u);
    EXPECT_EQ(s.mSortWord, 11u);
    EXPECT_EQ(s.mDrawMask, 1u);
    EXPECT_EQ(s.mDrawType, 24u);
    EXPECT_EQ(s.mFade, 1.f);
    EXPECT_EQ(s.mDrawOption, 0x580u);
    EXPECT_EQ(s.mKeyRangeOn, 0u);
    EXPECT_EQ(d->getSortKey(), keyOf(11, 0));
    EXPECT_EQ(d->getSlots()[700].mValue, mShader.mSlots[700].mValue);
}

TEST_F(cDrawTest, SortKeyAddsTheDrawTypeBiasModulo27Bits) {
    cDrawState& s = mList->getState();
    s.mSortWord = 3 | (0x7FFFFFFu << 5);
    s.mDrawType = 24 | (2u << 5);
    EXPECT_EQ(mList->getSortKey(), keyOf(3, 1));
    s.mSortWord = 31 | (0x7FFFFFFu << 5);
    s.mDrawType = 24;
    EXPECT_EQ(mList->getSortKey(), 0xFFFFFFFFu);
}

TEST_F(cDrawTest, CommandsAreNeverSplitAcrossPages) {
    cDraw* d = mList.draw;
    u8* first = static_cast<u8*>(d->allocCommand(16));
    ASSERT_NE(first, nullptr);
    // A page is the request rounded up to 4096 bytes.
    EXPECT_EQ(d->mpCommandEnd - first, 4096);
    u8* big = static_cast<u8*>(d->allocCommand(4090));
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, first + 16); // did not fit: the rest of the page is abandoned
    EXPECT_EQ(d->mpCommandEnd - big, 4096);
    u8* huge = static_cast<u8*>(d->allocCommand(5000));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(d->mpCommandEnd - huge, 8192);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % 16, 0u);
    EXPECT_TRUE(mFrame.owns(huge + 4999));
}

TEST_F(cDrawTest, ACommandWithoutAPageIsDroppedWithItsEntry) {
    cDraw* d = mList.draw;
    ASSERT_TRUE(recordTagged(d, 1));
    mFrame.exhaustCommands();
    d->mpCommand = d->mpCommandEnd; // the current page is full
    EXPECT_FALSE(recordTagged(d, 2));
    EXPECT_EQ(d->mTagNum, 1u);
    EXPECT_EQ(d->mpCommandEnd, nullptr);
    // A group cannot be recorded either: it is dropped with its contents.
    ASSERT_TRUE(d->beginGroup(1, "G"));
    EXPECT_EQ(d->endGroup(), nullptr);
    EXPECT_EQ(d->mTagNum, 1u);
    EXPECT_EQ(d->mBranchNum, 0u);
    EXPECT_EQ(d->getStackDepth(), 0u);
    EXPECT_EQ(d->allocVertexMemory(3, 16), nullptr);
    EXPECT_EQ(d->mTagNum, 1u);
}

TEST_F(cDrawTest, EntriesBeyondHalfTheBufferAreRefused) {
    cDraw* d = mList.draw;
    for (u32 i = 0; i < 2048; ++i) ASSERT_TRUE(recordTagged(d, i));
    EXPECT_FALSE(recordTagged(d, 9999));
    EXPECT_EQ(d->mTagNum, 2048u);
    // The work half was never written.
    for (u32 i = 2048; i < 4096; ++i) ASSERT_EQ(mList.entries[i].mpCommand, nullptr);
}

TEST_F(cDrawTest, AGroupMovesItsEntriesToTheTopAndSortsAsOneEntry) {
    cDraw* d = mList.draw;
    setKey(d, keyOf(4, 100));
    ASSERT_TRUE(d->beginGroup(2, "Common"));
    EXPECT_EQ(d->getState().mDrawMask, 2u);
    recordKeys({keyOf(9, 3), keyOf(9, 1), keyOf(9, 2)}, 10);
    GroupCommand* g = d->endGroup();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getKind(), u32(CMD_GROUP));
    EXPECT_STREQ(g->mpName, "Common");
    EXPECT_EQ(g->mCount, 3u);
    EXPECT_EQ(d->mMaxTag, 2048u - 3);
    EXPECT_EQ(g->mpEntry, &mList.entries[2045]);
    EXPECT_EQ(tagOf(g->mpEntry[0]), 10u);
    EXPECT_EQ(tagOf(g->mpEntry[2]), 12u);
    // One entry in the parent, keyed from the state the group was opened in.
    ASSERT_EQ(d->mTagNum, 1u);
    EXPECT_EQ(d->mpTag[0].mKey, keyOf(4, 100));
    EXPECT_EQ(d->mpTag[0].mpCommand, g);
    EXPECT_EQ(d->getState().mDrawMask, 1u);
    EXPECT_EQ(d->mBranchNum, 1u);
    EXPECT_EQ(d->mpBranch[0], g);
}

TEST_F(cDrawTest, AnEmptyGroupStillYieldsAGroupCommand) {
    ASSERT_TRUE(mList->beginGroup(1, "Empty"));
    GroupCommand* g = mList->endGroup();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mCount, 0u);
    mList->end();
    EXPECT_EQ(mList->mTagNum, 1u);
    EXPECT_EQ(mList->mTotalTagNum, 1u);
}

TEST_F(cDrawTest, NestingBeyondFiveLevelsIsRefusedAndStaysBalanced) {
    cDraw* d = mList.draw;
    ASSERT_TRUE(d->beginGroup(1, "A"));
    ASSERT_TRUE(d->pushState(true));
    ASSERT_TRUE(d->beginGroup(1, "B"));
    ASSERT_TRUE(d->pushState(false));
    ASSERT_TRUE(d->beginGroup(1, "C"));
    EXPECT_EQ(d->getStackDepth(), 5u);
    EXPECT_FALSE(d->beginGroup(1, "D"));
    EXPECT_FALSE(d->pushState(true));
    EXPECT_EQ(d->getStackDepth(), 5u);
    // The refused levels close first, touching nothing.
    EXPECT_FALSE(d->popState(true));
    EXPECT_EQ(d->endGroup(), nullptr);
    EXPECT_EQ(d->getStackDepth(), 5u);
    GroupCommand* c = d->endGroup();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->mpName, "C");
    EXPECT_TRUE(d->popState(false));
    EXPECT_STREQ(d->endGroup()->mpName, "B");
    EXPECT_TRUE(d->popState(true));
    EXPECT_STREQ(d->endGroup()->mpName, "A");
    EXPECT_EQ(d->getStackDepth(), 0u);
}

TEST_F(cDrawTest, UnmatchedPopsAndEndsAreRefused) {
    cDraw* d = mList.draw;
    EXPECT_EQ(d->endGroup(), nullptr);
    EXPECT_FALSE(d->popState(true));
    // A group is not closed by a pop, nor a push by an end.
    ASSERT_TRUE(d->beginGroup(1, "G"));
    EXPECT_FALSE(d->popState(true));
    ASSERT_TRUE(d->pushState(true));
    EXPECT_EQ(d->endGroup(), nullptr);
    EXPECT_TRUE(d->popState(true));
    EXPECT_NE(d->endGroup(), nullptr);
    EXPECT_EQ(d->mBranchNum, 1u);
}

TEST_F(cDrawTest, TheGroupAfter256IsDroppedWithItsCommands) {
    cDraw* d = mList.draw;
    for (u32 i = 0; i < 256; ++i) {
        ASSERT_TRUE(d->beginGroup(1, "G"));
        ASSERT_NE(d->endGroup(), nullptr) << i;
    }
    ASSERT_TRUE(d->beginGroup(1, "Late"));
    ASSERT_TRUE(recordTagged(d, 7));
    EXPECT_EQ(d->endGroup(), nullptr);
    EXPECT_EQ(d->mBranchNum, 256u);
    EXPECT_EQ(d->mTagNum, 256u);
    EXPECT_EQ(d->getStackDepth(), 0u);
}

TEST_F(cDrawTest, FullPushAndPopRestoreTheFixedPartAndEverySlot) {
    cDraw* d = mList.draw;
    d->getState().mBlendFactor = 0x11223344;
    d->getSlots()[500] = {0xABC, 0x123};
    ASSERT_TRUE(d->pushState(true));
    d->getState().mBlendFactor = 7;
    d->getSlots()[500] = {1, 2};
    d->getSlots()[1023] = {3, 4};
    ASSERT_TRUE(d->popState(true));
    EXPECT_EQ(d->getState().mBlendFactor, 0x11223344u);
    EXPECT_EQ(d->getSlots()[500].mValue, 0xABCu);
    EXPECT_EQ(d->getSlots()[500].mHandle, 0x123u);
    EXPECT_EQ(d->getSlots()[1023].mValue, mShader.mSlots[1023].mValue);
}

TEST_F(cDrawTest, LightPopRestoresTheSixSlotValuesButNotTheirHandles) {
    cDraw* d = mList.draw;
    Slot* slots = d->getSlots();
    for (u32 i = 0; i < 6; ++i) slots[handleIndex(cDraw::LIGHT_SLOTS[i])] = {100 + i, 50 + i};
    slots[600] = {600, 0};
    ASSERT_TRUE(d->pushState(false));
    for (u32 i = 0; i < 6; ++i) slots[handleIndex(cDraw::LIGHT_SLOTS[i])] = {900 + i, 70 + i};
    slots[600] = {601, 0};
    d->getState().mSortWord = 99;
    ASSERT_TRUE(d->popState(false));
    for (u32 i = 0; i < 6; ++i) {
        const Slot& s = slots[handleIndex(cDraw::LIGHT_SLOTS[i])];
        EXPECT_EQ(s.mValue, 100 + i) << i;
        EXPECT_EQ(s.mHandle, 70 + i) << i;
    }
    EXPECT_EQ(slots[600].mValue, 601u); // other slots are not saved by the light form
    EXPECT_EQ(d->getState().mSortWord, 11u);
}

TEST_F(cDrawTest, ImmediateDrawsOfOneStrideShareOneBinding) {
    cDraw* d = mList.draw;
    u8* a = static_cast<u8*>(d->allocVertexMemory(3, 16));
    u8* b = static_cast<u8*>(d->allocVertexMemory(4, 16));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(b, a + 48);
    ASSERT_EQ(d->mTagNum, 2u);
    auto* da = static_cast<DrawCommand*>(d->mpTag[0].mpCommand);
    auto* db = static_cast<DrawCommand*>(d->mpTag[1].mpCommand);
    EXPECT_EQ(da->getKind(), u32(CMD_DRAW));
    EXPECT_EQ(da->mpGeometry, db->mpGeometry);
    EXPECT_EQ(da->mCount, 3u);
    EXPECT_EQ(da->mStart, 0u);
    EXPECT_EQ(db->mStart, 3u);
    EXPECT_EQ(da->mpGeometry->mStride[0], 16u);
    EXPECT_EQ(da->mpGeometry->mOffset[0], u32(a - mFrame.getTempVertexBase()));
    EXPECT_EQ(da->mpGeometry->mpVertexBuffer[0], mFrame.getTempVertexBuffer());
    EXPECT_EQ(db->getSequence(), da->getSequence() + 1);
    // Another stride starts a new binding at its first vertex.
    u8* c = static_cast<u8*>(d->allocVertexMemory(2, 12));
    auto* dc = static_cast<DrawCommand*>(d->mpTag[2].mpCommand);
    EXPECT_NE(dc->mpGeometry, da->mpGeometry);
    EXPECT_EQ(dc->mStart, 0u);
    EXPECT_EQ(dc->mpGeometry->mOffset[0], u32(c - mFrame.getTempVertexBase()));
}

TEST_F(cDrawTest, IndexedImmediateDrawsRecordStartIndexAndBaseVertex) {
    cDraw* d = mList.draw;
    u16* i1 = nullptr;
    u16* i2 = nullptr;
    ASSERT_NE(d->allocIndexedVertexMemory(0, 4, 6, 20, &i1), nullptr);
    ASSERT_NE(d->allocIndexedVertexMemory(2, 5, 9, 20, &i2), nullptr);
    ASSERT_NE(i1, nullptr);
    EXPECT_EQ(i2, i1 + 6);
    auto* second = static_cast<DrawCommand*>(d->mpTag[1].mpCommand);
    EXPECT_EQ(second->getKind(), u32(CMD_INDEXED_DRAW));
    EXPECT_EQ(second->mCount, 9u);
    EXPECT_EQ(second->mStart, u32(i2 - mFrame.getTempIndexBase()));
    EXPECT_EQ(second->mWord7, 4u + 2u); // vertices before it in the binding, plus its base
}

TEST_F(cDrawTest, ImmediateGeometryFailsCleanly) {
    cDraw* d = mList.draw;
    // The material draws nothing, or its shader setup failed.
    for (u32 flag : {cDraw::FLAG_DRAW_NOTHING, cDraw::FLAG_SHADER_FAILED}) {
        d->mFlags = flag;
        u16* idx = reinterpret_cast<u16*>(1);
        EXPECT_EQ(d->allocIndexedVertexMemory(0, 3, 3, 16, &idx), nullptr);
        EXPECT_EQ(idx, nullptr);
    }
    d->mFlags = 0;
    // More than the vertex buffer holds: nothing recorded.
    EXPECT_EQ(d->allocVertexMemory(1 << 20, 16), nullptr);
    EXPECT_EQ(d->mTagNum, 0u);
    // A draw that does not get its command still occupies its vertices, so
    // the next draw of the binding starts after them.
    ASSERT_NE(d->allocVertexMemory(3, 16), nullptr);
    d->mMaxTag = d->mTagNum;
    EXPECT_EQ(d->allocVertexMemory(2, 16), nullptr);
    d->mMaxTag = 2048;
    u8* v = static_cast<u8*>(d->allocVertexMemory(1, 16));
    auto* last = static_cast<DrawCommand*>(d->mpTag[d->mTagNum - 1].mpCommand);
    EXPECT_EQ(last->mStart, 5u);
    EXPECT_EQ(v, mFrame.getTempVertexBase() + last->mpGeometry->mOffset[0] + 5 * 16);
}

TEST_F(cDrawTest, ANewVertexBlockStartsANewBinding) {
    cDraw* d = mList.draw;
    // Blocks are 32 KiB: the second request does not fit the first block.
    auto* a = static_cast<u8*>(d->allocVertexMemory(1000, 32));
    auto* b = static_cast<u8*>(d->allocVertexMemory(100, 32));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b, a + 32768);
    auto* db = static_cast<DrawCommand*>(d->mpTag[1].mpCommand);
    EXPECT_EQ(db->mStart, 0u);
    EXPECT_EQ(db->mpGeometry->mOffset[0], 32768u);
}

} // namespace
