#pragma once
// Keyboard and mouse.
//
// Keyboard: the asynchronous key state by virtual-key code (the engine's key
// space; the codes keep the values of the original interface) and hot keys
// that take a key combination away from the system for a window. The
// generic Shift, Control and Menu codes read as held while either key of
// their pair is held, and mouse buttons 0-4 read under their own codes
// (VK_LBUTTON ...), as on the original interface.
//
// Mouse: the cursor (position in screen pixels, visibility count, clip
// rectangle) and a mouse device that reports relative motion, the wheel and
// eight buttons, shaped like the input interface the engine was written
// against (create the interface for version 0x0800, create the system mouse,
// set the cooperative level and the data format, acquire, poll, read the
// state). A device set to the foreground level reads only while its window is
// the program's active window; when the focus goes, its next poll or read
// reports the input lost and it must be acquired again.
//
// Headless, tests script everything: keys, motion, wheel and buttons, the
// cursor position, a lost or unplugged mouse, a missing mouse or input
// interface.

#include "platform/PlatWindow.h"

#include <cstdint>

namespace plat {

// Virtual-key codes. Digits and letters are their ASCII characters ('0'-'9',
// 'A'-'Z').
enum VirtualKey : uint32_t {
    VK_LBUTTON = 0x01,
    VK_RBUTTON = 0x02,
    VK_CANCEL = 0x03,
    VK_MBUTTON = 0x04,
    VK_XBUTTON1 = 0x05,
    VK_XBUTTON2 = 0x06,
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_CLEAR = 0x0C,
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_PAUSE = 0x13,
    VK_CAPITAL = 0x14,
    VK_KANA = 0x15,
    VK_KANJI = 0x19,
    VK_ESCAPE = 0x1B,
    VK_CONVERT = 0x1C,
    VK_NONCONVERT = 0x1D,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D,
    VK_DELETE = 0x2E,
    VK_LWIN = 0x5B,
    VK_RWIN = 0x5C,
    VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60,
    VK_NUMPAD5 = 0x65,
    VK_NUMPAD9 = 0x69,
    VK_MULTIPLY = 0x6A,
    VK_ADD = 0x6B,
    VK_SEPARATOR = 0x6C,
    VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F,
    VK_F1 = 0x70,
    VK_F4 = 0x73,
    VK_F12 = 0x7B,
    VK_F24 = 0x87,
    VK_NUMLOCK = 0x90,
    VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA,
    VK_OEM_PLUS = 0xBB,
    VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD,
    VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF,
    VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB,
    VK_OEM_5 = 0xDC,
    VK_OEM_6 = 0xDD,
    VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
    VK_OEM_ATTN = 0xF0, // the alphanumeric (Caps) key of Japanese keyboards
};

// Bits of the asynchronous key state.
constexpr uint16_t kKeyHeld = 0x8000;           // held now
constexpr uint16_t kKeyPressedSinceQuery = 0x0001; // went down since the last query of this key

// Hot key modifiers.
enum HotKeyModifier : uint32_t {
    MOD_ALT = 0x1,
    MOD_CONTROL = 0x2,
    MOD_SHIFT = 0x4,
    MOD_WIN = 0x8,
};

namespace keyboard {

// State of a key (0-255; 0 for other codes): kKeyHeld while held, plus
// kKeyPressedSinceQuery once after it went down. The query clears the second bit.
uint16_t asyncKeyState(uint32_t vk);
// The state of every key 0-255 at one moment, as asyncKeyState would give it
// key by key (and clearing every key's pressed-since-query bit), read under
// one lock.
void asyncKeyStates(uint16_t (&states)[256]);

// Takes the combination for `window`: pressing it posts WM_HOTKEY (wParam
// the id, lParam the modifiers in the low and the key in the high word) and
// the system does not act on it. False for a window that does not exist, a
// combination already taken or an id already used on the window.
bool registerHotKey(WindowHandle window, int32_t id, uint32_t modifiers, uint32_t vk);
// False when the window has no hot key of that id.
bool unregisterHotKey(WindowHandle window, int32_t id);

// Test hooks.
void testReset();            // every key up, no hot key
void testPress(uint32_t vk); // goes down (posting a hot key's WM_HOTKEY)
void testRelease(uint32_t vk);
// True while some window holds the combination (the system would not see it).
bool testHotKeyTaken(uint32_t modifiers, uint32_t vk);

} // namespace keyboard

namespace mouse {

// Cursor information flag: the cursor is shown.
constexpr uint32_t CURSOR_SHOWING = 0x1;

struct CursorInfo {
    uint32_t flags = 0;
    Point position;
};

bool cursorPosition(Point& out);
// Moves the cursor (kept inside the clip rectangle).
bool setCursorPosition(int32_t x, int32_t y);
bool cursorInfo(CursorInfo& out);
// Raises (show) or lowers the display count and returns it; the cursor is
// shown while the count is at least 0 (it starts at 0).
int32_t showCursor(bool show);
// Keeps the cursor inside `rect` ([left, right) x [top, bottom)); null frees it.
bool clipCursor(const Rect* rect);
// The clip rectangle; false when the cursor is free.
bool cursorClip(Rect& out);

// Test hooks.
void testReset(); // cursor at (0, 0), shown, free; no motion, buttons up; mouse present
// Moves the mouse: the cursor follows and acquired devices count the motion.
void testMove(int32_t dx, int32_t dy);
void testWheel(int32_t dz); // in wheel units (120 per notch)
void testSetButton(uint32_t button, bool down); // 0-7
// Sets the display count (e.g. -1: something else hid the cursor).
void testSetShowCount(int32_t count);
void testSetMousePresent(bool present); // without a mouse, createMouseDevice fails
void testSetInterfaceFailure(bool fail); // InputInterface::create fails
void testLoseDevices();                 // acquired devices lose their input
void testSetUnplugged(bool unplugged);  // devices report the mouse unplugged

} // namespace mouse

// Result codes of the input interface.
constexpr int32_t DI_OK = 0;
constexpr int32_t DI_NOEFFECT = 1; // also "already acquired"
constexpr int32_t DIERR_OTHERAPPHASPRIO = int32_t(0x80070005u);
constexpr int32_t DIERR_NOTACQUIRED = int32_t(0x8007000Cu);
constexpr int32_t DIERR_INPUTLOST = int32_t(0x8007001Eu);
constexpr int32_t DIERR_INVALIDPARAM = int32_t(0x80070057u);
constexpr int32_t DIERR_UNPLUGGED = int32_t(0x80040209u);

constexpr uint32_t kInputVersion = 0x0800;

// Cooperative level flags.
enum CooperativeLevel : uint32_t {
    DISCL_EXCLUSIVE = 0x1,
    DISCL_NONEXCLUSIVE = 0x2,
    DISCL_FOREGROUND = 0x4,
    DISCL_BACKGROUND = 0x8,
};

// A level names exactly one of exclusive and non-exclusive, and exactly one
// of foreground and background.
constexpr bool isValidCooperativeLevel(uint32_t flags) {
    return ((flags & DISCL_EXCLUSIVE) != 0) != ((flags & DISCL_NONEXCLUSIVE) != 0) &&
           ((flags & DISCL_FOREGROUND) != 0) != ((flags & DISCL_BACKGROUND) != 0);
}

enum class MouseDataFormat : uint32_t {
    Buttons4, // four buttons reported
    Buttons8, // eight buttons reported
};

struct MouseState {
    int32_t x = 0, y = 0, z = 0; // motion since the last read
    uint8_t buttons[8] = {};     // 0x80 while held
};

class MouseDevice;

class InputInterface {
public:
    // The interface for `version` (kInputVersion only); null on failure.
    static InputInterface* create(uint32_t version);
    void release();
    // The system mouse; null when there is none.
    MouseDevice* createMouseDevice();

private:
    InputInterface() = default;
    ~InputInterface() = default;
};

class MouseDevice {
public:
    // Needs a window and exactly one of exclusive/non-exclusive and one of
    // foreground/background.
    int32_t setCooperativeLevel(WindowHandle window, uint32_t flags);
    int32_t setDataFormat(MouseDataFormat format);
    // DI_OK; DI_NOEFFECT when acquired already; DIERR_INVALIDPARAM without a
    // data format; DIERR_OTHERAPPHASPRIO at the foreground level while the
    // window is not active; DIERR_UNPLUGGED without the mouse.
    int32_t acquire();
    int32_t unacquire();
    // DI_OK while acquired; DIERR_INPUTLOST once after the input was lost
    // (the device is then no longer acquired); DIERR_NOTACQUIRED;
    // DIERR_UNPLUGGED.
    int32_t poll();
    // As poll; on DI_OK fills `out` with the motion since the last read and
    // the buttons held now.
    int32_t getState(MouseState& out);
    void release();

private:
    friend class InputInterface;
    friend void mouse::testMove(int32_t, int32_t);
    friend void mouse::testWheel(int32_t);
    friend void mouse::testLoseDevices();
    friend void mouse::testReset();
    MouseDevice() = default;
    ~MouseDevice() = default;
    int32_t check();

    WindowHandle mWindow = kNoWindow;
    uint32_t mLevel = 0;
    bool mHasFormat = false;
    MouseDataFormat mFormat = MouseDataFormat::Buttons8;
    bool mAcquired = false;
    bool mLost = false;
    int32_t mDx = 0, mDy = 0, mDz = 0;
};

} // namespace plat
