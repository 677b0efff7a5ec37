#include "framework/geometry/ZtBlockPool.h"

#include "framework/ZtAllocator.h"

#include <cstring>

ZtBlockPool::~ZtBlockPool() { release(); }

void ZtBlockPool::release() {
    if (mAllocator != nullptr) {
        if (mTable != nullptr) mAllocator->free(mTable);
        if (mStorage != nullptr) mAllocator->free(mStorage);
    }
    mStorage = nullptr;
    mTable = nullptr;
    mTotal = 0;
    mBlockCount = 0;
    mLastRun = 0;
}

bool ZtBlockPool::init(ZtAllocator* allocator, u32 totalBytes, u32 blockSize) {
    release();
    if (allocator == nullptr || blockSize == 0) return false;
    const u32 count = totalBytes / blockSize;
    // A pool without blocks could hand out nothing, and its run of length 0
    // would never let a search move on.
    if (count == 0) return false;
    const u64 tableBytes = u64(count) * sizeof(Entry) + sizeof(Entry);
    if (tableBytes > 0xFFFFFFFFu) return false;
    const u32 bytes = count * blockSize;

    u8* storage = static_cast<u8*>(allocator->alloc(bytes, 16));
    if (storage == nullptr) return false;
    std::memset(storage, 0, bytes);
    Entry* table = static_cast<Entry*>(allocator->alloc(u32(tableBytes), 16));
    if (table == nullptr) {
        allocator->free(storage);
        return false;
    }
    std::memset(table, 0, size_t(tableBytes));

    mStorage = storage;
    mTable = table;
    mAllocator = allocator;
    mBlockSize = blockSize;
    mBlockCount = count;
    mTotal = bytes;
    mLastRun = 0;
    mTable[0].runLength = count;
    mTable[0].inUse = 0;
    return true;
}

bool ZtBlockPool::contains(const void* p) const {
    const u8* b = static_cast<const u8*>(p);
    return mStorage != nullptr && b >= mStorage && b < mStorage + mTotal;
}

u32 ZtBlockPool::findUsedRun(const void* p) const {
    if (!contains(p)) return mBlockCount;
    const size_t offset = size_t(static_cast<const u8*>(p) - mStorage);
    if (offset % mBlockSize != 0) return mBlockCount;
    const u32 index = u32(offset / mBlockSize);
    // Only the first entry of a run is valid: walk the runs to see that the
    // block begins one.
    u32 i = 0;
    while (i < index) i += mTable[i].runLength;
    if (i != index || mTable[i].inUse == 0) return mBlockCount;
    return index;
}

void ZtBlockPool::mergeFollowers(u32 index) {
    Entry& e = mTable[index];
    u32 next = index + e.runLength;
    bool merged = false;
    while (next < mBlockCount && mTable[next].inUse == 0) {
        e.runLength += mTable[next].runLength;
        next = index + e.runLength;
        merged = true;
    }
    if (merged) e.slack = u16(e.runLength * mBlockSize);
}

void* ZtBlockPool::alloc(u32 size) {
    plat::LockGuard guard(mLock);
    if (mTable == nullptr) return nullptr;
    const u32 need = size / mBlockSize + 1;
    u32 i = 0;
    while (i < mBlockCount) {
        Entry& e = mTable[i];
        if (e.inUse != 0) {
            i += e.runLength;
            continue;
        }
        mergeFollowers(i);
        if (e.runLength >= need) {
            if (e.runLength > need) {
                Entry& rest = mTable[i + need];
                rest.runLength = e.runLength - need;
                rest.inUse = 0;
                rest.slack = 0;
            }
            e.runLength = need;
            e.inUse = 1;
            e.slack = u16(need * mBlockSize - size);
            mLastRun = i;
            return mStorage + size_t(i) * mBlockSize;
        }
        i += e.runLength;
    }
    return nullptr;
}

bool ZtBlockPool::grow(void** holder, u32 used, u32 extra) {
    if (holder == nullptr) return false;
    if (u64(used) + extra > 0xFFFFFFFFu) return false;
    const u32 wanted = used + extra;
    if (*holder == nullptr) {
        *holder = alloc(wanted);
        return *holder != nullptr;
    }
    if (!contains(*holder)) return false;

    plat::LockGuard guard(mLock);
    const u32 index = findUsedRun(*holder);
    if (index == mBlockCount) return false;
    Entry& old = mTable[index];
    if (old.slack >= extra) {
        old.slack = u16(old.slack - extra);
        return true;
    }

    u8* fresh = static_cast<u8*>(alloc(wanted));
    if (fresh == nullptr) return false;
    const u32 freshIndex = mLastRun;
    const u32 oldLength = old.runLength;
    if (freshIndex == index + oldLength) {
        // The new run lies right behind: take from it only the blocks the
        // old run lacks and leave the rest free.
        const u32 freshLength = mTable[freshIndex].runLength;
        const u32 blocks = wanted / mBlockSize + 1;
        const u32 added = blocks > oldLength ? blocks - oldLength : 0;
        if (added < freshLength) {
            Entry& rest = mTable[freshIndex + added];
            rest.runLength = freshLength - added;
            rest.inUse = 0;
            rest.slack = 0;
        }
        if (added > 0) {
            mTable[freshIndex].inUse = 0;
            mTable[freshIndex].slack = 0;
        }
        old.runLength = oldLength + added;
        old.slack = u16(old.runLength * mBlockSize - wanted);
        return true;
    }

    // Move. The old run holds at most its own blocks, whatever `used` says.
    const size_t oldBytes = size_t(oldLength) * mBlockSize;
    std::memcpy(fresh, *holder, used < oldBytes ? used : oldBytes);
    free(*holder);
    *holder = fresh;
    return true;
}

void ZtBlockPool::free(void* p) {
    if (p == nullptr) return;
    plat::LockGuard guard(mLock);
    const u32 index = findUsedRun(p);
    if (index == mBlockCount) return;
    Entry& e = mTable[index];
    e.inUse = 0;
    const u32 next = index + e.runLength;
    if (next < mBlockCount && mTable[next].inUse == 0) {
        e.runLength += mTable[next].runLength;
        e.slack = u16(e.runLength * mBlockSize);
    }
}
