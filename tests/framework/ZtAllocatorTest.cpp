#include "CountingAllocator.h"
#include "framework/ZtAllocator.h"
#include "platform/PlatMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

ZtAllocator* defaultAllocator() { return ZtAllocator::getDefault(); }

} // namespace

TEST(DefaultAllocatorTest, IsStaticAndServesEveryCategory) {
    ZtAllocator* d = defaultAllocator();
    EXPECT_STREQ(d->getName(), "Default");
    EXPECT_EQ(d->getAttr(), 0x0046);
    EXPECT_EQ(d->getListIndex(), 0u);
    EXPECT_EQ(ZtAllocator::getListEntry(0), d);
    EXPECT_EQ(d->getDTI(), &ZtDefaultAllocator::DTI);
    EXPECT_TRUE(d->isKindOf(&ZtAllocator::DTI));
    EXPECT_TRUE(ZtAllocator::DTI.isAbstract());
    EXPECT_EQ(ZtAllocator::DTI.newInstance(0), nullptr);
    // Categories this process never replaced are still on it.
    for (u32 c : {0u, 2u, 5u, 63u}) EXPECT_EQ(ZtAllocator::getCategoryAllocator(c), d) << c;
}

TEST(DefaultAllocatorTest, AlignsBlocksAndKeepsSizeCounters) {
    ZtAllocator* d = defaultAllocator();
    struct Case {
        u32 size;
        u32 alignment;
    };
    const Case cases[] = {{100, 64}, {1, 1}, {0, 16}, {4096, 4096}, {33, 8}, {7, 256}};
    for (const Case& c : cases) {
        const u32 used = d->getUsedSize();
        const u32 total = d->getTotalSize();
        void* p = d->alloc(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.size << "/" << c.alignment;
        EXPECT_EQ(d->getBlockSize(p), c.size);
        EXPECT_EQ(d->getUsedSize(), used + c.size);
        EXPECT_EQ(d->getTotalSize(), total + c.size);
        std::memset(p, 0xAB, c.size); // the whole requested size is usable
        d->free(p);
        EXPECT_EQ(d->getUsedSize(), used);
        EXPECT_EQ(d->getTotalSize(), total);
    }
    EXPECT_EQ(d->getBlockSize(nullptr), 0u);
    d->free(nullptr);
}

TEST(DefaultAllocatorTest, RejectsAlignmentThatIsNotAPowerOfTwo) {
    EXPECT_EQ(defaultAllocator()->alloc(16, 24), nullptr);
}

TEST(DefaultAllocatorTest, ThreeAllocationFormsAgree) {
    ZtAllocator* d = defaultAllocator();
    void* a = d->allocate(10, 32, 5, 7);
    void* b = d->alloc(10, 32, 5);
    void* c = d->alloc(10, 32);
    for (void* p : {a, b, c}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        EXPECT_EQ(d->getBlockSize(p), 10u);
        d->free(p);
    }
}

TEST(DefaultAllocatorTest, ConcurrentUseKeepsCountersConsistent) {
    // An instance of its own: the shared one also serves global new here.
    ZtDefaultAllocator* d = new ZtDefaultAllocator();
    EXPECT_STREQ(d->getName(), "Default");
    EXPECT_NE(d->getListIndex(), 0u);
    const u32 used = d->getUsedSize();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([d, t] {
            std::vector<void*> blocks;
            for (int i = 0; i < 2000; ++i) {
                blocks.push_back(d->alloc(16 + (i * 7 + t) % 200, 16));
                if (i % 3 == 0) {
                    d->free(blocks.back());
                    blocks.pop_back();
                }
            }
            for (void* p : blocks) d->free(p);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(d->getUsedSize(), used);
    delete d;
}

TEST(AllocatorListTest, RegistrationFillsTheFirstFreeSlotAndNeverIndexZero) {
    CountingAllocator* a = new CountingAllocator();
    CountingAllocator* b = new CountingAllocator();
    const u32 ia = a->getListIndex();
    const u32 ib = b->getListIndex();
    EXPECT_NE(ia, 0u);
    EXPECT_NE(ib, 0u);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(ZtAllocator::getListEntry(ia), a);
    delete a; // unregisters: its slot is free again
    EXPECT_EQ(ZtAllocator::getListEntry(ia), nullptr);
    CountingAllocator* c = new CountingAllocator();
    EXPECT_EQ(c->getListIndex(), ia);
    EXPECT_EQ(ZtAllocator::getListEntry(0), ZtAllocator::getDefault());
    delete b;
    delete c;
}

TEST(AllocatorListTest, FullListLeavesFurtherAllocatorsUnlisted) {
    std::vector<CountingAllocator*> made;
    for (u32 i = 0; i < ZtAllocator::LIST_SIZE + 2; ++i) made.push_back(new CountingAllocator());
    EXPECT_EQ(ZtAllocator::getListCount(), ZtAllocator::LIST_SIZE);
    EXPECT_EQ(made.back()->getListIndex(), ZtAllocator::NO_INDEX);
    // An unlisted allocator still works.
    void* p = made.back()->alloc(8, 16);
    ASSERT_NE(p, nullptr);
    made.back()->free(p);
    for (CountingAllocator* a : made) delete a;
}

TEST(AllocatorListTest, DestroyAllDeletesEveryAllocatorButTheDefault) {
    CountingAllocator* a = new CountingAllocator();
    ZtAllocator::setCategoryAllocator(30, a);
    ZtAllocator::destroyAll();
    EXPECT_EQ(ZtAllocator::getListCount(), 1u);
    EXPECT_EQ(ZtAllocator::getListEntry(0), ZtAllocator::getDefault());
    // Every category is served again (by the default allocator), so
    // allocation after shutdown still works.
    for (u32 c = 0; c < 64; ++c) EXPECT_EQ(ZtAllocator::getCategoryAllocator(c), ZtAllocator::getDefault()) << c;
    std::vector<int> v(100, 1);
    EXPECT_EQ(v[99], 1);
}

namespace {

// An allocator that only records its own destruction (it hands out nothing).
class tDyingAllocator final : public ZtAllocator {
    ZT_OBJECT(tDyingAllocator)

public:
    explicit tDyingAllocator(int* deaths = nullptr) : mpDeaths(deaths) { init("Dying", 0, 0, 0); }
    ~tDyingAllocator() override {
        if (mpDeaths != nullptr) ++*mpDeaths;
    }
    void* allocate(u32, u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getBlockSize(void*) override { return 0; }

    int* mpDeaths;
};

} // namespace

ZT_DEFINE_CLASS(tDyingAllocator, ZtAllocator, 0, 0);

TEST(AllocatorListTest, DestroyAllIsSeenToDeleteTheListedAllocators) {
    int deaths = 0;
    new tDyingAllocator(&deaths);
    ZtAllocator* second = new tDyingAllocator(&deaths);
    ZtAllocator::setCategoryAllocator(31, second);
    ASSERT_GE(ZtAllocator::getListCount(), 3u);
    ZtAllocator::destroyAll();
    EXPECT_EQ(deaths, 2) << "each listed allocator is deleted once";
    EXPECT_EQ(ZtAllocator::getListCount(), 1u);
    EXPECT_EQ(ZtAllocator::getCategoryAllocator(31), ZtAllocator::getDefault());
}

TEST(AllocatorRegionTest, RegionsOfTypesZeroToSixOnly) {
    for (u32 type = 0; type <= 6; ++type) {
        void* r = ZtAllocator::allocRegion(type, 100000);
        ASSERT_NE(r, nullptr) << type;
        std::memset(r, 0x5A, 100000);
        ZtAllocator::freeRegion(type, r);
    }
    EXPECT_EQ(ZtAllocator::allocRegion(7, 4096), nullptr);
    EXPECT_EQ(ZtAllocator::allocRegion(0xFFFF, 4096), nullptr);
    plat::vm::failNextReserves(1);
    EXPECT_EQ(ZtAllocator::allocRegion(0, 4096), nullptr);
}

TEST(AllocatorRoutingTest, BlocksGoBackToTheAllocatorThatMadeThem) {
    // A block made by the default allocator before a category got an
    // allocator of its own still goes back to the default allocator.
    ZtAllocator* d = ZtAllocator::getDefault();
    CountingAllocator* heap = new CountingAllocator();
    void* early = d->alloc(64, 16);
    const u32 used = d->getUsedSize();
    ZtAllocator::freeTo(heap, early);
    EXPECT_EQ(heap->mFreeCalls, 0u);
    EXPECT_EQ(d->getUsedSize(), used - 64);
    delete heap;
}

TEST(AllocatorRoutingTest, FreesIntoRetiredRegionsAreDropped) {
    void* region = ZtAllocator::allocRegion(0, 65536);
    ASSERT_NE(region, nullptr);
    ZtAllocator::freeRegion(0, region);
    EXPECT_TRUE(ZtAllocator::isRetired(static_cast<char*>(region) + 100));
    // Must neither crash nor touch the default allocator's counters.
    CountingAllocator* other = new CountingAllocator();
    const u32 used = ZtAllocator::getDefault()->getUsedSize();
    ZtAllocator::freeTo(other, static_cast<char*>(region) + 64);
    EXPECT_EQ(ZtAllocator::getDefault()->getUsedSize(), used);
    EXPECT_EQ(other->mFreeCalls, 0u);
    delete other;
}

TEST(AllocatorRoutingTest, LateFreeOfADestroyedHeapsBlockIsDropped) {
    // A heap region serves global new, then shutdown destroys the heap and
    // puts category 1 back on the default allocator; a block freed later
    // must neither crash nor reach the default allocator.
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(1);
    void* region = ZtAllocator::allocRegion(0, 65536);
    ASSERT_NE(region, nullptr);
    void* volatile block = static_cast<char*>(region) + 256; // opaque to the compiler
    ZtAllocator::freeRegion(0, region); // the heap is gone
    ZtAllocator::setCategoryAllocator(1, nullptr);
    const u32 used = ZtAllocator::getDefault()->getUsedSize();
    ::operator delete(block);
    EXPECT_EQ(ZtAllocator::getDefault()->getUsedSize(), used);
    ZtAllocator::setCategoryAllocator(1, old);
}

TEST(GlobalNewTest, GoesThroughCategoryOne) {
    CountingAllocator* counting = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(1);
    ZtAllocator::setCategoryAllocator(1, counting);
    // Direct calls: new-expressions whose result is unused may be elided.
    void* p = ::operator new(20);
    void* arr = ::operator new[](40);
    void* wide = ::operator new(64, std::align_val_t(64));
    const u32 calls = counting->mAllocCalls;
    const u32 lastAlignment = counting->mLastAlignment;
    const bool inRegion = counting->contains(p) && counting->contains(arr) && counting->contains(wide);
    const uintptr_t wideMisalignment = reinterpret_cast<uintptr_t>(wide) % 64;
    ::operator delete(p);
    ::operator delete[](arr);
    ::operator delete(wide, std::align_val_t(64));
    const s32 live = counting->mLive;
    ZtAllocator::setCategoryAllocator(1, old);
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(lastAlignment, 64u);
    EXPECT_EQ(wideMisalignment, 0u);
    EXPECT_TRUE(inRegion);
    EXPECT_EQ(live, 0);
    delete counting;
}

TEST(GlobalNewTest, ThrowingFormReportsExhaustionAndNothrowFormGivesNull) {
    CountingAllocator* counting = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(1);
    ZtAllocator::setCategoryAllocator(1, counting);
    counting->mFailAll = true;
    void* q = ::operator new(100, std::nothrow);
    bool threw = false;
    try {
        void* p = ::operator new(100);
        (void)p;
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    counting->mFailAll = false;
    ZtAllocator::setCategoryAllocator(1, old);
    EXPECT_EQ(q, nullptr);
    EXPECT_TRUE(threw);
    delete counting;
}
