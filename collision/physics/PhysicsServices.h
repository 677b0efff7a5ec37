#pragma once
// Small services shared by the physics world's stages: the per-step stack
// allocator, the slot pool of bodies and joints, and the reusable barrier.

#include "framework/ZtTypes.h"
#include "platform/PlatThread.h"

#include <atomic>

namespace nPhysics {

// Per-step scratch arena: a 128-byte-aligned block and a stack of frames.
// Pushes beyond the capacity or the frame stack fail with null; a pop must
// name the top frame's block, anything else is refused.
class StackAllocator {
public:
    struct Frame {
        u32 used;        // bytes in use after this frame
        u32 start;       // offset where the frame began
        u32 size;        // bytes reserved
        u32 alignedStart; // offset of the returned block
    };

    StackAllocator() = default;
    ~StackAllocator() { release(); }
    StackAllocator(const StackAllocator&) = delete;
    StackAllocator& operator=(const StackAllocator&) = delete;

    void init(u32 capacity, u32 maxFrames);
    // `alignment` is a power of two (at least 1). Null when the block does
    // not fit or the frame stack is full.
    void* push(u32 size, u32 alignment = 16);
    // Releases the top frame when `p` is its block; false otherwise.
    bool pop(void* p);
    void release();

    u32 getUsed() const { return mUsed; }
    u32 getCapacity() const { return mCapacity; }
    u32 getFrameCount() const { return mFrameCount; }

private:
    u8* mpBase = nullptr;
    u32 mCapacity = 0;
    u32 mUsed = 0;
    u32 mFrameCapacity = 0;
    u32 mFrameCount = 0;
    Frame* mpFrames = nullptr;
};

// Slot pool: a dense array of the indices in use in two partitions (front:
// countA entries from 0, back: countB entries from the end), the position of
// every index, and a ring of free indices.
class IndexPool {
public:
    IndexPool() = default;
    ~IndexPool();
    IndexPool(const IndexPool&) = delete;
    IndexPool& operator=(const IndexPool&) = delete;

    void init(u32 capacity);
    // A free index appended to the front partition, or -1 when all are in use.
    s32 alloc();
    // Frees an index in use (false for one that is not).
    bool free(u32 index);
    bool moveToBack(u32 index);
    bool moveToFront(u32 index);
    void reset();

    bool isUsed(u32 index) const;
    bool isInFront(u32 index) const;
    u32 getCapacity() const { return mCapacity; }
    u32 getCountA() const { return mCountA; }
    u32 getCountB() const { return mCountB; }
    // Front partition in order; back partition at mpDense + capacity - countB.
    const u32* getDense() const { return mpDense; }
    u32 getDensePos(u32 index) const { return mpSparse[index]; }

private:
    // Takes the index at `pos` out of its partition; returns false when it
    // is not in use.
    bool unlink(u32 index, bool* wasFront);

    u32* mpDense = nullptr;
    u32* mpSparse = nullptr;
    u32* mpRing = nullptr;
    u32 mCapacity = 0;
    u32 mCountA = 0;
    u32 mCountB = 0;
    u32 mRead = 0;
    u32 mWrite = 0;
};

// Reusable barrier over two manual-reset events used alternately, so that a
// fast thread entering the next round cannot pass through the event of the
// round before.
class Barrier {
public:
    Barrier();
    void setCount(u32 n) { mCount.store(s16(n), std::memory_order_relaxed); }
    u32 getCount() const { return u32(mCount.load(std::memory_order_relaxed)); }
    void wait();

private:
    std::atomic<s16> mCurrent{0};
    std::atomic<s16> mCount{1};
    std::atomic<s32> mArrived{0};
    plat::Event mEvents[2];
};

} // namespace nPhysics
