#pragma once
// The unit manager.
//
// sUnit owns every registered unit through its move lines: up to 64 doubly
// linked lists of units that the per-frame passes walk in a chosen order. It
// also keeps 64 unit groups, lists of units built from 64-bit membership
// masks, that let whole kinds of units be skipped by the passes or drawn on
// their own by render features.
//
// Each frame the game's main system calls move (initialise new units, move
// active ones, retire killed ones), then moveMiddle, then moveAfter, and later
// draw. Lines marked parallel hand their units' move and moveAfter calls to
// the main system's job threads; the draw pass can record on all job threads
// at once, each into its own draw list.
//
// The render side (draw lists, the primitive batch, the camera's view number)
// and the model side (material caches) are reached through links that those
// systems fill at start-up; until then the draw pass finds nothing to draw
// and the cache release does nothing.

#include "runtime/cSystem.h"
#include "runtime/cUnit.h"

#include <atomic>

class cDraw;
struct ZtVector3;

class sUnit : public cSystem {
    ZT_OBJECT(sUnit)

public:
    static constexpr u32 MAX_LINES = 64;
    static constexpr u32 MAX_GROUPS = 64;
    // Entries of the group-update queue between two serves.
    static constexpr u32 GROUP_QUEUE_SIZE = 2048;
    // Group memberships over all units at once.
    static constexpr u32 GROUP_NODE_COUNT = 4096;
    // Draw lists of the parallel draw pass, one per job thread record.
    static constexpr u32 DRAW_LIST_COUNT = 16;

    // ---- Move line ----
    class MoveLine : public ZtObject {
        ZT_OBJECT(MoveLine)

    public:
        static constexpr u32 FLAG_PARALLEL = 1u << 0;
        static constexpr u32 FLAG_PAUSE = 1u << 1;
        static constexpr u32 FLAG_DRAW = 1u << 2;
        static constexpr u32 NUMBER_SHIFT = 3;
        static constexpr u32 NUMBER_MASK = 63u << NUMBER_SHIFT;
        static constexpr u32 CLEARED_MASK = 0x1Fu << 9; // bits 9-13

        MoveLine();
        ~MoveLine() override;
        void registerProperties(ZtPropertyList* list) override;

        bool getParallel() const { return (mFlags & FLAG_PARALLEL) != 0; }
        void setParallel(bool on) { setFlag(FLAG_PARALLEL, on); }
        bool getPause() const { return (mFlags & FLAG_PAUSE) != 0; }
        void setPause(bool on) { setFlag(FLAG_PAUSE, on); }
        bool getDraw() const { return (mFlags & FLAG_DRAW) != 0; }
        void setDraw(bool on) { setFlag(FLAG_DRAW, on); }
        // The line's own number (0-63), used by addUnit; 63 until set.
        u32 getNumber() const { return (mFlags & NUMBER_MASK) >> NUMBER_SHIFT; }
        void setNumber(u32 number) { mFlags = (mFlags & ~NUMBER_MASK) | ((number << NUMBER_SHIFT) & NUMBER_MASK); }
        u32 getFlags() const { return mFlags; }

        // The i-th unit from the head; null past the end.
        cUnit* getUnit(u32 i) const;
        u32 getUnitNum() const;
        // sUnit::add on the line's own number with the default groups;
        // nothing for null.
        void addUnit(cUnit* unit);

        cUnit* getTop() const { return mpTop; }
        cUnit* getBottom() const { return mpBottom; }

        const char* mName = nullptr;

    private:
        friend class sUnit;
        void setFlag(u32 bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

        u32 mFlags;
        cUnit* mpTop = nullptr;
        cUnit* mpBottom = nullptr;

    public:
        // The line's time scale.
        f32 mDeltaTime = 1.f;
    };

    // ---- Unit group ----
    class UnitGroup : public ZtObject {
        ZT_OBJECT(UnitGroup)

    public:
        struct Node {
            cUnit* unit;
            Node* next;
        };

        UnitGroup() = default;
        ~UnitGroup() override;

        // Members newest first.
        Node* getTop() const { return mpTop; }
        bool contains(const cUnit* unit) const;
        u32 getCount() const;

        const char* mName = nullptr;

    private:
        friend class sUnit;
        Node* mpTop = nullptr;
    };

    // ---- Links to the render and model systems ----

    // What the draw tests read of a draw list.
    struct DrawFilter {
        u32 viewNo = 0;       // current view number (8 bits)
        u32 drawModeMask = 0; // a unit is drawn when its mDrawMode shares a bit (16 bits)
        u32 filterMask = 0;   // (mDrawMode AND filterMask) must equal filterValue (16 bits each)
        u32 filterValue = 0;
    };
    struct RenderLink {
        // Reads the draw list's view number, draw-mode mask and filter pair.
        void (*readDrawFilter)(const cDraw* list, DrawFilter* out) = nullptr;
        // The camera system's current view number (the list's own when null).
        u32 (*getCurrentViewNo)() = nullptr;
        // Make and destroy the manager's per-thread draw lists.
        cDraw* (*newDrawList)() = nullptr;
        void (*deleteDrawList)(cDraw* list) = nullptr;
        // Prepare the first n lists as sub-lists of `list` / merge them back.
        void (*fork)(cDraw* list, u32 n, cDraw* const* lists) = nullptr;
        void (*join)(cDraw* list, cDraw* const* lists, u32 n) = nullptr;
        // The primitive system's batch around a draw pass (lists null, n 0 when serial).
        void (*beginBatch)(cDraw* list, cDraw* const* lists, u32 n, u32 flag) = nullptr;
        void (*endBatch)(cDraw* list, cDraw* const* lists, u32 n) = nullptr;
    };
    static RenderLink sRenderLink;

    struct ModelLink {
        // The drawable model class; units of it or a derived class hold
        // material caches.
        const ZtDTI* baseModel = nullptr;
        // Releases a model unit's cached per-draw material objects.
        void (*clearMaterialCache)(cUnit* model) = nullptr;
    };
    static ModelLink sModelLink;

    // ---- Construction ----

    // `lineNum` lines and `groupNum` groups in use (each at most 64).
    explicit sUnit(u32 lineNum = 32, u32 groupNum = 64);
    ~sUnit() override;

    static sUnit* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    // Deletes every unit and empties the groups and the queue.
    void reset() override;
    // Group updates, then moveLine over the move order.
    void move() override;
    void registerToolProperties(ZtPropertyList* list) override;
    void shiftWorld(const ZtVector3& offset, u32 argument) override;

    virtual void moveLine(u32 line);
    virtual void moveAfterLine(u32 line);
    virtual void moveAfter();
    virtual void moveMiddleLine(u32 line);
    virtual void moveMiddle();
    virtual void shiftWorldLine(const ZtVector3& offset, u32 line, u32 argument);
    // "Line0" ... "Line63"; "Undefined" out of range or for a null entry.
    virtual const char* getLineName(s32 line);
    virtual void draw(cDraw* list);
    // "SystemFilter" ...; "undefined" out of range.
    virtual const char* getGroupName(u32 group);
    // Empty; a derived manager that sets mbOverrideMove runs it in place of
    // the move passes.
    virtual void moveOverride();
    virtual void drawOverride(cDraw* list);

    // ---- Registration and groups ----

    // Appends the unit to a line and registers its groups (mask 0 = the
    // unit's default groups). False for null, a line not in use, or a unit
    // that is already in a line.
    bool add(u32 line, cUnit* unit, u32 maskLow = 0, u32 maskHigh = 0);
    // The same at the head of the line.
    bool addTop(u32 line, cUnit* unit, u32 maskLow = 0, u32 maskHigh = 0);
    // add with `model`'s groups (default groups when null).
    bool addSameGroup(u32 line, cUnit* unit, cUnit* model);
    // Unlinks a unit from its line and groups; its owner deletes it. False
    // for null or a unit in no line.
    bool remove(cUnit* unit);
    void setUnitGroup(cUnit* unit, u64 mask);
    void removeFromGroups(cUnit* unit);
    // Queues the unit for a default-group update (lock-free; job threads may
    // call it). The two further arguments are not used.
    void requestGroupUpdate(cUnit* unit, u32 = 0, u32 = 0);
    // Serves the queue.
    void updateGroups();
    u32 getUnitNum(u32 line);
    // Kills every unit of the line not already killed.
    void killLine(u32 line);
    bool isMoveGroup(const cUnit* unit) const {
        return unit != nullptr && (unit->mUnitGroup & ~mMoveGroupMask) == 0;
    }
    bool isDrawGroup(const cUnit* unit) const {
        return unit != nullptr && (unit->mUnitGroup & ~mDrawGroupMask) == 0;
    }

    // ---- Further walks ----

    // Draws the units of one group that pass the draw test.
    void drawGroup(cDraw* list, u32 group);
    using UnitFunction = void (cUnit::*)();
    // Calls fn on every keep-moving unit of the lines that run.
    void forEachUnit(UnitFunction fn);
    // Releases the material caches of every model unit.
    void releaseModelCaches();
    // Takes one command cache of this frame's budget; false when spent.
    bool takeCommandCache();

    // ---- Inspection ----

    u32 getLineNum() const { return mLineNum; }
    u32 getGroupNum() const { return mGroupNum; }
    // Null when the index is 64 or more.
    MoveLine* getLine(u32 line) { return line < MAX_LINES ? &mMoveLine[line] : nullptr; }
    UnitGroup* getGroup(u32 group) { return group < MAX_GROUPS ? &mUnitGroups[group] : nullptr; }
    u32 getGroupUpdateCount() const;
    // Requests refused because the queue was full (since construction).
    u32 getDroppedGroupUpdates() const { return mDroppedGroupUpdates.load(std::memory_order_relaxed); }
    u32 getFreeNodeCount() const;
    // Memberships refused because every node was in use (since construction).
    u32 getMissingNodes() const { return mMissingNodes; }
    s32 getCommandCacheBudget() const { return mCommandCache.load(std::memory_order_relaxed); }
    bool getCacheFlush() const { return mbCacheFlush; }
    void setCacheFlush(bool on) { mbCacheFlush = on; }
    cDraw* getDrawList(u32 i) const { return i < DRAW_LIST_COUNT ? mDrawLists[i] : nullptr; }

    // Name tables; the game may rename entries.
    static const char* sLineName[MAX_LINES];
    static const char* sGroupName[MAX_GROUPS];

    // ---- Reflected state and the owner's settings ----

    // Units with a group bit outside a mask are skipped by the move passes /
    // the line draw pass.
    u64 mMoveGroupMask = ~u64(0);
    u64 mDrawGroupMask = ~u64(0);
    // Orders in which the move passes and the parallel draw pass visit the
    // lines in use; entries outside the lines in use are passed over.
    u32 mMoveOrder[MAX_LINES];
    u32 mDrawOrder[MAX_LINES];
    s32 mCommandCacheMax = 125;
    bool mbOverrideMove = false;
    bool mbOverrideDraw = false;

protected:
    // True while the main system is paused with no pending step.
    static bool isSkipped();
    // Unlinks a unit from line `line` (lock held by the caller) and drops it
    // from the groups and the queue.
    void unlink(MoveLine& line, cUnit* unit);
    bool insert(u32 line, cUnit* unit, u64 mask, bool atHead);
    void dropFromQueue(const cUnit* unit);
    void initNodePool();
    // Makes the per-thread draw lists through the render link; false when
    // they cannot be had.
    bool prepareDrawLists();
    DrawFilter readDrawFilter(const cDraw* list) const;
    static bool passesDrawTest(cUnit* unit, const DrawFilter& filter, u32 viewBit);
    void drawSerial(cDraw* list, const DrawFilter& filter, u32 viewBit);
    void drawParallel(cDraw* list, const DrawFilter& filter, u32 viewBit, u32 n);

    std::atomic<s32> mGroupQueueCount{0};
    std::atomic<cUnit*>* mpGroupQueue = nullptr;
    std::atomic<u32> mDroppedGroupUpdates{0};
    UnitGroup::Node* mpNodePool = nullptr;
    UnitGroup::Node* mpFreeNode = nullptr;
    u32 mMissingNodes = 0;
    MoveLine mMoveLine[MAX_LINES];
    u32 mLineNum = 0;
    UnitGroup mUnitGroups[MAX_GROUPS];
    u32 mGroupNum = 0;
    cDraw* mDrawLists[DRAW_LIST_COUNT] = {};
    std::atomic<s32> mCommandCache{0};
    bool mbCacheFlush = false;

    static sUnit* sInstance;
};
