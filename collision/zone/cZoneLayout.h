#pragma once
// Zone layout: the run-time form of one zone resource.
//
// A layout holds its layout elements, one group manager per element group
// of its resource (of the class its creator chose, derived from
// cZoneLayout::cInGameGroupManager) and a world offset that is subtracted
// from query positions. It holds one reference to its resource and owns its
// elements and group managers.

#include "framework/ZtArray.h"
#include "framework/ZtVector.h"

#include "collision/zone/rZone.h"

class cZoneLayout : public ZtObject {
    ZT_OBJECT(cZoneLayout)

public:
    static constexpr u32 NO_INDEX = 0x7FFFFFFFu;

    // The group manager of one element group of the resource.
    class cInGameGroupManager : public ZtObject {
        ZT_OBJECT(cInGameGroupManager)

    public:
        cInGameGroupManager();
        ~cInGameGroupManager() override;

        // Index of the group manager in its layout.
        u32 mIndex;
        // Set by the user of the layout, never read by the zone system.
        ZtObject* mpUserOwner;
        // The layout that created it.
        cZoneLayout* mpSystemOwner;
        // The resource group it stands for.
        rZone::cGroupManager* mpResourceGroupManager;
        // Elements of a disabled group manager are not enabled.
        bool mFlgEnable;
    };

    // A null class, or one that does not derive from cInGameGroupManager,
    // is replaced by cInGameGroupManager.
    explicit cZoneLayout(ZtDTI* groupManagerClass = nullptr);
    // Releases the resource, then deletes every group manager and element.
    ~cZoneLayout() override;
    cZoneLayout(const cZoneLayout&) = delete;
    cZoneLayout& operator=(const cZoneLayout&) = delete;

    ZtDTI* getGroupManagerClass() const { return mpGroupManagerClass; }

    // ---- Fields, in order ----

    // Index in the zone system's layout array; NO_INDEX until added.
    u32 mIndex;
    // Holds one reference.
    rZone* mpNativeResource;
    ZtVector3 mWorldOffset;
    // Owning array of nZone::cLayoutElement.
    ZtArray mLayoutElementArray;
    ZtDTI* mpGroupManagerClass;
    // Owning array of group managers.
    ZtArray mGroupManagerArray;
    bool mFlgEnableApplyOffset;
};
