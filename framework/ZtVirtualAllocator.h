#pragma once
// Virtual allocator: a reserved range of address space, committed in 64 KB
// pages as blocks need them, up to a commit limit.
//
// The reservation is tiled by blocks, each starting with a 32-byte header.
// Allocated blocks are chained in address order (from the lowest one) and
// know the free blocks directly before and after them; free blocks never
// touch each other (freeing merges neighbours) and know the allocated
// blocks directly before and after them. Free blocks sit in a chain of
// free lists: 18 sentinel headers kept in the allocator, linked in order;
// class k (0-15) follows sentinel k and holds the free blocks whose spare
// units s give k = the smallest k with s <= 2^k (capped at 15); sentinel
// 16 starts no class and sentinel 17 ends the chain. A new free block goes
// to the front of its class.
//
// Links inside headers are 32-bit values, not pointers:
//   0          no block
//   1 .. 18    free-list sentinel 0 .. 17 (in the allocator object)
//   32 and up  the block whose header lies at base + (link - 32)
// Headers lie on 16-byte boundaries of the reservation, so the three ranges
// never meet. The 32-bit word just before each returned pointer holds the
// link of its block (for blocks without alignment padding that word is the
// header's own last field).
//
// The header page of every block stays committed. Freeing decommits the
// whole pages inside the merged free block beyond the one that holds its
// header.

#include "framework/ZtAllocator.h"

class ZtVirtualAllocator : public ZtAllocator {
    ZT_OBJECT(ZtVirtualAllocator)

public:
    struct BlockHeader {
        u32 mAllocPrev; // allocated block before this one (0: none)
        u32 mAllocNext; // allocated block after this one (0: none)
        u32 mFreePrev;  // free: previous list entry; allocated: the free block just before (0: none)
        u32 mFreeNext;  // free: next list entry; allocated: the free block just after (0: none)
        u32 mUnits;     // extent in 16-byte units, header included
        u32 mSpare;     // free: extent - 2; allocated: units after the extent too few to split off
        u32 mReserved;  // 0
        u32 mSelf;      // allocated: its own link; free: 0
    };
    static_assert(sizeof(BlockHeader) == 32);

    static constexpr u32 UNIT = 16;
    static constexpr u32 PAGE_SIZE = 65536;
    static constexpr u32 SENTINEL_COUNT = 18;
    static constexpr u32 CLASS_COUNT = 16;
    static constexpr u32 DEFAULT_RESERVE = 0x20000000; // 512 MB
    static constexpr u32 MIN_BITMAP_SIZE = 1024;       // one bit per page of 512 MB

    ZtVirtualAllocator();
    ~ZtVirtualAllocator() override;

    // Reserves 512 MB; at most `size` bytes (rounded up to 64 KB) of it are
    // committed at any time. `type` is only stored.
    void init(const char* name, u32 type, u32 size, u32 attr) override;
    // Uses `reserveSize` bytes of address space reserved by the caller at
    // `memory` (64 KB aligned; a start off that boundary is trimmed to the
    // next one, and the size to whole pages); it stays the caller's.
    // Type 0, attribute 4.
    virtual void initWithMemory(const char* name, u32 ignored, u32 commitLimit, u32 reserveSize, void* memory);
    // Reserves `reserveSize` bytes (rounded up to 64 KB) instead of 512 MB.
    // Attribute 4.
    virtual void initReserve(const char* name, u32 type, u32 commitLimit, u32 reserveSize);

    // Tag and extra are not kept: these call alloc(size, alignment).
    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override;
    void* alloc(u32 size, u32 alignment, u32 tag) override;
    // Null when no free block has room, the alignment is not a power of
    // two, the commit limit would be passed or a commit fails.
    void* alloc(u32 size, u32 alignment) override;
    // Pointers outside the reservation, or whose word before them names no
    // allocated block, are ignored.
    void free(void* p) override;
    // Bytes from `p` to the end of its block's extent (0 for null).
    u32 getBlockSize(void* p) override;
    bool contains(const void* p) const override;

    void* getBase() const { return mBase; }
    u32 getReserveSize() const { return mReserveSize; }
    u32 getCommitLimit() const { return mCommitLimit; }
    u32 getCommitLimitPages() const { return mCommitLimitPages; }
    u32 getCommittedPages() const { return mCommittedPages; }
    bool isPageCommitted(u32 page) const;
    // Walks the blocks, the allocated chain, the free lists and the page
    // bitmap and checks that they agree with each other and with mUsedSize.
    // For tests and debugging.
    bool checkIntegrity();

private:
    void release();
    void setup(u8* base, u32 reserveSize, u32 commitLimit);
    BlockHeader* header(u32 link);
    // The link of the allocated block whose data starts at `p`; 0 when the
    // word before `p` names none.
    u32 blockOf(const void* p);
    u32 linkOf(const BlockHeader* h) const;
    static bool isSentinel(u32 link) { return link >= 1 && link <= SENTINEL_COUNT; }
    static u32 sentinelLink(u32 k) { return k + 1; }
    static u32 classOf(u32 spare);
    void pushFree(u32 link);
    void removeFree(u32 link);
    // Commits the pages covering [from, to) (offsets in the reservation);
    // false, with nothing changed, when the limit or a commit fails.
    bool commitRange(u64 from, u64 to);
    // Decommits the committed pages first .. end - 1.
    void decommitPages(u32 first, u32 end);
    void setPageBit(u32 page, bool on);

    u32 mLowest = 0; // lowest allocated block
    BlockHeader mSentinels[SENTINEL_COUNT] = {};
    u32 mSpareWord = 0;
    u8* mBitmap = nullptr; // one bit per 64 KB page of the reservation
    u32 mCommitLimit = 0;
    u32 mReserveSize = 0;
    u32 mCommitLimitPages = 0;
    u32 mCommittedPages = 0;
    u8* mBase = nullptr;
    bool mOwnsReservation = false;
};
