#pragma once
// Area system.
//
// sArea keeps the running areas as a stack of at most 8 along one parent
// path (slot 0 the area just below the root, the top slot the current area)
// and brings each new area up: `load` every frame until it reports ready
// (areas above a loading one wait), `start` once, then `move` every frame.
//
// At construction it learns the area classes: every concrete class below
// cArea is instantiated once, briefly, for its name and parent class, and
// entered in a tree of AreaInfo entries rooted at "AreaRoot" (cArea's own
// entry). A request names an area class; it is served on a frame on which
// the top area has started: the areas that are not on the new class's path
// are released (top first) and the missing ones created (bottom first).
//
// Requests that cannot be served are dropped and leave the stack as it is:
// a class that is not a concrete area class of the tree, the root itself,
// or a class whose path from the root is longer than the stack.
//
// The system runs on the game thread only and takes no lock.

#include "runtime/cSystem.h"

class cArea;

class sArea : public cSystem {
    ZT_OBJECT(sArea)

public:
    static constexpr u32 INFO_MAX = 512;
    static constexpr u32 STACK_SIZE = 8;
    static constexpr const char* ROOT_NAME = "AreaRoot";

    // One area class in the tree of area classes.
    class AreaInfo : public ZtObject {
        ZT_OBJECT(AreaInfo)

    public:
        AreaInfo() = default;

        const char* mName = "";
        ZtDTI* mpDTI = nullptr;
        AreaInfo* mpParent = nullptr;
        AreaInfo* mpChild = nullptr;
        AreaInfo* mpNext = nullptr;
        AreaInfo* mpPrev = nullptr;
    };

    sArea();
    // Releases and destroys every area of the stack (top first).
    ~sArea() override;

    void registerProperties(ZtPropertyList* list) override;

    // Releases and destroys every area (top first); depth 0, no request.
    void reset() override;
    // Brings up and moves the areas, then serves a pending request.
    void move() override;
    // "Reload", then one button per selectable area class.
    void registerToolProperties(ZtPropertyList* list) override;
    void shiftWorld(const ZtVector3& offset, u32 argument) override;
    // Re-creates every area of the stack; they load and start again.
    virtual void reload();
    // Remembers `area` as the pending request (a later one replaces it).
    virtual void requestArea(ZtDTI* area);

    // With a depth of 2 or more, requests the class of the area just below
    // the top.
    void requestParentArea();

    static sArea* get() { return sInstance; }

    // ---- Access ----

    // Number of areas in the stack.
    u32 getAreaNum() const { return depth(); }
    // The area in stack slot `index`; null beyond the stack or for an empty
    // slot.
    cArea* getArea(u32 index) const { return index < STACK_SIZE ? mpArea[index] : nullptr; }
    cArea* getTopArea() const { return depth() != 0 ? mpArea[depth() - 1] : nullptr; }
    ZtDTI* getRequest() const { return mpRequest; }
    u32 getInfoNum() const { return mInfoNum; }
    AreaInfo* getInfo(u32 index) { return index < mInfoNum ? &mInfo[index] : nullptr; }
    // The entry of `area`'s class; null when the tree has none.
    AreaInfo* findInfo(const ZtDTI* area);
    AreaInfo* getRootInfo() { return findInfo(cAreaRecord()); }

private:
    static ZtDTI* cAreaRecord();
    // The stack depth as a slot count (never beyond the stack).
    u32 depth() const { return mAreaPt < STACK_SIZE ? mAreaPt : STACK_SIZE; }

    // The entry of `record`, appended when absent; null when the table is
    // full.
    AreaInfo* findOrAppend(ZtDTI* record);
    // Enters every concrete class of `record`'s subtree.
    void buildTree(ZtDTI* record);
    // Switches the stack to area class `area`; false (stack unchanged) when
    // the class cannot be served.
    bool switchArea(ZtDTI* area);
    // Destroys the area in `slot` after its release.
    void destroyArea(u32 slot);
    // An instance of `record` for stack slot `slot`; null when the record
    // makes none.
    cArea* createArea(ZtDTI* record, u32 slot);
    void addAreaButtons(ZtPropertyList* list, AreaInfo* parent);

    // Property accessors.
    ZtObject* getAreaObject(u32 index);
    void setAreaObject(ZtObject* object, u32 index);
    u32 getStackSize() const { return STACK_SIZE; }
    void addAreaObject(u32) {}
    // Handler of the area buttons: the argument is the entry's index.
    void requestAreaByEntry(u32 entry);

    static sArea* sInstance;

    // ---- Fields, in order ----

    AreaInfo mInfo[INFO_MAX];
    u32 mInfoNum = 0;
    u32 mAreaPt = 0;
    ZtDTI* mpRequest = nullptr;
    cArea* mpArea[STACK_SIZE] = {};
};
