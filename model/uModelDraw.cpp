// Drawing of the animated model: the skinning matrices of its joints go
// into the scene's joint-matrix store once a frame and stay bound for the
// model's primitives; the motion-blur pass draws skinned models up to their
// blur distance.
#include "model/rModel.h"
#include "model/uModel.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawState.h"
#include "render/object/nDrawBuffer.h"
#include "render/object/nDrawTexture.h"
#include "render/device/sRender.h"
#include "runtime/cResource.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"

#include <cstring>
#include <utility>

void uModel::writeSkinningBlock(f32* out, const Joint* joints, const ZtMatrix* inverseBind, u32 count) {
    for (u32 j = 0; j < count; ++j, out += 12) {
        const ZtMatrix& w = joints[j].mWmat;
        const ZtMatrix ib = inverseBind != nullptr ? inverseBind[j] : ZtMatrix::identity();
        // P = IB * W with W's fourth column taken as (0, 0, 0, 1); column c
        // of P goes out as four floats (P0c, P1c, P2c, P3c).
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                out[c * 4 + r] = ib.m[r][0] * w.m[0][c] + ib.m[r][1] * w.m[1][c] + ib.m[r][2] * w.m[2][c] +
                                 ib.m[r][3] * w.m[3][c];
    }
}

u32 (*uModel::sScanChannel)(const cDraw* list) = nullptr;

namespace {

// A texture resource's device texture, null without one.
nDraw::Texture* deviceTextureOf(cResource* r) {
    if (r == nullptr || sCamera::sRenderLink.getDeviceTexture == nullptr) return nullptr;
    return static_cast<nDraw::Texture*>(sCamera::sRenderLink.getDeviceTexture(r));
}

// A fresh constant block for object `index` filled with `count` floats; the
// previous binding goes into the list's undo log while it records passes.
void writeConstants(cDraw* d, u32 index, const f32* values, u32 count) {
    if (index >= d->mShaderObjectNum) return;
    const nDraw::Slot old = d->getSlots()[index];
    f32* block = reinterpret_cast<f32*>(d->newBlock(index, nullptr, count));
    if (block == nullptr) return;
    d->logUndo(index, old.mHandle, old.mValue);
    std::memcpy(block, values, count * sizeof(f32));
    d->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

// Selects the shader of technique key `technique` (variant 0) for the
// following draws.
void selectTechnique(cDraw* d, u32 technique) {
    cDrawState& s = d->getState();
    if (s.mTechnique == technique && s.mVariantByte == 0 && s.mVariant == 0) return;
    d->setStateWordLogged(4, technique);
    s.mTechniqueIndex = u16(technique & 0xFFF);
    s.mVariant = 0;
    s.mVariantByte = 0;
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

// Makes `count` textures the render targets over the first one's size.
void setTargets(cDraw* d, nDraw::Texture* const* textures, u32 count) {
    nDraw::RenderTargetView* views[2] = {nullptr, nullptr};
    for (u32 i = 0; i < count; ++i) views[i] = textures[i] != nullptr ? textures[i]->getRTV() : nullptr;
    d->setRenderTargets(count, views, nullptr, 0, 0);
    const s32 rect[4] = {0, 0, s32(textures[0]->getWidth()), s32(textures[0]->getHeight())};
    d->setViewport(rect);
}

} // namespace

bool uModel::hasVertexTextureData() const {
    return mpModel != nullptr && mpModel->getVertexTextureWidth() != 0 && mpModel->getVertexTextureHeight() != 0;
}

void uModel::getScanBlock(const sScene& scene, u32 channel, bool scan, f32 out[8]) {
    const u32 c = channel != 0 ? 1 : 0;
    const f32 n = scene.mFadeStart[c];
    const f32 range = scene.mFadeEnd[c] - n;
    out[0] = n;
    // An empty fade range gives no fade instead of an infinity.
    out[1] = range != 0.f ? 1.f / range : 0.f;
    out[2] = scene.mbScan[c] && scan ? scene.mFadeMask : 0.f;
    out[3] = scene.mFadePow;
    out[4] = scene.mFadeColor.x;
    out[5] = scene.mFadeColor.y;
    out[6] = scene.mFadeColor.z;
    out[7] = scene.mFadeColor.w;
}

void uModel::draw(cDraw* d) {
    if (d->getState().getPass() == PASS_VERTEX_TEXTURE) {
        // The vertex-texture pass: only models with vertex-texture data
        // write their deformed positions and normals.
        if (hasVertexTextureData() && mJointNum != 0) {
            updatePosition(d);
            updateNormal(d);
        }
        return;
    }
    const bool pushed = d->pushState(false);
    uBaseModel::draw(d);
    if (pushed) d->popState(false);
}

void uModel::drawModel(cDraw* d) {
    uBaseModel::drawModel(d);
    if (mJointNum == 0 || mpJoint == nullptr) return;
    cDrawState& state = d->getState();
    const u32 passFlags = state.mDrawMask;
    // Scan drawing: the fade channel's settings as one block.
    if ((passFlags & PASS_FLAG_SCAN) != 0 && mbScan != 0) {
        if (const sScene* scene = sScene::get()) {
            f32 block[8];
            getScanBlock(*scene, sScanChannel != nullptr ? sScanChannel(d) : 0, mbScan != 0, block);
            writeConstants(d, OBJ_SCAN, block, 8);
        }
    }
    // The deformed positions and normals as vertex inputs; a texture that
    // could not be made is not bound.
    if (state.getPass() != PASS_VERTEX_TEXTURE && hasVertexTextureData() &&
        (passFlags & (PASS_FLAG_MOTION_BLUR | PASS_FLAG_NO_VERTEX_TEXTURE)) == 0) {
        static constexpr u32 kOrder[4] = {0, 1, 3, 2};
        for (u32 k = 0; k < 4; ++k)
            if (nDraw::Texture* t = mpVertexTex[kOrder[k]])
                d->bindTexture(OBJ_VERTEX_TEXTURE[k], t, OBJ_VERTEX_TEXTURE[k]);
    }
    if (nDraw::Texture* lut = deviceTextureOf(mpHairLUT)) d->bindTexture(OBJ_HAIR_LUT, lut, OBJ_HAIR_LUT);
    sScene* scene = sScene::get();
    // A palette that could not be lent (-1) is neither written nor bound.
    if (scene != nullptr && mJointBlock != -1 && sScene::isJointHandleValid(u32(mJointBlock))) {
        const u32 handle = u32(mJointBlock);
        // The first draw of the frame gets the memory; later draws reuse
        // what it wrote. A store that cannot be locked, or a palette placed
        // below the locked rows, gives no pointer: no write and no binding,
        // since the texture holds nothing of this palette for this frame.
        void* out = scene->getJointWritePointer(handle);
        if (out != nullptr) {
            const u32 room = sScene::jointHandleCount(handle) * sScene::JOINTS_PER_BLOCK;
            const u32 count = mJointNum < room ? mJointNum : room;
            writeSkinningBlock(static_cast<f32*>(out), mpJoint,
                               mpModel != nullptr && mpModel->mJointNum == mJointNum
                                   ? mpModel->getInverseBindMatrices()
                                   : nullptr,
                               count);
            if (mDrawState > 0) --mDrawState;
        }
        if (out != nullptr || scene->isJointWritten(handle)) scene->bindJointTexture(d, handle);
    }
    // The joint shader attributes of this buffer half, else the default.
    const u32 half = sRender::get() != nullptr ? (sRender::get()->getBufferIndex() & 1) : 0;
    if ((mDrawFlagsB & B_SHADER_ATTRIBUTES) != 0 && mpShaderAttrTex[half] != nullptr)
        d->bindTexture(OBJ_SHADER_ATTRIBUTE, mpShaderAttrTex[half], OBJ_SHADER_ATTRIBUTE);
    else
        d->selectSlot(OBJ_SHADER_ATTRIBUTE, OBJ_SHADER_ATTRIBUTE, OBJ_SHADER_ATTRIBUTE);
    writeConstants(d, OBJ_MORPH_WEIGHT, mMorphWeight, 4);
}

void uModel::drawPrimitive(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre, s32 planeMask,
                           u32) {
    if (mJointNum == 0) return;
    const u32 passFlags = d->getState().mDrawMask;
    if ((passFlags & PASS_FLAG_MOTION_BLUR) != 0) {
        // The motion-blur pass skips models beyond their blur distance.
        if (viewDepthOf(getViewMatrixOf(d), *centre) > mMotionBlurDist) return;
    }
    if (hasVertexTextureData() && (passFlags & (PASS_FLAG_MOTION_BLUR | PASS_FLAG_NO_VERTEX_TEXTURE)) == 0)
        d->setStateEntry(SWITCH_VERTEX_TEXTURE_INPUT, VALUE_VERTEX_TEXTURE_INPUT);
    drawPrimitiveList(d, model, slots, centre, planeMask);
}

void uModel::updatePosition(cDraw* d) {
    // Without this frame's position target nothing can be written.
    if (mpVertexTex[0] == nullptr || mpVertexTex[1] == nullptr) return;
    d->beginGroup(1, "uModel-updatePosition");
    std::swap(mpVertexTex[0], mpVertexTex[1]);
    nDraw::Texture* targets[2] = {mpVertexTex[0], mpVertexTex[3]};
    setTargets(d, targets, targets[1] != nullptr ? 2 : 1);
    const f32 zero[4] = {0.f, 0.f, 0.f, 0.f};
    d->clear(targets[1] != nullptr ? 3 : 1, zero, 1.f, 0);
    drawModel(d);
    selectTechnique(d, TECHNIQUE_VERTEX_POSITION);
    writeConstants(d, OBJ_ROT_INVERSE_WEIGHT, &mRotInverseWeight, 1);
    const rModel* model = mpModel;
    for (u32 i = 0; model != nullptr && i < model->mPrimitiveNum; ++i) {
        const rModel::Primitive& p = model->getPrimitives()[i];
        if (!isPartOn(p.getPartId()) || !p.isEnabled()) continue;
        writeDraw(d, model, &p, d->getSortKey());
    }
    d->endGroup();
}

void uModel::drawQuadPass(cDraw* d, u32 shader) {
    selectTechnique(d, shader);
    d->drawFullScreenQuad();
}

void uModel::updateNormal(cDraw* d) {
    nDraw::Texture* scratch = mpVertexTex[4];
    if (scratch == nullptr || mpVertexTex[0] == nullptr) return;
    d->beginGroup(1, "uModel-updateNormal");
    setTargets(d, &scratch, 1);
    const f32 zero[4] = {0.f, 0.f, 0.f, 0.f};
    d->clear(1, zero, 1.f, 0);
    d->bindTexture(OBJ_NORMAL_SOURCE, mpVertexTex[0], OBJ_NORMAL_SOURCE);
    for (u32 k = 0; k < 3; ++k) drawQuadPass(d, TECHNIQUE_NORMAL_PASS[k]);
    if (scratch != mpVertexTex[2] && mpVertexTex[2] != nullptr) {
        setTargets(d, &mpVertexTex[2], 1);
        d->bindTexture(OBJ_NORMAL_SOURCE, scratch, OBJ_NORMAL_SOURCE);
        writeConstants(d, OBJ_ROT_INVERSE_WEIGHT, &mRotInverseWeight, 1);
        drawQuadPass(d, TECHNIQUE_NORMAL_FINAL);
    }
    d->endGroup();
}

namespace {

// Four 32-bit float channels (the engine's format 1).
constexpr u32 kVertexTextureFormat = 1;

// A texture without a device texture is given up at once.
nDraw::Texture* keepIfMade(nDraw::Texture* t) {
    if (t != nullptr && t->getTexture2D() == nullptr) {
        t->release();
        return nullptr;
    }
    return t;
}

} // namespace

void uModel::releaseVertexTextures() {
    for (nDraw::Texture*& t : mpVertexTex) {
        if (t != nullptr) t->release();
        t = nullptr;
    }
}

void uModel::createVertexTextures() {
    releaseVertexTextures();
    const u32 w = mpModel != nullptr ? mpModel->getVertexTextureWidth() : 0;
    const u32 h = mpModel != nullptr ? mpModel->getVertexTextureHeight() : 0;
    if (w == 0 || h == 0) {
        mModelFlags &= ~MODEL_FLAG_VERTEX_TEXTURE;
        return;
    }
    mModelFlags |= MODEL_FLAG_VERTEX_TEXTURE;
    for (u32 i : {0u, 1u, 3u, 2u})
        mpVertexTex[i] = keepIfMade(new nDraw::Texture(w, h, 1, 1, kVertexTextureFormat,
                                                       nDraw::Buffer::USAGE_RENDER_TARGET, 0, nullptr, nullptr, 0));
    mpVertexTex[4] = keepIfMade(nDraw::Texture::createNamed("uModel", "tt1", w, h, 1, 1, kVertexTextureFormat,
                                                            nDraw::Buffer::USAGE_RENDER_TARGET, 0));
}
