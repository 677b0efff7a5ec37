#include "platform/PlatCpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string vendorOf(const plat::CpuidRegs& leaf0) {
    char text[13] = {};
    std::memcpy(text + 0, &leaf0.ebx, 4);
    std::memcpy(text + 4, &leaf0.edx, 4);
    std::memcpy(text + 8, &leaf0.ecx, 4);
    return text;
}

class PlatCpuTest : public ::testing::Test {
protected:
    void TearDown() override { plat::CpuInfo::install(nullptr); }
};

TEST_F(PlatCpuTest, FakeLeavesAreWhatTheEngineReads) {
    plat::FakeCpuInfo fake;
    fake.setVendor("GenuineIntel", 4);
    // Leaf 1: MMX and SSE without SSE2.
    fake.setLeaf(1, {0, 0x00040000, 0, (1u << 23) | (1u << 25) | (1u << 28)});
    fake.setLeaf(4, 0, {3u << 26, 0, 0, 0});
    fake.setLogicalProcessorCount(8);
    EXPECT_NE(plat::CpuInfo::install(&fake), nullptr) << "the host was in use";
    plat::CpuInfo& cpu = plat::CpuInfo::get();
    ASSERT_EQ(&cpu, &fake);

    plat::CpuidRegs leaf0 = cpu.cpuid(0, 0);
    EXPECT_EQ(leaf0.eax, 4u);
    EXPECT_EQ(vendorOf(leaf0), "GenuineIntel");
    EXPECT_EQ(cpu.cpuid(1, 0).edx & (1u << 26), 0u) << "no SSE2";
    EXPECT_EQ((cpu.cpuid(1, 0).ebx >> 16) & 0xFF, 4u);
    EXPECT_EQ((cpu.cpuid(4, 0).eax >> 26) + 1, 4u);
    EXPECT_EQ(cpu.cpuid(4, 1), plat::CpuidRegs{}) << "other sub-leaves are separate";
    EXPECT_EQ(cpu.cpuid(0x80000008u, 0), plat::CpuidRegs{}) << "leaves not given read as zeros";
    EXPECT_EQ(cpu.logicalProcessorCount(), 8u);
    EXPECT_TRUE(cpu.hasCpuid());
    fake.setHasCpuid(false);
    EXPECT_FALSE(cpu.hasCpuid());

    plat::CpuInfo::install(nullptr);
    EXPECT_NE(&plat::CpuInfo::get(), static_cast<plat::CpuInfo*>(&fake));
}

TEST_F(PlatCpuTest, NameIsCopiedToFit) {
    plat::FakeCpuInfo fake;
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_FALSE(fake.processorName(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "");

    fake.setName("   Intel(R)  Core");
    ASSERT_TRUE(fake.processorName(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "   Inte") << "cut to fit, blanks as they come";
    char big[64];
    ASSERT_TRUE(fake.processorName(big, sizeof big));
    EXPECT_STREQ(big, "   Intel(R)  Core");
    EXPECT_TRUE(fake.processorName(nullptr, 0));
}

TEST_F(PlatCpuTest, HostProcessor) {
    plat::CpuInfo& cpu = plat::CpuInfo::get();
    EXPECT_GE(cpu.logicalProcessorCount(), 1u);
#if defined(__x86_64__)
    ASSERT_TRUE(cpu.hasCpuid());
    plat::CpuidRegs leaf0 = cpu.cpuid(0, 0);
    EXPECT_GE(leaf0.eax, 1u);
    EXPECT_EQ(vendorOf(leaf0).size(), 12u);
    // Every 64-bit x86 processor has SSE2.
    EXPECT_NE(cpu.cpuid(1, 0).edx & (1u << 26), 0u);
    EXPECT_EQ(cpu.cpuid(leaf0.eax + 1, 0), plat::CpuidRegs{}) << "beyond the highest leaf";
    EXPECT_GE(cpu.cpuid(0x80000000u, 0).eax, 0x80000001u);
#endif
    std::string name;
    if (cpu.processorName(name)) {
        EXPECT_FALSE(name.empty());
    }
}

} // namespace
