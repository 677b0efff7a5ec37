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

#include <mutex>

struct cGridEntry;
class cZoneListener;

namespace nZone {
class cLayoutElement;
}

class sZone : public cSystem {
    ZT_OBJECT(sZone)

public:
    // Slots 0-15: job threads (0 the main thread); 16 and up: other threads.
    static constexpr u32 QUERY_SLOT_NUM = 33;
    // The slot every thread without a job-thread index shares; queries in
    // it are serialised.
    static constexpr u32 SHARED_SLOT = 17;
    static constexpr u32 NO_LAYOUT = 0x7FFFFFFFu;

    sZone();
    // Clears the global pointer and destroys every layout.
    ~sZone() override;
    sZone(const sZone&) = delete;
    sZone& operator=(const sZone&) = delete;

    void registerProperties(ZtPropertyList* list) override;
    // Destroys every layout; no live layouts remain.
    void reset() override;
    // Per-frame update of every layout (flushes the dynamic trees' queues).
    void move() override;
    void registerToolProperties(ZtPropertyList* list) override;
    // Shifts every layout by the offset (no absolute position).
    void shiftWorld(const ZtVector3& offset, u32 argument) override;
    // Passes both to every layout.
    void shiftWorld(const ZtVector3& offset, const ZtVector3& absolute);

    // A new layout built from the resource, with group managers of the
    // class (cZoneLayout::cInGameGroupManager unless it derives from it);
    // its index, or NO_LAYOUT for a null resource or a failed allocation.
    u32 addLayout(rZone* resource, ZtDTI* groupManagerClass = nullptr);
    // Destroys the layout at the index; false for NO_LAYOUT, an index past
    // the array or an empty entry.
    bool removeLayout(u32 index);
    // Binds the listener to the layout at the index; false for a null
    // listener or no layout there (the listener keeps its state).
    bool attachListener(cZoneListener* listener, u32 index);
    void detachListener(cZoneListener* listener);
    // One query for the listener: true when the notification found hits. A
    // stale listener is detached and gets false.
    bool updateListener(cZoneListener* listener);

    // The query slot of the calling thread.
    static u32 getQuerySlot();
    // The hit list of a slot (as the last query in it left it).
    const ZtArray& getHitList(u32 slot) const { return mHitList[slot < QUERY_SLOT_NUM ? slot : SHARED_SLOT]; }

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

    // The state of one listener query, on the caller's stack.
    struct QueryContext;

private:
    static sZone* sInstance;
    // Serialises the queries of the shared slot.
    std::recursive_mutex mSharedSlotLock;
};
