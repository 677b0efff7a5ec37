#pragma once
// Island label union and the vector key sort kernels of the physics step.

#include "framework/ZtTypes.h"

namespace nPhysics {

// Joins bodies that touch or are jointed into at most 256 labelled sets.
// Entries from bodyCount on are static world bodies: they never carry a
// label, so they never connect two sets.
class IslandLabeller {
public:
    static constexpr u32 MAX_LABEL = 255;

    void init(u32* table, u32 bodyCount, u32 staticCount);
    void join(u32 a, u32 b);
    // Representative label of an entry, or 0xFFFFFFFF when unlabelled.
    u32 labelOf(u32 entry) const;

    u32* mpTable = nullptr;
    u32 mSetCount = 0;
    u32 mNextLabel = 0;
    u32 mBodyCount = 0;
    u32 mStaticCount = 0;
    u32 mRepresentative[256] = {};
    u32 mLink[256] = {};
    bool mOverflow = false;
};

// Sorts one chunk (count a multiple of 32) into four sorted runs of
// count / 4: the key runs go to `out`, the value runs over `keys`.
void sortKeyBlock(u32* keys, u32* values, u32* out, u32 count);
// Merge of two sorted runs (n1 and n2 long) producing `count` outputs from
// the front (equal keys: the first run first) or from the back (equal keys:
// the second run last-first). The run lengths bound every read.
void mergeRunsFront(const u32* keys1, const u32* values1, u32 n1, const u32* keys2, const u32* values2, u32 n2,
                    u32* outKeys, u32* outValues, u32 count);
void mergeRunsBack(const u32* keys1, const u32* values1, u32 n1, const u32* keys2, const u32* values2, u32 n2,
                   u32* outKeys, u32* outValues, u32 count);

} // namespace nPhysics
