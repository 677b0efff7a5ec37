#pragma once
// Processor information: the cpuid leaves, the logical processor count and
// the processor's name.
//
// The engine reads the processor through one object. The host object runs
// the cpuid instruction; tests install a FakeCpuInfo with a table of leaves,
// so that any processor (one without SSE2, one without cpuid at all) can be
// simulated.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace plat {

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
    bool operator==(const CpuidRegs&) const = default;
};

class CpuInfo {
public:
    virtual ~CpuInfo() = default;
    // False when the processor has no cpuid instruction.
    virtual bool hasCpuid() = 0;
    // The registers of leaf `leaf`, sub-leaf `subleaf`. Leaves beyond the
    // highest the processor reports (leaf 0 or 0x80000000) give zeros.
    virtual CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) = 0;
    // Logical processors the program may run on; at least 1.
    virtual uint32_t logicalProcessorCount() = 0;
    // The processor's name as the processor or the system reports it
    // (blanks as they come); false when unknown.
    virtual bool processorName(std::string& out) = 0;

    // Copies the name into `buffer` (`capacity` bytes with the terminator),
    // cut to fit; false (empty text when capacity allows) when unknown.
    bool processorName(char* buffer, uint32_t capacity);

    // The object in use; never null.
    static CpuInfo& get();
    // Installs `info` (null restores the host). Returns the previous one.
    static CpuInfo* install(CpuInfo* info);
};

// The host processor.
class HostCpuInfo final : public CpuInfo {
public:
    bool hasCpuid() override;
    CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override;
    uint32_t logicalProcessorCount() override;
    bool processorName(std::string& out) override;
    using CpuInfo::processorName;
};

// A processor for tests: leaves not in the table read as zeros.
class FakeCpuInfo final : public CpuInfo {
public:
    bool hasCpuid() override { return mHasCpuid; }
    CpuidRegs cpuid(uint32_t leaf, uint32_t subleaf) override {
        auto it = mLeaves.find({leaf, subleaf});
        return it == mLeaves.end() ? CpuidRegs{} : it->second;
    }
    uint32_t logicalProcessorCount() override { return mLogical; }
    bool processorName(std::string& out) override {
        if (!mHasName) return false;
        out = mName;
        return true;
    }
    using CpuInfo::processorName;

    void setLeaf(uint32_t leaf, uint32_t subleaf, const CpuidRegs& regs) { mLeaves[{leaf, subleaf}] = regs; }
    void setLeaf(uint32_t leaf, const CpuidRegs& regs) { setLeaf(leaf, 0, regs); }
    // Leaf 0: the highest leaf and the 12-character vendor text.
    void setVendor(const char* vendor, uint32_t highestLeaf);
    void setHasCpuid(bool has) { mHasCpuid = has; }
    void setLogicalProcessorCount(uint32_t count) { mLogical = count; }
    void setName(const char* name) {
        mHasName = name != nullptr;
        mName = name ? name : "";
    }

private:
    std::map<std::pair<uint32_t, uint32_t>, CpuidRegs> mLeaves;
    bool mHasCpuid = true;
    uint32_t mLogical = 1;
    bool mHasName = false;
    std::string mName;
};

} // namespace plat
