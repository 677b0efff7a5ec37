#include "collision/physics/PhysicsServices.h"

#include <emmintrin.h>

#include <cstring>
#include <new>

namespace nPhysics {

namespace {
u32 round128(u64 v) { return u32((v + 127u) & ~u64(127)); }
} // namespace

// ---------------------------------------------------------------------------
// StackAllocator
// ---------------------------------------------------------------------------

void StackAllocator::init(u32 capacity, u32 maxFrames) {
    release();
    const u32 data = round128(capacity);
    const u32 frames = round128(u64(maxFrames) * sizeof(Frame));
    mpBase = static_cast<u8*>(::operator new(size_t(data) + frames, std::align_val_t(128), std::nothrow));
    if (!mpBase) return;
    mCapacity = data;
    mFrameCapacity = maxFrames;
    mpFrames = reinterpret_cast<Frame*>(mpBase + data);
    mUsed = 0;
    mFrameCount = 0;
    if (maxFrames) mpFrames[0] = {};
}

void* StackAllocator::push(u32 size, u32 alignment) {
    if (!mpBase || mFrameCount >= mFrameCapacity) return nullptr;
    if (alignment == 0 || (alignment & (alignment - 1))) alignment = 16;
    const u64 aligned = (u64(mUsed) + alignment - 1) & ~u64(alignment - 1);
    const u64 rounded = (u64(size) + alignment - 1) & ~u64(alignment - 1);
    if (aligned + rounded > mCapacity) return nullptr;
    Frame& f = mpFrames[mFrameCount++];
    f.start = mUsed;
    f.alignedStart = u32(aligned);
    f.size = u32(rounded);
    f.used = u32(aligned + rounded);
    mUsed = f.used;
    return mpBase + aligned;
}

bool StackAllocator::pop(void* p) {
    if (mFrameCount == 0) return false;
    const Frame& f = mpFrames[mFrameCount - 1];
    if (p != mpBase + f.alignedStart) return false;
    mUsed = f.start;
    --mFrameCount;
    return true;
}

void StackAllocator::release() {
    if (mpBase) ::operator delete(mpBase, std::align_val_t(128));
    mpBase = nullptr;
    mpFrames = nullptr;
    mCapacity = mUsed = mFrameCapacity = mFrameCount = 0;
}

// ---------------------------------------------------------------------------
// IndexPool
// ---------------------------------------------------------------------------

IndexPool::~IndexPool() { delete[] mpDense; }

void IndexPool::init(u32 capacity) {
    delete[] mpDense;
    mCapacity = capacity;
    // One buffer of three words per entry, zero-filled.
    mpDense = new u32[size_t(capacity) * 3 + 1]();
    mpSparse = mpDense + capacity;
    mpRing = mpSparse + capacity;
    reset();
}

void IndexPool::reset() {
    mCountA = mCountB = 0;
    mRead = mWrite = 0;
    for (u32 i = 0; i < mCapacity; ++i) {
        mpRing[i] = i;
        mpSparse[i] = 0xFFFFFFFFu;
    }
}

bool IndexPool::isUsed(u32 index) const { return index < mCapacity && mpSparse[index] != 0xFFFFFFFFu; }

bool IndexPool::isInFront(u32 index) const { return isUsed(index) && mpSparse[index] < mCountA; }

s32 IndexPool::alloc() {
    if (mCapacity == 0) return -1;
    if (mRead == mWrite && mCountA + mCountB != 0) return -1;
    const u32 index = mpRing[mRead];
    mRead = (mRead + 1) % mCapacity;
    mpDense[mCountA] = index;
    mpSparse[index] = mCountA;
    ++mCountA;
    return s32(index);
}

bool IndexPool::unlink(u32 index, bool* wasFront) {
    if (!isUsed(index)) return false;
    const u32 pos = mpSparse[index];
    if (pos < mCountA) {
        const u32 last = mpDense[mCountA - 1];
        mpDense[pos] = last;
        mpSparse[last] = pos;
        --mCountA;
        *wasFront = true;
    } else {
        const u32 edge = mCapacity - mCountB;
        const u32 first = mpDense[edge];
        mpDense[pos] = first;
        mpSparse[first] = pos;
        --mCountB;
        *wasFront = false;
    }
    mpSparse[index] = 0xFFFFFFFFu;
    return true;
}

bool IndexPool::free(u32 index) {
    bool front;
    if (!unlink(index, &front)) return false;
    mpRing[mWrite] = index;
    mWrite = (mWrite + 1) % mCapacity;
    return true;
}

bool IndexPool::moveToBack(u32 index) {
    if (!isInFront(index)) return false;
    bool front;
    unlink(index, &front);
    ++mCountB;
    const u32 pos = mCapacity - mCountB;
    mpDense[pos] = index;
    mpSparse[index] = pos;
    return true;
}

bool IndexPool::moveToFront(u32 index) {
    if (!isUsed(index) || isInFront(index)) return false;
    bool front;
    unlink(index, &front);
    mpDense[mCountA] = index;
    mpSparse[index] = mCountA;
    ++mCountA;
    return true;
}

// ---------------------------------------------------------------------------
// Barrier
// ---------------------------------------------------------------------------

Barrier::Barrier() : mEvents{plat::Event(true, false), plat::Event(true, false)} {}

void Barrier::wait() {
    const s16 current = mCurrent.load(std::memory_order_acquire);
    const s32 arrived = mArrived.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (arrived >= mCount.load(std::memory_order_relaxed)) {
        mArrived.exchange(0, std::memory_order_acq_rel);
        const s16 next = s16(1 - current);
        // The next round's event is reset before the flip is published: a
        // thread that sees the flip may wait on it at once, and must not
        // find it still set from two rounds ago.
        mEvents[next].reset();
        mCurrent.store(next, std::memory_order_release);
        mEvents[current].set();
        return;
    }
    // Solver rounds are short: look for the flip a little while before
    // sleeping on the event, whose wake-up costs more than most rounds.
    for (u32 spin = 0; spin < 512; ++spin) {
        if (mCurrent.load(std::memory_order_acquire) != current) return;
        _mm_pause();
    }
    mEvents[current].wait();
}

} // namespace nPhysics
