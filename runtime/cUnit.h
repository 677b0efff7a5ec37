#pragma once
// Units: the objects the engine runs frame by frame.
//
// Characters, models, cameras, lights, effects, schedulers, sound and
// interface units all derive from cUnit. A unit lives in exactly one move line
// of the unit manager (sUnit) from its registration until the manager deletes
// it; it is moved, drawn and killed only through the manager.
//
// A unit object is made through its class's type record (newInstance) or its
// class's operator new and handed to the manager with sUnit::add; the manager
// deletes it through its virtual destructor.
//
// States (bits 0-2 of the flag word): 1 created -> 2 active (its first move
// pass runs init and then move) -> 3 kill requested (kill) -> 4 deleting (next
// move pass of its line) -> 0 removed and deleted (the pass after).

#include "framework/ZtObject.h"

class cDraw;
struct ZtVector3;
struct ZtVector4;

class cUnit : public ZtObject {
    ZT_OBJECT(cUnit)

public:
    // Unit states (flag bits 0-2).
    enum : u32 {
        STATE_NONE = 0,    // removed
        STATE_CREATED = 1, // waiting for its first move pass
        STATE_ACTIVE = 2,
        STATE_KILL = 3,     // kill requested
        STATE_DELETING = 4, // deleted by the next move pass of its line
    };

    // Flag word layout.
    static constexpr u32 STATE_MASK = 0x7;
    static constexpr u32 LINE_SHIFT = 3;
    static constexpr u32 LINE_MASK = 0x7Fu << LINE_SHIFT;
    static constexpr u32 NO_LINE = 127; // line bits of a unit in no line
    static constexpr u32 FLAG_MOVE = 1u << 10;
    static constexpr u32 FLAG_DRAW = 1u << 11;
    static constexpr u32 FLAG_FIX = 1u << 13;     // kill does nothing
    static constexpr u32 FLAG_DISPLAY = 1u << 14; // shown; drawing needs Draw and display
    static constexpr u32 FLAG_KEEP_MOVING = 1u << 15;
    static constexpr u32 VIEW_SHIFT = 16;
    static constexpr u32 VIEW_BITS = 10; // views 0-9
    static constexpr u32 VIEW_MASK = ((1u << VIEW_BITS) - 1) << VIEW_SHIFT;
    // Bits 12 and 26-31 belong to derived classes; the constructor keeps 26-31.
    static constexpr u32 DERIVED_MASK = 0xFC000000u;

    cUnit();
    ~cUnit() override;
    cUnit(const cUnit&) = delete;
    cUnit& operator=(const cUnit&) = delete;

    // True while the unit is created or active (self-clearing references
    // drop it from the kill on).
    bool isAlive() override;
    void registerProperties(ZtPropertyList* list) override;

    // Called once, on the first move pass after registration.
    virtual void init();
    // Default unit groups from mDrawMode.
    virtual u64 getUnitGroup();
    // Groups OR-ed into the mask by sUnit::setUnitGroup; none here.
    virtual u64 getExtraUnitGroup();
    virtual void move();
    virtual void moveAfter();
    // Runs after move and before moveAfter.
    virtual void moveMiddle();
    // Records the unit's draw commands.
    virtual void draw(cDraw* list);
    // Centre (x, y, z) and radius (w); false when the unit has no bounds.
    virtual bool getBoundingSphere(ZtVector4* out);
    // The class name from the type record.
    virtual const char* getName();
    // Units with world positions add the offset to them.
    virtual void shiftWorld(const ZtVector3& offset, u32 argument);
    // Requests deletion: created or active units without Fix go to state 3.
    virtual void kill();
    // Active, with both Draw and display set.
    virtual bool isDrawable();

    // Default group mask of a draw mode (the upper 32 bits are always 0).
    static u64 getDefaultUnitGroup(u32 drawMode);

    // ---- Flag word ----

    u32 getFlags() const { return mFlags; }
    u32 getBeFlag() const { return mFlags & STATE_MASK; }
    // Created or active: neither killed nor being deleted (what isAlive()
    // reports, readable through a const pointer).
    bool isLiveState() const {
        const u32 state = getBeFlag();
        return state == STATE_CREATED || state == STATE_ACTIVE;
    }
    void setBeFlag(u32 state) { mFlags = (mFlags & ~STATE_MASK) | (state & STATE_MASK); }
    u32 getMoveLine() const { return (mFlags & LINE_MASK) >> LINE_SHIFT; }
    // Stores the low 7 bits of the line (127 none); returns the argument.
    u32 setMoveLine(u32 line) {
        mFlags = (mFlags & ~LINE_MASK) | ((line << LINE_SHIFT) & LINE_MASK);
        return line;
    }
    bool isInLine() const { return getMoveLine() != NO_LINE; }

    bool getMoveFlag() const { return (mFlags & FLAG_MOVE) != 0; }
    void setMoveFlag(bool on) { setFlag(FLAG_MOVE, on); }
    bool getDraw() const { return (mFlags & FLAG_DRAW) != 0; }
    void setDraw(bool on) { setFlag(FLAG_DRAW, on); }
    bool getFix() const { return (mFlags & FLAG_FIX) != 0; }
    void setFix(bool on) { setFlag(FLAG_FIX, on); }
    bool getDisplay() const { return (mFlags & FLAG_DISPLAY) != 0; }
    void setDisplay(bool on) { setFlag(FLAG_DISPLAY, on); }
    bool getKeepMoving() const { return (mFlags & FLAG_KEEP_MOVING) != 0; }
    void setKeepMoving(bool on) { setFlag(FLAG_KEEP_MOVING, on); }
    u32 getDrawView() const { return (mFlags & VIEW_MASK) >> VIEW_SHIFT; }
    void setDrawView(u32 views) { mFlags = (mFlags & ~VIEW_MASK) | ((views << VIEW_SHIFT) & VIEW_MASK); }

    // "Move": true only while active with Move set.
    bool getMove() const { return getBeFlag() == STATE_ACTIVE && getMoveFlag(); }

    u32 getDrawMode() const { return mDrawMode; }
    // Stores a changed draw mode and queues the unit for a group update.
    void setDrawMode(u32 mode);

    cUnit* getNext() const { return mpNext; }
    cUnit* getPrev() const { return mpPrev; }

    // ---- Members ----

    // The camera system's view number, written by the parallel draw pass.
    u32 mDrawViewNo = 0;
    bool mbOverWriteDrawMode = false;

protected:
    u32 mFlags;
    u32 mDrawMode = 0;

private:
    friend class sUnit;
    cUnit* mpNext = nullptr;
    cUnit* mpPrev = nullptr;

    void setFlag(u32 bit, bool on) { mFlags = on ? (mFlags | bit) : (mFlags & ~bit); }

public:
    // Time step of the current frame for this unit (line scale x frame step).
    f32 mDeltaTime = 1.f;
    // Membership mask: bit g set while the unit is in unit group g.
    u64 mUnitGroup = 0;
    u32 mRno = 0;
    u32 mUnitParam = 0;
};
