#pragma once
// Zone layout: the run-time form of one zone resource.
//
// A layout holds its layout elements, one group manager per element group
// of its resource (of the class its creator chose, derived from
// cZoneLayout::cInGameGroupManager), a contents pool and a world offset
// that is subtracted from query positions. It holds one reference to its
// resource and owns its elements and group managers, and its contents pool
// unless it shares the resource's.
//
// Elements whose shapes move at run time are dynamic: their boxes live in a
// dynamic tree (cDynamicBVHMaster), one per group manager in search mode 1
// and one per layout in search mode 2. Any thread may queue an element for
// the tree; the queues are flushed by the layout's per-frame update on the
// main thread while no query runs.

#include "collision/broadphase/cDynamicBVHCollision.h"
#include "collision/zone/rZone.h"
#include "framework/ZtArray.h"
#include "framework/ZtVector.h"

#include <atomic>
#include <mutex>

namespace nZone {
class cLayoutElement;
class cContentsPool;
class ShapeInfoBase;
} // namespace nZone

class cZoneLayout : public ZtObject {
    ZT_OBJECT(cZoneLayout)

public:
    static constexpr u32 NO_INDEX = 0x7FFFFFFFu;

    // The dynamic tree of a group manager or a layout and the queues of
    // elements waiting to enter, leave or refit it.
    class cDynamicBVHMaster : public ZtObject {
        ZT_OBJECT(cDynamicBVHMaster)

    public:
        // One queue per job-thread index; threads without one share the
        // last queue under a lock.
        static constexpr u32 THREAD_LIST_NUM = 16;
        static constexpr u32 LIST_NUM = THREAD_LIST_NUM + 1;

        cDynamicBVHMaster();
        ~cDynamicBVHMaster() override;
        cDynamicBVHMaster(const cDynamicBVHMaster&) = delete;
        cDynamicBVHMaster& operator=(const cDynamicBVHMaster&) = delete;

        void registerProperties(ZtPropertyList* list) override;

        // Queues the element in the calling thread's list.
        void request(nZone::cLayoutElement* element);
        // Applies every queued request in list order: non-dynamic elements
        // leave the tree and get their resource shape back, dynamic ones
        // enter it or refit their leaf. Main thread, no query running.
        void flush();
        // Forgets every queued request without applying it.
        void dropRequests();
        u32 getLeafNum() const { return mDynamicBVH.getLeafNum(); }
        u32 getPendingNum() const { return mPendingNum.load(std::memory_order_acquire); }

        cDynamicBVHCollision mDynamicBVH;
        std::atomic<u32> mPendingNum;
        // Not owning.
        ZtArray mPendingList[LIST_NUM];

    private:
        std::mutex mSharedListLock;
    };

    // The group manager of one element group of the resource.
    class cInGameGroupManager : public ZtObject {
        ZT_OBJECT(cInGameGroupManager)

    public:
        cInGameGroupManager();
        ~cInGameGroupManager() override;
        cInGameGroupManager(const cInGameGroupManager&) = delete;
        cInGameGroupManager& operator=(const cInGameGroupManager&) = delete;

        void registerProperties(ZtPropertyList* list) override;
        // Flushes the dynamic tree's queues.
        virtual void update();
        // Called once right after the group manager is created and linked.
        virtual void onCreated();

        // True without a tree or a resource group, else when the tree holds
        // at least as many leaves as the group has elements.
        bool isGridUsable() const;
        // Creates the tree on demand (a failure drops the request).
        void requestDynamicUpdate(nZone::cLayoutElement* element);
        nZone::cLayoutElement* getElementByGroupIndex(u32 i) const;
        void setElementsEnable(bool enable);
        // Deletes the tree with its queues.
        void destroyDynamicBvhMaster();
        // The tree as a query sees it: read atomically, since a job thread
        // may create it (first dynamic request) while others query.
        cDynamicBVHMaster* getDynamicBvhMaster() const;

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
        // Owned; created on demand (search mode 1).
        cDynamicBVHMaster* mpDynamicBvhMaster;
    };

    // A null class, or one that does not derive from cInGameGroupManager,
    // is replaced by cInGameGroupManager.
    explicit cZoneLayout(ZtDTI* groupManagerClass = nullptr);
    // Deletes an owned contents pool, releases the resource, then deletes
    // every group manager, the tree and every element.
    ~cZoneLayout() override;
    cZoneLayout(const cZoneLayout&) = delete;
    cZoneLayout& operator=(const cZoneLayout&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    ZtDTI* getGroupManagerClass() const { return mpGroupManagerClass; }

    // Takes the resource (a reference) and builds the layout from it; null
    // does nothing. The same resource rebuilds.
    void setResource(rZone* resource);
    u32 getSearchMode() const { return mpNativeResource != nullptr ? mpNativeResource->mSearchMode : 0; }

    u32 getElementNum() const { return mLayoutElementArray.getLength(); }
    nZone::cLayoutElement* getElement(u32 index) const;
    nZone::cLayoutElement* getElementByTable(u32 id) const;
    u32 getGroupManagerNum() const { return mGroupManagerArray.getLength(); }
    cInGameGroupManager* getGroupManager(s32 index) const;
    cInGameGroupManager* findGroupManager(s32 groupId) const;
    cInGameGroupManager* findGroupManagerOf(const nZone::cLayoutElement* element) const;
    nZone::cLayoutElement* findWholeWorldElement() const;
    nZone::cLayoutElement* findGroupWholeWorldElement(const cInGameGroupManager* groupManager) const;
    void setGroupElementsEnable(s32 groupIndex, bool enable);

    // Queues the element for the layout's tree (search mode 2).
    void requestDynamicUpdate(nZone::cLayoutElement* element);
    // The layout tree as a query sees it (read atomically, see above).
    cDynamicBVHMaster* getDynamicBvhMaster() const;
    // Queues the element where its search mode keeps dynamic elements: the
    // group manager at its mLayoutGroupIndex (mode 1) or the layout (mode 2).
    void requestElementUpdate(nZone::cLayoutElement* element);
    // Per-frame step: flushes the trees' queues.
    void update();
    void shiftWorld(const ZtVector3& offset, const ZtVector3& absolute);
    bool isGridUsable() const;

    // ---- Fields, in order ----

    // Index in the zone system's layout array; NO_INDEX until added.
    u32 mIndex;
    // Holds one reference.
    rZone* mpNativeResource;
    ZtVector3 mWorldOffset;
    // Owning array of nZone::cLayoutElement.
    ZtArray mLayoutElementArray;
    // Owned unless the resource shares its own pool.
    nZone::cContentsPool* mpContentsPool;
    ZtDTI* mpGroupManagerClass;
    // Owning array of group managers.
    ZtArray mGroupManagerArray;
    // Owned; created on demand (search mode 2). Queries running beside the
    // job that creates it read it through getDynamicBvhMaster.
    cDynamicBVHMaster* mpDynamicBvhMaster;
    bool mFlgEnableApplyOffset;
    bool mFlgOwnContentsPool;

private:
    void destroyGroupManagers();
    void destroyContentsPool();
};
