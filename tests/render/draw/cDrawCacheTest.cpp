// Command caches recorded on the draw list against a test shader table: what
// a cache keeps, blocks shared between draws, baked and patched values at
// replay, refused replays, and the entries leaving the list.

#include "render/object/nDrawCommandCache.h"
#include "render/object/nDrawScene.h"
#include "render/shader/nDrawProgram.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace nDraw;

constexpr u32 OBJECTS = 1024;
constexpr u32 TECHNIQUE = 20;
constexpr u32 CAMERA = 5;   // patched
constexpr u32 LIGHT = 7;    // patched
constexpr u32 OBJECT = 0x155; // baked (a constant block)

class CacheTable : public drawtest::ShaderTable {
public:
    CacheTable() : ShaderTable(OBJECTS) {
        std::memset(mTechnique, 0, sizeof(mTechnique));
        const u16 count = 1;
        std::memcpy(mTechnique + 24, &count, 2);
        mSlots[TECHNIQUE].mValue = reinterpret_cast<uintptr_t>(mTechnique);
    }
    const Program* getShader(u32, u32, Slot*, const u32*, u32, u32) override { return mpProgram; }
    u32 getObjectKind(u32 index) const override { return index == OBJECT ? KIND_CBUFFER : KIND_UNKNOWN; }
    alignas(16) u8 mTechnique[28 + 40];
    const Program* mpProgram = nullptr;
};

class cDrawCacheTest : public ::testing::Test {
public:
    void SetUp() override {
        mProgram.mObjectNum = 3;
        mProgram.mpObject = mObjects;
        mTable.mpProgram = &mProgram;
        mList.begin();
        cDrawState& s = mList->getState();
        s.mTechnique = (0x777u << 12) | TECHNIQUE;
        s.mVariantByte = 255;
    }
    void TearDown() override {
        for (CommandCache* c : mCaches) c->release();
    }
    // A draw of three vertices with the current state.
    void draw() { ASSERT_NE(mList->allocVertexMemory(3, 16), nullptr); }
    CommandCache* keep(CommandCache* c) {
        if (c != nullptr) mCaches.push_back(c);
        return c;
    }
    static const DrawCommand* commandOf(const Entry& e) { return static_cast<const DrawCommand*>(e.mpCommand); }
    bool inData(const CommandCache* c, const void* p) {
        auto* b = static_cast<const u8*>(p);
        return b >= c->mpData && b < c->mpData + c->mDataSize;
    }

    drawtest::FrameMemory mMemory{1 << 20, 1 << 20, 1 << 12};
    CacheTable mTable;
    u32 mObjects[3] = {CAMERA, LIGHT, OBJECT};
    Program mProgram;
    drawtest::List mList;
    std::vector<CommandCache*> mCaches;
};

TEST_F(cDrawCacheTest, ARunWithoutDrawsKeepsNothingAndReplaysNothing) {
    ASSERT_TRUE(drawtest::recordTagged(mList.draw, 1));
    mList->beginCache();
    ASSERT_TRUE(drawtest::recordTagged(mList.draw, 2));
    ASSERT_TRUE(drawtest::recordTagged(mList.draw, 3));
    CommandCache* c = keep(mList->endCache());
    ASSERT_NE(c, nullptr);
    // The recorded entries left the list.
    EXPECT_EQ(mList->mTagNum, 1u);
    EXPECT_EQ(mList->mFlags & cDraw::FLAG_CACHE, 0u);
    EXPECT_EQ(c->mEntryNum, 2u);
    EXPECT_EQ(c->mKeptNum, 0u);
    EXPECT_TRUE(c->isValid(mList->getSlots()));
    EXPECT_TRUE(mList->replayCache(c, 0));
    EXPECT_EQ(mList->mTagNum, 1u);
    // Nothing recorded: no cache.
    mList->beginCache();
    EXPECT_EQ(mList->endCache(), nullptr);
}

TEST_F(cDrawCacheTest, DisabledDrawsAreDroppedAndSharedBlocksCopiedOnce) {
    mList->beginCache();
    mList->updateShader();
    draw();
    draw();
    draw();
    // The third draw is disabled.
    auto* third = const_cast<DrawCommand*>(commandOf(mList->mpTag[2]));
    third->mHeader |= Command::DISABLED;
    CommandCache* c = keep(mList->endCache());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mEntryNum, 3u);
    ASSERT_EQ(c->mKeptNum, 2u);
    const DrawCommand* a = commandOf(c->mpEntry[0]);
    const DrawCommand* b = commandOf(c->mpEntry[1]);
    ASSERT_TRUE(inData(c, a));
    ASSERT_TRUE(inData(c, a->mpTargetBlock));
    EXPECT_EQ(a->mpTargetBlock, b->mpTargetBlock);
    EXPECT_EQ(a->mpRenderStateBlock, b->mpRenderStateBlock);
    EXPECT_EQ(a->mpShaderBlock, b->mpShaderBlock);
    EXPECT_EQ(a->mpGeometry, b->mpGeometry);
    EXPECT_EQ(b->mStart, 3u);
    // Two patched objects, each at one position of the one shader block.
    ASSERT_EQ(c->getPatchNum(), 2u);
    EXPECT_EQ(c->getPatch(0).mWord, (CAMERA << 1) | (1u << 13));
    EXPECT_EQ(c->getPatch(1).mWord, (LIGHT << 1) | (1u << 13));
}

TEST_F(cDrawCacheTest, ReplayPatchesTheStatesValuesAndKeepsBakedBlocks) {
    mList->getSlots()[CAMERA] = {0xCA0, 0};
    // The object's block lies in frame memory: the cache copies it.
    u32* block = mList->newBlock(OBJECT, nullptr, 16);
    ASSERT_NE(block, nullptr);
    for (u32 w = 0; w < 16; ++w) block[w] = 100 + w;
    drawtest::setKey(mList.draw, drawtest::keyOf(11, 0x40));
    mList->beginCache();
    mList->updateShader();
    draw();
    CommandCache* c = keep(mList->endCache());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->mKeptNum, 1u);
    const u32 recordedKey = c->mpEntry[0].mKey;
    EXPECT_EQ(recordedKey >> 27, 11u);

    // A later state: another camera and order.
    mList->getSlots()[CAMERA] = {0xCA1, 0};
    mList->getSlots()[LIGHT] = {0x117, 0};
    drawtest::setKey(mList.draw, drawtest::keyOf(2, 0x99));
    const u32 before = mList->mTagNum;
    ASSERT_TRUE(mList->replayCache(c, 0));
    ASSERT_EQ(mList->mTagNum, before + 1);
    const Entry& e = mList->mpTag[before];
    EXPECT_EQ(e.mKey, (11u << 27) | 0x99u);
    const DrawCommand* d = commandOf(e);
    // The replayed command lives in a working copy, not in the cache data.
    EXPECT_FALSE(inData(c, d));
    EXPECT_TRUE(d == reinterpret_cast<const void*>(c->mpCopy[0] + (reinterpret_cast<const u8*>(commandOf(c->mpEntry[0])) - c->mpData)));
    EXPECT_EQ(d->mCount, 3u);
    const ShaderBlock* shader = d->mpShaderBlock;
    EXPECT_EQ(shader->mpProgram, &mProgram);
    EXPECT_EQ(shader->mValue[0], 0xCA1u);
    EXPECT_EQ(shader->mValue[1], 0x117u);
    // The baked block: a copy inside the cache with the recorded words.
    const auto* baked = reinterpret_cast<const u32*>(shader->mValue[2]);
    EXPECT_TRUE(inData(c, baked));
    EXPECT_FALSE(mMemory.owns(baked));
    for (u32 w = 0; w < 16; ++w) EXPECT_EQ(baked[w], 100 + w);
    // Without a scene the draw takes the state's current target block.
    EXPECT_EQ(d->mpTargetBlock, mList->getState().mpTargetBlock);
    // The cache's own data is unchanged by the replay.
    EXPECT_EQ(reinterpret_cast<const ShaderBlock*>(commandOf(c->mpEntry[0])->mpShaderBlock)->mValue[0], 0u);
}

TEST_F(cDrawCacheTest, WithASceneTheDrawKeepsItsCopiedTargetBlock) {
    mList->beginCache();
    mList->updateShader();
    draw();
    CommandCache* c = keep(mList->endCache());
    ASSERT_NE(c, nullptr);
    Scene scene;
    mList->getState().mpScene = &scene;
    const u32 before = mList->mTagNum;
    ASSERT_TRUE(mList->replayCache(c, 0));
    const DrawCommand* d = commandOf(mList->mpTag[before]);
    const auto* cached = commandOf(c->mpEntry[0]);
    EXPECT_EQ(reinterpret_cast<const u8*>(d->mpTargetBlock),
              c->mpCopy[0] + (reinterpret_cast<const u8*>(cached->mpTargetBlock) - c->mpData));
    EXPECT_EQ(d->mpTargetBlock->mpDepthTarget, cached->mpTargetBlock->mpDepthTarget);
    mList->getState().mpScene = nullptr;
}

TEST_F(cDrawCacheTest, AReplayMissingAPatchedValueAppendsNothing) {
    mList->beginCache();
    mList->updateShader();
    draw();
    CommandCache* c = keep(mList->endCache());
    ASSERT_NE(c, nullptr);
    mList->getSlots()[LIGHT] = {0, 0};
    const u32 before = mList->mTagNum;
    EXPECT_FALSE(mList->replayCache(c, 0));
    EXPECT_EQ(mList->mTagNum, before);
    mList->getSlots()[LIGHT] = {0x117, 0};
    EXPECT_TRUE(mList->replayCache(c, 0));
    EXPECT_EQ(mList->mTagNum, before + 1);
    EXPECT_FALSE(mList->replayCache(nullptr, 0));
}

TEST_F(cDrawCacheTest, MoreObjectsThanThePatchListGiveNoCache) {
    // A program reading 40 objects, all patched.
    u32 objects[40];
    for (u32 i = 0; i < 40; ++i) objects[i] = 100 + i;
    mProgram.mpObject = objects;
    mProgram.mObjectNum = 40;
    mList->beginCache();
    mList->updateShader();
    draw();
    EXPECT_EQ(mList->endCache(), nullptr);
    EXPECT_EQ(mList->mTagNum, 0u);
}

} // namespace
