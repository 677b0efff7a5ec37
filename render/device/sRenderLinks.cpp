// The runtime's hooks into the render system, filled while it exists.

#include "render/device/sRender.h"

#include "runtime/sApp.h"
#include "runtime/sBenchmark.h"
#include "runtime/sCamera.h"
#include "runtime/sUnit.h"
#include "framework/geometry/ZtRect.h"
#include "render/object/nDrawScene.h"
#include "render/shader/rSceneTexture.h"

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

void linkApplyDeviceChanges() {
    if (sRender* r = sRender::get()) r->checkDevice();
}
// No frame runs while released resources wait for a reset.
bool linkCanDraw() {
    sRender* r = sRender::get();
    return r == nullptr || !r->isResourcesReleased();
}
void linkRequestDeviceChange(u32 bits) {
    if (sRender* r = sRender::get()) r->setDeviceStateBits(bits & sRender::STATE_LEAVE_FULL_SCREEN);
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

void setCamera(cDraw* list, const ZtMatrix& view, const ZtMatrix& proj, const ZtRect& rect, f32 value) {
    const s32 r[4] = {rect.left, rect.top, rect.right, rect.bottom};
    list->setCamera(view, proj, r, value);
}

void clearList(cDraw* list, u32 flags, const ZtVector4& colour, f32 depth, u32 stencil) {
    const f32 c[4] = {colour.x, colour.y, colour.z, colour.w};
    list->clear(flags, c, depth, u8(stencil));
}

// ---- the scene set-up and the camera system's scenes

void readSceneSettings(cDraw::SceneSettings* out) {
    const sRender* r = sRender::get();
    if (r == nullptr) return;
    out->mSrgb = r->isSrgbEnabled();
    out->mAltAntiAlias = r->AltAntiAlias;
    out->mNormalType = r->DeferredLightingNormalType;
    out->mFadeOutLighting = r->mDeferredLightingFadeOutLighting;
    out->mFastShiness = r->mDeferredLightingFastShiness;
    out->mForcedForward = r->mDeferredLightingForcedForwardRendering;
}
void drawScreenQuadLink(cDraw* list, const s32 viewport[4], const s32 source[4], const s32 size[2], u32 flags) {
    sRender::drawScreenQuad(*list, viewport, source, size, flags);
}
// The camera system hands the scene it draws into as an untyped draw
// object; anything but a scene opens the group without one.
void bindScene(cDraw* list, void* target, u32 mask, const char* name) {
    nDraw::Scene* scene = target != nullptr ? ztCast<nDraw::Scene>(static_cast<ZtObject*>(target)) : nullptr;
    list->beginScene(scene, u16(mask), name);
}
void endScene(cDraw* list) { list->endScene(); }
void setSceneClearColor(void* target, u32 colour) {
    nDraw::Scene* scene = target != nullptr ? ztCast<nDraw::Scene>(static_cast<ZtObject*>(target)) : nullptr;
    if (scene != nullptr) scene->mClearColor = colour;
}

// A viewport's scene texture: a scene texture resource is measured and
// drawn into through its target set, any other texture resource through its
// device texture.
u32 textureSize(cResource* resource) {
    if (auto* scene = ztCast<rSceneTexture>(resource)) {
        u32 size[2] = {0, 0};
        if (scene->getScene() != nullptr) scene->getScene()->getSize(size);
        return (size[0] & 0xFFFF) | ((size[1] & 0x7FFF) << 16);
    }
    const rTexture* texture = ztCast<rTexture>(resource);
    return texture != nullptr ? texture->getWidth() | (texture->getHeight() << 16) : 0;
}
void* deviceTexture(cResource* resource) {
    if (auto* scene = ztCast<rSceneTexture>(resource)) return scene->getScene();
    const rTexture* texture = ztCast<rTexture>(resource);
    return texture != nullptr ? texture->getTexture() : nullptr;
}

void setGpuWait(bool on) {
    if (sRender* r = sRender::get()) r->setFlushAfterRender(on);
}

// ---- the unit manager's draw pass

void readDrawFilter(const cDraw* list, sUnit::DrawFilter* out) {
    // The list carries the draw mask of its current group; the view is the
    // camera system's current one, and the draw-mode filter stays open
    // (mask 0, value 0) until the list has one.
    out->viewNo = sCamera::getCurrentViewNo() & 0xFF;
    out->drawModeMask = list != nullptr ? const_cast<cDraw*>(list)->getState().mDrawMask : 0;
    out->filterMask = 0;
    out->filterValue = 0;
}
u32 currentViewNo() { return sCamera::getCurrentViewNo(); }

// The unit manager makes its per-thread lists one by one and keeps pointers
// to them; the list prepares and merges them one at a time in that order.
cDraw* newDrawList() { return new cDraw; }
void deleteDrawList(cDraw* list) { delete list; }
void forkDrawLists(cDraw* list, u32 n, cDraw* const* lists) {
    if (list == nullptr || lists == nullptr) return;
    for (u32 i = 0; i < n; ++i)
        if (lists[i] != nullptr) list->beginJobList(*lists[i], i, n);
}
void joinDrawLists(cDraw* list, cDraw* const* lists, u32 n) {
    if (list == nullptr || lists == nullptr) return;
    for (u32 i = 0; i < n; ++i)
        if (lists[i] != nullptr) list->mergeJobList(*lists[i]);
}

} // namespace

void sRender::installLinks() {
    sApp::Link& app = sApp::sLink;
    app.applyDeviceChanges = &linkApplyDeviceChanges;
    app.canDraw = &linkCanDraw;
    app.requestDeviceChange = &linkRequestDeviceChange;
    app.present = &linkPresent;
    app.isFullScreen = &linkFullScreen;
    app.getPresentation = &getPresentation;

    sCamera::RenderLink& camera = sCamera::sRenderLink;
    camera.getBackBufferSize = &getBackBufferSize;
    camera.getPixelAspect = &pixelAspect;
    camera.getTextureSize = &textureSize;
    camera.getDeviceTexture = &deviceTexture;
    camera.setScenePass = &setScenePass;
    camera.getSortWord = &getSortWord;
    camera.setSortWord = &setSortWord;
    camera.setViewportRect = &setViewportRect;
    camera.setCamera = &setCamera;
    camera.clear = &clearList;
    camera.bindTarget = &bindScene;
    camera.endViewport = &endScene;
    camera.setTargetClearColor = &setSceneClearColor;
    cDraw::sSceneLink.readSettings = &readSceneSettings;
    cDraw::sSceneLink.drawScreenQuad = &drawScreenQuadLink;

    sBenchmark::sRenderLink.setGpuWait = &setGpuWait;

    // The primitive batch around the draw pass comes with the primitive
    // system.
    sUnit::RenderLink& units = sUnit::sRenderLink;
    units.readDrawFilter = &readDrawFilter;
    units.getCurrentViewNo = &currentViewNo;
    units.newDrawList = &newDrawList;
    units.deleteDrawList = &deleteDrawList;
    units.fork = &forkDrawLists;
    units.join = &joinDrawLists;
}

void sRender::removeLinks() {
    sApp::Link& app = sApp::sLink;
    app.applyDeviceChanges = nullptr;
    app.canDraw = nullptr;
    app.requestDeviceChange = nullptr;
    app.present = nullptr;
    app.isFullScreen = nullptr;
    app.getPresentation = nullptr;
    sCamera::RenderLink& camera = sCamera::sRenderLink;
    camera.getBackBufferSize = nullptr;
    camera.getPixelAspect = nullptr;
    camera.getTextureSize = nullptr;
    camera.getDeviceTexture = nullptr;
    camera.setScenePass = nullptr;
    camera.getSortWord = nullptr;
    camera.setSortWord = nullptr;
    camera.setViewportRect = nullptr;
    camera.setCamera = nullptr;
    camera.clear = nullptr;
    camera.bindTarget = nullptr;
    camera.endViewport = nullptr;
    camera.setTargetClearColor = nullptr;
    cDraw::sSceneLink.readSettings = nullptr;
    cDraw::sSceneLink.drawScreenQuad = nullptr;
    sBenchmark::sRenderLink.setGpuWait = nullptr;
    // Making and deleting lists stays: they need no render system, and the
    // unit manager frees the lists it made with them.
    sUnit::RenderLink& units = sUnit::sRenderLink;
    units.readDrawFilter = nullptr;
    units.getCurrentViewNo = nullptr;
    units.fork = nullptr;
    units.join = nullptr;
}
