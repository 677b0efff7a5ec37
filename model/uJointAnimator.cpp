#include "model/uJointAnimator.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/uModel.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(uJointAnimator, cUnit, 0, ZtDTI::KIND_ABSTRACT);

namespace {

ZtAllocator* allocator() { return ZtDTI::getAllocator(&uJointAnimator::DTI); }

template <class T>
T* allocArray(u32 count, u32 elementSize) {
    const u64 bytes = u64(count) * elementSize;
    if (bytes == 0 || bytes > 0xFFFFFFF0u) return nullptr;
    return static_cast<T*>(allocator()->alloc(u32(bytes), 16));
}

template <class T>
void freeArray(T*& p) {
    if (p != nullptr) ZtAllocator::freeTo(allocator(), p);
    p = nullptr;
}

// Row-vector product of the upper 3x3 blocks and translation rows: all four
// rows of a are rotated by the rotation r.
ZtMatrix rotateRows(const ZtMatrix& a, const ZtMatrix& r) {
    ZtMatrix out;
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 3; ++j) out.m[i][j] = a.m[i][0] * r.m[0][j] + a.m[i][1] * r.m[1][j] + a.m[i][2] * r.m[2][j];
        out.m[i][3] = a.m[i][3];
    }
    return out;
}

} // namespace

uJointAnimator::~uJointAnimator() { freeBuffers(); }

void uJointAnimator::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P::member("mBlendRatio", P::TYPE_F32, this, &mBlendRatio));
}

void uJointAnimator::freeBuffers() {
    freeArray(mpBasePose);
    freeArray(mpWorkPose);
    freeArray(mpJointNoTable);
    freeArray(mpRestLocal);
    freeArray(mpRestSecond);
    mbCaptured = 0;
}

void uJointAnimator::setTargetModel(uModel* model) {
    mpTargetModel = model;
    freeBuffers();
    mJointNum = 0;
    if (model == nullptr) return;
    mJointNum = model->getJointNum();
    const u32 n = mJointNum;
    if (n > 0) {
        mpBasePose = allocArray<PoseRecord>(n, sizeof(PoseRecord));
        mpWorkPose = allocArray<PoseRecord>(n, sizeof(PoseRecord));
        mpRestLocal = allocArray<ZtMatrix>(n, sizeof(ZtMatrix));
        mpRestSecond = allocArray<ZtMatrix>(n, sizeof(ZtMatrix));
    }
    mpJointNoTable = allocArray<u8>(JOINT_TABLE_SIZE, 1);
    if (mpJointNoTable == nullptr ||
        (n > 0 && (mpBasePose == nullptr || mpWorkPose == nullptr || mpRestLocal == nullptr || mpRestSecond == nullptr))) {
        mForcedInvalid = 1;
        return;
    }
    for (u32 i = 0; i < n; ++i) {
        new (&mpBasePose[i]) PoseRecord();
        new (&mpWorkPose[i]) PoseRecord();
    }
    for (u32 i = 0; i < JOINT_TABLE_SIZE; ++i) mpJointNoTable[i] = model->getJointIndex(i);
    const rModel* resource = model->getModel();
    const ZtMatrix* rest = resource != nullptr ? resource->getRestMatrices() : nullptr;
    const ZtMatrix* second = resource != nullptr ? resource->getInverseBindMatrices() : nullptr;
    const u32 have = resource != nullptr ? resource->mJointNum : 0;
    for (u32 i = 0; i < n; ++i) {
        mpRestLocal[i] = rest != nullptr && i < have ? rest[i] : ZtMatrix::identity();
        mpRestSecond[i] = second != nullptr && i < have ? second[i] : ZtMatrix::identity();
    }
}

void uJointAnimator::moveAfter() {
    mbCaptured = 0;
    if (mForcedInvalid != 0 || mpTargetModel == nullptr) return;
    uModel* model = mpTargetModel;
    u32 layerFlags = 0;
    for (u32 i = 0; i < uModel::LAYER_NUM; ++i) layerFlags |= model->mMotion[i].mAttr;
    const bool scaled = (layerFlags & 0x40) != 0;
    if (!model->isLiveState()) return;
    if (mJointNum == 0) {
        mbCaptured = 1;
        return;
    }
    // The model's joint count cannot change under a set target; a model
    // rebuilt with fewer joints is read only as far as it reaches.
    if (model->getJointNum() < mJointNum) return;
    const uModel::Joint* joints = model->getJointArray();
    for (u32 i = 0; i < mJointNum; ++i) {
        const ZtMatrix& w = joints[i].mWmat;
        PoseRecord& base = mpBasePose[i];
        base.mMatrix = w;
        mpWorkPose[i].mMatrix = w;
        if (scaled)
            base.mScale = {zmodel::rowLength(w, 0), zmodel::rowLength(w, 1), zmodel::rowLength(w, 2), 0.f};
        else
            base.mScale = {1.f, 1.f, 1.f, 0.f};
        base.mQuat = joints[i].mQuat;
        base.mPos = {w.m[3][0], w.m[3][1], w.m[3][2], 0.f};
    }
    mbCaptured = 1;
}

void uJointAnimator::hook(void*) {}

void uJointAnimator::calcBlend() {
    if (mbCaptured == 0) return;
    for (u32 i = 0; i < mJointNum; ++i) {
        ZtMatrix s = ZtMatrix::identity();
        s.m[0][0] = mpBasePose[i].mScale.x;
        s.m[1][1] = mpBasePose[i].mScale.y;
        s.m[2][2] = mpBasePose[i].mScale.z;
        const ZtMatrix t = ZtMatrix::mul(ZtMatrix::mul(s, mpRestSecond[i]), mpWorkPose[i].mMatrix);
        mpWorkPose[i].mQuat = zmodel::matrixToQuat(t);
    }
    applyBlend();
}

void uJointAnimator::applyBlend() {
    if (mbCaptured == 0) return;
    const f32 r = mBlendRatio;
    const ZtVector4 identity = zmodel::quatIdentity();
    for (u32 i = 0; i < mJointNum; ++i) {
        ZtVector4 q = mpWorkPose[i].mQuat;
        f32 d = q.dot(identity);
        if (d < 0.f) {
            q = q * -1.f;
            d = -d;
        }
        ZtVector4 blended;
        if (d >= 0.9999999f) {
            blended = q * (1.f - r) + identity * r;
        } else {
            const f32 theta = std::acos(d);
            const f32 s = std::sin(theta);
            blended = (q * std::sin((1.f - r) * theta) + identity * std::sin(r * theta)) * (1.f / s);
        }
        mpWorkPose[i].mQuat = zmodel::quatMul(blended, mpBasePose[i].mQuat);
        ZtMatrix rot;
        zmodel::quatToMatrix(&rot, blended, ZtVector4());
        mpWorkPose[i].mMatrix = rotateRows(mpBasePose[i].mMatrix, rot);
    }
}

void uJointAnimator::writeJoints() {
    if (mbCaptured == 0 || mpTargetModel == nullptr || mpTargetModel->getJointNum() < mJointNum) return;
    uModel::Joint* joints = mpTargetModel->getJointArray();
    for (u32 i = 0; i < mJointNum; ++i) joints[i].mWmat = mpWorkPose[i].mMatrix;
}

void uJointAnimator::translate(const ZtVector3& v) {
    if (mpTargetModel == nullptr || mJointNum == 0 || mpBasePose == nullptr || mpWorkPose == nullptr) return;
    for (u32 i = 0; i < mJointNum; ++i) {
        for (PoseRecord* p : {&mpBasePose[i], &mpWorkPose[i]}) {
            p->mMatrix.m[3][0] += v.x;
            p->mMatrix.m[3][1] += v.y;
            p->mMatrix.m[3][2] += v.z;
            p->mPos.x += v.x;
            p->mPos.y += v.y;
            p->mPos.z += v.z;
        }
    }
}

void uJointAnimator::shiftWorld(const ZtVector3& offset, u32 argument) {
    cUnit::shiftWorld(offset, argument);
    translate(offset);
}
