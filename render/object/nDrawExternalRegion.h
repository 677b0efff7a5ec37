#pragma once
// A further output window: a borderless pop-up owned by the main window,
// with its own additional swap chain and a render-target view over that swap
// chain's back buffer. Tools and sub-displays draw into the view like into
// any render target; the render system presents every region after the main
// back buffer.
//
// The window is of the class "ExternalRegion", titled "ExternalRegion", and
// carries the property "ExtRgnHandle" naming its region. Device objects exist
// only while the window exists, the rectangle has a positive width and height
// and the render system is windowed.

#include "platform/PlatWindow.h"
#include "render/object/nDrawBuffer.h"

namespace plat::gfx {
class SwapChain;
class Surface;
} // namespace plat::gfx

namespace nDraw {

class RenderTargetView;

class ExternalRegion : public Buffer {
    ZT_OBJECT(ExternalRegion)

public:
    // A region with the default rectangle, shown.
    ExternalRegion();
    // rect: left, top, right, bottom of the client area in screen coordinates.
    ExternalRegion(const s32* rect, bool show);
    ~ExternalRegion() override;

    // Presents the swap chain into the region's window; the result is not checked.
    void present();
    // Presents every living region, in the order they were made (the render
    // system calls it after presenting the main back buffer).
    static void presentAll();
    static u32 getRegionCount();
    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    RenderTargetView* getView() const { return mpView; }

    // The window procedure of every region window.
    static intptr_t windowProc(plat::WindowHandle window, u32 message, uintptr_t wParam, intptr_t lParam);

    // ---- What the render system and the application provide ----

    // The application's main window (the owner of every region).
    static plat::WindowHandle sMainWindow;
    // The render system shows full screen: regions make no swap chain.
    static bool sFullScreen;
    // The application is marked active (null: never).
    static bool (*sIsAppActive)();
    // The keyboard system's key-input enable flag (null: none).
    static bool* spKeyInput;
    // The rectangle of regions the class record creates.
    static s32 sDefaultRect[4];
    // Keyboard state saved during text composition: bit 0 saved, bit 1 the value.
    static u32 sImeSave;

    // ---- Fields, in order ----

    plat::WindowHandle mHwnd = plat::kNoWindow;
    plat::gfx::SwapChain* mpSwapChain = nullptr;
    plat::gfx::Surface* mpBackBuffer = nullptr;
    s32 mRect[4] = {};
    RenderTargetView* mpView = nullptr;

private:
    void createDeviceObjects();
};

} // namespace nDraw
