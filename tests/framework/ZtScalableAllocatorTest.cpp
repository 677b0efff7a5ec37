#include "framework/ZtScalableAllocator.h"
#include "platform/PlatMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr u32 kHeapAttr = 0x0006;

// A heap made the way the named heaps are made, deleted with the test.
struct HeapDeleter {
    void operator()(ZtScalableAllocator* heap) const { delete heap; }
};
using HeapPtr = std::unique_ptr<ZtScalableAllocator, HeapDeleter>;

HeapPtr makeHeap(u32 size, u32 granuleIndex = 4, u32 attr = kHeapAttr) {
    HeapPtr heap(new ZtScalableAllocator());
    heap->initHeap("Test", 0, size, attr, granuleIndex, 6);
    return heap;
}

u32 headerDistance(const void* p) {
    u32 back;
    std::memcpy(&back, static_cast<const char*>(p) - 4, sizeof(back));
    return back;
}

// Units of a block for `size` bytes at alignment 16 with 4 extra bytes.
u32 unitsFor(u32 size) { return ((4 + size + 31) & ~15u) / 16 + 3; }

// All free segments together, in units.
u32 freeSegmentUnits(ZtScalableAllocator& heap) { return heap.getSegmentInfo().units; }

// The multiplicative hash of the manager choice for a fresh heap (choice
// counter 1 on the first request).
u32 hashedManager(u32 size, u32 counter, u32 granule) {
    const u32 h = (((0x9E377A00u * size) >> 30) + counter) % 3;
    return size < granule * 2 ? h : 3 + h;
}

} // namespace

TEST(ScalableAllocatorTest, IsARegisteredAllocatorKind) {
    HeapPtr heap = makeHeap(1 << 20);
    EXPECT_EQ(heap->getDTI(), &ZtScalableAllocator::DTI);
    EXPECT_TRUE(heap->isKindOf(&ZtAllocator::DTI));
    EXPECT_EQ(ZtScalableAllocator::DTI.getParent(), &ZtAllocator::DTI);
    EXPECT_STREQ(heap->getName(), "Test");
    EXPECT_EQ(heap->getAttr(), kHeapAttr);
    EXPECT_EQ(ZtAllocator::getListEntry(heap->getListIndex()), heap.get());
}

TEST(ScalableAllocatorTest, RegionSetUpBySize) {
    struct Case {
        u32 size;
        u32 regions;
        u32 regionBytes;
    };
    const Case cases[] = {
        {0xC000000, 4, 0x3000000}, // 192 MB: 4 regions of 48 MB
        {0x8000000, 4, 0x2000000}, // exactly 128 MB splits
        {0x7FFFFF0, 1, 0x7FFFFF0}, // just below stays whole
        {0x4000000, 1, 0x4000000},
        {1000, 1, 1008}, // rounded up to 16 bytes
        {0x8000001, 4, 0x2000000}, // a quarter, rounded to 16 bytes
        {0x8000044, 4, 0x2000020},
    };
    for (const Case& c : cases) {
        HeapPtr heap = makeHeap(c.size);
        SCOPED_TRACE(c.size);
        EXPECT_EQ(heap->getRequestedSize(), c.size);
        EXPECT_EQ(heap->getRegionCount(), c.regions);
        EXPECT_EQ(heap->getRegionUnits(), c.regionBytes / 16);
        EXPECT_EQ(heap->getTotalSize(), c.regions * c.regionBytes);
        EXPECT_TRUE(heap->ownsRegions());
        const ZtScalableAllocator::ListInfo segments = heap->getSegmentInfo();
        EXPECT_EQ(segments.count, c.regions);
        EXPECT_EQ(segments.units, c.regions * c.regionBytes / 16);
        for (u32 r = 0; r < c.regions; ++r) {
            EXPECT_TRUE(heap->contains(heap->getRegion(r)));
            EXPECT_TRUE(heap->contains(static_cast<char*>(heap->getRegion(r)) + c.regionBytes - 1));
        }
        EXPECT_FALSE(heap->contains(static_cast<char*>(heap->getRegion(0)) - 1));
        EXPECT_FALSE(heap->contains(static_cast<char*>(heap->getRegion(c.regions - 1)) + c.regionBytes));
        EXPECT_EQ(heap->checkConsistency(), nullptr);
    }
}

TEST(ScalableAllocatorTest, InitialisersSetManagersAndGranule) {
    HeapPtr plain(new ZtScalableAllocator());
    plain->init("Plain", 0, 1 << 20, kHeapAttr);
    EXPECT_EQ(plain->getManagerCount(), 8u);
    EXPECT_EQ(plain->getGranuleIndex(), 6u);
    EXPECT_EQ(plain->getGranule(), 4096u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(std::string(plain->getManagerName(i)), "Manager-" + std::to_string(i + 1));

    const u32 granules[] = {1, 256, 512, 1024, 2048, 3072, 4096, 6144, 8192};
    for (u32 index = 0; index < 9; ++index) {
        HeapPtr heap = makeHeap(1 << 20, index);
        EXPECT_EQ(heap->getManagerCount(), 7u);
        EXPECT_EQ(heap->getGranule(), granules[index]) << index;
    }
    // A granule index outside the table gives a heap without memory.
    HeapPtr bad = makeHeap(1 << 20, 9);
    EXPECT_EQ(bad->getRegionCount(), 0u);
    EXPECT_EQ(bad->alloc(16, 16), nullptr);
}

TEST(ScalableAllocatorTest, ExtraBytesFollowTheAttributeBits) {
    struct Case {
        u32 attr;
        u32 extra;
    };
    const Case cases[] = {{0x0006, 4}, {0x0806, 20}, {0x1006, 36}, {0x1806, 68}, {0x0406, 8}, {0x1C06, 72}};
    for (const Case& c : cases) {
        HeapPtr heap = makeHeap(1 << 20, 4, c.attr);
        EXPECT_EQ(heap->getExtraBytes(), c.extra) << std::hex << c.attr;
        // Every request is padded by the extra bytes: 100 + extra rounded
        // up (plus 16 for the data start) to 16, plus the header.
        void* p = heap->alloc(100, 16);
        ASSERT_NE(p, nullptr);
        const u32 units = ((c.extra + 100 + 31) & ~15u) / 16 + 3;
        EXPECT_EQ(heap->getUsedSize(), units * 16) << std::hex << c.attr;
        heap->free(p);
    }
}

TEST(ScalableAllocatorTest, HeapWithoutMemoryFailsEveryRequest) {
    HeapPtr empty = makeHeap(0);
    plat::vm::failNextReserves(1);
    HeapPtr failed = makeHeap(1 << 20);
    for (ZtScalableAllocator* heap : {empty.get(), failed.get()}) {
        EXPECT_EQ(heap->getRegionCount(), 0u);
        EXPECT_EQ(heap->getTotalSize(), 0u);
        EXPECT_EQ(heap->alloc(16, 16), nullptr);
        EXPECT_EQ(heap->allocate(100, 16, 1, 0), nullptr);
        EXPECT_EQ(heap->allocateFrom(100, 0, 16, 0, 0), nullptr);
        int local = 0;
        heap->free(&local); // ignored
        EXPECT_FALSE(heap->contains(&local));
        EXPECT_EQ(heap->getUsedSize(), 0u);
    }
}

TEST(ScalableAllocatorTest, FirstRequestGoesToTheHashedManager) {
    // In an empty heap no manager holds memory, so the first request is
    // served by growing exactly the manager the hash chose.
    // 6,119 and 11,592 tell the multiplier 0x9E377A00 from 0x9E3779B9.
    const u32 sizes[] = {1, 16, 100, 777, 2000, 4095, 4096, 5000, 6119, 11592, 30000, 65536};
    for (u32 size : sizes) {
        HeapPtr heap = makeHeap(8 << 20);
        void* p = heap->alloc(size, 16);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(heap->getManagerIndexOf(p), static_cast<s32>(hashedManager(size, 1, 2048))) << size;
    }
}

TEST(ScalableAllocatorTest, SizeClassesPickTheirManagers) {
    // Granule index 4: requests below 4,096 bytes are small (managers 0-2),
    // up to 65,536 medium (3-5), above that large (the last manager).
    HeapPtr heap = makeHeap(16 << 20);
    std::vector<void*> blocks;
    for (int round = 0; round < 12; ++round) {
        void* small = heap->alloc(100, 16);
        void* medium = heap->alloc(5000, 16);
        void* large = heap->alloc(70000, 16);
        ASSERT_TRUE(small && medium && large);
        EXPECT_LE(heap->getManagerIndexOf(small), 2);
        EXPECT_GE(heap->getManagerIndexOf(medium), 3);
        EXPECT_LE(heap->getManagerIndexOf(medium), 5);
        EXPECT_EQ(heap->getManagerIndexOf(large), 6);
        blocks.insert(blocks.end(), {small, medium, large});
    }
    for (void* p : blocks) heap->free(p);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
}

TEST(ScalableAllocatorTest, RotatingCounterSpreadsOneSizeOverThreeManagers) {
    // With a granule of one unit every request gets a segment of exactly its
    // size (no free tail), so each lands on the manager chosen for it.
    for (u32 size : {1u, 100u}) {
        HeapPtr heap = makeHeap(1 << 20, 0);
        std::vector<bool> seen(7);
        std::vector<void*> blocks;
        for (u32 counter = 1; counter <= 9; ++counter) {
            void* p = heap->alloc(size, 16);
            ASSERT_NE(p, nullptr);
            const s32 index = heap->getManagerIndexOf(p);
            EXPECT_EQ(index, static_cast<s32>(hashedManager(size, counter, 1))) << size << " #" << counter;
            seen[index] = true;
            blocks.push_back(p);
        }
        const u32 first = size < 2 ? 0 : 3;
        EXPECT_TRUE(seen[first] && seen[first + 1] && seen[first + 2]) << size;
        for (void* p : blocks) heap->free(p);
        EXPECT_EQ(heap->checkConsistency(), nullptr);
    }
}

TEST(ScalableAllocatorTest, AlignedPointerRecordsItsHeader) {
    HeapPtr heap = makeHeap(4 << 20);
    struct Case {
        u32 size;
        u32 alignment;
    };
    const Case cases[] = {{1, 64}, {1, 0}, {1, 1}, {7, 8}, {100, 16}, {33, 32}, {5000, 256}, {10, 4096}, {0, 16}};
    std::vector<std::pair<char*, u32>> live;
    for (const Case& c : cases) {
        char* p = static_cast<char*>(heap->alloc(c.size, c.alignment));
        ASSERT_NE(p, nullptr) << c.size << "/" << c.alignment;
        const u32 a = std::max(c.alignment, 16u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u) << c.alignment;
        const u32 back = headerDistance(p);
        EXPECT_GE(back, 48u);
        EXPECT_LT(back, 48u + a);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p - back) % 16, 0u);
        EXPECT_EQ(heap->getBlockSize(p), c.size);
        std::memset(p, 0xC3, c.size); // the whole request is usable
        live.push_back({p, c.size});
    }
    // Blocks do not overlap, and writing them broke no bookkeeping.
    std::sort(live.begin(), live.end());
    for (size_t i = 1; i < live.size(); ++i) EXPECT_LE(live[i - 1].first + live[i - 1].second, live[i].first);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
    for (auto& [p, size] : live) heap->free(p);
    EXPECT_EQ(heap->getUsedSize(), 0u);
    EXPECT_EQ(heap->getBlockSize(nullptr), 0u);
    // An alignment that is not a power of two is refused.
    EXPECT_EQ(heap->alloc(16, 24), nullptr);
}

TEST(ScalableAllocatorTest, OneBlockInAnEmptyHeapGivesItsSegmentBack) {
    for (u32 size : {0x400000u, 0xC000000u}) {
        HeapPtr heap = makeHeap(size);
        const ZtScalableAllocator::ListInfo before = heap->getSegmentInfo();
        void* p = heap->alloc(200, 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(heap->getSegmentInfo().units, before.units - 2048); // one 32 KB segment taken
        EXPECT_GT(heap->getUsedSize(), 0u);
        heap->free(p);
        const ZtScalableAllocator::ListInfo after = heap->getSegmentInfo();
        EXPECT_EQ(after.count, before.count);
        EXPECT_EQ(after.units, heap->getTotalSize() / 16);
        EXPECT_EQ(heap->getUsedSize(), 0u);
        EXPECT_GT(heap->getMaxUsedSize(), 0u);
        EXPECT_EQ(heap->checkConsistency(), nullptr);
    }
}

class ScalableManagerTest : public ::testing::Test {
protected:
    void SetUp() override { mHeap = makeHeap(1 << 20); }
    void TearDown() override { EXPECT_EQ(mHeap->checkConsistency(), nullptr); }
    // A small request on manager 0.
    char* take(u32 size) { return static_cast<char*>(mHeap->allocateFrom(size, 0, 16, 0, 0)); }
    HeapPtr mHeap;
};

TEST_F(ScalableManagerTest, AdjacentFreedBlocksMerge) {
    char* a = take(100);
    char* b = take(100);
    char* c = take(100);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    const ZtScalableAllocator::ListInfo tailOnly = mHeap->getFreeInfo(0);
    EXPECT_EQ(tailOnly.count, 1u); // the segment's free tail
    mHeap->free(a);
    EXPECT_EQ(mHeap->getFreeInfo(0).count, 2u);
    mHeap->free(b);
    // a and b are one free block now.
    EXPECT_EQ(mHeap->getFreeInfo(0).count, 2u);
    EXPECT_EQ(mHeap->getFreeInfo(0).units, tailOnly.units + 2 * unitsFor(100));
    // A request that needs both fits at a's place.
    char* ab = take(200);
    EXPECT_EQ(ab, a);
    mHeap->free(ab);
    mHeap->free(c);
    // Nothing in use: the segment went back and the heap is whole again.
    EXPECT_EQ(mHeap->getFreeInfo(0).count, 0u);
    EXPECT_EQ(freeSegmentUnits(*mHeap), mHeap->getTotalSize() / 16);
}

TEST_F(ScalableManagerTest, FreedBlockMergesIntoTheFreeTail) {
    char* a = take(100);
    char* b = take(100);
    ASSERT_TRUE(a && b);
    const u32 tailUnits = mHeap->getFreeInfo(0).units;
    mHeap->free(b); // b joins the tail behind it
    EXPECT_EQ(mHeap->getFreeInfo(0).count, 1u);
    EXPECT_EQ(mHeap->getFreeInfo(0).units, tailUnits + unitsFor(100));
    // The tail is carved from its start again.
    EXPECT_EQ(take(100), b);
    mHeap->free(b);
    mHeap->free(a);
}

TEST_F(ScalableManagerTest, OrdinaryFreeBlocksComeBeforeTheTail) {
    char* a = take(100);
    char* b = take(100);
    char* c = take(100);
    ASSERT_TRUE(a && b && c);
    mHeap->free(b); // an ordinary free block, at the front
    // Too big for b's place: carved from the tail, whose rest stays behind b.
    char* d = take(300);
    EXPECT_GT(d, c);
    // First fit from the front finds b's place before the tail.
    EXPECT_EQ(take(100), b);
    for (char* p : {a, b, c, d}) mHeap->free(p);
}

TEST_F(ScalableManagerTest, BlocksOfDifferentManagersNeverMerge) {
    // Nearly a whole segment each: managers 3 and 4 take neighbouring
    // segments (4 finds no room in 3's tail).
    char* a = static_cast<char*>(mHeap->allocateFrom(30000, 3, 16, 0, 0));
    char* b = static_cast<char*>(mHeap->allocateFrom(30000, 4, 16, 0, 0));
    // A small request started at manager 3 fits its tail.
    char* a2 = static_cast<char*>(mHeap->allocateFrom(1000, 3, 16, 0, 0));
    ASSERT_TRUE(a && b && a2);
    EXPECT_EQ(mHeap->getManagerIndexOf(a), 3);
    EXPECT_EQ(mHeap->getManagerIndexOf(b), 4);
    EXPECT_EQ(mHeap->getManagerIndexOf(a2), 3);
    EXPECT_EQ(b - a, 32768); // one segment further
    mHeap->free(a);
    // Manager 4's tail and manager 3's freed block stay in their own lists.
    EXPECT_EQ(mHeap->getFreeInfo(3).count, 2u);
    EXPECT_EQ(mHeap->getFreeInfo(4).count, 1u);
    EXPECT_EQ(mHeap->checkConsistency(), nullptr);
    mHeap->free(a2);
    EXPECT_EQ(mHeap->getFreeInfo(3).count, 0u);
    mHeap->free(b);
    EXPECT_EQ(mHeap->getSegmentInfo().count, 1u);
}

TEST_F(ScalableManagerTest, SmallRequestsTryTheOtherSmallManagersBeforeGrowing) {
    char* a = take(100); // manager 0 holds a segment with room
    ASSERT_NE(a, nullptr);
    // Manager 1 holds nothing: its request is carved from manager 0.
    char* b = static_cast<char*>(mHeap->allocateFrom(100, 1, 16, 0, 0));
    EXPECT_EQ(mHeap->getManagerIndexOf(b), 0);
    EXPECT_EQ(mHeap->getFreeInfo(1).count, 0u);
    // A medium request does not borrow from the small managers.
    char* m = static_cast<char*>(mHeap->allocateFrom(5000, 3, 16, 0, 0));
    EXPECT_EQ(mHeap->getManagerIndexOf(m), 3);
    // Nor does a manager outside those in use exist.
    EXPECT_EQ(mHeap->allocateFrom(100, 7, 16, 0, 0), nullptr);
    for (char* p : {a, b, m}) mHeap->free(p);
}

TEST_F(ScalableManagerTest, DoubleAndForeignFreesAreIgnored) {
    char* a = take(100);
    char* b = take(100);
    ASSERT_TRUE(a && b);
    const u32 used = mHeap->getUsedSize();
    mHeap->free(a);
    const u32 afterOne = mHeap->getUsedSize();
    EXPECT_LT(afterOne, used);
    mHeap->free(a);
    EXPECT_EQ(mHeap->getUsedSize(), afterOne);
    EXPECT_EQ(mHeap->checkConsistency(), nullptr);
    std::vector<char> outside(256);
    mHeap->free(outside.data() + 64);
    mHeap->free(nullptr);
    EXPECT_EQ(mHeap->getUsedSize(), afterOne);
    EXPECT_EQ(mHeap->getBlockSize(b), 100u);
    mHeap->free(b);
}

TEST(ScalableAllocatorTest, ExhaustionGivesNullAndLeavesCountersAlone) {
    // 256 KB: 8 segments of 32 KB.
    HeapPtr heap = makeHeap(256 << 10);
    EXPECT_EQ(heap->alloc(300 << 10, 16), nullptr);
    EXPECT_EQ(heap->alloc(270000, 16), nullptr);
    EXPECT_EQ(heap->getUsedSize(), 0u);
    EXPECT_EQ(freeSegmentUnits(*heap), (256u << 10) / 16);

    std::vector<void*> blocks;
    while (void* p = heap->alloc(3000, 16)) {
        std::memset(p, 0x11, 3000);
        blocks.push_back(p);
        ASSERT_LT(blocks.size(), 1000u);
    }
    EXPECT_GT(blocks.size(), 70u);
    const u32 used = heap->getUsedSize();
    EXPECT_EQ(heap->alloc(3000, 16), nullptr);
    EXPECT_EQ(heap->getUsedSize(), used);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
    for (void* p : blocks) heap->free(p);
    EXPECT_EQ(heap->getUsedSize(), 0u);
    EXPECT_EQ(heap->getMaxUsedSize(), used);
    EXPECT_EQ(heap->getSegmentInfo().count, 1u);
    EXPECT_EQ(freeSegmentUnits(*heap), (256u << 10) / 16);
}

TEST(ScalableAllocatorTest, LargeRequestTakesTheLargestSegmentWhenNoneIsBigEnough) {
    // The rounded-up segment (a multiple of 32 KB) would not fit, but the
    // request itself does.
    HeapPtr heap = makeHeap(95000);
    void* p = heap->alloc(90000, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(heap->getManagerIndexOf(p), 6);
    EXPECT_EQ(heap->getSegmentInfo().count, 0u);
    heap->free(p);
    EXPECT_EQ(freeSegmentUnits(*heap), heap->getTotalSize() / 16);
}

TEST(ScalableAllocatorTest, FourKilobyteGranuleHeap) {
    // The System heap's set-up: granule index 1 (4 KB segments), type 3.
    HeapPtr heap(new ZtScalableAllocator());
    heap->initHeap("System", 3, 1 << 20, kHeapAttr, 1, 6);
    void* p = heap->alloc(100, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(freeSegmentUnits(*heap), (1u << 20) / 16 - 256);
    void* big = heap->alloc(20000, 16); // needs a segment of several granules
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(freeSegmentUnits(*heap) % 256, 0u);
    heap->free(p);
    heap->free(big);
    EXPECT_EQ(heap->getSegmentInfo().count, 1u);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
}

TEST(ScalableAllocatorTest, ZeroFillAttribute) {
    HeapPtr heap = makeHeap(1 << 20, 4, kHeapAttr | ZtAllocator::ATTR_ZERO_FILL);
    char* keep = static_cast<char*>(heap->allocateFrom(64, 0, 16, 0, 0));
    char* p = static_cast<char*>(heap->allocateFrom(500, 0, 16, 0, 0));
    ASSERT_TRUE(keep && p);
    std::memset(p, 0xEE, 500);
    heap->free(p);
    char* q = static_cast<char*>(heap->allocateFrom(500, 0, 16, 0, 0));
    ASSERT_EQ(q, p);
    EXPECT_TRUE(std::all_of(q, q + 500, [](char c) { return c == 0; }));
    heap->free(q);
    heap->free(keep);
}

TEST(ScalableAllocatorTest, HandedInMemoryIsUsedButNotOwned) {
    std::vector<char> memory(300000);
    HeapPtr heap(new ZtScalableAllocator());
    heap->initWithMemory("Handed", memory.data() + 3, 250000, kHeapAttr, 4, 6);
    EXPECT_FALSE(heap->ownsMemory());
    EXPECT_FALSE(heap->ownsRegions());
    EXPECT_EQ(heap->getManagerCount(), 7u);
    EXPECT_EQ(heap->getType(), 0u);
    EXPECT_EQ(heap->getRegionCount(), 1u);
    char* region = static_cast<char*>(heap->getRegion(0));
    EXPECT_GE(region, memory.data() + 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % 16, 0u);
    EXPECT_LE(region + heap->getTotalSize(), memory.data() + 3 + 250000);
    char* p = static_cast<char*>(heap->alloc(1000, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p > memory.data() && p + 1000 <= memory.data() + memory.size());
    heap->free(p);
    heap.reset();
    memory[0] = 1; // still ours after the heap is gone
}

TEST(ScalableAllocatorTest, RoutingReturnsBlocksToTheirMaker) {
    HeapPtr first = makeHeap(1 << 20);
    HeapPtr second = makeHeap(1 << 20);
    void* p = first->alloc(100, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(first->contains(p));
    EXPECT_FALSE(second->contains(p));
    // Freed through another heap's category: still back to the first.
    ZtAllocator::freeTo(second.get(), p);
    EXPECT_EQ(first->getUsedSize(), 0u);
    // A block of the default allocator freed "to" a heap goes back to it.
    ZtAllocator* d = ZtAllocator::getDefault();
    void* early = d->alloc(64, 16);
    const u32 used = d->getUsedSize();
    ZtAllocator::freeTo(first.get(), early);
    EXPECT_EQ(d->getUsedSize(), used - 64);
    EXPECT_EQ(first->getUsedSize(), 0u);
}

TEST(ScalableAllocatorTest, DestroyedHeapRetiresItsRegion) {
    ZtScalableAllocator* heap = makeHeap(1 << 20).release();
    void* p = heap->alloc(100, 16);
    ASSERT_NE(p, nullptr);
    const u32 index = heap->getListIndex();
    delete heap;
    EXPECT_EQ(ZtAllocator::getListEntry(index), nullptr);
    EXPECT_TRUE(ZtAllocator::isRetired(p));
    // A late free of one of its blocks is dropped.
    const u32 used = ZtAllocator::getDefault()->getUsedSize();
    ZtAllocator::freeTo(makeHeap(1 << 16).get(), p);
    EXPECT_EQ(ZtAllocator::getDefault()->getUsedSize(), used);
}

TEST(ScalableAllocatorTest, RandomUseKeepsTheHeapConsistent) {
    HeapPtr heap = makeHeap(8 << 20);
    std::mt19937 rng(12345);
    struct Live {
        u8* p;
        u32 size;
        u8 fill;
    };
    std::vector<Live> live;
    const u32 alignments[] = {0, 16, 16, 16, 32, 64, 128};
    for (int step = 0; step < 20000; ++step) {
        const bool doFree = !live.empty() && (rng() % 100 < 45 || live.size() > 600);
        if (doFree) {
            const size_t i = rng() % live.size();
            Live l = live[i];
            live[i] = live.back();
            live.pop_back();
            // Nobody wrote into this block while it was live.
            ASSERT_TRUE(std::all_of(l.p, l.p + l.size, [&](u8 b) { return b == l.fill; })) << "step " << step;
            ASSERT_EQ(heap->getBlockSize(l.p), l.size);
            heap->free(l.p);
        } else {
            u32 size = rng() % 100 < 90 ? rng() % 4096 : rng() % 100000;
            const u32 alignment = alignments[rng() % 7];
            u8* p = static_cast<u8*>(rng() % 4 == 0 ? heap->allocateFrom(size, rng() % 7, alignment, 0, 0)
                                                    : heap->alloc(size, alignment));
            if (p == nullptr) continue;
            const u8 fill = static_cast<u8>(rng());
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        }
        if (step % 1000 == 0) {
            ASSERT_EQ(heap->checkConsistency(), nullptr) << "step " << step;
        }
    }
    for (const Live& l : live) heap->free(l.p);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
    EXPECT_EQ(heap->getUsedSize(), 0u);
    EXPECT_EQ(heap->getSegmentInfo().count, 1u);
    EXPECT_EQ(freeSegmentUnits(*heap), heap->getTotalSize() / 16);
    for (u32 m = 0; m < 7; ++m) {
        EXPECT_EQ(heap->getManagerBytes(m), 0u);
        EXPECT_EQ(heap->getUsedInfo(m).count, 0u);
    }
}

TEST(ScalableAllocatorTest, ConcurrentAllocateAndFree) {
    HeapPtr heap = makeHeap(96 << 20);
    constexpr int kThreads = 8;
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(t + 1);
            struct Live {
                u8* p;
                u32 size;
            };
            std::vector<Live> live;
            live.reserve(512);
            const u8 mark = static_cast<u8>(t + 1);
            for (int i = 0; i < 20000; ++i) {
                if (!live.empty() && (rng() % 2 == 0 || live.size() >= 400)) {
                    const size_t k = rng() % live.size();
                    Live l = live[k];
                    live[k] = live.back();
                    live.pop_back();
                    // Another thread's block overlapping this one would have
                    // written its own mark into it.
                    for (u32 j = 0; j < l.size; ++j)
                        if (l.p[j] != mark) {
                            overlaps.fetch_add(1);
                            break;
                        }
                    heap->free(l.p);
                } else {
                    const u32 size = 16 + rng() % (rng() % 8 == 0 ? 70000 : 4080);
                    u8* p = static_cast<u8*>(heap->alloc(size, 16));
                    if (p == nullptr) {
                        failures.fetch_add(1);
                        continue;
                    }
                    std::memset(p, mark, size);
                    live.push_back({p, size});
                }
            }
            for (const Live& l : live) heap->free(l.p);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(heap->getUsedSize(), 0u);
    EXPECT_GT(heap->getMaxUsedSize(), 0u);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
    EXPECT_EQ(heap->getSegmentInfo().count, 1u);
    EXPECT_EQ(freeSegmentUnits(*heap), heap->getTotalSize() / 16);
}

// First fit through the size index picks exactly the block a walk of the
// free list from its head picks, over a long random history: with the index
// always kept, kept only for long lists (built and dropped many times), and
// across the wrap of the push counter (which renumbers the free blocks).
TEST(ScalableAllocatorTest, FirstFitMatchesTheWalkOfTheFreeList) {
    struct Case {
        const char* name;
        u32 indexOn, indexOff;
        u32 pushCount; // 0: start from a fresh counter
    };
    const Case cases[] = {
        {"index always kept", 0, 0, 0},
        {"index for lists of 64 or more", 64, 32, 0},
        {"default limits", ZtScalableAllocator::INDEX_ON, ZtScalableAllocator::INDEX_OFF, 0},
        // The wrap comes once each small manager has a long free list.
        {"counter about to wrap", 0, 0, 0xFFFFFFFFu - 6000},
    };
    for (const Case& c : cases) {
        HeapPtr heap = makeHeap(16 << 20);
        heap->setIndexLimits(c.indexOn, c.indexOff);
        if (c.pushCount != 0)
            for (u32 m = 0; m < 3; ++m) heap->setPushCount(m, c.pushCount);
        std::mt19937 rng(77);
        std::vector<char*> live;
        u32 compared = 0;
        for (int step = 0; step < 30000; ++step) {
            if (!live.empty() && (rng() % 100 < 48 || live.size() > 800)) {
                const size_t i = rng() % live.size();
                heap->free(live[i]);
                live[i] = live.back();
                live.pop_back();
                continue;
            }
            // Mostly small blocks on the three small managers, now and then a
            // larger one to leave big holes.
            const u32 size = rng() % 10 == 0 ? 2000 + rng() % 6000 : 16 + rng() % 1500;
            const u32 manager = rng() % 3;
            const void* expected = heap->findFirstFitByWalk(manager, unitsFor(size));
            char* p = static_cast<char*>(heap->allocateFrom(size, manager, 16, 0, 0));
            ASSERT_NE(p, nullptr) << c.name;
            if (expected != nullptr) {
                ASSERT_EQ(p - headerDistance(p), expected) << c.name << " step " << step;
                ++compared;
            }
            live.push_back(p);
            if (step % 500 == 0) ASSERT_EQ(heap->checkConsistency(), nullptr) << c.name << " step " << step;
        }
        EXPECT_GT(compared, 5000u) << c.name;
        EXPECT_EQ(heap->checkConsistency(), nullptr) << c.name;
        for (char* p : live) heap->free(p);
        EXPECT_EQ(heap->checkConsistency(), nullptr) << c.name;
        EXPECT_EQ(heap->getUsedSize(), 0u) << c.name;
    }
}

// The integrity walk holds every lock: run while threads allocate and free,
// it always finds the heap consistent (lists, index and the used size, which
// threads update just after releasing their manager).
TEST(ScalableAllocatorTest, IntegrityWalksStayCleanWhileThreadsWork) {
    HeapPtr heap = makeHeap(32 << 20);
    constexpr int kThreads = 6;
    std::atomic<int> running{kThreads};
    // The workers go on until the walker has finished a few walks, so that
    // walks overlap their work however the threads are scheduled.
    std::atomic<int> walksDone{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            std::vector<char*> live;
            for (int i = 0; i < 6000 || walksDone.load() < 3; ++i) {
                if (!live.empty() && (rng() % 2 == 0 || live.size() >= 300)) {
                    const size_t k = rng() % live.size();
                    heap->free(live[k]);
                    live[k] = live.back();
                    live.pop_back();
                } else if (char* p = static_cast<char*>(heap->alloc(16 + rng() % 3000, 16))) {
                    live.push_back(p);
                }
            }
            for (char* p : live) heap->free(p);
            running.fetch_sub(1);
        });
    }
    int walks = 0;
    const char* problem = nullptr;
    while (running.load() > 0 && problem == nullptr) {
        problem = heap->checkConsistency();
        walksDone.store(++walks);
    }
    walksDone.store(1 << 30); // a walk that found a problem releases the workers too
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(problem, nullptr) << "walk " << walks;
    EXPECT_GE(walks, 3);
    EXPECT_EQ(heap->checkConsistency(), nullptr);
    EXPECT_EQ(heap->getUsedSize(), 0u);
}
