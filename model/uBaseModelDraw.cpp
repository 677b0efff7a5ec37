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
#include "render/scene/sSceneQuery.h"
#include "runtime/sScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    if (sViewLink.setUnitInputs != nullptr) sViewLink.setUnitInputs(d, this);
    // The lights of the unit's group around its world sphere, in the passes
    // that light.
    if ((d->getState().mDrawMask & LIGHT_PASSES) != 0)
        nSceneQuery::setupLights(sScene::get(), d, mLightGroup, getMaxLightNum(), mWorldSphere, 0);
}

void uBaseModel::draw(cDraw* d) {
    if ((mDrawFlagsA & A_INSTANCING) != 0 || mpModel == nullptr || mTransparency == 0.f) return;
    cDrawState& state = d->getState();
    if ((state.mDrawMask & getDrawMode() & 0x104) != 0 && (mDrawFlagsA & (A_SPECIAL_PASS | A_MATERIALS_SHADOW)) ==
                                                             (A_SPECIAL_PASS | A_MATERIALS_SHADOW) &&
        sViewLink.shadowCaster)
        return;
    const s32 planeMask = isVisible(d);
    if (planeMask < 0) return;
    ZtVector4 centre;
    getRootCenter(centre);
    drawModel(d);
    // Recording into the per-unit cache needs the draw list's command
    // blocks; the unit draws directly.
    drawPrimitive(d, mpModel, mpMaterials, &centre, planeMask, 0);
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
    u32 level = 1;
    const s32 type = getLODType();
    if (type >= 0) {
        level = u32(type);
    } else {
        const f32 dx = c.x - state.mCameraPos[0], dy = c.y - state.mCameraPos[1], dz = c.z - state.mCameraPos[2];
        const s32 dist = hook != nullptr && hook->mLevelByDepth ? truncSat(depth)
                                                                : truncSat(std::sqrt(dx * dx + dy * dy + dz * dz));
        level = dist > model->mLODDistance[1] ? 4 : (dist > model->mLODDistance[0] ? 2 : 1);
    }
    const f32 radius = mWorldSphere.w;
    const u32 farKey = u32(0x7FFF - std::clamp(truncSat(depth + f32(mPriorityBias) + radius), 0, 0x7FFF)) << 12;
    const u32 nearKey = (mDrawPriority << 24) | u32(std::clamp(truncSat(depth + radius), 0, 0xFFFFFF));
    const u32 pass = state.getPass();
    // Lights chosen per primitive instead of per unit.
    const bool lightPerPrimitive =
        (mDrawFlagsA & 1) != 0 && (drawMask & LIGHT_PASSES) != 0 && (mCacheLevel == 0 || (hook != nullptr && hook->mLightIgnoresCache));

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
        if (lightPerPrimitive && p.mpBounds != nullptr) {
            const ZtVector4 pc = mWmat.transform({p.mpBounds->mSphere.x, p.mpBounds->mSphere.y,
                                                  p.mpBounds->mSphere.z, 1.f});
            const ZtVector4 sphere{pc.x, pc.y, pc.z, p.mpBounds->mSphere.w * largestRowLength(mWmat)};
            nSceneQuery::setupLights(sScene::get(), d, mLightGroup, getMaxLightNum(), sphere, 0);
        }
        if (hook != nullptr) hook->beforeDraw(d, &p);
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
    // the program of an earlier setup.
    if ((d->mFlags & (cDraw::FLAG_DRAW_NOTHING | cDraw::FLAG_SHADER_FAILED)) == 0 && d->hasEntryRoom()) {
        if (auto* draw = static_cast<nDraw::DrawCommand*>(d->allocCommand(nDraw::DRAW_COMMAND_SPACE))) {
            draw->mHeader = d->nextHeader(nDraw::CMD_INDEXED_DRAW);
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
