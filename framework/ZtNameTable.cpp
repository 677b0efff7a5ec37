#include "framework/ZtNameTable.h"

#include "framework/ZtAllocator.h"

#include <cstring>

namespace {
ZtAllocator* tableAllocator() { return ZtAllocator::getCategoryAllocator(0); }
} // namespace

void* ZtNameTable::operator new(size_t size) noexcept {
    if (size > 0xFFFFFFFFu) return nullptr;
    return tableAllocator()->alloc(static_cast<u32>(size), 16);
}

void ZtNameTable::operator delete(void* p) noexcept { ZtAllocator::freeTo(tableAllocator(), p); }

ZtNameTable::ZtNameTable(u32 capacity) {
    const u64 bytes = u64(capacity) * sizeof(Entry*);
    if (capacity == 0 || bytes > 0xFFFFFFFFu) return;
    mEntries = static_cast<Entry**>(tableAllocator()->alloc(static_cast<u32>(bytes), 16));
    if (mEntries == nullptr) return; // no room: every add reports a full table
    std::memset(mEntries, 0, static_cast<size_t>(bytes));
    mCapacity = capacity;
}

ZtNameTable::~ZtNameTable() {
    if (mEntries == nullptr) return;
    for (u32 i = 0; i < mCount; ++i) {
        Entry* e = mEntries[i];
        if (e == nullptr) continue;
        ZtAllocator::freeTo(tableAllocator(), e->mName);
        ZtAllocator::freeTo(tableAllocator(), e);
    }
    ZtAllocator::freeTo(tableAllocator(), mEntries);
    mEntries = nullptr;
}

s32 ZtNameTable::addEmpty(u32 length, u32 value) {
    if (mCount >= mCapacity || length == 0xFFFFFFFFu) return -1;
    const u32 index = mCount++;
    ZtAllocator* a = tableAllocator();
    Entry* e = static_cast<Entry*>(a->alloc(sizeof(Entry), 16));
    if (e == nullptr) return static_cast<s32>(index);
    e->mName = static_cast<char*>(a->alloc(length + 1, 16));
    if (e->mName == nullptr) {
        ZtAllocator::freeTo(a, e);
        return static_cast<s32>(index);
    }
    // Cleared rather than left undefined, so an entry that is never filled
    // in reads as empty text.
    std::memset(e->mName, 0, size_t(length) + 1);
    e->mLength = length;
    e->mValue = value;
    mEntries[index] = e;
    return static_cast<s32>(index);
}

s32 ZtNameTable::add(const char* name, u32 value) {
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length >= 0xFFFFFFFFu) return -1;
    const s32 index = addEmpty(static_cast<u32>(length), value);
    if (index >= 0 && mEntries[index] != nullptr) std::memcpy(mEntries[index]->mName, name, length);
    return index;
}

u32 ZtNameTable::find(const char* name) const {
    if (name == nullptr) return NOT_FOUND;
    // Byte-wise up to the terminating zero: a text filled in shorter than
    // its buffer compares by what was written.
    for (u32 i = 0; i < mCount; ++i) {
        const Entry* e = mEntries[i];
        if (e != nullptr && std::strcmp(e->mName, name) == 0) return e->mValue;
    }
    return NOT_FOUND;
}

char* ZtNameTable::getText(u32 index) const {
    return index < mCount && mEntries[index] != nullptr ? mEntries[index]->mName : nullptr;
}

u32 ZtNameTable::getLength(u32 index) const {
    return index < mCount && mEntries[index] != nullptr ? mEntries[index]->mLength : 0;
}

u32 ZtNameTable::getValue(u32 index) const {
    return index < mCount && mEntries[index] != nullptr ? mEntries[index]->mValue : NOT_FOUND;
}
