#include "model/uSwingModel.h"

#include "framework/ZtPropertyList.h"
#include "model/rModel.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawState.h"

#include <cfloat>
#include <cstring>

ZT_DEFINE_CLASS(uSwingModel, uBaseModel, 0, 0);
ZT_DEFINE_CLASS(uSwingJointModel, uModel, 0, 0);

namespace {

void sphereBox(const ZtVector4& s, ZtVector4 out[2]) {
    out[0] = {s.x - s.w, s.y - s.w, s.z - s.w, 0.f};
    out[1] = {s.x + s.w, s.y + s.w, s.z + s.w, 0.f};
}

// The per-primitive swing steps of the primitive loop.
class SwingHook : public uBaseModel::PrimitiveHook {
public:
    SwingHook(cSwingModel& swing, uBaseModel& unit, bool sphereForBox) : mSwing(swing), mUnit(unit), mSphere(sphereForBox) {
        mLevelByDepth = true;
        swing.getDrawInfo(&mInfo);
    }
    void select(u32 index) override { mInfo.selectPrimitive(index); }
    bool changed() override {
        for (u32 k = 0; k < 2; ++k) {
            const auto& l = mInfo.mLayer[k];
            const u8 stride = l.mpCurrent != nullptr ? l.mpCurrent->mStride : 0;
            if (l.mpCurrent != mBound[k] || stride != mBoundStride[k]) return true;
        }
        return false;
    }
    void bind(cDraw* d) override {
        nSwingDraw::setParam(d, nSwingDraw::PARAM_SWING_MATERIAL, nSwingDraw::ENTRY_SWING_MATERIAL,
                             nSwingDraw::TAG_SWING_MATERIAL);
        mSwing.setupPrimitive(d, &mInfo);
        for (u32 k = 0; k < 2; ++k) {
            mBound[k] = mInfo.mLayer[k].mpCurrent;
            mBoundStride[k] = mBound[k] != nullptr ? mBound[k]->mStride : 0;
        }
    }
    void beforeDraw(cDraw* d, const void* primitive) override {
        ZtVector4 box[2];
        const auto* p = static_cast<const rModel::Primitive*>(primitive);
        if (mSphere || p->mpBounds == nullptr)
            sphereBox(mUnit.mWorldSphere, box);
        else
            nSwingDraw::primitiveBox(mUnit.mWmat, p->mpBounds->mMin, p->mpBounds->mMax, box);
        mSwing.setPrimitiveConstants(d, box, &mInfo);
    }

private:
    cSwingModel& mSwing;
    uBaseModel& mUnit;
    bool mSphere;
    cSwingModel::DrawInfo mInfo;
    const rSwingModel::cPrimitive* mBound[2] = {nullptr, nullptr};
    u8 mBoundStride[2] = {0, 0};
};

} // namespace

void nSwingDraw::setParam(cDraw* d, u32 param, u32 entry, u32 tag) {
    if (param >= d->mShaderObjectNum || entry >= d->mShaderObjectNum || d->mpDefaultSlot == nullptr) return;
    // setSlotLogged logs the old value and tag while the list records and
    // sets the state-changed bits 0x3; an equal value and tag is no write.
    d->setSlotLogged(param, d->mpDefaultSlot[entry].mValue, tag);
}

namespace {

// After the primitive loop: the swing material parameter back to the
// shader system's default entry.
void restoreSwingMaterial(cDraw* d) {
    using namespace nSwingDraw;
    if (PARAM_SWING_MATERIAL >= d->mShaderObjectNum || d->mpDefaultSlot == nullptr) return;
    if (d->getSlots()[PARAM_SWING_MATERIAL].mValue != d->mpDefaultSlot[PARAM_SWING_MATERIAL].mValue)
        setParam(d, PARAM_SWING_MATERIAL, PARAM_SWING_MATERIAL, PARAM_SWING_MATERIAL);
}

} // namespace

void nSwingDraw::resetState(cDraw* d) {
    // The depth-bias texture slot: value and tag cleared (logged).
    if (cSwingModel::SLOT_DEPTH_BIAS < d->mShaderObjectNum) {
        const nDraw::Slot& slot = d->getSlots()[cSwingModel::SLOT_DEPTH_BIAS];
        if (slot.mValue != 0 || slot.mHandle != 0) d->bindTexture(cSwingModel::SLOT_DEPTH_BIAS, nullptr, 0);
    }
    cDrawState& s = d->getState();
    for (u32 k = 1; k <= 3; ++k) {
        if (s.mInputLayout[k] != 0) d->setStateWordLogged(k, 0);
        nDraw::GeometryBinding& g = s.mGeometry;
        if (g.mpVertexBuffer[k] != nullptr || g.mStride[k] != 0 || g.mOffset[k] != 0) {
            g.mpVertexBuffer[k] = nullptr;
            g.mStride[k] = 0;
            g.mOffset[k] = 0;
            g.mSpare = 1;
        }
    }
}

void nSwingDraw::primitiveBox(const ZtMatrix& w, const ZtVector4& mn, const ZtVector4& mx, ZtVector4 out[2]) {
    out[0] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.f};
    out[1] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.f};
    for (u32 c = 0; c < 8; ++c) {
        const f32 p[3] = {(c & 1) ? mx.x : mn.x, (c & 2) ? mx.y : mn.y, (c & 4) ? mx.z : mn.z};
        f32 r[4];
        for (u32 k = 0; k < 4; ++k) r[k] = p[0] * w.m[0][k] + p[1] * w.m[1][k] + p[2] * w.m[2][k] + w.m[3][k];
        const f32 f = r[3] != 0.f ? 1.f / r[3] : 0.f;
        const f32 q[3] = {r[0] * f, r[1] * f, r[2] * f};
        out[0] = {std::min(out[0].x, q[0]), std::min(out[0].y, q[1]), std::min(out[0].z, q[2]), 0.f};
        out[1] = {std::max(out[1].x, q[0]), std::max(out[1].y, q[1]), std::max(out[1].z, q[2]), 0.f};
    }
}

// ---- uSwingModel ----

uSwingModel::uSwingModel() { mCacheLevel = 0; }

uSwingModel::~uSwingModel() = default;

void uSwingModel::registerProperties(ZtPropertyList* list) {
    uBaseModel::registerProperties(list);
    mSwing.registerProperties(list);
}

void uSwingModel::draw(cDraw* d) {
    uBaseModel::draw(d);
    nSwingDraw::resetState(d);
}

void uSwingModel::drawModel(cDraw* d) {
    uBaseModel::drawModel(d);
    ZtVector4 box[2];
    sphereBox(mWorldSphere, box);
    mSwing.setupDraw(d, box);
    nSwingDraw::setParam(d, nSwingDraw::PARAM_SWING_DEFAULT, nSwingDraw::ENTRY_SWING_DEFAULT,
                         nSwingDraw::TAG_SWING_DEFAULT);
    if (mSwing.mpSwing != nullptr) mCacheLevel = 0;
}

void uSwingModel::drawPrimitive(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre,
                                s32 planeMask, u32 extra) {
    if (!mSwing.isActive()) {
        uBaseModel::drawPrimitive(d, model, slots, centre, planeMask, extra);
        return;
    }
    if ((d->getState().mDrawMask & 0x20) != 0) return;
    SwingHook hook(mSwing, *this, false);
    hook.mLightIgnoresCache = true;
    drawPrimitiveList(d, model, slots, centre, planeMask, &hook);
    restoreSwingMaterial(d);
}

// ---- uSwingJointModel ----

uSwingJointModel::~uSwingJointModel() = default;

void uSwingJointModel::registerProperties(ZtPropertyList* list) {
    uModel::registerProperties(list);
    mSwing.registerProperties(list);
}

void uSwingJointModel::draw(cDraw* d) {
    // The position decoding rows belong to this unit's draws: the binding
    // the list had before comes back afterwards.
    const bool decode = BLOCK_POSITION_DECODE < d->mShaderObjectNum;
    const nDraw::Slot before = decode ? d->getSlots()[BLOCK_POSITION_DECODE] : nDraw::Slot{};
    uModel::draw(d);
    nSwingDraw::resetState(d);
    if (decode) d->setSlotLogged(BLOCK_POSITION_DECODE, before.mValue, before.mHandle);
}

void uSwingJointModel::positionDecodeRows(f32 s, const ZtVector4& o, f32 out[8]) {
    const f32 inv = s != 0.f ? 1.f / s : 0.f;
    const f32 rows[8] = {inv, -o.x * inv, -o.y * inv, -o.z * inv, s, o.x, o.y, o.z};
    std::memcpy(out, rows, sizeof rows);
}

void uSwingJointModel::drawModel(cDraw* d) {
    uModel::drawModel(d);
    ZtVector4 box[2];
    sphereBox(mWorldSphere, box);
    mSwing.setupDraw(d, box);
    nSwingDraw::setParam(d, nSwingDraw::PARAM_SWING_DEFAULT, nSwingDraw::ENTRY_SWING_JOINT_DEFAULT,
                         nSwingDraw::TAG_SWING_JOINT_DEFAULT);
    if (mpModel == nullptr || BLOCK_POSITION_DECODE >= d->mShaderObjectNum) return;
    f32 rows[8];
    positionDecodeRows(mpModel->mPositionScale, mpModel->mPositionOffset, rows);
    const nDraw::Slot old = d->getSlots()[BLOCK_POSITION_DECODE];
    d->mFlags |= FLAG_WRITING_CONSTANTS;
    // No command memory: the constants are not written and the draw goes on.
    if (u32* block = d->newBlock(BLOCK_POSITION_DECODE, nullptr, 8)) {
        // The previous binding is logged so that a further pass of the
        // material gets it back.
        d->logUndo(BLOCK_POSITION_DECODE, old.mHandle, old.mValue);
        std::memcpy(block, rows, sizeof rows);
        d->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    d->mFlags &= ~FLAG_WRITING_CONSTANTS;
}

void uSwingJointModel::drawPrimitive(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre,
                                     s32 planeMask, u32 extra) {
    if (!mSwing.isActive()) {
        uModel::drawPrimitive(d, model, slots, centre, planeMask, extra);
        return;
    }
    if (mJointNum == 0) return;
    if ((d->getState().mDrawMask & 0x20) != 0 && viewDepthOf(getViewMatrixOf(d), *centre) > mMotionBlurDist) return;
    SwingHook hook(mSwing, *this, true);
    drawPrimitiveList(d, model, slots, centre, planeMask, &hook);
    restoreSwingMaterial(d);
}
