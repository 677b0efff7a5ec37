#pragma once
// Array of object pointers.
//
// ZtArray holds a buffer of ZtObject pointers that the property formats can
// walk: its elements are one indexed `classref` property reached through
// accessor functions, so loading an array from a file first sets its length
// and then fills each slot. An owning array (mAutoDelete) deletes its
// elements when they are cut off or replaced by a new length: each held
// object once, however often it is held, and never the array itself. The pointer
// buffer comes from the allocator of ZtArray's own class.

#include "framework/ZtObject.h"

class ZtArray : public ZtObject {
    ZT_OBJECT(ZtArray)

public:
    // In-order predicate of sort: true when `a` may stay after `b`.
    using Predicate = bool (*)(ZtObject* a, ZtObject* b, void* context);

    // Empty, not owning.
    ZtArray() = default;
    // An owning array deletes its elements; the buffer is always returned.
    ~ZtArray() override;
    ZtArray(const ZtArray&) = delete;
    ZtArray& operator=(const ZtArray&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // Deletes every non-null element (whatever mAutoDelete says) and sets the
    // length to 0; with `freeBuffer` the buffer goes back to the class
    // allocator and the capacity becomes 0.
    void clear(bool freeBuffer);
    // Sets the length to `count`: a growing array gets a larger zeroed
    // buffer when its capacity is too small and null new slots; a shrinking
    // owning array deletes the cut elements. Returns the new length (the old
    // one when a larger buffer cannot be had).
    u32 resize(u32 count);
    // An owning array first deletes all its elements and returns its buffer;
    // then resize(count). The count setter of the `mpArray` property, so
    // that reading an array replaces its elements.
    void setLength(u32 count);

    // Element i; null when i is not below the length.
    ZtObject* get(u32 i) const { return i < mLength ? mpArray[i] : nullptr; }
    // Stores `element` in slot i; ignored when i is not below the length.
    void set(ZtObject* element, u32 i) {
        if (i < mLength) mpArray[i] = element;
    }

    // Appends `element`, growing the buffer by 16 slots when it is full.
    // False (nothing stored) when a larger buffer cannot be had.
    bool push(ZtObject* element);
    // Stores `element` at `index`: into the slot when index is below the
    // length and the slot is null; otherwise the array grows by one (16 more
    // slots when full), the elements from index on move up one place and
    // the element goes into the freed slot. An index past the length
    // appends. False (nothing changed) when a larger buffer cannot be had.
    bool insert(ZtObject* element, u32 index);

    // Shell sort of the element pointers with gaps length/2, length/4 ... 1;
    // an element moves down by the gap while predicate(element, earlier
    // element, context) is false. Not stable.
    void sort(Predicate predicate, void* context);

    u32 getLength() const { return mLength; }
    u32 getCapacity() const { return mCapacity; }
    bool isAutoDelete() const { return mAutoDelete; }
    void setAutoDelete(bool on) { mAutoDelete = on; }

    u32 mLength = 0;
    u32 mCapacity = 0;
    bool mAutoDelete = false;
    ZtObject** mpArray = nullptr;

private:
    // Deletes the elements as clear does; `clearing` when the array stays
    // (not from its destructor).
    void deleteElements(bool freeBuffer, bool clearing);
    void freeBuffer();
    // True when one of the first mLength slots holds `element`.
    bool holds(const ZtObject* element) const;
};
