#include "render/grass/cSwingModel.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawState.h"
#include "render/scene/sSceneQuery.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(cSwing, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cSwingModel, cSwing, 0, 0);

namespace {

constexpr f32 kEpsilon = 1.1920929e-7f;
constexpr u32 kSwingModeValue[4] = {0x5BB, 0x5BC, 0x5BD, 0x5BE};

void normalise(f32 v[3]) {
    const f32 l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l < kEpsilon) return;
    v[0] /= l, v[1] /= l, v[2] /= l;
}

void setStream(cDraw* d, u32 n, nDraw::VertexBuffer* buffer, u8 stride, u32 offset) {
    nDraw::GeometryBinding& g = d->getState().mGeometry;
    g.mpVertexBuffer[n] = buffer;
    g.mStride[n] = stride;
    g.mOffset[n] = offset;
    g.mSpare = 1; // streams changed
}

void wind(cDraw* d, u32 mode, const ZtVector4 box[2], u32 mask, u32 group, f32 a, f32 b, f32 c) {
    nSceneQuery::setupWinds(sScene::get(), d, mode, box, mask, group, a, b, c);
}

} // namespace

// ---- cSwing ----

void cSwing::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::accessor<&cSwing::getWindMask, &cSwing::setWindMask>("mWindMask", P::TYPE_U32, this));
    list->addProperty(P::accessor<&cSwing::getWindGroup, &cSwing::setWindGroup>("mWindGroup", P::TYPE_U32, this));
    list->addProperty(P::member("mFrequencyFactor", P::TYPE_F32, this, &mFrequencyFactor));
    list->addProperty(P::member("mWeight", P::TYPE_F32, this, &mWeight));
}

void cSwing::applyWind(cDraw* list, const ZtVector4 box[2], u32 mode) {
    wind(list, mode, box, mWindMask, mWindGroup, getFrequencyFactor(), getWeight(), getWeight());
}

// ---- cSwingModel ----

cSwingModel::~cSwingModel() {
    setSwing(nullptr);
    setAfterSwing(nullptr);
    setDepthBiasTexture(nullptr);
}

void cSwingModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSwing::registerProperties(list);
    list->addProperty(P(this, "mpSwing", "resource", P::getterFn<&cSwingModel::getSwing>(),
                        P::setterFn<&cSwingModel::setSwing>(), 0, nullptr, nullptr));
    list->addProperty(P(this, "mpAfterSwing", "resource", P::getterFn<&cSwingModel::getAfterSwing>(),
                        P::setterFn<&cSwingModel::setAfterSwing>(), 0, nullptr, nullptr));
    list->addProperty(P::member("mShadowDepthBias", P::TYPE_F32, this, &mShadowDepthBias));
    list->addProperty(ZtProperty(this, "mpDepthBiasTexture", "resource", &mpDepthBiasTexture, 0, 0));
}

f32 cSwingModel::getFrequencyFactor() const {
    return mpSwing != nullptr ? mpSwing->mFrequencyFactor : mFrequencyFactor;
}

void cSwingModel::setSwing(rSwingModel* swing) {
    if (swing != nullptr) swing->addRef();
    if (mpSwing != nullptr) mpSwing->release();
    mpSwing = swing;
}

void cSwingModel::setAfterSwing(rSwingModel* swing) {
    if (swing != nullptr) swing->addRef();
    if (mpAfterSwing != nullptr) mpAfterSwing->release();
    mpAfterSwing = swing;
}

void cSwingModel::setDepthBiasTexture(cResource* texture) {
    if (texture != nullptr) texture->addRef();
    if (mpDepthBiasTexture != nullptr) mpDepthBiasTexture->release();
    mpDepthBiasTexture = texture;
}

void cSwingModel::setupDraw(cDraw* d, const ZtVector4 box[2]) {
    const rSwingModel* r = mpSwing;
    if (r == nullptr) return;
    // A swing mode outside 0-3 has no variant: the switch is left alone.
    if (r->mSwingMode < 4) d->setStateEntry(SWITCH_MODE, kSwingModeValue[r->mSwingMode]);
    d->setStateEntry(SWITCH_NORMAL_TANGENT, r->mAdjustNormalTangent ? 0x5B9 : 0x5B8);
    d->setStateEntry(SWITCH_POSITION, r->mAdjustPosition ? 0x5B6 : 0x5B7);
    d->setStateEntry(SWITCH_WORLD_POSITION, r->mUseWorldPosition ? 0x5C0 : 0x5BF);
    d->setStateEntry(SWITCH_MODEL, SWITCH_MODEL);
    setBasisConstants(d);
    wind(d, 8, box, mWindMask, mWindGroup, r->mFrequencyFactor, 1.f, 1.f);
}

void cSwingModel::setBasisConstants(cDraw* d) {
    f32 m[16];
    const f32* light = nullptr;
    if ((d->getState().mDrawMask & 0x208) != 0 && BLOCK_SHADOW_LIGHT < d->mShaderObjectNum) {
        const f32* block = reinterpret_cast<const f32*>(d->getSlots()[BLOCK_SHADOW_LIGHT].mValue);
        if (block != nullptr && block[5] * block[5] + block[6] * block[6] + block[7] * block[7] > kEpsilon)
            light = block + 5;
    }
    if (light != nullptr) {
        // Shadow passes: a basis looking along the light, so that the swing
        // is seen from the light as from the camera.
        f32 dir[3] = {light[0], light[1], light[2]};
        normalise(dir);
        const f32 h[3] = {0.f, std::fabs(light[1]) > 0.9999f ? 0.f : 1.f, std::fabs(light[1]) > 0.9999f ? 1.f : 0.f};
        f32 right[3] = {h[1] * dir[2] - h[2] * dir[1], h[2] * dir[0] - h[0] * dir[2], h[0] * dir[1] - h[1] * dir[0]};
        normalise(right);
        const f32 up[3] = {dir[1] * right[2] - dir[2] * right[1], dir[2] * right[0] - dir[0] * right[2],
                           dir[0] * right[1] - dir[1] * right[0]};
        const f32 rows[16] = {-right[0], -right[1], -right[2], 0.f, up[0],   up[1],   up[2],   0.f,
                              -dir[0],   -dir[1],   -dir[2],   0.f, 0.f,     0.f,     0.f,     1.f};
        std::memcpy(m, rows, sizeof m);
    } else {
        // The camera's world matrix turned back by its pitch, so that the
        // swing basis stays upright.
        const f32* target = d->getCameraDir();
        const f32 y = std::fmax(-1.f, std::fmin(1.f, target[1]));
        const f32 p = std::asin(y);
        const f32 s = std::sin(-p), c = std::cos(-p);
        const f32* w = d->getInverseViewMatrix();
        // Rotation about X by -p, applied before the camera's world matrix
        // (row vectors: X * W).
        const f32 x[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                m[r * 4 + k] = x[r * 4 + 0] * w[k] + x[r * 4 + 1] * w[4 + k] + x[r * 4 + 2] * w[8 + k] +
                               x[r * 4 + 3] * w[12 + k];
    }
    f32 v[3] = {-m[0], -m[1], -m[2]};
    normalise(v);
    if (u32* block = d->newBlock(BLOCK_BASIS, nullptr, 20)) {
        std::memcpy(block, m, sizeof m);
        std::memcpy(block + 16, v, sizeof v);
    }
}

void cSwingModel::getDrawInfo(DrawInfo* out) const {
    std::memset(out, 0, sizeof *out);
    const rSwingModel* layers[2] = {mpSwing, mpAfterSwing};
    for (u32 k = 0; k < 2; ++k) {
        if (layers[k] == nullptr) continue;
        out->mLayer[k].mpVertexBuffer = layers[k]->getVertexBuffer();
        out->mLayer[k].mpRecords = layers[k]->getPrimitives();
        out->mLayer[k].mRecordNum = layers[k]->getPrimitiveNum();
        out->mLayer[k].mHighPrecision = layers[k]->mHighPrecisionMode;
    }
}

void cSwingModel::DrawInfo::selectPrimitive(u32 n) {
    for (Layer& l : mLayer) l.mpCurrent = l.mpRecords != nullptr && n < l.mRecordNum ? l.mpRecords + n : nullptr;
}

void cSwingModel::setupPrimitive(cDraw* d, DrawInfo* info) {
    DrawInfo::Layer& a = info->mLayer[0];
    DrawInfo::Layer& b = info->mLayer[1];
    u32 n = 1;
    if (a.mpCurrent != nullptr) {
        a.mStride = a.mpCurrent->mStride;
        if (a.mStride != 0) {
            d->setStateWordLogged(1, a.mHighPrecision ? LAYOUT_STREAM1_HIGH : LAYOUT_STREAM1);
            a.mStreamOffset = a.mpCurrent->mStreamOffset;
            setStream(d, 1, a.mpVertexBuffer, a.mStride, a.mStreamOffset);
            n = 2;
        }
    }
    if (b.mpCurrent != nullptr && b.mpCurrent->mStride != 0) {
        b.mStride = b.mpCurrent->mStride;
        b.mStreamOffset = b.mpCurrent->mStreamOffset;
        const u32 layout = n == 1 ? (b.mHighPrecision ? LAYOUT_STREAM1_HIGH : LAYOUT_STREAM1)
                                  : (b.mHighPrecision ? LAYOUT_STREAM2_HIGH : LAYOUT_STREAM2);
        d->setStateWordLogged(n, layout);
        setStream(d, n, b.mpVertexBuffer, b.mStride, b.mStreamOffset);
        ++n;
    }
    static constexpr u32 kCount[3] = {0x5BA, 0x5CA, 0x5CB};
    d->setStateEntry(SWITCH_STREAMS, kCount[n - 1]);
    // Streams this primitive does not use are unbound.
    for (u32 k = n; k <= 2; ++k) {
        nDraw::GeometryBinding& g = d->getState().mGeometry;
        if (g.mpVertexBuffer[k] != nullptr || g.mStride[k] != 0 || g.mOffset[k] != 0) setStream(d, k, nullptr, 0, 0);
        if (d->getState().mInputLayout[k] != 0) d->setStateWordLogged(k, 0);
    }
    const u8 flags = a.mpCurrent != nullptr ? a.mpCurrent->mFlags : 0;
    const u32 passFlags = d->getState().mDrawMask;
    setPrimitiveSwitches(d, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, (passFlags & 0x208) == 0);
}

void cSwingModel::setPrimitiveSwitches(cDraw* d, bool bit1, bool bit2, bool bit3, bool notShadow) {
    if (!bit1) {
        d->setStateEntry(SWITCH_PRIMITIVE_A, SWITCH_PRIMITIVE_A);
        if (SLOT_DEPTH_BIAS < d->mShaderObjectNum && d->getSlots()[SLOT_DEPTH_BIAS].mValue != 0)
            d->bindTexture(SLOT_DEPTH_BIAS, nullptr, 0);
        return;
    }
    d->setStateEntry(SWITCH_PRIMITIVE_A, bit2 ? 0x5C9 : 0x5C8);
    d->setStateEntry(SWITCH_PRIMITIVE_B, bit3 ? 0x5C7 : 0x5C6);
    d->setStateEntry(SWITCH_PASS, notShadow ? 0x5C1 : 0x5C2);
    // Shadow depth bias: only while the material's shadow-depth stage draws.
    cDrawState& s = d->getState();
    const u32 pass = s.getPass();
    if (mpDepthBiasTexture == nullptr || s.mTechnique != STAGE_SHADOW_DEPTH || pass < 11 || pass > 20) return;
    if (std::fabs(mShadowDepthBias) <= kEpsilon) return;
    void* texture = sCamera::sRenderLink.getDeviceTexture != nullptr
                        ? sCamera::sRenderLink.getDeviceTexture(mpDepthBiasTexture)
                        : nullptr;
    // A texture resource without a device texture leaves the path off.
    if (texture == nullptr) return;
    d->bindTexture(SLOT_DEPTH_BIAS, static_cast<nDraw::Texture*>(texture), SLOT_DEPTH_BIAS);
    if (u32* block = d->newBlock(BLOCK_SHADOW_DEPTH_BIAS, nullptr, 1)) std::memcpy(block, &mShadowDepthBias, 4);
    const u32 mode = pass == 11 ? 2 : (pass == 12 || pass == 16 ? 3 : s.mVariantByte);
    if (mode != s.mVariantByte || mode != s.mVariant) {
        s.mVariant = u16(mode);
        s.mVariantByte = u8(mode);
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
}

void cSwingModel::setPrimitiveConstants(cDraw* d, const ZtVector4 box[2], const DrawInfo* info) {
    const rSwingModel::cPrimitive* a = info->mLayer[0].mpCurrent;
    const rSwingModel::cPrimitive* b = info->mLayer[1].mpCurrent;
    if ((a == nullptr || a->mStride == 0) && b != nullptr && b->mStride != 0) {
        a = b; // the after-swing layer stands in for the missing swing data
        b = nullptr;
    }
    if (a == nullptr || a->mStride == 0) {
        d->setStateEntry(SWITCH_WIND, WIND_NONE);
        return;
    }
    if ((a->mFlags & 1) != 0) {
        // Neutral wind: no wind source is chosen.
        const ZtVector4 none[2] = {{0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}};
        wind(d, 0, none, 0, 0xFFFFFFFF, 1.f, 1.f, 1.f);
    } else {
        wind(d, 8, box, mWindMask, mWindGroup, mpSwing != nullptr ? mpSwing->mFrequencyFactor : 1.f, 1.f, 1.f);
    }
    if (b != nullptr && b->mStride != 0) {
        if (u32* block = d->newBlock(BLOCK_ANCHOR2, nullptr, 16)) {
            f32* f = reinterpret_cast<f32*>(block);
            std::memcpy(f + 0, a->mAnchor0, 12);
            std::memcpy(f + 4, a->mAnchor1, 12);
            std::memcpy(f + 8, b->mAnchor0, 12);
            std::memcpy(f + 12, b->mAnchor1, 12);
        }
    } else if (u32* block = d->newBlock(BLOCK_ANCHOR, nullptr, 8)) {
        f32* f = reinterpret_cast<f32*>(block);
        std::memcpy(f + 0, a->mAnchor0, 12);
        std::memcpy(f + 4, a->mAnchor1, 12);
    }
}
