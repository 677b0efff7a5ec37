#include "framework/geometry/ZtBlockPool.h"
#include "framework/geometry/ZtStringHash.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtDTI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Hands blocks of the default allocator out, counts what is still live and
// can refuse the n-th request.
class tPoolAllocator final : public ZtAllocator {
public:
    void* allocate(u32 size, u32 alignment, u32, u32) override {
        ++mRequests;
        mLastSizes.push_back(size);
        if (mRequests == mFailAt) return nullptr;
        void* p = getDefault()->alloc(size, alignment);
        if (p) ++mLive;
        return p;
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override {
        if (!p) return;
        --mLive;
        getDefault()->free(p);
    }
    u32 getBlockSize(void*) override { return 0; }

    u32 mRequests = 0;
    u32 mFailAt = 0; // 1-based request number to refuse; 0: none
    int mLive = 0;
    std::vector<u32> mLastSizes;
};

class ZtBlockPoolTest : public ::testing::Test {
protected:
    // A small pool of ten 100-byte blocks keeps the run arithmetic visible.
    void SetUp() override { ASSERT_TRUE(mPool.init(&mAllocator, 1000, 100)); }
    u32 indexOf(const void* p) const { return u32((static_cast<const u8*>(p) - mPool.getStorage()) / 100); }
    // The runs from block 0 as (length, in use) pairs.
    std::vector<std::pair<u32, u32>> runs() const {
        std::vector<std::pair<u32, u32>> out;
        for (u32 i = 0; i < mPool.getBlockCount(); i += mPool.getEntry(i).runLength)
            out.emplace_back(mPool.getEntry(i).runLength, mPool.getEntry(i).inUse);
        return out;
    }
    using Runs = std::vector<std::pair<u32, u32>>;

    tPoolAllocator mAllocator;
    ZtBlockPool mPool;
};

} // namespace

TEST(ZtStringHashTest, IsTheClassIdRegisterWithoutFinalInversion) {
    EXPECT_EQ(crc32("abc", 0xFFFFFFFFu), 0xCADBBE3Du);
    EXPECT_EQ(crc32("abc", 0xFFFFFFFFu) & 0x7FFFFFFFu, 0x4ADBBE3Du);
    // The standard check value is the inverted register.
    EXPECT_EQ(~crc32("123456789", 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0x1234ABCDu), 0x1234ABCDu);
    EXPECT_EQ(crc32(nullptr, 7u), 7u);
    // Class ids come from the same routine.
    EXPECT_EQ(crc32("ZtGeomSphere", 0xFFFFFFFFu) & 0x7FFFFFFFu, ZtDTI::makeId("ZtGeomSphere"));
    // Chaining continues the register.
    EXPECT_EQ(crc32("c", crc32("ab", 0xFFFFFFFFu)), crc32("abc", 0xFFFFFFFFu));
}

TEST(ZtBlockPoolInitTest, CollisionPoolGeometry) {
    tPoolAllocator allocator;
    {
        ZtBlockPool pool;
        ASSERT_TRUE(pool.init(&allocator, 131072, 576));
        EXPECT_EQ(pool.getBlockCount(), 227u);
        EXPECT_EQ(pool.getTotal(), 130752u);
        ASSERT_EQ(allocator.mLastSizes.size(), 2u);
        EXPECT_EQ(allocator.mLastSizes[0], 130752u);
        EXPECT_EQ(allocator.mLastSizes[1], 227u * 8u + 8u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.getStorage()) % 16, 0u);
        EXPECT_EQ(pool.getEntry(0).runLength, 227u);
        EXPECT_EQ(pool.getEntry(0).inUse, 0u);
        for (u32 i = 0; i < pool.getTotal(); ++i) ASSERT_EQ(pool.getStorage()[i], 0) << i;
        EXPECT_EQ(allocator.mLive, 2);
    }
    EXPECT_EQ(allocator.mLive, 0) << "the pool returns its storage and table";
}

TEST(ZtBlockPoolInitTest, FailuresKeepNothing) {
    struct Case {
        u32 total, blockSize, failAt;
    } cases[] = {
        {1000, 100, 1}, // storage refused
        {1000, 100, 2}, // table refused: storage goes back
        {1000, 0, 0},   // no block size
        {99, 100, 0},   // not one whole block
    };
    for (const Case& c : cases) {
        tPoolAllocator allocator;
        allocator.mFailAt = c.failAt;
        ZtBlockPool pool;
        EXPECT_FALSE(pool.init(&allocator, c.total, c.blockSize)) << c.total << "/" << c.blockSize;
        EXPECT_EQ(allocator.mLive, 0);
        EXPECT_EQ(pool.getStorage(), nullptr);
        EXPECT_EQ(pool.alloc(1), nullptr);
    }
}

TEST_F(ZtBlockPoolTest, AllocTakesWholeBlocksFirstFit) {
    struct Case {
        u32 size, blocks, slack;
    } cases[] = {{0, 1, 100}, {1, 1, 99}, {99, 1, 1}, {100, 2, 100}, {250, 3, 50}};
    std::vector<void*> taken;
    u32 next = 0;
    for (const Case& c : cases) {
        void* p = mPool.alloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(indexOf(p), next) << c.size;
        EXPECT_EQ(mPool.getLastRun(), next);
        EXPECT_EQ(mPool.getEntry(next).runLength, c.blocks) << c.size;
        EXPECT_EQ(mPool.getEntry(next).inUse, 1u);
        EXPECT_EQ(mPool.getEntry(next).slack, c.slack) << c.size;
        next += c.blocks;
        taken.push_back(p);
    }
    // 8 of 10 blocks used: 200 bytes need 3 blocks and do not fit, 199 do.
    EXPECT_EQ(mPool.alloc(200), nullptr);
    void* last = mPool.alloc(199);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(indexOf(last), 8u);
    EXPECT_EQ(mPool.alloc(0), nullptr);
    EXPECT_EQ(runs(), (Runs{{1, 1}, {1, 1}, {1, 1}, {2, 1}, {3, 1}, {2, 1}}));
}

TEST_F(ZtBlockPoolTest, FreeMergesTheFollowerOnlyAndAllocMergesWhileScanning) {
    void* a = mPool.alloc(0);
    void* b = mPool.alloc(0);
    void* c = mPool.alloc(0);
    void* d = mPool.alloc(650); // blocks 3-9
    ASSERT_TRUE(a && b && c && d);
    mPool.free(nullptr);
    EXPECT_EQ(runs(), (Runs{{1, 1}, {1, 1}, {1, 1}, {7, 1}}));
    mPool.free(c);
    mPool.free(b); // merges c behind it
    EXPECT_EQ(runs(), (Runs{{1, 1}, {2, 0}, {7, 1}}));
    EXPECT_EQ(mPool.getEntry(1).slack, 200u);
    mPool.free(a); // merges b..c
    EXPECT_EQ(runs(), (Runs{{3, 0}, {7, 1}}));
    mPool.free(d); // nothing behind d; the run in front stays separate
    EXPECT_EQ(runs(), (Runs{{3, 0}, {7, 0}}));
    // Ten blocks fit only once the scan has merged both free runs.
    void* all = mPool.alloc(999);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(indexOf(all), 0u);
    EXPECT_EQ(runs(), (Runs{{10, 1}}));
}

TEST_F(ZtBlockPoolTest, FreeIgnoresPointersThatAreNotRunsInUse) {
    void* a = mPool.alloc(250); // blocks 0-2
    void* b = mPool.alloc(0);   // block 3
    ASSERT_TRUE(a && b);
    const Runs before = runs();
    u8* s = mPool.getStorage();
    int outside = 0;
    mPool.free(&outside);  // not in the pool
    mPool.free(s + 100);   // inside a run, not its start
    mPool.free(s + 150);   // not on a block boundary
    mPool.free(s + 400);   // start of the free run
    mPool.free(s + 500);   // inside the free run
    mPool.free(s + 1000);  // one past the end
    EXPECT_EQ(runs(), before);
    mPool.free(b);
    mPool.free(b); // a second release changes nothing more
    EXPECT_EQ(runs(), (Runs{{3, 1}, {7, 0}}));
    // Had the stale entry been trusted, these two runs would overlap.
    void* x = mPool.alloc(650);
    EXPECT_EQ(indexOf(x), 3u);
    EXPECT_EQ(mPool.alloc(0), nullptr);
}

TEST_F(ZtBlockPoolTest, GrowArguments) {
    EXPECT_FALSE(mPool.grow(nullptr, 0, 10));
    void* holder = nullptr;
    ASSERT_TRUE(mPool.grow(&holder, 20, 30)); // empty holder: a fresh run of 50 bytes
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(mPool.getEntry(indexOf(holder)).slack, 50u);
    int outside = 0;
    void* foreign = &outside;
    EXPECT_FALSE(mPool.grow(&foreign, 4, 4));
    EXPECT_EQ(foreign, &outside);
    void* inner = mPool.getStorage() + 300; // free block, not a run in use
    EXPECT_FALSE(mPool.grow(&inner, 4, 4));
}

TEST_F(ZtBlockPoolTest, GrowWithinSlackStaysPut) {
    void* holder = mPool.alloc(30); // slack 70
    void* original = holder;
    ASSERT_TRUE(mPool.grow(&holder, 30, 70));
    EXPECT_EQ(holder, original);
    EXPECT_EQ(mPool.getEntry(0).slack, 0u);
    EXPECT_EQ(runs(), (Runs{{1, 1}, {9, 0}}));
}

TEST_F(ZtBlockPoolTest, GrowExtendsIntoTheFreeRunBehind) {
    void* holder = mPool.alloc(80);
    std::memset(holder, 0x5A, 80);
    ASSERT_TRUE(mPool.grow(&holder, 80, 150)); // 230 bytes: 3 blocks
    EXPECT_EQ(indexOf(holder), 0u);
    // The new run had three blocks; the one the old run did not need stays
    // free on its own (free runs are merged lazily).
    EXPECT_EQ(runs(), (Runs{{3, 1}, {1, 0}, {6, 0}}));
    EXPECT_EQ(mPool.getEntry(0).slack, 70u);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(static_cast<u8*>(holder)[i], 0x5A);
    // The rest of the pool is still usable as one run.
    void* rest = mPool.alloc(699);
    EXPECT_EQ(indexOf(rest), 3u);
}

TEST_F(ZtBlockPoolTest, GrowMovesWhenTheRunBehindIsTaken) {
    void* holder = mPool.alloc(50);
    void* blocker = mPool.alloc(0);
    ASSERT_TRUE(holder && blocker);
    for (int i = 0; i < 50; ++i) static_cast<u8*>(holder)[i] = u8(i + 1);
    void* original = holder;
    ASSERT_TRUE(mPool.grow(&holder, 50, 100)); // 150 bytes: 2 blocks
    EXPECT_NE(holder, original);
    EXPECT_EQ(indexOf(holder), 2u);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(static_cast<u8*>(holder)[i], u8(i + 1));
    EXPECT_EQ(runs(), (Runs{{1, 0}, {1, 1}, {2, 1}, {6, 0}}));
    // No room: false, and the run is left as it was.
    void* before = holder;
    EXPECT_FALSE(mPool.grow(&holder, 150, 2000));
    EXPECT_EQ(holder, before);
    EXPECT_EQ(runs(), (Runs{{1, 0}, {1, 1}, {2, 1}, {6, 0}}));
}

TEST_F(ZtBlockPoolTest, GrowCopiesNoMoreThanTheOldRunHolds) {
    void* holder = mPool.alloc(10);
    void* blocker = mPool.alloc(0);
    ASSERT_TRUE(holder && blocker);
    std::memset(holder, 0x11, 100);
    // The caller claims 500 used bytes of a one-block run; only its 100
    // bytes move, so nothing past the old run is read.
    ASSERT_TRUE(mPool.grow(&holder, 500, 100));
    EXPECT_EQ(indexOf(holder), 2u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(static_cast<u8*>(holder)[i], 0x11);
}

TEST(ZtBlockPoolThreadTest, RunsStayDisjointUnderConcurrentUse) {
    tPoolAllocator allocator;
    ZtBlockPool pool;
    ASSERT_TRUE(pool.init(&allocator, 131072, 576));
    constexpr int kThreads = 8;
    constexpr int kRounds = 400;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &errors, t] {
            uint32_t seed = 12345u + u32(t) * 7919u;
            auto rnd = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return seed >> 8;
            };
            std::vector<std::pair<u8*, u32>> mine;
            const u8 tag = u8(t + 1);
            for (int round = 0; round < kRounds; ++round) {
                const u32 op = rnd() % 3;
                if (op == 0 || mine.empty()) {
                    const u32 size = rnd() % 2000;
                    u8* p = static_cast<u8*>(pool.alloc(size));
                    if (p) {
                        std::memset(p, tag, size);
                        mine.emplace_back(p, size);
                    }
                } else if (op == 1) {
                    auto& [p, size] = mine[rnd() % mine.size()];
                    const u32 extra = rnd() % 1500;
                    void* holder = p;
                    if (pool.grow(&holder, size, extra)) {
                        p = static_cast<u8*>(holder);
                        std::memset(p + size, tag, extra);
                        size += extra;
                    }
                } else {
                    const size_t k = rnd() % mine.size();
                    auto [p, size] = mine[k];
                    for (u32 i = 0; i < size; ++i)
                        if (p[i] != tag) {
                            ++errors;
                            break;
                        }
                    pool.free(p);
                    mine.erase(mine.begin() + long(k));
                }
            }
            for (auto& [p, size] : mine) {
                for (u32 i = 0; i < size; ++i)
                    if (p[i] != tag) {
                        ++errors;
                        break;
                    }
                pool.free(p);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(errors.load(), 0) << "a run was handed to two owners";
    // Everything released: one allocation scan merges the pool back into a
    // single run that holds every block.
    void* all = pool.alloc(pool.getTotal() - 1);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all, pool.getStorage());
    EXPECT_EQ(pool.getEntry(0).runLength, pool.getBlockCount());
}
