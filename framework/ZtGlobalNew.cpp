// Global operator new and delete: memory category 1 (the Global heap once
// the heaps are set up, the default allocator before).

#include "framework/ZtAllocator.h"

#include <new>

namespace {
inline void* globalAlloc(size_t size, size_t alignment) noexcept {
    if (size > 0xFFFFFFF0u) return nullptr;
    if (size == 0) size = 1;
    const u32 a = alignment > 16 ? static_cast<u32>(alignment) : 16u;
    return ZtAllocator::getCategoryAllocator(1)->alloc(static_cast<u32>(size), a);
}

inline void* globalAllocOrThrow(size_t size, size_t alignment) {
    void* p = globalAlloc(size, alignment);
    // The language requires a failed throwing allocation to throw; returning
    // null here would be undefined behaviour in every caller.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

inline void globalFree(void* p) noexcept {
    if (p != nullptr) ZtAllocator::freeTo(ZtAllocator::getCategoryAllocator(1), p);
}
} // namespace

void* operator new(size_t size) { return globalAllocOrThrow(size, 16); }
void* operator new[](size_t size) { return globalAllocOrThrow(size, 16); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return globalAlloc(size, 16); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return globalAlloc(size, 16); }
void* operator new(size_t size, std::align_val_t a) { return globalAllocOrThrow(size, static_cast<size_t>(a)); }
void* operator new[](size_t size, std::align_val_t a) { return globalAllocOrThrow(size, static_cast<size_t>(a)); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return globalAlloc(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return globalAlloc(size, static_cast<size_t>(a));
}

void operator delete(void* p) noexcept { globalFree(p); }
void operator delete[](void* p) noexcept { globalFree(p); }
void operator delete(void* p, size_t) noexcept { globalFree(p); }
void operator delete[](void* p, size_t) noexcept { globalFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { globalFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { globalFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { globalFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { globalFree(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { globalFree(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { globalFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { globalFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { globalFree(p); }
