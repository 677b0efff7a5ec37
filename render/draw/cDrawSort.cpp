// Closing the draw-command list: group entries are sorted in chunks on the
// job threads and merged, top-level entries on the calling thread.

#include "render/draw/cDraw.h"
#include "runtime/sMain.h"

#include <cstring>

using namespace nDraw;

Entry* cDraw::mergeSort(Entry* entries, u32 count, Entry* work) {
    if (count < 2) return entries;
    u64 p = 1;
    while (p < count) p <<= 1;

    // Pairs into the work buffer, swapped only when the first key is greater.
    u32 i = 0;
    for (; i + 1 < count; i += 2) {
        if (entries[i].mKey > entries[i + 1].mKey) {
            work[i] = entries[i + 1];
            work[i + 1] = entries[i];
        } else {
            work[i] = entries[i];
            work[i + 1] = entries[i + 1];
        }
    }
    if (i < count) work[i] = entries[i];

    // Runs of 4, 8, ... merged back and forth; ties take the left run.
    Entry* from = work;
    Entry* to = entries;
    for (u64 w = 4; w <= p; w <<= 1) {
        const u64 half = w / 2;
        for (u64 start = 0; start < count; start += w) {
            const u64 mid = start + half < count ? start + half : count;
            const u64 stop = start + w < count ? start + w : count;
            u64 l = start, r = mid, o = start;
            while (l < mid && r < stop) to[o++] = from[r].mKey < from[l].mKey ? from[r++] : from[l++];
            while (l < mid) to[o++] = from[l++];
            while (r < stop) to[o++] = from[r++];
        }
        Entry* t = from;
        from = to;
        to = t;
    }
    return from;
}

void cDraw::sortChunk(u32 index) {
    const Chunk& chunk = mChunk[index];
    Entry* result = mergeSort(chunk.mpSource, chunk.mCount, chunk.mpDestination);
    if (result != chunk.mpDestination) std::memcpy(chunk.mpDestination, result, sizeof(Entry) * chunk.mCount);
}

void cDraw::mergeChunks(u32 index) {
    const Merge& merge = mMerge[index];
    u32 at[8] = {};
    const u32 k = merge.mCount < 8 ? merge.mCount : 8;
    Entry* out = merge.mpOutput;
    for (;;) {
        // The smallest current key among chunks with entries left; ties go
        // to the earlier chunk.
        s32 best = -1;
        for (u32 c = 0; c < k; ++c) {
            const Chunk& chunk = mChunk[merge.mFirst + c];
            if (at[c] >= chunk.mCount) continue;
            if (best < 0 || chunk.mpDestination[at[c]].mKey < mChunk[merge.mFirst + best].mpDestination[at[best]].mKey)
                best = s32(c);
        }
        if (best < 0) break;
        *out++ = mChunk[merge.mFirst + best].mpDestination[at[best]++];
    }
}

void cDraw::sortGroupHere(GroupCommand* group) {
    Entry* entries = group->mpEntry;
    Entry* work = mpTagWork + (entries - mpTag);
    Entry* result = mergeSort(entries, group->mCount, work);
    if (result != entries) std::memcpy(entries, result, sizeof(Entry) * group->mCount);
}

void cDraw::end() {
    sMain* main = sMain::get();
    mChunkNum = 0;
    mMergeNum = 0;
    u32 total = mTagNum;

    // 1. Cut every group into chunks and queue their sorts.
    for (u32 b = 0; b < mBranchNum; ++b) {
        GroupCommand* group = mpBranch[b];
        const u32 n = group->mCount;
        total += n;
        if (n == 0) continue;
        u32 d = n / CHUNK_ENTRIES;
        d = d < 1 ? 1 : (d > 7 ? 7 : d);
        const u32 s = n / d;
        // A chunk takes s entries unless its end would reach or pass n.
        u32 chunks = 0;
        for (u32 start = 0; start < n; start += start + s >= n ? n - start : s) ++chunks;
        if (mChunkNum + chunks > MAX_CHUNK || mMergeNum >= MAX_BRANCH) {
            sortGroupHere(group);
            continue;
        }
        Merge& merge = mMerge[mMergeNum++];
        merge = {mChunkNum, chunks, group->mpEntry};
        for (u32 start = 0; start < n;) {
            const u32 count = start + s >= n ? n - start : s;
            Entry* source = group->mpEntry + start;
            mChunk[mChunkNum] = {source, count, mpTagWork + (source - mpTag)};
            if (main == nullptr || !main->addJob<&cDraw::sortChunk>(this, mChunkNum)) sortChunk(mChunkNum);
            ++mChunkNum;
            start += count;
        }
    }
    // 2. Run the sorts and wait for them.
    if (main != nullptr) main->flushJobs(sMain::JOB_ARGUMENT);

    // 3. Merge the chunks of each group back into the group's entries.
    for (u32 m = 0; m < mMergeNum; ++m) {
        if (main == nullptr || !main->addJob<&cDraw::mergeChunks>(this, m)) mergeChunks(m);
    }
    if (main != nullptr) main->flushJobs(sMain::JOB_ARGUMENT);

    // 4. Top-level entries here, using the work area from its start.
    if (mpTag != nullptr) mpTag = mergeSort(mpTag, mTagNum, mpTagWork);
    // 5.
    mTotalTagNum = total;
}
