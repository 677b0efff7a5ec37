#include "framework/ZtVirtualAllocator.h"

#include "platform/PlatMemory.h"

#include <cstring>

ZT_DEFINE_CLASS(ZtVirtualAllocator, ZtAllocator, 0, 0);

namespace {
constexpr u32 kBlockBias = 32; // link of the block at offset 0
constexpr u32 kHeaderSize = 32;
constexpr u32 kHeaderUnits = 2;
constexpr u32 kMinSplitUnits = 3; // leftovers smaller than this stay with the block
constexpr u64 kMaxReserve = 0xFFFF0000u;

u64 roundUpPage(u64 size) {
    return (size + ZtVirtualAllocator::PAGE_SIZE - 1) & ~u64(ZtVirtualAllocator::PAGE_SIZE - 1);
}
} // namespace

ZtVirtualAllocator::ZtVirtualAllocator() = default;

ZtVirtualAllocator::~ZtVirtualAllocator() {
    // Off the list first, so nobody routes a free here while the memory goes.
    unregisterAllocator(this);
    release();
}

void ZtVirtualAllocator::release() {
    if (mBase != nullptr) {
        // Every page this allocator committed goes back, handed-in
        // reservations included; an owned reservation stays reserved, so
        // stray frees into it are recognised and dropped.
        decommitPages(0, mReserveSize / PAGE_SIZE);
        if (mOwnsReservation) retireRange(mBase, mReserveSize);
    }
    if (mBitmap != nullptr) freeRegion(0, mBitmap);
    mBase = nullptr;
    mBitmap = nullptr;
    mOwnsReservation = false;
    mReserveSize = 0;
    mCommittedPages = 0;
    mLowest = 0;
}

void ZtVirtualAllocator::init(const char* name, u32 type, u32 size, u32 attr) {
    release();
    ZtAllocator::init(name, type, size, attr);
    u8* base = static_cast<u8*>(plat::vm::reserve(DEFAULT_RESERVE));
    if (base != nullptr) unretireRange(base, DEFAULT_RESERVE);
    setup(base, DEFAULT_RESERVE, size);
    if (mBase != nullptr) mOwnsReservation = true;
    else if (base != nullptr) plat::vm::release(base);
}

void ZtVirtualAllocator::initWithMemory(const char* name, u32, u32 commitLimit, u32 reserveSize, void* memory) {
    release();
    ZtAllocator::init(name, 0, commitLimit, ATTR_THREAD_LOCK);
    mOwnsMemory = 0;
    u8* base = nullptr;
    u32 size = 0;
    if (memory != nullptr) {
        const uintptr_t m = reinterpret_cast<uintptr_t>(memory);
        const uintptr_t skip = ((m + PAGE_SIZE - 1) & ~uintptr_t(PAGE_SIZE - 1)) - m;
        if (reserveSize > skip) {
            base = reinterpret_cast<u8*>(m + skip);
            size = static_cast<u32>(reserveSize - skip) & ~(PAGE_SIZE - 1);
        }
    }
    setup(base, size, commitLimit);
}

void ZtVirtualAllocator::initReserve(const char* name, u32 type, u32 commitLimit, u32 reserveSize) {
    release();
    ZtAllocator::init(name, type, commitLimit, ATTR_THREAD_LOCK);
    const u64 size = roundUpPage(reserveSize);
    u8* base = nullptr;
    if (size != 0 && size <= kMaxReserve) {
        base = static_cast<u8*>(plat::vm::reserve(size));
        if (base != nullptr) unretireRange(base, size);
    }
    setup(base, static_cast<u32>(base != nullptr ? size : 0), commitLimit);
    if (mBase != nullptr) mOwnsReservation = true;
    else if (base != nullptr) plat::vm::release(base);
}

void ZtVirtualAllocator::setup(u8* base, u32 reserveSize, u32 commitLimit) {
    for (u32 k = 0; k < SENTINEL_COUNT; ++k) {
        mSentinels[k] = {};
        mSentinels[k].mFreePrev = k > 0 ? sentinelLink(k - 1) : 0;
        mSentinels[k].mFreeNext = k + 1 < SENTINEL_COUNT ? sentinelLink(k + 1) : 0;
    }
    mLowest = 0;
    mSpareWord = 0;
    const u64 limit = roundUpPage(commitLimit);
    mCommitLimit = static_cast<u32>(limit <= kMaxReserve ? limit : kMaxReserve);
    mCommitLimitPages = mCommitLimit / PAGE_SIZE;
    mCommittedPages = 0;
    mTotalSize = mCommitLimit;
    mUsedSize = 0;
    mMaxUsedSize = 0;
    mBase = nullptr;
    mReserveSize = 0;
    if (base == nullptr || reserveSize < PAGE_SIZE) return;

    const u32 pages = reserveSize / PAGE_SIZE;
    const u32 bitmapSize = (pages + 7) / 8 > MIN_BITMAP_SIZE ? (pages + 7) / 8 : MIN_BITMAP_SIZE;
    mBitmap = static_cast<u8*>(allocRegion(0, bitmapSize));
    if (mBitmap == nullptr) return;
    std::memset(mBitmap, 0, bitmapSize);
    if (!plat::vm::commit(base, PAGE_SIZE)) {
        freeRegion(0, mBitmap);
        mBitmap = nullptr;
        return;
    }
    mBase = base;
    mReserveSize = reserveSize;
    setPageBit(0, true);
    mCommittedPages = 1;

    // One free block spans the whole reservation.
    BlockHeader* first = header(kBlockBias);
    *first = {};
    first->mUnits = reserveSize / UNIT;
    first->mSpare = first->mUnits - kHeaderUnits;
    pushFree(kBlockBias);
    mUsedSize = kHeaderSize;
    mMaxUsedSize = kHeaderSize;
}

ZtVirtualAllocator::BlockHeader* ZtVirtualAllocator::header(u32 link) {
    if (isSentinel(link)) return &mSentinels[link - 1];
    return reinterpret_cast<BlockHeader*>(mBase + (link - kBlockBias));
}

u32 ZtVirtualAllocator::linkOf(const BlockHeader* h) const {
    return static_cast<u32>(reinterpret_cast<const u8*>(h) - mBase) + kBlockBias;
}

u32 ZtVirtualAllocator::classOf(u32 spare) {
    u32 k = 0;
    while (k < CLASS_COUNT - 1 && (u64(1) << k) < spare) ++k;
    return k;
}

void ZtVirtualAllocator::pushFree(u32 link) {
    BlockHeader* h = header(link);
    const u32 k = classOf(h->mSpare);
    BlockHeader& sentinel = mSentinels[k];
    h->mFreePrev = sentinelLink(k);
    h->mFreeNext = sentinel.mFreeNext;
    header(sentinel.mFreeNext)->mFreePrev = link;
    sentinel.mFreeNext = link;
}

void ZtVirtualAllocator::removeFree(u32 link) {
    BlockHeader* h = header(link);
    if (h->mFreePrev == 0) return;
    header(h->mFreePrev)->mFreeNext = h->mFreeNext;
    header(h->mFreeNext)->mFreePrev = h->mFreePrev;
    h->mFreePrev = 0;
    h->mFreeNext = 0;
}

bool ZtVirtualAllocator::isPageCommitted(u32 page) const {
    if (mBitmap == nullptr || page >= mReserveSize / PAGE_SIZE) return false;
    return (mBitmap[page >> 3] & (1u << (page & 7))) != 0;
}

void ZtVirtualAllocator::setPageBit(u32 page, bool on) {
    if (on) mBitmap[page >> 3] = static_cast<u8>(mBitmap[page >> 3] | (1u << (page & 7)));
    else mBitmap[page >> 3] = static_cast<u8>(mBitmap[page >> 3] & ~(1u << (page & 7)));
}

bool ZtVirtualAllocator::commitRange(u64 from, u64 to) {
    const u32 first = static_cast<u32>(from / PAGE_SIZE);
    const u32 last = static_cast<u32>((to - 1) / PAGE_SIZE);
    u32 missing = 0;
    for (u32 page = first; page <= last; ++page)
        if (!isPageCommitted(page)) ++missing;
    if (missing == 0) return true;
    if (u64(mCommittedPages) + missing > mCommitLimitPages) return false;

    // Commit each run of uncommitted pages; the bits are set only once all
    // runs are in, so a failure can find and undo exactly what it did.
    for (u32 page = first; page <= last;) {
        if (isPageCommitted(page)) {
            ++page;
            continue;
        }
        u32 end = page;
        while (end <= last && !isPageCommitted(end)) ++end;
        if (!plat::vm::commit(mBase + size_t(page) * PAGE_SIZE, size_t(end - page) * PAGE_SIZE)) {
            for (u32 undo = first; undo < page;) {
                if (isPageCommitted(undo)) {
                    ++undo;
                    continue;
                }
                u32 undoEnd = undo;
                while (undoEnd < page && !isPageCommitted(undoEnd)) ++undoEnd;
                plat::vm::decommit(mBase + size_t(undo) * PAGE_SIZE, size_t(undoEnd - undo) * PAGE_SIZE);
                undo = undoEnd;
            }
            return false;
        }
        page = end;
    }
    for (u32 page = first; page <= last; ++page) setPageBit(page, true);
    mCommittedPages += missing;
    return true;
}

void ZtVirtualAllocator::decommitPages(u32 first, u32 end) {
    if (mBitmap == nullptr) return;
    for (u32 page = first; page < end;) {
        if (!isPageCommitted(page)) {
            ++page;
            continue;
        }
        u32 runEnd = page;
        while (runEnd < end && isPageCommitted(runEnd)) {
            setPageBit(runEnd, false);
            ++runEnd;
        }
        plat::vm::decommit(mBase + size_t(page) * PAGE_SIZE, size_t(runEnd - page) * PAGE_SIZE);
        mCommittedPages -= runEnd - page;
        page = runEnd;
    }
}

void* ZtVirtualAllocator::allocate(u32 size, u32 alignment, u32, u32) { return alloc(size, alignment); }

void* ZtVirtualAllocator::alloc(u32 size, u32 alignment, u32) { return alloc(size, alignment); }

void* ZtVirtualAllocator::alloc(u32 size, u32 alignment) {
    Guard guard(*this);
    if (mBase == nullptr) return nullptr;
    if (alignment == 0) alignment = 1;
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    const u32 request = size != 0 ? size : 1;
    const u64 rounded = (u64(request) + alignment - 1) & ~u64(alignment - 1);
    const u64 units = (rounded + UNIT - 1) / UNIT;
    if (units > mReserveSize / UNIT) return nullptr;

    const u32 end = sentinelLink(SENTINEL_COUNT - 1);
    for (u32 link = sentinelLink(classOf(static_cast<u32>(units))); link != end; link = header(link)->mFreeNext) {
        if (isSentinel(link)) continue;
        BlockHeader* block = header(link);
        const uintptr_t at = reinterpret_cast<uintptr_t>(block);
        const uintptr_t data = (at + kHeaderSize + alignment - 1) & ~uintptr_t(alignment - 1);
        const u64 need = (data - at) / UNIT + units;
        if (need > block->mUnits) continue;

        const u32 offset = link - kBlockBias;
        const u32 remaining = block->mUnits - static_cast<u32>(need);
        const bool split = remaining >= kMinSplitUnits;
        if (!commitRange(offset, offset + need * UNIT + (split ? kHeaderSize : 0))) return nullptr;

        const u32 prev = block->mAllocPrev;
        const u32 next = block->mAllocNext;
        removeFree(link);
        mUsedSize -= kHeaderSize; // no longer a free block
        block->mUnits = static_cast<u32>(need);
        block->mFreePrev = 0; // a free block never borders another, so the one before is allocated
        block->mReserved = 0;
        block->mSelf = link;
        if (split) {
            const u32 restLink = link + static_cast<u32>(need) * UNIT;
            BlockHeader* rest = header(restLink);
            *rest = {};
            rest->mUnits = remaining;
            rest->mSpare = remaining - kHeaderUnits;
            rest->mAllocPrev = link;
            rest->mAllocNext = next;
            pushFree(restLink);
            block->mFreeNext = restLink;
            block->mSpare = 0;
            if (next != 0) header(next)->mFreePrev = restLink;
            mUsedSize += kHeaderSize;
        } else {
            block->mFreeNext = 0;
            block->mSpare = remaining;
            if (next != 0) header(next)->mFreePrev = 0;
        }
        if (prev != 0) {
            header(prev)->mAllocNext = link;
            header(prev)->mFreeNext = 0;
        } else {
            mLowest = link;
        }
        if (next != 0) header(next)->mAllocPrev = link;

        mUsedSize += static_cast<u32>(need) * UNIT;
        if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
        void* p = reinterpret_cast<void*>(data);
        std::memcpy(static_cast<u8*>(p) - sizeof(u32), &link, sizeof(u32));
        if ((mAttr & ATTR_ZERO_FILL) != 0) std::memset(p, 0, request);
        return p;
    }
    return nullptr;
}

bool ZtVirtualAllocator::contains(const void* p) const {
    const u8* a = static_cast<const u8*>(p);
    return mBase != nullptr && a >= mBase && a < mBase + mReserveSize;
}

u32 ZtVirtualAllocator::blockOf(const void* p) {
    if (!contains(p)) return 0;
    const u64 at = static_cast<u64>(static_cast<const u8*>(p) - mBase);
    if (at < kHeaderSize || !isPageCommitted(static_cast<u32>((at - sizeof(u32)) / PAGE_SIZE))) return 0;
    u32 link;
    std::memcpy(&link, static_cast<const u8*>(p) - sizeof(u32), sizeof(u32));
    if (link < kBlockBias) return 0;
    const u32 offset = link - kBlockBias;
    if (offset % UNIT != 0 || offset > mReserveSize - kHeaderSize || offset + kHeaderSize > at) return 0;
    if (!isPageCommitted(offset / PAGE_SIZE) || !isPageCommitted((offset + kHeaderSize - 1) / PAGE_SIZE)) return 0;
    return header(link)->mSelf == link ? link : 0;
}

void ZtVirtualAllocator::free(void* p) {
    if (p == nullptr) return;
    Guard guard(*this);
    const u32 link = blockOf(p);
    if (link == 0) return;
    BlockHeader* block = header(link);
    const u32 offset = link - kBlockBias;

    const u32 prev = block->mAllocPrev;
    const u32 next = block->mAllocNext;
    const u32 freeBefore = block->mFreePrev;
    const u32 freeAfter = block->mFreeNext;
    const u64 start = freeBefore != 0 ? freeBefore - kBlockBias : offset;
    const u64 end = freeAfter != 0 ? u64(freeAfter - kBlockBias) + u64(header(freeAfter)->mUnits) * UNIT
                                   : u64(offset) + (u64(block->mUnits) + block->mSpare) * UNIT;

    mUsedSize -= block->mUnits * UNIT;
    if (freeBefore != 0) {
        removeFree(freeBefore);
        mUsedSize -= kHeaderSize;
    }
    if (freeAfter != 0) {
        removeFree(freeAfter);
        mUsedSize -= kHeaderSize;
    }
    mUsedSize += kHeaderSize; // the merged free block

    if (prev != 0) header(prev)->mAllocNext = next;
    else mLowest = next;
    if (next != 0) header(next)->mAllocPrev = prev;
    block->mSelf = 0;

    const u32 mergedLink = static_cast<u32>(start) + kBlockBias;
    BlockHeader* merged = header(mergedLink);
    *merged = {};
    merged->mAllocPrev = prev;
    merged->mAllocNext = next;
    merged->mUnits = static_cast<u32>((end - start) / UNIT);
    merged->mSpare = merged->mUnits - kHeaderUnits;
    if (prev != 0) header(prev)->mFreeNext = mergedLink;
    if (next != 0) header(next)->mFreePrev = mergedLink;

    // Whole pages past the one holding the data start, up to the last page
    // that ends inside the merged block.
    const u32 firstPage = static_cast<u32>((start + kHeaderSize) / PAGE_SIZE) + 1;
    const u32 endPage = static_cast<u32>(end / PAGE_SIZE);
    if (firstPage < endPage) decommitPages(firstPage, endPage);
    pushFree(mergedLink);
}

u32 ZtVirtualAllocator::getBlockSize(void* p) {
    if (p == nullptr) return 0;
    Guard guard(*this);
    const u32 link = blockOf(p);
    if (link == 0) return 0;
    const BlockHeader* block = header(link);
    const uintptr_t into = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(block);
    const u64 extent = u64(block->mUnits) * UNIT;
    return into < extent ? static_cast<u32>(extent - into) : 0;
}

bool ZtVirtualAllocator::checkIntegrity() {
    Guard guard(*this);
    if (mBase == nullptr) return mUsedSize == 0;

    // Bitmap against the committed-page count and the limit.
    const u32 pages = mReserveSize / PAGE_SIZE;
    u32 committed = 0;
    for (u32 page = 0; page < pages; ++page)
        if (isPageCommitted(page)) ++committed;
    if (committed != mCommittedPages || committed > (mCommitLimitPages > 1 ? mCommitLimitPages : 1)) return false;

    // Blocks in address order tile the reservation.
    u64 used = 0;
    u32 freeCount = 0;
    u32 lastAllocated = 0;
    u32 lastBlock = 0;
    bool lastWasFree = false;
    u32 pendingFree = 0; // free block waiting for the next allocated block
    bool sawAllocated = false;
    u64 offset = 0;
    while (offset < mReserveSize) {
        if (offset + kHeaderSize > mReserveSize) return false;
        if (!isPageCommitted(static_cast<u32>(offset / PAGE_SIZE)) ||
            !isPageCommitted(static_cast<u32>((offset + kHeaderSize - 1) / PAGE_SIZE)))
            return false;
        const u32 link = static_cast<u32>(offset) + kBlockBias;
        const BlockHeader* h = header(link);
        if (h->mUnits < kHeaderUnits || h->mAllocPrev != lastAllocated) return false;
        if (h->mSelf == 0) {
            // Free block.
            if (lastWasFree || h->mSpare != h->mUnits - kHeaderUnits || h->mFreePrev == 0) return false;
            if (lastAllocated != 0 && header(lastAllocated)->mFreeNext != link) return false;
            ++freeCount;
            used += kHeaderSize;
            pendingFree = link;
            lastWasFree = true;
            offset += u64(h->mUnits) * UNIT;
        } else {
            // Allocated block.
            if (h->mSelf != link || h->mSpare >= kMinSplitUnits) return false;
            if (h->mFreePrev != (lastWasFree ? lastBlock : 0)) return false;
            if (pendingFree != 0 && header(pendingFree)->mAllocNext != link) return false;
            if (!sawAllocated && mLowest != link) return false;
            if (lastAllocated != 0 && header(lastAllocated)->mAllocNext != link) return false;
            if (lastAllocated != 0 && !lastWasFree && header(lastAllocated)->mFreeNext != 0) return false;
            sawAllocated = true;
            pendingFree = 0;
            used += u64(h->mUnits) * UNIT;
            lastAllocated = link;
            lastWasFree = false;
            offset += (u64(h->mUnits) + h->mSpare) * UNIT;
        }
        lastBlock = link;
    }
    if (offset != mReserveSize || used != mUsedSize) return false;
    if (!sawAllocated && mLowest != 0) return false;
    if (pendingFree != 0 && header(pendingFree)->mAllocNext != 0) return false;
    if (lastAllocated != 0) {
        if (header(lastAllocated)->mAllocNext != 0) return false;
        if (!lastWasFree && header(lastAllocated)->mFreeNext != 0) return false;
    }

    // Free lists: sentinels in order, every member in its class.
    u32 k = 0;
    u32 seen = 0;
    u32 back = sentinelLink(0);
    for (u32 link = mSentinels[0].mFreeNext; link != 0; link = header(link)->mFreeNext) {
        if (!isSentinel(link) && (link < kBlockBias || link - kBlockBias > mReserveSize - kHeaderSize)) return false;
        if (header(link)->mFreePrev != back) return false;
        back = link;
        if (isSentinel(link)) {
            if (link != sentinelLink(k + 1)) return false;
            ++k;
            continue;
        }
        const BlockHeader* h = header(link);
        if (h->mSelf != 0 || k >= CLASS_COUNT || classOf(h->mSpare) != k) return false;
        if (++seen > freeCount) return false;
    }
    return k == SENTINEL_COUNT - 1 && seen == freeCount;
}
