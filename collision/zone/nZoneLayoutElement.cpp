#include "collision/zone/nZoneLayoutElement.h"

#include "collision/zone/cZoneExtendObject.h"
#include "collision/zone/nZoneShapeInfo.h"

ZT_DEFINE_CLASS(nZone::cLayoutElement, ZtObject, 0, 0);

namespace nZone {

cLayoutElement::cLayoutElement()
    : mpOwner(nullptr),
      mPriority(PRIORITY_DEFAULT),
      mpShapeInfo(nullptr),
      mContentsPoolID(-1),
      mContentsGroupNo(-1),
      mIsEnable(true),
      mIsDynamic(false),
      mIsShapeBorrowed(false),
      mIndex(0),
      mLayoutGroupIndex(0),
      mIndexOfLayoutGroup(0),
      mpExtendObj(nullptr),
      mUniqueID(0xFFFFFFFFu),
      mGroupID(-1) {}

cLayoutElement::~cLayoutElement() {
    if (!mIsShapeBorrowed) delete mpShapeInfo;
    mpShapeInfo = nullptr;
    delete mpExtendObj;
    mpExtendObj = nullptr;
}

} // namespace nZone
