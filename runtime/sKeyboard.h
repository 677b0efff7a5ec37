#pragma once
// Keyboard system.
//
// Samples the keyboard once per frame by virtual-key code (0-255) into bit
// sets with held, previous, newly pressed, released, changed and auto-repeat
// views (bit k of a set is word k / 32, bit k % 32), the same shape as the
// pad words. While the application has the focus it also switches off the
// system's accessibility short-cut keys (StickyKeys, ToggleKeys, FilterKeys
// hot keys and mouse trails) and puts the user's settings back when the focus
// goes; with PrintScreen false it takes the Print Screen key away from the
// system through two hot keys.

#include "framework/ZtString.h"
#include "platform/PlatSettings.h"
#include "runtime/cSystem.h"

namespace plat {
class InputInterface;
} // namespace plat

class sKeyboard : public cSystem {
    ZT_OBJECT(sKeyboard)

public:
    static constexpr u32 KEY_COUNT = 256;
    static constexpr u32 WORD_COUNT = KEY_COUNT / 32;
    // Hot key ids of Print Screen and Alt + Print Screen.
    static constexpr s32 HOTKEY_PRINT_SCREEN = 5787;
    static constexpr s32 HOTKEY_ALT_PRINT_SCREEN = 10158;
    // How long the alphanumeric (Caps) key of a Japanese keyboard reads as
    // Caps Lock held after it went down, in milliseconds.
    static constexpr u32 CAPS_PULSE_MS = 20;

    sKeyboard();
    ~sKeyboard() override;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    // Samples the keys.
    void move() override;

    // true: Print Screen belongs to the system; false: the program holds it
    // (and Alt + Print Screen) through hot keys on the application window.
    void setPrintScreen(bool allow);
    bool getPrintScreen() const { return mPrintScreen; }
    // true: the user's accessibility settings are in force; false: their
    // hot keys and mouse trails are off.
    void setSystemKeys(bool allow);
    bool getSystemKeys() const { return mSystemKeysAllowed; }

    // While above 0 the keyboard reports no keys. The input mapping sets it;
    // the keyboard never lowers it.
    void setBlock(f32 value) { mBlock = value; }
    f32 getBlock() const { return mBlock; }

    bool isOn(u32 key) const { return test(On, key); }
    bool isOld(u32 key) const { return test(Old, key); }
    bool isTrigger(u32 key) const { return test(Trg, key); }
    bool isRelease(u32 key) const { return test(Rel, key); }
    bool isChange(u32 key) const { return test(Chg, key); }
    bool isRepeat(u32 key) const { return test(Rpt, key); }

    static sKeyboard* get() { return sInstance; }

    f32 mBlock = -1.f;
    u32 On[WORD_COUNT] = {};
    u32 Old[WORD_COUNT] = {};
    u32 Trg[WORD_COUNT] = {};
    u32 Rel[WORD_COUNT] = {};
    u32 Chg[WORD_COUNT] = {};
    u32 Rpt[WORD_COUNT] = {};
    u64 mRepeatStamp[KEY_COUNT] = {};
    u32 mRepeatStartTime = 500;
    u32 mRepeatTime = 100;
    // Six shared texts the keyboard holds; their references are given back
    // when the keyboard is destroyed.
    static constexpr u32 TEXT_COUNT = 6;
    ZtString mText[TEXT_COUNT];
    bool mActive = true;

private:
    static bool test(const u32 (&set)[WORD_COUNT], u32 key) {
        return key < KEY_COUNT && ((set[key >> 5] >> (key & 31)) & 1) != 0;
    }
    static void setBit(u32 (&set)[WORD_COUNT], u32 key) { set[key >> 5] |= 1u << (key & 31); }
    static void clearBit(u32 (&set)[WORD_COUNT], u32 key) { set[key >> 5] &= ~(1u << (key & 31)); }
    void sample();
    void releaseHotKeys();

    plat::InputInterface* mpInput = nullptr;
    bool mPrintScreen = true;
    bool mHotKeysHeld = false;
    bool mSystemKeysAllowed = true;
    bool mCapsPulse = false;
    u32 mCapsPulseDeadline = 0;

    // The user's accessibility settings.
    plat::StickyKeys mSavedStickyKeys;
    plat::ToggleKeys mSavedToggleKeys;
    plat::FilterKeys mSavedFilterKeys;
    u32 mSavedMouseTrails = 0;

    static sKeyboard* sInstance;
};
