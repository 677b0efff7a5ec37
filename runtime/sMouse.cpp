#include "runtime/sMouse.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatInput.h"
#include "runtime/sApp.h"
#include "runtime/sMain.h"

#include <cmath>
#include <cstdint>

ZT_DEFINE_CLASS(sMouse, cSystem, 0, 0);

sMouse* sMouse::sInstance = nullptr;

namespace {

plat::WindowHandle appWindow() { return sApp::get() != nullptr ? sApp::get()->getWindowHandle() : plat::kNoWindow; }

// Device motion scaled by the speed, truncated (held to the s32 range).
s32 scaleMotion(s32 value, f32 speed) {
    const f64 v = std::trunc(f64(value) * f64(speed));
    if (std::isnan(v)) return 0;
    if (v < -2147483648.0) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return s32(v);
}

} // namespace

sMouse::sMouse() {
    sInstance = this;
    mShowCursor = true;
    mClipCursor = false;
    mCursorShown = true;
    mActive = true;
    mRepeatStartTime = 500;
    mRepeatTime = 100;
    MouseBaseSpeed = 2.f;

    mpInput = plat::InputInterface::create(plat::kInputVersion);
    if (mpInput == nullptr) fatalError("ERR01 : Failed to create DirectInput device.");
    mpDevice = mpInput->createMouseDevice();
    if (mpDevice != nullptr) {
        mpDevice->setCooperativeLevel(appWindow(), plat::DISCL_NONEXCLUSIVE | plat::DISCL_FOREGROUND);
        mpDevice->setDataFormat(plat::MouseDataFormat::Buttons8);
        mpDevice->acquire();
    }

    if (sApp* app = sApp::get()) {
        const ZtProperty speed = ZtProperty::member("MouseBaseSpeed", ZtProperty::TYPE_F32, this, &MouseBaseSpeed);
        app->addFloatItem(sApp::GROUP_GAME, speed, 0.1f, 8.0f, nullptr, 0);
    }
}

sMouse::~sMouse() {
    if (mpDevice != nullptr) {
        mpDevice->unacquire();
        mpDevice->release();
    }
    mpDevice = nullptr;
    if (mpInput != nullptr) mpInput->release();
    mpInput = nullptr;
    if (sInstance == this) sInstance = nullptr;
}

void sMouse::registerProperties(ZtPropertyList* list) {
    cSystem::registerProperties(list);
    using P = ZtProperty;
    list->addProperty(P::member("mRepeatStartTime", P::TYPE_U32, this, &mRepeatStartTime));
    list->addProperty(P::member("mRepeatTime", P::TYPE_U32, this, &mRepeatTime));
    list->addProperty(P::member("mActive", P::TYPE_BOOL, this, &mActive));
}

void sMouse::reset() {}

bool sMouse::isUsed() const { return (On & 1) != 0 || mX != mOldX || mY != mOldY; }

void sMouse::read() {
    const plat::WindowHandle window = appWindow();
    mOldX = mX;
    mOldY = mY;
    plat::Point cursor;
    plat::mouse::cursorPosition(cursor);
    plat::screenToClient(window, cursor);

    // Client pixels to back-buffer pixels through the presentation rectangle.
    plat::Rect r;
    u32 width = 0, height = 0;
    if (sApp::sLink.getPresentation != nullptr && sApp::sLink.getPresentation(r, width, height) && r.width() != 0 &&
        r.height() != 0) {
        mX = s32(s64(cursor.x - r.left) * s64(width) / s64(r.width()));
        mY = s32(s64(cursor.y - r.top) * s64(height) / s64(r.height()));
    } else {
        mX = cursor.x;
        mY = cursor.y;
    }

    if (mpDevice == nullptr) return;
    s32 result = mpDevice->poll();
    if (result < 0) {
        do {
            result = mpDevice->acquire();
        } while (result == plat::DIERR_INPUTLOST);
        if (result == plat::DI_NOEFFECT || result == plat::DIERR_UNPLUGGED) return;
    }
    plat::MouseState state;
    if (mpDevice->getState(state) < 0) return;
    mDX = scaleMotion(state.x, MouseBaseSpeed);
    mDY = scaleMotion(state.y, MouseBaseSpeed);
    mDZ = scaleMotion(state.z, MouseBaseSpeed);
    for (u32 i = 0; i < BUTTON_COUNT; ++i) {
        if ((state.buttons[i] & 0x80) != 0) On |= 1u << i;
    }
}

void sMouse::move() {
    Old = On;
    On = 0;
    mDX = mDY = mDZ = 0;

    // Cursor visibility: what the system shows, then what is wanted.
    plat::mouse::CursorInfo info;
    if (plat::mouse::cursorInfo(info)) mCursorShown = (info.flags & plat::mouse::CURSOR_SHOWING) != 0;
    if (mShowCursor != mCursorShown) {
        plat::mouse::showCursor(mShowCursor);
        mCursorShown = mShowCursor;
    }

    // The client area on screen, and whether the cursor lies in it.
    const plat::WindowHandle window = appWindow();
    plat::Rect client;
    plat::Point origin;
    bool inside = false;
    plat::Rect screen;
    if (plat::getClientRect(window, client) && plat::clientToScreen(window, origin)) {
        screen = {origin.x, origin.y, origin.x + client.width(), origin.y + client.height()};
        plat::Point cursor;
        if (plat::mouse::cursorPosition(cursor)) {
            inside = cursor.x >= screen.left && cursor.x < screen.right && cursor.y >= screen.top &&
                     cursor.y < screen.bottom;
        }
    }

    const bool active = sApp::isActive() && mActive;
    if (active && mClipCursor) {
        if (inside) plat::mouse::clipCursor(&screen);
    } else {
        plat::mouse::clipCursor(nullptr);
    }
    if (active && inside) read();

    Chg = On ^ Old;
    Trg = Chg & On;
    Rel = Chg & Old;
    Rpt = 0;
    const u64 now = sMain::get() != nullptr ? sMain::get()->mTimer : 0;
    for (u32 i = 0; i < BUTTON_COUNT; ++i) {
        const u32 bit = 1u << i;
        if ((On & bit) == 0) {
            mRepeatStamp[i] = 0;
            continue;
        }
        if ((Old & bit) == 0) {
            mRepeatStamp[i] = now;
            Rpt |= bit;
        } else if (s64(now - mRepeatStamp[i]) >= s64(mRepeatStartTime)) {
            mRepeatStamp[i] = now + mRepeatTime - mRepeatStartTime;
            Rpt |= bit;
        }
    }
}
