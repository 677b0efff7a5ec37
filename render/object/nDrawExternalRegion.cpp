#include "render/object/nDrawExternalRegion.h"

#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

ZT_DEFINE_CLASS(nDraw::ExternalRegion, nDraw::Buffer, 0, 0);

namespace nDraw {

namespace {

constexpr char16_t kClassName[] = u"ExternalRegion";
constexpr const char* kProperty = "ExtRgnHandle";
constexpr u32 kArrowCursor = 32512;

// Living regions, guarded by the render system's lock.
std::vector<ExternalRegion*>& regions() {
    static std::vector<ExternalRegion*> list;
    return list;
}

} // namespace

plat::WindowHandle ExternalRegion::sMainWindow = plat::kNoWindow;
bool ExternalRegion::sFullScreen = false;
bool (*ExternalRegion::sIsAppActive)() = nullptr;
bool* ExternalRegion::spKeyInput = nullptr;
s32 ExternalRegion::sDefaultRect[4] = {0, 0, 640, 480};
u32 ExternalRegion::sImeSave = 0;

ExternalRegion::ExternalRegion() : ExternalRegion(sDefaultRect, true) {}

ExternalRegion::ExternalRegion(const s32* rect, bool show) : Buffer(USAGE_RENDER_TARGET) {
    std::memcpy(mRect, rect, sizeof(mRect));
    plat::Rect outer;
    outer.left = mRect[0];
    outer.top = mRect[1];
    outer.right = mRect[2];
    outer.bottom = mRect[3];
    plat::adjustWindowRect(outer, plat::WS_POPUP, false);

    // A repeated registration fails harmlessly.
    plat::WindowClassDesc desc;
    desc.name = kClassName;
    desc.style = plat::CS_HREDRAW | plat::CS_VREDRAW | plat::CS_DROPSHADOW;
    desc.proc = &windowProc;
    desc.cursor = kArrowCursor;
    desc.background = plat::BLACK_BRUSH;
    plat::registerWindowClass(desc);

    mHwnd = plat::createWindow(kClassName, kClassName, plat::WS_POPUP, outer.left, outer.top,
                               outer.right - outer.left, outer.bottom - outer.top, sMainWindow);
    if (mHwnd != plat::kNoWindow) {
        plat::setWindowProp(mHwnd, kProperty, reinterpret_cast<uintptr_t>(this));
        plat::showWindow(mHwnd, show ? plat::SW_SHOWNORMAL : plat::SW_SHOWNOACTIVATE);
        plat::updateWindow(mHwnd);
    }
    createDeviceObjects();
    Device::Lock lock;
    regions().push_back(this);
}

ExternalRegion::~ExternalRegion() {
    {
        Device::Lock lock;
        auto& list = regions();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    releaseDeviceObject();
    if (mHwnd != plat::kNoWindow) {
        plat::removeWindowProp(mHwnd, kProperty);
        plat::destroyWindow(mHwnd);
        mHwnd = plat::kNoWindow;
    }
    std::memcpy(mRect, sDefaultRect, sizeof(mRect));
}

void ExternalRegion::createDeviceObjects() {
    plat::gfx::Device* device = Device::getDevice();
    // A negative width or height counts as empty, like a zero one.
    const s32 width = mRect[2] - mRect[0];
    const s32 height = mRect[3] - mRect[1];
    if (mHwnd == plat::kNoWindow || width <= 0 || height <= 0 || sFullScreen || device == nullptr ||
        !mayCreateDeviceObject())
        return;
    plat::gfx::PresentParameters params;
    params.backBufferWidth = u32(width);
    params.backBufferHeight = u32(height);
    params.backBufferFormat = plat::gfx::FMT_UNKNOWN;
    params.backBufferCount = 1;
    params.multiSampleType = plat::gfx::MULTISAMPLE_NONE;
    params.swapEffect = plat::gfx::SWAPEFFECT_DISCARD;
    params.deviceWindow = mHwnd;
    params.windowed = true;
    params.enableAutoDepthStencil = false;
    params.autoDepthStencilFormat = plat::gfx::FMT_D24S8;
    params.presentationInterval = plat::gfx::PRESENT_INTERVAL_IMMEDIATE;
    if (!Device::checkResult(device->createAdditionalSwapChain(&params, &mpSwapChain),
                             "IRender->getDevice()->CreateAdditionalSwapChain(&d3dppm,&mpSwapChain)")) {
        mpSwapChain = nullptr;
        return;
    }
    if (!Device::checkResult(mpSwapChain->getBackBuffer(0, plat::gfx::BACKBUFFER_TYPE_MONO, &mpBackBuffer),
                             "mpSwapChain->GetBackBuffer( 0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer )")) {
        mpBackBuffer = nullptr;
        return;
    }
    mpView = new RenderTargetView(mpBackBuffer, u32(width), u32(height));
}

void ExternalRegion::present() {
    if (mHwnd != plat::kNoWindow && mpSwapChain != nullptr) mpSwapChain->present(nullptr, nullptr, mHwnd, nullptr, 0);
}

void ExternalRegion::presentAll() {
    Device::Lock lock;
    for (ExternalRegion* region : regions()) region->present();
}

u32 ExternalRegion::getRegionCount() {
    Device::Lock lock;
    return u32(regions().size());
}

void ExternalRegion::releaseDeviceObject() {
    if (mpView != nullptr) mpView->release();
    mpView = nullptr;
    if (mpBackBuffer != nullptr) mpBackBuffer->release();
    mpBackBuffer = nullptr;
    if (mpSwapChain != nullptr) mpSwapChain->release();
    mpSwapChain = nullptr;
}

void ExternalRegion::restoreDeviceObject() {
    Buffer::restoreDeviceObject();
    releaseDeviceObject();
    createDeviceObjects();
}

intptr_t ExternalRegion::windowProc(plat::WindowHandle window, u32 message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case plat::WM_ACTIVATE:
        // The main window keeps its active caption while a region has the focus.
        if ((wParam & 0xFFFF) != 0 && !(sIsAppActive != nullptr && sIsAppActive()) && sMainWindow != plat::kNoWindow &&
            !plat::isMinimised(sMainWindow))
            plat::sendMessage(sMainWindow, plat::WM_NCACTIVATE, 1, 0);
        break;
    case plat::WM_CLOSE: return 0; // the user cannot close a region
    case plat::WM_IME_STARTCOMPOSITION:
        // Keys typed into the input method do not reach the game.
        if ((sImeSave & 1) == 0 && spKeyInput != nullptr) {
            sImeSave = (*spKeyInput ? 2u : 0u) | 1u;
            *spKeyInput = false;
        }
        break;
    case plat::WM_IME_ENDCOMPOSITION:
        if ((sImeSave & 1) != 0) {
            if (spKeyInput != nullptr) *spKeyInput = (sImeSave & 2) != 0;
            sImeSave = 0;
        }
        break;
    default: break;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

} // namespace nDraw
