// The runtime's hooks into the render system, filled while it exists.

#include "render/device/sRender.h"

#include "runtime/sApp.h"
#include "runtime/sBenchmark.h"
#include "runtime/sCamera.h"
#include "framework/geometry/ZtRect.h"

namespace {

void linkPresent() {
    if (sRender* r = sRender::get()) r->presentOnly();
}
bool linkFullScreen() {
    sRender* r = sRender::get();
    return r != nullptr && r->isFullScreen();
}
bool getPresentation(plat::Rect& rect, u32& width, u32& height) {
    sRender* r = sRender::get();
    if (r == nullptr) return false;
    rect = plat::Rect{r->mPresentRect[0], r->mPresentRect[1], r->mPresentRect[2], r->mPresentRect[3]};
    width = r->mBackBufferSize[0];
    height = r->mBackBufferSize[1];
    return true;
}

void getBackBufferSize(u32* width, u32* height) {
    sRender* r = sRender::get();
    if (width != nullptr) *width = r != nullptr ? r->mBackBufferSize[0] : 0;
    if (height != nullptr) *height = r != nullptr ? r->mBackBufferSize[1] : 0;
}
f32 pixelAspect() { return 1.f; }
void setScenePass(cDraw* list, u32 pass) { list->setScenePass(pass, false); }
u32 getSortWord(const cDraw* list) { return const_cast<cDraw*>(list)->getState().mSortWord; }
void setSortWord(cDraw* list, u32 word) { list->getState().mSortWord = word; }
void setViewportRect(cDraw* list, const ZtRect& rect) {
    const s32 r[4] = {rect.left, rect.top, rect.right, rect.bottom};
    list->setViewport(r);
}

void setGpuWait(bool on) {
    if (sRender* r = sRender::get()) r->setFlushAfterRender(on);
}

} // namespace

// Device changes (applyDeviceChanges, canDraw, requestDeviceChange) stay
// empty until the device check exists: a pending change suspends building
// and rendering, and only that check clears it.
void sRender::installLinks() {
    sApp::Link& app = sApp::sLink;
    app.present = &linkPresent;
    app.isFullScreen = &linkFullScreen;
    app.getPresentation = &getPresentation;

    sCamera::RenderLink& camera = sCamera::sRenderLink;
    camera.getBackBufferSize = &getBackBufferSize;
    camera.getPixelAspect = &pixelAspect;
    camera.setScenePass = &setScenePass;
    camera.getSortWord = &getSortWord;
    camera.setSortWord = &setSortWord;
    camera.setViewportRect = &setViewportRect;

    sBenchmark::sRenderLink.setGpuWait = &setGpuWait;
}

void sRender::removeLinks() {
    sApp::Link& app = sApp::sLink;
    app.present = nullptr;
    app.isFullScreen = nullptr;
    app.getPresentation = nullptr;
    sCamera::RenderLink& camera = sCamera::sRenderLink;
    camera.getBackBufferSize = nullptr;
    camera.getPixelAspect = nullptr;
    camera.setScenePass = nullptr;
    camera.getSortWord = nullptr;
    camera.setSortWord = nullptr;
    camera.setViewportRect = nullptr;
    sBenchmark::sRenderLink.setGpuWait = nullptr;
}
