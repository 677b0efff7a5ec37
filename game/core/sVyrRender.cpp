#include "game/core/sVyrRender.h"

ZT_DEFINE_CLASS(sVyrRender, sRender, 0, ZtDTI::KIND_ABSTRACT);

sVyrRender::sVyrRender()
    : sVyrRender(FLAGS, DRAW_BYTES, UNUSED_BYTES, VERTEX_BYTES, INDEX_BYTES, HDR_MODE, ANTI_ALIAS, SCENE_ATTRIBUTE) {}

sVyrRender::sVyrRender(u32 flags, u32 drawBufferBytes, u32 unused, u32 vertexBytes, u32 indexBytes, u32 hdrMode,
                       u32 antiAlias, u32 sceneAttribute)
    : sRender(flags, drawBufferBytes, unused, vertexBytes, indexBytes, hdrMode, antiAlias, sceneAttribute) {
    applyPresets();
}

sVyrRender::~sVyrRender() = default;

void sVyrRender::applyPresets() {
    setSceneAttribute(getSceneAttribute() | 0x4000);
    AltAntiAlias = 3;
    mDeferredLightingHybridLighting = true;
    mDeferredLightingForcedForwardRendering = true;
    DeferredLightingNormalType = 0;
    mDeferredLightingNormalFromGBuffer = false;
    mDeferredLightingFastShiness = true;
}
