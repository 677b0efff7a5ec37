#include "framework/ZtPropertyList.h"

#include "platform/PlatLock.h"

#include <cstring>
#include <new>

ZT_DEFINE_CLASS(ZtPropertyList, ZtObject, 0, 0);

namespace {

struct Block {
    ZtProperty* entries;
    u16 used;
    u16 capacity;
    Block* next;
    Block* previous;
};

struct Pool {
    Block first = {nullptr, 0, 0, nullptr, nullptr};
    Block* current = nullptr;   // newest block; null until the first take
    ZtProperty* free = nullptr; // linked through `earlier`
    plat::RecursiveLock lock;
};

constinit ZtProperty sStaticEntries[ZtPropertyList::STATIC_BLOCK_ENTRIES];
constinit Pool sPool;

// The static block's header holds u16 counts.
static_assert(ZtPropertyList::STATIC_BLOCK_ENTRIES <= 0xFFFF && ZtPropertyList::BLOCK_ENTRIES <= 0xFFFF);

constexpr size_t kHeaderSize = (sizeof(Block) + 15) & ~size_t(15);

Block* allocateBlock() {
    const size_t bytes = kHeaderSize + sizeof(ZtProperty) * ZtPropertyList::BLOCK_ENTRIES;
    void* memory = ztClassAlloc(&ZtPropertyList::DTI, bytes, 16);
    if (memory == nullptr) return nullptr;
    Block* block = ::new (memory) Block{nullptr, 0, ZtPropertyList::BLOCK_ENTRIES, nullptr, nullptr};
    block->entries = ::new (static_cast<u8*>(memory) + kHeaderSize) ZtProperty[ZtPropertyList::BLOCK_ENTRIES];
    return block;
}

bool namesEqual(const char* a, const char* b) { return a != nullptr && std::strcmp(a, b) == 0; }

} // namespace

ZtPropertyList::~ZtPropertyList() { clear(); }

void ZtPropertyList::registerProperties(ZtPropertyList*) {}

// ---------------------------------------------------------------------------
// Pool

ZtProperty* ZtPropertyList::newProperty() {
    plat::LockGuard guard(sPool.lock);
    if (sPool.free != nullptr) {
        ZtProperty* entry = sPool.free;
        sPool.free = entry->earlier;
        if (sPool.free != nullptr) sPool.free->later = nullptr;
        return entry;
    }
    if (sPool.current == nullptr) {
        sPool.first.entries = sStaticEntries;
        sPool.first.used = 0;
        sPool.first.capacity = STATIC_BLOCK_ENTRIES;
        sPool.first.next = nullptr;
        sPool.first.previous = nullptr;
        sPool.current = &sPool.first;
    }
    if (sPool.current->used >= sPool.current->capacity) {
        Block* block = allocateBlock();
        if (block == nullptr) return nullptr;
        block->previous = sPool.current;
        sPool.current->next = block;
        sPool.current = block;
    }
    return &sPool.current->entries[sPool.current->used++];
}

void ZtPropertyList::releasePool() {
    plat::LockGuard guard(sPool.lock);
    if (sPool.current == nullptr) return;
    Block* block = sPool.current;
    while (block != nullptr && block != &sPool.first) {
        Block* previous = block->previous;
        ztClassFree(&ZtPropertyList::DTI, block);
        block = previous;
    }
    sPool.first.next = nullptr;
    sPool.current = &sPool.first;
    // Keep only the free entries that still exist.
    ZtProperty* kept = nullptr;
    for (ZtProperty* e = sPool.free; e != nullptr;) {
        ZtProperty* next = e->earlier;
        if (isStaticEntry(e)) {
            e->earlier = kept;
            e->later = nullptr;
            if (kept != nullptr) kept->later = e;
            kept = e;
        }
        e = next;
    }
    sPool.free = kept;
}

ZtPropertyList::PoolInfo ZtPropertyList::getPoolInfo() {
    plat::LockGuard guard(sPool.lock);
    PoolInfo info = {0, 0, 0, 0};
    for (Block* b = sPool.current; b != nullptr; b = b->previous) ++info.blockCount;
    if (sPool.current != nullptr) {
        info.currentUsed = sPool.current->used;
        info.currentCapacity = sPool.current->capacity;
    }
    for (ZtProperty* e = sPool.free; e != nullptr; e = e->earlier) ++info.freeCount;
    return info;
}

bool ZtPropertyList::isStaticEntry(const ZtProperty* entry) {
    return entry >= sStaticEntries && entry < sStaticEntries + STATIC_BLOCK_ENTRIES;
}

void ZtPropertyList::clear() {
    if (head == nullptr) return;
    plat::LockGuard guard(sPool.lock);
    for (ZtProperty* e = head; e != nullptr;) {
        ZtProperty* next = e->earlier;
        e->later = nullptr;
        e->earlier = sPool.free;
        if (sPool.free != nullptr) sPool.free->later = e;
        sPool.free = e;
        e = next;
    }
    head = nullptr;
}

// ---------------------------------------------------------------------------
// List

ZtProperty* ZtPropertyList::addProperty(const ZtProperty& description) {
    ZtProperty* entry = newProperty();
    if (entry == nullptr) return nullptr;
    *entry = description;
    entry->later = nullptr;
    entry->earlier = head;
    if (head != nullptr) head->later = entry;
    head = entry;
    return entry;
}

ZtProperty* ZtPropertyList::getFirst() const {
    ZtProperty* e = head;
    if (e == nullptr) return nullptr;
    while (e->earlier != nullptr) e = e->earlier;
    return e;
}

u32 ZtPropertyList::getCount() const {
    u32 n = 0;
    for (const ZtProperty* e = head; e != nullptr; e = e->earlier) ++n;
    return n;
}

ZtProperty* ZtPropertyList::getAt(u32 i) const {
    ZtProperty* e = getFirst();
    while (e != nullptr && i > 0) {
        e = e->later;
        --i;
    }
    return e;
}

ZtProperty* ZtPropertyList::find(const char* name) const {
    if (name == nullptr) return nullptr;
    for (ZtProperty* e = head; e != nullptr; e = e->earlier)
        if (namesEqual(e->name, name)) return e;
    return nullptr;
}

ZtProperty* ZtPropertyList::find(u16 type, const char* name) const {
    if (name == nullptr) return nullptr;
    for (ZtProperty* e = head; e != nullptr; e = e->earlier)
        if (e->getType() == type && namesEqual(e->name, name)) return e;
    return nullptr;
}

ZtProperty* ZtPropertyList::insertCopy(const ZtProperty& description, ZtProperty* after) {
    ZtProperty* entry = newProperty();
    if (entry == nullptr) return nullptr;
    *entry = description;
    if (head == nullptr) {
        entry->later = nullptr;
        entry->earlier = nullptr;
        head = entry;
        return entry;
    }
    if (after == nullptr) {
        ZtProperty* first = getFirst();
        entry->earlier = nullptr;
        entry->later = first;
        first->earlier = entry;
        return entry;
    }
    entry->earlier = after;
    entry->later = after->later;
    if (after->later != nullptr) after->later->earlier = entry;
    after->later = entry;
    if (after == head) head = entry;
    return entry;
}

void ZtPropertyList::insertList(const ZtPropertyList& source, ZtProperty* after) {
    // Counted first: copies inserted into the source itself are not copied again.
    u32 remaining = source.getCount();
    const ZtProperty* from = source.getFirst();
    while (remaining-- > 0 && from != nullptr) {
        const ZtProperty* next = from->later;
        ZtProperty* copy = insertCopy(*from, after);
        if (copy == nullptr) return;
        after = copy;
        from = next;
    }
}
