#pragma once
// Fixed-capacity table of names with a 32-bit value each.
//
// Used at start-up to map class names to memory categories. Entries are
// compared byte-wise in the order they were added; the first match wins.
// The table, its pointer array, its entries and their texts all come from
// the allocator of category 0, so the table can be built and destroyed
// before and after the heaps exist.

#include "framework/ZtTypes.h"

#include <cstddef>

class ZtNameTable {
public:
    // Value `find` returns for a name the table does not hold.
    static constexpr u32 NOT_FOUND = 0x7FFFFFFF;

    explicit ZtNameTable(u32 capacity);
    // Frees every entry's text and entry, then the pointer array.
    virtual ~ZtNameTable();

    ZtNameTable(const ZtNameTable&) = delete;
    ZtNameTable& operator=(const ZtNameTable&) = delete;

    // Adds an entry whose text buffer holds `length` + 1 bytes for the caller
    // to fill (getText); the buffer starts cleared and its last byte stays 0.
    // Returns the slot index, or -1 when the table is full. When the entry
    // cannot be allocated its slot stays empty (it matches nothing) but the
    // slot is still used.
    virtual s32 addEmpty(u32 length, u32 value);
    // Adds a copy of `name` (null adds an empty name). As addEmpty.
    virtual s32 add(const char* name, u32 value);
    // Value of the first entry whose text equals `name` byte for byte;
    // NOT_FOUND when none does (or `name` is null).
    virtual u32 find(const char* name) const;

    u32 getCapacity() const { return mCapacity; }
    u32 getCount() const { return mCount; }
    // Text buffer of slot `index`; null for an empty or unused slot.
    char* getText(u32 index) const;
    u32 getLength(u32 index) const;
    u32 getValue(u32 index) const;

    // The table object itself lives on category 0's allocator.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

private:
    struct Entry {
        char* mName;
        u32 mLength;
        u32 mValue;
    };

    u32 mCapacity = 0;
    u32 mCount = 0;
    Entry** mEntries = nullptr;
};
