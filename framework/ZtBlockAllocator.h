#pragma once
// Block allocator: a region cut into equal blocks, handed out from a stack
// of free blocks.
//
// The region holds the blocks from its start and the stack at its end: one
// 32-bit entry per block, the block's byte offset from the region start
// (region size - 4 x (size / block size) bytes are usable for blocks).
// Blocks are aligned as the region start and the block size make them; the
// alignment argument is not looked at.

#include "framework/ZtAllocator.h"

class ZtBlockAllocator : public ZtAllocator {
    ZT_OBJECT(ZtBlockAllocator)

public:
    static constexpr u32 DEFAULT_BLOCK_SIZE = 1024;

    ZtBlockAllocator();
    ~ZtBlockAllocator() override;

    // The base properties, then mBlockNum, mBlockSize and mEmptyPt.
    void registerProperties(ZtPropertyList* list) override;

    // Blocks of 1,024 bytes in a region of `size` bytes of memory type `type`
    // (0-6; any other type leaves the allocator without blocks).
    void init(const char* name, u32 type, u32 size, u32 attr) override;
    // Blocks of `blockSize` bytes in `size` bytes at `memory`, which stays the
    // caller's (attribute 4); null memory: a region of `type` is taken and
    // owned. A block size of 0 gives an allocator without blocks.
    virtual void initWithMemory(const char* name, u32 type, u32 size, u32 blockSize, void* memory);

    // Tag and extra are not kept: these call alloc(size, alignment).
    void* allocate(u32 size, u32 alignment, u32 tag, u32 extra) override;
    void* alloc(u32 size, u32 alignment, u32 tag) override;
    // A free block when `size` fits in one; else null.
    void* alloc(u32 size, u32 alignment) override;
    // Pointers that are not the start of one of the blocks, and frees beyond
    // the block count, are ignored.
    void free(void* p) override;
    // The block size, whatever `p` is.
    u32 getBlockSize(void* p) override;
    bool contains(const void* p) const override;

    void* getRegion() const { return mRegion; }

private:
    void releaseRegion();
    void setup(void* memory, u32 size, u32 blockSize);
    u32 stackEntry(u32 index) const;
    void setStackEntry(u32 index, u32 offset);

    u8* mRegion = nullptr;

public:
    u32 mBlockSize = 0;
    u32 mBlockNum = 0;
    u32 mEmptyPt = 0; // free blocks on the stack

private:
    u8* mStack = nullptr; // entries may sit off a 4-byte boundary
};
