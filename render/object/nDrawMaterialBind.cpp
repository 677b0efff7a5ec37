// Materials at draw time: writing the material into the draw list's draw
// state for the colour passes and the special passes of the frame.
//
// Changes made outside the parameter copy are logged writes: while the list
// records a multi-pass material, the old value goes to the undo log first
// (never past its end), so the list can replay the later passes with the
// state each recorded draw saw.

#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawMaterialWrite.h"

#include "render/draw/cDraw.h"
#include "render/object/nDrawAnimation.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCamera.h"

#include <cstring>

namespace nDraw {

using namespace matwrite;

u32 packBlendFactor(const f32 rgba[4]) {
    return colourByte(rgba[0]) | (colourByte(rgba[1]) << 8) | (colourByte(rgba[2]) << 16) | (colourByte(rgba[3]) << 24);
}

// ---------------------------------------------------------------------------
// Standard binding

void Material::bindStandardState(cDraw& d, u32 variant) {
    markUsed();
    setTechnique(d, mTechnique, variant, SECOND_STANDARD);
    setDepthStencil(d, mpDepthStencilState, getStencilRef());
    setBlendFromSlot(d, handleIndex(mBlendStateHandle), packBlendFactor(mBlendFactor));
    setRasterizer(d, mpRasterizerState);
    setAlpha(d, (mStateFlags & STATE_ALPHA_TEST) != 0, (mStateFlags >> 20) & 15, (mStateFlags >> 8) & 0xFF,
             (mStateFlags & STATE_ALPHA_PERMIT) != 0);
    bindParams(d);
}

void Material::bindParams(cDraw& d) {
    const u32 n = getParamNum();
    for (u32 i = 0; i < n; ++i) {
        const Param& e = mpParam[i];
        if (isSlot(d, e.getIndex())) d.getSlots()[e.getIndex()] = {e.mValue, e.mHandle};
    }
    d.getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    bindConstants(d);
}

// ---------------------------------------------------------------------------
// apply

s32 Material::apply(cDraw& d, s32 pass) {
    f32 colour[4];
    getBaseColor(colour);
    if (colour[3] < 0.001f) return 0;
    cDrawState& s = d.getState();
    u32 p = pass >= 0 && pass < 24 ? u32(pass) : getDefaultPass();
    const u32 mask = s.mDrawMask;
    d.setScenePass((mask & 0x104) != 0 ? 6 : p, false);

    // The scene colour of pass 10 for the passes that read it.
    Texture* sceneTexture = nullptr;
    if (const Scene* scene = s.mpScene)
        if (const Texture* target = scene->mPass[10][0])
            if (const RenderTargetView* view = target->getRTV()) sceneTexture = view->mpTexture;
    if ((p == 11 || p == 12) && sceneTexture != nullptr) {
        writeSlot(d, 0x6C8, defaultValue(d, 0x6C9), 0x49D9B6C9, true);
        sceneTexture->stamp();
        writeSlot(d, 0x374, reinterpret_cast<uintptr_t>(sceneTexture), sceneTexture->getCRC() | 0x0A820000, true);
    } else {
        writeSlot(d, 0x6C8, defaultValue(d, 0x6C8), 0x6C8, true);
        writeSlot(d, 0x374, 0, 0, true);
    }

    if ((mask & 0x813) != 0) {
        const u32 unit = (mStateFlags & STATE_LIGHTING) != 0 && (s.mDrawOption & (1u << 21)) == 0 ? 1 : 0;
        if (sCamera::sSceneLink.selectSceneUnit != nullptr) sCamera::sSceneLink.selectSceneUnit(&d, unit);
        bindStandardState(d, 0);
        if ((mStateFlags & STATE_BLEND_OVERRIDE) != 0) setBlendFromSlot(d, 0x16D, 0xFF);
        if ((p == 11 || p == 12) && s.mFade < 1.f) {
            if (references(d, 0x5A0, HANDLE_FADE_SWITCH)) {
                setBlendFromSlot(d, 0x165, WHITE);
                d.setScenePass(16, false);
            } else {
                d.setScenePass(12, false);
            }
        } else if (p == 16 && !references(d, 0x5A0, HANDLE_FADE_SWITCH)) {
            d.setScenePass(12, false);
        }
        return 1;
    }
    if ((mask & 0x20) != 0) return bindDepthPrepass(d, p);
    if ((mask & 0x1000) != 0) return bindStencilRange(d, p);
    if ((mask & 0x208) != 0) return bindShadowPass(d, p, (mask & 8) == 0 ? 1 : 0);
    if ((mask & 0x104) == 0) return 0;
    if ((p == 11 || p == 12) && s.mFade < 1.f)
        p = references(d, 0x5A0, HANDLE_FADE_SWITCH) ? 16 : 12;
    else if (p == 16 && !references(d, 0x5A0, HANDLE_FADE_SWITCH))
        p = 12;
    return bindSpecialBlend(d, p, (mask & 4) == 0 ? 1 : 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Special-pass handlers

s32 Material::bindDepthPrepass(cDraw& d, u32 p) {
    markUsed();
    cDrawState& s = d.getState();
    if (p != 11 && p != 12) return 0;
    setTechnique(d, 0x76B01A59, 1, SECOND_SPECIAL);
    setBlendFromSlot(d, 0x162, WHITE);
    setDepthStencilFromSlot(d, 0x196, 0);
    setRasterizer(d, mpRasterizerState);
    setAlpha(d, false, 7, (mStateFlags >> 8) & 0xFF, (mStateFlags & STATE_ALPHA_PERMIT) != 0);
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    return 1;
}

s32 Material::bindStencilRange(cDraw& d, u32 p) {
    markUsed();
    cDrawState& s = d.getState();
    if (p != 11 && p != 12) return 0;
    // The range block holds four ranges and the use and enable words (42
    // words); the weight block eight floats. Smaller blocks refuse the pass.
    const u8* range = slotBlock(d, 0x23E, 42 * 4);
    const u8* weights = slotBlock(d, 0x23F, 8 * 4);
    if (range == nullptr || weights == nullptr) return 0;
    f32 w[4];
    for (u32 i = 0; i < 4; ++i) w[i] = floatAt(weights, 4 + i);
    if (w[0] == 0.f && w[1] == 0.f && w[2] == 0.f && w[3] == 0.f) return 0;
    const f32 v = f32(getStencilRef()) / 255.f;
    f32 channel[4];
    bool any = false;
    for (u32 i = 0; i < 4; ++i) {
        const bool in = w[i] > 0.f && floatAt(range, 4 * i) <= v && v <= floatAt(range, 4 * i + 1);
        channel[i] = in ? 1.f : 0.f;
        any |= in;
    }
    if (!any) return 0;
    const bool use = wordAt(range, 40) != 0, enable = wordAt(range, 41) != 0;

    const Slot old = d.getSlots()[0x23F];
    f32* block = reinterpret_cast<f32*>(d.newBlock(0x23F, nullptr, 8));
    if (block == nullptr) return 0;
    // newBlock pointed the slot at the copy: log the words it replaced.
    logRecord(d, 0x23F, old.mHandle, old.mValue);
    std::memcpy(block, channel, 16);
    std::memcpy(block + 4, w, 16);
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;

    setTechnique(d, 0x90AF1A5B, enable ? 1 : 0, SECOND_SPECIAL);
    if (enable) {
        setDepthStencilFromSlot(d, use ? 0x241 : 0x196, getStencilRef());
    } else {
        setBlendFromSlot(d, 0x16F, WHITE);
        setDepthStencilFromSlot(d, use ? 0x240 : 0x198, getStencilRef());
    }
    setRasterizer(d, mpRasterizerState);
    setAlpha(d, (mStateFlags & STATE_ALPHA_TEST) != 0, (mStateFlags >> 20) & 15, (mStateFlags >> 8) & 0xFF,
             (mStateFlags & STATE_ALPHA_PERMIT) != 0);
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    return 1;
}

s32 Material::bindShadowPass(cDraw& d, u32 p, u32 arg) {
    markUsed();
    cDrawState& s = d.getState();
    u32 variant;
    if (p == 11)
        variant = 0;
    else if (p == 12 || p == 16 || p == 20)
        variant = 1;
    else
        return 0;
    (void)arg;
    setTechnique(d, 0x17E15A67, variant, SECOND_SPECIAL);
    setDepthStencilFromSlot(d, 0x196, 0);
    setBlendFromSlot(d, 0x162, WHITE);
    // The rasterizer of the material's cull code from the three-entry table
    // of slot 0x246 (cull code clamped to 2), else the material's own.
    RasterizerState* raster = mpRasterizerState;
    const cShaderTable* t = cShaderTable::get();
    const u32 tableBytes = t != nullptr ? t->getBlockSize(0x246) : 0;
    const bool tableFits = tableBytes == 0 || tableBytes >= 3 * sizeof(RasterizerState*);
    if (const uintptr_t tableValue = tableFits ? slotValue(d, 0x246) : 0) {
        u32 cull = mpRasterizerState != nullptr ? (mpRasterizerState->mDesc[0] >> 3) & 7 : 2;
        if (cull > 2) cull = 2;
        raster = reinterpret_cast<RasterizerState* const*>(tableValue)[cull];
    }
    setRasterizer(d, raster);
    const bool enable = (mStateFlags & STATE_ALPHA_TEST) != 0;
    u32 ref;
    if (enable && getDefaultPass() == 12) {
        ref = (mStateFlags >> 8) & 0xFF;
    } else {
        const u8* block = slotBlock(d, 0x247, 3 * 4);
        ref = block != nullptr ? toByte(floatAt(block, 2) * 255.f) : 0;
    }
    setAlpha(d, enable, (mStateFlags >> 20) & 15, ref, (mStateFlags & STATE_ALPHA_PERMIT) != 0);
    bindParams(d);
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    return 1;
}

bool Material::bindSpecialBlend(cDraw& d, u32 p, u32 arg) {
    markUsed();
    cDrawState& s = d.getState();
    static constexpr u32 BLEND_NEAR[4] = {0x0EAD2253, 0x7DA44254, 0x44F6E257, 0x37FF8258};
    static constexpr u32 BLEND_FAR[4] = {0x7E510255, 0x0D586256, 0xD9B33259, 0xAABA525A};
    if ((mStateFlags & STATE_SPECIAL_REFUSE) != 0 && (p == 11 || p == 12) && (mMaterialFlags & FLAG_LIT) != 0) {
        const u8* block = slotBlock(d, 0x245, 4);
        if (block != nullptr && wordAt(block, 0) != 0) return false;
    }
    if ((p == 16 || p == 20) && !references(d, 0x713, 0xDA122713)) return false;
    u32 variant;
    const u32* blends;
    if (p == 11 || p == 12) {
        variant = (p == 11 ? 0 : 2) + arg;
        blends = BLEND_NEAR;
    } else if (p == 16 || p == 20) {
        variant = 4 + arg;
        blends = BLEND_FAR;
    } else {
        return false;
    }
    // The blend table has four entries: the mode word must select one.
    const u8* mode = slotBlock(d, 0x244, 4);
    if (mode == nullptr) return false;
    const u64 index = u64(arg) + 2 * u64(wordAt(mode, 0));
    if (index > 3) return false;

    setTechnique(d, 0x66F2AA5C, variant, SECOND_SPECIAL);
    setBlendFromSlot(d, handleIndex(blends[index]), WHITE);
    setRasterizer(d, mpRasterizerState);
    setAlpha(d, (mStateFlags & STATE_ALPHA_TEST) != 0, (mStateFlags >> 20) & 15, (mStateFlags >> 8) & 0xFF, false);
    bindParams(d);
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    return true;
}

} // namespace nDraw
