#pragma once
// A record the ground query keeps for a caller between queries: the last
// hit of a query that re-tests it first, or a cache of collision triangles
// gathered around a model. Its contents belong to the query that filled
// it, which leaves a release function with them; the record hands them
// back when it is cleared or destroyed. It starts empty (all words zero).

#include "framework/ZtTypes.h"

struct uModelGroundRecord {
    uModelGroundRecord() = default;
    uModelGroundRecord(const uModelGroundRecord&) = delete;
    uModelGroundRecord& operator=(const uModelGroundRecord&) = delete;
    ~uModelGroundRecord() { clear(); }

    bool isEmpty() const { return mpData == nullptr; }
    void clear() {
        if (mpData != nullptr && mpRelease != nullptr) mpRelease(mpData);
        mpData = nullptr;
        mpRelease = nullptr;
        mNum = 0;
        mbOverflow = 0;
    }

    void* mpData = nullptr;
    void (*mpRelease)(void* data) = nullptr;
    // Caches: the number of triangle entries, and whether some were left out.
    u32 mNum = 0;
    u8 mbOverflow = 0;
};
