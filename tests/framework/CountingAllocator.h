#pragma once
// Test allocator: hands out blocks from a region of its own (never reused)
// and counts every call, so a test can see which allocator a class's objects
// and the global allocation functions go to.

#include "framework/ZtAllocator.h"
#include "platform/PlatMemory.h"

class CountingAllocator final : public ZtAllocator {
    ZT_OBJECT(CountingAllocator)

public:
    static constexpr u32 kRegionSize = 16u << 20;

    CountingAllocator() {
        init("Counting", 0, kRegionSize, ATTR_LOCK);
        mRegion = static_cast<char*>(plat::vm::allocate(kRegionSize));
        mTotalSize = kRegionSize;
    }
    ~CountingAllocator() override { plat::vm::release(mRegion); }

    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override {
        Guard guard(*this);
        ++mAllocCalls;
        mLastTag = tag;
        mLastAlignment = alignment;
        if (mFailAll || mRegion == nullptr) return nullptr;
        const u32 a = alignment < 16 ? 16 : alignment;
        const size_t start = (mTop + a - 1) & ~size_t(a - 1);
        if (start + size > kRegionSize) return nullptr;
        mTop = start + size;
        ++mLive;
        return mRegion + start;
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override {
        if (p == nullptr) return;
        Guard guard(*this);
        ++mFreeCalls;
        --mLive;
    }
    u32 getBlockSize(void*) override { return 0; }
    bool contains(const void* p) const override {
        return p >= mRegion && p < mRegion + kRegionSize;
    }

    u32 mAllocCalls = 0;
    u32 mFreeCalls = 0;
    s32 mLive = 0;
    u32 mLastTag = 0;
    u32 mLastAlignment = 0;
    bool mFailAll = false;

private:
    char* mRegion = nullptr;
    size_t mTop = 0;
};
