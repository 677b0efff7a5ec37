#include "render/prim/cPrimManager.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/prim/cPrim.h"
#include "render/prim/sPrimitive.h"

#include <cstdlib>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(cPrimObj, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cPrimBuffer, cPrimObj, 0, 0);
ZT_DEFINE_CLASS(cPrimTexHandle, cPrimObj, 0, 0);
ZT_DEFINE_CLASS(cPrimTagList, cPrimObj, 0, 0);
ZT_DEFINE_CLASS(cPrimTagManager, cPrimObj, 0, 0);
ZT_DEFINE_CLASS(cPrimBufferManager, cPrimObj, 0, 0);
ZT_DEFINE_CLASS(cPrimTexHandleManager, cPrimObj, 0, 0);
ZT_DEFINE_CLASS(cBlendState, cPrimObj, 0, 0);

using namespace nPrim;

namespace {
constexpr u32 PROPERTY_U32 = 0x30000 | ZtProperty::TYPE_U32;
} // namespace

// ---------------------------------------------------------------------------
// Per-batch blocks

void cPrimBuffer::alloc(u32 bytes) {
    u8* block = nullptr;
    sPrimitive* system = sPrimitive::get();
    const u32 granted = system != nullptr ? system->allocVertexMemory(bytes, &block) : 0;
    mCapacity = block != nullptr ? granted : 0;
    mUsed = 0;
    mpBase = mpCurrent = mCapacity != 0 ? block : nullptr;
}

void cPrimBuffer::reset() {
    mPending = mCapacity = mUsed = 0;
    mpBase = mpCurrent = nullptr;
}

void cPrimTexHandle::alloc() {
    TexEntry* first = nullptr;
    u32 handle = 0;
    sPrimitive* system = sPrimitive::get();
    const u32 granted = system != nullptr ? system->allocTexHandles(BLOCK, &first, &handle) : 0;
    mpEntry = granted != 0 ? first : nullptr;
    mFirstHandle = granted != 0 ? handle : 0;
    mCapacity = mpEntry != nullptr ? granted : 0;
    mUsed = 0;
}

void cPrimTexHandle::reset() {
    mpEntry = nullptr;
    mUsed = mCapacity = mFirstHandle = 0;
}

u32 cPrimTexHandle::find(const TexEntry& entry) const {
    for (u32 i = 0; i < mUsed; ++i)
        if (mpEntry[i] == entry) return mFirstHandle + i;
    return 0;
}

u32 cPrimTexHandle::add(const TexEntry& entry) {
    if (mpEntry == nullptr || mUsed >= mCapacity) {
        alloc();
        if (mpEntry == nullptr) return 0;
    }
    mpEntry[mUsed] = entry;
    return mFirstHandle + mUsed++;
}

// ---------------------------------------------------------------------------
// Tag list

void cPrimTagList::registerProperties(ZtPropertyList* list) {
    cPrimObj::registerProperties(list);
    list->addProperty(ZtProperty::member("mTagSize", PROPERTY_U32, this, &mTagSize));
}

void cPrimTagList::reset() {
    mRecordPos = mpRecordBase;
    mEntryPos = mpEntryBase;
    mLevel[0] = {mRecordPos, mEntryPos, 0, 0};
    mLevelNum = 1;
    mEntryTotal = 0;
}

u32 cPrimTagList::push() {
    if (mLevelNum >= LEVEL_MAX) return RESULT_FULL_STACK;
    mLevel[mLevelNum++] = {mRecordPos, mEntryPos, 0, 0};
    return 0;
}

u32 cPrimTagList::pop() {
    if (mLevelNum == 0) return RESULT_EMPTY_STACK;
    const Level& top = mLevel[--mLevelNum];
    mRecordPos = top.mpRecordPos;
    mEntryPos = top.mpEntryPos;
    mEntryTotal -= top.mCount;
    return 0;
}

u32 cPrimTagList::addRecords(const Record* records, u32 count) {
    if (mLevelNum == 0 || u64(mEntryTotal) + count > mTagSize) return RESULT_NO_ROOM;
    for (u32 i = 0; i < count; ++i) {
        Record* r = mRecordPos++;
        *r = records[i];
        r->mHeader &= 0x3FFFFFFFu;
        *mEntryPos++ = {r, r->mSortKey};
    }
    mEntryTotal += count;
    mLevel[mLevelNum - 1].mCount += count;
    return 0;
}

// ---------------------------------------------------------------------------
// Managers

cPrimTagManager::cPrimTagManager(u32 size) : mSize(size) {
    const u32 count = size / RECORD_COST;
    if (count == 0) return;
    mpRecords = static_cast<Record*>(std::calloc(count, sizeof(Record)));
    mpEntries = static_cast<Entry*>(std::calloc(count, sizeof(Entry)));
    if (mpRecords == nullptr || mpEntries == nullptr) {
        std::free(mpRecords);
        std::free(mpEntries);
        mpRecords = nullptr;
        mpEntries = nullptr;
        return;
    }
    mCount = count;
}

cPrimTagManager::~cPrimTagManager() {
    std::free(mpRecords);
    std::free(mpEntries);
}

void cPrimTagManager::distribute(cPrim* const* batches, u32 n) {
    if (n == 0) return;
    const u32 share = mCount / n;
    for (u32 i = 0; i < n; ++i) {
        cPrimTagList* list = batches[i]->mpTagList;
        if (list == nullptr) continue;
        list->setShare(mpRecords != nullptr ? mpRecords + size_t(i) * share : nullptr,
                       mpEntries != nullptr ? mpEntries + size_t(i) * share : nullptr, share);
        list->reset();
    }
}

cPrimBufferManager::cPrimBufferManager(u32 size) {
    mpBase = static_cast<u8*>(::operator new(size, std::align_val_t(16), std::nothrow));
    mpCurrent = mpBase;
    mTotalSize = mpBase != nullptr ? size : 0;
}

cPrimBufferManager::~cPrimBufferManager() {
    if (mpBase != nullptr) ::operator delete(mpBase, std::align_val_t(16));
}

void cPrimBufferManager::registerProperties(ZtPropertyList* list) {
    cPrimObj::registerProperties(list);
    list->addProperty(ZtProperty::member("mTotalSize", PROPERTY_U32, this, &mTotalSize));
}

u32 cPrimBufferManager::grant(u32 wanted, u8** block) {
    *block = nullptr;
    if (mpBase == nullptr || mUsed >= mTotalSize) return 0;
    const u32 left = mTotalSize - mUsed;
    const u32 granted = wanted < left ? wanted : left;
    if (granted == 0) return 0;
    *block = mpCurrent;
    mpCurrent += granted;
    mUsed += granted;
    return granted;
}

cPrimTexHandleManager::cPrimTexHandleManager(u32 capacity) {
    mpTable = static_cast<TexEntry*>(std::calloc(capacity, sizeof(TexEntry)));
    mTextureMax = mpTable != nullptr ? capacity : 0;
    mCount = 1;
}

cPrimTexHandleManager::~cPrimTexHandleManager() { std::free(mpTable); }

void cPrimTexHandleManager::registerProperties(ZtPropertyList* list) {
    cPrimObj::registerProperties(list);
    list->addProperty(ZtProperty::member("mTextureMax", PROPERTY_U32, this, &mTextureMax));
}

u32 cPrimTexHandleManager::grant(u32 wanted, TexEntry** first, u32* firstHandle) {
    *first = nullptr;
    *firstHandle = 0;
    // A handle must fit the record's 10-bit field: 1024 would read as 0.
    const u32 limit = mTextureMax < TEX_HANDLE_LIMIT ? mTextureMax : TEX_HANDLE_LIMIT;
    if (mCount >= limit || wanted == 0) return 0;
    const u32 old = mCount;
    const u32 granted = wanted <= limit - old ? wanted : limit - old;
    *first = &mpTable[old];
    *firstHandle = old;
    mCount = old + wanted;
    return granted;
}

// ---------------------------------------------------------------------------
// Blend table

cBlendState::cBlendState()
    : mKey{0x805701C9, 0x0F09B1CA, 0xE74F31CB, 0x681181CC, 0x205221CD, 0x9861A1CE, 0x8150B1CF,
           0xFF7991D0, 0xE64881D1, 0x2FC8A1D2, 0xB52991D3, 0xBFD781D4, 0xB444C1E2, 0xCF0661E3,
           0xB444C1E2, 0xA81E51E4, 0x3E2921D5, 0x627FB1D6, 0x257FB1D7, 0x3DC9A1D8, 0x7AC9A1D9,
           0xC24951DA, 0x3D3771DB, 0xA50C01DC, 0x628161DD, 0xFABA11DE, 0xDB05D1DF, 0xCB4121E0,
           0x1CF1D1E1, 0x055981E5, 0xB29351E6, 0x055981E5, 0xED2541E7, 0x6CEB81E8} {}
