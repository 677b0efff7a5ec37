#include "collision/zone/cZoneLayout.h"

#include "collision/zone/cZoneContents.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/nZoneShapeInfo.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sMain.h"

ZT_DEFINE_CLASS(cZoneLayout, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cZoneLayout::cInGameGroupManager, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cZoneLayout::cDynamicBVHMaster, ZtObject, 0, 0);

namespace {

// The master at `slot`, made on first use; threads that ask at once agree
// on one master.
cZoneLayout::cDynamicBVHMaster* masterOf(cZoneLayout::cDynamicBVHMaster*& slot) {
    std::atomic_ref<cZoneLayout::cDynamicBVHMaster*> ref(slot);
    cZoneLayout::cDynamicBVHMaster* master = ref.load(std::memory_order_acquire);
    if (master != nullptr) return master;
    auto* fresh = new cZoneLayout::cDynamicBVHMaster();
    if (fresh == nullptr) return nullptr;
    if (ref.compare_exchange_strong(master, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return master;
}

// The master at `slot` as it stands, pairing with masterOf's publication.
cZoneLayout::cDynamicBVHMaster* loadMaster(cZoneLayout::cDynamicBVHMaster* const& slot) {
    return std::atomic_ref<cZoneLayout::cDynamicBVHMaster*>(const_cast<cZoneLayout::cDynamicBVHMaster*&>(slot))
        .load(std::memory_order_acquire);
}

// The queue of the calling thread: its job-thread index, or the shared one.
u32 callerList() {
    const sMain* main = sMain::get();
    const s32 index = main != nullptr ? main->getJobThreadIndex() : -1;
    if (index < 0 || u32(index) >= cZoneLayout::cDynamicBVHMaster::THREAD_LIST_NUM)
        return cZoneLayout::cDynamicBVHMaster::THREAD_LIST_NUM;
    return u32(index);
}

} // namespace

// ---------------------------------------------------------------------------
// cZoneLayout::cDynamicBVHMaster

cZoneLayout::cDynamicBVHMaster::cDynamicBVHMaster() : mPendingNum(0) {}

cZoneLayout::cDynamicBVHMaster::~cDynamicBVHMaster() {
    // The queues do not own their elements (clear would delete them).
    for (ZtArray& list : mPendingList) list.resize(0);
    mDynamicBVH.clear();
}

void cZoneLayout::cDynamicBVHMaster::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mDynamicBVH", ZtProperty::TYPE_CLASS, this, &mDynamicBVH));
}

void cZoneLayout::cDynamicBVHMaster::request(nZone::cLayoutElement* element) {
    if (element == nullptr) return;
    const u32 list = callerList();
    if (list == THREAD_LIST_NUM) {
        std::lock_guard<std::mutex> guard(mSharedListLock);
        if (!mPendingList[list].push(element)) return;
    } else if (!mPendingList[list].push(element)) {
        return;
    }
    mPendingNum.fetch_add(1, std::memory_order_acq_rel);
}

void cZoneLayout::cDynamicBVHMaster::flush() {
    if (mPendingNum.load(std::memory_order_acquire) == 0) return;
    for (ZtArray& list : mPendingList) {
        for (u32 i = 0; i < list.getLength(); ++i) {
            auto* element = static_cast<nZone::cLayoutElement*>(list.get(i));
            if (element == nullptr) continue;
            auto* leaf = static_cast<cDynamicBVHCollision::Node*>(element->mpBvhLeaf);
            if (!element->mIsDynamic) {
                if (leaf != nullptr) mDynamicBVH.remove(leaf);
                element->mpBvhLeaf = nullptr;
                element->resetShape();
            } else if (element->mpShapeInfo != nullptr) {
                ZtAABB box;
                element->mpShapeInfo->getAABB(&box);
                if (leaf == nullptr) element->mpBvhLeaf = mDynamicBVH.insert(&box, element);
                else mDynamicBVH.update(&box, leaf, 2);
            }
        }
        // Keep the storage for the next frame.
        list.resize(0);
    }
    mPendingNum.store(0, std::memory_order_release);
}

void cZoneLayout::cDynamicBVHMaster::dropRequests() {
    for (ZtArray& list : mPendingList) list.resize(0);
    mPendingNum.store(0, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// cZoneLayout::cInGameGroupManager

cZoneLayout::cInGameGroupManager::cInGameGroupManager()
    : mIndex(NO_INDEX),
      mpUserOwner(nullptr),
      mpSystemOwner(nullptr),
      mpResourceGroupManager(nullptr),
      mFlgEnable(true),
      mpDynamicBvhMaster(nullptr) {}

cZoneLayout::cInGameGroupManager::~cInGameGroupManager() { destroyDynamicBvhMaster(); }

void cZoneLayout::cInGameGroupManager::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mIndex", P::TYPE_U32, this, &mIndex));
    list->addProperty(P::member("mFlgEnable", P::TYPE_BOOL, this, &mFlgEnable));
    list->addProperty(P::member("mpUserOwner", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpUserOwner));
    list->addProperty(P::member("mpSystemOwner", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpSystemOwner));
    list->addProperty(P::member("mpResourceGroupManager", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this,
                                &mpResourceGroupManager));
    list->addProperty(
        P::member("mpDynamicBvhMaster", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpDynamicBvhMaster));
}

void cZoneLayout::cInGameGroupManager::update() {
    if (mpDynamicBvhMaster != nullptr) mpDynamicBvhMaster->flush();
}

void cZoneLayout::cInGameGroupManager::onCreated() {}

bool cZoneLayout::cInGameGroupManager::isGridUsable() const {
    if (mpDynamicBvhMaster == nullptr || mpResourceGroupManager == nullptr) return true;
    return mpDynamicBvhMaster->getLeafNum() >= mpResourceGroupManager->mElementIndexNum;
}

void cZoneLayout::cInGameGroupManager::requestDynamicUpdate(nZone::cLayoutElement* element) {
    if (cDynamicBVHMaster* master = masterOf(mpDynamicBvhMaster)) master->request(element);
}

cZoneLayout::cDynamicBVHMaster* cZoneLayout::cInGameGroupManager::getDynamicBvhMaster() const {
    return loadMaster(mpDynamicBvhMaster);
}

void cZoneLayout::cInGameGroupManager::destroyDynamicBvhMaster() {
    delete mpDynamicBvhMaster;
    mpDynamicBvhMaster = nullptr;
}

nZone::cLayoutElement* cZoneLayout::cInGameGroupManager::getElementByGroupIndex(u32 i) const {
    if (mpSystemOwner == nullptr || mpResourceGroupManager == nullptr) return nullptr;
    const s32 index = mpResourceGroupManager->getElementIndex(i);
    return index < 0 ? nullptr : mpSystemOwner->getElement(u32(index));
}

void cZoneLayout::cInGameGroupManager::setElementsEnable(bool enable) {
    if (mpSystemOwner != nullptr && mIndex != NO_INDEX) mpSystemOwner->setGroupElementsEnable(s32(mIndex), enable);
}

// ---------------------------------------------------------------------------
// cZoneLayout

cZoneLayout::cZoneLayout(ZtDTI* groupManagerClass)
    : mIndex(NO_INDEX),
      mpNativeResource(nullptr),
      mWorldOffset{},
      mpContentsPool(nullptr),
      mpGroupManagerClass(&cInGameGroupManager::DTI),
      mpDynamicBvhMaster(nullptr),
      mFlgEnableApplyOffset(false),
      mFlgOwnContentsPool(false) {
    if (groupManagerClass != nullptr && groupManagerClass->isKindOf(&cInGameGroupManager::DTI))
        mpGroupManagerClass = groupManagerClass;
    mLayoutElementArray.setAutoDelete(true);
    mGroupManagerArray.setAutoDelete(true);
}

cZoneLayout::~cZoneLayout() {
    destroyContentsPool();
    if (mpNativeResource != nullptr) mpNativeResource->release();
    mpNativeResource = nullptr;
    destroyGroupManagers();
    delete mpDynamicBvhMaster;
    mpDynamicBvhMaster = nullptr;
    mLayoutElementArray.clear(true);
}

void cZoneLayout::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mIndex", P::TYPE_U32, this, &mIndex));
    list->addProperty(P::member("mHandle", P::TYPE_U32 | P::FLAG_NOT_SERIALIZED, this, &mIndex));
    list->addProperty(ZtProperty(this, "mpNativeResource", "resource", &mpNativeResource, 0, 0));
    list->addProperty(P::member("mpContentsPool", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpContentsPool));
    list->addProperty(P::member("mLayoutElementArray", P::TYPE_CLASS, this, &mLayoutElementArray));
    list->addProperty(P::member("mGroupManagerArray", P::TYPE_CLASS, this, &mGroupManagerArray));
    list->addProperty(P::member("mWorldOffset", P::TYPE_VECTOR3, this, &mWorldOffset));
    list->addProperty(P::member("mFlgEnableApplyOffset", P::TYPE_BOOL, this, &mFlgEnableApplyOffset));
}

void cZoneLayout::destroyGroupManagers() {
    mGroupManagerArray.clear(true);
}

void cZoneLayout::destroyContentsPool() {
    if (mFlgOwnContentsPool) delete mpContentsPool;
    mpContentsPool = nullptr;
    mFlgOwnContentsPool = false;
}

void cZoneLayout::setResource(rZone* resource) {
    if (resource == nullptr) return;
    if (resource != mpNativeResource) {
        resource->addRef();
        if (mpNativeResource != nullptr) mpNativeResource->release();
        mpNativeResource = resource;
    }

    // The trees go with the group managers (and the surplus elements): no
    // element keeps a leaf of them and no queue keeps an element.
    for (u32 i = 0; i < mLayoutElementArray.getLength(); ++i) {
        auto* element = static_cast<nZone::cLayoutElement*>(mLayoutElementArray.get(i));
        if (element != nullptr) element->mpBvhLeaf = nullptr;
    }
    delete mpDynamicBvhMaster;
    mpDynamicBvhMaster = nullptr;
    destroyGroupManagers();

    // 1. Contents pool: the resource's own, or a private copy of it.
    if ((resource->mFlags & rZone::FLAG_SHARED_CONTENTS) != 0) {
        destroyContentsPool();
        mpContentsPool = &resource->mContentsPool;
    } else {
        if (!mFlgOwnContentsPool) {
            mpContentsPool = new nZone::cContentsPool();
            mFlgOwnContentsPool = mpContentsPool != nullptr;
        }
        if (mpContentsPool != nullptr) mpContentsPool->copyFrom(&resource->mContentsPool);
    }

    // 2. Group managers first, so that elements queued for their trees
    //    during the set-up find them.
    for (u32 g = 0; g < resource->mGroupManagerNum; ++g) {
        ZtObject* made = mpGroupManagerClass->newInstance();
        if (made == nullptr) continue;
        if (!made->isKindOf(&cInGameGroupManager::DTI)) {
            delete made;
            continue;
        }
        auto* manager = static_cast<cInGameGroupManager*>(made);
        manager->mpResourceGroupManager = &resource->mGroupManagerArray[g];
        manager->mIndex = g;
        manager->mpSystemOwner = this;
        manager->onCreated();
        if (!mGroupManagerArray.push(manager)) delete manager;
    }

    // 3. Elements.
    const u32 count = resource->mLayoutElementNum;
    mLayoutElementArray.resize(count);
    const bool borrow = (resource->mFlags & rZone::FLAG_SHARED_SHAPES) != 0;
    for (u32 i = 0; i < count && i < mLayoutElementArray.getLength(); ++i) {
        auto* element = static_cast<nZone::cLayoutElement*>(mLayoutElementArray.get(i));
        if (element == nullptr) {
            element = new nZone::cLayoutElement();
            if (element == nullptr) continue;
            element->mpOwner = this;
            mLayoutElementArray.set(element, i);
        }
        element->setup(i, &resource->mLayoutElementArray[i], mpContentsPool, borrow);
    }
}

nZone::cLayoutElement* cZoneLayout::getElement(u32 index) const {
    return static_cast<nZone::cLayoutElement*>(mLayoutElementArray.get(index));
}

nZone::cLayoutElement* cZoneLayout::getElementByTable(u32 id) const {
    if (mpNativeResource == nullptr) return nullptr;
    const s32 index = mpNativeResource->getElementIndex(id);
    return index < 0 ? nullptr : getElement(u32(index));
}

cZoneLayout::cInGameGroupManager* cZoneLayout::getGroupManager(s32 index) const {
    return index < 0 ? nullptr : static_cast<cInGameGroupManager*>(mGroupManagerArray.get(u32(index)));
}

cZoneLayout::cInGameGroupManager* cZoneLayout::findGroupManager(s32 groupId) const {
    for (u32 i = 0; i < mGroupManagerArray.getLength(); ++i) {
        auto* manager = static_cast<cInGameGroupManager*>(mGroupManagerArray.get(i));
        if (manager != nullptr && manager->mpResourceGroupManager != nullptr &&
            manager->mpResourceGroupManager->mGroupKey == groupId)
            return manager;
    }
    return nullptr;
}

cZoneLayout::cInGameGroupManager* cZoneLayout::findGroupManagerOf(const nZone::cLayoutElement* element) const {
    return element != nullptr ? findGroupManager(element->mGroupID) : nullptr;
}

nZone::cLayoutElement* cZoneLayout::findWholeWorldElement() const {
    for (u32 i = 0; i < mLayoutElementArray.getLength(); ++i) {
        nZone::cLayoutElement* e = getElement(i);
        if (e != nullptr && e->isEnable() && e->mpShapeInfo != nullptr &&
            e->mpShapeInfo->getDTI()->getId() == nZone::ShapeInfoGlobal::DTI.getId())
            return e;
    }
    return nullptr;
}

nZone::cLayoutElement* cZoneLayout::findGroupWholeWorldElement(const cInGameGroupManager* groupManager) const {
    if (groupManager == nullptr || groupManager->mpResourceGroupManager == nullptr) return nullptr;
    const rZone::cGroupManager* group = groupManager->mpResourceGroupManager;
    for (u32 i = 0; i < group->mSubElementIndexNum; ++i) {
        const s32 index = group->getSubElementIndex(i);
        nZone::cLayoutElement* e = index < 0 ? nullptr : getElement(u32(index));
        if (e != nullptr && e->isEnable()) return e;
    }
    return nullptr;
}

void cZoneLayout::setGroupElementsEnable(s32 groupIndex, bool enable) {
    const cInGameGroupManager* manager = getGroupManager(groupIndex);
    if (manager == nullptr || manager->mpResourceGroupManager == nullptr) return;
    const rZone::cGroupManager* group = manager->mpResourceGroupManager;
    for (u32 i = 0; i < group->mElementIndexNum; ++i) {
        const s32 index = group->getElementIndex(i);
        nZone::cLayoutElement* e = index < 0 ? nullptr : getElement(u32(index));
        if (e != nullptr) e->setEnable(enable);
    }
}

void cZoneLayout::requestDynamicUpdate(nZone::cLayoutElement* element) {
    if (cDynamicBVHMaster* master = masterOf(mpDynamicBvhMaster)) master->request(element);
}

cZoneLayout::cDynamicBVHMaster* cZoneLayout::getDynamicBvhMaster() const { return loadMaster(mpDynamicBvhMaster); }

void cZoneLayout::requestElementUpdate(nZone::cLayoutElement* element) {
    if (element == nullptr) return;
    const u32 mode = getSearchMode();
    if (mode == rZone::SEARCH_GROUP_GRID) {
        cInGameGroupManager* manager = getGroupManager(s32(element->mLayoutGroupIndex));
        if (manager != nullptr) manager->requestDynamicUpdate(element);
    } else if (mode == rZone::SEARCH_LAYOUT_GRID) {
        requestDynamicUpdate(element);
    }
}

void cZoneLayout::update() {
    const u32 mode = getSearchMode();
    if (mode == rZone::SEARCH_GROUP_GRID) {
        for (u32 i = 0; i < mGroupManagerArray.getLength(); ++i) {
            auto* manager = static_cast<cInGameGroupManager*>(mGroupManagerArray.get(i));
            if (manager != nullptr) manager->update();
        }
    } else if (mode == rZone::SEARCH_LAYOUT_GRID) {
        if (mpDynamicBvhMaster != nullptr) mpDynamicBvhMaster->flush();
    }
}

void cZoneLayout::shiftWorld(const ZtVector3& offset, const ZtVector3& absolute) {
    mFlgEnableApplyOffset = true;
    if (absolute.x == 0.f && absolute.y == 0.f && absolute.z == 0.f) mWorldOffset = mWorldOffset + offset;
    else mWorldOffset = ZtVector3(absolute.x, absolute.y, absolute.z);
}

bool cZoneLayout::isGridUsable() const {
    const u32 mode = getSearchMode();
    if (mode == rZone::SEARCH_GROUP_GRID) {
        for (u32 i = 0; i < mGroupManagerArray.getLength(); ++i) {
            auto* manager = static_cast<cInGameGroupManager*>(mGroupManagerArray.get(i));
            if (manager != nullptr && !manager->isGridUsable()) return false;
        }
        return true;
    }
    if (mode == rZone::SEARCH_LAYOUT_GRID) {
        return mpDynamicBvhMaster == nullptr || mpNativeResource == nullptr ||
               mpDynamicBvhMaster->getLeafNum() >= mpNativeResource->mLayoutElementNum;
    }
    return true;
}
