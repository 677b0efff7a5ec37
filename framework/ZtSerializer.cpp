#include "framework/ZtSerializer.h"

#include "framework/ZtObject.h"

#include <cstdint>
#include <cstring>
#include <new>

ZtSerializer::ZtSerializer(u32 capacity) : mInitialCapacity(capacity) {}

ZtSerializer::~ZtSerializer() { releaseTables(); }

void ZtSerializer::releaseTables() {
    if (mpSaveClasses != nullptr) {
        for (u32 i = 0; i < mClassCount; ++i) delete[] mpSaveClasses[i].properties;
        delete[] mpSaveClasses;
    }
    mpSaveClasses = nullptr;
    mClassCapacity = 0;
    mClassCount = 0;
    delete[] mpNames;
    mpNames = nullptr;
    mNamesUsed = 0;
    mNamesCapacity = 0;
    delete[] mpObjects;
    mpObjects = nullptr;
    mObjectCount = 0;
    mObjectCapacity = 0;
    delete[] mpHash;
    mpHash = nullptr;
    mHashSize = 0;
    delete[] mpClassArea;
    mpClassArea = nullptr;
    mClassAreaSize = 0;
    delete[] mpLoadClasses;
    mpLoadClasses = nullptr;
    delete[] mpLoadProperties;
    mpLoadProperties = nullptr;
    delete[] mpBindings;
    mpBindings = nullptr;
    delete[] mpCreated;
    mpCreated = nullptr;
    mCreatedCount = 0;
    mCreatedCapacity = 0;
}

// ---------------------------------------------------------------------------
// Selection

bool ZtSerializer::isSelected(u32 typeWord, u32 mode) {
    if ((typeWord & ZtProperty::FLAG_NOT_SERIALIZED) != 0) return false;
    const bool config = (typeWord & ZtProperty::FLAG_CONFIG) != 0;
    switch (mode) {
    case MODE_CONFIG: return config;
    case MODE_DATA: return !config || (typeWord & ZtProperty::FLAG_DATA) != 0;
    default: return true;
    }
}

bool ZtSerializer::hasBinaryEncoding(u32 type) {
    type &= ZtProperty::TYPE_MASK;
    if (type >= ZtProperty::TYPE_CUSTOM) return type < ZtProperty::TYPE_CUSTOM + 16;
    if (type >= ZtProperty::TYPE_COUNT) return false;
    switch (type) {
    case ZtProperty::TYPE_UNDEFINED:
    case ZtProperty::TYPE_EVENT:
    case ZtProperty::TYPE_GROUP:
    case ZtProperty::TYPE_PAGEBEGIN:
    case ZtProperty::TYPE_PAGEEND:
    case ZtProperty::TYPE_EVENT32:
    case ZtProperty::TYPE_ARRAY:
    case ZtProperty::TYPE_GROUPEND:
    case ZtProperty::TYPE_FLOAT3X3:
    case ZtProperty::TYPE_FLOAT4X3:
    case ZtProperty::TYPE_FLOAT4X4:
    case ZtProperty::TYPE_ENUMLIST:
    case ZtProperty::TYPE_FLOAT3X4: return false;
    default: return true;
    }
}

bool ZtSerializer::isBinarySelected(u32 typeWord, u32 mode) {
    if ((typeWord & ZtProperty::FLAG_NOT_BINARY) != 0) return false;
    // A property whose type has no binary encoding has nothing to store;
    // such properties are expected to be marked not-serialised anyway.
    if (!hasBinaryEncoding(typeWord & ZtProperty::TYPE_MASK)) return false;
    return isSelected(typeWord, mode);
}

u32 ZtSerializer::getBinaryElementSize(u32 type) {
    type &= ZtProperty::TYPE_MASK;
    if (!hasBinaryEncoding(type)) return 0;
    // The value sizes of the type table are the stored element sizes: 4 for
    // references, handles and text pointers, 40 for `property`, 0 for
    // `propertylist`, 4 for custom type 128 and 0 above it.
    return getPropertyValueSize(type);
}

// ---------------------------------------------------------------------------
// Object table

namespace {

u32 hashOf(const ZtObject* object, u32 size) {
    u64 h = static_cast<u64>(reinterpret_cast<uintptr_t>(object));
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return static_cast<u32>(h) & (size - 1);
}

} // namespace

bool ZtSerializer::reserveObjects(u32 count) {
    if (count <= mObjectCapacity) return true;
    ObjectEntry* entries = new (std::nothrow) ObjectEntry[count];
    if (entries == nullptr) return false;
    for (u32 i = 0; i < count; ++i) entries[i] = {nullptr, 0, -1};
    if (mObjectCount != 0) std::memcpy(entries, mpObjects, mObjectCount * sizeof(ObjectEntry));
    delete[] mpObjects;
    mpObjects = entries;
    mObjectCapacity = count;
    return true;
}

void ZtSerializer::hashInsert(const ZtObject* object, u32 index) {
    for (u32 slot = hashOf(object, mHashSize);; slot = (slot + 1) & (mHashSize - 1)) {
        if (mpHash[slot] == 0) {
            mpHash[slot] = index + 1;
            return;
        }
    }
}

bool ZtSerializer::growHash() {
    u32 size = mHashSize != 0 ? mHashSize * 2 : 64;
    while (size < (mObjectCount + 1) * 2) size *= 2;
    u32* table = new (std::nothrow) u32[size];
    if (table == nullptr) return false;
    std::memset(table, 0, size * sizeof(u32));
    delete[] mpHash;
    mpHash = table;
    mHashSize = size;
    for (u32 i = 0; i < mObjectCount; ++i) hashInsert(mpObjects[i].object, i);
    return true;
}

s32 ZtSerializer::findObjectIndex(const ZtObject* object) const {
    if (object == nullptr || mObjectCount == 0) return -1;
    if (mpHash == nullptr) {
        for (u32 i = 0; i < mObjectCount; ++i)
            if (mpObjects[i].object == object) return static_cast<s32>(i);
        return -1;
    }
    for (u32 slot = hashOf(object, mHashSize);; slot = (slot + 1) & (mHashSize - 1)) {
        const u32 index = mpHash[slot];
        if (index == 0) return -1;
        if (mpObjects[index - 1].object == object) return static_cast<s32>(index - 1);
    }
}

u32 ZtSerializer::addObject(ZtObject* object) {
    if (mObjectCount == mObjectCapacity) {
        const u32 grown = mObjectCapacity != 0 ? mObjectCapacity * 2 : (mInitialCapacity != 0 ? mInitialCapacity : 16);
        if (grown <= mObjectCapacity || !reserveObjects(grown)) return NO_INDEX;
    }
    // Keep the index at most half full.
    if (u64(mObjectCount + 1) * 2 > mHashSize && !growHash()) return NO_INDEX;
    const u32 index = mObjectCount++;
    mpObjects[index] = {object, 0, -1};
    hashInsert(object, index);
    return index;
}

ZtObject* ZtSerializer::getObject(u32 index) const { return index < mObjectCount ? mpObjects[index].object : nullptr; }

// ---------------------------------------------------------------------------
// Class list and name pool

u32 ZtSerializer::findSaveClass(u32 id) const {
    for (u32 i = 0; i < mClassCount; ++i)
        if (mpSaveClasses[i].id == id) return i;
    return NO_CLASS;
}

u32 ZtSerializer::findClassIndex(const ZtObject* object) const {
    if (object == nullptr || mpSaveClasses == nullptr) return NO_CLASS;
    const ZtDTI* record = object->getDTI();
    return record != nullptr ? findSaveClass(record->getId()) : NO_CLASS;
}

const char* ZtSerializer::addName(const char* name) {
    if (name == nullptr) name = "";
    const size_t length = std::strlen(name);
    for (u32 at = 0; at < mNamesUsed;) {
        const char* pooled = mpNames + at;
        const size_t pooledLength = std::strlen(pooled);
        if (pooledLength == length && std::memcmp(pooled, name, length) == 0) return pooled;
        at += static_cast<u32>(pooledLength + 1);
    }
    if (length + 1 > MAX_NAME_POOL - mNamesUsed) return nullptr;
    const u32 needed = mNamesUsed + static_cast<u32>(length + 1);
    if (needed > mNamesCapacity) {
        u32 capacity = mNamesCapacity != 0 ? mNamesCapacity : 4096;
        while (capacity < needed) capacity *= 2;
        if (capacity > MAX_NAME_POOL) capacity = MAX_NAME_POOL;
        char* pool = new (std::nothrow) char[capacity];
        if (pool == nullptr) return nullptr;
        std::memset(pool, 0, capacity);
        if (mNamesUsed != 0) std::memcpy(pool, mpNames, mNamesUsed);
        // Callers keep earlier names as offsets, so the pool may move.
        delete[] mpNames;
        mpNames = pool;
        mNamesCapacity = capacity;
    }
    char* pooled = mpNames + mNamesUsed;
    std::memcpy(pooled, name, length + 1);
    mNamesUsed = needed;
    return pooled;
}
