#include "collision/zone/cZoneLayout.h"

ZT_DEFINE_CLASS(cZoneLayout, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cZoneLayout::cInGameGroupManager, ZtObject, 0, 0);

// ---------------------------------------------------------------------------
// cZoneLayout::cInGameGroupManager

cZoneLayout::cInGameGroupManager::cInGameGroupManager()
    : mIndex(NO_INDEX), mpUserOwner(nullptr), mpSystemOwner(nullptr), mpResourceGroupManager(nullptr),
      mFlgEnable(true) {}

cZoneLayout::cInGameGroupManager::~cInGameGroupManager() = default;

// ---------------------------------------------------------------------------
// cZoneLayout

cZoneLayout::cZoneLayout(ZtDTI* groupManagerClass)
    : mIndex(NO_INDEX),
      mpNativeResource(nullptr),
      mWorldOffset{},
      mpGroupManagerClass(&cInGameGroupManager::DTI),
      mFlgEnableApplyOffset(false) {
    if (groupManagerClass != nullptr && groupManagerClass->isKindOf(&cInGameGroupManager::DTI))
        mpGroupManagerClass = groupManagerClass;
    mLayoutElementArray.setAutoDelete(true);
    mGroupManagerArray.setAutoDelete(true);
}

cZoneLayout::~cZoneLayout() {
    if (mpNativeResource != nullptr) mpNativeResource->release();
    mpNativeResource = nullptr;
    mGroupManagerArray.clear(true);
    mLayoutElementArray.clear(true);
}
