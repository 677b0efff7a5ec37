#pragma once
// Arrays of objects kept as one block with the element count in front.
//
// Resources that read a counted run of records keep them as one block: a
// header holding the count, then the objects. The stored formats keep a
// 4-byte count; in memory the header is 16 bytes so that the objects after
// it keep a 16-byte alignment. Blocks come from the allocator the caller
// names (the element class's, or a memory category's).

#include "framework/ZtAllocator.h"

#include <new>

namespace cObjectBlock {

constexpr u32 HEADER_SIZE = 16;

// The count stored in front of `array`; 0 for null.
template <class T>
u32 count(const T* array) {
    if (array == nullptr) return 0;
    return *reinterpret_cast<const u32*>(reinterpret_cast<const char*>(array) - HEADER_SIZE);
}

// Allocates `n` default-constructed objects of T behind a count header; a
// count of 0 gives a block of only the header. Null when the block cannot be
// had or its size does not fit 32 bits.
template <class T>
T* create(ZtAllocator* allocator, u32 n, u32 tag = 0) {
    static_assert(alignof(T) <= HEADER_SIZE, "the header keeps a 16-byte alignment only");
    if (allocator == nullptr) return nullptr;
    const u64 bytes = u64(HEADER_SIZE) + u64(n) * sizeof(T);
    if (bytes > 0xFFFFFFFFu) return nullptr;
    char* block = static_cast<char*>(allocator->alloc(u32(bytes), HEADER_SIZE, tag));
    if (block == nullptr) return nullptr;
    *reinterpret_cast<u32*>(block) = n;
    T* array = reinterpret_cast<T*>(block + HEADER_SIZE);
    for (u32 i = 0; i < n; ++i) ::new (static_cast<void*>(array + i)) T();
    return array;
}

// Runs every destructor from the last object to the first, then frees the
// whole block. Null is ignored.
template <class T>
void destroy(ZtAllocator* allocator, T* array) {
    if (array == nullptr) return;
    for (u32 i = count(array); i > 0; --i) array[i - 1].~T();
    ZtAllocator::freeTo(allocator, reinterpret_cast<char*>(array) - HEADER_SIZE);
}

} // namespace cObjectBlock
