#include "AllocatorStress.h"
#include "CountingAllocator.h"
#include "framework/ZtVirtualAllocator.h"
#include "platform/PlatMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 kPage = 65536;
constexpr u32 kMB = 1 << 20;

class VirtualAllocatorTest : public ::testing::Test {
protected:
    void TearDown() override { delete mVirtual; }

    ZtVirtualAllocator* make(u32 commitLimit, u32 attr = 0) {
        delete mVirtual;
        mVirtual = new ZtVirtualAllocator();
        mVirtual->init("TestVirtual", 0, commitLimit, attr);
        return mVirtual;
    }

    ZtVirtualAllocator* makeReserved(u32 commitLimit, u32 reserveSize) {
        delete mVirtual;
        mVirtual = new ZtVirtualAllocator();
        mVirtual->initReserve("TestReserve", 0, commitLimit, reserveSize);
        return mVirtual;
    }

    u8* base() const { return static_cast<u8*>(mVirtual->getBase()); }

    ZtVirtualAllocator* mVirtual = nullptr;
};

} // namespace

TEST_F(VirtualAllocatorTest, IsARegisteredConcreteAllocator) {
    EXPECT_EQ(ZtDTI::findByName("ZtVirtualAllocator"), &ZtVirtualAllocator::DTI);
    EXPECT_EQ(ZtVirtualAllocator::DTI.getParent(), &ZtAllocator::DTI);
    ZtObject* made = ZtVirtualAllocator::DTI.newInstance(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &ZtVirtualAllocator::DTI);
    delete made;
}

TEST_F(VirtualAllocatorTest, InitReservesAndCommitsTheFirstPage) {
    const size_t before = plat::vm::committedBytes();
    ZtVirtualAllocator* v = make(100000, ZtAllocator::ATTR_LOCK);
    EXPECT_STREQ(v->getName(), "TestVirtual");
    EXPECT_EQ(v->getAttr(), ZtAllocator::ATTR_LOCK);
    EXPECT_TRUE(v->ownsMemory());
    ASSERT_NE(v->getBase(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v->getBase()) % kPage, 0u);
    EXPECT_EQ(v->getReserveSize(), ZtVirtualAllocator::DEFAULT_RESERVE);
    EXPECT_EQ(v->getCommitLimit(), 2 * kPage);
    EXPECT_EQ(v->getCommitLimitPages(), 2u);
    EXPECT_EQ(v->getCommittedPages(), 1u);
    EXPECT_TRUE(v->isPageCommitted(0));
    EXPECT_FALSE(v->isPageCommitted(1));
    EXPECT_EQ(v->getUsedSize(), 32u);
    EXPECT_EQ(v->getMaxUsedSize(), 32u);
    // The first page and the page bitmap (1,024 bytes in one 4 KB page).
    EXPECT_EQ(plat::vm::committedBytes(), before + kPage + plat::vm::kPageSize);
    EXPECT_TRUE(v->checkIntegrity());

    ZtVirtualAllocator* r = makeReserved(100000, 100000);
    EXPECT_EQ(r->getReserveSize(), 2 * kPage);
    EXPECT_EQ(r->getAttr(), ZtAllocator::ATTR_THREAD_LOCK);
    EXPECT_TRUE(r->ownsMemory());
    EXPECT_TRUE(r->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, CommitLimitStopsAnAllocationNeedingAThirdPage) {
    ZtVirtualAllocator* v = make(128 * 1024);
    // 64 KB of data after a header spills into the second page.
    void* a = v->alloc(kPage, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, base() + 32);
    EXPECT_EQ(v->getCommittedPages(), 2u);
    const u32 used = v->getUsedSize();
    const size_t committed = plat::vm::committedBytes();
    EXPECT_EQ(v->alloc(kPage, 16), nullptr);
    EXPECT_EQ(v->getUsedSize(), used);
    EXPECT_EQ(v->getCommittedPages(), 2u);
    EXPECT_EQ(plat::vm::committedBytes(), committed);
    // What still fits in the committed pages is served.
    void* b = v->alloc(1000, 16);
    ASSERT_NE(b, nullptr);
    std::memset(b, 1, 1000);
    EXPECT_TRUE(v->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, FreeDecommitsWholePagesAndAllocationCommitsThemAgain) {
    ZtVirtualAllocator* v = make(4 * kMB);
    const size_t before = plat::vm::committedBytes();
    u8* a = static_cast<u8*>(v->alloc(kMB, 16));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(v->getCommittedPages(), 17u);
    EXPECT_EQ(plat::vm::committedBytes(), before + 16 * kPage);
    EXPECT_EQ(v->getUsedSize(), 32 + kMB + 32);
    std::memset(a, 0x5C, kMB);
    v->free(a);
    EXPECT_EQ(v->getUsedSize(), 32u);
    EXPECT_EQ(v->getMaxUsedSize(), 32 + kMB + 32);
    EXPECT_EQ(v->getCommittedPages(), 1u);
    EXPECT_EQ(plat::vm::committedBytes(), before);
    for (u32 page = 1; page <= 16; ++page) EXPECT_FALSE(v->isPageCommitted(page)) << page;
    EXPECT_TRUE(v->checkIntegrity());

    u8* b = static_cast<u8*>(v->alloc(kMB, 16));
    ASSERT_EQ(b, a);
    EXPECT_EQ(v->getCommittedPages(), 17u);
    // The page that holds the header stayed; the others are fresh memory.
    EXPECT_EQ(b[100], 0x5C);
    EXPECT_EQ(b[kPage], 0);
    EXPECT_EQ(b[kMB - 1], 0);
    EXPECT_TRUE(v->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, AlignsDataAndReportsTheBlockSize) {
    struct Case {
        u32 size;
        u32 alignment;
    };
    const Case cases[] = {{1, 1},      {0, 16},      {100, 64},       {33, 8},   {7, 256},
                          {5000, 4096}, {16, 2},     {3, kPage},      {10, 2 * kPage}, {70000, 0}};
    ZtVirtualAllocator* v = make(16 * kMB);
    for (const Case& c : cases) {
        const u32 used = v->getUsedSize();
        u8* p = static_cast<u8*>(v->alloc(c.size, c.alignment));
        ASSERT_NE(p, nullptr) << c.size << "/" << c.alignment;
        const u32 alignment = c.alignment ? c.alignment : 1;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << c.size << "/" << c.alignment;
        const u32 blockSize = v->getBlockSize(p);
        EXPECT_GE(blockSize, c.size);
        if (alignment <= 16) {
            const u32 rounded = ((c.size ? c.size : 1) + alignment - 1) & ~(alignment - 1);
            const u32 units = (rounded + 15) / 16;
            EXPECT_EQ(blockSize, units * 16) << c.size << "/" << c.alignment;
            EXPECT_EQ(v->getUsedSize(), used + (units + 2) * 16);
        }
        // The reported size is all usable: filling it breaks no header.
        std::memset(p, 0xA5, blockSize);
        EXPECT_TRUE(v->checkIntegrity()) << c.size << "/" << c.alignment;
    }
    EXPECT_EQ(v->alloc(16, 24), nullptr);
    EXPECT_TRUE(v->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, FreeingInAnyOrderMergesEverythingBack) {
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 2, 1, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    for (const auto& order : orders) {
        ZtVirtualAllocator* v = makeReserved(kMB, kMB);
        std::vector<void*> blocks;
        for (u32 i = 0; i < 4; ++i) blocks.push_back(v->alloc(1000 + i * 70000, i % 2 ? 4096 : 16));
        for (void* p : blocks) ASSERT_NE(p, nullptr);
        EXPECT_EQ(v->alloc(kMB - 32, 16), nullptr);
        for (int i : order) {
            v->free(blocks[i]);
            ASSERT_TRUE(v->checkIntegrity());
        }
        EXPECT_EQ(v->getUsedSize(), 32u);
        EXPECT_EQ(v->getCommittedPages(), 1u);
        // Only a single block spanning the whole reservation can hold this.
        void* all = v->alloc(kMB - 32, 16);
        EXPECT_EQ(all, base() + 32);
        EXPECT_TRUE(v->checkIntegrity());
    }
}

TEST_F(VirtualAllocatorTest, ALeftoverTooSmallToSplitStaysWithTheBlock) {
    ZtVirtualAllocator* v = makeReserved(kMB, kMB);
    // Two units remain after this block: too few for a free block.
    u8* p = static_cast<u8*>(v->alloc(kMB - 64, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(v->getBlockSize(p), kMB - 64);
    EXPECT_EQ(v->getUsedSize(), kMB - 32); // no free block is left
    EXPECT_TRUE(v->checkIntegrity());
    EXPECT_EQ(v->alloc(0, 1), nullptr);
    v->free(p);
    EXPECT_EQ(v->getUsedSize(), 32u);
    EXPECT_NE(v->alloc(kMB - 32, 16), nullptr);
    EXPECT_TRUE(v->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, FailedCommitReturnsNullAndChangesNothing) {
    ZtVirtualAllocator* v = make(4 * kMB);
    void* small = v->alloc(100, 16);
    ASSERT_NE(small, nullptr);
    const u32 used = v->getUsedSize();
    const size_t committed = plat::vm::committedBytes();
    plat::vm::failNextCommits(1);
    EXPECT_EQ(v->alloc(200000, 16), nullptr);
    EXPECT_EQ(v->getUsedSize(), used);
    EXPECT_EQ(v->getCommittedPages(), 1u);
    EXPECT_EQ(plat::vm::committedBytes(), committed);
    EXPECT_TRUE(v->checkIntegrity());
    void* big = v->alloc(200000, 16);
    ASSERT_NE(big, nullptr);
    std::memset(big, 3, 200000);
    EXPECT_TRUE(v->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, WithoutAReservationEveryRequestFails) {
    plat::vm::failNextReserves(1);
    ZtVirtualAllocator* v = make(kMB);
    EXPECT_EQ(v->getBase(), nullptr);
    EXPECT_EQ(v->alloc(16, 16), nullptr);
    EXPECT_EQ(v->getUsedSize(), 0u);
    EXPECT_TRUE(v->checkIntegrity());

    plat::vm::failNextReserves(1);
    v = makeReserved(kMB, kMB);
    EXPECT_EQ(v->alloc(16, 16), nullptr);

    plat::vm::failNextCommits(1); // no memory for the page bitmap
    v = make(kMB);
    EXPECT_EQ(v->alloc(16, 16), nullptr);

    v = makeReserved(kMB, 0);
    EXPECT_EQ(v->alloc(16, 16), nullptr);
    v = makeReserved(kMB, 0xFFFFFFFFu); // more than 32 bits once rounded
    EXPECT_EQ(v->alloc(16, 16), nullptr);
}

TEST_F(VirtualAllocatorTest, HandedInReservationStaysTheCallers) {
    void* memory = plat::vm::reserve(kMB);
    ASSERT_NE(memory, nullptr);
    const size_t before = plat::vm::committedBytes();
    mVirtual = new ZtVirtualAllocator();
    mVirtual->initWithMemory("Handed", 5, 256 * 1024, kMB, memory);
    EXPECT_FALSE(mVirtual->ownsMemory());
    EXPECT_EQ(mVirtual->getType(), 0);
    EXPECT_EQ(mVirtual->getAttr(), ZtAllocator::ATTR_THREAD_LOCK);
    EXPECT_EQ(mVirtual->getBase(), memory);
    EXPECT_EQ(mVirtual->getReserveSize(), kMB);
    u8* p = static_cast<u8*>(mVirtual->alloc(100000, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_GE(p, static_cast<u8*>(memory));
    EXPECT_LT(p, static_cast<u8*>(memory) + kMB);
    std::memset(p, 9, 100000);
    delete mVirtual;
    mVirtual = nullptr;
    // The pages it committed went back; the reservation is still there.
    EXPECT_EQ(plat::vm::committedBytes(), before);
    EXPECT_EQ(plat::vm::regionSize(memory), size_t(kMB));
    EXPECT_FALSE(ZtAllocator::isRetired(memory));

    // A start off the 64 KB boundary moves to the next one.
    mVirtual = new ZtVirtualAllocator();
    mVirtual->initWithMemory("Offset", 0, 256 * 1024, kMB, static_cast<u8*>(memory) + 100);
    EXPECT_EQ(mVirtual->getBase(), static_cast<u8*>(memory) + kPage);
    EXPECT_EQ(mVirtual->getReserveSize(), kMB - kPage);
    EXPECT_NE(mVirtual->alloc(64, 16), nullptr);
    delete mVirtual;
    mVirtual = nullptr;
    EXPECT_TRUE(plat::vm::release(memory));
}

TEST_F(VirtualAllocatorTest, ZeroFillClearsReusedGarbage) {
    ZtVirtualAllocator* v = make(kMB);
    u8* p = static_cast<u8*>(v->alloc(500, 16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xEE, 500);
    v->free(p);
    u8* q = static_cast<u8*>(v->alloc(500, 16));
    ASSERT_EQ(q, p);
    EXPECT_EQ(q[0], 0xEE); // same page, not decommitted: the old bytes are there
    v->free(q);
    v->mAttr |= ZtAllocator::ATTR_ZERO_FILL;
    u8* r = static_cast<u8*>(v->alloc(500, 16));
    ASSERT_EQ(r, p);
    for (u32 i = 0; i < 500; ++i) ASSERT_EQ(r[i], 0) << i;
}

TEST_F(VirtualAllocatorTest, NullAndForeignPointersAreIgnored) {
    ZtVirtualAllocator* v = make(kMB);
    void* p = v->alloc(64, 16);
    const u32 used = v->getUsedSize();
    v->free(nullptr);
    EXPECT_EQ(v->getBlockSize(nullptr), 0u);
    alignas(16) u8 elsewhere[64] = {};
    v->free(elsewhere + 32);
    // Inside the reservation but not a block's data start.
    v->free(base() + 5000);
    EXPECT_EQ(v->getBlockSize(base() + 5000), 0u);
    v->free(base() + 8 * kPage);
    EXPECT_EQ(v->getUsedSize(), used);
    EXPECT_TRUE(v->checkIntegrity());
    v->free(p);
    EXPECT_EQ(v->getUsedSize(), 32u);
}

TEST_F(VirtualAllocatorTest, DestructionReturnsTheMemoryAndUnregisters) {
    const size_t before = plat::vm::committedBytes();
    ZtVirtualAllocator* v = new ZtVirtualAllocator();
    v->init("Gone", 0, 4 * kMB, 0);
    void* p = v->alloc(300000, 16);
    ASSERT_NE(p, nullptr);
    void* reservation = v->getBase();
    const u32 index = v->getListIndex();
    EXPECT_EQ(ZtAllocator::getListEntry(index), v);
    delete v;
    EXPECT_EQ(plat::vm::committedBytes(), before);
    EXPECT_EQ(ZtAllocator::getListEntry(index), nullptr);
    EXPECT_TRUE(ZtAllocator::isRetired(reservation));
    CountingAllocator* other = new CountingAllocator();
    ZtAllocator::freeTo(other, p); // dropped
    EXPECT_EQ(other->mFreeCalls, 0u);
    delete other;
}

TEST_F(VirtualAllocatorTest, FreeToFindsTheAllocatorThatMadeTheBlock) {
    ZtVirtualAllocator* v = make(kMB);
    void* p = v->alloc(64, 16);
    CountingAllocator* other = new CountingAllocator();
    ZtAllocator::freeTo(other, p);
    EXPECT_EQ(other->mFreeCalls, 0u);
    EXPECT_EQ(v->getUsedSize(), 32u);
    delete other;
}

// Reservations above 512 MB track every one of their pages.
TEST_F(VirtualAllocatorTest, LargeReservationTracksPagesPastTheFirst512MB) {
    const u32 size = 0x40000000; // 1 GB
    ZtVirtualAllocator* v = makeReserved(size, size);
    ASSERT_NE(v->getBase(), nullptr);
    void* big = v->alloc(700 * kMB, 16);
    ASSERT_NE(big, nullptr);
    u8* small = static_cast<u8*>(v->alloc(64, 16));
    ASSERT_NE(small, nullptr);
    const u32 page = static_cast<u32>((small - base()) / kPage);
    EXPECT_GT(page, 8192u);
    EXPECT_TRUE(v->isPageCommitted(page));
    small[63] = 1;
    EXPECT_TRUE(v->checkIntegrity());
    v->free(big);
    v->free(small);
    EXPECT_EQ(v->getCommittedPages(), 1u);
    EXPECT_TRUE(v->checkIntegrity());
}

TEST_F(VirtualAllocatorTest, RandomWorkKeepsBlocksApartAndStructuresConsistent) {
    ZtVirtualAllocator* v = makeReserved(8 * kMB, 8 * kMB);
    std::mt19937 rng(4321);
    struct Live {
        u8* p;
        u32 size;
        u8 fill;
    };
    std::vector<Live> live;
    const u32 alignments[] = {1, 8, 16, 64, 256, 4096};
    for (int step = 0; step < 3000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            const u32 size = rng() % 3 == 0 ? rng() % 100000 : rng() % 2000;
            const u32 alignment = alignments[rng() % 6];
            u8* p = static_cast<u8*>(v->alloc(size, alignment));
            if (p == nullptr) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            ASSERT_GE(v->getBlockSize(p), size);
            const u8 fill = static_cast<u8>(step | 1);
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            const size_t i = rng() % live.size();
            const Live l = live[i];
            for (u32 k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.fill) << "block overwritten at step " << step;
            v->free(l.p);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(v->checkIntegrity()) << "step " << step;
    }
    for (const Live& l : live) v->free(l.p);
    EXPECT_EQ(v->getUsedSize(), 32u);
    EXPECT_EQ(v->getCommittedPages(), 1u);
    EXPECT_TRUE(v->checkIntegrity());
}

// The locking rule: with bit 1 (or bit 2 while the threading flag is on)
// several threads may share one allocator.
TEST_F(VirtualAllocatorTest, LockedAllocatorServesSeveralThreads) {
    struct Mode {
        u32 attr;
        bool threading;
    };
    for (const Mode mode : {Mode{ZtAllocator::ATTR_LOCK, false}, Mode{ZtAllocator::ATTR_THREAD_LOCK, true}}) {
        ZtVirtualAllocator* v = make(64 * kMB, mode.attr);
        ZtAllocator::setThreading(mode.threading);
        const std::vector<int> corrupt =
            stressFromThreads(v, [](int i, int t) { return u32(1 + (i * 97 + t * 13) % 3000); });
        ZtAllocator::setThreading(false);
        for (int t = 0; t < kStressThreads; ++t) EXPECT_EQ(corrupt[t], 0) << t;
        EXPECT_EQ(v->getUsedSize(), 32u);
        EXPECT_EQ(v->getCommittedPages(), 1u);
        EXPECT_TRUE(v->checkIntegrity());
    }
}
