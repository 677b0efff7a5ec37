#pragma once
// A list of triangles in three parallel corner arrays.
//
// The contact generators and the collision triangle gatherers collect
// triangles into a list over storage the caller provides: three arrays of
// ZtVector3 (first, second and third corners) of `capacity` entries each.
// A push beyond the capacity is refused.

#include "framework/ZtVector.h"

struct TriangleList {
    ZtVector3* mpFirst = nullptr;
    ZtVector3* mpSecond = nullptr;
    ZtVector3* mpThird = nullptr;
    u32 mCount = 0;
    u32 mCapacity = 0;

    TriangleList() = default;
    TriangleList(ZtVector3* first, ZtVector3* second, ZtVector3* third, u32 capacity)
        : mpFirst(first), mpSecond(second), mpThird(third), mCapacity(capacity) {}

    // Appends one triangle (each corner with fourth word 0); false, with the
    // list unchanged, when it is full.
    bool push(const ZtVector3* a, const ZtVector3* b, const ZtVector3* c) {
        if (mCount >= mCapacity || mpFirst == nullptr || mpSecond == nullptr || mpThird == nullptr) return false;
        mpFirst[mCount] = ZtVector3(a->x, a->y, a->z);
        mpSecond[mCount] = ZtVector3(b->x, b->y, b->z);
        mpThird[mCount] = ZtVector3(c->x, c->y, c->z);
        ++mCount;
        return true;
    }
    void clear() { mCount = 0; }
};
