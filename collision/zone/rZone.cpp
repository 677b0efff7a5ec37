#include "collision/zone/rZone.h"

#include "collision/cGridEntry.h"
#include "collision/cObjectBlock.h"
#include "collision/zone/nZoneLayoutElement.h"

#include <cstring>

ZT_DEFINE_CLASS(rZone, cResource, 0, 0);
ZT_DEFINE_CLASS(rZone::cGroupManager, ZtObject, 0, 0);

namespace {

ZtAllocator* allocatorOf(ZtDTI* record) { return ZtDTI::getAllocator(record); }

// A block of `count` 32-bit words (at least one) from the allocator of
// `record`, tagged with its class id; null when the size does not fit 32
// bits or the block cannot be had.
void* allocWords(ZtDTI* record, u32 count) {
    const u64 bytes = u64(count == 0 ? 1 : count) * sizeof(u32);
    if (bytes > 0xFFFFFFFFu) return nullptr;
    return allocatorOf(record)->alloc(u32(bytes), 16, record->getId());
}

// Resizes a u32 list to `count` entries (the first entries kept): equal
// counts change nothing, 0 frees the list.
bool resizeList(u32*& list, u32& num, u32 count) {
    if (count == num && (count == 0 || list != nullptr)) return true;
    ZtAllocator* allocator = allocatorOf(&rZone::cGroupManager::DTI);
    if (count == 0) {
        if (list != nullptr) ZtAllocator::freeTo(allocator, list);
        list = nullptr;
        num = 0;
        return true;
    }
    u32* fresh = static_cast<u32*>(allocWords(&rZone::cGroupManager::DTI, count));
    if (fresh == nullptr) return false;
    const u32 kept = list != nullptr ? (num < count ? num : count) : 0;
    if (kept != 0) std::memcpy(fresh, list, kept * sizeof(u32));
    if (kept < count) std::memset(fresh + kept, 0, (count - kept) * sizeof(u32));
    if (list != nullptr) ZtAllocator::freeTo(allocator, list);
    list = fresh;
    num = count;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// rZone::cGroupManager

rZone::cGroupManager::cGroupManager()
    : mUserValue(0),
      mGroupKey(-1),
      mElementIndexArray(nullptr),
      mElementIndexNum(0),
      mSubElementIndexArray(nullptr),
      mSubElementIndexNum(0),
      mSearchMode(0),
      mGridEntryArray(nullptr) {}

rZone::cGroupManager::~cGroupManager() {
    resizeList(mElementIndexArray, mElementIndexNum, 0);
    resizeList(mSubElementIndexArray, mSubElementIndexNum, 0);
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = nullptr;
}

s32 rZone::cGroupManager::getElementIndex(u32 i) const {
    return i < mElementIndexNum && mElementIndexArray != nullptr ? s32(mElementIndexArray[i]) : -1;
}

s32 rZone::cGroupManager::getSubElementIndex(u32 i) const {
    return i < mSubElementIndexNum && mSubElementIndexArray != nullptr ? s32(mSubElementIndexArray[i]) : -1;
}

bool rZone::cGroupManager::resizeElementIndexArray(u32 count) {
    return resizeList(mElementIndexArray, mElementIndexNum, count);
}

bool rZone::cGroupManager::resizeSubElementIndexArray(u32 count) {
    return resizeList(mSubElementIndexArray, mSubElementIndexNum, count);
}

// ---------------------------------------------------------------------------
// rZone

rZone::rZone()
    : mFlags(FLAGS_DEFAULT),
      mUserWord(0),
      mLayoutElementArray(nullptr),
      mLayoutElementNum(0),
      mElementIndexTable(nullptr),
      mElementIndexNum(0),
      mGroupManagerArray(nullptr),
      mGroupManagerNum(0),
      mSearchMode(0),
      mGridEntryArray(nullptr) {
    mAttr.store(ZONE_ATTR, std::memory_order_relaxed);
}

rZone::~rZone() { clear(); }

const char* rZone::getExtension() { return "zon"; }

void rZone::destroyLayoutElements() {
    cObjectBlock::destroy(allocatorOf(&nZone::cLayoutElement::DTI), mLayoutElementArray);
    mLayoutElementArray = nullptr;
    mLayoutElementNum = 0;
}

void rZone::destroyGroupManagers() {
    cObjectBlock::destroy(allocatorOf(&cGroupManager::DTI), mGroupManagerArray);
    mGroupManagerArray = nullptr;
    mGroupManagerNum = 0;
}

void rZone::clear() {
    destroyLayoutElements();
    if (mElementIndexTable != nullptr) ZtAllocator::freeTo(allocatorOf(&rZone::DTI), mElementIndexTable);
    mElementIndexTable = nullptr;
    mElementIndexNum = 0;
    destroyGroupManagers();
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = nullptr;
}

s32 rZone::getElementIndex(u32 id) const {
    return id < mElementIndexNum && mElementIndexTable != nullptr ? mElementIndexTable[id] : -1;
}

bool rZone::createLayoutElements(u32 count) {
    destroyLayoutElements();
    mLayoutElementArray = cObjectBlock::create<nZone::cLayoutElement>(allocatorOf(&nZone::cLayoutElement::DTI), count,
                                                                      nZone::cLayoutElement::DTI.getId());
    if (mLayoutElementArray == nullptr) return false;
    mLayoutElementNum = count;
    return true;
}

bool rZone::createGroupManagers(u32 count) {
    destroyGroupManagers();
    mGroupManagerArray = cObjectBlock::create<cGroupManager>(allocatorOf(&cGroupManager::DTI), count,
                                                             cGroupManager::DTI.getId());
    if (mGroupManagerArray == nullptr) return false;
    mGroupManagerNum = count;
    return true;
}

bool rZone::createGridEntries(u32 count) {
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = cGridEntry::createArray(count);
    return mGridEntryArray != nullptr;
}

bool rZone::resizeElementIndexTable(u32 count) {
    if (count == mElementIndexNum && mElementIndexTable != nullptr) {
        for (u32 i = 0; i < count; ++i) mElementIndexTable[i] = -1;
        return true;
    }
    s32* fresh = static_cast<s32*>(allocWords(&rZone::DTI, count));
    if (fresh == nullptr) return false;
    for (u32 i = 0; i < count; ++i) fresh[i] = -1;
    if (mElementIndexTable != nullptr) ZtAllocator::freeTo(allocatorOf(&rZone::DTI), mElementIndexTable);
    mElementIndexTable = fresh;
    mElementIndexNum = count;
    return true;
}
