#pragma once
// Zone layout element.
//
// The zones proper: each element of a zone layout has one zone shape, a
// priority, a group, an enable switch, a dynamic switch and a reference to a
// contents list. An element owns its shape unless it borrows the resource's
// shape, and owns its extension object.

#include "framework/ZtObject.h"

class cZoneLayout;
class cZoneExtendObject;

namespace nZone {

class ShapeInfoBase;

class cLayoutElement : public ZtObject {
    ZT_OBJECT(cLayoutElement)

public:
    static constexpr s32 PRIORITY_DEFAULT = 512;

    cLayoutElement();
    // Deletes the shape unless it is borrowed, and the extension object.
    ~cLayoutElement() override;
    cLayoutElement(const cLayoutElement&) = delete;
    cLayoutElement& operator=(const cLayoutElement&) = delete;

    // ---- Fields, in order ----

    cZoneLayout* mpOwner;
    s32 mPriority;
    ShapeInfoBase* mpShapeInfo;
    // Index of the element's contents list in the contents pool; -1: none.
    s32 mContentsPoolID;
    // Group number of the element's contents list ("GNo"); -1.
    s32 mContentsGroupNo;
    bool mIsEnable;
    bool mIsDynamic;
    // The shape belongs to the resource and is never deleted here.
    bool mIsShapeBorrowed;
    // Index of the element in its layout.
    u32 mIndex;
    // Index of the element's group manager in the layout.
    u32 mLayoutGroupIndex;
    // Index of the element inside its resource group.
    u32 mIndexOfLayoutGroup;
    cZoneExtendObject* mpExtendObj;
    u32 mUniqueID;
    s32 mGroupID;
};

} // namespace nZone
