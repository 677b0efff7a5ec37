#include "platform/PlatInput.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace plat {

namespace {

struct HotKey {
    WindowHandle window;
    int32_t id;
    uint32_t modifiers;
    uint32_t vk;
};

struct InputState {
    std::mutex mutex;
    // Keyboard.
    bool held[256] = {};
    bool pressedSinceQuery[256] = {};
    std::vector<HotKey> hotKeys;
    // Mouse.
    Point cursor;
    int32_t showCount = 0;
    bool clipped = false;
    Rect clip;
    bool buttons[8] = {};
    bool mousePresent = true;
    bool interfaceFails = false;
    bool unplugged = false;
    std::vector<MouseDevice*> devices;
};

InputState& input() {
    static InputState s;
    return s;
}

// Generic codes that read as held while a key of their pair is held.
struct Pair {
    uint32_t generic, left, right;
};
constexpr Pair kPairs[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                           {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                           {VK_MENU, VK_LMENU, VK_RMENU}};

bool heldLocked(InputState& s, uint32_t vk) {
    for (const Pair& p : kPairs) {
        if (p.generic == vk) return s.held[vk] || s.held[p.left] || s.held[p.right];
    }
    return s.held[vk];
}

uint32_t modifiersLocked(InputState& s) {
    uint32_t mods = 0;
    if (heldLocked(s, VK_MENU)) mods |= MOD_ALT;
    if (heldLocked(s, VK_CONTROL)) mods |= MOD_CONTROL;
    if (heldLocked(s, VK_SHIFT)) mods |= MOD_SHIFT;
    if (s.held[VK_LWIN] || s.held[VK_RWIN]) mods |= MOD_WIN;
    return mods;
}

// The generic code of a sided key, or 0.
uint32_t genericOf(uint32_t vk) {
    for (const Pair& p : kPairs) {
        if (p.left == vk || p.right == vk) return p.generic;
    }
    return 0;
}

void pressLocked(InputState& s, uint32_t vk) {
    if (uint32_t g = genericOf(vk); g != 0 && !heldLocked(s, g)) s.pressedSinceQuery[g] = true;
    if (!s.held[vk]) s.pressedSinceQuery[vk] = true;
    s.held[vk] = true;
}

void clampToClip(InputState& s) {
    if (!s.clipped) return;
    s.cursor.x = std::clamp(s.cursor.x, s.clip.left, std::max(s.clip.left, s.clip.right - 1));
    s.cursor.y = std::clamp(s.cursor.y, s.clip.top, std::max(s.clip.top, s.clip.bottom - 1));
}

// A foreground device reads only while its window is the active one.
bool windowAllowsInput(uint32_t level, WindowHandle window) {
    return (level & DISCL_FOREGROUND) == 0 || activeWindow() == window;
}

// Mouse buttons 0-4 under their key codes.
constexpr uint32_t kButtonKeys[5] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2};

} // namespace

// --- keyboard ----------------------------------------------------------------

namespace keyboard {

uint16_t asyncKeyState(uint32_t vk) {
    if (vk > 255) return 0;
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    uint16_t state = heldLocked(s, vk) ? kKeyHeld : 0;
    if (s.pressedSinceQuery[vk]) state |= kKeyPressedSinceQuery;
    s.pressedSinceQuery[vk] = false;
    return state;
}

void asyncKeyStates(uint16_t (&states)[256]) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    for (uint32_t vk = 0; vk < 256; ++vk) {
        uint16_t state = heldLocked(s, vk) ? kKeyHeld : 0;
        if (s.pressedSinceQuery[vk]) state |= kKeyPressedSinceQuery;
        states[vk] = state;
    }
    std::fill(std::begin(s.pressedSinceQuery), std::end(s.pressedSinceQuery), false);
}

bool registerHotKey(WindowHandle window, int32_t id, uint32_t modifiers, uint32_t vk) {
    if (!isWindow(window) || vk == 0 || vk > 255) return false;
    modifiers &= MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN;
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    for (const HotKey& h : s.hotKeys) {
        if ((h.modifiers == modifiers && h.vk == vk) || (h.window == window && h.id == id)) return false;
    }
    s.hotKeys.push_back({window, id, modifiers, vk});
    return true;
}

bool unregisterHotKey(WindowHandle window, int32_t id) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    return std::erase_if(s.hotKeys, [&](const HotKey& h) { return h.window == window && h.id == id; }) != 0;
}

void testReset() {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    std::fill(std::begin(s.held), std::end(s.held), false);
    std::fill(std::begin(s.pressedSinceQuery), std::end(s.pressedSinceQuery), false);
    s.hotKeys.clear();
}

void testPress(uint32_t vk) {
    if (vk > 255) return;
    InputState& s = input();
    bool post = false;
    HotKey hit{};
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        pressLocked(s, vk);
        uint32_t mods = modifiersLocked(s);
        for (const HotKey& h : s.hotKeys) {
            if (h.vk == vk && h.modifiers == mods) {
                hit = h;
                post = true;
            }
        }
    }
    if (post) postMessage(hit.window, WM_HOTKEY, uintptr_t(intptr_t(hit.id)), intptr_t(hit.modifiers | (hit.vk << 16)));
}

void testRelease(uint32_t vk) {
    if (vk > 255) return;
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.held[vk] = false;
}

bool testHotKeyTaken(uint32_t modifiers, uint32_t vk) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    for (const HotKey& h : s.hotKeys) {
        if (h.modifiers == modifiers && h.vk == vk) return true;
    }
    return false;
}

} // namespace keyboard

// --- cursor ------------------------------------------------------------------

namespace mouse {

bool cursorPosition(Point& out) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    out = s.cursor;
    return true;
}

bool setCursorPosition(int32_t x, int32_t y) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.cursor = {x, y};
    clampToClip(s);
    return true;
}

bool cursorInfo(CursorInfo& out) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    out.flags = s.showCount >= 0 ? CURSOR_SHOWING : 0;
    out.position = s.cursor;
    return true;
}

int32_t showCursor(bool show) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.showCount += show ? 1 : -1;
    return s.showCount;
}

bool clipCursor(const Rect* rect) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!rect) {
        s.clipped = false;
        return true;
    }
    s.clipped = true;
    s.clip = *rect;
    clampToClip(s);
    return true;
}

bool cursorClip(Rect& out) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.clipped) return false;
    out = s.clip;
    return true;
}

void testReset() {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.cursor = {};
    s.showCount = 0;
    s.clipped = false;
    for (uint32_t i = 0; i < 8; ++i) {
        if (s.buttons[i] && i < 5) s.held[kButtonKeys[i]] = false;
        s.buttons[i] = false;
    }
    s.mousePresent = true;
    s.interfaceFails = false;
    s.unplugged = false;
    for (MouseDevice* d : s.devices) d->mDx = d->mDy = d->mDz = 0;
}

void testMove(int32_t dx, int32_t dy) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.cursor.x += dx;
    s.cursor.y += dy;
    clampToClip(s);
    for (MouseDevice* d : s.devices) {
        if (d->mAcquired && !d->mLost) {
            d->mDx += dx;
            d->mDy += dy;
        }
    }
}

void testWheel(int32_t dz) {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    for (MouseDevice* d : s.devices) {
        if (d->mAcquired && !d->mLost) d->mDz += dz;
    }
}

void testSetButton(uint32_t button, bool down) {
    if (button >= 8) return;
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.buttons[button] = down;
    if (button < 5) {
        if (down) pressLocked(s, kButtonKeys[button]);
        else s.held[kButtonKeys[button]] = false;
    }
}

void testSetShowCount(int32_t count) {
    std::lock_guard<std::mutex> lk(input().mutex);
    input().showCount = count;
}

void testSetMousePresent(bool present) {
    std::lock_guard<std::mutex> lk(input().mutex);
    input().mousePresent = present;
}

void testSetInterfaceFailure(bool fail) {
    std::lock_guard<std::mutex> lk(input().mutex);
    input().interfaceFails = fail;
}

void testLoseDevices() {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    for (MouseDevice* d : s.devices) {
        if (d->mAcquired) d->mLost = true;
    }
}

void testSetUnplugged(bool unplugged) {
    std::lock_guard<std::mutex> lk(input().mutex);
    input().unplugged = unplugged;
}

} // namespace mouse

// --- input interface and mouse device ------------------------------------------

InputInterface* InputInterface::create(uint32_t version) {
    {
        std::lock_guard<std::mutex> lk(input().mutex);
        if (input().interfaceFails) return nullptr;
    }
    if (version != kInputVersion) return nullptr;
    return new InputInterface();
}

void InputInterface::release() { delete this; }

MouseDevice* InputInterface::createMouseDevice() {
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.mousePresent) return nullptr;
    MouseDevice* d = new MouseDevice();
    s.devices.push_back(d);
    return d;
}

int32_t MouseDevice::setCooperativeLevel(WindowHandle window, uint32_t flags) {
    if (!isWindow(window) || !isValidCooperativeLevel(flags)) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lk(input().mutex);
    mWindow = window;
    mLevel = flags;
    return DI_OK;
}

int32_t MouseDevice::setDataFormat(MouseDataFormat format) {
    if (format != MouseDataFormat::Buttons4 && format != MouseDataFormat::Buttons8) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lk(input().mutex);
    mFormat = format;
    mHasFormat = true;
    return DI_OK;
}

int32_t MouseDevice::acquire() {
    bool windowActive = windowAllowsInput(mLevel, mWindow);
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.unplugged) return DIERR_UNPLUGGED;
    if (!mHasFormat) return DIERR_INVALIDPARAM;
    if (!windowActive) return DIERR_OTHERAPPHASPRIO;
    if (mAcquired && !mLost) return DI_NOEFFECT;
    mAcquired = true;
    mLost = false;
    mDx = mDy = mDz = 0;
    return DI_OK;
}

int32_t MouseDevice::unacquire() {
    std::lock_guard<std::mutex> lk(input().mutex);
    if (!mAcquired) return DI_NOEFFECT;
    mAcquired = false;
    mLost = false;
    return DI_OK;
}

// Under the input lock: the state of the device for a poll or a read.
int32_t MouseDevice::check() {
    if (input().unplugged) return DIERR_UNPLUGGED;
    if (!mAcquired) return DIERR_NOTACQUIRED;
    if (mLost) {
        mAcquired = false;
        mLost = false;
        return DIERR_INPUTLOST;
    }
    return DI_OK;
}

int32_t MouseDevice::poll() {
    // A foreground device loses its input when its window is no longer active.
    bool windowActive = windowAllowsInput(mLevel, mWindow);
    std::lock_guard<std::mutex> lk(input().mutex);
    if (!windowActive && mAcquired) mLost = true;
    return check();
}

int32_t MouseDevice::getState(MouseState& out) {
    bool windowActive = windowAllowsInput(mLevel, mWindow);
    InputState& s = input();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!windowActive && mAcquired) mLost = true;
    int32_t rc = check();
    if (rc != DI_OK) return rc;
    out = MouseState{};
    out.x = mDx;
    out.y = mDy;
    out.z = mDz;
    mDx = mDy = mDz = 0;
    uint32_t count = mFormat == MouseDataFormat::Buttons8 ? 8 : 4;
    for (uint32_t i = 0; i < count; ++i) out.buttons[i] = s.buttons[i] ? 0x80 : 0;
    return DI_OK;
}

void MouseDevice::release() {
    {
        InputState& s = input();
        std::lock_guard<std::mutex> lk(s.mutex);
        std::erase(s.devices, this);
    }
    delete this;
}

} // namespace plat
