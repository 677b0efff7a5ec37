// Processor detection of the main system.

#include "platform/PlatCpu.h"
#include "runtime/sMain.h"

#include <cstring>

namespace {

bool bit(u32 value, u32 n) { return ((value >> n) & 1) != 0; }

// Copies `name` into `out` (`capacity` bytes with the terminator) without its
// leading blanks and with every run of blanks reduced to one blank.
void tidyName(const char* name, char* out, u32 capacity) {
    u32 n = 0;
    bool blank = true; // drops the leading ones
    for (const char* c = name; *c != 0 && n + 1 < capacity; ++c) {
        if (*c == ' ') {
            if (blank) continue;
            blank = true;
        } else {
            blank = false;
        }
        out[n++] = *c;
    }
    out[n] = 0;
}

} // namespace

void sMain::detectProcessor() {
    plat::CpuInfo& cpu = plat::CpuInfo::get();

    mCPUCaps = 0;
    mCPUCoreNum = 1;
    mCPULogicalProcessorNum = 1;
    mHyperThreading = false;
    mProcessorName[0] = 0;

    char raw[256];
    if (cpu.processorName(raw, 256)) tidyName(raw, mProcessorName, sizeof(mProcessorName));

    mCPULogicalProcessorNum = cpu.logicalProcessorCount();
    if (mCPULogicalProcessorNum == 0) mCPULogicalProcessorNum = 1;

    if (!cpu.hasCpuid()) return;

    const plat::CpuidRegs leaf0 = cpu.cpuid(0, 0);
    const u32 highest = leaf0.eax;
    char vendor[13];
    std::memcpy(vendor + 0, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    vendor[12] = 0;

    u32 logicalPerPackage = 1;
    u32 coresPerPackage = 1;
    if (highest >= 1) {
        const plat::CpuidRegs leaf1 = cpu.cpuid(1, 0);
        if (bit(leaf1.edx, 23)) mCPUCaps |= CPU_MMX;
        if (bit(leaf1.edx, 25)) {
            mCPUCaps |= CPU_SSE;
            if (bit(leaf1.edx, 26)) {
                mCPUCaps |= CPU_SSE2;
                if (bit(leaf1.ecx, 0)) mCPUCaps |= CPU_SSE3;
            }
        }
        if (bit(leaf1.edx, 28)) {
            mHyperThreading = true;
            logicalPerPackage = (leaf1.ebx >> 16) & 0xFF;
        }
    }

    if (std::strcmp(vendor, "GenuineIntel") == 0 && highest >= 4) {
        coresPerPackage = (cpu.cpuid(4, 0).eax >> 26) + 1;
    }

    if (std::strcmp(vendor, "AuthenticAMD") == 0) {
        const u32 highestExtended = cpu.cpuid(0x80000000u, 0).eax;
        bool logicalFollowsCores = false;
        if (highestExtended != 0) {
            const plat::CpuidRegs ext1 = cpu.cpuid(0x80000001u, 0);
            if (bit(ext1.edx, 23)) mCPUCaps |= CPU_MMX;
            if (bit(ext1.edx, 22)) mCPUCaps |= CPU_MMX_EXT;
            if (bit(ext1.edx, 31)) {
                mCPUCaps |= CPU_3DNOW;
                if (bit(ext1.edx, 30)) mCPUCaps |= CPU_3DNOW_EXT;
            }
            logicalFollowsCores = bit(ext1.ecx, 0);
        }
        if (highestExtended >= 0x80000008u) {
            coresPerPackage = cpu.cpuid(0x80000008u, 0).ecx + 1;
            if (logicalFollowsCores) logicalPerPackage = coresPerPackage;
        }
    }

    // A package count of 0 logical processors divides nothing: the core
    // count then stays 1.
    if (logicalPerPackage == mCPULogicalProcessorNum) {
        mCPUCoreNum = coresPerPackage;
    } else if (logicalPerPackage != 0 && mCPULogicalProcessorNum % logicalPerPackage == 0) {
        mCPUCoreNum = (mCPULogicalProcessorNum / logicalPerPackage) * coresPerPackage;
    }
}
