#pragma once
// Zone system.
//
// sZone owns every zone layout of the running game. The index of a layout
// in mZoneLayoutArray is its layout index; a removed layout leaves a null
// entry that the next added layout reuses. Queries run on the main thread
// and on job threads at once, each in its own query slot with its own hit
// list and query counter.
//
// The search checks an element's stored box (a grid entry record of the
// resource) before its exact shape; getLayoutRecord and getGroupRecord find
// that record, and the ordering predicates sort the hit lists by group and
// priority.

#include "collision/zone/cZoneLayout.h"
#include "framework/ZtArray.h"
#include "runtime/cSystem.h"

struct cGridEntry;

namespace nZone {
class cLayoutElement;
}

class sZone : public cSystem {
    ZT_OBJECT(sZone)

public:
    // Slots 0-15: job threads (0 the main thread); 16 and up: other threads.
    static constexpr u32 QUERY_SLOT_NUM = 33;
    static constexpr u32 NO_LAYOUT = 0x7FFFFFFFu;

    sZone();
    // Clears the global pointer and destroys every layout.
    ~sZone() override;
    sZone(const sZone&) = delete;
    sZone& operator=(const sZone&) = delete;

    void registerProperties(ZtPropertyList* list) override;
    // Destroys every layout; no live layouts remain.
    void reset() override;

    // Destroys every non-null layout and frees the array storage (count and
    // capacity 0).
    void clearLayouts();

    // The stored box of `element` in `layout`'s resource: null without a
    // resource or without boxes, or when the element's mIndex lies past the
    // boxes (in search mode 2: past the resource's elements).
    static const cGridEntry* getLayoutRecord(const cZoneLayout* layout, const nZone::cLayoutElement* element);
    // The stored box of `element` in the resource group of `groupManager`:
    // null without a resource group or without boxes, or when the element's
    // mIndexOfLayoutGroup is not below the group's element count.
    static const cGridEntry* getGroupRecord(const cZoneLayout::cInGameGroupManager* groupManager,
                                            const nZone::cLayoutElement* element);

    // Orderings of the hit lists; each is false when either side is null.
    // a's mPriority below b's.
    static bool lessPriority(const nZone::cLayoutElement* a, const nZone::cLayoutElement* b);
    // a's mGroupID below b's.
    static bool lessGroup(const nZone::cLayoutElement* a, const nZone::cLayoutElement* b);
    // Same mGroupID and a's mPriority below b's.
    static bool lessPriorityInGroup(const nZone::cLayoutElement* a, const nZone::cLayoutElement* b);

    cZoneLayout* getLayout(u32 index) const;
    u32 getLiveLayoutNum() const { return mLiveLayoutNum; }

    static sZone* get() { return sInstance; }

    // ---- Fields, in order ----

    // Owning array of cZoneLayout; grows by 16 entries.
    ZtArray mZoneLayoutArray;
    // Number of non-null entries of mZoneLayoutArray.
    u32 mLiveLayoutNum;
    // One hit list (not owning) per query slot.
    ZtArray mHitList[QUERY_SLOT_NUM];
    // Lock switches: the operation takes the system lock when its switch is
    // on (and the system or the program is threaded).
    bool mLockAddLayout;
    bool mLockRemoveLayout;
    bool mLockAttachListener;
    bool mLockUpdateListener;
    // Incremented at the start of every query in the slot.
    u32 mQueryCounter[QUERY_SLOT_NUM];

private:
    static sZone* sInstance;
};
