#pragma once
// Scalable allocator: the kind behind the named heaps.
//
// A heap is split into independent managers, each with its own lock, lists
// and counters. A request picks a manager of its size class by a
// multiplicative hash of the size plus a rotating counter, so threads that
// allocate at the same moment mostly take different locks. Managers take
// their memory in segments (a multiple of the granule) from the heap's
// segment list, which has one further lock; the lock order is always
// manager first, segment list second.
//
// Memory layout. A heap of 128 MB or more has 4 regions, a smaller one 1.
// All regions are taken as ONE contiguous mapping (a single allocRegion of
// the regions' total size) and laid out back to back; each region starts as
// one free segment of its own and segments never merge across a region
// boundary (a region's first and last segments have no neighbour there).
// Every allocation and its bookkeeping lie inside that mapping.
//
// Block headers are 48 bytes (3 units of 16 bytes) and serve free segments,
// segments owned by a manager and the blocks inside segments alike. Their
// link words are 32-bit offsets into the mapping, not pointers: a link holds
// (address - mapping start + 16), so 0 means "none" and the first header of
// the mapping is still reachable. The mapping is therefore limited to
// 4 GB - 32 bytes.
//
// The pointer handed out lies at least 48 bytes past its header, aligned to
// max(alignment, 16); the 32-bit word just before it holds the distance in
// bytes back to the header (for 16-byte alignment that word is the header's
// last word).
//
// Threads. The manager and segment locks are adaptive locks (spin about as
// long as recent waits, then park). Each manager's name, lists and lock sit
// on cache lines of their own, the choice counter on another, and the
// heap-wide used-size counters change after the manager's lock is released,
// so a lock holder never waits for a line that every thread writes.
//
// First fit. Free blocks are taken first fit from the head of a manager's
// free list. A long list is also indexed by size (buckets kept in the list's
// order, in spare header words), which finds the same block without walking
// past hundreds of smaller ones.

#include "framework/ZtAllocator.h"
#include "platform/PlatAdaptiveLock.h"

class ZtScalableAllocator : public ZtAllocator {
    ZT_OBJECT(ZtScalableAllocator)

public:
    static constexpr u32 MANAGER_MAX = 8;
    static constexpr u32 REGION_MAX = 8;
    // Segment granule in 16-byte units, by granule index 0-8.
    static constexpr u32 GRANULE_COUNT = 9;
    static u32 granuleOf(u32 granuleIndex);
    // Heaps of this size or more are set up as 4 regions.
    static constexpr u32 SPLIT_SIZE = 0x8000000;
    // Requests larger than this go to the last manager.
    static constexpr u32 LARGE_REQUEST = 65536;

    ZtScalableAllocator();
    ~ZtScalableAllocator() override;

    // 8 managers, granule index 6 (64 KB segments), regions obtained here.
    void init(const char* name, u32 type, u32 size, u32 attr) override;
    // The hashed manager choice; tag and extra are not used.
    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override;
    void* alloc(u32 size, u32 alignment, u32 tag) override { return allocate(size, alignment, tag, 0); }
    void* alloc(u32 size, u32 alignment) override { return allocate(size, alignment, 0, 0); }
    // Returns a block. Null, pointers outside the heap and blocks that are
    // not in use are ignored.
    void free(void* p) override;
    // The requested size stored in the block's header (0 for null).
    u32 getBlockSize(void* p) override;
    // True when `p` lies inside the heap's regions.
    bool contains(const void* p) const override;

    // Memory handed in (not owned; memory type 0): 7 managers, one region.
    // The region is the 16-byte aligned part of [memory, memory + size).
    virtual void initWithMemory(const char* name, void* memory, u32 size, u32 attr, u32 granuleIndex, u32 unused);
    // 7 managers, granule from the granule table, regions obtained here (the
    // form the named heaps use). A granule index outside 0-8 sets up no region.
    virtual void initHeap(const char* name, u32 type, u32 size, u32 attr, u32 granuleIndex, u32 unused);
    // As allocate, but starting with manager `managerIndex` instead of the
    // hashed choice. Null for an index outside the managers in use.
    virtual void* allocateFrom(u32 size, u32 managerIndex, u32 alignment, u32 tag, u32 extra);

    // Introspection (tests, tools).
    u32 getManagerCount() const { return mManagerCount; }
    u32 getGranuleIndex() const { return mGranuleIndex; }
    u32 getGranule() const { return mGranule; }
    u32 getExtraBytes() const { return mExtraBytes; }
    u32 getRequestedSize() const { return mRequestedSize; }
    u32 getRegionCount() const { return mRegionCount; }
    void* getRegion(u32 index) const { return index < REGION_MAX ? mRegions[index] : nullptr; }
    u32 getRegionUnits() const { return mRegionUnits[0]; }
    bool ownsRegions() const { return mOwnsRegions != 0; }

    struct ListInfo {
        u32 count;
        u32 units;
    };
    // Free segments of the heap (count and total units).
    ListInfo getSegmentInfo();
    // Units of each free segment in list order (at most `max`); returns the count.
    u32 getSegmentSizes(u32* units, u32 max);
    ListInfo getUsedInfo(u32 managerIndex);
    ListInfo getFreeInfo(u32 managerIndex);
    u32 getManagerBytes(u32 managerIndex);
    const char* getManagerName(u32 managerIndex) const;
    // Index (0-based) of the manager that owns the block at `p`; -1 when `p`
    // is not a block of this heap in use.
    s32 getManagerIndexOf(const void* p);
    // Walks every region, segment, block and list under all locks and checks
    // that they agree (sizes add up, links are mutual, adjacent free blocks
    // are merged, list counters match). Null when consistent, else a short
    // description of the first problem found. Allocates nothing.
    const char* checkConsistency();
    // Reference first fit for tests: the header of the first ordinary free
    // block of manager `managerIndex` with at least `units` units, found by
    // walking its free list from the head; null when there is none.
    const void* findFirstFitByWalk(u32 managerIndex, u32 units);
    // Test hook: the next push number of manager `managerIndex` (to run the
    // index across the wrap of its counter); only while its index is on.
    void setPushCount(u32 managerIndex, u32 count);
    // Free-list lengths from which a manager keeps its size index, and below
    // which it drops it again (defaults INDEX_ON and INDEX_OFF).
    void setIndexLimits(u32 on, u32 off);
    static constexpr u32 INDEX_ON = 256;
    static constexpr u32 INDEX_OFF = 128;

private:
    // 48-byte header; the words in order. The spare words 1 and 4 and the
    // count word 3 (unused by blocks) index an ordinary free block: the
    // links of its size bucket and its push number.
    struct alignas(16) Header {
        u32 mSpare0;     // ordinary free block: next (older) block of its bucket
        u32 mSegment;    // block: link to the header of its segment
        u32 mUseCount;   // segment owned by a manager: blocks in use in it; ordinary free block: push number
        u32 mSpare1;     // ordinary free block: previous (newer) block of its bucket
        u32 mPrev;       // previous entry in its list
        u32 mNext;       // next entry in its list
        u32 mAddrNext;   // next block (or segment) in address order
        u32 mAddrPrev;   // previous block (or segment) in address order
        u32 mSizeWord;   // bit 0 in use, bits 1-27 units, bits 28-29 state
        u32 mOwner;      // bits 0-4 manager id, bits 24-29 allocator list index
        u32 mRequested;  // requested size of a block in use
        u32 mBack;       // the back distance when the data follows the header

        u32& bucketNext() { return mSpare0; }
        u32& bucketPrev() { return mSpare1; }
        u32& pushNumber() { return mUseCount; }
        bool inUse() const { return (mSizeWord & 1) != 0; }
        u32 units() const { return (mSizeWord >> 1) & 0x7FFFFFF; }
        u32 state() const { return (mSizeWord >> 28) & 3; }
        u32 managerId() const { return mOwner & 31; }
        void setSize(bool used, u32 units, u32 state) {
            mSizeWord = (used ? 1u : 0u) | ((units & 0x7FFFFFF) << 1) | ((state & 3) << 28);
        }
        void setUnits(u32 units) { mSizeWord = (mSizeWord & ~(0x7FFFFFFu << 1)) | ((units & 0x7FFFFFF) << 1); }
        void setInUse(bool used) { mSizeWord = (mSizeWord & ~1u) | (used ? 1u : 0u); }
        void setState(u32 state) { mSizeWord = (mSizeWord & ~(3u << 28)) | ((state & 3) << 28); }
    };
    static_assert(sizeof(Header) == 48, "block headers are 3 units");

    // Header states (bits 28-29 of the size word).
    static constexpr u32 STATE_TAIL = 0;    // the free tail of a segment
    static constexpr u32 STATE_BLOCK = 1;   // ordinary block, or free segment
    static constexpr u32 STATE_SEGMENT = 2; // segment owned by a manager
    static constexpr u32 HEADER_UNITS = 3;
    // Size buckets of the free-block index: one per unit count below 16,
    // then four per power of two up to the largest 27-bit count.
    static constexpr u32 BUCKET_COUNT = 108;
    // Free blocks looked at from the list's head before asking the index.
    static constexpr u32 WALK_STEPS = 4;
    static u32 bucketOf(u32 units) {
        if (units < 16) return units;
        const u32 e = 31 - static_cast<u32>(__builtin_clz(units));
        return 16 + (e - 4) * 4 + ((units >> (e - 2)) & 3);
    }
    static constexpr u32 MAX_UNITS = 0x7FFFFFF;

    struct List {
        Header* mHead = nullptr;
        Header* mTail = nullptr;
        u32 mCount = 0;
        u32 mUnits = 0;
    };

    // One manager on three cache lines of its own: the name (read by tools),
    // the lists and counters (written by the lock's holder), and the lock
    // word (polled by waiting threads, so the holder's writes to the lists
    // do not disturb them and theirs do not slow the holder).
    struct alignas(64) Manager {
        char mName[64] = {};
        alignas(64) List mUsed;
        List mFree;
        u32 mId = 0;
        u32 mSpare = 0;
        u32 mBytesInUse = 0;
        // Index of the ordinary free blocks (see carve), kept while the
        // free list is long: whether it is on, the last push number given out, one bit per non-empty size bucket, and each
        // bucket's most recently pushed block with its push number.
        bool mIndexed = false;
        u32 mPushCount = 0;
        u64 mBucketBits[2] = {};
        struct Bucket {
            u32 mHead = 0; // link of the bucket's newest block
            u32 mHeadPush = 0;
        } mBuckets[BUCKET_COUNT];
        alignas(64) plat::AdaptiveLock mLock;
    };

    // Link words <-> headers.
    Header* at(u32 link) const {
        return link != 0 ? reinterpret_cast<Header*>(mLinkBase + link) : nullptr;
    }
    u32 linkOf(const Header* h) const {
        return h != nullptr ? static_cast<u32>(reinterpret_cast<uintptr_t>(h) - mLinkBase) : 0;
    }
    static Header* advance(Header* h, u32 units) {
        return reinterpret_cast<Header*>(reinterpret_cast<char*>(h) + size_t(units) * 16);
    }

    // A free block of manager `m` enters its free list (front or back), or
    // leaves it. Ordinary blocks (which always enter at the front) are
    // indexed by size as well.
    void pushFree(Manager& m, Header* h, bool front);
    void unlinkFree(Manager& m, Header* h);
    void indexInsert(Manager& m, Header* h);
    void indexRemove(Manager& m, Header* h);
    // The first ordinary block of the free list with at least `units`.
    Header* indexFind(Manager& m, u32 units);
    // Gives the ordinary free blocks fresh push numbers in list order.
    void renumber(Manager& m);
    void buildIndex(Manager& m);
    void prefetchNeighbours(Header* b) const;
    void dropIndex(Manager& m);
    const char* checkIndex(Manager& m);
    void pushFront(List& list, Header* h);
    void pushBack(List& list, Header* h);
    void unlink(List& list, Header* h);
    // Segment list: ascending by size, first among equal sizes.
    void insertBySize(Header* segment);

    void setupRegions(u32 type, u32 size, void* memory, u32 managers, u32 granuleIndex, bool owned);
    void* allocateWith(u32 size, u32 managerIndex, u32 alignment);
    // Both report the block's bytes (counted into mUsedSize by the caller
    // once the manager's lock is released).
    Header* tryManager(u32 index, u32 units, u32& bytes);
    Header* growManager(u32 index, u32 units, u64 need, u32& bytes);
    // Under the manager's lock.
    Header* carve(Manager& m, u32 units);
    Header* takeSegment(Manager& m, u32 units, u64 need);
    void finishBlock(Manager& m, Header* block);
    // Returns the bytes the block held.
    u32 freeBlock(Manager& m, Header* block);
    // mUsedSize and mMaxUsedSize, updated outside the manager locks.
    void countUsed(u32 bytes);
    void releaseFree(Manager& m, Header* block);
    void returnSegment(Header* segment);
    u32 ownerWord(u32 managerId) const { return (managerId & 31) | ((mListIndex & 63) << 24); }
    // Header of the block whose data starts at `p`; null when `p` cannot be one.
    Header* headerOf(const void* p) const;
    const char* checkLocked();

    char* mRegions[REGION_MAX] = {};
    char* mRegionEnd = nullptr;
    u8 mOwnsRegions = 0;
    u32 mRequestedSize = 0;
    u32 mRegionUnits[2] = {};
    // Written under the segment lock: apart from the fields every call reads.
    alignas(64) List mSegments;
    Manager mManagers[MANAGER_MAX];
    // Every allocation increments the counter: a line of its own.
    alignas(64) volatile u32 mChoiceCounter = 0;
    alignas(64) plat::AdaptiveLock mSegmentLock;
    alignas(64) u32 mManagerCount = 0;
    u32 mGranuleIndex = 0;
    u32 mGranule = 0;
    u32 mExtraBytes = 0;

    // Bookkeeping of this implementation.
    u32 mRegionCount = 0;
    uintptr_t mLinkBase = 0; // mapping start - 16
    char* mMapping = nullptr; // start of an owned mapping (returned at destruction)
    u32 mIndexOn = INDEX_ON;
    u32 mIndexOff = INDEX_OFF;
};
