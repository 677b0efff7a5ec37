#include "model/uModel.h"

#include <cstring>

ZT_DEFINE_CLASS(uModel, cUnit, 0, 0);
ZtDTIT<uModel::Constraint> uModel::Constraint::DTI("uModel::Constraint", &ZtObject::DTI, sizeof(uModel::Constraint),
                                                   0, ZtDTI::KIND_ABSTRACT, 0);

uModel::uModel() { std::memset(mJointNoTable, NO_JOINT, sizeof(mJointNoTable)); }

uModel::~uModel() = default;

void uModel::setJoints(u32 count, const u8* parents, const u8* numbers) {
    if (count > 255) count = 255;
    mJoints.assign(count, Joint());
    std::memset(mJointNoTable, NO_JOINT, sizeof(mJointNoTable));
    for (u32 i = 0; i < count; ++i) {
        Joint& j = mJoints[i];
        j.mParent = parents != nullptr ? parents[i] : NO_JOINT;
        j.mNo = numbers != nullptr ? numbers[i] : u8(i);
        j.mpModel = this;
        if (j.mNo != NO_JOINT) mJointNoTable[j.mNo] = u8(i);
    }
    mJointNum = count;
}

uModel::Joint* uModel::getJoint(u32 number) {
    const u8 index = mJointNoTable[number & 0xFF];
    return index < mJointNum ? &mJoints[index] : nullptr;
}

const ZtMatrix* uModel::getJointMatrix(s32 number) {
    if (number == -1) return &mWorldMat;
    Joint* j = getJoint(u32(number));
    return j != nullptr ? &j->mWorldMat : &mWorldMat;
}

uModel::Joint* uModel::Joint::getParent() const {
    if (mParent == NO_JOINT || mpModel == nullptr || mParent >= mpModel->mJointNum) return nullptr;
    return &mpModel->mJoints[mParent];
}

void uModel::Joint::setConstraint(Constraint* constraint) {
    mpConstraint = constraint;
    if (mpModel == nullptr || !mpModel->isLiveState()) return;
    mpModel->mbHasConstraints = 1;
    u32 guard = 0;
    for (Joint* j = this; j != nullptr && guard < 256; j = j->getParent(), ++guard) j->mbConstraintJoint = 1;
}
