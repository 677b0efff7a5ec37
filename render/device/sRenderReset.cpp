// The device check of the render system: pending device changes are
// applied between frames, never where they are requested. The check
// releases what lives in the default pool, resets the device, rebuilds the
// back-buffer views, the further swap chains, the primary scene and the
// frame cache, restores the released buffers and fits the windows.
//
// A device lost before or during the reset leaves the changes pending: the
// check runs again on the next loop, and once resources were released they
// are not released twice.

#include "render/device/sRender.h"

#include "platform/PlatWindow.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sApp.h"
#include "runtime/sUnit.h"

#include <cmath>
#include <cstring>

using namespace plat::gfx;

namespace {

constexpr u32 kFullScreenStyle = 0x80880000; // WS_POPUP | WS_BORDER | WS_SYSMENU

} // namespace

void sRender::checkDevice() {
    u32 bits = getDeviceState();
    mCheckedState = bits;
    if (bits == 0 || mpDevice == nullptr) return;
    mGammaChanged = true;

    const Result cooperative = mpDevice->testCooperativeLevel();
    if (cooperative == ERR_DEVICELOST) return;
    if (cooperative != RES_OK && cooperative != ERR_DEVICENOTRESET) checkResult(cooperative, "res");

    // The application's request to leave full screen (Alt+Tab).
    if ((bits & STATE_LEAVE_FULL_SCREEN) != 0 && mFullScreen) {
        mFullScreen = false;
        bits |= STATE_FULL_SCREEN | STATE_RESIZE;
        bits &= ~STATE_REFRESH;
    }

    const DisplayMode* mode = findDisplayMode(mBackBufferSize[0], mBackBufferSize[1]);
    mCheckedMode = mode;
    if (mode == nullptr) mFullScreen = false;

    if (!mResourcesReleased) {
        releaseDeviceResources();
        releaseDummyResources();
        if (sUnit* units = sUnit::get()) units->releaseModelCaches();
    }

    PresentParameters params;
    params.backBufferFormat = FMT_A8R8G8B8;
    params.backBufferCount = 1;
    params.multiSampleType = MULTISAMPLE_NONE;
    params.swapEffect = SWAPEFFECT_DISCARD;
    params.deviceWindow = mDisplay[0].mWindow;
    params.enableAutoDepthStencil = false;
    params.autoDepthStencilFormat = FMT_D24S8;
    params.flags = 0;
    params.presentationInterval = mPresentInterval == 0 ? PRESENT_INTERVAL_IMMEDIATE : PRESENT_INTERVAL_ONE;

    // Window rectangles: saved going full screen, and on a windowed size
    // change; going back windowed keeps what was saved before.
    const bool toggled = (bits & STATE_FULL_SCREEN) != 0;
    if ((toggled && mFullScreen) || ((bits & STATE_RESIZE) != 0 && !mFullScreen && !toggled)) {
        for (u32 i = 0; i < mDisplayNum; ++i)
            if (mDisplay[i].mWindow != plat::kNoWindow) plat::getWindowRect(mDisplay[i].mWindow, mDisplay[i].mRect);
    }

    auto windowed = [&](u32 refresh) {
        params.backBufferWidth = mScreenSize[0];
        params.backBufferHeight = mScreenSize[1];
        params.windowed = true;
        params.fullScreenRefreshRate = refresh;
    };
    Result r;
    if (mFullScreen) {
        params.backBufferWidth = mBackBufferSize[0];
        params.backBufferHeight = mBackBufferSize[1];
        params.windowed = false;
        params.fullScreenRefreshRate = mode != nullptr ? u32(mode->mRefreshRate) : 0;
        r = mpDevice->reset(&params);
    } else {
        windowed(0);
        r = mpDevice->reset(&params);
        if (failed(r) && r != ERR_DEVICELOST && mode != nullptr) {
            windowed(u32(mode->mRefreshRate));
            r = mpDevice->reset(&params);
        }
    }

    mResourcesReleased = false;
    if (failed(r)) {
        // Lost during the reset: released already, try again next loop.
        if (r == ERR_DEVICELOST) {
            mResourcesReleased = true;
            return;
        }
        // Any other failure gives up full screen for a plain windowed reset.
        mFullScreen = false;
        bits |= STATE_RESIZE;
        windowed(0);
        r = mpDevice->reset(&params);
        if (r == ERR_DEVICELOST) {
            mResourcesReleased = true;
            return;
        }
        checkResult(r, "getDevice()->Reset(&d3dppm)");
    }

    if ((bits & (STATE_FULL_SCREEN | STATE_RESIZE)) != 0) fitWindows();

    for (u32 i = 1; i < mDisplayNum; ++i) {
        PresentParameters extra = params;
        extra.windowed = true;
        extra.fullScreenRefreshRate = 0;
        extra.deviceWindow = mDisplay[i].mWindow;
        extra.backBufferWidth = mScreenSize[0];
        extra.backBufferHeight = mScreenSize[1];
        checkResult(mpDevice->createAdditionalSwapChain(&extra, &mDisplay[i].mpSwapChain),
                    "getDevice()->CreateAdditionalSwapChain(&d3dppm,&mDisplay[i].pSwapChain)");
    }

    restoreDeviceResources();
    mDeviceState.store(0, std::memory_order_release);
    if (sSoundLink.deviceRestored != nullptr) sSoundLink.deviceRestored();

    const u32* r2 = mFullScreen ? mBackBufferSize : mScreenSize;
    mPresentRect[0] = (s32(r2[0]) - s32(mScreenSize[0])) / 2;
    mPresentRect[1] = (s32(r2[1]) - s32(mScreenSize[1])) / 2;
    mPresentRect[2] = mPresentRect[0] + s32(mScreenSize[0]);
    mPresentRect[3] = mPresentRect[1] + s32(mScreenSize[1]);
}

void sRender::fitWindows() {
    for (u32 i = 0; i < mDisplayNum; ++i) {
        const plat::WindowHandle window = mDisplay[i].mWindow;
        if (window == plat::kNoWindow) continue;
        if (mFullScreen) {
            plat::setWindowStyle(window, kFullScreenStyle);
            plat::setWindowPos(window, plat::HWND_NOTOPMOST, 0, 0, plat::getSystemMetrics(plat::SM_CXSCREEN),
                               plat::getSystemMetrics(plat::SM_CYSCREEN),
                               plat::SWP_FRAMECHANGED | plat::SWP_SHOWWINDOW);
        } else {
            plat::setWindowStyle(window, sApp::WINDOW_STYLE);
            plat::Rect outer{0, 0, s32(mScreenSize[0]), s32(mScreenSize[1])};
            plat::adjustWindowRect(outer, sApp::WINDOW_STYLE, false);
            plat::setWindowPos(window, plat::HWND_NOTOPMOST, mDisplay[i].mRect.left, mDisplay[i].mRect.top,
                               outer.right - outer.left, outer.bottom - outer.top,
                               plat::SWP_FRAMECHANGED | plat::SWP_SHOWWINDOW);
        }
    }
}

void sRender::releaseDeviceResources() {
    applyGammaRamp(1.f);
    mGammaChanged = true;
    for (u32 i = 0; i < mDisplayNum; ++i) {
        nDraw::RenderTargetView* view = mDisplay[i].mpBackBuffer;
        if (view == nullptr || view->mpHandle == nullptr) continue;
        mpDevice->setRenderTarget(0, view->mpHandle);
        mpDevice->clear(0, nullptr, CLEAR_TARGET, 0x00000000, 1.f, 0);
        mpDevice->present(nullptr, nullptr, plat::kNoWindow, nullptr);
    }
    flushGpu();
    reset();
    if (mpPrimaryScene != nullptr) mpPrimaryScene->release();
    if (mpFrameCacheBuffer != nullptr) mpFrameCacheBuffer->release();
    mpPrimaryScene = nullptr;
    mpFrameCacheBuffer = nullptr;
    for (u32 i = 0; i < mDisplayNum; ++i) {
        if (mDisplay[i].mpBackBuffer != nullptr) mDisplay[i].mpBackBuffer->release();
        if (mDisplay[i].mpSwapChain != nullptr) mDisplay[i].mpSwapChain->release();
        mDisplay[i].mpBackBuffer = nullptr;
        mDisplay[i].mpSwapChain = nullptr;
    }
    // The device lets go of the depth target it may still have bound.
    mpDevice->setDepthStencilSurface(nullptr);
    flushGpu();
    reset();
    releaseDeviceObjects();
    flushGpu();
    reset();
    mpDevice->present(nullptr, nullptr, plat::kNoWindow, nullptr);
    mpDevice->present(nullptr, nullptr, plat::kNoWindow, nullptr);
}

void sRender::restoreDeviceResources() {
    if (sApp* app = sApp::get())
        if (!sApp::isActive()) plat::postMessage(app->getWindowHandle(), plat::WM_LBUTTONDOWN, 0, 0);
    restoreDeviceObjects();

    for (u32 i = 0; i < mDisplayNum; ++i) {
        Surface* surface = nullptr;
        if (i == 0) {
            checkResult(mpDevice->getBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &surface),
                        "getDevice()->GetBackBuffer(0,0, D3DBACKBUFFER_TYPE_MONO, &hRT )");
        } else if (mDisplay[i].mpSwapChain != nullptr) {
            checkResult(mDisplay[i].mpSwapChain->getBackBuffer(0, BACKBUFFER_TYPE_MONO, &surface),
                        "mDisplay[i].pSwapChain->GetBackBuffer( 0, D3DBACKBUFFER_TYPE_MONO, &hRT )");
        }
        if (surface == nullptr) continue;
        mDisplay[i].mpBackBuffer = new nDraw::RenderTargetView(surface, mScreenSize[0], mScreenSize[1]);
        surface->release();
    }
    createPrimaryScene();
}

void sRender::createPrimaryScene() {
    if (mpPrimaryScene != nullptr) mpPrimaryScene->release();
    if (mpFrameCacheBuffer != nullptr) mpFrameCacheBuffer->release();
    mpPrimaryScene = new nDraw::Scene(mScreenSize[0], mScreenSize[1], mHDRMode, mAntiAlias, mSceneAttribute | 0x40,
                                      0.f, 0xFF404040, s32(mLightModel), mLightPrecision,
                                      DeferredLightingTransparentType);
    mpFrameCacheBuffer = mScreenSize[0] != 0 && mScreenSize[1] != 0
                             ? new nDraw::Texture(mScreenSize[0], mScreenSize[1], 1, 1, 39,
                                                  nDraw::Buffer::USAGE_RENDER_TARGET, 0, nullptr, nullptr, 0)
                             : nullptr;
}

void sRender::createDummyResources() {
    if (mpDevice == nullptr) return;
    for (u32 i = 0; i < 4; ++i) {
        if (mVbDummy[i] != nullptr) continue;
        checkResult(mpDevice->createVertexBuffer(1024, 0, 0, POOL_MANAGED, &mVbDummy[i]),
                    "IRender->getDevice()->CreateVertexBuffer(1024,0,0,D3DPOOL_MANAGED,&mVbDummy[i],NULL)");
        void* p = nullptr;
        if (mVbDummy[i] != nullptr && succeeded(mVbDummy[i]->lock(0, 1024, &p, 0)) && p != nullptr) {
            std::memset(p, 0, 1024);
            mVbDummy[i]->unlock();
        }
    }
    for (u32 i = 0; i < 4; ++i) {
        if (mRtDummy[i] != nullptr) continue;
        checkResult(mpDevice->createRenderTarget(4, 4, FMT_X8R8G8B8, MULTISAMPLE_NONE, 0, false, &mRtDummy[i]),
                    "IRender->getDevice()->CreateRenderTarget(4,4,D3DFMT_X8R8G8B8,D3DMULTISAMPLE_NONE,0,FALSE,&mRtDummy[i],"
                    "NULL)");
    }
    if (mDepthDummy == nullptr)
        checkResult(mpDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &mDepthDummy),
                    "IRender->getDevice()->CreateDepthStencilSurface(4,4,D3DFMT_D24S8,D3DMULTISAMPLE_NONE,0,FALSE,&"
                    "mDepthDummy,NULL)");
}

void sRender::releaseDummyResources() {
    for (u32 i = 0; i < 4; ++i) {
        if (mVbDummy[i] != nullptr) mVbDummy[i]->release();
        if (mRtDummy[i] != nullptr) mRtDummy[i]->release();
        mVbDummy[i] = nullptr;
        mRtDummy[i] = nullptr;
    }
    if (mDepthDummy != nullptr) mDepthDummy->release();
    mDepthDummy = nullptr;
}
