// Model parts drawn through a primitive batch: interface elements, particle
// model generators and 2D effects draw single primitives of a model without
// a model unit, each with its own world matrix, colour and draw flags, and
// the 2D effects in a private camera of their own.

#include "framework/ZtMatrix.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawBuffer.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawScene.h"
#include "render/prim/cPrim.h"
#include "render/prim/sPrimitive.h"
#include "render/scene/sSceneQuery.h"
#include "render/shader/cShaderTable.h"
#include "runtime/sScene.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr f32 PI = 3.14159265358979f;

void option(cDraw* list, u32 sw, u32 value) { sPrimitive::setOption(list, sw, value); }

bool bit(u32 word, u32 n) { return ((word >> n) & 1) != 0; }

// A new block for constant `index` holding `values` (at least `words`).
void writeBlock(cDraw* list, u32 index, const f32* values, u32 words) {
    if (index >= list->mShaderObjectNum) return;
    // The block holds at least `words` words, all of them written here.
    if (u32* block = list->newBlock(index, nullptr, words)) {
        std::memcpy(block, values, size_t(words) * sizeof(f32));
        list->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE;
    }
}

// The current block of a constant as floats, at least `words` of them (the
// object's block size when larger); zeros where it has none.
std::vector<f32> currentBlock(cDraw* list, u32 index, u32 words) {
    const cShaderTable* table = cShaderTable::get();
    const u32 size = table != nullptr && index < list->mShaderObjectNum ? table->getBlockSize(index) / 4 : 0;
    std::vector<f32> out(std::max(size, words), 0.f);
    if (index < list->mShaderObjectNum) {
        if (const auto* current = reinterpret_cast<const f32*>(list->getSlots()[index].mValue))
            std::memcpy(out.data(), current, size_t(size) * sizeof(f32));
    }
    return out;
}

void emptyTexture(cDraw* list, u32 slot) {
    if (slot < list->mShaderObjectNum && list->getSlots()[slot].mValue != 0) list->setSlotLogged(slot, 0, 0);
}

// Writes the texture offsets of a part into the material constant block.
void writeTexOffsets(f32* block, const cPrim::PartDraw& d) {
    static const u32 kAt[3][2] = {{11, 15}, {19, 23}, {27, 31}};
    const u32 n = d.mTexOffsetNum;
    if (n < 1 || n > 3) return;
    for (u32 k = 0; k < n; ++k) {
        block[kAt[k][0]] = d.mTexOffset[2 * k];
        block[kAt[k][1]] = d.mTexOffset[2 * k + 1];
    }
}

// View depth of `p` under `v` (row-major, translation in row 3): 0-32767,
// below 1 gives 0.
u32 depthUnder(const f32 v[16], const f32 p[3]) {
    const f32 d = -(p[0] * v[2] + p[1] * v[6] + p[2] * v[10] + v[14]);
    if (!(d >= 1.f)) return 0;
    return d >= 32767.f ? 32767 : u32(d);
}

// Option of the lighting switch for a blend mode (0 keeps the switch).
u32 lightingOption(u32 mode) {
    switch (mode) {
    case 0: case 5: case 6: case 17: case 22: case 23: return 0x793;
    case 2: case 3: case 4: case 7: case 8: case 9: case 12: case 13: case 14: case 15: case 19: case 20: case 21:
    case 24: case 25: case 26: case 29: case 30: case 31: case 32: return 0x794;
    default: return 0;
    }
}

// The depth-stencil state of slot `slot`; a change resets the stencil
// reference and marks the render-state block for rewriting.
void setDepthStencil(cDraw* list, u32 slot) {
    if (slot >= list->mShaderObjectNum) return;
    cDrawState& s = list->getState();
    auto* state = reinterpret_cast<nDraw::DepthStencilState*>(list->getSlots()[slot].mValue);
    if (state == s.mpDepthStencilState && (s.mRenderStateWord & 0xFF) == 0) return;
    s.mpDepthStencilState = state;
    s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | cDrawState::RENDER_STATE_DIRTY;
}

f32 position(const f32* world, u32 i) { return world != nullptr ? world[12 + i] : 0.f; }

} // namespace

void cPrim::bindModel(cDraw* list, const ModelSource* model) {
    if (model != mpModel) {
        mpModel = model;
        mMaterialMark = -1;
    }
    if (model == nullptr) return;
    nDraw::GeometryBinding& g = list->getState().mGeometry;
    nDraw::IndexBuffer* indices = model->getIndexBuffer();
    if (indices != nullptr && g.mpIndexBuffer != indices) {
        indices->stamp();
        g.mpIndexBuffer = indices;
        g.mSpare = 1;
    }
}

u32 cPrim::setModel(cDraw* list, const ModelSource* model, const f32 pos[3], u32 lightMask, u32, s64 sortBias,
                    const Extra& extra, u32 lightingFlags) {
    cDrawState& s = list->getState();
    if ((s.mDrawMask & 0x208) == 0) {
        mExtraMode = extra.mMode;
        mExtraA = extra.mA;
        mExtraB = extra.mB;
        // Lighting of the parts: ambient terms and up to "mPrimModelLtNum"
        // lights at the position, with the spherical-harmonic and fast
        // lighting choices of the primitive system.
        const u32 saved = s.mDrawOption;
        const sPrimitive* prim = sPrimitive::get();
        if (prim != nullptr && prim->mForceSH)
            s.mDrawOption &= ~nSceneQuery::OPTION_LIGHTING;
        else if (prim != nullptr && prim->mLightingFast)
            s.mDrawOption |= nSceneQuery::OPTION_DEFERRED;
        const ZtVector4 sphere{pos[0], pos[1], pos[2], 0.f};
        nSceneQuery::setupAmbient(sScene::get(), list, lightMask, 7, sphere);
        nSceneQuery::setupLights(sScene::get(), list, lightMask, prim != nullptr ? prim->mPrimModelLtNum : 8, sphere,
                                 u8(lightingFlags));
        const u32 bits = nSceneQuery::OPTION_LIGHTING | nSceneQuery::OPTION_DEFERRED;
        s.mDrawOption = (s.mDrawOption & ~bits) | (saved & bits);
        bindModel(list, model);
        if (mExtraMode != 0) {
            std::vector<f32> block = currentBlock(list, CONSTANT_EXTRA, 4);
            block[0] = mExtraA;
            block[1] = mExtraB;
            writeBlock(list, CONSTANT_EXTRA, block.data(), u32(block.size()));
        }
    } else {
        bindModel(list, model);
    }
    setSortBias(sortBias);
    return 0;
}

bool cPrim::fetchPart(u32 index, ModelPart* part, nDraw::Material** material) const {
    if (mpModel == nullptr || index >= mpModel->getPrimitiveNum() || !mpModel->getPrimitive(index, part)) return false;
    if (part->getMaterialNo() >= mpModel->getMaterialNum()) return false;
    nDraw::Material* m = mpModel->getMaterial(part->getMaterialNo());
    *material = m != nullptr ? m : nDraw::MaterialNull::getDefault();
    return true;
}

void cPrim::writeWorld(cDraw* list, const f32* world) {
    static const f32 kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const f32* w = world != nullptr ? world : kIdentity;
    std::vector<f32> rows = currentBlock(list, CONSTANT_WORLD, 12);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) rows[r * 4 + c] = w[c * 4 + r];
    writeBlock(list, CONSTANT_WORLD, rows.data(), u32(rows.size()));
}

void cPrim::bindGeometry(cDraw* list, const ModelPart& p) {
    cDrawState& s = list->getState();
    if (p.mFormat != 0 && s.mInputLayout[0] != p.mFormat) list->setStateWordLogged(0, p.mFormat);
    const u32 topology = p.mTopology & 63;
    if (((s.mPipelineFlags >> 21) & 0xFF) != topology)
        s.mPipelineFlags = (s.mPipelineFlags & ~(0xFFu << 21)) | (topology << 21) | cDrawState::PIPELINE_STATE;
    nDraw::GeometryBinding& g = s.mGeometry;
    nDraw::VertexBuffer* vertices = mpModel != nullptr ? mpModel->getVertexBuffer() : nullptr;
    if (g.mpVertexBuffer[0] != vertices || g.mOffset[0] != p.mVertexOffset || g.mStride[0] != p.mStride) {
        if (vertices != nullptr) vertices->stamp();
        g.mpVertexBuffer[0] = vertices;
        g.mOffset[0] = p.mVertexOffset;
        g.mStride[0] = p.mStride;
        g.mSpare = 1;
    }
}

void cPrim::applyShadeRecord(cDraw* list, bool e, bool g) {
    struct ShadeRecord {
        f32 a;
        f32 b;
        s32 n;
        f32 v[3];
    };
    const auto* r = static_cast<const ShadeRecord*>(mConstant[6]);
    if ((e || g) && r != nullptr) {
        std::vector<f32> block = currentBlock(list, CONSTANT_SHADE, 8);
        block[0] = r->v[0], block[1] = r->v[1], block[2] = r->v[2];
        block[4] = r->a, block[5] = r->b, block[6] = f32(r->n);
        writeBlock(list, CONSTANT_SHADE, block.data(), u32(block.size()));
        const u32 base = e ? 0x78D : 0x790;
        option(list, 0x78C, base + (r->n > 0 ? 2 : r->n < 0 ? 1 : 0));
    } else {
        option(list, 0x78C, 0x78C);
    }
}

void cPrim::applyCullSwitch(cDraw* list, nDraw::Material* material, bool h) {
    if (!h) {
        option(list, 0x5E1, 0x5E1);
        return;
    }
    cDrawState& s = list->getState();
    const nDraw::RasterizerState* r = material != nullptr ? material->mpRasterizerState : nullptr;
    const u32 code = r != nullptr ? (r->mDesc[0] >> 3) & 7 : 0;
    const u32 slot = code == 1 ? 0x19F : code == 2 ? 0x1AC : 0;
    if (slot != 0 && slot < list->mShaderObjectNum) {
        auto* state = reinterpret_cast<nDraw::RasterizerState*>(list->getSlots()[slot].mValue);
        if (state != s.mpRasterizerState) {
            s.mpRasterizerState = state;
            s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
        }
    }
    option(list, 0x5E1, 0x5E6);
}

void cPrim::forceAlphaTest(cDraw* list) {
    cDrawState& s = list->getState();
    if (s.getPass() == 12) return;
    // Compare code 7, reference 0, permit on, enable off.
    const u32 want = (s.mPipelineFlags & ~0x17FFC0u) | 0x80039u;
    if ((s.mPipelineFlags | 1u) != want) s.mPipelineFlags = want;
}

void cPrim::recordDraw(cDraw* list, const ModelPart& p) {
    list->updateShader();
    const bool failed = (list->mFlags & (cDraw::FLAG_DRAW_NOTHING | cDraw::FLAG_SHADER_FAILED)) != 0;
    if (failed && (list->mFlags & cDraw::FLAG_CACHE) == 0) return;
    if (!list->hasEntryRoom()) return;
    auto* draw = static_cast<nDraw::DrawCommand*>(list->allocCommand(nDraw::DRAW_COMMAND_SPACE));
    if (draw == nullptr) return;
    cDrawState& s = list->getState();
    draw->mHeader = list->nextHeader(nDraw::CMD_INDEXED_DRAW) | (failed ? nDraw::Command::DISABLED : 0);
    draw->mpTargetBlock = s.mpTargetBlock;
    draw->mpRenderStateBlock = s.mpRenderStateBlock;
    draw->mpShaderBlock = s.mpShaderBlock;
    draw->mpGeometry = s.mpGeometryBlock;
    draw->mCount = p.mIndexNum;
    draw->mStart = p.mFirstIndex;
    draw->mWord7 = p.mBaseVertex;
    draw->mWord8 = 0;
    draw->mWord9 = 0;
    list->appendEntry(draw, s.getSortKey());
}

u32 cPrim::drawModelPrimitive(cDraw* list, const PartDraw& d) {
    ModelPart p;
    nDraw::Material* material = nullptr;
    // A primitive or material number outside the model records nothing.
    if (list == nullptr || !fetchPart(d.mIndex, &p, &material)) return 0;
    cDrawState& s = list->getState();

    if ((s.mDrawMask & 0x208) != 0) {
        // Depth-only draw.
        option(list, 0x654, 0x655);
        writeWorld(list, d.mpWorld);
        option(list, 0x4D7, 0x4D8);
        option(list, 0x5E1, 0x5E1);
        if (p.isHidden()) return 0;
        list->setMaterial(material);
        option(list, 0x54C, 0x54C);
        emptyTexture(list, TEXTURE_MAP);
        bindGeometry(list, p);
        s.mSortWord = u32(p.mOrder) * 32 + (s.getPass() & 31);
        recordDraw(list, p);
        list->commitDraw();
        list->endMaterial();
        s.mDrawType = (s.mDrawType & ~7u) | 24;
        return 0;
    }

    // 1-3.
    option(list, 0x654, 0x657);
    option(list, 0x4D7, 0x4D8);
    writeWorld(list, d.mpWorld);
    const u32 f = d.mFlags[1];
    const bool lit = !bit(f, 12);
    const bool a = bit(f, 21), b = bit(f, 24), c = bit(f, 25), dd = bit(f, 0), e = bit(f, 29), g = bit(f, 30),
               h = bit(f, 5);
    s.mDrawType = (s.mDrawType & ~31u) | (a || dd || b ? 20 : 24);
    // 4-5.
    material->mMaterialFlags |= nDraw::Material::FLAG_COPY_CONSTANTS;
    option(list, 0x54C, 0x54C);
    emptyTexture(list, TEXTURE_MAP);
    const u32 alpha = d.mColour[3];
    list->setFade(f32(alpha) / 255.f);
    list->setMaterial(material);
    option(list, 0x4D7, 0x4D8);
    // 6. Material constants.
    {
        std::vector<f32> block = currentBlock(list, CONSTANT_MATERIAL, 32);
        const f32 intensity = f32(d.mIntensity) / 256.f;
        if (a || dd || b || c) {
            std::vector<f32> screen = currentBlock(list, CONSTANT_SCREEN_COLOUR, 4);
            screen[0] = intensity;
            writeBlock(list, CONSTANT_SCREEN_COLOUR, screen.data(), u32(screen.size()));
            for (u32 k = 0; k < 3; ++k) block[k] = f32(d.mColour[k]) / 255.f;
        } else {
            for (u32 k = 0; k < 3; ++k) block[k] = f32(d.mColour[k]) / 255.f * intensity;
        }
        writeTexOffsets(block.data(), d);
        if (d.mExtraValue != 0) block[7] = f32(d.mExtraValue);
        for (u32 k = 4; k < 7; ++k) block[k] *= d.mConstantScale;
        writeBlock(list, CONSTANT_MATERIAL, block.data(), u32(block.size()));
    }
    // 7.
    bindGeometry(list, p);
    // 8.
    const bool special = a || dd || b || mExtraMode != 0 || d.mExtraValue != 0 || e || g || c;
    if (special) option(list, 0x5A6, 0x795);
    // 9. Order value and depth-stencil state, in the pass the material
    // chose.
    const u32 pass = s.getPass();
    const f32 pos[3] = {position(d.mpWorld, 0), position(d.mpWorld, 1), position(d.mpWorld, 2)};
    u32 depthSlot = 0;
    s.mSortWord = getModelSortWord(pass, alpha, d.mExtraValue, f, pos, p.mOrder, &depthSlot);
    setDepthStencil(list, depthSlot);
    const bool sorted = !(alpha == 255 && d.mExtraValue == 0 && pass != 16 && !special);
    if (sorted && (a || dd || b)) {
        const nDraw::Scene* scene = s.mpScene;
        nDraw::Texture* resolved = scene != nullptr ? scene->mpPassResolve[20] : nullptr;
        if (resolved != nullptr) list->bindTexture(TEXTURE_SCENE, resolved, TEXTURE_SCENE);
        if (a || dd) {
            const bool own = 0x543 < list->mShaderObjectNum && list->mpDefaultSlot != nullptr &&
                             list->getSlots()[0x543].mValue == list->mpDefaultSlot[0x543].mValue;
            option(list, 0x77E, own ? 0x77E : 0x77F);
        }
    }
    option(list, 0x780, a ? 0x781 : dd ? 0x782 : b ? 0x783 : c ? 0x784 : 0x780);
    // 10. Lighting, blend state and alpha test.
    u32 mode = (d.mFlags[0] >> 5) & 0x7FF;
    if (mode >= sPrimitive::MODE_TABLE) mode = 1;
    if (lit) {
        nSceneQuery::selectSceneUnit(sScene::get(), list, 1);
        if (const u32 o = lightingOption(mode)) option(list, 0x4AA, o);
    } else {
        nSceneQuery::selectSceneUnit(sScene::get(), list, 0);
    }
    if (sPrimitive* prim = sPrimitive::get()) prim->setBlendState(list, {mode << 5, f});
    forceAlphaTest(list);
    // 11. Depth read for the extra value.
    if (d.mExtraValue != 0) {
        nDraw::Texture* depth = s.mpScene != nullptr ? s.mpScene->mpDepthRead : nullptr;
        if (depth != nullptr)
            list->bindTexture(TEXTURE_DEPTH, depth, TEXTURE_DEPTH);
        else
            emptyTexture(list, TEXTURE_DEPTH);
        option(list, 0x78A, 0x78B);
    } else {
        emptyTexture(list, TEXTURE_DEPTH);
        option(list, 0x78A, 0x78A);
    }
    // 12-14.
    option(list, 0x785, mExtraMode >= 1 && mExtraMode <= 4 ? 0x785 + mExtraMode : 0x785);
    applyShadeRecord(list, e, g);
    applyCullSwitch(list, material, h);
    // 15-16.
    recordDraw(list, p);
    list->commitDraw();
    list->endMaterial();
    if (special) option(list, 0x5A6, 0x5A6);
    s.mDrawType = (s.mDrawType & ~7u) | 24;
    return 0;
}

void cPrim::swapCamera(cDraw* list, const f32 view[16], const f32 proj[16], const s32 viewport[4]) {
    ZtMatrix v, p;
    std::memcpy(&v.m[0][0], view, sizeof v.m);
    std::memcpy(&p.m[0][0], proj, sizeof p.m);
    list->setCamera(v, p, viewport, 100.f);
    cDrawState& s = list->getState();
    if (std::memcmp(s.mScissor, viewport, sizeof s.mScissor) != 0) {
        for (u32 k = 0; k < 4; ++k) {
            s.mScissor[k] = viewport[k];
            s.mHalfScissor[k] = viewport[k] / 2;
        }
        s.mTargetFlags |= cDrawState::TARGET_DIRTY;
    }
}

u32 cPrim::setEffectCamera(cDraw* list, const ModelSource* model, const f32 pos[3], u32 lightMask,
                           const EffectCamera& camera, u32 effectDepth) {
    ZtMatrix view, proj;
    view.lookAtRH({camera.mEye[0], camera.mEye[1], camera.mEye[2]},
                  {camera.mTarget[0], camera.mTarget[1], camera.mTarget[2]},
                  {camera.mUp[0], camera.mUp[1], camera.mUp[2]});
    proj.perspectiveFovRH(camera.mNear, camera.mFar, camera.mFovY * PI / 180.f, 1.f);
    std::memcpy(mEffectView, &view.m[0][0], sizeof mEffectView);
    std::memcpy(mEffectProj, &proj.m[0][0], sizeof mEffectProj);
    std::memcpy(mSavedView, list->getViewMatrix(), sizeof mSavedView);
    std::memcpy(mSavedProj, list->getProjMatrix(), sizeof mSavedProj);
    std::memcpy(mSavedViewport, list->getState().mViewport, sizeof mSavedViewport);
    mEffectDepth = effectDepth;
    setModel(list, model, pos, lightMask, 0, 0, Extra{}, 0);
    mSortBias = 0;
    return 0;
}

u32 cPrim::applyEffectCamera(cDraw* list) {
    swapCamera(list, mSavedView, mSavedProj, mSavedViewport);
    return 0;
}

u32 cPrim::drawEffectPrimitive(cDraw* list, const s32 viewport[4], const PartDraw& d, bool clear) {
    ModelPart p;
    nDraw::Material* material = nullptr;
    if (list == nullptr || !fetchPart(d.mIndex, &p, &material)) return 0;
    swapCamera(list, mEffectView, mEffectProj, viewport);
    cDrawState& s = list->getState();
    const u32 pass = s.getPass();
    // 1-2.
    option(list, 0x654, 0x657);
    option(list, 0x4D7, 0x4D8);
    writeWorld(list, d.mpWorld);
    const u32 f = d.mFlags[1];
    const bool e = bit(f, 29), g = bit(f, 30), h = bit(f, 5);
    bindModel(list, mpModel);
    s.mDrawType = (s.mDrawType & ~9u) | 22;
    // 3.
    option(list, 0x54C, 0x54C);
    emptyTexture(list, TEXTURE_MAP);
    const u32 alpha = d.mColour[3];
    list->setFade(f32(alpha) / 255.f);
    list->setMaterial(material);
    option(list, 0x4D7, 0x4D8);
    // 4.
    {
        std::vector<f32> block = currentBlock(list, CONSTANT_MATERIAL, 32);
        const f32 intensity = f32(d.mIntensity) / 256.f;
        for (u32 k = 0; k < 3; ++k) block[k] = f32(d.mColour[k]) / 255.f * intensity;
        writeTexOffsets(block.data(), d);
        writeBlock(list, CONSTANT_MATERIAL, block.data(), u32(block.size()));
    }
    emptyTexture(list, TEXTURE_DEPTH);
    // 5-6.
    bindGeometry(list, p);
    const bool special = e || g || mExtraMode != 0;
    if (special) {
        option(list, 0x5A6, 0x795);
        option(list, 0x780, 0x780);
        option(list, 0x78A, 0x78A);
    }
    // 7. Order value and depth-stencil state.
    const bool opaque = alpha == 255 && !special;
    const u32 m = std::min<u32>(mEffectDepth, 32767);
    const bool given = mEffectDepth < 32767;
    const f32 pos[3] = {position(d.mpWorld, 0), position(d.mpWorld, 1), position(d.mpWorld, 2)};
    auto computed = [&]() {
        const s32 depth = s32(depthUnder(mEffectView, pos));
        const u32 k = (u32(-4096 * depth - 4096) | (mPriority & 0xFFF)) & 0xFFFF;
        return (k + 0x100000) * 32 + pass;
    };
    const u32 near = (~m) << 17;
    u32 word, slot;
    if (opaque && pass == 12) {
        word = given ? near | 0x18C : 0x180000C, slot = 0x196;
    } else if (opaque && pass == 14) {
        word = given ? near | 0x1CE : (((p.mOrder & 127u) + 1792) << 14) | 14, slot = 0x198;
    } else if (opaque && pass == 16) {
        word = given ? near | 0x210 : computed(), slot = 0x198;
    } else if (opaque) {
        word = given ? near | pass | 0x160 : pass | 0x1600000, slot = 0x196;
    } else {
        word = given ? near | pass | 0x200 : computed(), slot = 0x198;
    }
    s.mSortWord = word;
    setDepthStencil(list, slot);
    // 8.
    if (clear) {
        const f32 black[4] = {0.f, 0.f, 0.f, 0.f};
        list->clear(0x30, black, 1.f, 0);
    }
    // 9.
    option(list, 0x785, mExtraMode >= 1 && mExtraMode <= 4 ? 0x785 + mExtraMode : 0x785);
    applyShadeRecord(list, e, g);
    nSceneQuery::selectSceneUnit(sScene::get(), list, 0);
    u32 mode = (d.mFlags[0] >> 5) & 0x7FF;
    if (mode >= sPrimitive::MODE_TABLE) mode = 1;
    if (sPrimitive* prim = sPrimitive::get()) prim->setBlendState(list, {mode << 5, f});
    forceAlphaTest(list);
    applyCullSwitch(list, material, h);
    // 10.
    recordDraw(list, p);
    list->commitDraw();
    list->endMaterial();
    if (special) option(list, 0x5A6, 0x5A6);
    s.mDrawType = (s.mDrawType & ~7u) | 24;
    return 0;
}
