#pragma once
// Allocators.
//
// All memory of the engine comes from allocator objects. One allocator serves
// each of the 64 memory categories (ZtDTI::sCategoryAllocator); every class
// allocates through the allocator of its category. ZtDefaultAllocator serves
// every category until the heaps are set up.

#include "framework/ZtObject.h"
#include "platform/PlatAdaptiveLock.h"

class ZtAllocator : public ZtObject {
    ZT_OBJECT(ZtAllocator)

public:
    // Attribute bits of mAttr.
    static constexpr u16 ATTR_LOCK = 0x0002;          // every operation holds the lock
    static constexpr u16 ATTR_THREAD_LOCK = 0x0004;   // hold the lock while the threading flag is on
    static constexpr u16 ATTR_ZERO_FILL = 0x0080;     // allocations are returned zeroed
    static constexpr u32 LIST_SIZE = 64;
    static constexpr u32 NO_INDEX = 0xFFFFFFFFu;

    ZtAllocator();
    ~ZtAllocator() override;

    void registerProperties(ZtPropertyList* list) override;

    // Fills the base fields and registers the allocator in the allocator list.
    virtual void init(const char* name, u32 type, u32 size, u32 attr);
    virtual void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) = 0;
    virtual void* alloc(u32 size, u32 alignment, u32 tag) = 0;
    virtual void* alloc(u32 size, u32 alignment) = 0;
    // Returns a block; null is ignored.
    virtual void free(void* p) = 0;
    virtual u32 getBlockSize(void* p) = 0;
    // True when `p` lies in memory this allocator manages. Kinds without a
    // fixed region (the default allocator) answer false.
    virtual bool contains(const void* p) const;

    const char* getName() const { return mName; }
    u16 getType() const { return mType; }
    u16 getAttr() const { return mAttr; }
    u32 getUsedSize() const { return mUsedSize; }
    u32 getMaxUsedSize() const { return mMaxUsedSize; }
    u32 getTotalSize() const { return mTotalSize; }
    u32 getListIndex() const { return mListIndex; }
    u32 getOwnerThread() const { return mOwnerThread; }
    bool ownsMemory() const { return mOwnsMemory != 0; }

    // Allocator list.
    static void registerAllocator(ZtAllocator* allocator);
    static void unregisterAllocator(ZtAllocator* allocator);
    static ZtAllocator* getListEntry(u32 index);
    static u32 getListCount();
    // Shutdown: category entries 1-63 go back to the default allocator and
    // every registered allocator but the default one is deleted.
    static void destroyAll();

    // Memory regions of memory types 0-6 (all ordinary committed memory
    // here); null for any other type.
    static void* allocRegion(u32 type, u32 size);
    static void freeRegion(u32 type, void* region);

    // Category table.
    static ZtAllocator* getCategoryAllocator(u32 category) { return ZtDTI::sCategoryAllocator[category & 63]; }
    static void setCategoryAllocator(u32 category, ZtAllocator* allocator);
    static ZtAllocator* getDefault();

    // Category names: 64 slots of at most 63 characters, and the number of
    // named categories. Categories 0-9 are named before any constructor runs
    // ("DEFAULT" ... "UNDEFINED", count 10); the engine names more at start-up.
    static constexpr u32 CATEGORY_COUNT = 64;
    static constexpr u32 CATEGORY_NAME_SIZE = 64;
    // Copies `name` into slot `index` (cut to 63 characters); an index
    // outside 0-63 is ignored.
    static void setCategoryName(u32 index, const char* name);
    // Sets the number of named categories (at most 64).
    static void setCategoryCount(u32 count);
    // Name in slot `index` ("" for an unnamed slot or an index outside 0-63).
    static const char* getCategoryName(u32 index);
    static u32 getCategoryCount();

    // Program-wide threading flag (on while a job pass runs on several threads).
    static void setThreading(bool on) { sThreading = on; }
    static bool isThreading() { return sThreading; }

    // Frees `p` through `expected` when it handed the block out. A block
    // obtained before the category got its heap goes back to the allocator
    // that made it; a block of a heap already destroyed is dropped.
    static void freeTo(ZtAllocator* expected, void* p);
    // True when `p` lies in a region returned by an allocator that no longer exists.
    static bool isRetired(const void* p);

    // Builds the default allocator before any constructor runs.
    struct DefaultTag {};

protected:
    constexpr ZtAllocator(DefaultTag, const char* name, u16 attr);

    // Holds the allocator's lock when the attribute bits ask for it.
    class Guard {
    public:
        explicit Guard(ZtAllocator& a)
            : mA(a), mTaken((a.mAttr & ATTR_LOCK) != 0 || ((a.mAttr & ATTR_THREAD_LOCK) != 0 && sThreading)) {
            if (mTaken) mA.mLock.enter();
        }
        ~Guard() {
            if (mTaken) mA.mLock.leave();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ZtAllocator& mA;
        bool mTaken;
    };

    // Marks a region this allocator gave back so later frees into it are dropped.
    static void retireRange(const void* start, size_t size);
    static void unretireRange(const void* start, size_t size);

public:
    u32 mUsedSize = 0;
    u32 mMaxUsedSize = 0;
    u32 mTotalSize = 0;

protected:
    u8 mOwnsMemory = 0;
    char mNameBuffer[32] = {};

public:
    char* mName = mNameBuffer;
    u16 mType = 0;
    u16 mAttr = 0;

protected:
    u32 mOwnerThread = 0;
    plat::AdaptiveRecursiveLock mLock;
    u32 mListIndex = NO_INDEX;

    static bool sThreading;
};

// Allocator over the C run-time heap: the one that serves every category
// until start-up replaces it, and category 0 for the whole run.
class ZtDefaultAllocator final : public ZtAllocator {
    ZT_OBJECT(ZtDefaultAllocator)

public:
    ZtDefaultAllocator();
    constexpr explicit ZtDefaultAllocator(DefaultTag tag) : ZtAllocator(tag, "Default", 0x0046) {}

    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override;
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    void free(void* p) override;
    u32 getBlockSize(void* p) override;
};

constexpr ZtAllocator::ZtAllocator(DefaultTag, const char* name, u16 attr) : mAttr(attr), mListIndex(0) {
    for (u32 i = 0; i < 31 && name[i]; ++i) mNameBuffer[i] = name[i];
}

inline void* ztClassAlloc(const ZtDTI* record, size_t size, u32 alignment) noexcept {
    if (size > 0xFFFFFFFFu) return nullptr;
    return ZtDTI::getAllocator(record)->alloc(static_cast<u32>(size), alignment, record->getId());
}

inline void ztClassFree(const ZtDTI* record, void* p) noexcept {
    if (p != nullptr) ZtAllocator::freeTo(ZtDTI::getAllocator(record), p);
}
