#include "framework/ZtHeapAllocator.h"

#include "framework/ZtPropertyList.h"

#include <cstddef>
#include <cstring>

ZT_DEFINE_CLASS(ZtHeapAllocator, ZtAllocator, 0, 0);

namespace {
constexpr u32 kBlockBias = 32; // link of the block at region offset 0
constexpr u32 kHeaderSize = 32;
} // namespace

ZtHeapAllocator::ZtHeapAllocator() = default;

ZtHeapAllocator::~ZtHeapAllocator() {
    // Off the list first, so nobody routes a free here while the region goes.
    unregisterAllocator(this);
    releaseRegion();
}

void ZtHeapAllocator::registerProperties(ZtPropertyList* list) {
    ZtAllocator::registerProperties(list);
    list->addProperty(ZtProperty::member("mRealSize", ZtProperty::TYPE_U32, this, &mRealSize));
    list->addProperty(ZtProperty::member("mBreakNo", ZtProperty::TYPE_U32, this, &mBreakNo));
    list->addProperty(ZtProperty::accessor<&ZtHeapAllocator::getCalledNo>("CalledNo", ZtProperty::TYPE_U32, this));
}

void ZtHeapAllocator::releaseRegion() {
    if (mRegion != nullptr && mOwnsMemory != 0) freeRegion(mType, mRegion);
    mRegion = nullptr;
    mRegionSize = 0;
}

void ZtHeapAllocator::init(const char* name, u32 type, u32 size, u32 attr) {
    releaseRegion();
    ZtAllocator::init(name, type, size, attr);
    setup(size >= kHeaderSize ? allocRegion(type, size) : nullptr, size);
}

void ZtHeapAllocator::initWithMemory(const char* name, u32 type, u32 size, void* memory) {
    releaseRegion();
    ZtAllocator::init(name, type, size, ATTR_THREAD_LOCK);
    mOwnsMemory = 0;
    if (memory != nullptr) {
        const uintptr_t m = reinterpret_cast<uintptr_t>(memory);
        const uintptr_t skip = ((m + UNIT - 1) & ~uintptr_t(UNIT - 1)) - m;
        size = size > skip ? static_cast<u32>(size - skip) : 0;
        memory = reinterpret_cast<void*>(m + skip);
    }
    setup(memory, size);
}

void ZtHeapAllocator::setup(void* memory, u32 size) {
    // The sentinels form one chain, 0 to 17, with no blocks yet.
    for (u32 k = 0; k < SENTINEL_COUNT; ++k) {
        mSentinels[k] = {};
        mSentinels[k].mFreePrev = k > 0 ? sentinelLink(k - 1) : 0;
        mSentinels[k].mFreeNext = k + 1 < SENTINEL_COUNT ? sentinelLink(k + 1) : 0;
    }
    mRealSize = 0;
    mBreakNo = 0;
    if (memory == nullptr || size < kHeaderSize) {
        // No memory: every request fails.
        mRegion = nullptr;
        mRegionSize = 0;
        mTotalSize = 0;
        return;
    }
    mRegion = static_cast<u8*>(memory);
    mRegionSize = size;
    mTotalSize = size;
    BlockHeader* first = header(kBlockBias);
    *first = {};
    first->mUsedUnits = kHeaderSize / UNIT;
    first->mFreeUnits = (size - kHeaderSize) / UNIT;
    if (first->mFreeUnits != 0) insertFree(kBlockBias);
}

ZtHeapAllocator::BlockHeader* ZtHeapAllocator::header(u32 link) {
    if (isSentinel(link)) return &mSentinels[link - 1];
    return reinterpret_cast<BlockHeader*>(mRegion + (link - kBlockBias));
}

u32 ZtHeapAllocator::linkOf(const BlockHeader* h) const {
    return static_cast<u32>(reinterpret_cast<const u8*>(h) - mRegion) + kBlockBias;
}

u32 ZtHeapAllocator::classOf(u32 units) {
    if (units >= 65536) return LARGE_CLASS;
    u32 k = 0;
    while ((units >> (k + 1)) != 0) ++k;
    return k;
}

void ZtHeapAllocator::insertFree(u32 link) {
    BlockHeader* h = header(link);
    const u32 k = classOf(h->mFreeUnits);
    u32 before;
    if (k <= 4) {
        before = sentinelLink(k + 1);
    } else {
        before = mSentinels[k].mFreeNext;
        while (!isSentinel(before) && before < link) before = header(before)->mFreeNext;
    }
    BlockHeader* next = header(before);
    const u32 prevLink = next->mFreePrev;
    h->mFreePrev = prevLink;
    h->mFreeNext = before;
    header(prevLink)->mFreeNext = link;
    next->mFreePrev = link;
}

void ZtHeapAllocator::removeFree(u32 link) {
    BlockHeader* h = header(link);
    if (h->mFreePrev == 0) return;
    header(h->mFreePrev)->mFreeNext = h->mFreeNext;
    header(h->mFreeNext)->mFreePrev = h->mFreePrev;
    h->mFreePrev = 0;
    h->mFreeNext = 0;
}

void* ZtHeapAllocator::allocate(u32 size, u32 alignment, u32, u32) { return alloc(size, alignment); }

void* ZtHeapAllocator::alloc(u32 size, u32 alignment, u32) { return alloc(size, alignment); }

void* ZtHeapAllocator::alloc(u32 size, u32 alignment) {
    Guard guard(*this);
    if (mRegion == nullptr) return nullptr;
    if (alignment == 0) alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || alignment > MAX_ALIGNMENT) return nullptr;
    const u64 wanted = (u64(size) + alignment + 47) / UNIT;
    if (wanted > mRegionSize / UNIT) return nullptr;
    const u32 units = static_cast<u32>(wanted);

    const u32 end = sentinelLink(SENTINEL_COUNT - 1);
    for (u32 link = sentinelLink(classOf(units)); link != end; link = header(link)->mFreeNext) {
        if (isSentinel(link)) continue;
        BlockHeader* found = header(link);
        if (found->mFreeUnits < units) continue;

        // The new block's used range starts where the found block's ends.
        const uintptr_t e = reinterpret_cast<uintptr_t>(found) - found->mPad + uintptr_t(found->mUsedUnits) * UNIT;
        const uintptr_t data = (e + kHeaderSize + alignment - 1) & ~uintptr_t(alignment - 1);
        BlockHeader* block = reinterpret_cast<BlockHeader*>(data - kHeaderSize);
        const u32 blockLink = linkOf(block);
        *block = {};
        block->mPad = static_cast<u16>(reinterpret_cast<uintptr_t>(block) - e);
        block->mUsedUnits = units;
        block->mFreeUnits = found->mFreeUnits - units;
        block->mSlack = static_cast<u16>(units * UNIT - size);

        removeFree(link);
        found->mFreeUnits = 0;
        block->mPrev = link;
        block->mNext = found->mNext;
        if (found->mNext != 0) header(found->mNext)->mPrev = blockLink;
        found->mNext = blockLink;
        if (block->mFreeUnits != 0) insertFree(blockLink);

        mUsedSize += units * UNIT;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
        void* p = reinterpret_cast<void*>(data);
        if ((mAttr & ATTR_ZERO_FILL) != 0) std::memset(p, 0, size);
        return p;
    }
    return nullptr;
}

void ZtHeapAllocator::free(void* p) {
    if (p == nullptr) return;
    Guard guard(*this);
    if (!contains(p) || static_cast<u8*>(p) < mRegion + kHeaderSize) return;
    BlockHeader* block = reinterpret_cast<BlockHeader*>(static_cast<u8*>(p) - kHeaderSize);
    // The first block has no previous block and is never handed out.
    if (block->mPrev == 0) return;
    const u32 link = linkOf(block);
    mUsedSize -= block->mUsedUnits * UNIT;

    // The previous block absorbs the whole run: used range and free tail.
    BlockHeader* prev = header(block->mPrev);
    removeFree(link);
    removeFree(block->mPrev);
    prev->mFreeUnits += block->mUsedUnits + block->mFreeUnits;
    prev->mNext = block->mNext;
    if (block->mNext != 0) header(block->mNext)->mPrev = block->mPrev;
    insertFree(block->mPrev);
}

u32 ZtHeapAllocator::getBlockSize(void* p) {
    if (p == nullptr) return 0;
    Guard guard(*this);
    if (!contains(p) || static_cast<u8*>(p) < mRegion + kHeaderSize) return 0;
    const BlockHeader* block = reinterpret_cast<const BlockHeader*>(static_cast<u8*>(p) - kHeaderSize);
    return block->mUsedUnits * UNIT - block->mSlack;
}

bool ZtHeapAllocator::contains(const void* p) const {
    const u8* a = static_cast<const u8*>(p);
    return mRegion != nullptr && a >= mRegion && a < mRegion + mRegionSize;
}

u32 ZtHeapAllocator::getCalledNo() const {
    if (mRegion == nullptr) return 0;
    u32 value;
    std::memcpy(&value, mRegion + offsetof(BlockHeader, mCalledNo), sizeof(value));
    return value;
}

bool ZtHeapAllocator::checkIntegrity() {
    Guard guard(*this);
    if (mRegion == nullptr) return mUsedSize == 0;

    // Block chain: the runs tile the region in address order.
    u64 used = 0;
    u32 listed = 0;
    u32 prevLink = 0;
    uintptr_t runStart = reinterpret_cast<uintptr_t>(mRegion);
    const uintptr_t regionEnd = runStart + mRegionSize;
    const u32 maxBlocks = mRegionSize / UNIT;
    u32 count = 0;
    for (u32 link = kBlockBias; link != 0;) {
        if (++count > maxBlocks) return false;
        if (isSentinel(link) || link < kBlockBias || link - kBlockBias > mRegionSize - kHeaderSize) return false;
        BlockHeader* h = header(link);
        const uintptr_t at = reinterpret_cast<uintptr_t>(h);
        if (h->mPrev != prevLink || at - h->mPad != runStart) return false;
        if (link != kBlockBias) used += u64(h->mUsedUnits) * UNIT;
        const u64 runEnd = runStart + (u64(h->mUsedUnits) + h->mFreeUnits) * UNIT;
        if (runEnd > regionEnd || at + kHeaderSize > runStart + u64(h->mUsedUnits) * UNIT) return false;
        if ((h->mFreeUnits != 0) != (h->mFreePrev != 0)) return false;
        if (h->mFreeUnits != 0) ++listed;
        runStart = static_cast<uintptr_t>(runEnd);
        prevLink = link;
        link = h->mNext;
    }
    if (used != mUsedSize) return false;

    // Free lists: sentinels in order, each member in its class, classes 5
    // and up in ascending address order.
    u32 k = 0;
    u32 last = 0;
    u32 seen = 0;
    u32 back = sentinelLink(0);
    for (u32 link = mSentinels[0].mFreeNext; link != 0; link = header(link)->mFreeNext) {
        if (++count > 2 * maxBlocks) return false;
        if (!isSentinel(link) && (link < kBlockBias || link - kBlockBias > mRegionSize - kHeaderSize)) return false;
        if (header(link)->mFreePrev != back) return false;
        back = link;
        if (isSentinel(link)) {
            if (link != sentinelLink(k + 1)) return false;
            ++k;
            last = 0;
            continue;
        }
        const BlockHeader* h = header(link);
        if (h->mFreeUnits == 0 || classOf(h->mFreeUnits) != k) return false;
        if (k >= 5 && link <= last) return false;
        last = link;
        if (++seen > listed) return false;
    }
    return k == SENTINEL_COUNT - 1 && seen == listed;
}
