#pragma once
// Heap allocator: one contiguous region managed as blocks in address order.
//
// Every block owns a run of 16-byte units: its used range (alignment pad, the
// 32-byte header, the data and slack) followed by a free tail. An allocation
// takes over the whole free tail of a block that has room; freeing a block
// gives its whole run back to the block before it. The region's first block
// is only a header and is never handed out.
//
// Blocks with a free tail sit in a chain of free lists: 18 sentinel headers
// kept in the allocator, linked in order. Sentinel k (0-15) starts the class
// of blocks with [2^k, 2^(k+1)) free units, sentinel 16 starts the class of
// 65,536 units and more, sentinel 17 ends the chain. Classes 0-4 append new
// members at their end; classes 5-16 keep theirs in ascending address order.
//
// Links inside headers are 32-bit values, not pointers:
//   0          no block
//   1 .. 18    free-list sentinel 0 .. 17 (in the allocator object)
//   32 and up  the block whose header lies at region + (link - 32)
// The region starts on a 16-byte boundary and headers lie on 16-byte
// boundaries of it, so the three ranges never meet.

#include "framework/ZtAllocator.h"

class ZtHeapAllocator : public ZtAllocator {
    ZT_OBJECT(ZtHeapAllocator)

public:
    // Block header, at the block's address (32 bytes).
    struct BlockHeader {
        u32 mPrev;      // previous block in address order (0: the first block)
        u32 mNext;      // next block in address order (0: the last block)
        u32 mFreePrev;  // previous entry of the free list (0: in no list)
        u32 mFreeNext;  // next entry of the free list
        u32 mUsedUnits; // used range in units: pad, header, data and slack
        u32 mFreeUnits; // free units after the used range
        u16 mPad;       // bytes from the end of the previous used range to this header
        u16 mSlack;     // used units x 16 minus the requested size
        u32 mCalledNo;  // 0
    };
    static_assert(sizeof(BlockHeader) == 32);

    static constexpr u32 UNIT = 16;
    static constexpr u32 SENTINEL_COUNT = 18;
    static constexpr u32 LARGE_CLASS = 16;  // 65,536 free units and more
    static constexpr u32 MAX_ALIGNMENT = 32768; // pad and slack fit their 16-bit fields

    ZtHeapAllocator();
    ~ZtHeapAllocator() override;

    // The base properties, then mRealSize, mBreakNo and "CalledNo" (the
    // spare word of the region's first header, read-only).
    void registerProperties(ZtPropertyList* list) override;

    // Takes a region of `size` bytes of memory type `type` (0-6; any other
    // type leaves the allocator without memory, failing every request).
    void init(const char* name, u32 type, u32 size, u32 attr) override;
    // The same on `size` bytes at `memory`, which stays the caller's
    // (attribute 4). Memory not on a 16-byte boundary is trimmed to the next.
    virtual void initWithMemory(const char* name, u32 type, u32 size, void* memory);

    // Tag and extra are not kept: these call alloc(size, alignment).
    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override;
    void* alloc(u32 size, u32 alignment, u32 tag) override;
    // Null when no block has room, the alignment is not a power of two up to
    // MAX_ALIGNMENT, or the allocator has no memory.
    void* alloc(u32 size, u32 alignment) override;
    // Pointers outside the region are ignored.
    void free(void* p) override;
    // The requested size of the block at `p` (0 for null).
    u32 getBlockSize(void* p) override;
    bool contains(const void* p) const override;

    void* getRegion() const { return mRegion; }
    u32 getRegionSize() const { return mRegionSize; }
    // The spare word of the region's first header.
    u32 getCalledNo() const;
    // Walks the block chain and the free lists and checks that they agree
    // with each other and with mUsedSize. For tests and debugging.
    bool checkIntegrity();

    u32 mRealSize = 0;
    u32 mBreakNo = 0;

private:
    void releaseRegion();
    void setup(void* memory, u32 size);
    BlockHeader* header(u32 link);
    u32 linkOf(const BlockHeader* h) const;
    static bool isSentinel(u32 link) { return link >= 1 && link <= SENTINEL_COUNT; }
    static u32 sentinelLink(u32 k) { return k + 1; }
    static u32 classOf(u32 units);
    void insertFree(u32 link);
    void removeFree(u32 link);

    u8* mRegion = nullptr;
    u32 mRegionSize = 0;
    BlockHeader mSentinels[SENTINEL_COUNT] = {};
};
