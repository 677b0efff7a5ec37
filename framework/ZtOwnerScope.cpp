#include "framework/ZtOwnerScope.h"

#include "framework/ZtObject.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

// Per-thread set of the addresses marked or deleted in the current outermost
// scope: open addressing with linear probing, at most half full. The first
// table lives in the state itself; larger ones come from the heap and go
// back when the outermost scope ends.
constexpr u32 kInlineSlots = 64;

struct ScopeState {
    u32 depth;
    u32 count;
    u32 capacity; // a power of two; 0 until first used
    const void** slots;
    const void* inlineSlots[kInlineSlots];
};

thread_local ScopeState tState = {};

u32 slotOf(const void* p, u32 capacity) {
    uintptr_t h = reinterpret_cast<uintptr_t>(p) >> 4;
    h ^= h >> 17;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<u32>(h >> 32) & (capacity - 1);
}

bool contains(const ScopeState& s, const void* p) {
    if (s.count == 0) return false;
    for (u32 i = slotOf(p, s.capacity);; i = (i + 1) & (s.capacity - 1)) {
        if (s.slots[i] == p) return true;
        if (s.slots[i] == nullptr) return false;
    }
}

void insertUnchecked(const void** slots, u32 capacity, const void* p) {
    u32 i = slotOf(p, capacity);
    while (slots[i] != nullptr) i = (i + 1) & (capacity - 1);
    slots[i] = p;
}

// Adds `p`; false when the table cannot grow.
bool insert(ScopeState& s, const void* p) {
    if (s.capacity == 0) {
        s.slots = s.inlineSlots;
        s.capacity = kInlineSlots;
        std::memset(s.inlineSlots, 0, sizeof(s.inlineSlots));
    }
    if (contains(s, p)) return true;
    if ((s.count + 1) * 2 > s.capacity) {
        if (s.capacity > 0x40000000u) return false;
        const u32 capacity = s.capacity * 2;
        const void** slots = new (std::nothrow) const void*[capacity];
        if (slots == nullptr) return false;
        std::memset(slots, 0, capacity * sizeof(const void*));
        for (u32 i = 0; i < s.capacity; ++i)
            if (s.slots[i] != nullptr) insertUnchecked(slots, capacity, s.slots[i]);
        if (s.slots != s.inlineSlots) delete[] s.slots;
        s.slots = slots;
        s.capacity = capacity;
    }
    insertUnchecked(s.slots, s.capacity, p);
    ++s.count;
    return true;
}

// Takes `p` out of the set (backward shift keeps every probe chain whole).
void erase(ScopeState& s, const void* p) {
    if (s.count == 0) return;
    const u32 mask = s.capacity - 1;
    u32 i = slotOf(p, s.capacity);
    while (s.slots[i] != p) {
        if (s.slots[i] == nullptr) return;
        i = (i + 1) & mask;
    }
    u32 hole = i;
    for (u32 j = (hole + 1) & mask; s.slots[j] != nullptr; j = (j + 1) & mask) {
        const u32 home = slotOf(s.slots[j], s.capacity);
        // The entry at j may fill the hole when its home is not in the
        // cyclic range (hole, j].
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            s.slots[hole] = s.slots[j];
            hole = j;
        }
    }
    s.slots[hole] = nullptr;
    --s.count;
}

// Per-thread memory ranges of the objects deleted or being deleted in the
// current outermost scope (start -> end). A stored graph can make an owner
// hold an object embedded in another one; once that other object is gone
// (or going), the embedded one went with it and is not deleted again.
thread_local std::map<uintptr_t, uintptr_t>* tRanges = nullptr;

// The ranges are kept disjoint: one inside a kept range adds nothing, and
// one that holds kept ranges replaces them. So the range that starts last
// at or below an address is the only one that can hold it.
bool insideRange(const void* p) {
    if (tRanges == nullptr || tRanges->empty()) return false;
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    auto it = tRanges->upper_bound(a);
    if (it == tRanges->begin()) return false;
    --it;
    return a < it->second;
}

void addRange(uintptr_t start, uintptr_t end) {
    if (end == start || insideRange(reinterpret_cast<const void*>(start))) return;
    if (tRanges == nullptr) tRanges = new (std::nothrow) std::map<uintptr_t, uintptr_t>();
    if (tRanges == nullptr) return;
    tRanges->erase(tRanges->lower_bound(start), tRanges->lower_bound(end));
    (*tRanges)[start] = end;
}

void addRange(const ZtObject* object) {
    const ZtDTI* record = object->getDTI();
    const uintptr_t start = reinterpret_cast<uintptr_t>(object);
    const uintptr_t size = record != nullptr ? record->getSize() : 0;
    addRange(start, start + size);
}

// The owners the open clearing scopes marked themselves (not deleted ones,
// not kept ones): their marks last while their scope is open, so an object
// emptied earlier in an outermost scope can still be deleted later in it.
struct OwnerMark {
    u32 depth;
    const ZtObject* owner;
    uintptr_t rangeEnd; // end of the range the scope added, 0 for none
};
thread_local std::vector<OwnerMark>* tMarks = nullptr;

void forgetAll(ScopeState& s) {
    delete tMarks;
    tMarks = nullptr;
    delete tRanges;
    tRanges = nullptr;
    if (s.slots != nullptr && s.slots != s.inlineSlots) delete[] s.slots;
    s.slots = nullptr;
    s.capacity = 0;
    s.count = 0;
}

} // namespace

ZtOwnerScope::ZtOwnerScope(const ZtObject* owner) : ZtOwnerScope(owner, false) {}

ZtOwnerScope::ZtOwnerScope(const ZtObject* owner, bool clearing) {
    ++tState.depth;
    if (owner == nullptr) return;
    const bool fresh = !contains(tState, owner);
    if (!insert(tState, owner)) return;
    const uintptr_t start = reinterpret_cast<uintptr_t>(owner);
    const bool hadRange = tRanges != nullptr && tRanges->count(start) != 0;
    addRange(owner);
    // An owner being deleted stays marked to the outermost scope's end: a
    // second holder's release of it later in that scope must not delete it
    // again.
    if (!clearing || !fresh) return;
    uintptr_t end = 0;
    if (!hadRange && tRanges != nullptr) {
        auto it = tRanges->find(start);
        if (it != tRanges->end()) end = it->second;
    }
    if (tMarks == nullptr) tMarks = new (std::nothrow) std::vector<OwnerMark>();
    // Without room for the note the mark stays to the outermost scope's end
    // (the owner is then not deleted in it: a leak, never a second delete).
    if (tMarks != nullptr) tMarks->push_back({tState.depth, owner, end});
}

ZtOwnerScope::~ZtOwnerScope() {
    if (tState.depth > 1 && tMarks != nullptr && !tMarks->empty() && tMarks->back().depth == tState.depth) {
        // This clearing scope's own mark ends with it: the owner was
        // emptied, not deleted.
        const OwnerMark mark = tMarks->back();
        tMarks->pop_back();
        erase(tState, mark.owner);
        if (mark.rangeEnd != 0 && tRanges != nullptr) {
            auto it = tRanges->find(reinterpret_cast<uintptr_t>(mark.owner));
            if (it != tRanges->end() && it->second == mark.rangeEnd) {
                tRanges->erase(it);
                // Ranges of owners still being cleared that this one's took
                // in come back.
                for (const OwnerMark& open : *tMarks)
                    if (open.rangeEnd != 0) addRange(reinterpret_cast<uintptr_t>(open.owner), open.rangeEnd);
            }
        }
    }
    if (--tState.depth == 0) forgetAll(tState);
}

void ZtOwnerScope::release(ZtObject* object) {
    if (object == nullptr) return;
    ZtOwnerScope scope(nullptr);
    if (contains(tState, object) || insideRange(object)) return;
    if (!insert(tState, object)) return;
    addRange(object);
    delete object;
}

void ZtOwnerScope::keep(const ZtObject* object) {
    if (object != nullptr && tState.depth != 0) insert(tState, object);
}

bool ZtOwnerScope::isSpent(const ZtObject* object) { return object != nullptr && contains(tState, object); }

u32 ZtOwnerScope::getDepth() { return tState.depth; }
