#pragma once
// Pieces shared by the tests of the binary and XML property forms.

#include "framework/ZtAllocator.h"
#include "framework/ZtObject.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyHandler.h"

#include <cstdio>
#include <cstdlib>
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

// A custom value type written as two texts, "a" and "b".
struct TextPair {
    s32 a = 0;
    s32 b = 0;
};

// The handler of TextPair properties under the custom type name it is given;
// it counts its setValue calls and keeps the count of the last one.
class TextPairHandler : public ZtPropertyHandler {
public:
    explicit TextPairHandler(const char* name) : mName(name) {}
    const char* getName() override { return mName; }
    u32 getValue(const ZtProperty* property, Pair* pairs) override {
        const TextPair* v = static_cast<const TextPair*>(property->getElementAddress());
        std::snprintf(mText[0], sizeof(mText[0]), "%d", v->a);
        std::snprintf(mText[1], sizeof(mText[1]), "%d", v->b);
        pairs[0] = {"a", mText[0]};
        pairs[1] = {"b", mText[1]};
        return 2;
    }
    void setValue(ZtProperty* property, const Pair* pairs, u32 count) override {
        ++mSets;
        mLastCount = count;
        TextPair* v = static_cast<TextPair*>(property->getElementAddress());
        if (count > 0) v->a = std::atoi(pairs[0].value);
        if (count > 1) v->b = std::atoi(pairs[1].value);
    }
    const char* mName;
    char mText[2][32] = {};
    int mSets = 0;
    u32 mLastCount = 0;
};
