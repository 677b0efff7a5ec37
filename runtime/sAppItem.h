#pragma once
// Setting items of the application.
//
// An item wraps one property of the system that owns the setting, together
// with its kind (a choice from a list, a number in a range, or a switch),
// its allowed values and an optional test that locks it. Every change goes
// through the item, so values outside the allowed set are ignored wherever
// they come from: the configuration file, the options screens, the tool or
// the benchmark automation.
//
// Text form (the configuration file): a choice by its name ("Unknown" when
// the value matches none), a float as "%f", an integer as "%d", a switch as
// "ON" or "OFF".

#include "framework/ZtProperty.h"
#include "runtime/sApp.h"

class sApp::Item : public ZtObject {
    ZT_OBJECT(Item)

public:
    enum Kind : u8 {
        KIND_ENUM = 1,
        KIND_FLOAT = 3,
        KIND_INT = 4,
        KIND_BOOL = 5,
    };
    // Flag bits.
    static constexpr u8 FLAG_BENCHMARK = 0x02; // offered to the benchmark automation
    // Room for toText's result (a float as "%f" of the largest f32 included).
    static constexpr u32 TEXT_SIZE = 64;

    Item() = default;
    ~Item() override;

    // One property named like the item whose accessors go through the item:
    // choices and integers as u32, floats as f32, switches as bool.
    void registerProperties(ZtPropertyList* list) override;
    // The same, except for choice items: a read-only text showing the
    // current choice's name, then one event per choice that selects it.
    void registerToolProperties(ZtPropertyList* list);

    // Whether `value` may be stored: never while locked; choices must be in
    // the list (and allowed by the choice mask), integers in the range;
    // switches always; floats never (they go through setFloat).
    bool isValid(s32 value) const;
    // Stores the value when valid.
    void setInt(s32 value);
    // Float items of an f32 property only: stores the value when not locked
    // and within the range.
    void setFloat(f32 value);
    // Stores the value when not locked.
    void setBool(bool value);
    s32 getInt() const;
    f32 getFloat() const;
    bool getBool() const;

    // The name of the choice holding the current value; "Unknown" when none.
    const char* getValueName() const;
    // Writes the text form into `out` (`size` bytes with the terminator).
    void toText(char* out, u32 size) const;
    // Applies a text (names and words compared without regard to case).
    void setFromText(const char* text);

    // Choices of a choice item (0 and null for other kinds).
    u32 getOptionNum() const;
    const Choice* getOption(u32 index) const;

    const char* getName() const { return mProperty.name; }
    u16 getGroups() const { return mGroups; }
    u8 getKind() const { return mKind; }
    u8 getFlags() const { return mFlags; }
    bool isLocked() const;
    const ZtProperty& getProperty() const { return mProperty; }

    // ---- Filled by sApp::addItem and the adders ----

    u16 mGroups = 0;
    u8 mKind = 0;
    u8 mFlags = 0;
    ZtProperty mProperty;
    ChoiceMaskFunction mChoiceMask = nullptr;
    EnableFunction mEnable = nullptr;
    union {
        s32 i;
        f32 f;
    } mMinimum{0}, mMaximum{0};
    const Choice* mpChoices = nullptr;
};
