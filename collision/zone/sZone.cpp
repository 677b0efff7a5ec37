#include "collision/zone/sZone.h"

#include "collision/cGridEntry.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/zone/cZoneLayout.h"
#include "collision/zone/cZoneListener.h"
#include "collision/zone/nZoneShapeInfo.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "runtime/sMain.h"

#include <atomic>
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

// ===========================================================================
// Layouts and listeners

void sZone::move() {
    for (u32 i = 0; i < mZoneLayoutArray.getLength(); ++i) {
        cZoneLayout* layout = getLayout(i);
        if (layout != nullptr) layout->update();
    }
}

void sZone::registerToolProperties(ZtPropertyList*) {}

void sZone::shiftWorld(const ZtVector3& offset, u32) { shiftWorld(offset, ZtVector3()); }

void sZone::shiftWorld(const ZtVector3& offset, const ZtVector3& absolute) {
    for (u32 i = 0; i < mZoneLayoutArray.getLength(); ++i) {
        cZoneLayout* layout = getLayout(i);
        if (layout != nullptr) layout->shiftWorld(offset, absolute);
    }
}

namespace {

// Takes the system lock when the switch is on and the system or the program
// is threaded; leaves it as it was taken.
class SwitchLock {
public:
    SwitchLock(sZone* system, bool on)
        : mpSystem(system), mTaken(on && (system->isLockEnabled() || cSystem::isThreading())) {
        if (mTaken) mpSystem->getLock().enter();
    }
    ~SwitchLock() {
        if (mTaken) mpSystem->getLock().leave();
    }
    SwitchLock(const SwitchLock&) = delete;
    SwitchLock& operator=(const SwitchLock&) = delete;

private:
    sZone* mpSystem;
    bool mTaken;
};

} // namespace

u32 sZone::addLayout(rZone* resource, ZtDTI* groupManagerClass) {
    if (resource == nullptr) return NO_LAYOUT;
    SwitchLock lock(this, mLockAddLayout);
    auto* layout = new cZoneLayout(groupManagerClass);
    if (layout == nullptr) return NO_LAYOUT;
    layout->setResource(resource);
    u32 index = NO_LAYOUT;
    for (u32 i = 0; i < mZoneLayoutArray.getLength(); ++i) {
        if (mZoneLayoutArray.get(i) == nullptr) {
            index = i;
            break;
        }
    }
    if (index == NO_LAYOUT) {
        if (!mZoneLayoutArray.push(layout)) {
            delete layout;
            return NO_LAYOUT;
        }
        index = mZoneLayoutArray.getLength() - 1;
    } else {
        mZoneLayoutArray.set(layout, index);
    }
    layout->mIndex = index;
    ++mLiveLayoutNum;
    return index;
}

bool sZone::removeLayout(u32 index) {
    if (index == NO_LAYOUT) return false;
    SwitchLock lock(this, mLockRemoveLayout);
    cZoneLayout* layout = getLayout(index);
    if (layout == nullptr) return false;
    mZoneLayoutArray.set(nullptr, index);
    delete layout;
    if (mLiveLayoutNum > 0) --mLiveLayoutNum;
    if (mLiveLayoutNum == 0) mZoneLayoutArray.clear(true);
    return true;
}

bool sZone::attachListener(cZoneListener* listener, u32 index) {
    if (listener == nullptr) return false;
    SwitchLock lock(this, mLockAttachListener);
    cZoneLayout* layout = index == NO_LAYOUT ? nullptr : getLayout(index);
    if (layout == nullptr) return false;
    listener->setZoneLayout(layout, layout->mIndex, index);
    return true;
}

void sZone::detachListener(cZoneListener* listener) {
    if (listener != nullptr) listener->resetZoneLayout();
}

u32 sZone::getQuerySlot() {
    const sMain* main = sMain::get();
    const s32 index = main != nullptr ? main->getJobThreadIndex() : -1;
    if (index >= 0 && index < 16) return u32(index);
    return SHARED_SLOT;
}

// ===========================================================================
// The search of one listener query

struct sZone::QueryContext {
    sZone* system;
    cZoneLayout* layout;
    cZoneListener* listener;
    u32 slot;
    ZtArray* hits;
    // The group manager being searched; null outside a per-group search.
    cZoneLayout::cInGameGroupManager* group = nullptr;
    // The listener's group manager when it belongs to this layout.
    cZoneLayout::cInGameGroupManager* listenerGroup = nullptr;
    ZtVector3 point;
    ZtGeomAABB bounds;

    bool ruleFilters() const { return listener->mPriorityRuleType == 0 || listener->mPriorityRuleType == 1; }

    // The pre-check of the priority filter: false for an element of lower
    // priority than the list's.
    bool passesPriority(const nZone::cLayoutElement* e) const {
        if (!ruleFilters() || hits->getLength() == 0) return true;
        return e->mPriority >= static_cast<const nZone::cLayoutElement*>(hits->get(0))->mPriority;
    }

    // Appends under the priority filter.
    void add(nZone::cLayoutElement* e) {
        if (ruleFilters() && hits->getLength() != 0) {
            const s32 top = static_cast<const nZone::cLayoutElement*>(hits->get(0))->mPriority;
            if (e->mPriority < top) return;
            if (e->mPriority > top) hits->resize(0);
        }
        hits->push(e);
    }

    bool passesType(const nZone::cLayoutElement* e) const {
        return listener->mTargetShapeType == cZoneListener::ANY_SHAPE ||
               e->mpShapeInfo->getType() == listener->mTargetShapeType;
    }

    // A candidate of a grid cell or of a tree.
    void testElement(nZone::cLayoutElement* e) {
        if (e == nullptr || !e->isEnable() || !passesPriority(e)) return;
        // Job threads may mark elements dynamic while this query runs.
        if (!std::atomic_ref<bool>(e->mIsDynamic).load(std::memory_order_relaxed)) {
            const cGridEntry* record = nullptr;
            if (group != nullptr) {
                record = sZone::getGroupRecord(group, e);
            } else {
                if (listenerGroup != nullptr) return;
                record = sZone::getLayoutRecord(layout, e);
            }
            if (record != nullptr) {
                const ZtAABB& b = bounds.mAABB;
                if (record->mMin[0] > b.maxpos.x || record->mMax[0] < b.minpos.x || record->mMin[1] > b.maxpos.y ||
                    record->mMax[1] < b.minpos.y || record->mMin[2] > b.maxpos.z || record->mMax[2] < b.minpos.z)
                    return;
            }
        }
        if (e->mpShapeInfo == nullptr || !passesType(e) || !e->mpShapeInfo->checkPoint(&point)) return;
        add(e);
    }

    static u32 leafHit(void* object, const ZtGeometry*, void* user, u32) {
        static_cast<QueryContext*>(object)->testElement(static_cast<nZone::cLayoutElement*>(user));
        return 0;
    }

    void searchTree(cZoneLayout::cDynamicBVHMaster* master) {
        if (master == nullptr) return;
        master->mDynamicBVH.query(&bounds, this, &leafHit, 0, false, s32(slot));
    }

    // Grid cell of the point; handled when the point lies in the grid.
    // Elements found in the tree are not tested again.
    bool searchGrid(const cGridCollision* grid, const rZone::cGroupManager* resourceGroup) {
        if (point.x < grid->mMin[0] || point.x > grid->mMax[0] || point.y < grid->mMin[1] ||
            point.y > grid->mMax[1] || point.z < grid->mMin[2] || point.z > grid->mMax[2])
            return false;
        if (grid->mNx == 0 || grid->mNz == 0) return false;
        s64 cx = s64((point.x - grid->mOrigin[0]) * grid->mInvCellSizeX);
        s64 cz = s64((point.z - grid->mOrigin[2]) * grid->mInvCellSizeZ);
        if (cx >= grid->mNx) cx = grid->mNx - 1;
        if (cz >= grid->mNz) cz = grid->mNz - 1;
        if (cx < 0 || cz < 0) return false;
        const u32 cell = u32(cx) + u32(grid->mNx) * u32(cz);
        const u32 num = grid->getCellEntryNum(cell);
        for (u32 i = 0; i < num; ++i) {
            u32 index = grid->getCellEntry(cell, i);
            if (resourceGroup != nullptr) {
                const s32 mapped = resourceGroup->getElementIndex(index);
                if (mapped < 0) continue;
                index = u32(mapped);
            }
            nZone::cLayoutElement* e = layout->getElement(index);
            if (e != nullptr && e->mpBvhLeaf != nullptr) continue;
            testElement(e);
        }
        return true;
    }

    bool notify() {
        const bool any = hits->getLength() != 0;
        if (!listener->mFlgCallNotified) return any;
        const u32 counter = system->mQueryCounter[slot];
        for (u32 i = 0; i < hits->getLength(); ++i) {
            auto* e = static_cast<nZone::cLayoutElement*>(hits->get(i));
            if (e == nullptr) continue;
            if (listener->mFlgCallOnePerContentsGroup) {
                nZone::cContentsPool::cContentsList* list = e->getContentsList();
                if (list != nullptr) {
                    if (list->mNotifyStamp[slot] == counter) continue;
                    list->mNotifyStamp[slot] = counter;
                }
            }
            listener->notified(e);
        }
        return any;
    }

    static bool lessGroupOrder(ZtObject* a, ZtObject* b, void*) {
        const auto* x = static_cast<nZone::cLayoutElement*>(a);
        const auto* y = static_cast<nZone::cLayoutElement*>(b);
        return x->mGroupID < y->mGroupID || (x->mGroupID == y->mGroupID && x->mPriority <= y->mPriority);
    }

    static bool lessPriorityOrder(ZtObject* a, ZtObject* b, void*) {
        return static_cast<nZone::cLayoutElement*>(a)->mPriority <= static_cast<nZone::cLayoutElement*>(b)->mPriority;
    }

    // Rule 0: by group, highest first; within a group only its highest
    // priority.
    void orderRule0() {
        hits->sort(&lessGroupOrder, nullptr);
        u32 kept = 0;
        for (u32 i = 0; i < hits->getLength(); ++i) {
            auto* e = static_cast<nZone::cLayoutElement*>(hits->get(i));
            auto* first = kept == 0 ? nullptr : static_cast<nZone::cLayoutElement*>(hits->get(kept - 1));
            if (first != nullptr && first->mGroupID == e->mGroupID && first->mPriority > e->mPriority) continue;
            hits->set(e, kept++);
        }
        hits->resize(kept);
    }

    bool wholeWorldWanted() const {
        return listener->mTargetShapeType == cZoneListener::ANY_SHAPE ||
               listener->mTargetShapeType == nZone::ShapeInfoBase::TYPE_GLOBAL;
    }

    bool searchGroup(cZoneLayout::cInGameGroupManager* g) {
        group = g;
        const u32 rule = listener->mPriorityRuleType;
        if (rule == 0) hits->resize(0);
        searchTree(g->getDynamicBvhMaster());
        const rZone::cGroupManager* resourceGroup = g->mpResourceGroupManager;
        bool handled = false;
        if (resourceGroup != nullptr && resourceGroup->mpGrid != nullptr)
            handled = searchGrid(resourceGroup->mpGrid, resourceGroup);
        if (!handled && wholeWorldWanted()) {
            nZone::cLayoutElement* e = layout->findGroupWholeWorldElement(g);
            if (e != nullptr && passesPriority(e)) add(e);
        }
        group = nullptr;
        return rule == 0 ? notify() : false;
    }

    bool searchGroups() {
        bool result = false;
        if (listenerGroup != nullptr) {
            result = searchGroup(listenerGroup);
        } else {
            for (u32 i = 0; i < layout->getGroupManagerNum(); ++i) {
                cZoneLayout::cInGameGroupManager* g = layout->getGroupManager(s32(i));
                if (g != nullptr) result = searchGroup(g) || result;
            }
        }
        if (listener->mPriorityRuleType != 0) {
            if (listener->mPriorityRuleType > 2) return result;
            result = notify() || result;
        }
        return result;
    }

    bool searchLayout() {
        const rZone* resource = layout->mpNativeResource;
        searchTree(layout->getDynamicBvhMaster());
        bool handled = false;
        if (resource != nullptr && resource->mpGrid != nullptr) handled = searchGrid(resource->mpGrid, nullptr);
        if (!handled && wholeWorldWanted()) {
            nZone::cLayoutElement* e = layout->findWholeWorldElement();
            if (e != nullptr && passesPriority(e)) add(e);
        }
        return finish();
    }

    bool scan() {
        s32 groupKey = 0;
        const bool restricted = listenerGroup != nullptr && listenerGroup->mpResourceGroupManager != nullptr;
        if (restricted) groupKey = listenerGroup->mpResourceGroupManager->mGroupKey;
        for (u32 i = 0; i < layout->getElementNum(); ++i) {
            nZone::cLayoutElement* e = layout->getElement(i);
            if (e == nullptr || (restricted && e->mGroupID != groupKey) || !e->isEnable() || !passesPriority(e) ||
                e->mpShapeInfo == nullptr || !passesType(e))
                continue;
            if (e->mpShapeInfo->checkPoint(&point)) add(e);
        }
        return finish();
    }

    bool finish() {
        switch (listener->mPriorityRuleType) {
        case 0: orderRule0(); break;
        case 1: hits->sort(&lessPriorityOrder, nullptr); break;
        case 2: break;
        default: return false;
        }
        return notify();
    }

    bool run() {
        ZtVector3 position;
        listener->getPosition(&position);
        point = position - layout->mWorldOffset;
        bounds.mAABB.minpos = point - ZtVector3(1.f, 1.f, 1.f);
        bounds.mAABB.maxpos = point + ZtVector3(1.f, 1.f, 1.f);
        hits->resize(0);
        ++system->mQueryCounter[slot];
        if (listener->mpGroupManager != nullptr &&
            listener->mpGroupManager->isKindOf(&cZoneLayout::cInGameGroupManager::DTI)) {
            auto* g = static_cast<cZoneLayout::cInGameGroupManager*>(listener->mpGroupManager);
            if (g->mpSystemOwner == layout) listenerGroup = g;
        }
        switch (layout->getSearchMode()) {
        case rZone::SEARCH_GROUP_GRID: return searchGroups();
        case rZone::SEARCH_LAYOUT_GRID: return searchLayout();
        default: return scan();
        }
    }
};

bool sZone::updateListener(cZoneListener* listener) {
    if (listener == nullptr || listener->mpZoneLayout == nullptr) return false;
    SwitchLock lock(this, mLockUpdateListener);
    cZoneLayout* layout = listener->mpZoneLayout;
    if (listener->mTargetZoneLayoutIndex >= mZoneLayoutArray.getLength() ||
        getLayout(listener->mTargetZoneLayoutIndex) != layout || layout->mIndex != listener->mZoneLayoutHandle) {
        detachListener(listener);
        return false;
    }
    const u32 slot = getQuerySlot();
    std::unique_lock<std::recursive_mutex> shared(mSharedSlotLock, std::defer_lock);
    if (slot == SHARED_SLOT) shared.lock();
    QueryContext query{this, layout, listener, slot, &mHitList[slot]};
    return query.run();
}
