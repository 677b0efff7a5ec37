// Drawing of the drawable model: whole-model and per-primitive culling,
// level of detail, the primitive filters, material switching and the
// indexed draw commands.
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/uBaseModel.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawCommand.h"
#include "render/draw/cDrawState.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawCommandCache.h"
#include "render/prim/sPrimitive.h"
#include "render/scene/sSceneQuery.h"
#include "render/shader/cShaderTable.h"
#include "runtime/sMain.h"
#include "runtime/sScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace zmodel;

namespace {

f32 largestRowLength(const ZtMatrix& m) { return std::max({rowLength(m, 0), rowLength(m, 1), rowLength(m, 2)}); }

// The list's visibility tests take flat float records.
struct Obb {
    f32 f[19];
    Obb(const ZtMatrix& m, const ZtVector4& extent) {
        std::memcpy(f, &m, 16 * sizeof(f32));
        f[16] = extent.x, f[17] = extent.y, f[18] = extent.z;
    }
};
struct Aabb {
    f32 f[8];
    Aabb(const ZtVector4& mn, const ZtVector4& mx) : f{mn.x, mn.y, mn.z, 0.f, mx.x, mx.y, mx.z, 0.f} {}
};

} // namespace

s32 uBaseModel::isVisible(cDraw* d) {
    const s32 level = getVFCullLevel();
    if (level == 0) return 0x3F;
    const f32* sphere = &mWorldSphere.x;
    s32 m = d->isVisibleSphere(sphere, 0);
    if (m >= 0 && d->isOccludedSphere(sphere)) return -1;
    const Obb obb(mWorldObb, mWorldObbExtent);
    if (m > 0 && m < 0x3F) m = d->isVisibleOBB(obb.f, m);
    if (m >= 0 && d->isOccludedOBB(obb.f)) return -1;
    if (m >= 1 && level == 1) return 0x3F;
    return m;
}

s32 uBaseModel::cullPrimitive(cDraw* d, const void* primitive, s32 planeMask) {
    if (planeMask == 0x3F) return 0x3F;
    const rModel::Bounds* b = static_cast<const rModel::Primitive*>(primitive)->mpBounds;
    if (b == nullptr) return planeMask; // no bounds record: only the whole-model test applies
    s32 m;
    if ((mDrawFlagsB & B_ROTATED) == 0) {
        ZtVector4 mn = b->mMin, mx = b->mMax;
        if (mDrawFlagsB & B_TRANSLATED) {
            const ZtVector4 t{mWmat.m[3][0], mWmat.m[3][1], mWmat.m[3][2], 0.f};
            mn = mn + t;
            mx = mx + t;
        }
        const Aabb box(mn, mx);
        m = d->isVisibleAABB(box.f, planeMask);
        if (m >= 0 && d->isOccludedAABB(box.f)) return -1;
    } else {
        const ZtVector4 c = mWmat.transform({b->mSphere.x, b->mSphere.y, b->mSphere.z, 1.f});
        const f32 s[4] = {c.x, c.y, c.z, b->mSphere.w * largestRowLength(mWmat)};
        m = d->isVisibleSphere(s, planeMask);
        if (m >= 0 && d->isOccludedSphere(s)) return -1;
    }
    if (getVFCullLevel() == 3 && m > 0 && m < 0x3F) {
        const ZtMatrix obbMatrix =
            (mDrawFlagsB & (B_ROTATED | B_TRANSLATED)) == 0 ? b->mObb : ZtMatrix::mul(b->mObb, mWmat);
        const Obb obb(obbMatrix, b->mObbExtent);
        const s32 r = d->isVisibleOBB(obb.f, m);
        if (r < 0) return r;
        if (d->isOccludedOBB(obb.f)) return -1;
        return r;
    }
    return m;
}

void uBaseModel::drawModel(cDraw* d) {
    setUnitInputs(d);
    // The lights of the unit's group around its world sphere, in the passes
    // that light.
    if ((d->getState().mDrawMask & LIGHT_PASSES) != 0)
        nSceneQuery::setupLights(sScene::get(), d, mLightGroup, getMaxLightNum(), mWorldSphere, 0);
}

namespace {

// A constant block of `words` floats for shader object `index`, written only
// when its values differ from the slot's current block.
void writeConstant(cDraw* d, u32 index, const f32* values, u32 words) {
    if (index >= d->mShaderObjectNum) return;
    const auto* current = reinterpret_cast<const f32*>(d->getSlots()[index].mValue);
    if (current != nullptr && std::memcmp(current, values, words * sizeof(f32)) == 0) return;
    if (u32* block = d->newBlock(index, nullptr, words)) {
        std::memcpy(block, values, words * sizeof(f32));
        d->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE;
    }
}

bool sameFormat(u32 handle, u32 format) { return handle != 0 && (handle >> 12) == (format >> 12); }

} // namespace

void uBaseModel::setUnitInputs(cDraw* d) {
    cDrawState& s = d->getState();
    if ((mDrawFlagsB & B_FIX_POSITION) == 0) {
        // The world matrix as three transposed rows.
        f32 rows[12];
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) rows[r * 4 + c] = mWmat.m[c][r];
        writeConstant(d, CONSTANT_WORLD, rows, 12);
        sPrimitive::setOption(d, SWITCH_SKIN, 0x4D8);
    } else {
        sPrimitive::setOption(d, SWITCH_SKIN, SWITCH_SKIN);
    }
    if ((s.mDrawMask & LIGHT_PASSES) != 0) {
        // The light environment of the receiver sphere (the parent's when the
        // unit takes its parent's lighting).
        const ZtVector4* receiver = &mLightReceiverSphere;
        if ((mDrawFlagsA & (1u << 1)) != 0)
            if (auto* parent = ztCast<uBaseModel>(getParent())) receiver = &parent->mLightReceiverSphere;
        nSceneQuery::setupAmbient(sScene::get(), d, mLightGroup, (mDrawFlagsA & (1u << 2)) != 0 ? 7 : 5, *receiver);
    }
    d->setFade(mTransparency);
    setMaterialKindInputs(d);
}

f32 uBaseModel::hashNoise(f32 x, f32 y, f32 z) {
    const f32 h = std::sin(x * 12.9898f + y * 78.233f + z * 37.719f) * 43758.5453f;
    return (h - std::floor(h)) * 2.f - 1.f;
}

void uBaseModel::kindOneValues(const f32* v, f32 period, f64 timer, f32 out[16]) {
    // Four octaves of the hash noise, each half the weight of the last.
    auto octaves = [](f32 x, f32 y, f32 z) {
        f32 sum = 0.f, weight = 1.f, scale = 0.01f;
        for (u32 k = 0; k < 4; ++k, weight *= 0.5f, scale *= 2.f)
            sum += weight * std::fabs(hashNoise(scale * x, scale * y, scale * z));
        return sum;
    };
    for (u32 i = 0; i < 8; ++i) {
        const f64 vi = v != nullptr ? f64(v[i]) : 0.0;
        const f32 s = f32(std::floor((vi + timer) / f64(period)));
        const f32 a = 7.f * f32(i + 1) * s, b = f32(i + 1) * s;
        out[2 * i] = octaves(b, a, b);
        out[2 * i + 1] = octaves(a, b, a);
    }
}

void uBaseModel::setMaterialKindInputs(cDraw* d) {
    if ((mDrawFlagsA & A_MATERIAL_KIND1) != 0) {
        const sMain* main = sMain::get();
        const f64 timer = main != nullptr ? f64(main->mFrameTimer) : 0.0;
        const cShaderTable* table = cShaderTable::get();
        // Floats a material's kind-1 parameter holds (0 when it has none).
        auto floatsOf = [&](const nDraw::Material* m, u32 handle) -> u32 {
            const nDraw::Param* e = m->findEntry(handle, nDraw::Material::KIND_FLOAT);
            if (e == nullptr || e->mValue == 0) return 0;
            return table != nullptr ? table->getBlockSize(e->getIndex()) / 4 : 4;
        };
        for (u32 i = 0; i < mMaterialNum; ++i) {
            nDraw::Material* m = mpMaterials[i];
            if (m == nullptr) continue;
            const u32 room = floatsOf(m, MATERIAL_NOISE);
            if (room == 0) continue;
            const u32 seedFloats = floatsOf(m, MATERIAL_NOISE_SEED);
            const f32* seed = seedFloats >= 8 ? m->findParam(MATERIAL_NOISE_SEED) : nullptr;
            // The period follows the eight seeds; none, or one not above 0,
            // gives 120.
            const f32 period = seed != nullptr && seedFloats >= 9 && seed[8] > 0.f ? seed[8] : 120.f;
            f32 values[16];
            kindOneValues(seed, period, timer, values);
            std::memcpy(m->findParam(MATERIAL_NOISE), values, std::min(room, 16u) * sizeof(f32));
        }
    }
    if ((mDrawFlagsA & A_MATERIAL_KIND2) != 0 && mpModel != nullptr) {
        // Position decoding and the way back from the world: offset and
        // scale, then the inverse world matrix (the identity when singular).
        f32 block[20];
        const ZtVector4& o = mpModel->mPositionOffset;
        block[0] = o.x, block[1] = o.y, block[2] = o.z, block[3] = mpModel->mPositionScale;
        ZtMatrix inverse;
        if (!inverse.inverse(mWmat)) inverse = ZtMatrix::identity();
        std::memcpy(block + 4, &inverse.m[0][0], 16 * sizeof(f32));
        writeConstant(d, CONSTANT_MODEL_SPACE, block, 20);
    }
}

s32 uBaseModel::setFeatureInputs(cDraw* d) {
    const cDrawState& s = d->getState();
    if (s.mTechnique == TECHNIQUE_NO_FEATURES) return -1;
    const u32 attr = getDrawMode();
    const bool pairLow = (attr & 0xC) == 0xC, pairHigh = (attr & 0x300) == 0x300;
    // Receive slot: the shadow-receive variants need an instancing buffer,
    // which this drawing does not bind; without it the slot takes its
    // default.
    sPrimitive::setOption(d, SWITCH_SHADOW_RECEIVE, SWITCH_SHADOW_RECEIVE);
    // Multi-shadow slots.
    if ((mDrawFlagsA & A_MULTI_SHADOW_RECEIVE) == 0) {
        for (u32 i = 0; i < 4; ++i) sPrimitive::setOption(d, SWITCH_MULTI_SHADOW + i, SWITCH_MULTI_SHADOW + i);
    } else {
        const u32 low = pairLow || mbShadowReceiveFaceAttnIncrease ? 0x655 : 0x657;
        const u32 high = pairHigh || mbShadowReceiveFaceAttnIncrease ? 0x655 : 0x657;
        sPrimitive::setOption(d, SWITCH_MULTI_SHADOW + 0, low);
        sPrimitive::setOption(d, SWITCH_MULTI_SHADOW + 1, low);
        sPrimitive::setOption(d, SWITCH_MULTI_SHADOW + 2, high);
        sPrimitive::setOption(d, SWITCH_MULTI_SHADOW + 3, high);
    }
    return -1;
}

void uBaseModel::setPrimitiveState(cDraw* d, const void* primitive) {
    const rModel::Primitive& p = *static_cast<const rModel::Primitive*>(primitive);
    // Caster slot: no instancing buffer, its default.
    sPrimitive::setOption(d, SWITCH_CASTER, SWITCH_CASTER);
    if (p.mFormat != 0 && d->getState().mInputLayout[0] != p.mFormat) d->setStateWordLogged(0, p.mFormat);
    const bool packed = sameFormat(p.mFormat, FORMAT_PACKED);
    sPrimitive::setOption(d, SWITCH_FORMAT, packed || sameFormat(p.mFormat, FORMAT_PACKED_SECOND) ? 0x5E0 : SWITCH_FORMAT);
    u32 first = 0, second = 0;
    switch (p.getBlendType()) {
    case 0: break;
    case 1: first = 0x4D9, second = 0x4E1; break;
    case 2: first = 0x4DA, second = 0x4E2; break;
    case 3:
    case 4: first = 0x4DC, second = 0x4E4; break;
    default:
        if (packed)
            first = 0x4DC, second = 0x4E4;
        else
            first = 0x4DE, second = 0x4E6;
        break;
    }
    if (first != 0) {
        sPrimitive::setOption(d, SWITCH_SKIN, first);
        sPrimitive::setOption(d, SWITCH_SKIN_SECOND, second);
    }
}

s32 uBaseModel::getCachePassClass(u32 drawMask, bool* lit) const {
    *lit = false;
    if (mCacheLevel == 0) return -1;
    if ((drawMask & 0x001) != 0 && (mDrawFlagsA & A_MIXED) == 0) {
        *lit = true;
        return 0;
    }
    if ((drawMask & 0x008) != 0) return 2;
    if ((drawMask & 0x200) != 0) return 4;
    if ((drawMask & 0x004) != 0) return 1;
    if ((drawMask & 0x100) != 0) return 3;
    if ((drawMask & 0x002) != 0) return 5;
    return -1;
}

u32 uBaseModel::getCacheKey(cDraw* d, u32 passClass, u32 frame) const {
    const cDrawState& s = d->getState();
    // The view: the occluder set the list chose for its camera (bits 0-6 of
    // the draw option) and the viewport number (none here: 8).
    const u32 viewSet = s.mDrawOption & 0x7F;
    const u32 viewport = 8;
    u32 key = ((viewSet << 7 | (passClass & 7)) << 1) | ((((viewport & 0xFF) + 1) & 0xF) << 4) |
              ((mDrawFlagsA >> 26) & 1);
    // Animated materials alternate between two recorded blocks.
    if ((mDrawFlagsA & A_MATERIALS_ANIMATED) != 0 && (frame & 1) == 0) key ^= 0xFFFFFF00u;
    return key;
}

u32 uBaseModel::getLevelBit(cDraw* d, const rModel* model, const ZtVector4& c, bool byDepth) const {
    const s32 type = getLODType();
    if (type >= 0) return u32(type);
    const cDrawState& state = d->getState();
    s32 dist;
    if (byDepth) {
        dist = truncSat(viewDepthOf(getViewMatrixOf(d), c));
    } else {
        const f32 dx = c.x - state.mCameraPos[0], dy = c.y - state.mCameraPos[1], dz = c.z - state.mCameraPos[2];
        dist = truncSat(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    if (model == nullptr) return 1;
    return dist > model->mLODDistance[1] ? 4 : (dist > model->mLODDistance[0] ? 2 : 1);
}

void uBaseModel::draw(cDraw* d) {
    if ((mDrawFlagsA & A_INSTANCING) != 0 || mpModel == nullptr || mTransparency == 0.f) return;
    cDrawState& state = d->getState();
    if ((state.mDrawMask & getDrawMode() & 0x104) != 0 &&
        (mDrawFlagsA & (A_SPECIAL_PASS | A_MATERIALS_SHADOW)) == (A_SPECIAL_PASS | A_MATERIALS_SHADOW) &&
        sShadowCaster)
        return;
    state.mDrawOption &= ~OPTION_UNIT_DRAW;
    const s32 planeMask = isVisible(d);
    if (planeMask < 0) return;
    const u32 technique = state.mTechnique;
    ZtVector4 centre;
    getRootCenter(centre);
    if (mLightGroup == 0)
        state.mDrawOption |= OPTION_NO_LIGHT_GROUP;
    else
        state.mDrawOption &= ~OPTION_NO_LIGHT_GROUP;
    drawModel(d);
    const s32 feature = setFeatureInputs(d);

    bool lit = false;
    const s32 passClass = getCachePassClass(state.mDrawMask, &lit);
    const bool cached = passClass >= 0 && technique != TECHNIQUE_NO_FEATURES && isCacheEnabled() &&
                        drawCached(d, centre, planeMask, feature, u32(passClass), lit);
    if (!cached) drawPrimitive(d, mpModel, mpMaterials, &centre, planeMask, u32(feature));

    // Back to the state the unit found.
    sPrimitive::setOption(d, SWITCH_FEATURE, SWITCH_FEATURE);
    sPrimitive::setOption(d, SWITCH_SHADOW_RECEIVE, SWITCH_SHADOW_RECEIVE);
    if (state.mTechnique != technique) d->setStateWordLogged(4, technique);
    sPrimitive::setOption(d, SWITCH_FORMAT, SWITCH_FORMAT);
    state.mDrawOption &= ~(OPTION_UNIT_DRAW | OPTION_NO_LIGHT_GROUP);
}

bool uBaseModel::drawCached(cDraw* d, const ZtVector4& centre, s32 planeMask, s32 feature, u32 passClass,
                            bool lit) {
    cDrawState& state = d->getState();
    const u32 levelBit = getLevelBit(d, mpModel, centre);
    const u32 frame = u32(nDraw::Resource::mCurrentFrame);
    // Stamps are one above the frame number, so that a fresh entry (stamp 0)
    // never looks taken.
    const u32 stamp = frame + 1;
    bool found = false;
    CacheEntry* e = acquireCacheEntry(getCacheKey(d, passClass, frame), stamp, &found);
    if (e == nullptr) return false;
    bool record = !found || isCacheReset();
    if (found && (e->mLevel >> 1) != levelBit) {
        e->mLevel = (levelBit << 1) | (e->mLevel & 1);
        record = true;
    }
    if (!record && !e->mpBlock->isValid(d->getSlots())) record = true;
    if (record) {
        // The entry's old block (another key's, or out of date) goes.
        if (e->mpBlock != nullptr) e->mpBlock->release();
        e->mpBlock = nullptr;
        e->mLevel = levelBit << 1;
        if (!takeRecordingBudget()) return false;
        // Every primitive that passes the pass and level filters is
        // recorded, one draw each in file order, so that the k-th one is
        // command k of the block and per-primitive culling only switches
        // commands off at replay.
        d->beginCache();
        if (lit) d->setKeyRange(true, 1, 0, 14, 0xFFFFFFFFu);
        drawPrimitive(d, mpModel, mpMaterials, &centre, 0x3F, u32(feature));
        if (lit) d->setKeyRange(false, 1, 0, 23, 0xFFFFFFFFu);
        e->mpBlock = d->endCache();
        const u32 refused = (state.mDrawOption & cDrawState::OPTION_KEY_REFUSED) != 0 ? 1 : 0;
        e->mLevel = (levelBit << 1) | (lit ? refused : 0);
        // Nothing kept, or a run too large for a cache: drawn directly.
        if (e->mpBlock == nullptr) return false;
    }
    nDraw::CommandCache* block = e->mpBlock;
    // Visibility of the recorded draws.
    if (block->mpEnable != nullptr && block->mEntryNum != 0) {
        const u32 words = (u32(block->mEntryNum) + 31) / 32;
        if (getVFCullLevel() >= 2 && mpModel->mPrimitiveNum != 0) {
            std::vector<u32> bits((mpModel->mPrimitiveNum + 31) / 32 + words, ~0u);
            drawParts(d, bits.data(), mpModel, planeMask, levelBit);
            std::memcpy(block->mpEnable, bits.data(), words * sizeof(u32));
        } else {
            for (u32 w = 0; w < words; ++w) block->mpEnable[w] = ~0u;
        }
    }
    // The replayed draws sort by the unit's distance.
    const f32 dx = centre.x - state.mCameraPos[0], dy = centre.y - state.mCameraPos[1],
              dz = centre.z - state.mCameraPos[2];
    const u32 depth = u32(std::clamp(truncSat(std::sqrt(dx * dx + dy * dy + dz * dz) + mWorldSphere.w), 0, 0xFFFFFF));
    const u32 savedSort = state.mSortWord;
    state.mSortWord = (((mDrawPriority << 24) | depth) << 5) | (savedSort & 31);
    const bool replayed = d->replayCache(block, 0);
    state.mSortWord = savedSort;
    if (!replayed) {
        block->release();
        e->mpBlock = nullptr;
        return false;
    }
    // What the colour pass refused while recording (the later passes) is
    // drawn directly.
    if (lit && (e->mLevel & 1) != 0) {
        d->setKeyRange(true, 16, 0, 23, 0xFFFFFFFFu);
        drawPrimitive(d, mpModel, mpMaterials, &centre, planeMask, u32(feature));
        d->setKeyRange(false, 1, 0, 23, 0xFFFFFFFFu);
    }
    return true;
}

void uBaseModel::drawPrimitive(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre,
                               s32 planeMask, u32) {
    // The motion-blur pass draws no unskinned model.
    if ((d->getState().mDrawMask & 0x20) != 0) return;
    drawPrimitiveList(d, model, slots, centre, planeMask);
}

ZtMatrix uBaseModel::getViewMatrixOf(cDraw* d) {
    ZtMatrix view;
    std::memcpy(&view.m[0][0], d->getViewMatrix(), sizeof view.m);
    // Without a camera the list hands out zeros: the identity view then.
    return view.m[3][3] != 0.f ? view : ZtMatrix::identity();
}

f32 uBaseModel::viewDepthOf(const ZtMatrix& view, const ZtVector4& p) {
    return -(p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2]) - view.m[3][2];
}

void uBaseModel::drawPrimitiveList(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre,
                                   s32 planeMask, PrimitiveHook* hook) {
    cDrawState& state = d->getState();
    const u32 drawMask = state.mDrawMask;
    if (model == nullptr || model->mPrimitiveNum == 0) return;
    const ZtVector4 c = *centre;
    const ZtMatrix view = getViewMatrixOf(d);
    auto depthOf = [&](const ZtVector4& p) { return viewDepthOf(view, p); };
    const f32 depth = depthOf(c);
    // Level bit from the distance to the camera.
    const u32 level = getLevelBit(d, model, c, hook != nullptr && hook->mLevelByDepth);
    const f32 radius = mWorldSphere.w;
    const u32 farKey = u32(0x7FFF - std::clamp(truncSat(depth + f32(mPriorityBias) + radius), 0, 0x7FFF)) << 12;
    const u32 nearKey = (mDrawPriority << 24) | u32(std::clamp(truncSat(depth + radius), 0, 0xFFFFFF));
    // Lights chosen per primitive instead of per unit.
    const bool lightPerPrimitive =
        (mDrawFlagsA & 1) != 0 && (drawMask & LIGHT_PASSES) != 0 && (mCacheLevel == 0 || (hook != nullptr && hook->mLightIgnoresCache));

    const bool casterKinds = (drawMask & 1) != 0 && sShadowCaster;
    bool kindSet = false;
    s32 previousSlot = -1;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const rModel::Primitive& p = model->getPrimitives()[i];
        if (hook != nullptr) hook->select(i);
        if (!isPartOn(p.getPartId()) || !p.isEnabled() || (p.getLODMask() & level) == 0 ||
            (p.mPassMask & drawMask) == 0)
            continue;
        if (planeMask != 0x3F && cullPrimitive(d, &p, planeMask) < 0) continue;
        const s32 slot = s32(p.getMaterialSlot());
        const bool rebind = hook != nullptr && hook->changed();
        if (slot != previousSlot || rebind) {
            if (previousSlot >= 0) d->endMaterial();
            // A slot outside the unit's slots, or one without a material,
            // draws with the default material.
            nDraw::Material* m = slots != nullptr && u32(slot) < mMaterialNum ? slots[slot] : nullptr;
            d->setMaterial(m != nullptr ? m : nDraw::MaterialNull::getDefault());
            previousSlot = slot;
            if (hook != nullptr) hook->bind(d);
        }
        if (casterKinds) {
            // The primitive's shadow kind from its pass mask (the caster bits
            // flipped for mirrored casting, except on the part exempt from it).
            u32 mask = p.mPassMask;
            if (mbFilpShadowCast && s32(p.getPartId()) != mIgnoreFilpShadowPartNo) mask ^= (1u << 3) | (1u << 9);
            const u32 sm = mask & getDrawMode();
            const u32 kind = ((sm & 0x4) != 0 ? 2 : 0) + ((sm & 0x100) != 0 ? 4 : 0);
            const u32 option = (kind << OPTION_SHADOW_KIND_SHIFT) | (kind != 0 ? 1u << 20 : 0);
            if ((state.mDrawOption & OPTION_SHADOW_KIND) != option) {
                state.mDrawOption = (state.mDrawOption & ~OPTION_SHADOW_KIND) | option;
                kindSet = true;
            }
        }
        setPrimitiveState(d, &p);
        if (lightPerPrimitive && p.mpBounds != nullptr) {
            const ZtVector4 pc = mWmat.transform({p.mpBounds->mSphere.x, p.mpBounds->mSphere.y,
                                                  p.mpBounds->mSphere.z, 1.f});
            const ZtVector4 sphere{pc.x, pc.y, pc.z, p.mpBounds->mSphere.w * largestRowLength(mWmat)};
            nSceneQuery::setupLights(sScene::get(), d, mLightGroup, getMaxLightNum(), sphere, 0);
        }
        if (hook != nullptr) hook->beforeDraw(d, &p);
        // The scene pass is the one the material chose.
        const u32 pass = state.getPass();
        u32 key;
        if (pass == 14 || pass == 16) {
            if (p.hasBounds() && p.mpBounds != nullptr) {
                const ZtVector4 pc = mWmat.transform({p.mpBounds->mSphere.x, p.mpBounds->mSphere.y,
                                                      p.mpBounds->mSphere.z, 1.f});
                key = (u32(0x7FFF - std::clamp(truncSat(depthOf(pc) + f32(mPriorityBias)), 0, 0x7FFF)) << 12) +
                      p.mSortOffset;
            } else {
                key = farKey + p.mSortOffset;
            }
        } else {
            key = nearKey + p.mSortOffset;
        }
        writeDraw(d, model, &p, (pass << 27) | (key & 0x7FFFFFF));
    }
    if (previousSlot >= 0) d->endMaterial();
    if (kindSet) state.mDrawOption &= ~OPTION_SHADOW_KIND;
}

void uBaseModel::writeDraw(cDraw* d, const rModel* model, const void* primitive, u32 key) {
    const rModel::Primitive& p = *static_cast<const rModel::Primitive*>(primitive);
    cDrawState& s = d->getState();
    // The model's stream and index buffer go into the draw state's binding;
    // the shader setup copies it into the list when it changed. Further
    // streams bound in the state (swing data) stay as they are.
    nDraw::GeometryBinding& g = s.mGeometry;
    nDraw::VertexBuffer* vertices = model->getVertexBuffer();
    nDraw::IndexBuffer* indices = model->getIndexBuffer();
    if (g.mpVertexBuffer[0] != vertices || g.mStride[0] != p.mStride || g.mOffset[0] != p.mVertexOffset ||
        g.mpIndexBuffer != indices) {
        g.mpVertexBuffer[0] = vertices;
        g.mStride[0] = p.mStride;
        g.mOffset[0] = p.mVertexOffset;
        g.mpIndexBuffer = indices;
        g.mSpare = 1;
    }
    // The topology code goes into the pipeline flags as the model stores it
    // (1 line list, 2 line strip, 3 triangle list, 4 triangle strip, others
    // point list); the executor maps it to the device's primitive type.
    const u32 topology = p.getTopologyCode() & 0xFF;
    if (((s.mPipelineFlags >> 21) & 0xFF) != topology)
        s.mPipelineFlags = (s.mPipelineFlags & ~(0xFFu << 21)) | (topology << 21) | cDrawState::PIPELINE_STATE;
    d->updateShader();
    // A draw whose shader setup failed is not recorded: it would run with
    // the program of an earlier setup. While a cache records, it is kept as
    // a disabled command so that the k-th drawn primitive stays command k.
    const bool failed = (d->mFlags & (cDraw::FLAG_DRAW_NOTHING | cDraw::FLAG_SHADER_FAILED)) != 0;
    if ((!failed || (d->mFlags & cDraw::FLAG_CACHE) != 0) && d->hasEntryRoom()) {
        if (auto* draw = static_cast<nDraw::DrawCommand*>(d->allocCommand(nDraw::DRAW_COMMAND_SPACE))) {
            draw->mHeader = d->nextHeader(nDraw::CMD_INDEXED_DRAW) | (failed ? nDraw::Command::DISABLED : 0);
            draw->mpTargetBlock = s.mpTargetBlock;
            draw->mpRenderStateBlock = s.mpRenderStateBlock;
            draw->mpShaderBlock = s.mpShaderBlock;
            draw->mpGeometry = s.mpGeometryBlock;
            draw->mCount = p.mIndexNum;
            draw->mStart = p.mFirstIndex;
            draw->mWord7 = p.mBaseVertex;
            draw->mWord8 = 0;
            draw->mWord9 = 0;
            d->appendEntry(draw, key);
        }
    }
    d->commitDraw();
}

void uBaseModel::drawParts(cDraw* d, u32* bits, rModel* model, s32 planeMask, u32 levelBit) {
    if (model == nullptr || bits == nullptr) return;
    const u32 drawMask = d->getState().mDrawMask;
    u32 k = 0;
    for (u32 i = 0; i < model->mPrimitiveNum; ++i) {
        const rModel::Primitive& p = model->getPrimitives()[i];
        if (!isPartOn(p.getPartId()) || !p.isEnabled() || (p.mPassMask & drawMask) == 0 ||
            (p.getLODMask() & levelBit) == 0)
            continue;
        const bool on = planeMask == 0x3F || cullPrimitive(d, &p, planeMask) >= 0;
        if (on)
            bits[k >> 5] |= 1u << (k & 31);
        else
            bits[k >> 5] &= ~(1u << (k & 31));
        ++k;
    }
}
