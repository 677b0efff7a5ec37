#include "collision/zone/sZone.h"

#include "collision/cGridEntry.h"
#include "collision/zone/cZoneLayout.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/rZone.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(sZone, cSystem, 0, 0);

sZone* sZone::sInstance = nullptr;

sZone::sZone()
    : mLiveLayoutNum(0),
      mLockAddLayout(true),
      mLockRemoveLayout(true),
      mLockAttachListener(false),
      mLockUpdateListener(false),
      mQueryCounter{} {
    mZoneLayoutArray.setAutoDelete(true);
    sInstance = this;
}

sZone::~sZone() {
    if (sInstance == this) sInstance = nullptr;
    clearLayouts();
    mLiveLayoutNum = 0;
}

void sZone::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mZoneLayoutArray", ZtProperty::TYPE_CLASS, this, &mZoneLayoutArray));
}

void sZone::reset() {
    clearLayouts();
    mLiveLayoutNum = 0;
}

void sZone::clearLayouts() { mZoneLayoutArray.clear(true); }

cZoneLayout* sZone::getLayout(u32 index) const { return static_cast<cZoneLayout*>(mZoneLayoutArray.get(index)); }

const cGridEntry* sZone::getLayoutRecord(const cZoneLayout* layout, const nZone::cLayoutElement* element) {
    if (layout == nullptr || element == nullptr) return nullptr;
    const rZone* resource = layout->mpNativeResource;
    if (resource == nullptr || resource->mGridEntryArray == nullptr) return nullptr;
    const u32 index = element->mIndex;
    if (resource->mSearchMode == rZone::SEARCH_LAYOUT_GRID && index >= resource->mLayoutElementNum) return nullptr;
    // The records carry their own count: an index past them has no record
    // in any search mode.
    if (index >= cGridEntry::getArrayCount(resource->mGridEntryArray)) return nullptr;
    return &resource->mGridEntryArray[index];
}

const cGridEntry* sZone::getGroupRecord(const cZoneLayout::cInGameGroupManager* groupManager,
                                        const nZone::cLayoutElement* element) {
    if (groupManager == nullptr || element == nullptr) return nullptr;
    const rZone::cGroupManager* group = groupManager->mpResourceGroupManager;
    if (group == nullptr || group->mGridEntryArray == nullptr) return nullptr;
    const u32 index = element->mIndexOfLayoutGroup;
    if (index >= group->mElementIndexNum || index >= cGridEntry::getArrayCount(group->mGridEntryArray)) return nullptr;
    return &group->mGridEntryArray[index];
}

bool sZone::lessPriority(const nZone::cLayoutElement* a, const nZone::cLayoutElement* b) {
    return a != nullptr && b != nullptr && a->mPriority < b->mPriority;
}

bool sZone::lessGroup(const nZone::cLayoutElement* a, const nZone::cLayoutElement* b) {
    return a != nullptr && b != nullptr && a->mGroupID < b->mGroupID;
}

bool sZone::lessPriorityInGroup(const nZone::cLayoutElement* a, const nZone::cLayoutElement* b) {
    return a != nullptr && b != nullptr && a->mGroupID == b->mGroupID && a->mPriority < b->mPriority;
}
