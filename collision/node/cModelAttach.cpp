#include "collision/node/cModelAttach.h"

#include "model/uModel.h"

namespace nCollision {

void cModelAttach::set(ZtObject* unit) {
    mpCoord = unit != nullptr ? ztCast<uCoord>(unit) : nullptr;
    mpModel = unit != nullptr ? ztCast<uModel>(unit) : nullptr;
}

ZtVector4 cModelAttach::getAttachQuat() const {
    return mpCoord != nullptr ? mpCoord->mQuat : ZtVector4(0.f, 0.f, 0.f, 1.f);
}

ZtVector4 cModelAttach::getAttachScale() const {
    return mpCoord != nullptr ? mpCoord->mScale : ZtVector4(1.f, 1.f, 1.f, 0.f);
}

ZtVector3 cModelAttach::getAttachWorldPos() const {
    if (mpCoord == nullptr) return ZtVector3(0.f, 0.f, 0.f);
    const ZtMatrix& w = mpCoord->mWmat;
    return ZtVector3(w.m[3][0], w.m[3][1], w.m[3][2]);
}

const ZtMatrix* cModelAttach::getAttachJointMatrix(u32 number) const {
    // Only a model has joints; numbers past the table name none.
    if (mpModel == nullptr || number > 255) return nullptr;
    const uModel::Joint* joint = mpModel->getJoint(number);
    return joint != nullptr ? &joint->mWmat : nullptr;
}

cUnit* cModelAttach::getAttachUnit() const { return mpCoord; }

bool cModelAttach::getMotionState(u32 bank, u32 layer, u32 track, u16* motionNo, f32* frame, u32* sequence) const {
    if (mpModel == nullptr || bank >= uModel::BANK_NUM || layer >= uModel::LAYER_NUM || track >= 4 ||
        mpModel->getMotionList(bank) == nullptr)
        return false;
    const uModel::Motion& m = *mpModel->getLayer(layer);
    if (motionNo != nullptr) *motionNo = m.mMotionNo;
    if (frame != nullptr) *frame = m.mFrame;
    if (sequence != nullptr) *sequence = m.mSequence[track];
    return true;
}

u32 cModelAttach::getSequenceBits(u32 layer, u32 track, s32 from, s32 to) const {
    if (mpModel == nullptr || layer >= uModel::LAYER_NUM || track >= 4) return 0;
    return mpModel->getLayer(layer)->getSequenceBits(track, from, to);
}

bool cModelAttach::readPose(ZtObject* owner, ZtVector3* position, ZtVector4* rotation) {
    const uCoord* coord = owner != nullptr ? ztCast<uCoord>(owner) : nullptr;
    if (coord == nullptr) return false;
    if (position != nullptr) *position = ZtVector3(coord->mPos.x, coord->mPos.y, coord->mPos.z);
    if (rotation != nullptr) *rotation = coord->mQuat;
    return true;
}

} // namespace nCollision
