#pragma once
// System-wide user settings the program changes while it runs: the screen
// saver, the accessibility short-cut keys (StickyKeys, ToggleKeys,
// FilterKeys) and mouse trails, and the input method editor (IME).
//
// The program switches the screen saver and the accessibility hot keys off
// while it has the focus and puts them back when it loses it or ends. Because
// these settings outlive the program, the layer keeps what they were before
// the program first changed them and restoreOriginals() puts every one back;
// the program calls it at exit and on the fatal path.
//
// Headless, the settings live in this process: every change is recorded for
// tests, which can also set what "the user" had before the program started.
// The IME has a default window per program window; sending it WM_IME_CONTROL
// with IMC_CLOSESTATUSWINDOW or IMC_OPENSTATUSWINDOW hides or shows the IME
// status window.

#include "platform/PlatWindow.h"

#include <cstdint>
#include <vector>

namespace plat {

// Flags of the accessibility records (values of the original interface).
enum AccessibilityFlag : uint32_t {
    SKF_STICKYKEYSON = 0x1,
    SKF_AVAILABLE = 0x2,
    SKF_HOTKEYACTIVE = 0x4,
    SKF_CONFIRMHOTKEY = 0x8,
    TKF_TOGGLEKEYSON = 0x1,
    TKF_AVAILABLE = 0x2,
    TKF_HOTKEYACTIVE = 0x4,
    TKF_CONFIRMHOTKEY = 0x8,
    FKF_FILTERKEYSON = 0x1,
    FKF_AVAILABLE = 0x2,
    FKF_HOTKEYACTIVE = 0x4,
    FKF_CONFIRMHOTKEY = 0x8,
};

// WM_IME_CONTROL commands.
enum ImeControl : uint32_t {
    IMC_CLOSESTATUSWINDOW = 0x0021,
    IMC_OPENSTATUSWINDOW = 0x0022,
};

// ImmDisableIME-style thread ids: 0 is the calling thread, this value every
// thread of the process.
constexpr uint32_t kAllThreads = 0xFFFFFFFFu;

struct StickyKeys {
    uint32_t flags = 0;
    bool operator==(const StickyKeys&) const = default;
};
struct ToggleKeys {
    uint32_t flags = 0;
    bool operator==(const ToggleKeys&) const = default;
};
struct FilterKeys {
    uint32_t flags = 0;
    uint32_t waitMs = 0;   // wait before a key is accepted
    uint32_t delayMs = 0;  // delay before repeating
    uint32_t repeatMs = 0; // repeat rate
    uint32_t bounceMs = 0; // bounce time
    bool operator==(const FilterKeys&) const = default;
};

namespace settings {

bool screenSaverActive(bool& out);
bool setScreenSaverActive(bool active);

bool getStickyKeys(StickyKeys& out);
bool setStickyKeys(const StickyKeys& value);
bool getToggleKeys(ToggleKeys& out);
bool setToggleKeys(const ToggleKeys& value);
bool getFilterKeys(FilterKeys& out);
bool setFilterKeys(const FilterKeys& value);
// Mouse trails: 0 or 1 off, more is the trail length.
bool getMouseTrails(uint32_t& out);
bool setMouseTrails(uint32_t value);

// Turns the IME off for a thread (0: the calling thread; kAllThreads: every
// thread). False when there is no IME.
bool disableIme(uint32_t threadId);
// Whether the IME serves the thread (0: the calling thread).
bool isImeEnabled(uint32_t threadId);
// The IME's default window for a program window; 0 when there is no IME or
// no such window.
WindowHandle imeDefaultWindow(WindowHandle window);
bool imeStatusWindowOpen();

// Puts back every setting the program changed, as it was before the first
// change (or as a test set it with testSetOriginals).
void restoreOriginals();

// --- test hooks ---

enum class Setting : uint32_t {
    ScreenSaver,     // value: 1 active, 0 not
    StickyKeys,      // value: the flags
    ToggleKeys,      // value: the flags
    FilterKeys,      // value: the flags
    MouseTrails,     // value: the trail length
    ImeThread,       // value: 1 enabled, 0 disabled; thread: the thread id (kAllThreads: all)
    ImeStatusWindow, // value: 1 open, 0 closed
};
struct Change {
    Setting setting;
    uint32_t value;
    uint32_t thread = 0;
};

// The user's settings before the program ran.
struct Originals {
    bool screenSaver = true;
    StickyKeys sticky{SKF_AVAILABLE | SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY};
    ToggleKeys toggle{TKF_AVAILABLE | TKF_HOTKEYACTIVE | TKF_CONFIRMHOTKEY};
    FilterKeys filter{FKF_AVAILABLE | FKF_HOTKEYACTIVE | FKF_CONFIRMHOTKEY, 1000, 500, 500, 0};
    uint32_t mouseTrails = 0;
    bool imeStatusWindowOpen = true;
};

// Everything as `originals` says (the defaults above when null), the IME
// present, no change recorded, no failure.
void testReset(const Originals* originals = nullptr);
// Every change so far, in order (restoreOriginals records its changes too).
const std::vector<Change>& testChanges();
void testClearChanges();
// Without an IME, disableIme fails and there is no IME window.
void testSetImeAvailable(bool available);
// While set, every get and set of the settings above fails.
void testSetAccessFailure(bool fail);

} // namespace settings
} // namespace plat
