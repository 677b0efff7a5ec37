#pragma once
// Mouse system.
//
// Samples the mouse once per frame: the cursor position (in back-buffer
// pixels), the device's motion and wheel scaled by MouseBaseSpeed, and eight
// buttons with held, previous, newly pressed, released, changed and
// auto-repeat words. Motion and buttons count only while the application is
// active and the cursor lies inside the client area. The system also applies
// the wanted cursor visibility and, when asked, keeps the cursor inside the
// window while the application is active.

#include "runtime/cSystem.h"

namespace plat {
class InputInterface;
class MouseDevice;
} // namespace plat

class sMouse : public cSystem {
    ZT_OBJECT(sMouse)

public:
    static constexpr u32 BUTTON_COUNT = 8;

    sMouse();
    ~sMouse() override;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;

    // True when button 0 is held or the position moved since the last frame.
    bool isUsed() const;

    void setShowCursor(bool show) { mShowCursor = show; }
    bool getShowCursor() const { return mShowCursor; }
    void setClipCursor(bool clip) { mClipCursor = clip; }
    bool getClipCursor() const { return mClipCursor; }
    // The device, null when there is no mouse.
    plat::MouseDevice* getDevice() const { return mpDevice; }

    bool isOn(u32 button) const { return button < BUTTON_COUNT && ((On >> button) & 1) != 0; }
    bool isTrigger(u32 button) const { return button < BUTTON_COUNT && ((Trg >> button) & 1) != 0; }
    bool isRelease(u32 button) const { return button < BUTTON_COUNT && ((Rel >> button) & 1) != 0; }
    bool isRepeat(u32 button) const { return button < BUTTON_COUNT && ((Rpt >> button) & 1) != 0; }

    static sMouse* get() { return sInstance; }

    s32 mX = 0, mY = 0;
    s32 mOldX = 0, mOldY = 0;
    bool mShowCursor = true;
    bool mClipCursor = false;
    s32 mDX = 0, mDY = 0, mDZ = 0;
    u32 On = 0;
    u32 Old = 0;
    u32 Trg = 0;
    u32 Rel = 0;
    u32 Chg = 0;
    u32 Rpt = 0;
    u64 mRepeatStamp[BUTTON_COUNT] = {};
    bool mCursorShown = true;
    bool mActive = true;
    u32 mRepeatStartTime = 500;
    u32 mRepeatTime = 100;
    f32 MouseBaseSpeed = 2.f;

private:
    void read();

    plat::InputInterface* mpInput = nullptr;
    plat::MouseDevice* mpDevice = nullptr;

    static sMouse* sInstance;
};
