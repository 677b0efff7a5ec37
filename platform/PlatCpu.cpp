#include "platform/PlatCpu.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZT_HAS_CPUID 1
#else
#define ZT_HAS_CPUID 0
#endif

namespace plat {

namespace {
HostCpuInfo gHostCpu;
std::atomic<CpuInfo*> gCpu{nullptr};

// "model name : ..." of /proc/cpuinfo, for processors whose name cpuid does not give.
bool nameFromProcCpuinfo(std::string& out) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 10, "model name") != 0) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t start = line.find_first_not_of(" \t", colon + 1);
        out = start == std::string::npos ? std::string() : line.substr(start);
        return !out.empty();
    }
    return false;
}
} // namespace

bool CpuInfo::processorName(char* buffer, uint32_t capacity) {
    std::string name;
    bool ok = processorName(name);
    if (!buffer || capacity == 0) return ok;
    if (!ok) {
        buffer[0] = 0;
        return false;
    }
    size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
    std::memcpy(buffer, name.data(), n);
    buffer[n] = 0;
    return true;
}

CpuInfo& CpuInfo::get() {
    CpuInfo* c = gCpu.load(std::memory_order_acquire);
    return c ? *c : gHostCpu;
}

CpuInfo* CpuInfo::install(CpuInfo* info) {
    CpuInfo* old = gCpu.exchange(info, std::memory_order_acq_rel);
    return old ? old : &gHostCpu;
}

bool HostCpuInfo::hasCpuid() {
#if ZT_HAS_CPUID
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
}

CpuidRegs HostCpuInfo::cpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegs r;
#if ZT_HAS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d)) r = {a, b, c, d};
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
}

uint32_t HostCpuInfo::logicalProcessorCount() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1) n = long(std::thread::hardware_concurrency());
    return n < 1 ? 1u : uint32_t(n);
}

bool HostCpuInfo::processorName(std::string& out) {
#if ZT_HAS_CPUID
    if (hasCpuid() && cpuid(0x80000000u, 0).eax >= 0x80000004u) {
        char text[49] = {};
        for (uint32_t i = 0; i < 3; ++i) {
            CpuidRegs r = cpuid(0x80000002u + i, 0);
            std::memcpy(text + i * 16 + 0, &r.eax, 4);
            std::memcpy(text + i * 16 + 4, &r.ebx, 4);
            std::memcpy(text + i * 16 + 8, &r.ecx, 4);
            std::memcpy(text + i * 16 + 12, &r.edx, 4);
        }
        out = text;
        if (!out.empty()) return true;
    }
#endif
    return nameFromProcCpuinfo(out);
}

void FakeCpuInfo::setVendor(const char* vendor, uint32_t highestLeaf) {
    char text[12] = {};
    if (vendor) std::memcpy(text, vendor, strnlen(vendor, sizeof text));
    CpuidRegs r;
    r.eax = highestLeaf;
    std::memcpy(&r.ebx, text + 0, 4);
    std::memcpy(&r.edx, text + 4, 4);
    std::memcpy(&r.ecx, text + 8, 4);
    setLeaf(0, 0, r);
}

} // namespace plat
