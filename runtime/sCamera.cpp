#include "runtime/sCamera.h"

#include "framework/ZtCrc32.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cResource.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"
#include "runtime/uCamera.h"

#include <climits>
#include <cmath>

ZT_DEFINE_CLASS(sCamera, cSystem, 0, 0);
ZT_DEFINE_CLASS(sCamera::Viewport, ZtObject, 0, 0);

sCamera* sCamera::sInstance = nullptr;
u32 sCamera::sCurrentViewNo = 0;
sCamera::RenderLink sCamera::sRenderLink;
sCamera::SceneLink sCamera::sSceneLink;
sCamera::VibrationLink sCamera::sVibrationLink;

namespace {

// The unit manager's draw pass reads the viewport being drawn through this.
u32 currentViewNo() { return sCamera::getCurrentViewNo(); }

// Truncating midpoint of two edges, free of overflow.
s32 mid(s32 a, s32 b) { return s32((s64(a) + s64(b)) / 2); }

s32 toEdge(u32 size) { return size > u32(INT_MAX) ? INT_MAX : s32(size); }

// Twice an edge, held to the s32 range.
s32 twice(s32 edge) {
    const s64 v = s64(edge) * 2;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : s32(v);
}

// The 16 bytes of a rectangle, each edge little-endian, in the order left,
// top, right, bottom.
u32 regionKey(const ZtRect& r) {
    const s32 edges[4] = {r.left, r.top, r.right, r.bottom};
    u8 bytes[16];
    for (u32 i = 0; i < 4; ++i) {
        const u32 v = u32(edges[i]);
        bytes[i * 4 + 0] = u8(v);
        bytes[i * 4 + 1] = u8(v >> 8);
        bytes[i * 4 + 2] = u8(v >> 16);
        bytes[i * 4 + 3] = u8(v >> 24);
    }
    return crc32UpdateBytes(bytes, sizeof(bytes), 0xFFFFFFFFu);
}

} // namespace

// ---------------------------------------------------------------------------
// Viewport

sCamera::Viewport::~Viewport() = default;

void sCamera::Viewport::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mNo", P::TYPE_U8, this, &mNo));
    list->addProperty(P::member("mVisible", P::TYPE_BOOL, this, &mVisible));
    list->addProperty(P::member("mDisplay", P::TYPE_U8, this, &mDisplay));
    list->addProperty(P::member("mPriority", P::TYPE_U8, this, &mPriority));
    list->addProperty(P::member("mMode", P::TYPE_U8, this, &mMode));
    list->addProperty(P::member("mRegion", P::TYPE_RECT, this, &mRegion));
    list->addProperty(P::member("mpCamera", P::TYPE_CLASSREF, this, &mpCamera));
    list->addProperty(ZtProperty(this, "mpSceneTexture", "resource", &mpSceneTexture, 0, 0));
    list->addProperty(P::member("mpTestCamera", P::TYPE_CLASSREF, this, &mpTestCamera));
}

ZtRect sCamera::Viewport::getBaseRect() const {
    if (mpSceneTexture != nullptr) {
        const u32 size = sRenderLink.getTextureSize != nullptr ? sRenderLink.getTextureSize(mpSceneTexture) : 0;
        return {0, 0, s32(size & 0xFFFF), s32((size >> 16) & 0x7FFF)};
    }
    return mpOwner != nullptr ? mpOwner->mScreenRect : ZtRect{};
}

void sCamera::Viewport::updateRegion() {
    if (mpOwner != nullptr) mpOwner->refreshScreenRect();
    const ZtRect b = getBaseRect();
    const s32 mx = mid(b.left, b.right);
    const s32 my = mid(b.top, b.bottom);
    switch (mMode) {
    case MODE_FULL: mRegion = b; break;
    case MODE_UPPER: mRegion = {b.left, b.top, b.right, my}; break;
    case MODE_LOWER: mRegion = {b.left, my, b.right, b.bottom}; break;
    case MODE_LEFT: mRegion = {b.left, b.top, mx, b.bottom}; break;
    case MODE_RIGHT: mRegion = {mx, b.top, b.right, b.bottom}; break;
    case MODE_UPPER_LEFT: mRegion = {b.left, b.top, mx, my}; break;
    case MODE_LOWER_LEFT: mRegion = {b.left, my, mx, b.bottom}; break;
    case MODE_UPPER_RIGHT: mRegion = {mx, b.top, b.right, my}; break;
    case MODE_LOWER_RIGHT: mRegion = {mx, my, b.right, b.bottom}; break;
    default: break; // free layout, virtual tile: the owner sets mRegion
    }
}

void sCamera::Viewport::updateFrustum() {
    if (mpCamera == nullptr) return;
    const f32 nearPlane = mpCamera->mNearPlane;
    const f32 farPlane = mpCamera->mFarPlane;
    const ZtMatrix& v = mView;
    const ZtVector3 eye = uCamera::getViewEye(v);
    const ZtVector3 forward = uCamera::getViewForward(v);
    const ZtVector3 right(v.m[0][0], v.m[1][0], v.m[2][0]);
    const ZtVector3 up(v.m[0][1], v.m[1][1], v.m[2][1]);

    const ZtVector3 nearCentre = eye + forward * nearPlane;
    const ZtVector3 w = right * (nearPlane / mProj.m[0][0]);
    const ZtVector3 h = up * (nearPlane / mProj.m[1][1]);
    const ZtVector3 topLeft = nearCentre - w + h;
    const ZtVector3 topRight = nearCentre + w + h;
    const ZtVector3 bottomLeft = nearCentre - w - h;
    const ZtVector3 bottomRight = nearCentre + w - h;

    // A side plane through the eye and two neighbouring near corners, its
    // normal turned towards the inside (every inward side normal leans
    // along the viewing direction).
    auto side = [&](const ZtVector3& a, const ZtVector3& b) {
        ZtVector3 n = (a - eye).cross(b - eye);
        n.normalize();
        if (n.dot(forward) < 0.f) n = -n;
        return ZtVector4(n.x, n.y, n.z, -n.dot(a));
    };
    mFrustum[0] = side(topLeft, bottomLeft);
    mFrustum[1] = side(topRight, bottomRight);
    mFrustum[2] = side(topLeft, topRight);
    mFrustum[3] = side(bottomLeft, bottomRight);
    mFrustum[4] = ZtVector4(forward.x, forward.y, forward.z, -forward.dot(nearCentre));
    const ZtVector3 farPoint = eye + forward * farPlane;
    mFrustum[5] = ZtVector4(-forward.x, -forward.y, -forward.z, forward.dot(farPoint));
}

bool sCamera::Viewport::setupDraw(cDraw* list) {
    if (!mVisible || mpOwner == nullptr) return false;
    updateRegion();
    const sCamera& owner = *mpOwner;
    const ZtRect output = mMode == MODE_VIRTUAL_TILE ? owner.mScreenRect : mRegion;

    ZtMatrix view = mView;
    ZtMatrix proj = mProj;
    const f32 t = owner.mPrevMatrixBlend;
    if (t > 0.f) {
        for (u32 r = 0; r < 4; ++r) {
            for (u32 c = 0; c < 4; ++c) {
                view.m[r][c] = mView.m[r][c] * (1.f - t) + mPrevView.m[r][c] * t;
                proj.m[r][c] = mProj.m[r][c] * (1.f - t) + mPrevProj.m[r][c] * t;
            }
        }
    }

    // Sub-pixel shift in clip space. An output of zero extent gets no shift
    // on that axis rather than a division by zero.
    ZtMatrix shift = ZtMatrix::identity();
    const f32 width = f32(output.getWidth());
    const f32 height = f32(output.getHeight());
    shift.m[3][0] = width != 0.f ? 2.f * owner.mSubPixelOffset[0] / width : 0.f;
    shift.m[3][1] = height != 0.f ? 2.f * owner.mSubPixelOffset[1] / height : 0.f;
    proj = proj * shift;

    const f32 targetDistance =
        mpCamera != nullptr ? (mpCamera->mCameraPos - mpCamera->mTargetPos).length() : 100.f;

    if (sRenderLink.setCamera != nullptr) sRenderLink.setCamera(list, view, proj, output, targetDistance);
    if (sSceneLink.selectToneMap != nullptr) sSceneLink.selectToneMap(list);
    if (sSceneLink.selectSceneUnit != nullptr) sSceneLink.selectSceneUnit(list, 1);
    if (sSceneLink.prepareShadows != nullptr) sSceneLink.prepareShadows(list);

    const ZtMatrix previous[3] = {mPrevView * mPrevProj, mPrevView, mPrevProj};
    if (sRenderLink.setPrevCamera != nullptr) sRenderLink.setPrevCamera(list, previous);
    return true;
}

// ---------------------------------------------------------------------------
// sCamera

sCamera::sCamera() {
    sInstance = this;
    for (u32 i = 0; i < VIEWPORT_NUM; ++i) {
        Viewport& vp = mViewport[i];
        vp.mpOwner = this;
        vp.mNo = u8(i);
        vp.mPriority = u8(VIEWPORT_NUM - 1 - i);
        vp.mView.setIdentity();
        vp.mProj.setIdentity();
        vp.mPrevView.setIdentity();
        vp.mPrevProj.setIdentity();
    }
    mViewport[0].mVisible = true;

    refreshScreenRect();
    mVirtualRect = {twice(mScreenRect.left), twice(mScreenRect.top), twice(mScreenRect.right), twice(mScreenRect.bottom)};

    if (sUnit::sRenderLink.getCurrentViewNo == nullptr) sUnit::sRenderLink.getCurrentViewNo = &currentViewNo;
}

sCamera::~sCamera() {
    for (Viewport& vp : mViewport) {
        if (vp.mpSceneTexture != nullptr) vp.mpSceneTexture->release();
        vp.mpSceneTexture = nullptr;
    }
    if (sUnit::sRenderLink.getCurrentViewNo == &currentViewNo) sUnit::sRenderLink.getCurrentViewNo = nullptr;
    if (sInstance == this) sInstance = nullptr;
}

void sCamera::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::memberArray("mViewport", P::TYPE_CLASS, this, mViewport));
    list->addProperty(P::member("mBGColor", P::TYPE_COLOR, this, &mBGColor));
    list->addProperty(P::member("mBlankColor", P::TYPE_COLOR, this, &mBlankColor));
    list->addProperty(P::member("mVirtualRect", P::TYPE_RECT, this, &mVirtualRect));
    list->addProperty(P::member("mPause", P::TYPE_BOOL, this, &mPause));
}

void sCamera::refreshScreenRect() {
    if (sRenderLink.getBackBufferSize == nullptr) return;
    u32 width = 0;
    u32 height = 0;
    sRenderLink.getBackBufferSize(&width, &height);
    if (width != 0 && height != 0) mScreenRect = {0, 0, toEdge(width), toEdge(height)};
}

void sCamera::reset() {
    for (u32 i = 0; i < VIEWPORT_NUM; ++i) {
        Viewport& vp = mViewport[i];
        vp.mpCamera = nullptr;
        vp.mVisible = false;
        vp.mMode = MODE_FULL;
        if (vp.mpSceneTexture != nullptr) vp.mpSceneTexture->release();
        vp.mpSceneTexture = nullptr;
        vp.mPriority = u8(VIEWPORT_NUM - 1 - i);
    }
    mViewport[0].mVisible = true;
    mBGColor = DEFAULT_BG_COLOR;
    mBlankColor = DEFAULT_BLANK_COLOR;
}

void sCamera::move() {
    const sMain* main = sMain::get();
    const bool keepPrevious = mPause || (main != nullptr && main->isStopped());
    const f32 pixelAspect = sRenderLink.getPixelAspect != nullptr ? sRenderLink.getPixelAspect() : 1.f;

    for (u32 i = 0; i < VIEWPORT_NUM; ++i) {
        Viewport& vp = mViewport[i];
        vp.updateRegion();
        uCamera* camera = vp.mpCamera;

        if (camera != nullptr) {
            f32 aspect;
            if (vp.mMode == MODE_VIRTUAL_TILE) {
                aspect = f32(mVirtualRect.getWidth()) / f32(mVirtualRect.getHeight());
            } else {
                aspect = f32(vp.mRegion.getWidth()) / f32(vp.mRegion.getHeight());
                if (vp.mpSceneTexture == nullptr) aspect *= pixelAspect;
            }
            camera->mAspect = aspect;
        }

        if (!keepPrevious) {
            vp.mPrevView = vp.mView;
            vp.mPrevProj = vp.mProj;
        }

        if (camera == nullptr) {
            vp.mView.setIdentity();
            vp.mProj.setIdentity();
            continue;
        }

        if (sVibrationLink.getShakenView == nullptr || !sVibrationLink.getShakenView(camera, i, &vp.mView)) {
            camera->getViewMatrix(&vp.mView);
        }
        camera->getProjMatrix(&vp.mProj);

        if (vp.mMode == MODE_VIRTUAL_TILE) {
            // Narrow the projection to the tile mRegion of the canvas.
            const ZtRect& r = vp.mRegion;
            const f32 canvasW = f32(mVirtualRect.getWidth());
            const f32 canvasH = f32(mVirtualRect.getHeight());
            const f32 sx = canvasW / f32(r.getWidth());
            const f32 sy = canvasH / f32(r.getHeight());
            ZtMatrix tile = ZtMatrix::identity();
            tile.m[0][0] = sx;
            tile.m[1][1] = sy;
            tile.m[3][0] = 2.f * sx * (0.5f - f32(r.left) / canvasW) - 1.f;
            tile.m[3][1] = 1.f - 2.f * sy * (0.5f - f32(r.top) / canvasH);
            vp.mProj = vp.mProj * tile;
        }

        if (camera->isLiveState()) {
            vp.updateFrustum();
        } else {
            // The camera is going away: drop it, keep this frame's matrices.
            cSystemLock lock(this);
            vp.mpCamera = nullptr;
        }
    }
}

void sCamera::drawViewports(cDraw* list, void* mainTarget, u32 display) {
    if (sRenderLink.setTargetClearColor != nullptr) sRenderLink.setTargetClearColor(mainTarget, mBGColor);
    if (sSceneLink.resetOccluders != nullptr) sSceneLink.resetOccluders();

    for (u32 i = 0; i < VIEWPORT_NUM; ++i) {
        Viewport& vp = mViewport[i];
        if (!vp.mVisible || u32(vp.mDisplay) != display) continue;

        if (sRenderLink.setScenePass != nullptr) sRenderLink.setScenePass(list, 0);
        if (sRenderLink.setSortWord != nullptr) {
            const u32 word = sRenderLink.getSortWord != nullptr ? sRenderLink.getSortWord(list) : 0;
            sRenderLink.setSortWord(list, (word & 0x1F) | (u32(vp.mPriority) << 5));
        }
        if (sRenderLink.setViewportNo != nullptr) sRenderLink.setViewportNo(list, i);

        if (!vp.setupDraw(list)) continue;
        sCurrentViewNo = i;
        if (sRenderLink.setRegionKey != nullptr) sRenderLink.setRegionKey(list, regionKey(vp.mRegion));
        if (sRenderLink.bindTarget != nullptr) {
            if (vp.mpSceneTexture != nullptr) {
                void* texture = sRenderLink.getDeviceTexture != nullptr ? sRenderLink.getDeviceTexture(vp.mpSceneTexture)
                                                                        : nullptr;
                sRenderLink.bindTarget(list, texture, 1, vp.mpSceneTexture->getPath());
            } else {
                sRenderLink.bindTarget(list, mainTarget, 1, "Scene");
            }
        }
        if (sUnit* units = sUnit::get()) units->draw(list);
        if (sRenderLink.endViewport != nullptr) sRenderLink.endViewport(list);
    }
}

void sCamera::changeScreen() {}

bool sCamera::isSphereVisible(u32 viewportNo, const ZtVector4& s) const {
    const Viewport* vp = getViewport(viewportNo);
    if (vp == nullptr || vp->mpCamera == nullptr) return false;
    for (const ZtVector4& p : vp->mFrustum) {
        if (p.x * s.x + p.y * s.y + p.z * s.z + p.w < -s.w) return false;
    }
    return true;
}

bool sCamera::isAABBVisible(u32 viewportNo, const ZtVector4& min, const ZtVector4& max) const {
    const Viewport* vp = getViewport(viewportNo);
    if (vp == nullptr || vp->mpCamera == nullptr) return false;
    const f32 cx = (min.x + max.x) * 0.5f;
    const f32 cy = (min.y + max.y) * 0.5f;
    const f32 cz = (min.z + max.z) * 0.5f;
    const f32 ex = max.x - cx;
    const f32 ey = max.y - cy;
    const f32 ez = max.z - cz;
    for (const ZtVector4& p : vp->mFrustum) {
        const f32 distance = p.x * cx + p.y * cy + p.z * cz + p.w;
        const f32 reach = std::fabs(p.x) * ex + std::fabs(p.y) * ey + std::fabs(p.z) * ez;
        if (distance + reach < 0.f) return false;
    }
    return true;
}

void sCamera::updateCamera(uCamera* camera) {
    if (camera == nullptr || !camera->isLiveState()) return;
    cSystemLock lock(this);
    for (Viewport& vp : mViewport) {
        if (vp.mpCamera == camera) vp.updateFrustum();
    }
}

void sCamera::drawBlank(cDraw* list, const ZtRect& screen) {
    // Two lists used alternately: cut every visible on-screen viewport out of
    // every piece. Empty pieces are dropped as they appear; they would clear
    // nothing.
    ZtRect scratch[BLANK_RECT_CAPACITY];
    ZtRect* current = mBlankRects;
    ZtRect* next = scratch;
    u32 count = 0;
    if (!screen.isEmpty()) current[count++] = screen;

    for (const Viewport& vp : mViewport) {
        if (!vp.mVisible || vp.mpSceneTexture != nullptr) continue;
        u32 nextCount = 0;
        for (u32 k = 0; k < count; ++k) {
            ZtRect pieces[4];
            const u32 n = subtractRect(current[k], vp.mRegion, pieces);
            for (u32 j = 0; j < n; ++j) {
                // The capacity bounds every layout of eight viewports; the
                // test only guards the table.
                if (!pieces[j].isEmpty() && nextCount < BLANK_RECT_CAPACITY) next[nextCount++] = pieces[j];
            }
        }
        ZtRect* swap = current;
        current = next;
        next = swap;
        count = nextCount;
    }
    if (current != mBlankRects) {
        for (u32 k = 0; k < count; ++k) mBlankRects[k] = current[k];
    }
    mBlankRectCount = count;

    const ZtVector4 colour = colorToFloat4(mBlankColor);
    for (u32 k = 0; k < count; ++k) {
        if (sRenderLink.setViewportRect != nullptr) sRenderLink.setViewportRect(list, mBlankRects[k]);
        if (sRenderLink.clear != nullptr) sRenderLink.clear(list, 15, colour, 1.f, 0);
    }
}
