// Scene frame set-up of the draw-command list: beginScene binds a scene,
// sets the switches and scene-wide textures every draw of the frame shares
// and records, pass by pass, the clears and full-screen passes of the
// deferred-lighting pipeline. The sort keys put each piece before or after
// the units' draws of the same pass.
//
// A pass whose texture or view is missing (a target that could not be made)
// skips its step.

#include "render/draw/cDraw.h"

#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"

#include <cmath>
#include <cstring>

using namespace nDraw;

namespace {

// Texture ids of the slots the set-up binds.
constexpr u32 ID_DEPTH_READ = 0x377B6;  // slot 787
constexpr u32 ID_SOURCE = 0x0AF34;      // slot 785
constexpr u32 ID_REDUCED = 0x8F23F;     // slot 791
constexpr u32 ID_DISTORTION = 0x32105;  // slot 862
constexpr u32 kSceneTextureId[4] = {0xD0E52, 0x811A3, 0xC1F66, 0xBB0EB};
constexpr u32 kSceneTextureSlot[4] = {837, 877, 878, 879};

constexpr u32 ANTI_ALIAS_TECHNIQUE = 0x47BF2A50;
constexpr u32 BLEND_FACTOR = 0x00FFFFFF;
constexpr u32 ORDER_ALL = ~31u;

RenderTargetView* viewOf(Texture* texture) { return texture != nullptr ? texture->getRTV() : nullptr; }
DepthStencilView* depthOf(Texture* texture) { return texture != nullptr ? texture->getDSV() : nullptr; }

} // namespace

cDraw::SceneLink cDraw::sSceneLink;

void cDraw::selectSlot(u32 index, u32 from, u32 handle) {
    if (index >= mShaderObjectNum || from >= mShaderObjectNum) return;
    setSlotLogged(index, mpDefaultSlot[from].mValue, handle);
}

void cDraw::bindTexture(u32 index, Texture* texture, u32 id) {
    if (index >= mShaderObjectNum) return;
    if (texture == nullptr) {
        setSlotLogged(index, 0, 0);
        return;
    }
    texture->stamp();
    setSlotLogged(index, reinterpret_cast<uintptr_t>(texture), (id << 12) | (texture->getCRC() & 0xFFF));
}

void cDraw::beginScene(Scene* scene, u16 mask, const char* name) {
    beginGroup(mask, name);
    cDrawState& s = mState.mFixed;
    stamp(scene);
    s.mpScene = scene;
    s.mSortWord = 1;
    s32 viewport[4];
    std::memcpy(viewport, s.mViewport, sizeof(viewport));

    // Alpha test: compare code 7, reference 0, permit set, enable clear.
    constexpr u32 kAlphaMask = (0xFFu << 3) | (0xFFu << 11) | (1u << 19) | (1u << 20);
    constexpr u32 kAlphaWanted = (7u << 3) | (1u << 19);
    if ((s.mPipelineFlags & kAlphaMask) != kAlphaWanted)
        s.mPipelineFlags = (s.mPipelineFlags & ~kAlphaMask) | kAlphaWanted | cDrawState::PIPELINE_STATE;

    if (s.mPhase == 8 || s.mPhase == 9 || scene == nullptr) return;

    SceneSettings settings;
    if (sSceneLink.readSettings != nullptr) sSceneLink.readSettings(&settings);
    u32 size[2];
    scene->getSize(size);
    const s32 sceneSize[2] = {s32(size[0]), s32(size[1])};

    // ---- Switches and scene-wide textures ----
    auto own = [this](u32 index) { selectSlot(index, index, index); };
    if ((scene->mOption & 0x400) != 0) {
        const Texture* t = scene->mpPassResolve[21];
        if (t != nullptr && t->getFormat() == 6) selectSlot(992, 993, 0x645DF3E1);
        else selectSlot(992, 994, 0x534BD3E2);
    } else {
        own(992);
    }
    if (settings.mSrgb) {
        selectSlot(986, 987, 0x45EF73DB);
        selectSlot(1258, 1259, 0x31C2C4EB);
    } else {
        own(986);
        own(1258);
    }
    const bool lowPrecision = scene->mLightAccumulationPrecision == 3;
    if (lowPrecision) {
        selectSlot(1265, 1268, 0xD6AAF4F4);
        selectSlot(1266, 1269, 0x539CD4F5);
        selectSlot(1263, 1264, 0x066244F0);
    } else {
        own(1265);
        own(1266);
        own(1263);
    }
    own(1722);
    own(1270);
    if (settings.mNormalType == 1) selectSlot(1271, 1272, 0x07F504F8);
    else own(1271);
    if (settings.mFadeOutLighting) selectSlot(1701, 1702, 0x296AE6A6);
    else own(1701);
    if (settings.mFastShiness) {
        selectSlot(1693, 1694, 0x6C6C169E);
        selectSlot(1695, 1696, 0x6C6C16A0);
    } else {
        own(1693);
        own(1695);
    }
    for (u32 i = 0; i < 4; ++i) {
        Texture* t = sSceneLink.getSceneTexture != nullptr ? sSceneLink.getSceneTexture(i) : nullptr;
        bindTexture(kSceneTextureSlot[i], t, kSceneTextureId[i]);
    }
    const f32 pass7[4] = {lowPrecision ? 1.f : 0.f, lowPrecision ? 1.f : 0.f, lowPrecision ? 1.f : 0.f,
                          lowPrecision ? 1.f : 0.f};
    const f32 zero[4] = {0.f, 0.f, 0.f, 0.f};
    const f32 white[4] = {1.f, 1.f, 1.f, 0.f};

    auto pass = [&](u32 p) {
        setScenePass(p, false);
        s.mSortWord &= 31;
    };
    auto hasView = [&](u32 p) { return viewOf(scene->mPass[p][0]) != nullptr; };
    auto technique = [&](u32 handle, u32 variant) {
        if (s.mTechnique != handle || s.mVariant != variant) {
            s.mTechnique = handle;
            s.mTechniqueIndex = u16(handleIndex(handle));
            s.mVariant = u16(variant);
            s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
        }
    };
    auto objectValue = [this](u32 index) { return index < mShaderObjectNum ? mpDefaultSlot[index].mValue : 0; };
    auto blend = [&](u32 object) {
        auto* state = reinterpret_cast<BlendState*>(objectValue(object));
        if (s.mpBlendState != state || s.mBlendFactor != BLEND_FACTOR) {
            s.mpBlendState = state;
            s.mBlendFactor = BLEND_FACTOR;
            s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
        }
    };
    auto depthStencil = [&](u32 object, u32 reference) {
        auto* state = reinterpret_cast<DepthStencilState*>(objectValue(object));
        if (s.mpDepthStencilState != state || (s.mRenderStateWord & 0xFF) != reference) {
            s.mpDepthStencilState = state;
            s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | reference | cDrawState::RENDER_STATE_DIRTY;
        }
    };
    auto block = [&](u32 object, const f32* words, u32 count) {
        if (object >= mShaderObjectNum) return;
        const Slot old = mState.mSlot[object];
        u32* b = newBlock(object, reinterpret_cast<const void*>(mpDefaultSlot[object].mValue), count);
        if (b == nullptr) return;
        if ((mFlags & FLAG_MULTI_PASS) != 0 && mUndoNum < UNDO_NUM) mUndo[mUndoNum++] = {object, old.mHandle, old.mValue};
        std::memcpy(b, words, sizeof(f32) * count);
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    };
    auto quad = [&](const s32 rect[4], const s32 source[4], const s32 textureSize[2]) {
        if (sSceneLink.drawScreenQuad != nullptr) sSceneLink.drawScreenQuad(this, rect, source, textureSize, 0);
    };
    auto bindAlone = [&](Texture* t) {
        RenderTargetView* v = viewOf(t);
        if (v == nullptr) return false;
        setRenderTarget(v, nullptr, 0, 0);
        return true;
    };

    // ---- Early passes ----
    if (scene->mpBackFaceDepthStencil != nullptr && hasView(2)) {
        pass(2);
        clear(0x3F, white, 1.f, 0);
    }
    pass(3);
    clear(0x3F, white, 1.f, 0);
    if (scene->mpPassResolve[6] != nullptr && hasView(6)) {
        pass(6);
        clear(0x0F, zero, 1.f, 0);
        if (sSceneLink.drawPass6 != nullptr) sSceneLink.drawPass6(this);
    }
    if (!settings.mForcedForward) {
        if (hasView(4)) {
            pass(4);
            clear(0x0F, zero, 1.f, 0);
        }
        if (hasView(7)) {
            pass(7);
            clear(0x0F, pass7, 1.f, 0);
            s.mSortWord |= ORDER_ALL;
            clear(0x20, zero, 1.f, 0);
        }
        if (hasView(8)) {
            pass(8);
            clear(0x3F, zero, 1.f, 1);
            technique(SCREEN_TECHNIQUE, 5);
            const f32 word0[1] = {0.f};
            block(437, word0, 1);
            bindTexture(787, scene->mpDepthRead, ID_DEPTH_READ);
            quad(viewport, viewport, sceneSize);
            if (scene->mTransMode == 0) {
                technique(SCREEN_TECHNIQUE, 24);
                const f32 selector[3][2] = {{1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}};
                for (u32 i = 0; i < 3; ++i) {
                    block(439, selector[i], 2);
                    depthStencil(413, 2 + i);
                    quad(viewport, viewport, sceneSize);
                }
            }
        }
        if (hasView(9)) {
            pass(9);
            clear(0x0F, pass7, 1.f, 0);
        }
    }
    if (hasView(10)) {
        pass(10);
        setRenderTarget(viewOf(scene->mPass[10][0]), nullptr, 0, 0);
        clear(0x0F, zero, 1.f, 0);
    }

    // ---- Main pass clear ----
    pass(11);
    {
        f32 colour[4];
        for (u32 c = 0; c < 4; ++c) colour[c] = f32((scene->mClearColor >> (8 * c)) & 0xFF) / 255.f;
        const RenderTargetView* bound = s.mpTarget[0];
        if (bound != nullptr && !bound->isSRGB() && settings.mSrgb)
            for (u32 c = 0; c < 3; ++c) colour[c] = std::pow(colour[c], 2.2f);
        if (const Texture* resolve = scene->mpPassResolve[11]) {
            const u32 encode = (resolve->getMiscFlags() >> 20) & 15;
            const s32 slot = slotOf(HANDLE_OBJECT_340);
            const auto* words = slot >= 0 ? reinterpret_cast<const f32*>(mState.mSlot[slot].mValue & ~uintptr_t(15))
                                          : nullptr;
            if (words != nullptr && (encode == 6 || encode == 1))
                for (u32 c = 0; c < 3; ++c) colour[c] *= words[0];
            else if (words != nullptr && (encode == 7 || encode == 2))
                for (u32 c = 0; c < 3; ++c) colour[c] *= words[2];
        }
        clear(scene->mMSAAMode != 0 ? 0x3F : 0x0F, colour, 1.f, 0);
    }

    // ---- Reduction, tone output, anti-aliasing ----
    Texture* reduced = nullptr;
    bool reductionPasses = false;
    if (scene->mpMainTargetReduction != nullptr && scene->mpReductionDepth != nullptr) {
        reductionPasses = true;
        pass(17);
        RenderTargetView* colour16 = viewOf(scene->mPass[16][0]);
        if (colour16 != nullptr) {
            setRenderTarget(colour16, depthOf(scene->mpPassDepth[16]), 0, 0);
            if ((scene->mHDRMode != 0 || scene->mpHDRTarget != nullptr) && scene->mpPassResolve[16] != nullptr) {
                const s32 at[2] = {viewport[0], viewport[1]};
                copyTargetRect(viewport, at, scene->mpPassResolve[16], 0, 0);
            }
        }
        pass(18);
        const f32 black[4] = {0.f, 0.f, 0.f, 1.f};
        clear(0x3F, black, 1.f, 0);
        technique(SCREEN_TECHNIQUE, 5);
        bindTexture(787, scene->mpDepthRead, ID_DEPTH_READ);
        quad(viewport, viewport, sceneSize);
        reduced = scene->mpPassResolve[18];
    } else {
        pass(18);
        s.mSortWord |= ORDER_ALL;
        copyTargetToTexture(scene->mpPassResolve[18], 0, 0);
    }

    pass(19);
    bool pass19Quad = false;
    if (reductionPasses && scene->mHDRMode != 2 && bindAlone(scene->mpPassResolve[16])) {
        technique(SCREEN_TECHNIQUE, 0);
        blend(359);
        bindTexture(785, reduced, ID_SOURCE);
        quad(viewport, viewport, sceneSize);
        pass19Quad = true;
    }
    {
        const f32 emphasis[1] = {scene->mHDREmphasis};
        block(438, emphasis, 1);
    }
    bindTexture(791, pass19Quad ? nullptr : reduced, ID_REDUCED);
    bindTexture(785, scene->mpPassResolve[16], ID_SOURCE);
    bindTexture(790, nullptr, 0);
    if (bindAlone(scene->mpHDRTarget)) {
        technique(SCREEN_TECHNIQUE, scene->mHDREmphasis == 0.f ? 2 : 22);
        blend(354);
        const s32 half[4] = {viewport[0] / 2, viewport[1] / 2, viewport[2] / 2, viewport[3] / 2};
        quad(half, viewport, sceneSize);
        if (bindAlone(scene->mpHDRTargetQuarter)) {
            technique(SCREEN_TECHNIQUE, 23);
            blend(354);
            bindTexture(785, scene->mpHDRTarget, ID_SOURCE);
            bindTexture(790, nullptr, 0);
            const s32 quarter[4] = {viewport[0] / 4, viewport[1] / 4, viewport[2] / 4, viewport[3] / 4};
            const s32 halfSize[2] = {sceneSize[0] / 2, sceneSize[1] / 2};
            quad(quarter, half, halfSize);
        }
    }

    const u32 a = settings.mAltAntiAlias;
    pass(20);
    if (bindAlone(scene->mpPassResolve[20])) {
        bindTexture(791, pass19Quad ? nullptr : reduced, ID_REDUCED);
        bindTexture(785, scene->mpPassResolve[16], ID_SOURCE);
        bindTexture(790, nullptr, 0);
        technique(SCREEN_TECHNIQUE, 4);
        if (a <= 1) own(998);
        else selectSlot(998, 999, 0xB06AA3E7);
        blend(354);
        quad(viewport, viewport, sceneSize);
    }
    bindTexture(862, (scene->mOption & 0x200) != 0 ? scene->mpPassResolve[20] : nullptr, ID_DISTORTION);

    setScenePass(20, true);
    s.mSortWord &= 31;
    if (a >= 1 && a <= 3) {
        bindTexture(785, scene->mpPassResolve[20], ID_SOURCE);
        technique(ANTI_ALIAS_TECHNIQUE, a - 1);
        quad(viewport, viewport, sceneSize);
    } else {
        f32 colour[4];
        for (u32 c = 0; c < 4; ++c) colour[c] = f32((settings.mBackColour >> (8 * c)) & 0xFF) / 255.f;
        clear(0x0F, colour, 1.f, 0);
        bindTexture(785, scene->mpPassResolve[20], ID_SOURCE);
        blend(373);
        technique(SCREEN_TECHNIQUE, 0);
        quad(viewport, viewport, sceneSize);
    }

    setViewport(viewport);
    if ((scene->mOption & 0x40) != 0 && viewport[0] == 0 && viewport[1] == 0 && viewport[2] == sceneSize[0] &&
        viewport[3] == sceneSize[1])
        return;
    pass(22);
    s.mSortWord |= ORDER_ALL;
    if (scene->mpPassResolve[22] != nullptr) {
        const s32 at[2] = {viewport[0], viewport[1]};
        copyTargetRect(viewport, at, scene->mpPassResolve[22], 0, 0);
    }
}
