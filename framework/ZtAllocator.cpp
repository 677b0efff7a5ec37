#include "framework/ZtAllocator.h"

#include "framework/ZtPropertyList.h"
#include "platform/PlatMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

ZT_DEFINE_CLASS(ZtAllocator, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(ZtDefaultAllocator, ZtAllocator, 0, 0);

namespace {

// The default allocator exists before any constructor runs and is never
// destroyed: memory it handed out may be freed at any point up to exit.
union DefaultStorage {
    ZtDefaultAllocator allocator;
    constexpr DefaultStorage() : allocator(ZtAllocator::DefaultTag{}) {}
    ~DefaultStorage() {}
};
constinit DefaultStorage gDefault;

constinit ZtAllocator* gList[ZtAllocator::LIST_SIZE] = {&gDefault.allocator};
constinit u32 gListCount = 1;
// Guards the allocator list and the category table.
constinit plat::RecursiveLock gListLock;

// Regions given back by allocators that no longer exist. They stay reserved
// (without memory behind them) so their addresses are never handed out again.
struct RetiredRange {
    uintptr_t start;
    uintptr_t end;
};
constexpr u32 kRetiredMax = 256;
constinit RetiredRange gRetired[kRetiredMax] = {};
constinit u32 gRetiredCount = 0;

} // namespace

#define ZT_D (&gDefault.allocator)
#define ZT_D8 ZT_D, ZT_D, ZT_D, ZT_D, ZT_D, ZT_D, ZT_D, ZT_D
constinit ZtAllocator* ZtDTI::sCategoryAllocator[64] = {ZT_D8, ZT_D8, ZT_D8, ZT_D8, ZT_D8, ZT_D8, ZT_D8, ZT_D8};
#undef ZT_D8
#undef ZT_D

constinit bool ZtAllocator::sThreading = false;

// ---------------------------------------------------------------------------
// Category names

namespace {
constinit char gCategoryNames[ZtAllocator::CATEGORY_COUNT][ZtAllocator::CATEGORY_NAME_SIZE] = {
    "DEFAULT", "GLOBAL", "STRING", "ARRAY", "COLLISION", "TEMPORARY", "DEVELOP", "UI", "COLLADA", "UNDEFINED",
};
constinit u32 gCategoryCount = 10;
} // namespace

void ZtAllocator::setCategoryName(u32 index, const char* name) {
    if (index >= CATEGORY_COUNT) return;
    plat::LockGuard lock(gListLock);
    std::snprintf(gCategoryNames[index], CATEGORY_NAME_SIZE, "%s", name != nullptr ? name : "");
    gCategoryNames[index][CATEGORY_NAME_SIZE - 1] = 0;
}

void ZtAllocator::setCategoryCount(u32 count) {
    plat::LockGuard lock(gListLock);
    gCategoryCount = count < CATEGORY_COUNT ? count : CATEGORY_COUNT;
}

const char* ZtAllocator::getCategoryName(u32 index) { return index < CATEGORY_COUNT ? gCategoryNames[index] : ""; }

u32 ZtAllocator::getCategoryCount() { return gCategoryCount; }

ZtAllocator* ZtAllocator::getDefault() { return &gDefault.allocator; }

ZtAllocator::ZtAllocator() = default;

ZtAllocator::~ZtAllocator() { unregisterAllocator(this); }

namespace {
// Accessors of the computed allocator properties: the free bytes, and a
// setter that ignores what it is given.
u32 allocatorAvail(ZtAllocator* a) { return a->getTotalSize() - a->getUsedSize(); }
void allocatorIgnore(ZtAllocator*, u32) {}
} // namespace

void ZtAllocator::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mName", 0x30020, this, &mName));
    list->addProperty(ZtProperty::member("mType", 0x10005, this, &mType));
    list->addProperty(ZtProperty::member("mAttr", 0x5, this, &mAttr));
    list->addProperty(ZtProperty::member("mTotalSize", 0x10006, this, &mTotalSize));
    list->addProperty(ZtProperty::member("mUsedSize", 0x10006, this, &mUsedSize));
    list->addProperty(ZtProperty::member("mMaxUsedSize", 0x10006, this, &mMaxUsedSize));
    // Computed values for the tools; writing them changes nothing.
    list->addProperty(ZtProperty::accessor<&ZtAllocator::getTotalSize, &allocatorIgnore>("Total", 0x810006, this));
    list->addProperty(ZtProperty::accessor<&ZtAllocator::getUsedSize, &allocatorIgnore>("Used", 0x810006, this));
    list->addProperty(ZtProperty::accessor<&allocatorAvail, &allocatorIgnore>("Avail", 0x810006, this));
    list->addProperty(ZtProperty::accessor<&ZtAllocator::getUsedSize, &allocatorIgnore>("Map", 0x800006, this));
}

void ZtAllocator::init(const char* name, u32 type, u32 size, u32 attr) {
    (void)size;
    registerAllocator(this);
    std::snprintf(mNameBuffer, sizeof(mNameBuffer), "%s", name ? name : "");
    mName = mNameBuffer;
    mType = static_cast<u16>(type);
    mAttr = static_cast<u16>(attr);
    mUsedSize = 0;
    mMaxUsedSize = 0;
    mTotalSize = 0;
    mOwnerThread = plat::currentThreadId();
    mOwnsMemory = 1;
}

bool ZtAllocator::contains(const void*) const { return false; }

void ZtAllocator::registerAllocator(ZtAllocator* allocator) {
    plat::LockGuard lock(gListLock);
    for (u32 i = 1; i < gListCount; ++i) {
        if (gList[i] == allocator) {
            allocator->mListIndex = i;
            return;
        }
    }
    for (u32 i = 1; i < gListCount; ++i) {
        if (gList[i] == nullptr) {
            gList[i] = allocator;
            allocator->mListIndex = i;
            return;
        }
    }
    if (gListCount < LIST_SIZE) {
        gList[gListCount] = allocator;
        allocator->mListIndex = gListCount++;
        return;
    }
    // The list is full: the allocator works but is not listed.
    allocator->mListIndex = NO_INDEX;
}

void ZtAllocator::unregisterAllocator(ZtAllocator* allocator) {
    plat::LockGuard lock(gListLock);
    for (u32 i = 1; i < gListCount; ++i) {
        if (gList[i] == allocator) {
            gList[i] = nullptr;
            break;
        }
    }
    allocator->mListIndex = NO_INDEX;
}

ZtAllocator* ZtAllocator::getListEntry(u32 index) {
    plat::LockGuard lock(gListLock);
    return index < gListCount ? gList[index] : nullptr;
}

u32 ZtAllocator::getListCount() {
    plat::LockGuard lock(gListLock);
    return gListCount;
}

void ZtAllocator::destroyAll() {
    {
        plat::LockGuard lock(gListLock);
        for (u32 i = 1; i < 64; ++i) ZtDTI::sCategoryAllocator[i] = &gDefault.allocator;
    }
    for (u32 i = 1; i < getListCount(); ++i) {
        if (ZtAllocator* a = getListEntry(i)) delete a;
    }
    plat::LockGuard lock(gListLock);
    for (u32 i = 1; i < gListCount; ++i) gList[i] = nullptr;
    gListCount = 1;
}

void ZtAllocator::setCategoryAllocator(u32 category, ZtAllocator* allocator) {
    plat::LockGuard lock(gListLock);
    ZtDTI::sCategoryAllocator[category & 63] = allocator != nullptr ? allocator : &gDefault.allocator;
}

void* ZtAllocator::allocRegion(u32 type, u32 size) {
    plat::LockGuard lock(gListLock);
    if (type > 6 || size == 0) return nullptr;
    void* region = plat::vm::allocate(size);
    if (region != nullptr) unretireRange(region, size);
    return region;
}

void ZtAllocator::freeRegion(u32 type, void* region) {
    plat::LockGuard lock(gListLock);
    if (type > 6 || region == nullptr) return;
    size_t size = plat::vm::regionSize(region);
    if (size == 0) return;
    // The address range stays reserved: pointers into it that are freed
    // later are recognised and dropped.
    plat::vm::decommit(region, size);
    retireRange(region, size);
}

void ZtAllocator::retireRange(const void* start, size_t size) {
    plat::LockGuard lock(gListLock);
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    if (gRetiredCount < kRetiredMax) {
        gRetired[gRetiredCount] = {s, s + size};
        __atomic_store_n(&gRetiredCount, gRetiredCount + 1, __ATOMIC_RELEASE);
    } else {
        // Out of records: release the range for real instead.
        plat::vm::release(const_cast<void*>(start), size);
    }
}

void ZtAllocator::unretireRange(const void* start, size_t size) {
    plat::LockGuard lock(gListLock);
    const uintptr_t s = reinterpret_cast<uintptr_t>(start);
    const uintptr_t e = s + size;
    u32 count = gRetiredCount;
    for (u32 i = 0; i < count;) {
        if (gRetired[i].start < e && s < gRetired[i].end) gRetired[i] = gRetired[--count];
        else ++i;
    }
    // freeTo reads the count without the lock.
    __atomic_store_n(&gRetiredCount, count, __ATOMIC_RELEASE);
}

bool ZtAllocator::isRetired(const void* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    plat::LockGuard lock(gListLock);
    for (u32 i = 0; i < gRetiredCount; ++i)
        if (a >= gRetired[i].start && a < gRetired[i].end) return true;
    return false;
}

void ZtAllocator::freeTo(ZtAllocator* expected, void* p) {
    if (p == nullptr) return;
    if (expected == nullptr) expected = &gDefault.allocator;
    if (expected != &gDefault.allocator && expected->contains(p)) {
        expected->free(p);
        return;
    }
    // A block of a heap that no longer exists (its categories went back to
    // the default allocator at shutdown) is dropped: its memory is gone.
    if (__atomic_load_n(&gRetiredCount, __ATOMIC_ACQUIRE) != 0 && isRetired(p)) return;
    if (expected == &gDefault.allocator) {
        expected->free(p);
        return;
    }
    // Not the category's current allocator: look for the live allocator
    // whose memory holds it, else it came from the default allocator before
    // the category got its heap.
    ZtAllocator* owner = nullptr;
    {
        plat::LockGuard lock(gListLock);
        for (u32 i = 1; i < gListCount && owner == nullptr; ++i)
            if (gList[i] != nullptr && gList[i]->contains(p)) owner = gList[i];
    }
    if (owner != nullptr) owner->free(p);
    else gDefault.allocator.free(p);
}

// ---------------------------------------------------------------------------
// ZtDefaultAllocator: blocks from the C run-time heap. Before the returned
// pointer lie the raw block address (8 bytes) and the requested size.

ZtDefaultAllocator::ZtDefaultAllocator() { init("Default", 0, 0, 0x0046); }

namespace {
constexpr uintptr_t kDefaultHeader = 16;
}

void* ZtDefaultAllocator::allocate(u32 size, u32 alignment, u32, u32) {
    Guard guard(*this);
    if (alignment == 0) alignment = 1;
    if ((alignment & (alignment - 1)) != 0) return nullptr;
    void* raw = std::malloc(size_t(size) + alignment + kDefaultHeader);
    if (raw == nullptr) return nullptr;
    const uintptr_t r = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t p = (r + alignment + kDefaultHeader) & ~uintptr_t(alignment - 1);
    std::memcpy(reinterpret_cast<void*>(p - 16), &raw, sizeof(raw));
    std::memcpy(reinterpret_cast<void*>(p - 8), &size, sizeof(size));
    mUsedSize += size;
    mTotalSize += size;
    if (mUsedSize > mMaxUsedSize) mMaxUsedSize = mUsedSize;
    return reinterpret_cast<void*>(p);
}

void ZtDefaultAllocator::free(void* p) {
    if (p == nullptr) return;
    Guard guard(*this);
    void* raw;
    u32 size;
    std::memcpy(&raw, static_cast<char*>(p) - 16, sizeof(raw));
    std::memcpy(&size, static_cast<char*>(p) - 8, sizeof(size));
    mUsedSize -= size;
    mTotalSize -= size;
    std::free(raw);
}

u32 ZtDefaultAllocator::getBlockSize(void* p) {
    if (p == nullptr) return 0;
    u32 size;
    std::memcpy(&size, static_cast<char*>(p) - 8, sizeof(size));
    return size;
}
