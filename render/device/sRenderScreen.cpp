// Screen output passes: the textured screen quad the output, capture and
// filter passes draw with, and the output constant of the display pass.

#include "render/device/sRender.h"

#include "framework/geometry/ZtStringHash.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/cShaderTable.h"

#include <cstring>

using namespace nDraw;

namespace {
constexpr u32 SCREEN_PASS_LAYOUT = 4; // the 8-bit layout field of screen passes
constexpr u32 TOPOLOGY_SHIFT = 21;
constexpr u32 TOPOLOGY_MASK = 0xFFu << TOPOLOGY_SHIFT;
constexpr u32 TOPOLOGY_TRIANGLE_STRIP = 4;
constexpr u32 ORDER_ALL = ~31u;

void selectTechnique(cDrawState& s, u32 handle, u32 variant) {
    if (s.mTechnique == handle && s.mVariant == variant && s.mSecondShader == 0) return;
    s.mTechnique = handle;
    s.mTechniqueIndex = u16(handleIndex(handle));
    s.mVariant = u16(variant);
    s.mSecondShader = 0;
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

// The device's own blend state (none bound), with the full blend factor.
void defaultBlend(cDrawState& s) {
    if (s.mpBlendState == nullptr && s.mBlendFactor == 0x00FFFFFF) return;
    s.mpBlendState = nullptr;
    s.mBlendFactor = 0x00FFFFFF;
    s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
}

// The device's own depth-stencil state, stencil reference 0.
void defaultDepth(cDrawState& s) {
    if (s.mpDepthStencilState == nullptr && (s.mRenderStateWord & 0xFF) == 0) return;
    s.mpDepthStencilState = nullptr;
    s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | cDrawState::RENDER_STATE_DIRTY;
}

// A new block of one float for the object of `handle`.
void writeConstant(cDraw& list, u32 handle, f32 value) {
    if (handle == 0) return;
    u32* block = list.newBlock(handleIndex(handle), nullptr, 1);
    if (block == nullptr) return;
    std::memcpy(block, &value, sizeof value);
    list.getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

// Binds `texture` as the pass texture of the output techniques.
void bindSource(cDraw& list, Texture* texture) {
    const u32 handle = sRender::findEffectObject(sRender::OUTPUT_SOURCE_NAME);
    if (handle == 0) return;
    list.bindTexture(handleIndex(handle), texture, handleHash(handle));
}

} // namespace

u32 sRender::findEffectObject(const char* name) {
    const cShaderTable* table = cShaderTable::get();
    if (table == nullptr) return 0;
    const u32 hash = crc32(name, 0xFFFFFFFFu) & 0xFFFFF;
    return table->findHandle(hash << 12);
}

void sRender::outputDisplay(cDraw& list, u32 display) {
    if (display >= mDisplayNum) return;
    cDrawState& s = list.getState();
    list.setRenderTarget(mDisplay[display].mpBackBuffer, nullptr, 0, 0);
    s.mSortWord |= ORDER_ALL;
    bindSource(list, mpPrimaryScene != nullptr ? mpPrimaryScene->mpPostTarget : nullptr);
    writeConstant(list, findEffectObject(OUTPUT_CONSTANT_NAME), getOutputConstant());
    selectTechnique(s, findEffectObject(OUTPUT_TECHNIQUE_NAME[getOutputTechnique()]), 0);
    defaultBlend(s);
    defaultDepth(s);
    const s32 source[4] = {0, 0, s32(mScreenSize[0]), s32(mScreenSize[1])};
    const s32 size[2] = {s32(mScreenSize[0]), s32(mScreenSize[1])};
    drawScreenQuad(list, mPresentRect, source, size, 0);
}

void sRender::captureFrame(cDraw& list) {
    if (mFrameCacheState != FRAME_CACHE_REQUESTED) return;
    mFrameCacheState = FRAME_CACHE_CAPTURED;
    // A device copy cannot convert formats (a floating-point scene target
    // into the 8-bit cache): then the quad below fills the cache alone.
    const RenderTargetView* bound = list.getState().mpTarget[0];
    const RenderTargetView* cache = mpFrameCacheBuffer != nullptr ? mpFrameCacheBuffer->getRTV() : nullptr;
    if (bound != nullptr && cache != nullptr && bound->mFormat == cache->mFormat)
        list.copyTargetToTexture(mpFrameCacheBuffer, 0, 0);
    if (!list.pushState(true)) return;
    cDrawState& s = list.getState();
    list.setRenderTarget(mpFrameCacheBuffer != nullptr ? mpFrameCacheBuffer->getRTV() : nullptr, nullptr, 0, 0);
    bindSource(list, mpPrimaryScene != nullptr ? mpPrimaryScene->mpMainTarget : nullptr);
    selectTechnique(s, findEffectObject(OUTPUT_TECHNIQUE_NAME[0]), 0);
    defaultBlend(s);
    defaultDepth(s);
    const s32 full[4] = {0, 0, s32(mScreenSize[0]), s32(mScreenSize[1])};
    const s32 size[2] = {s32(mScreenSize[0]), s32(mScreenSize[1])};
    drawScreenQuad(list, full, full, size, 0);
    list.popState(true);
}

void sRender::drawFrameCache(cDraw& list, const s32* destination, const s32* source) {
    if (mFrameCacheState != FRAME_CACHE_CAPTURED) return;
    cDrawState& s = list.getState();
    selectTechnique(s, findEffectObject(OUTPUT_TECHNIQUE_NAME[0]), 0);
    defaultBlend(s);
    bindSource(list, mpFrameCacheBuffer);
    const s32 full[4] = {0, 0, s32(mScreenSize[0]), s32(mScreenSize[1])};
    const s32 size[2] = {s32(mScreenSize[0]), s32(mScreenSize[1])};
    drawScreenQuad(list, destination != nullptr ? destination : full, source != nullptr ? source : full, size, 0);
}

void sRender::generateMips(cDraw& list, Texture* texture, Texture* work, u32 technique, u32 clearSmallest,
                           u32 variant) {
    if (texture == nullptr || texture->mbAutoMip != 0) return;
    const u32 levels = texture->getLevelCount();
    if (levels < 2) return;
    cDrawState& s = list.getState();
    const s32 width = s32(texture->getWidth()), height = s32(texture->getHeight());
    const s32 textureSize[2] = {width, height};
    const s32 whole[4] = {0, 0, width, height};
    const u32 levelConstant = findEffectObject(MIP_SOURCE_NAME);
    for (u32 level = 1; level < levels; ++level) {
        const s32 w = (width >> level) > 0 ? width >> level : 1;
        const s32 h = (height >> level) > 0 ? height >> level : 1;
        const s32 rect[4] = {0, 0, w, h};
        if (clearSmallest != 0 && w == 1 && h == 1) {
            static constexpr f32 kWhite[4] = {1.f, 1.f, 1.f, 1.f};
            list.setRenderTarget(texture->getRTV(level), nullptr, 0, 0);
            list.setViewport(rect);
            list.clear(0x0F, kWhite, 1.f, 0);
            continue;
        }
        list.setRenderTarget(work != nullptr ? work->getRTV(0) : texture->getRTV(level), nullptr, 0, 0);
        list.setViewport(rect);
        writeConstant(list, levelConstant, f32(level - 1));
        selectTechnique(s, technique, variant);
        bindSource(list, texture);
        drawScreenQuad(list, rect, whole, textureSize, 0);
        if (work != nullptr) {
            // The work result goes into level L of the texture as it is.
            list.setRenderTarget(texture->getRTV(level), nullptr, 0, 0);
            list.setViewport(rect);
            selectTechnique(s, findEffectObject(OUTPUT_TECHNIQUE_NAME[0]), 0);
            bindSource(list, work);
            const s32 workSize[2] = {s32(work->getWidth()), s32(work->getHeight())};
            drawScreenQuad(list, rect, rect, workSize, 0);
        }
    }
}

void sRender::drawScreenQuad(cDraw& list, const s32 viewport[4], const s32 source[4], const s32 textureSize[2],
                             u32 /*flags*/) {
    // A texture without size would give infinite texture coordinates.
    if (textureSize[0] <= 0 || textureSize[1] <= 0) return;
    list.setViewport(viewport);
    cDrawState& s = list.getState();
    if ((s.mInputLayout[0] & 0xFFu) != SCREEN_PASS_LAYOUT)
        list.setStateWordLogged(0, (s.mInputLayout[0] & ~0xFFu) | SCREEN_PASS_LAYOUT);
    const f32 width = f32(textureSize[0]), height = f32(textureSize[1]);
    const f32 uMin = f32(source[0]) / width, vMin = f32(source[1]) / height;
    const f32 uMax = f32(source[2]) / width, vMax = f32(source[3]) / height;
    if ((s.mPipelineFlags & TOPOLOGY_MASK) != (TOPOLOGY_TRIANGLE_STRIP << TOPOLOGY_SHIFT))
        s.mPipelineFlags = (s.mPipelineFlags & ~TOPOLOGY_MASK) | (TOPOLOGY_TRIANGLE_STRIP << TOPOLOGY_SHIFT) |
                           cDrawState::PIPELINE_STATE;
    if (cDraw::sShaderLink.updateShader != nullptr) cDraw::sShaderLink.updateShader(&list);
    const f32 quad[4][4] = {
        {-1.f, 1.f, uMin, vMin}, {-1.f, -1.f, uMin, vMax}, {1.f, 1.f, uMax, vMin}, {1.f, -1.f, uMax, vMax}};
    void* vertices = list.allocVertexMemory(4, SCREEN_QUAD_VERTEX_BYTES);
    if (vertices != nullptr) std::memcpy(vertices, quad, sizeof quad);
    if (cDraw::sShaderLink.commitDraw != nullptr) cDraw::sShaderLink.commitDraw(&list);
}

f32 sRender::outputConstant(bool fullScreen, f32 gamma) {
    // A gamma of 0 or below has no reciprocal: the image goes out as it is.
    if (fullScreen || !(gamma > 0.f)) return 1.f;
    return 1.f / gamma;
}
