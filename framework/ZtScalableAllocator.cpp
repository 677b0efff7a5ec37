#include "framework/ZtScalableAllocator.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

ZT_DEFINE_CLASS(ZtScalableAllocator, ZtAllocator, 0, 0);

namespace {

constexpr u32 kGranules[ZtScalableAllocator::GRANULE_COUNT] = {1, 256, 512, 1024, 2048, 3072, 4096, 6144, 8192};

// Bytes added to every request, by mAttr bits 11-12.
constexpr u32 kExtraBytes[4] = {4, 20, 36, 68};

// 2^32 times the single-precision value of (sqrt(5) - 1) / 2, floored.
constexpr u32 kChoiceMultiplier = 0x9E377A00u;

// Holds a manager's (or the segment list's) lock for a scope.
using Lock = plat::ScopedLock<plat::AdaptiveLock>;

inline bool isPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

} // namespace

u32 ZtScalableAllocator::granuleOf(u32 granuleIndex) {
    return granuleIndex < GRANULE_COUNT ? kGranules[granuleIndex] : 0;
}

ZtScalableAllocator::ZtScalableAllocator() {
    for (u32 i = 0; i < MANAGER_MAX; ++i) {
        std::snprintf(mManagers[i].mName, sizeof(mManagers[i].mName), "Manager-%u", i + 1);
        mManagers[i].mId = i + 1;
    }
}

ZtScalableAllocator::~ZtScalableAllocator() {
    if (mMapping != nullptr) freeRegion(mType, mMapping);
    mMapping = nullptr;
    mRegionCount = 0;
}

void ZtScalableAllocator::init(const char* name, u32 type, u32 size, u32 attr) {
    ZtAllocator::init(name, type, size, attr);
    setupRegions(type, size, nullptr, 8, 6, true);
}

void ZtScalableAllocator::initWithMemory(const char* name, void* memory, u32 size, u32 attr, u32 granuleIndex, u32) {
    ZtAllocator::init(name, 0, size, attr);
    mOwnsMemory = 0;
    setupRegions(0, size, memory, 7, granuleIndex, false);
}

void ZtScalableAllocator::initHeap(const char* name, u32 type, u32 size, u32 attr, u32 granuleIndex, u32) {
    ZtAllocator::init(name, type, size, attr);
    setupRegions(type, size, nullptr, 7, granuleIndex, true);
}

// ---------------------------------------------------------------------------
// Region set-up

void ZtScalableAllocator::setupRegions(u32 type, u32 size, void* memory, u32 managers, u32 granuleIndex, bool owned) {
    // A second initialisation starts from scratch.
    if (mMapping != nullptr) freeRegion(type, mMapping);
    mMapping = nullptr;
    for (char*& r : mRegions) r = nullptr;
    mRegionEnd = nullptr;
    mRegionCount = 0;
    mLinkBase = 0;
    mSegments = List();
    for (Manager& m : mManagers) {
        m.mUsed = List();
        m.mFree = List();
        m.mBytesInUse = 0;
        dropIndex(m);
    }
    mRequestedSize = size;
    mChoiceCounter = 0;
    mManagerCount = managers;
    mGranuleIndex = granuleIndex;
    mGranule = granuleOf(granuleIndex);
    mOwnsRegions = owned ? 1 : 0;
    mRegionUnits[0] = mRegionUnits[1] = 0;
    mExtraBytes = kExtraBytes[(mAttr >> 11) & 3] + ((mAttr & 0x0400) != 0 ? 4 : 0);
    mTotalSize = 0;

    if (size == 0 || mGranule == 0) return;

    u32 count;
    u64 regionBytes;
    char* base;
    if (owned) {
        count = size >= SPLIT_SIZE ? 4 : 1;
        regionBytes = count == 4 ? ((u64(size) / 4) + 15) & ~u64(15) : (u64(size) + 15) & ~u64(15);
        const u64 total = regionBytes * count;
        // Links are 32-bit offsets into the mapping.
        if (total > 0xFFFFFFE0u || regionBytes < 2 * sizeof(Header)) return;
        base = static_cast<char*>(allocRegion(type, static_cast<u32>(total)));
        if (base == nullptr) return;
        mMapping = base;
    } else {
        if (memory == nullptr) return;
        const uintptr_t start = (reinterpret_cast<uintptr_t>(memory) + 15) & ~uintptr_t(15);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + size) & ~uintptr_t(15);
        if (end < start + 2 * sizeof(Header)) return;
        count = 1;
        regionBytes = end - start;
        // One segment's size must fit the header's 27-bit unit count.
        if (regionBytes > u64(MAX_UNITS) * 16) regionBytes = u64(MAX_UNITS) * 16;
        base = reinterpret_cast<char*>(start);
    }

    mLinkBase = reinterpret_cast<uintptr_t>(base) - 16;
    const u32 regionUnits = static_cast<u32>(regionBytes / 16);
    for (u32 i = 0; i < count; ++i) {
        mRegions[i] = base + size_t(i) * regionBytes;
        Header* h = reinterpret_cast<Header*>(mRegions[i]);
        std::memset(h, 0, sizeof(Header));
        h->setSize(false, regionUnits, STATE_BLOCK);
        h->mOwner = ownerWord(0);
        pushBack(mSegments, h);
    }
    mRegionCount = count;
    mRegionEnd = base + size_t(count) * regionBytes;
    mRegionUnits[0] = mRegionUnits[1] = regionUnits;
    mTotalSize = static_cast<u32>(regionBytes * count);
}

bool ZtScalableAllocator::contains(const void* p) const {
    const char* c = static_cast<const char*>(p);
    return mRegionCount != 0 && c >= mRegions[0] && c < mRegionEnd;
}

// ---------------------------------------------------------------------------
// Lists (links are offsets; the list ends are pointers)

void ZtScalableAllocator::pushFree(Manager& m, Header* h, bool front) {
    if (front) pushFront(m.mFree, h);
    else pushBack(m.mFree, h);
    if (m.mIndexed) {
        if (h->state() == STATE_BLOCK) indexInsert(m, h);
    } else if (m.mFree.mCount >= mIndexOn) {
        buildIndex(m);
    }
}

void ZtScalableAllocator::unlinkFree(Manager& m, Header* h) {
    unlink(m.mFree, h);
    if (!m.mIndexed) return;
    if (h->state() == STATE_BLOCK) indexRemove(m, h);
    if (m.mFree.mCount < mIndexOff) dropIndex(m);
}

void ZtScalableAllocator::buildIndex(Manager& m) {
    // Oldest (the list's end) first, so each bucket ends newest first.
    dropIndex(m);
    m.mIndexed = true;
    for (Header* h = m.mFree.mTail; h != nullptr; h = at(h->mPrev))
        if (h->state() == STATE_BLOCK) indexInsert(m, h);
}

void ZtScalableAllocator::dropIndex(Manager& m) {
    // The blocks' index words are simply left behind.
    m.mIndexed = false;
    m.mPushCount = 0;
    m.mBucketBits[0] = m.mBucketBits[1] = 0;
    for (Manager::Bucket& b : m.mBuckets) b = Manager::Bucket();
}

// The free-block index, kept while a manager's free list is long (from
// mIndexOn blocks until it drops below mIndexOff): a short list is walked
// faster than the index is kept. Ordinary free blocks enter a manager's free list
// only at its front, so the list, read from its head, runs from the newest
// push to the oldest; first fit is therefore the most recently pushed block
// that is large enough. Each size bucket keeps its blocks newest first as
// well: in the request's own bucket the first large-enough block is that
// bucket's candidate, in every larger bucket the newest block is; the
// candidate with the highest push number is the block the walk from the
// list's head would have found.

void ZtScalableAllocator::indexInsert(Manager& m, Header* h) {
    if (m.mPushCount == 0xFFFFFFFFu) renumber(m);
    h->pushNumber() = ++m.mPushCount;
    const u32 c = bucketOf(h->units());
    Manager::Bucket& bucket = m.mBuckets[c];
    h->bucketPrev() = 0;
    h->bucketNext() = bucket.mHead;
    if (Header* next = at(bucket.mHead)) next->bucketPrev() = linkOf(h);
    bucket.mHead = linkOf(h);
    bucket.mHeadPush = h->pushNumber();
    m.mBucketBits[c >> 6] |= u64(1) << (c & 63);
}

void ZtScalableAllocator::indexRemove(Manager& m, Header* h) {
    const u32 c = bucketOf(h->units());
    Manager::Bucket& bucket = m.mBuckets[c];
    Header* next = at(h->bucketNext());
    if (Header* prev = at(h->bucketPrev())) {
        prev->bucketNext() = h->bucketNext();
    } else {
        bucket.mHead = h->bucketNext();
        if (next != nullptr) bucket.mHeadPush = next->pushNumber();
        else m.mBucketBits[c >> 6] &= ~(u64(1) << (c & 63));
    }
    if (next != nullptr) next->bucketPrev() = h->bucketPrev();
    h->bucketPrev() = h->bucketNext() = 0;
}

void ZtScalableAllocator::prefetchNeighbours(Header* b) const {
    // The headers linked to a block were mostly written last by other
    // threads: ask for all of them at once instead of missing one by one.
    __builtin_prefetch(at(b->mPrev), 1);
    __builtin_prefetch(at(b->mNext), 1);
    __builtin_prefetch(at(b->mAddrPrev), 1);
    __builtin_prefetch(at(b->mAddrNext), 1);
    __builtin_prefetch(at(b->mSegment), 1);
}

ZtScalableAllocator::Header* ZtScalableAllocator::indexFind(Manager& m, u32 units) {
    const u32 first = bucketOf(units);
    Header* best = nullptr;
    u32 bestPush = 0;
    // Every block of a larger bucket is large enough: each bucket's newest competes.
    const u32 from = first + 1;
    for (u32 word = from >> 6; word < 2; ++word) {
        u64 bits = m.mBucketBits[word];
        if (word == from >> 6) bits &= ~u64(0) << (from & 63);
        while (bits != 0) {
            const u32 c = word * 64 + static_cast<u32>(__builtin_ctzll(bits));
            bits &= bits - 1;
            const Manager::Bucket& bucket = m.mBuckets[c];
            if (bucket.mHeadPush > bestPush) {
                best = at(bucket.mHead);
                bestPush = bucket.mHeadPush;
            }
        }
    }
    // The request's own bucket holds smaller blocks too: walk it, but only
    // over blocks newer than the best candidate so far.
    for (Header* h = at(m.mBuckets[first].mHead); h != nullptr && h->pushNumber() > bestPush;
         h = at(h->bucketNext())) {
        if (h->units() >= units) return h;
    }
    return best;
}

void ZtScalableAllocator::renumber(Manager& m) {
    // Oldest (the list's end) first, so the order is kept.
    u32 n = 0;
    for (Header* h = m.mFree.mTail; h != nullptr; h = at(h->mPrev))
        if (h->state() == STATE_BLOCK) h->pushNumber() = ++n;
    m.mPushCount = n;
    for (Manager::Bucket& bucket : m.mBuckets)
        if (Header* head = at(bucket.mHead)) bucket.mHeadPush = head->pushNumber();
}

void ZtScalableAllocator::pushFront(List& list, Header* h) {
    h->mPrev = 0;
    h->mNext = linkOf(list.mHead);
    if (list.mHead != nullptr) list.mHead->mPrev = linkOf(h);
    else list.mTail = h;
    list.mHead = h;
    ++list.mCount;
    list.mUnits += h->units();
}

void ZtScalableAllocator::pushBack(List& list, Header* h) {
    h->mNext = 0;
    h->mPrev = linkOf(list.mTail);
    if (list.mTail != nullptr) list.mTail->mNext = linkOf(h);
    else list.mHead = h;
    list.mTail = h;
    ++list.mCount;
    list.mUnits += h->units();
}

void ZtScalableAllocator::unlink(List& list, Header* h) {
    Header* prev = at(h->mPrev);
    Header* next = at(h->mNext);
    if (prev != nullptr) prev->mNext = h->mNext;
    else list.mHead = next;
    if (next != nullptr) next->mPrev = h->mPrev;
    else list.mTail = prev;
    h->mPrev = h->mNext = 0;
    --list.mCount;
    list.mUnits -= h->units();
}

void ZtScalableAllocator::insertBySize(Header* s) {
    List& list = mSegments;
    const u32 units = s->units();
    if (list.mHead == nullptr || units <= list.mHead->units()) {
        pushFront(list, s);
        return;
    }
    if (units >= list.mTail->units()) {
        pushBack(list, s);
        return;
    }
    Header* before = list.mHead;
    while (before->units() < units) before = at(before->mNext);
    // `before` is not the head (the head is smaller), so it has a predecessor.
    Header* prev = at(before->mPrev);
    s->mPrev = linkOf(prev);
    s->mNext = linkOf(before);
    prev->mNext = linkOf(s);
    before->mPrev = linkOf(s);
    ++list.mCount;
    list.mUnits += units;
}

// ---------------------------------------------------------------------------
// Allocation

void* ZtScalableAllocator::allocate(u32 size, u32 alignment, u32, u32) {
    if (mRegionCount == 0) return nullptr;
    const u32 counter = plat::interlockedIncrement(&mChoiceCounter);
    u32 index;
    if (size > LARGE_REQUEST) {
        index = mManagerCount - 1;
    } else {
        const u32 h = (((kChoiceMultiplier * size) >> 30) + counter) % 3;
        index = size < mGranule * 2 ? h : 3 + h;
    }
    return allocateWith(size, index, alignment);
}

void* ZtScalableAllocator::allocateFrom(u32 size, u32 managerIndex, u32 alignment, u32, u32) {
    if (mRegionCount == 0 || managerIndex >= mManagerCount) return nullptr;
    return allocateWith(size, managerIndex, alignment);
}

void* ZtScalableAllocator::allocateWith(u32 size, u32 index, u32 alignment) {
    if (mRegionCount == 0) return nullptr;
    if (alignment == 0) alignment = 16;
    if (!isPowerOfTwo(alignment)) return nullptr;
    const u64 a = alignment > 16 ? alignment : 16;
    const u64 need = (u64(mExtraBytes) + size + 2 * a - 1) & ~(a - 1);
    const u64 units64 = need / 16 + HEADER_UNITS;
    // Both the block and its segment (three units more) must fit a header's
    // unit count.
    if (units64 + HEADER_UNITS > MAX_UNITS) return nullptr;
    const u32 units = static_cast<u32>(units64);

    u32 bytes = 0;
    Header* block = tryManager(index, units, bytes);
    if (block == nullptr) {
        if (size > LARGE_REQUEST) {
            // Only the last manager serves large requests.
        } else if (size < mGranule * 2) {
            for (u32 i = 0; i < 3 && block == nullptr; ++i)
                if (i != index) block = tryManager(i, units, bytes);
        } else {
            for (u32 i = 3; i + 1 < mManagerCount && block == nullptr; ++i)
                if (i != index) block = tryManager(i, units, bytes);
        }
    }
    if (block == nullptr) block = growManager(index, units, need, bytes);
    if (block == nullptr) return nullptr;
    countUsed(bytes);

    const uintptr_t h = reinterpret_cast<uintptr_t>(block);
    const uintptr_t p = (h + a + 47) & ~uintptr_t(a - 1);
    block->mRequested = size;
    const u32 back = static_cast<u32>(p - h);
    std::memcpy(reinterpret_cast<void*>(p - 4), &back, sizeof(back));
    if ((mAttr & ATTR_ZERO_FILL) != 0) std::memset(reinterpret_cast<void*>(p), 0, size);
    return reinterpret_cast<void*>(p);
}

ZtScalableAllocator::Header* ZtScalableAllocator::tryManager(u32 index, u32 units, u32& bytes) {
    Manager& m = mManagers[index];
    Lock lock(m.mLock);
    Header* block = carve(m, units);
    if (block != nullptr) bytes = block->units() * 16;
    return block;
}

ZtScalableAllocator::Header* ZtScalableAllocator::growManager(u32 index, u32 units, u64 need, u32& bytes) {
    Manager& m = mManagers[index];
    Lock lock(m.mLock);
    Header* block = carve(m, units);
    if (block == nullptr) block = takeSegment(m, units, need);
    if (block != nullptr) bytes = block->units() * 16;
    return block;
}

void ZtScalableAllocator::countUsed(u32 bytes) {
    // Outside the manager's lock: the heap-wide counters sit on a line that
    // every thread touches, and a lock holder should not wait for it.
    const u32 used = plat::interlockedAdd(reinterpret_cast<volatile u32*>(&mUsedSize), bytes);
    u32 max = __atomic_load_n(&mMaxUsedSize, __ATOMIC_RELAXED);
    while (max < used) {
        const u32 seen = plat::interlockedCompareExchange(reinterpret_cast<volatile u32*>(&mMaxUsedSize), used, max);
        if (seen == max) break;
        max = seen;
    }
}

ZtScalableAllocator::Header* ZtScalableAllocator::carve(Manager& m, u32 units) {
    // First fit from the head of the free list. The list holds the ordinary
    // free blocks first (they enter at the front) and at most one free tail
    // at its end (tails enter at the back, and a manager has only the tail
    // of its newest segment): when no ordinary block can be large enough the
    // walk goes straight to the tail, which picks the same block.
    // A few steps of the walk find most blocks (the newest free blocks are
    // also the likeliest to be in the cache); past them the size index
    // finds the same block without walking on.
    Header* tail = m.mFree.mTail != nullptr && m.mFree.mTail->state() == STATE_TAIL ? m.mFree.mTail : nullptr;
    Header* b = nullptr;
    Header* h = m.mFree.mHead;
    for (u32 steps = 0; h != nullptr && h != tail && steps < WALK_STEPS; h = at(h->mNext), ++steps) {
        if (h->units() >= units) {
            b = h;
            break;
        }
    }
    if (b == nullptr && h != nullptr && h != tail) {
        if (m.mIndexed) {
            b = indexFind(m, units);
        } else {
            for (; h != nullptr && h != tail; h = at(h->mNext)) {
                if (h->units() >= units) {
                    b = h;
                    break;
                }
            }
        }
    }
    if (b == nullptr && tail != nullptr && tail->units() >= units) b = tail;
    if (b == nullptr) return nullptr;
    prefetchNeighbours(b);
    __builtin_prefetch(advance(b, units), 1);
    __builtin_prefetch(m.mUsed.mTail, 1);
    unlinkFree(m, b);
    const u32 rest = b->units() - units;
    if (rest > HEADER_UNITS) {
        // The remainder keeps the block's state: an ordinary block's rest
        // goes to the front, a segment's free tail stays the tail, at the back.
        Header* r = advance(b, units);
        *r = *b;
        r->setSize(false, rest, b->state());
        r->mAddrPrev = linkOf(b);
        if (Header* next = at(b->mAddrNext)) next->mAddrPrev = linkOf(r);
        b->mAddrNext = linkOf(r);
        b->setUnits(units);
        pushFree(m, r, r->state() == STATE_BLOCK);
    }
    finishBlock(m, b);
    return b;
}

void ZtScalableAllocator::finishBlock(Manager& m, Header* b) {
    b->setInUse(true);
    b->setState(STATE_BLOCK);
    b->mOwner = ownerWord(m.mId);
    pushBack(m.mUsed, b);
    at(b->mSegment)->mUseCount++;
    m.mBytesInUse += b->units() * 16;
}

ZtScalableAllocator::Header* ZtScalableAllocator::takeSegment(Manager& m, u32 units, u64 need) {
    // The current segment's free tail becomes an ordinary free block (or
    // goes back to the heap with its segment): the new segment's tail takes
    // its place at the back of the free list.
    if (m.mFree.mTail != nullptr && m.mFree.mTail->state() == STATE_TAIL) {
        Header* tail = m.mFree.mTail;
        unlinkFree(m, tail);
        tail->setState(STATE_BLOCK);
        releaseFree(m, tail);
    }

    const u64 minimum = need / 16 + 2 * HEADER_UNITS;
    const u64 wanted64 = (minimum + mGranule - 1) / mGranule * mGranule;
    if (minimum > MAX_UNITS) return nullptr;
    const u32 wanted = wanted64 > MAX_UNITS ? static_cast<u32>(minimum) : static_cast<u32>(wanted64);

    Header* s;
    {
        Lock lock(mSegmentLock);
        s = mSegments.mHead;
        while (s != nullptr && s->units() < wanted) s = at(s->mNext);
        if (s != nullptr) {
            unlink(mSegments, s);
            const u32 rest = s->units() - wanted;
            const u32 keep = mGranule == 1 ? HEADER_UNITS : mGranule;
            if (rest >= keep) {
                Header* r = advance(s, wanted);
                *r = *s;
                r->setSize(false, rest, STATE_BLOCK);
                r->mOwner = ownerWord(0);
                r->mAddrPrev = linkOf(s);
                if (Header* next = at(s->mAddrNext)) next->mAddrPrev = linkOf(r);
                s->mAddrNext = linkOf(r);
                s->setUnits(wanted);
                insertBySize(r);
            }
        } else {
            s = mSegments.mTail;
            if (s == nullptr || s->units() < minimum) return nullptr;
            unlink(mSegments, s);
        }
        s->setSize(true, s->units(), STATE_SEGMENT);
        s->mOwner = ownerWord(m.mId);
        s->mUseCount = 0;
    }

    // The first block follows the segment header; what the request does not
    // need becomes the segment's free tail.
    Header* b = advance(s, HEADER_UNITS);
    std::memset(b, 0, sizeof(Header));
    b->mSegment = linkOf(s);
    b->mOwner = ownerWord(m.mId);
    const u32 room = s->units() - HEADER_UNITS;
    if (room - units > HEADER_UNITS) {
        b->setSize(false, units, STATE_BLOCK);
        Header* tail = advance(b, units);
        std::memset(tail, 0, sizeof(Header));
        tail->mSegment = linkOf(s);
        tail->mOwner = ownerWord(m.mId);
        tail->setSize(false, room - units, STATE_TAIL);
        tail->mAddrPrev = linkOf(b);
        b->mAddrNext = linkOf(tail);
        pushFree(m, tail, false);
    } else {
        b->setSize(false, room, STATE_BLOCK);
    }
    finishBlock(m, b);
    return b;
}

// ---------------------------------------------------------------------------
// Freeing

ZtScalableAllocator::Header* ZtScalableAllocator::headerOf(const void* p) const {
    if (!contains(p)) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    if (a < reinterpret_cast<uintptr_t>(mRegions[0]) + sizeof(Header)) return nullptr;
    u32 back;
    std::memcpy(&back, reinterpret_cast<const void*>(a - 4), sizeof(back));
    if (back < sizeof(Header) || (a - back) % 16 != 0 || a - back < reinterpret_cast<uintptr_t>(mRegions[0]))
        return nullptr;
    return reinterpret_cast<Header*>(a - back);
}

void ZtScalableAllocator::free(void* p) {
    if (p == nullptr || mRegionCount == 0) return;
    Header* h = headerOf(p);
    if (h == nullptr) return;
    const u32 id = h->managerId();
    if (id == 0 || id > mManagerCount) return;
    Manager& m = mManagers[id - 1];
    u32 bytes;
    {
        Lock lock(m.mLock);
        // A block that is not in use (freed twice) is left alone.
        if (!h->inUse() || h->state() != STATE_BLOCK || h->managerId() != id) return;
        bytes = freeBlock(m, h);
    }
    plat::interlockedAdd(reinterpret_cast<volatile u32*>(&mUsedSize), 0u - bytes);
}

u32 ZtScalableAllocator::freeBlock(Manager& m, Header* b) {
    prefetchNeighbours(b);
    unlink(m.mUsed, b);
    b->setInUse(false);
    at(b->mSegment)->mUseCount--;
    const u32 bytes = b->units() * 16;
    m.mBytesInUse -= bytes;

    // Absorb a free next block of the same segment; a free tail makes the
    // merged block the tail.
    Header* next = at(b->mAddrNext);
    if (next != nullptr && !next->inUse() && next->managerId() == m.mId && next->mSegment == b->mSegment) {
        unlinkFree(m, next);
        b->setUnits(b->units() + next->units());
        b->mAddrNext = next->mAddrNext;
        if (Header* after = at(b->mAddrNext)) after->mAddrPrev = linkOf(b);
        if (next->state() == STATE_TAIL) b->setState(STATE_TAIL);
    }
    releaseFree(m, b);
    return bytes;
}

void ZtScalableAllocator::releaseFree(Manager& m, Header* b) {
    Header* segment = at(b->mSegment);
    Header* prev = at(b->mAddrPrev);
    if (prev != nullptr && !prev->inUse() && prev->state() == STATE_BLOCK && prev->managerId() == m.mId &&
        prev->mSegment == b->mSegment) {
        unlinkFree(m, prev);
        if (segment->mUseCount == 0) {
            returnSegment(segment);
            return;
        }
        const bool tail = b->state() == STATE_TAIL;
        prev->setUnits(prev->units() + b->units());
        prev->mAddrNext = b->mAddrNext;
        if (Header* after = at(prev->mAddrNext)) after->mAddrPrev = linkOf(prev);
        if (tail) prev->setState(STATE_TAIL);
        pushFree(m, prev, !tail);
        return;
    }
    if (segment->mUseCount == 0) {
        returnSegment(segment);
        return;
    }
    pushFree(m, b, b->state() != STATE_TAIL);
}

void ZtScalableAllocator::returnSegment(Header* s) {
    Lock lock(mSegmentLock);
    s->setSize(false, s->units(), STATE_BLOCK);
    s->mOwner = ownerWord(0);
    s->mUseCount = 0;
    auto isFreeSegment = [](const Header* h) {
        return h != nullptr && h->managerId() == 0 && !h->inUse() && h->state() == STATE_BLOCK;
    };
    Header* next = at(s->mAddrNext);
    if (isFreeSegment(next)) {
        unlink(mSegments, next);
        s->setUnits(s->units() + next->units());
        s->mAddrNext = next->mAddrNext;
        if (Header* after = at(s->mAddrNext)) after->mAddrPrev = linkOf(s);
    }
    Header* prev = at(s->mAddrPrev);
    if (isFreeSegment(prev)) {
        unlink(mSegments, prev);
        prev->setUnits(prev->units() + s->units());
        prev->mAddrNext = s->mAddrNext;
        if (Header* after = at(prev->mAddrNext)) after->mAddrPrev = linkOf(prev);
        s = prev;
    }
    insertBySize(s);
}

u32 ZtScalableAllocator::getBlockSize(void* p) {
    if (p == nullptr) return 0;
    Header* h = headerOf(p);
    return h != nullptr ? h->mRequested : 0;
}

// ---------------------------------------------------------------------------
// Introspection

ZtScalableAllocator::ListInfo ZtScalableAllocator::getSegmentInfo() {
    Lock lock(mSegmentLock);
    return {mSegments.mCount, mSegments.mUnits};
}

u32 ZtScalableAllocator::getSegmentSizes(u32* units, u32 max) {
    Lock lock(mSegmentLock);
    u32 n = 0;
    for (Header* s = mSegments.mHead; s != nullptr && n < max; s = at(s->mNext)) units[n++] = s->units();
    return n;
}

ZtScalableAllocator::ListInfo ZtScalableAllocator::getUsedInfo(u32 index) {
    if (index >= MANAGER_MAX) return {0, 0};
    Lock lock(mManagers[index].mLock);
    return {mManagers[index].mUsed.mCount, mManagers[index].mUsed.mUnits};
}

ZtScalableAllocator::ListInfo ZtScalableAllocator::getFreeInfo(u32 index) {
    if (index >= MANAGER_MAX) return {0, 0};
    Lock lock(mManagers[index].mLock);
    return {mManagers[index].mFree.mCount, mManagers[index].mFree.mUnits};
}

u32 ZtScalableAllocator::getManagerBytes(u32 index) {
    if (index >= MANAGER_MAX) return 0;
    Lock lock(mManagers[index].mLock);
    return mManagers[index].mBytesInUse;
}

const char* ZtScalableAllocator::getManagerName(u32 index) const {
    return index < MANAGER_MAX ? mManagers[index].mName : nullptr;
}

s32 ZtScalableAllocator::getManagerIndexOf(const void* p) {
    Header* h = headerOf(p);
    if (h == nullptr) return -1;
    const u32 id = h->managerId();
    if (id == 0 || id > mManagerCount) return -1;
    Lock lock(mManagers[id - 1].mLock);
    return h->inUse() ? static_cast<s32>(id - 1) : -1;
}

const char* ZtScalableAllocator::checkConsistency() {
    for (Manager& m : mManagers) m.mLock.enter();
    mSegmentLock.enter();
    const char* problem = checkLocked();
    if (problem == nullptr) {
        // Threads that finished an allocation or a free add its bytes to
        // mUsedSize just after releasing their manager. With every manager
        // held no new change can start, so the counter settles on the
        // managers' sum; it is wrong only when it does not within a second.
        u32 bytes = 0;
        for (const Manager& m : mManagers) bytes += m.mBytesInUse;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (__atomic_load_n(&mUsedSize, __ATOMIC_ACQUIRE) != bytes) {
            if (std::chrono::steady_clock::now() > deadline) {
                problem = "heap's used size disagrees with its managers";
                break;
            }
            std::this_thread::yield();
        }
    }
    mSegmentLock.leave();
    for (u32 i = MANAGER_MAX; i-- > 0;) mManagers[i].mLock.leave();
    return problem;
}

const char* ZtScalableAllocator::checkIndex(Manager& m) {
    if (!m.mIndexed) {
        if (m.mBucketBits[0] != 0 || m.mBucketBits[1] != 0 || m.mPushCount != 0) return "index kept while off";
        return m.mFree.mCount > 0 && m.mFree.mCount >= mIndexOn ? "long free list without its index" : nullptr;
    }
    if (m.mFree.mCount < mIndexOff) return "short free list still indexed";
    // Along the free list the push numbers of ordinary blocks fall.
    u32 ordinary = 0;
    u64 last = ~u64(0);
    for (Header* h = m.mFree.mHead; h != nullptr; h = at(h->mNext)) {
        if (h->state() != STATE_BLOCK) continue;
        ++ordinary;
        if (h->pushNumber() >= last || h->pushNumber() > m.mPushCount) return "free list out of push order";
        last = h->pushNumber();
    }
    // Each bucket: its own sizes, newest first, links mutual; together
    // exactly the ordinary blocks of the list.
    u32 members = 0;
    for (u32 c = 0; c < BUCKET_COUNT; ++c) {
        const Manager::Bucket& bucket = m.mBuckets[c];
        const bool bit = (m.mBucketBits[c >> 6] >> (c & 63)) & 1;
        if (bit != (bucket.mHead != 0)) return "bucket bit disagrees with its bucket";
        Header* prev = nullptr;
        last = ~u64(0);
        for (Header* h = at(bucket.mHead); h != nullptr; h = at(h->bucketNext())) {
            if (++members > ordinary) return "buckets hold more blocks than the free list";
            if (at(h->bucketPrev()) != prev) return "bucket links disagree";
            if (h->inUse() || h->state() != STATE_BLOCK || h->managerId() != m.mId)
                return "bucket holds a block that is not free";
            if (bucketOf(h->units()) != c) return "block in the wrong bucket";
            if (h->pushNumber() >= last) return "bucket out of push order";
            if (prev == nullptr && bucket.mHeadPush != h->pushNumber()) return "bucket's newest push number is wrong";
            last = h->pushNumber();
            prev = h;
        }
    }
    if (members != ordinary) return "buckets miss free blocks";
    return nullptr;
}

const void* ZtScalableAllocator::findFirstFitByWalk(u32 index, u32 units) {
    if (index >= MANAGER_MAX) return nullptr;
    Manager& m = mManagers[index];
    Lock lock(m.mLock);
    for (Header* h = m.mFree.mHead; h != nullptr; h = at(h->mNext))
        if (h->state() == STATE_BLOCK && h->units() >= units) return h;
    return nullptr;
}

void ZtScalableAllocator::setIndexLimits(u32 on, u32 off) {
    for (Manager& m : mManagers) m.mLock.enter();
    mIndexOn = on;
    mIndexOff = off < on ? off : on;
    for (Manager& m : mManagers) {
        if (m.mIndexed && m.mFree.mCount < mIndexOff) dropIndex(m);
        else if (!m.mIndexed && m.mFree.mCount >= mIndexOn) buildIndex(m);
    }
    for (u32 i = MANAGER_MAX; i-- > 0;) mManagers[i].mLock.leave();
}

void ZtScalableAllocator::setPushCount(u32 index, u32 count) {
    if (index >= MANAGER_MAX) return;
    Manager& m = mManagers[index];
    Lock lock(m.mLock);
    // Never below a number already given out.
    if (m.mIndexed && count > m.mPushCount) m.mPushCount = count;
}

const char* ZtScalableAllocator::checkLocked() {
    if (mRegionCount == 0) {
        if (mSegments.mCount != 0) return "segments without a region";
        return nullptr;
    }
    struct Count {
        u32 used = 0, usedUnits = 0, free = 0, freeUnits = 0;
    };
    Count counts[MANAGER_MAX];
    u32 freeSegments = 0;
    u32 freeSegmentUnits = 0;

    for (u32 r = 0; r < mRegionCount; ++r) {
        char* const end = mRegions[r] + size_t(mRegionUnits[0]) * 16;
        Header* s = reinterpret_cast<Header*>(mRegions[r]);
        if (s->mAddrPrev != 0) return "region's first segment has a predecessor";
        u32 units = 0;
        bool lastFree = false;
        while (s != nullptr) {
            if (s->units() < HEADER_UNITS) return "segment smaller than its header";
            units += s->units();
            if (units > mRegionUnits[0]) return "segments overrun their region";
            Header* next = at(s->mAddrNext);
            if (next != nullptr && (next != advance(s, s->units()) || at(next->mAddrPrev) != s))
                return "segment address links disagree";
            if (next == nullptr && reinterpret_cast<char*>(advance(s, s->units())) != end)
                return "last segment does not reach the region end";
            const u32 id = s->managerId();
            if (id == 0) {
                if (s->inUse() || s->state() != STATE_BLOCK) return "free segment marked in use";
                if (lastFree) return "two free segments side by side";
                ++freeSegments;
                freeSegmentUnits += s->units();
                lastFree = true;
            } else {
                lastFree = false;
                if (id > mManagerCount || !s->inUse() || s->state() != STATE_SEGMENT)
                    return "owned segment has a bad owner or state";
                Count& c = counts[id - 1];
                Header* b = advance(s, HEADER_UNITS);
                if (b->mAddrPrev != 0) return "segment's first block has a predecessor";
                u32 blockUnits = 0;
                u32 inUse = 0;
                bool prevFree = false;
                while (b != nullptr) {
                    if (b->units() < HEADER_UNITS) return "block smaller than its header";
                    if (at(b->mSegment) != s) return "block names another segment";
                    if (b->managerId() != id) return "block of another manager inside a segment";
                    blockUnits += b->units();
                    if (blockUnits > s->units() - HEADER_UNITS) return "blocks overrun their segment";
                    Header* nb = at(b->mAddrNext);
                    if (nb != nullptr && (nb != advance(b, b->units()) || at(nb->mAddrPrev) != b))
                        return "block address links disagree";
                    if (b->inUse()) {
                        if (b->state() != STATE_BLOCK) return "block in use with a bad state";
                        ++inUse;
                        ++c.used;
                        c.usedUnits += b->units();
                        prevFree = false;
                    } else {
                        if (prevFree) return "two free blocks side by side";
                        if (b->state() == STATE_TAIL && nb != nullptr) return "free tail is not the last block";
                        if (b->state() == STATE_SEGMENT) return "free block with a segment state";
                        ++c.free;
                        c.freeUnits += b->units();
                        prevFree = true;
                    }
                    b = nb;
                }
                if (blockUnits != s->units() - HEADER_UNITS) return "blocks do not fill their segment";
                if (inUse != s->mUseCount) return "segment's count of blocks in use is wrong";
                if (inUse == 0) return "segment without blocks in use kept by a manager";
            }
            s = next;
        }
        if (units != mRegionUnits[0]) return "segments do not fill their region";
    }

    // The segment list: free segments only, ascending, counters right.
    u32 n = 0, total = 0, last = 0;
    Header* prev = nullptr;
    for (Header* s = mSegments.mHead; s != nullptr; s = at(s->mNext)) {
        if (++n > freeSegments) return "segment list longer than the free segments";
        if (at(s->mPrev) != prev) return "segment list links disagree";
        if (s->managerId() != 0 || s->inUse()) return "segment list holds an owned segment";
        if (s->units() < last) return "segment list out of order";
        last = s->units();
        total += s->units();
        prev = s;
    }
    if (prev != mSegments.mTail) return "segment list tail is wrong";
    if (n != freeSegments || total != freeSegmentUnits) return "segment list misses free segments";
    if (mSegments.mCount != n || mSegments.mUnits != total) return "segment list counters are wrong";

    for (u32 i = 0; i < MANAGER_MAX; ++i) {
        Manager& m = mManagers[i];
        for (int which = 0; which < 2; ++which) {
            const List& list = which == 0 ? m.mUsed : m.mFree;
            const u32 expect = which == 0 ? counts[i].used : counts[i].free;
            u32 ln = 0, lu = 0;
            Header* p = nullptr;
            for (Header* h = list.mHead; h != nullptr; h = at(h->mNext)) {
                if (++ln > expect) return "manager list longer than its blocks";
                if (at(h->mPrev) != p) return "manager list links disagree";
                if (h->managerId() != m.mId) return "manager list holds another manager's block";
                if (h->inUse() != (which == 0)) return "manager list holds a block of the wrong kind";
                if (which == 1) {
                    if (h->state() == STATE_TAIL && h != list.mTail) return "free tail is not last in its list";
                }
                lu += h->units();
                p = h;
            }
            if (p != list.mTail) return "manager list tail is wrong";
            const u32 expectUnits = which == 0 ? counts[i].usedUnits : counts[i].freeUnits;
            if (ln != expect || lu != expectUnits) return "manager list misses blocks";
            if (list.mCount != ln || list.mUnits != lu) return "manager list counters are wrong";
        }
        if (m.mBytesInUse != counts[i].usedUnits * 16) return "manager's bytes in use are wrong";
        if (const char* problem = checkIndex(m)) return problem;
    }
    return nullptr;
}
