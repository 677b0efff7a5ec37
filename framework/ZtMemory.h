#pragma once
// Memory categories and the named heaps.
//
// Classes do not declare their memory category: at start-up a table of
// class names assigns one, and the assignment spreads down the class tree
// so that a whole family of classes lands on one heap. setupMemory then
// replaces the allocators of most categories with nine scalable heaps; the
// other categories stay on the default allocator.

#include "framework/ZtTypes.h"

class ZtNameTable;

// Memory category numbers.
struct ZtMemoryCategory {
    static constexpr u32 DEFAULT = 0;
    static constexpr u32 GLOBAL = 1;
    static constexpr u32 STRING = 2;
    static constexpr u32 ARRAY = 3;
    static constexpr u32 COLLISION = 4;
    static constexpr u32 TEMPORARY = 5;
    static constexpr u32 DEVELOP = 6;
    static constexpr u32 UI = 7;
    static constexpr u32 COLLADA = 8;
    static constexpr u32 UNDEFINED = 9;
    static constexpr u32 RESOURCE = 10;
    static constexpr u32 SYSTEM = 11;
    static constexpr u32 UNIT = 12;
    static constexpr u32 AREA = 13;
    static constexpr u32 SOUND = 14;
    static constexpr u32 PHYSICS = 15;
    static constexpr u32 NETWORK = 16;
    static constexpr u32 AI = 17;
    static constexpr u32 EFFECT = 18;
    static constexpr u32 GUI = 19;
    static constexpr u32 INSTANCING = 20;
    static constexpr u32 SHADER = 21;
    static constexpr u32 TEST_UNIT = 22;
};

// One entry of the class-name table.
struct ZtClassCategory {
    const char* name;
    u32 category;
};

// The class-name table's entries, in table order. Most name classes of
// other libraries; a name that no class has simply matches nothing.
constexpr u32 ZT_CLASS_CATEGORY_COUNT = 331;
extern const ZtClassCategory gZtClassCategories[ZT_CLASS_CATEGORY_COUNT];
// Capacity the class-name table is built with.
constexpr u32 ZT_CLASS_TABLE_CAPACITY = 400;

// Sizes of the nine heaps in bytes. The defaults are the running game's;
// tests pass smaller ones.
struct ZtHeapSizes {
    u32 global = 0x2000000;      // 32 MB
    u32 temp = 0x4000000;        // 64 MB
    u32 resource = 0xC000000;    // 192 MB (4 regions)
    u32 system = 0x4000000;      // 64 MB
    u32 unit = 0x2300000;        // 35 MB
    u32 effect = 0x800000;       // 8 MB
    u32 arrayString = 0xD00000;  // 13 MB
    u32 sound = 0x5A00000;       // 90 MB
    u32 physics = 0xB00000;      // 11 MB
};

// Names categories 10-21 (count 22), then 22 "TEST_UNIT" (count 23).
void nameMemoryCategories();
// A class-name table of capacity 400 holding gZtClassCategories in order,
// made on category 0's allocator; null when it cannot be made. The caller
// deletes it.
ZtNameTable* createClassNameTable();

// Start-up memory set-up, run once on the main thread before any other
// thread exists:
// 1. names the engine's categories;
// 2. assigns every class its category from the class-name table;
// 3. creates the nine heaps ("Global", "Temp", "Resource", "System", "Unit",
//    "Effect", "Array/String", "Sound", "Physics") and stores each into the
//    categories it serves as soon as it is ready;
// 4. moves the string allocator to category 2's allocator.
// Blocks handed out before (by the default allocator) still go back to it.
// A heap whose memory cannot be obtained serves nothing (every request gives
// null); a heap object that cannot be made leaves its categories on the
// default allocator.
void setupMemory(const ZtHeapSizes& sizes = ZtHeapSizes());
