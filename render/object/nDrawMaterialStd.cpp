// The standard material: the base binding plus the scene's lighting targets
// in the lit passes, and the extra pass it sets up itself.

#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawMaterialWrite.h"

#include "render/device/sRender.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"

ZT_DEFINE_CLASS(nDraw::MaterialStd, nDraw::Material, 0, 0);

namespace nDraw {

using namespace matwrite;

namespace {

// The scene system's settings; both off without a scene system.
bool forceEstimate() {
    const sScene* scene = sScene::get();
    return scene != nullptr && scene->mForceMaterialEstimate;
}

bool hairZPrepassDisable() {
    const sScene* scene = sScene::get();
    return scene != nullptr && scene->mHairZPrepassDisable;
}

// The texture of the first render-target view of colour target i of scene
// pass p, or null.
Texture* view(const Scene* scene, u32 p, u32 i) {
    if (scene == nullptr || p >= Scene::PASS_NUM || i >= 4 || scene->mPass[p][i] == nullptr) return nullptr;
    const RenderTargetView* v = scene->mPass[p][i]->getRTV();
    return v != nullptr ? v->mpTexture : nullptr;
}

// slot s := the default of object o with handle word h (logged).
void bindDefault(cDraw& d, u32 s, u32 o, u32 h) { writeSlot(d, s, defaultValue(d, o), h, true); }

// slot s := a texture with handle word (its mCRC | h), stamped as used.
void bindTexture(cDraw& d, u32 s, Texture* t, u32 h) {
    t->stamp();
    writeSlot(d, s, reinterpret_cast<uintptr_t>(t), t->getCRC() | h, true);
}

void bindAccumulation(cDraw& d, const Scene* scene, u32 secondPass) {
    switch (scene->mLightAccumulationMode) {
    case 1: bindDefault(d, 0x529, 0x530, 0xFA80B530); break;
    case 2:
        bindDefault(d, 0x529, 0x531, 0x6820D531);
        if (Texture* t = view(scene, secondPass, 1)) bindTexture(d, 0x344, t, 0x51520000);
        break;
    default:
        // Mode 0 (and any unknown mode) accumulates in one target.
        bindDefault(d, 0x529, 0x52F, 0x3DCF852F);
        break;
    }
}

constexpr f32 TRANSLUCENT_ROWS[3][4] = {{1.f, 0.f, -0.4f, 0.4f}, {0.f, 1.f, 0.4f, -0.4f}, {1.f, 1.f, -0.4f, -0.4f}};

} // namespace

const f32* MaterialStd::getTranslucentRow(u32 selector) { return TRANSLUCENT_ROWS[selector < 2 ? selector : 2]; }

s32 MaterialStd::apply(cDraw& d, s32 pass) {
    const s32 n = Material::apply(d, pass);
    cDrawState& s = d.getState();
    if ((s.mDrawMask & 1) != 0 && forceEstimate()) setTechnique(d, TECHNIQUE_ESTIMATE, 0, SECOND_STANDARD);
    if (n != 0) {
        if (getDefaultPass() == 16 && (s.mDrawMask & 1) != 0 && (mMaterialFlags & FLAG_LIT) == 0 &&
            !hairZPrepassDisable())
            return n + 1;
        return bindSceneLighting(d, n);
    }
    const u32 p = s.getPass();
    if ((s.mDrawMask & 0x4000) != 0 && (p == 11 || p == 12)) {
        if (sCamera::sSceneLink.selectSceneUnit != nullptr) sCamera::sSceneLink.selectSceneUnit(&d, 0);
        bindStandardState(d, 3);
        return 1;
    }
    return 0;
}

s32 MaterialStd::bindSceneLighting(cDraw& d, s32 n) {
    const sRender* render = sRender::get();
    if (render != nullptr && render->mDeferredLightingForcedForwardRendering) return n;
    cDrawState& s = d.getState();
    if ((mMaterialFlags & FLAG_SWITCH_LIT) != 0 || (s.mDrawOption & (1u << 23)) != 0) {
        bindDefault(d, 0x529, 0x543, 0xDC240543);
        return n;
    }
    const Scene* scene = s.mpScene;
    const u32 p = s.getPass();
    if (scene == nullptr || (scene->mOption & 0x4000) == 0) return n;
    const bool litPass = p == 11 || p == 12 || p == 14 ||
                         (p == 16 && (scene->mOption & 0x2000) != 0 && (mMaterialFlags & FLAG_PASS16_LIGHTING) != 0);
    if (!litPass || (s.mDrawMask & 0x11) == 0 || !references(d, 0x528, 0x1A1C7528)) return n;

    if (p != 16) {
        bindDefault(d, 0x52B, 0x52B, 0x52B);
        if (Texture* t = view(scene, 7, 0)) bindTexture(d, 0x343, t, 0x225B6000);
        bindAccumulation(d, scene, 7);
        if (render != nullptr && render->mDeferredLightingNormalFromGBuffer && (mMaterialFlags & FLAG_EXTRA_MAP) != 0) {
            if (Texture* t = view(scene, 4, 0))
                bindTexture(d, 0x372, t, 0xFA06C000);
            else
                writeSlot(d, 0x372, 0, 0, true);
            bindDefault(d, 0x543, 0x6A8, 0x961166A8);
        }
        return n + 1;
    }

    switch (scene->mTransMode) {
    case 0: bindDefault(d, 0x52B, 0x52C, 0x1E32052C); break;
    case 1: bindDefault(d, 0x52B, 0x52D, 0x2292052D); break;
    default: bindDefault(d, 0x52B, 0x52E, 0x9FFED52E); break;
    }
    if (isSlot(d, 0x1F7)) {
        const Slot old = d.getSlots()[0x1F7];
        if (f32* row = reinterpret_cast<f32*>(d.newBlock(0x1F7, nullptr, 4))) {
            logRecord(d, 0x1F7, old.mHandle, old.mValue);
            std::memcpy(row, getTranslucentRow((mStateFlags >> 24) & 3), 16);
            s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
        }
    }
    if (Texture* t = view(scene, 8, 1)) bindTexture(d, 0x346, t, 0xF0061000);
    if (Texture* t = view(scene, 9, 0)) bindTexture(d, 0x343, t, 0x225B6000);
    bindAccumulation(d, scene, 9);
    return n + 1;
}

bool MaterialStd::applyExtraPass(cDraw& d, u32) {
    cDrawState& s = d.getState();
    if ((mMaterialFlags & FLAG_LIT) == 0) {
        setBlendFromSlot(d, 0x170, WHITE);
        setAlpha(d, true, 4, 254, true);
        setTechnique(d, TECHNIQUE, 4, 0);
        d.setScenePass(13, false);
        return true;
    }
    bindDefault(d, 0x529, 0x529, 0x529);
    if ((s.mDrawOption & (1u << 9)) != 0) return false;
    const u32 p = s.getPass();
    if (p == 16) {
        d.setScenePass(8, false);
        const u32 order = (0u - 4096u - (s.mSortWord >> 5)) & 0x7FFFFFF;
        s.mSortWord = (order << 5) | (s.mSortWord & 31);
        bindStandardState(d, 2);
        if (forceEstimate()) setTechnique(d, TECHNIQUE_ESTIMATE, 2, 0);
        if (s.mpScene == nullptr || s.mpScene->mTransMode != 0)
            setDepthStencilFromSlot(d, 0x196, 0);
        else
            setDepthStencilFromSlot(d, 0x25D, 2 + ((mStateFlags >> 24) & 3));
        setBlendFromSlot(d, 0x162, WHITE);
        bindDefault(d, 0x6A1, 0x6A1, 0x6A1);
        return true;
    }
    if (p == 14) {
        d.setScenePass(5, false);
        bindStandardState(d, 1);
        if (forceEstimate()) setTechnique(d, TECHNIQUE_ESTIMATE, 1, 0);
        setBlendFromSlot(d, 0x183, WHITE);
        bindDefault(d, 0x6A1, 0x6A2, 0x9AC506A2);
        return true;
    }
    d.setScenePass(4, false);
    bindStandardState(d, 1);
    if (forceEstimate()) setTechnique(d, TECHNIQUE_ESTIMATE, 1, 0);
    bindDefault(d, 0x6A1, 0x6A1, 0x6A1);
    return true;
}

} // namespace nDraw
