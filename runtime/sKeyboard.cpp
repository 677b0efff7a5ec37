#include "runtime/sKeyboard.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatClock.h"
#include "platform/PlatInput.h"
#include "runtime/sApp.h"
#include "runtime/sMain.h"

ZT_DEFINE_CLASS(sKeyboard, cSystem, 0, 0);

sKeyboard* sKeyboard::sInstance = nullptr;

namespace {

// Flags of the accessibility records that make their hot keys work.
constexpr u32 kHotKeyFlags = plat::SKF_HOTKEYACTIVE | plat::SKF_CONFIRMHOTKEY; // 12, the same bits in all three

// The generic codes and the left and right keys that report them.
struct KeyPair {
    u32 generic, left, right;
};
constexpr KeyPair kPairs[] = {
    {plat::VK_SHIFT, plat::VK_LSHIFT, plat::VK_RSHIFT},
    {plat::VK_CONTROL, plat::VK_LCONTROL, plat::VK_RCONTROL},
    {plat::VK_MENU, plat::VK_LMENU, plat::VK_RMENU},
};

} // namespace

sKeyboard::sKeyboard() {
    sInstance = this;
    mBlock = -1.f;
    mRepeatStartTime = 500;
    mRepeatTime = 100;
    mActive = true;
    mPrintScreen = true;
    mSystemKeysAllowed = true;
    // The user's settings are read first, since the flag starts allowed.
    setSystemKeys(false);
    mpInput = plat::InputInterface::create(plat::kInputVersion);
    if (mpInput == nullptr) fatalError("ERR01 : Failed to create DirectInput device.");
}

sKeyboard::~sKeyboard() {
    if (mpInput != nullptr) mpInput->release();
    mpInput = nullptr;
    releaseHotKeys();
    setSystemKeys(true);
    if (sInstance == this) sInstance = nullptr;
}

void sKeyboard::registerProperties(ZtPropertyList* list) {
    cSystem::registerProperties(list);
    using P = ZtProperty;
    list->addProperty(P::member("mRepeatStartTime", P::TYPE_U32, this, &mRepeatStartTime));
    list->addProperty(P::member("mRepeatTime", P::TYPE_U32, this, &mRepeatTime));
    list->addProperty(
        P::accessor<&sKeyboard::getPrintScreen, &sKeyboard::setPrintScreen>("PrintScreen", P::TYPE_BOOL, this));
    list->addProperty(P::member("mActive", P::TYPE_BOOL, this, &mActive));
}

void sKeyboard::reset() {}

// ---------------------------------------------------------------------------
// System keys

void sKeyboard::releaseHotKeys() {
    if (!mHotKeysHeld) return;
    const plat::WindowHandle window = sApp::get() != nullptr ? sApp::get()->getWindowHandle() : plat::kNoWindow;
    plat::keyboard::unregisterHotKey(window, HOTKEY_PRINT_SCREEN);
    plat::keyboard::unregisterHotKey(window, HOTKEY_ALT_PRINT_SCREEN);
    mHotKeysHeld = false;
}

void sKeyboard::setPrintScreen(bool allow) {
    if (allow == mPrintScreen) return;
    mPrintScreen = allow;
    if (allow) {
        releaseHotKeys();
        return;
    }
    const plat::WindowHandle window = sApp::get() != nullptr ? sApp::get()->getWindowHandle() : plat::kNoWindow;
    const bool plain = plat::keyboard::registerHotKey(window, HOTKEY_PRINT_SCREEN, 0, plat::VK_SNAPSHOT);
    const bool withAlt =
        plat::keyboard::registerHotKey(window, HOTKEY_ALT_PRINT_SCREEN, plat::MOD_ALT, plat::VK_SNAPSHOT);
    mHotKeysHeld = plain || withAlt;
}

void sKeyboard::setSystemKeys(bool allow) {
    namespace s = plat::settings;
    // While the user's settings are in force, keep what they are now.
    if (mSystemKeysAllowed) {
        s::getStickyKeys(mSavedStickyKeys);
        s::getToggleKeys(mSavedToggleKeys);
        s::getFilterKeys(mSavedFilterKeys);
        s::getMouseTrails(mSavedMouseTrails);
    }
    if (allow == mSystemKeysAllowed) return;
    mSystemKeysAllowed = allow;
    if (allow) {
        s::setStickyKeys(mSavedStickyKeys);
        s::setToggleKeys(mSavedToggleKeys);
        s::setFilterKeys(mSavedFilterKeys);
        s::setMouseTrails(mSavedMouseTrails);
        return;
    }
    // A feature the user switched on stays as it is; the others lose their hot keys.
    if ((mSavedStickyKeys.flags & plat::SKF_STICKYKEYSON) == 0) {
        plat::StickyKeys v = mSavedStickyKeys;
        v.flags &= ~kHotKeyFlags;
        s::setStickyKeys(v);
    }
    if ((mSavedToggleKeys.flags & plat::TKF_TOGGLEKEYSON) == 0) {
        plat::ToggleKeys v = mSavedToggleKeys;
        v.flags &= ~kHotKeyFlags;
        s::setToggleKeys(v);
    }
    if ((mSavedFilterKeys.flags & plat::FKF_FILTERKEYSON) == 0) {
        plat::FilterKeys v = mSavedFilterKeys;
        v.flags &= ~kHotKeyFlags;
        s::setFilterKeys(v);
    }
    s::setMouseTrails(0);
}

// ---------------------------------------------------------------------------
// Sampling

void sKeyboard::sample() {
    // The whole key state in one read of the platform layer.
    u16 states[KEY_COUNT];
    plat::keyboard::asyncKeyStates(states);
    if (mBlock > 0.f) {
        // Blocked: the states are still queried, so that no press is left
        // pending for later, but nothing is reported.
        return;
    }
    const u32 now = plat::Clock::get().tickCount();
    if (mCapsPulse && s32(now - mCapsPulseDeadline) > 0) mCapsPulse = false;
    for (u32 k = 0; k < KEY_COUNT; ++k) {
        const u16 state = states[k];
        if ((state & plat::kKeyHeld) == 0) continue;
        if (k == plat::VK_OEM_ATTN) {
            // The alphanumeric key of a Japanese keyboard reads as a short
            // Caps Lock press.
            if ((state & plat::kKeyPressedSinceQuery) != 0) {
                mCapsPulseDeadline = now + CAPS_PULSE_MS;
                mCapsPulse = true;
            }
            continue;
        }
        setBit(On, k);
    }
    if (mCapsPulse) setBit(On, plat::VK_CAPITAL);

    for (const KeyPair& pair : kPairs) {
        if (test(On, pair.left) || test(On, pair.right)) setBit(On, pair.generic);
    }
    // AltGr arrives as left Control with right Menu: the Control is not the user's.
    if (test(On, plat::VK_RMENU)) clearBit(On, plat::VK_LCONTROL);
    // Keypad 5 without Num Lock reads as keypad 5.
    if (test(On, plat::VK_CLEAR)) {
        clearBit(On, plat::VK_CLEAR);
        setBit(On, plat::VK_NUMPAD5);
    }
}

void sKeyboard::move() {
    for (u32 w = 0; w < WORD_COUNT; ++w) {
        Old[w] = On[w];
        On[w] = 0;
    }
    if (sApp::isActive() && mActive) sample();

    for (u32 w = 0; w < WORD_COUNT; ++w) {
        Chg[w] = On[w] ^ Old[w];
        Trg[w] = Chg[w] & On[w];
        Rel[w] = Chg[w] & Old[w];
        Rpt[w] = 0;
    }

    // Auto-repeat: a pulse on the press, after mRepeatStartTime, then every
    // mRepeatTime.
    const u64 now = sMain::get() != nullptr ? sMain::get()->mTimer : 0;
    for (u32 k = 0; k < KEY_COUNT; ++k) {
        if (!test(On, k)) {
            mRepeatStamp[k] = 0;
            continue;
        }
        if (!test(Old, k)) {
            mRepeatStamp[k] = now;
            setBit(Rpt, k);
        } else if (s64(now - mRepeatStamp[k]) >= s64(mRepeatStartTime)) {
            mRepeatStamp[k] = now + mRepeatTime - mRepeatStartTime;
            setBit(Rpt, k);
        }
    }
}
