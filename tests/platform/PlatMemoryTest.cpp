#include "platform/PlatMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vm = plat::vm;

TEST(PlatMemoryTest, ReservedRangeIsCommittedZeroedAndDecommittedByPages) {
    const size_t size = 4 * vm::kGranularity;
    char* base = static_cast<char*>(vm::reserve(size));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % vm::kGranularity, 0u);
    EXPECT_EQ(vm::regionSize(base), size);

    const size_t committed = vm::committedBytes();
    ASSERT_TRUE(vm::commit(base + vm::kGranularity, 100)); // one page
    EXPECT_EQ(vm::committedBytes(), committed + vm::kPageSize);
    char* page = base + vm::kGranularity;
    for (size_t i = 0; i < vm::kPageSize; ++i) ASSERT_EQ(page[i], 0);
    std::memset(page, 0x77, vm::kPageSize);

    ASSERT_TRUE(vm::decommit(page, vm::kPageSize));
    EXPECT_EQ(vm::committedBytes(), committed);
    ASSERT_TRUE(vm::commit(page, vm::kPageSize));
    EXPECT_EQ(page[0], 0); // contents are gone after a decommit
    ASSERT_TRUE(vm::decommit(page, vm::kPageSize));

    EXPECT_TRUE(vm::release(base));
    EXPECT_EQ(vm::regionSize(base), 0u);
    EXPECT_FALSE(vm::release(base)); // unknown now
}

TEST(PlatMemoryTest, AllocateGivesCommittedZeroedMemory) {
    char* p = static_cast<char*>(vm::allocate(10000));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vm::regionSize(p), 12288u); // rounded to pages
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(p[i], 0);
    std::memset(p, 1, 10000);
    EXPECT_TRUE(vm::release(p));
}

TEST(PlatMemoryTest, FailureHooksAndBadArguments) {
    vm::failNextReserves(2);
    EXPECT_EQ(vm::reserve(vm::kGranularity), nullptr);
    EXPECT_EQ(vm::allocate(vm::kGranularity), nullptr);
    void* ok = vm::reserve(vm::kGranularity);
    ASSERT_NE(ok, nullptr);
    vm::failNextCommits(1);
    EXPECT_FALSE(vm::commit(ok, 10));
    EXPECT_TRUE(vm::commit(ok, 10));
    EXPECT_TRUE(vm::decommit(ok, 10));
    EXPECT_TRUE(vm::release(ok));

    EXPECT_EQ(vm::reserve(0), nullptr);
    EXPECT_EQ(vm::allocate(0), nullptr);
    EXPECT_FALSE(vm::commit(nullptr, 10));
    EXPECT_FALSE(vm::release(nullptr));
}
