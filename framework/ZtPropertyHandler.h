#pragma once
// Custom property value types.
//
// A value type that the property system does not know is handled by a
// ZtPropertyHandler registered under a type name. Up to 16 handlers can be
// registered; a property of custom type number 128 + n is read and written
// as text pairs through the handler in slot n.

#include "framework/ZtTypes.h"

struct ZtProperty;

class ZtPropertyHandler {
public:
    // One {name, value} text pair of a custom value.
    struct Pair {
        const char* name;
        const char* value;
    };
    // Number of pairs a caller provides to getValue.
    static constexpr u32 MAX_PAIRS = 16;
    static constexpr u32 SLOT_COUNT = 16;

    virtual ~ZtPropertyHandler();
    // The type name the handler is registered under (for example "resource").
    virtual const char* getName() = 0;
    // Writes the property's value as pairs into `pairs` (room for MAX_PAIRS)
    // and returns their number.
    virtual u32 getValue(const ZtProperty* property, Pair* pairs) = 0;
    // Sets the property's value from `count` pairs.
    virtual void setValue(ZtProperty* property, const Pair* pairs, u32 count) = 0;
};

// Stores the handler in the first empty slot; when all 16 are taken the
// handler is not registered.
void registerPropertyHandler(ZtPropertyHandler* handler);
// Empties the slot that holds `handler` (an owner that goes away calls it so
// no slot keeps a dangling handler).
void unregisterPropertyHandler(ZtPropertyHandler* handler);
// The first registered handler whose name equals `name`; null when none.
ZtPropertyHandler* findPropertyHandler(const char* name);
// Slot number of the first handler named `name`; -1 when none.
s32 findPropertyHandlerSlot(const char* name);
// The handler of custom type number `type` (128 + slot; flag bits above
// bit 15 are ignored); null for numbers below 128, beyond the last slot, or an empty slot.
ZtPropertyHandler* getPropertyHandler(u32 type);
