#pragma once
// Block pool: one contiguous buffer cut into equal blocks, handed out as runs
// of whole blocks.
//
// A table keeps one entry per block (plus one spare); the entry at the first
// block of a run holds the run's length in blocks, whether it is in use and,
// for a run in use, the bytes of its last block that were not asked for
// (its slack), which lets a run grow in place. Free runs next to each other
// are merged lazily: a release merges the run behind it, an allocation
// merges the runs it passes while it searches.
//
// Every table change happens under the pool's own lock, so several threads
// may take, grow and release runs at once. init runs before the pool is
// shared and takes no lock.

#include "framework/ZtTypes.h"
#include "platform/PlatLock.h"

class ZtAllocator;

class ZtBlockPool {
public:
    // One table entry per block.
    struct Entry {
        u32 runLength; // blocks in the run; valid at the first block of a run
        u16 inUse;     // 1 = allocated
        u16 slack;     // in use: unrequested bytes of the last block; free: byte size of a merged run (low 16 bits)
    };
    static_assert(sizeof(Entry) == 8, "table entries are 8 bytes");

    ZtBlockPool() = default;
    // Returns the storage and the table to the allocator they came from.
    ~ZtBlockPool();
    ZtBlockPool(const ZtBlockPool&) = delete;
    ZtBlockPool& operator=(const ZtBlockPool&) = delete;

    // Cuts totalBytes / blockSize whole blocks from a zeroed, 16-byte aligned
    // buffer of `allocator`, and sets up the table as one free run of all of
    // them. False when either allocation fails (nothing is kept), and for a
    // block size of 0, a pool of no block or a table too large to address.
    // A pool set up before is released first.
    bool init(ZtAllocator* allocator, u32 totalBytes, u32 blockSize);

    // Takes the first free run of floor(size / block size) + 1 blocks,
    // splitting a longer one, and remembers it as the last run. Null when no
    // run is long enough.
    void* alloc(u32 size);

    // Makes the run at *holder hold `used` + `extra` bytes. An empty holder
    // receives a fresh run. A run whose slack covers `extra` stays put. Else a
    // new run is taken: when it starts right behind the old one the old run
    // is extended over it in place; otherwise the used bytes move to the new
    // run, the old run is released and *holder receives the new address.
    // False for a null holder, a pointer that is not a run of this pool, or
    // when no run fits (the old run is then unchanged).
    bool grow(void** holder, u32 used, u32 extra);

    // Releases the run that starts at p and merges the free run behind it.
    // Null, and any pointer that is not the start of a run in use in this
    // pool, change nothing.
    void free(void* p);

    // Inspection.
    u8* getStorage() const { return mStorage; }
    u32 getTotal() const { return mTotal; }
    u32 getBlockSize() const { return mBlockSize; }
    u32 getBlockCount() const { return mBlockCount; }
    u32 getLastRun() const { return mLastRun; }
    ZtAllocator* getAllocator() const { return mAllocator; }
    const Entry& getEntry(u32 index) const { return mTable[index]; }
    plat::RecursiveLock& getLock() { return mLock; }
    // True when p lies inside the pool's blocks.
    bool contains(const void* p) const;

private:
    void release();
    // Index of the run that starts at p when p is the first byte of a run in
    // use; otherwise the block count. Called under the lock.
    u32 findUsedRun(const void* p) const;
    // Merges every free run directly behind the free run at `index`.
    void mergeFollowers(u32 index);

    plat::RecursiveLock mLock;
    u8* mStorage = nullptr;
    u32 mTotal = 0;
    Entry* mTable = nullptr;
    ZtAllocator* mAllocator = nullptr;
    u32 mBlockSize = 0;
    u32 mBlockCount = 0;
    u32 mLastRun = 0;
};
