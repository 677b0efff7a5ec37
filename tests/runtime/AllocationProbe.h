#pragma once
// Test helper: an allocator put in front of a memory category's allocator
// that passes every call on and records the largest block asked for, so a
// test can see that a loader never sized a block from an unchecked header.

#include "framework/ZtAllocator.h"

#include <atomic>

class AllocationProbe final : public ZtAllocator {
public:
    explicit AllocationProbe(u32 category)
        : mCategory(category), mpInner(ZtAllocator::getCategoryAllocator(category)) {
        ZtAllocator::setCategoryAllocator(mCategory, this);
    }
    ~AllocationProbe() override { ZtAllocator::setCategoryAllocator(mCategory, mpInner); }
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override {
        note(size);
        return mpInner->allocate(size, alignment, tag, extra);
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override {
        note(size);
        return mpInner->alloc(size, alignment, tag);
    }
    void* alloc(u32 size, u32 alignment) override {
        note(size);
        return mpInner->alloc(size, alignment);
    }
    void free(void* p) override { mpInner->free(p); }
    u32 getBlockSize(void* p) override { return mpInner->getBlockSize(p); }
    bool contains(const void* p) const override { return mpInner->contains(p); }

    // The largest block asked for since construction or the last reset.
    u32 largest() const { return mLargest.load(); }
    void reset() { mLargest = 0; }

private:
    void note(u32 size) {
        u32 seen = mLargest.load();
        while (size > seen && !mLargest.compare_exchange_weak(seen, size)) {
        }
    }

    u32 mCategory;
    ZtAllocator* mpInner;
    std::atomic<u32> mLargest{0};
};
