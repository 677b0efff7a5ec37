#pragma once
// A simulated processor for the runtime tests: an Intel-like processor with
// MMX, SSE and SSE2 and a chosen number of logical processors, installed for
// the lifetime of the object.

#include "platform/PlatCpu.h"

#include <cstring>

class TestProcessor {
public:
    explicit TestProcessor(uint32_t logical = 4) {
        mCpu.setVendor("GenuineIntel", 1);
        plat::CpuidRegs leaf1;
        leaf1.edx = (1u << 23) | (1u << 25) | (1u << 26);
        mCpu.setLeaf(1, leaf1);
        mCpu.setLogicalProcessorCount(logical);
        mCpu.setName("Test Processor");
        mPrevious = plat::CpuInfo::install(&mCpu);
    }
    ~TestProcessor() { plat::CpuInfo::install(mPrevious); }
    TestProcessor(const TestProcessor&) = delete;
    TestProcessor& operator=(const TestProcessor&) = delete;

    plat::FakeCpuInfo& cpu() { return mCpu; }

private:
    plat::FakeCpuInfo mCpu;
    plat::CpuInfo* mPrevious = nullptr;
};
