#include "CountingAllocator.h"
#include "framework/ZtBlockAllocator.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

class BlockAllocatorTest : public ::testing::Test {
protected:
    void TearDown() override { delete mBlocks; }

    ZtBlockAllocator* make(u32 size, u32 attr = 0, u32 type = 0) {
        delete mBlocks;
        mBlocks = new ZtBlockAllocator();
        mBlocks->init("TestBlocks", type, size, attr);
        return mBlocks;
    }

    ZtBlockAllocator* mBlocks = nullptr;
};

} // namespace

TEST_F(BlockAllocatorTest, IsARegisteredConcreteAllocator) {
    EXPECT_EQ(ZtDTI::findByName("ZtBlockAllocator"), &ZtBlockAllocator::DTI);
    EXPECT_EQ(ZtBlockAllocator::DTI.getParent(), &ZtAllocator::DTI);
    ZtObject* made = ZtBlockAllocator::DTI.newInstance(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &ZtBlockAllocator::DTI);
    delete made;
}

TEST_F(BlockAllocatorTest, FourKilobytesGiveThreeBlocks) {
    ZtBlockAllocator* b = make(4096, ZtAllocator::ATTR_LOCK, 1);
    EXPECT_EQ(b->mBlockSize, 1024u);
    EXPECT_EQ(b->mBlockNum, 3u);
    EXPECT_EQ(b->mEmptyPt, 3u);
    EXPECT_EQ(b->getTotalSize(), 4080u);
    EXPECT_EQ(b->getType(), 1);
    EXPECT_TRUE(b->ownsMemory());

    EXPECT_EQ(b->alloc(1025, 16), nullptr); // too large even with blocks free
    EXPECT_EQ(b->getUsedSize(), 0u);
    std::set<u8*> seen;
    u8* region = static_cast<u8*>(b->getRegion());
    for (int i = 0; i < 3; ++i) {
        u8* p = static_cast<u8*>(b->alloc(1024, 4096)); // the alignment is not looked at
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((p - region) % 1024, 0);
        EXPECT_LT(p + 1024, region + 4080 + 1);
        EXPECT_EQ(b->getBlockSize(p), 1024u);
        std::memset(p, 0x40 + i, 1024);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(b->alloc(1, 1), nullptr);
    EXPECT_EQ(b->mEmptyPt, 0u);
    EXPECT_EQ(b->getUsedSize(), 3 * 1024u);
    EXPECT_EQ(b->getMaxUsedSize(), 3 * 1024u);
    // Filling whole blocks left the stack of free blocks intact.
    for (u8* p : seen) b->free(p);
    EXPECT_EQ(b->getUsedSize(), 0u);
    EXPECT_EQ(b->mEmptyPt, 3u);
    std::set<u8*> again;
    for (int i = 0; i < 3; ++i) again.insert(static_cast<u8*>(b->alloc(10, 16)));
    EXPECT_EQ(again, seen);
}

TEST_F(BlockAllocatorTest, AFreedBlockIsTheNextOneHandedOut) {
    ZtBlockAllocator* b = make(16384);
    void* x = b->alloc(100, 16);
    void* y = b->alloc(100, 16);
    b->free(x);
    EXPECT_EQ(b->alloc(100, 16), x);
    EXPECT_NE(y, x);
}

TEST_F(BlockAllocatorTest, SecondInitialiserSplitsHandedInMemory) {
    struct Case {
        u32 size;
        u32 blockSize;
        u32 blocks;
        u32 usable;
    };
    const Case cases[] = {
        {4096, 1024, 3, 4080},
        {1000, 100, 9, 960},
        {64, 16, 3, 48},
        {4096, 4096, 0, 4092},
        {100, 200, 0, 100},
        {100, 0, 0, 0},
        // Below 4 bytes a block plus its stack entry is more than the block
        // size: each block takes block size + 4.
        {10, 1, 2, 2},
        {12, 3, 1, 8},
    };
    for (const Case& c : cases) {
        // A guard zone after the memory shows writes past its end.
        std::vector<u8> buffer(c.size + 64, 0xCC);
        ZtBlockAllocator* b = new ZtBlockAllocator();
        b->initWithMemory("Handed", 2, c.size, c.blockSize, buffer.data());
        EXPECT_FALSE(b->ownsMemory());
        EXPECT_EQ(b->getAttr(), ZtAllocator::ATTR_THREAD_LOCK);
        EXPECT_EQ(b->mBlockNum, c.blocks) << c.size << "/" << c.blockSize;
        EXPECT_EQ(b->getTotalSize(), c.usable) << c.size << "/" << c.blockSize;
        std::vector<u8*> got;
        while (u8* p = static_cast<u8*>(b->alloc(c.blockSize, 16))) {
            ASSERT_GE(p, buffer.data());
            ASSERT_LE(p + c.blockSize, buffer.data() + c.usable);
            std::memset(p, 0x11, c.blockSize);
            got.push_back(p);
        }
        EXPECT_EQ(got.size(), c.blocks);
        for (u8* p : got) b->free(p);
        for (u32 i = 0; i < c.blocks; ++i) EXPECT_NE(b->alloc(c.blockSize, 16), nullptr);
        for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC) << "written past the memory";
        delete b;
    }
}

TEST_F(BlockAllocatorTest, NullMemoryTakesAnOwnedRegion) {
    mBlocks = new ZtBlockAllocator();
    const size_t before = plat::vm::committedBytes();
    mBlocks->initWithMemory("Own", 0, 8192, 512, nullptr);
    EXPECT_TRUE(mBlocks->ownsMemory());
    EXPECT_EQ(mBlocks->mBlockNum, (8192u - 4 * 16) / 512);
    EXPECT_NE(mBlocks->alloc(512, 1), nullptr);
    EXPECT_GT(plat::vm::committedBytes(), before);
    delete mBlocks;
    mBlocks = nullptr;
    EXPECT_EQ(plat::vm::committedBytes(), before);
}

TEST_F(BlockAllocatorTest, ZeroFillClearsReusedGarbage) {
    ZtBlockAllocator* b = make(4096);
    u8* p = static_cast<u8*>(b->alloc(1024, 16));
    std::memset(p, 0xEE, 1024);
    b->free(p);
    u8* q = static_cast<u8*>(b->alloc(600, 16));
    ASSERT_EQ(q, p);
    EXPECT_EQ(q[599], 0xEE);
    b->free(q);
    b->mAttr |= ZtAllocator::ATTR_ZERO_FILL;
    u8* r = static_cast<u8*>(b->alloc(600, 16));
    ASSERT_EQ(r, p);
    for (u32 i = 0; i < 600; ++i) ASSERT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[600], 0xEE); // only the requested size is cleared
}

TEST_F(BlockAllocatorTest, WithoutARegionEveryRequestFails) {
    ZtBlockAllocator* b = make(4096, 0, 7);
    EXPECT_EQ(b->getRegion(), nullptr);
    EXPECT_EQ(b->mBlockNum, 0u);
    EXPECT_EQ(b->alloc(16, 16), nullptr);
    EXPECT_FALSE(b->contains(b));
    plat::vm::failNextReserves(1);
    b = make(4096);
    EXPECT_EQ(b->alloc(16, 16), nullptr);
}

TEST_F(BlockAllocatorTest, ExtraAndForeignFreesAreIgnored) {
    ZtBlockAllocator* b = make(4096);
    u8* p = static_cast<u8*>(b->alloc(16, 16));
    b->free(p);
    // A second free of the same block would push past the stack's end.
    b->free(p);
    EXPECT_EQ(b->mEmptyPt, 3u);
    EXPECT_EQ(b->getUsedSize(), 0u);
    u8* q = static_cast<u8*>(b->alloc(16, 16));
    b->free(q + 8); // inside a block, not its start
    u8 elsewhere[16];
    b->free(elsewhere);
    b->free(nullptr);
    EXPECT_EQ(b->mEmptyPt, 2u);
    EXPECT_EQ(b->getUsedSize(), 1024u);
    EXPECT_EQ(b->getBlockSize(nullptr), 1024u);
}

TEST_F(BlockAllocatorTest, DestructionGivesTheRegionBack) {
    const size_t before = plat::vm::committedBytes();
    ZtBlockAllocator* b = new ZtBlockAllocator();
    b->init("Gone", 0, 65536, 0);
    void* region = b->getRegion();
    void* p = b->alloc(16, 16);
    const u32 index = b->getListIndex();
    EXPECT_EQ(ZtAllocator::getListEntry(index), b);
    delete b;
    EXPECT_EQ(plat::vm::committedBytes(), before);
    EXPECT_EQ(ZtAllocator::getListEntry(index), nullptr);
    EXPECT_TRUE(ZtAllocator::isRetired(region));
    CountingAllocator* other = new CountingAllocator();
    ZtAllocator::freeTo(other, p);
    EXPECT_EQ(other->mFreeCalls, 0u);
    delete other;
}

TEST_F(BlockAllocatorTest, LockedAllocatorServesSeveralThreads) {
    ZtBlockAllocator* b = make(258 * 1024, ZtAllocator::ATTR_LOCK);
    ASSERT_EQ(b->mBlockNum, 256u);
    std::vector<std::thread> threads;
    std::vector<int> corrupt(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([b, t, &corrupt] {
            std::vector<u8*> mine;
            for (int i = 0; i < 3000; ++i) {
                if (u8* p = static_cast<u8*>(b->alloc(1024, 16))) {
                    std::memset(p, t + 1, 1024);
                    mine.push_back(p);
                }
                if ((i % 2 == 0 || mine.size() > 40) && !mine.empty()) {
                    u8* q = mine.back();
                    mine.pop_back();
                    corrupt[t] |= q[0] != t + 1 || q[1023] != t + 1;
                    b->free(q);
                }
            }
            for (u8* q : mine) b->free(q);
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(corrupt[t], 0) << t;
    EXPECT_EQ(b->getUsedSize(), 0u);
    EXPECT_EQ(b->mEmptyPt, 256u);
    // Every block is on the stack exactly once.
    std::set<void*> all;
    for (int i = 0; i < 256; ++i) all.insert(b->alloc(1, 1));
    EXPECT_EQ(all.size(), 256u);
    EXPECT_EQ(all.count(nullptr), 0u);
}

TEST_F(BlockAllocatorTest, PropertiesAddTheBlockCountTheBlockSizeAndTheFreeCount) {
    ZtBlockAllocator* b = make(4096);
    ASSERT_NE(b->alloc(10, 16), nullptr);
    ZtPropertyList list;
    b->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 13u);
    EXPECT_STREQ(list.getAt(9)->name, "Map"); // the last of the base set
    const struct {
        u32 at;
        const char* name;
        u32 value;
    } kCases[] = {{10, "mBlockNum", 3}, {11, "mBlockSize", 1024}, {12, "mEmptyPt", 2}};
    for (const auto& c : kCases) {
        const ZtProperty* p = list.getAt(c.at);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, c.name);
        EXPECT_EQ(p->type, ZtProperty::TYPE_U32) << c.name;
        EXPECT_EQ(p->getU32(), c.value) << c.name;
    }
}
