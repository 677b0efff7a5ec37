#include "render/shader/rSceneTexture.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/TargetScreen.h"

#include <cmath>

ZT_DEFINE_CLASS(rSceneTexture, rTexture, 0, 0);

namespace {

// truncate(screen x rate) rounded up to a multiple of 4; 0 when the rate
// gives no usable size.
u32 scaledSize(u32 screen, f32 rate) {
    const f32 size = f32(screen) * rate;
    if (!(size >= 1.f) || size > f32(rSceneTexture::TARGET_SIZE_MAX)) return 0;
    return (u32(size) + 3) & ~3u;
}

} // namespace

rSceneTexture::rSceneTexture() { mAttr.store(18, std::memory_order_relaxed); }

rSceneTexture::~rSceneTexture() { unload(); }

void rSceneTexture::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mHDR", PERSISTENT | P::TYPE_S32, this, &mHDR));
    list->addProperty(P::member("mAntiAlias", PERSISTENT | P::TYPE_S32, this, &mAntiAlias));
    list->addProperty(P::member("mAttributes", PERSISTENT | P::TYPE_U32, this, &mAttributes));
    list->addProperty(P::member("mWidth", PERSISTENT | P::TYPE_U32, this, &mWidth));
    list->addProperty(P::member("mHeight", PERSISTENT | P::TYPE_U32, this, &mHeight));
    list->addProperty(P::member("mWidthRate", PERSISTENT | P::TYPE_F32, this, &mWidthRate));
    list->addProperty(P::member("mHeightRate", PERSISTENT | P::TYPE_F32, this, &mHeightRate));
    list->addProperty(P::member("mClearColor", PERSISTENT | P::TYPE_COLOR, this, &mClearColor));
    cResource::registerProperties(list);
    // The texture belongs to the target set: it is shown, never stored, so
    // a file can never hand the resource a texture object of its own.
    list->addProperty(P::member("mpTexture", P::FLAG_NOT_SERIALIZED | P::TYPE_CLASSREF, this, &mpTexture));
}

void rSceneTexture::unload() {
    rTexture::unload();
    if (mpScene != nullptr) mpScene->release();
    mpScene = nullptr;
}

bool rSceneTexture::create(u32 width, u32 height, s32 hdr, s32 antiAlias, u32 attributes, u32 clearColor) {
    unload();
    mpScene = new nDraw::Scene(width, height, u32(hdr), u32(antiAlias), attributes, 0.f, clearColor, 1, 3, 0);
    // No target set, no texture: the main texture is read only from a scene.
    if (mpScene == nullptr) return false;
    mpTexture = mpScene->mpMainTarget;
    if (mpTexture != nullptr) mpTexture->addRef();
    return true;
}

bool rSceneTexture::load(ZtStream* stream) {
    if (stream == nullptr) return false;
    unload();
    ZtSerializer serializer;
    if (serializer.loadBinary(stream, USER_VERSION, this) == nullptr) return false;
    if ((mAttributes & ATTRIBUTE_SCREEN) != 0) {
        u32 screen[2];
        nTargetScreen::getSize(screen);
        mWidth = scaledSize(screen[0], mWidthRate);
        mHeight = scaledSize(screen[1], mHeightRate);
    }
    // A set without pixels, or larger than a target can be, is refused.
    if (mWidth == 0 || mHeight == 0 || mWidth > TARGET_SIZE_MAX || mHeight > TARGET_SIZE_MAX) return false;
    return create(mWidth, mHeight, mHDR, mAntiAlias, mAttributes, mClearColor);
}

bool rSceneTexture::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    if ((mAttributes & ATTRIBUTE_SCREEN) != 0) {
        u32 screen[2];
        nTargetScreen::getSize(screen);
        if (screen[0] != 0) mWidthRate = f32(mWidth) / f32(screen[0]);
        if (screen[1] != 0) mHeightRate = f32(mHeight) / f32(screen[1]);
    }
    ZtSerializer serializer;
    return serializer.saveBinary(stream, USER_VERSION, this, ZtSerializer::MODE_DATA, &rSceneTexture::DTI);
}
