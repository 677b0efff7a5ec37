#include "AllocatorStress.h"
#include "CountingAllocator.h"
#include "framework/ZtHeapAllocator.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr u32 kUnit = 16;

u32 unitsFor(u32 size, u32 alignment) { return (size + alignment + 47) / kUnit; }

class HeapAllocatorTest : public ::testing::Test {
protected:
    void TearDown() override { delete mHeap; }

    ZtHeapAllocator* make(u32 size, u32 attr = 0, u32 type = 0) {
        delete mHeap;
        mHeap = new ZtHeapAllocator();
        mHeap->init("TestHeap", type, size, attr);
        return mHeap;
    }

    // Free units of the region's first block right after init.
    static u32 initialFreeUnits(u32 size) { return (size - 32) / kUnit; }

    ZtHeapAllocator* mHeap = nullptr;
};

} // namespace

TEST_F(HeapAllocatorTest, IsARegisteredConcreteAllocator) {
    EXPECT_EQ(ZtDTI::findByName("ZtHeapAllocator"), &ZtHeapAllocator::DTI);
    EXPECT_EQ(ZtHeapAllocator::DTI.getParent(), &ZtAllocator::DTI);
    EXPECT_FALSE(ZtHeapAllocator::DTI.isAbstract());
    ZtObject* made = ZtHeapAllocator::DTI.newInstance(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &ZtHeapAllocator::DTI);
    EXPECT_TRUE(made->isKindOf(&ZtAllocator::DTI));
    delete made;
}

TEST_F(HeapAllocatorTest, InitTakesARegionAndRegisters) {
    ZtHeapAllocator* h = make(1 << 20, ZtAllocator::ATTR_LOCK, 3);
    EXPECT_STREQ(h->getName(), "TestHeap");
    EXPECT_EQ(h->getType(), 3);
    EXPECT_EQ(h->getAttr(), ZtAllocator::ATTR_LOCK);
    EXPECT_EQ(h->getTotalSize(), 1u << 20);
    EXPECT_EQ(h->getUsedSize(), 0u);
    EXPECT_EQ(h->mRealSize, 0u);
    EXPECT_EQ(h->mBreakNo, 0u);
    EXPECT_EQ(h->getCalledNo(), 0u);
    EXPECT_TRUE(h->ownsMemory());
    ASSERT_NE(h->getRegion(), nullptr);
    EXPECT_NE(h->getListIndex(), ZtAllocator::NO_INDEX);
    EXPECT_EQ(ZtAllocator::getListEntry(h->getListIndex()), h);
    EXPECT_TRUE(h->checkIntegrity());
}

TEST_F(HeapAllocatorTest, BlocksFollowInAscendingAddressesAndAFreedPlaceIsReused) {
    ZtHeapAllocator* h = make(65536);
    u8* a = static_cast<u8*>(h->alloc(16, 16));
    u8* b = static_cast<u8*>(h->alloc(16, 16));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_LT(a, b);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
    // The first block (a header only) sits at the region's start.
    EXPECT_EQ(a, static_cast<u8*>(h->getRegion()) + 64);
    EXPECT_EQ(h->getUsedSize(), 2 * unitsFor(16, 16) * kUnit);
    h->free(b);
    EXPECT_EQ(h->alloc(16, 16), b);
    EXPECT_TRUE(h->checkIntegrity());
}

TEST_F(HeapAllocatorTest, AlignsDataAndReportsTheRequestedSize) {
    struct Case {
        u32 size;
        u32 alignment;
    };
    const Case cases[] = {{1, 1}, {0, 16}, {100, 64}, {33, 8}, {7, 256}, {5000, 4096}, {16, 2}, {3, 32768}};
    ZtHeapAllocator* h = make(1 << 20);
    for (const Case& c : cases) {
        const u32 used = h->getUsedSize();
        void* p = h->alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr) << c.size << "/" << c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.size << "/" << c.alignment;
        EXPECT_EQ(h->getBlockSize(p), c.size);
        EXPECT_EQ(h->getUsedSize(), used + unitsFor(c.size, c.alignment) * kUnit);
        EXPECT_TRUE(h->contains(p));
        std::memset(p, 0xA5, c.size);
        EXPECT_TRUE(h->checkIntegrity()) << c.size << "/" << c.alignment;
    }
    EXPECT_EQ(h->getMaxUsedSize(), h->getUsedSize());
}

TEST_F(HeapAllocatorTest, AllThreeAllocationFormsBehaveAlike) {
    ZtHeapAllocator* h = make(65536);
    void* a = h->allocate(40, 64, 0x1234, 9);
    void* b = h->alloc(40, 64, 0x1234);
    void* c = h->alloc(40, 64);
    for (void* p : {a, b, c}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        EXPECT_EQ(h->getBlockSize(p), 40u);
    }
    EXPECT_EQ(h->getUsedSize(), 3 * unitsFor(40, 64) * kUnit);
}

TEST_F(HeapAllocatorTest, RequestsThatCannotBeMetLeaveTheCountersAlone) {
    const u32 size = 65536;
    ZtHeapAllocator* h = make(size);
    void* keep = h->alloc(1000, 16);
    ASSERT_NE(keep, nullptr);
    const u32 used = h->getUsedSize();
    const u32 maxUsed = h->getMaxUsedSize();
    struct Case {
        u32 size;
        u32 alignment;
    };
    const Case cases[] = {{size, 16}, {0xFFFFFFFFu, 16}, {0xFFFFFFF0u, 0x8000}, {16, 24}, {16, 65536}, {16, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(h->alloc(c.size, c.alignment), nullptr) << c.size << "/" << c.alignment;
        EXPECT_EQ(h->getUsedSize(), used);
        EXPECT_EQ(h->getMaxUsedSize(), maxUsed);
    }
    EXPECT_TRUE(h->checkIntegrity());
    // The largest request that fits still does.
    const u32 freeUnits = initialFreeUnits(size) - unitsFor(1000, 16);
    EXPECT_EQ(h->alloc(freeUnits * kUnit - 47 + 1, 16), nullptr);
    void* last = h->alloc(freeUnits * kUnit - 48, 16);
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(h->alloc(0, 1), nullptr);
}

// Whatever order the blocks are freed in, the whole free space ends up in
// one block again: the largest possible request fits once more.
TEST_F(HeapAllocatorTest, FreeingInAnyOrderMergesEverythingBack) {
    const u32 size = 1 << 16;
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {1, 3, 0, 4, 2}, {2, 0, 4, 1, 3}, {3, 4, 1, 2, 0}};
    const u32 largest = initialFreeUnits(size) * kUnit - 48;
    for (const auto& order : orders) {
        ZtHeapAllocator* h = make(size);
        std::vector<void*> blocks;
        for (u32 i = 0; i < 5; ++i) blocks.push_back(h->alloc(100 + i * 300, i % 2 ? 64 : 16));
        for (void* p : blocks) ASSERT_NE(p, nullptr);
        EXPECT_EQ(h->alloc(largest, 16), nullptr);
        for (int i : order) {
            h->free(blocks[i]);
            ASSERT_TRUE(h->checkIntegrity());
        }
        EXPECT_EQ(h->getUsedSize(), 0u);
        void* all = h->alloc(largest, 16);
        EXPECT_EQ(all, static_cast<u8*>(h->getRegion()) + 64);
        EXPECT_EQ(h->alloc(0, 1), nullptr);
    }
}

TEST_F(HeapAllocatorTest, FreedSpaceInTheMiddleServesALaterRequest) {
    ZtHeapAllocator* h = make(1 << 20);
    void* a = h->alloc(64, 16);
    void* b = h->alloc(4000, 16);
    void* c = h->alloc(64, 16);
    ASSERT_NE(c, nullptr);
    h->free(b);
    // b's run now belongs to a's free tail; a request that fits it lands there
    // rather than after c.
    void* d = h->alloc(3000, 16);
    EXPECT_GT(d, a);
    EXPECT_LT(d, c);
    EXPECT_TRUE(h->checkIntegrity());
}

TEST_F(HeapAllocatorTest, ZeroFillClearsReusedGarbage) {
    ZtHeapAllocator* h = make(65536);
    u8* p = static_cast<u8*>(h->alloc(300, 16));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xEE, 300);
    h->free(p);
    // Without the bit the old bytes come back...
    u8* q = static_cast<u8*>(h->alloc(300, 16));
    ASSERT_EQ(q, p);
    EXPECT_EQ(q[0], 0xEE);
    EXPECT_EQ(q[299], 0xEE);
    h->free(q);
    // ...with it they read as zeros.
    h->mAttr |= ZtAllocator::ATTR_ZERO_FILL;
    u8* r = static_cast<u8*>(h->alloc(300, 16));
    ASSERT_EQ(r, p);
    for (u32 i = 0; i < 300; ++i) ASSERT_EQ(r[i], 0) << i;
}

TEST_F(HeapAllocatorTest, WithoutARegionEveryRequestFails) {
    ZtHeapAllocator* h = make(65536, 0, 7);
    EXPECT_EQ(h->getRegion(), nullptr);
    EXPECT_EQ(h->alloc(16, 16), nullptr);
    EXPECT_EQ(h->getTotalSize(), 0u);
    EXPECT_FALSE(h->contains(h));
    EXPECT_TRUE(h->checkIntegrity());

    plat::vm::failNextReserves(1);
    h = make(65536);
    EXPECT_EQ(h->alloc(16, 16), nullptr);

    h = make(16); // too small for the first header
    EXPECT_EQ(h->alloc(0, 1), nullptr);
}

TEST_F(HeapAllocatorTest, NullAndForeignPointersAreIgnored) {
    ZtHeapAllocator* h = make(65536);
    void* p = h->alloc(64, 16);
    const u32 used = h->getUsedSize();
    h->free(nullptr);
    EXPECT_EQ(h->getBlockSize(nullptr), 0u);
    alignas(16) u8 elsewhere[64] = {};
    h->free(elsewhere + 32);
    EXPECT_EQ(h->getBlockSize(elsewhere + 32), 0u);
    // The region's first block is never handed out; a pointer to its data
    // changes nothing.
    h->free(static_cast<u8*>(h->getRegion()) + 32);
    EXPECT_EQ(h->getUsedSize(), used);
    EXPECT_TRUE(h->checkIntegrity());
    h->free(p);
    EXPECT_EQ(h->getUsedSize(), 0u);
}

TEST_F(HeapAllocatorTest, HandedInMemoryStaysTheCallers) {
    std::vector<u8> buffer(8192 + 16, 0);
    // Off a 16-byte boundary on purpose: the heap starts at the next one.
    u8* memory = buffer.data() + 3;
    mHeap = new ZtHeapAllocator();
    mHeap->initWithMemory("Handed", 2, 8192, memory);
    EXPECT_FALSE(mHeap->ownsMemory());
    EXPECT_EQ(mHeap->getAttr(), ZtAllocator::ATTR_THREAD_LOCK);
    EXPECT_EQ(mHeap->getType(), 2);
    u8* start = static_cast<u8*>(mHeap->getRegion());
    EXPECT_GE(start, memory);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(start) % 16, 0u);
    std::vector<u8*> blocks;
    while (u8* p = static_cast<u8*>(mHeap->alloc(100, 16))) {
        EXPECT_GE(p, memory);
        EXPECT_LE(p + 100, memory + 8192);
        std::memset(p, 0x77, 100);
        blocks.push_back(p);
    }
    EXPECT_FALSE(blocks.empty());
    EXPECT_TRUE(mHeap->checkIntegrity());
    delete mHeap;
    mHeap = nullptr;
    // The buffer is untouched by the heap's destruction and still usable.
    std::memset(buffer.data(), 1, buffer.size());
    EXPECT_EQ(buffer[100], 1);
}

TEST_F(HeapAllocatorTest, DestructionGivesTheRegionBackAndUnregisters) {
    const size_t before = plat::vm::committedBytes();
    ZtHeapAllocator* h = new ZtHeapAllocator();
    h->init("Gone", 0, 1 << 20, 0);
    EXPECT_EQ(plat::vm::committedBytes(), before + (1u << 20));
    void* region = h->getRegion();
    void* p = h->alloc(64, 16);
    const u32 index = h->getListIndex();
    delete h;
    EXPECT_EQ(plat::vm::committedBytes(), before);
    EXPECT_EQ(ZtAllocator::getListEntry(index), nullptr);
    EXPECT_TRUE(ZtAllocator::isRetired(region));
    // A late free of a block of the destroyed heap is dropped.
    CountingAllocator* other = new CountingAllocator();
    ZtAllocator::freeTo(other, p);
    EXPECT_EQ(other->mFreeCalls, 0u);
    delete other;
}

TEST_F(HeapAllocatorTest, FreeToFindsTheHeapThatMadeTheBlock) {
    ZtHeapAllocator* h = make(65536);
    void* p = h->alloc(64, 16);
    CountingAllocator* other = new CountingAllocator();
    ZtAllocator::freeTo(other, p);
    EXPECT_EQ(other->mFreeCalls, 0u);
    EXPECT_EQ(h->getUsedSize(), 0u);
    delete other;
}

TEST_F(HeapAllocatorTest, RandomWorkKeepsBlocksApartAndStructuresConsistent) {
    ZtHeapAllocator* h = make(1 << 18);
    std::mt19937 rng(1234);
    struct Live {
        u8* p;
        u32 size;
        u8 fill;
    };
    std::vector<Live> live;
    const u32 alignments[] = {1, 4, 16, 32, 128, 1024};
    for (int step = 0; step < 3000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            const u32 size = rng() % 2000;
            const u32 alignment = alignments[rng() % 6];
            u8* p = static_cast<u8*>(h->alloc(size, alignment));
            if (p == nullptr) continue;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u);
            const u8 fill = static_cast<u8>(step);
            std::memset(p, fill, size);
            live.push_back({p, size, fill});
        } else {
            const size_t i = rng() % live.size();
            const Live l = live[i];
            for (u32 k = 0; k < l.size; ++k) ASSERT_EQ(l.p[k], l.fill) << "block overwritten at step " << step;
            ASSERT_EQ(h->getBlockSize(l.p), l.size);
            h->free(l.p);
            live[i] = live.back();
            live.pop_back();
        }
        ASSERT_TRUE(h->checkIntegrity()) << "step " << step;
    }
    for (const Live& l : live) h->free(l.p);
    EXPECT_EQ(h->getUsedSize(), 0u);
    EXPECT_TRUE(h->checkIntegrity());
}

// The locking rule: with bit 1 (or bit 2 while the threading flag is on)
// several threads may share one heap.
TEST_F(HeapAllocatorTest, LockedHeapServesSeveralThreads) {
    struct Mode {
        u32 attr;
        bool threading;
    };
    for (const Mode mode : {Mode{ZtAllocator::ATTR_LOCK, false}, Mode{ZtAllocator::ATTR_THREAD_LOCK, true}}) {
        ZtHeapAllocator* h = make(1 << 22, mode.attr);
        ZtAllocator::setThreading(mode.threading);
        const std::vector<int> corrupt =
            stressFromThreads(h, [](int i, int t) { return u32(16 + (i * 37 + t * 11) % 500); });
        ZtAllocator::setThreading(false);
        for (int t = 0; t < kStressThreads; ++t) EXPECT_EQ(corrupt[t], 0) << t;
        EXPECT_EQ(h->getUsedSize(), 0u);
        EXPECT_TRUE(h->checkIntegrity());
    }
}

TEST_F(HeapAllocatorTest, PropertiesAddTheRealSizeTheBreakNumberAndTheCalledNumber) {
    ZtHeapAllocator* h = make(1 << 16);
    h->mRealSize = 1234;
    h->mBreakNo = 56;
    // "CalledNo" is the spare word of the region's first header.
    const u32 called = 0xC0FFEE;
    std::memcpy(static_cast<u8*>(h->getRegion()) + offsetof(ZtHeapAllocator::BlockHeader, mCalledNo), &called, 4);

    ZtPropertyList list;
    h->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 13u);
    EXPECT_STREQ(list.getAt(9)->name, "Map"); // the last of the base set
    const struct {
        u32 at;
        const char* name;
        u32 type;
        u32 value;
    } kCases[] = {
        {10, "mRealSize", ZtProperty::TYPE_U32, 1234},
        {11, "mBreakNo", ZtProperty::TYPE_U32, 56},
        {12, "CalledNo", ZtProperty::TYPE_U32 | ZtProperty::FLAG_ACCESSOR, called},
    };
    for (const auto& c : kCases) {
        const ZtProperty* p = list.getAt(c.at);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, c.name);
        EXPECT_EQ(p->type, c.type) << c.name;
        EXPECT_EQ(p->getU32(), c.value) << c.name;
    }
    // Read-only: the header word is not written through the property.
    EXPECT_EQ(list.getAt(12)->setter, nullptr);
}
