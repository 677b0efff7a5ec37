// Sweep-and-prune broad phase: sweep axis, quantised entries, pair sweep,
// the parallel record sort and the merge with the pair cache.

#include "collision/physics/KeySort.h"
#include "collision/physics/System.h"
#include "framework/ZtError.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace nPhysics {

bool filterAccepts(const RigidBodyFilter& a, const RigidBodyFilter& b) {
    if (a.groupId == b.groupId) return ((a.sameGroupMaskA & b.sameGroupMaskB) | (b.sameGroupMaskA & a.sameGroupMaskB)) != 0;
    return ((a.maskA1 & b.maskB1) | (b.maskA1 & a.maskB1)) != 0 && ((a.maskA2 & b.maskB2) | (b.maskA2 & a.maskB2)) != 0;
}

namespace {

// ---- sweep axis ----

void sumCentres(System& w, u32 part) {
    System::Task& t = w.mTasks[part];
    for (f64& s : t.sum) s = 0.0;
    for (u32 k = t.first; k < t.first + t.count; ++k) {
        const BoundsRecord& b = w.mpBounds[k];
        for (u32 a = 0; a < 3; ++a) {
            const f64 c = (f64(b.max[a]) + f64(b.min[a])) * 0.5;
            t.sum[a] += c;
            t.sum[3 + a] += c * c;
        }
    }
}

// ---- quantisation ----

s16 saturate16(s32 v) { return s16(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

template <u32 AXIS>
void quantizeRange(System& w, u32 part) {
    System::Task& t = w.mTasks[part];
    u32 made = 0;
    for (u32 k = t.first; k < t.first + t.count; ++k) {
        BoundsRecord& b = w.mpBounds[k];
        f32 qmax[3], qmin[3];
        bool outside = false;
        for (u32 a = 0; a < 3; ++a) {
            qmax[a] = (b.max[a] - lane(w.mOrigin, a)) * lane(w.mInvHalfSize, a);
            qmin[a] = (b.min[a] - lane(w.mOrigin, a)) * lane(w.mInvHalfSize, a);
            outside |= qmax[a] < -1.f || qmin[a] > 1.f;
        }
        if (outside) {
            b.flags |= BODY_OUTSIDE;
            continue;
        }
        SapEntry& e = w.mpSap[t.first + made++];
        for (u32 a = 0; a < 3; ++a) {
            e.min[a] = saturate16(s32(std::lrint(qmin[a] * 32767.f)));
            e.max[a] = saturate16(s32(std::lrint(qmax[a] * 32767.f)));
        }
        e.min[3] = 0;
        e.max[3] = 0x7FFF;
        e.index = b.index;
        e.flags = b.flags;
        e.pad = 0;
        // The key comes from the saturated minimum: a box reaching below the
        // world box keeps the smallest key instead of wrapping to the end.
        e.key = u32(s32(e.min[AXIS]) + 32768);
    }
    t.outCount = made;
}

const System::WorkFn kQuantize[3] = {&quantizeRange<0>, &quantizeRange<1>, &quantizeRange<2>};

// ---- pair sweep ----

template <u32 AXIS>
void sweepRange(System& w, u32 part) {
    System::Task& t = w.mTasks[part];
    PairEntry* out = reinterpret_cast<PairEntry*>(w.mpSortScratch) + t.outFirst;
    const u32 slots = t.outCount;
    u32 made = 0;
    const SapEntry* e = w.mpSap;
    const u32 n = w.mSapCount;
    for (u32 i = t.first; i < t.first + t.count && made < slots; ++i) {
        const SapEntry& a = e[i];
        for (u32 j = i + 1; j < n; ++j) {
            const SapEntry& b = e[j];
            if (a.max[AXIS] < b.min[AXIS]) break;
            if (!filterAccepts(w.mpSapFilter[i], w.mpSapFilter[j])) continue;
            bool overlap = true;
            for (u32 k = 0; k < 3; ++k) overlap &= !(a.min[k] > b.max[k] || b.min[k] > a.max[k]);
            if (!overlap) continue;
            // Never past this part's own output slots.
            if (made >= slots) break;
            PairEntry& p = out[made++];
            const bool aFirst = a.index < b.index;
            p.bodyA = aFirst ? a.index : b.index;
            p.bodyB = aFirst ? b.index : a.index;
            p.flagsA = aFirst ? a.flags : b.flags;
            p.flagsB = aFirst ? b.flags : a.flags;
            p.cached = 0;
            p.contactHandle = 0xFFFFFFFFu;
            p.pointCount = 0;
            p.key = p.bodyB << 16 | p.bodyA;
        }
    }
    t.sum[0] = f64(made);
}

const System::WorkFn kSweep[3] = {&sweepRange<0>, &sweepRange<1>, &sweepRange<2>};

// ---- record sort ----

struct SortJob {
    u32* a;
    u32* b;
    u32* c;
    u32* d;
    u32 padded;
    u32 slice;
    u32 parts;
    bool resultInC; // after the runs: sorted keys in c (values a) or in b (values d)
};

void sortSlice(SortJob& j, u32 p) {
    const u32 s = j.slice, q = s / 4, o = p * s;
    sortKeyBlock(j.a + o, j.b + o, j.c + o, s);
    // Key runs in c, value runs in a: merge them pairwise, then the halves.
    mergeRunsFront(j.c + o, j.a + o, q, j.c + o + q, j.a + o + q, q, j.b + o, j.d + o, 2 * q);
    mergeRunsFront(j.c + o + 2 * q, j.a + o + 2 * q, q, j.c + o + 3 * q, j.a + o + 3 * q, q, j.b + o + 2 * q,
                   j.d + o + 2 * q, 2 * q);
    mergeRunsFront(j.b + o, j.d + o, 2 * q, j.b + o + 2 * q, j.d + o + 2 * q, 2 * q, j.c + o, j.a + o, s);
}

void sortPart(System& w, u32 p) {
    SortJob& j = *static_cast<SortJob*>(w.mpSortScratch);
    sortSlice(j, p);
    u32* keys = j.c;
    u32* vals = j.a;
    u32* outK = j.b;
    u32* outV = j.d;
    for (u32 width = j.slice, active = j.parts; width < j.padded; width *= 2, active /= 2) {
        w.mBarrier.wait();
        if (p < active) {
            const u32 m = p / 2, start = m * 2 * width;
            if ((p & 1) == 0) {
                mergeRunsFront(keys + start, vals + start, width, keys + start + width, vals + start + width, width,
                               outK + start, outV + start, width);
            } else {
                mergeRunsBack(keys + start, vals + start, width, keys + start + width, vals + start + width, width,
                              outK + start, outV + start, width);
            }
        }
        std::swap(keys, outK);
        std::swap(vals, outV);
    }
}

} // namespace

void System::chooseSweepAxis() {
    const u32 n = mActiveCount;
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    for (u32 p = 0; p < parts; ++p) {
        mTasks[p].first = p * size;
        mTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
    }
    runParallel(&sumCentres, parts);
    f64 sum[6] = {};
    for (u32 p = 0; p < parts; ++p) {
        for (u32 i = 0; i < 6; ++i) sum[i] += mTasks[p].sum[i];
    }
    f64 var[3];
    for (u32 a = 0; a < 3; ++a) {
        const f64 mean = sum[a] / n;
        var[a] = sum[3 + a] / n - mean * mean;
    }
    if (var[0] > var[1] && var[0] > var[2]) mSweepAxis = 0;
    else if (var[1] >= var[0] && var[1] > var[2]) mSweepAxis = 1;
    else mSweepAxis = 2;
}

void System::buildSweepEntries() {
    if (mSweepAxis > 2) fatalError("quantize aabb function variance error = %d.\n", mSweepAxis);
    const u32 n = mActiveCount;
    mpSap = static_cast<SapEntry*>(mStack.push((n + 1) * sizeof(SapEntry), 128));
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    for (u32 p = 0; p < parts; ++p) {
        mTasks[p].first = p * size;
        mTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
    }
    runParallel(kQuantize[mSweepAxis], parts);
    // Join the parts' entries in part order.
    u32 made = 0;
    for (u32 p = 0; p < parts; ++p) {
        if (made != mTasks[p].first) {
            std::memmove(&mpSap[made], &mpSap[mTasks[p].first], mTasks[p].outCount * sizeof(SapEntry));
        }
        made += mTasks[p].outCount;
    }
    mSapCount = made;
    // Bodies outside the world box are frozen and marked.
    mDroppedCount = 0;
    for (u32 k = 0; k < n; ++k) {
        if (!(mpBounds[k].flags & BODY_OUTSIDE)) continue;
        const u32 i = mpBounds[k].index;
        mBodyState[i].linearVelocity = mBodyState[i].angularVelocity = Vec4{};
        mBodyFlags[i].current |= BODY_OUTSIDE;
        ++mDroppedCount;
    }
    sortRecords(mpSap, mSapCount, "SAP AABB");
    for (u32 i = 0; i < mSapCount; ++i) {
        mSapOrder[i] = mpSap[i].index;
        mpSapFilter[i] = mBodyFilter[mpSap[i].index];
    }
}

void System::sweepPairs() {
    if (mSweepAxis > 2) fatalError("detect pair function variance error = %d.\n", mSweepAxis);
    const u32 n = mSapCount;
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    const u32 slots = (2 * mMaxPairs + mThreadCount - 1) / mThreadCount;
    PairEntry* out = static_cast<PairEntry*>(mStack.push((parts * slots + 1) * sizeof(PairEntry), 128));
    mpSortScratch = out;
    for (u32 p = 0; p < parts; ++p) {
        mTasks[p].first = p * size;
        mTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
        mTasks[p].outFirst = p * slots;
        mTasks[p].outCount = slots;
    }
    mSweepPartCount = parts;
    runParallel(kSweep[mSweepAxis], parts);
    u32 total = 0;
    for (u32 p = 0; p < parts && total < mMaxPairs; ++p) {
        u32 made = u32(mTasks[p].sum[0]);
        if (made > mMaxPairs - total) made = mMaxPairs - total;
        std::memcpy(&mNewPairs[total], &out[mTasks[p].outFirst], made * sizeof(PairEntry));
        total += made;
    }
    mNewPairCount = total;
    mStack.pop(out);
    mpSortScratch = nullptr;
}

void System::sortRecords(void* records, u32 count, const char*) {
    if (count < 2) return;
    u32 p2 = 1;
    while (p2 * 2 <= mThreadCount) p2 *= 2;
    const u32 parts = count <= 100 ? 1 : p2;
    const u32 block = 32 * parts;
    const u32 padded = (count + block - 1) / block * block;
    SortJob job;
    u32* mem = static_cast<u32*>(mStack.push(padded * 16 + sizeof(SortJob), 128));
    u8* copy = static_cast<u8*>(mStack.push(padded * 32, 128));
    if (!mem || !copy) {
        // Cannot happen with the arena sized at construction; never sort
        // out of bounds.
        if (copy) mStack.pop(copy);
        if (mem) mStack.pop(mem);
        return;
    }
    job.a = mem;
    job.b = mem + padded;
    job.c = mem + padded * 2;
    job.d = mem + padded * 3;
    job.padded = padded;
    job.slice = padded / parts;
    job.parts = parts;
    const u32* rec = static_cast<const u32*>(records);
    for (u32 i = 0; i < padded; ++i) {
        job.a[i] = i < count ? rec[i * 8 + 7] : 0xFFFFFFFFu;
        job.b[i] = i;
    }
    void* saved = mpSortScratch;
    mpSortScratch = &job;
    u32 rounds = 0;
    for (u32 w = job.slice; w < padded; w *= 2) ++rounds;
    mBarrier.setCount(parts);
    runParallel(&sortPart, parts);
    mBarrier.setCount(mThreadCount);
    mpSortScratch = saved;
    // Sorted values: in a after an even number of rounds, else in d.
    const u32* order = (rounds & 1) ? job.d : job.a;
    std::memcpy(copy, records, size_t(count) * 32);
    u8* dst = static_cast<u8*>(records);
    for (u32 i = 0; i < count; ++i) std::memcpy(dst + size_t(i) * 32, copy + size_t(order[i]) * 32, 32);
    mStack.pop(copy);
    mStack.pop(mem);
}

void System::mergePairRange(System& w, u32 part) {
    Task& t = w.mTasks[part];
    const PairEntry* cache = w.mPairCache;
    PairEntry* fresh = w.mNewPairs;
    PairEntry* removedOut = w.mRemovedPairs + t.outFirst;
    u32 i = t.outFirst, removed = 0, added = 0;
    const u32 end = t.outCount;
    for (u32 k = t.first; k < t.first + t.count; ++k) {
        const u32 key = fresh[k].key;
        while (i < end && cache[i].key < key) removedOut[removed++] = cache[i++];
        if (i < end && cache[i].key == key) {
            fresh[k].cached = cache[i].cached;
            fresh[k].contactHandle = cache[i].contactHandle;
            fresh[k].pointCount = cache[i].pointCount;
            ++i;
        } else {
            ++added;
        }
    }
    while (i < end) removedOut[removed++] = cache[i++];
    t.sum[0] = f64(removed);
    t.sum[1] = f64(added);
}

void System::mergePairs() {
    PairEntry* cache = mPairCache;
    const u32 oldCount = mPairCacheCount;
    PairEntry* fresh = mNewPairs;
    const u32 n = mNewPairCount;
    fresh[n] = PairEntry{};
    fresh[n].key = 0xFFFFFFFFu; // sentinel

    u32 removed = 0, added = 0;
    if (oldCount == 0) {
        added = n;
    } else {
        u32 size;
        u32 parts = divideWork(n, 4, &size);
        if (parts == 0) parts = 1; // no new pair: one part removes the whole cache
        for (u32 p = 0; p < parts; ++p) {
            Task& t = mTasks[p];
            t.first = p * size < n ? p * size : n;
            t.count = (p + 1) * size <= n ? size : n - t.first;
            // Cache range of the part: from the first entry not below its
            // first new key (from 0 for the first part) to the next part's.
            if (p == 0) {
                t.outFirst = 0;
            } else {
                const u32 key = fresh[t.first].key;
                u32 lo = 0, hi = oldCount;
                while (lo < hi) {
                    const u32 mid = (lo + hi) / 2;
                    if (cache[mid].key < key) lo = mid + 1;
                    else hi = mid;
                }
                t.outFirst = lo;
                mTasks[p - 1].outCount = lo;
            }
        }
        mTasks[parts - 1].outCount = oldCount;
        runParallel(&System::mergePairRange, parts);
        // Join the parts' removed runs (each written at its cache range) in
        // part order.
        for (u32 p = 0; p < parts; ++p) {
            const u32 r = u32(mTasks[p].sum[0]);
            if (removed != mTasks[p].outFirst) {
                std::memmove(&mRemovedPairs[removed], &mRemovedPairs[mTasks[p].outFirst], r * sizeof(PairEntry));
            }
            removed += r;
            added += u32(mTasks[p].sum[1]);
        }
    }
    mRemovedPairCount = removed;

    // Contact block handles: pairs that came apart give theirs to new pairs;
    // missing ones come from the spares behind the old cache.
    u32 spare = oldCount;
    mRemovedSpareCount = 0;
    while (removed + mRemovedSpareCount < added && spare < mMaxPairs) {
        mRemovedPairs[removed + mRemovedSpareCount++] = cache[spare++];
    }
    u32 give = 0;
    for (u32 k = 0; k < n; ++k) {
        if (fresh[k].contactHandle != 0xFFFFFFFFu) continue;
        // A new pair takes a free block, emptied of the last pair's points.
        const u32 handle = mRemovedPairs[give++].contactHandle;
        fresh[k].contactHandle = handle;
        fresh[k].cached = 0;
        fresh[k].pointCount = 0;
        if (handle < mMaxPairs) {
            ContactManifold& m = mpContactBlocks[handle];
            m.state = 0;
            m.frictionLimits = Vec4{};
            m.slidingMask = m.spare = 0;
            m.inverseMassA = m.inverseMassB = 0.f;
        }
    }
    // Handles left over go behind the end of the new cache.
    u32 at = n;
    for (u32 r = give; r < removed + mRemovedSpareCount && at < mMaxPairs; ++r) {
        fresh[at] = PairEntry{};
        fresh[at++].contactHandle = mRemovedPairs[r].contactHandle;
    }
    for (; spare < mMaxPairs && at < mMaxPairs; ++spare) {
        fresh[at] = PairEntry{};
        fresh[at++].contactHandle = cache[spare].contactHandle;
    }
    mPairCache = fresh;
    mNewPairs = cache;
    mPairCacheCount = n;
}

} // namespace nPhysics
