#pragma once
// Grid entry record.
//
// One record travels beside every stored cell grid per entry of the grid (a
// triangle record of a mesh group, a group of a mesh, a zone layout element
// or a group element of a zone layout): the entry's box and a stored value,
// then the visit stamps a grid search uses to skip an entry it reaches
// through several cells. Arrays of records are one block with the count in
// front, from the collision memory category.

#include "framework/ZtTypes.h"

struct cGridEntry {
    // One stamp per traversal nesting level (0, 1) and thread slot (0-32).
    static constexpr u32 STAMP_NUM = 66;

    cGridEntry();

    f32 mMin[3];
    s32 mValue;
    f32 mMax[3];
    u32 mStamp[STAMP_NUM];

    // An array of `count` records (value -1, box and stamps zero); null when
    // the block cannot be had.
    static cGridEntry* createArray(u32 count);
    // Frees an array made by createArray; null is ignored.
    static void destroyArray(cGridEntry* array);
    // The number of records of an array made by createArray; 0 for null.
    static u32 getArrayCount(const cGridEntry* array);
};
