#pragma once
// Pieces shared by the tests of the binary and XML property forms.

#include "framework/ZtAllocator.h"
#include "framework/ZtObject.h"
#include "framework/ZtProperty.h"
#include "tests/framework/TextPairHandler.h"

#include <set>

// A heap that remembers every block it hands out, so a test can count the
// objects a load created and delete whatever is still alive at its end (the
// test classes do not own the objects they point at). mFail makes every
// allocation fail.
class TrackingHeap final : public ZtAllocator {
    ZT_OBJECT(TrackingHeap)

public:
    TrackingHeap() { init("TrackingHeap", 0, 0, ATTR_LOCK); }
    void* allocate(u32 size, u32 alignment, u32, u32) override {
        if (mFail) return nullptr;
        void* p = ZtAllocator::getDefault()->alloc(size, alignment);
        if (p != nullptr) mLive.insert(p);
        return p;
    }
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override {
        if (p == nullptr) return;
        mLive.erase(p);
        ZtAllocator::getDefault()->free(p);
    }
    u32 getBlockSize(void* p) override { return ZtAllocator::getDefault()->getBlockSize(p); }
    bool contains(const void* p) const override { return mLive.count(const_cast<void*>(p)) != 0; }

    // Deletes every object still alive on this heap.
    void deleteAll() {
        while (!mLive.empty()) delete static_cast<ZtObject*>(*mLive.begin());
    }
    size_t live() const { return mLive.size(); }

    bool mFail = false;
    std::set<void*> mLive;
};
