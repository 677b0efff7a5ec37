#pragma once
// Self-clearing unit references.
//
// A cUnitRef holds a unit that someone else owns and may delete. Every
// reference is registered in the program-wide cUnitRefList from its
// construction to its destruction; once per frame the main system walks the
// list and every reference whose unit is no longer alive drops it, so a
// killed unit reads as null from the start of the next frame (the unit
// manager releases its memory later).
//
// A unit counts as alive while its isAlive says so (units: the states
// created and active).

#include "framework/ZtTypes.h"
#include "platform/PlatLock.h"

class ZtObject;

class cUnitRef {
public:
    // Registers the reference (empty, or holding `unit`).
    cUnitRef();
    explicit cUnitRef(ZtObject* unit);
    // A copy is a reference of its own, registered separately.
    cUnitRef(const cUnitRef& other);
    // Copies the target only; the registration stays.
    cUnitRef& operator=(const cUnitRef& other);
    // Unregisters the reference.
    virtual ~cUnitRef();

    // Clears the target when there is one and it is no longer alive. True
    // when a target remains.
    virtual bool validate();

    ZtObject* get() const { return mpUnit; }
    void set(ZtObject* unit) { mpUnit = unit; }
    void clear() { mpUnit = nullptr; }
    explicit operator bool() const { return mpUnit != nullptr; }

    // List links (owned by cUnitRefList).
    cUnitRef* getNext() const { return mpNext; }
    cUnitRef* getPrev() const { return mpPrev; }

private:
    friend class cUnitRefList;

    cUnitRef* mpNext = nullptr;
    cUnitRef* mpPrev = nullptr;
    ZtObject* mpUnit = nullptr;
};

// The program-wide list of unit references, doubly linked through the
// references' own links in construction order. Every operation holds the
// list's lock, so references may be made and destroyed on any thread.
class cUnitRefList {
public:
    static cUnitRefList* get();

    // Appends `ref` at the end of the list.
    void add(cUnitRef* ref);
    // Unlinks `ref`; its successor becomes the head when it was the head.
    void remove(cUnitRef* ref);
    // Calls validate on every registered reference, head first.
    void validateAll();

    cUnitRef* getHead() const { return mpHead; }
    // Number of registered references (walks the list).
    u32 getCount();

    constexpr cUnitRefList() = default;
    cUnitRefList(const cUnitRefList&) = delete;
    cUnitRefList& operator=(const cUnitRefList&) = delete;

private:
    cUnitRef* mpHead = nullptr;
    plat::RecursiveLock mLock;
};
