#include "model/uCnsJointOffset.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/constraint/rCnsJointOffset.h"
#include "model/uCoord.h"

#include <cmath>

using namespace zmodel;

ZT_DEFINE_CLASS(uCnsJointOffset, uConstraint, 0, 0);

uCnsJointOffset::uCnsJointOffset() = default;

uCnsJointOffset::~uCnsJointOffset() {
    if (mpCnsJointOffsetRes != nullptr) mpCnsJointOffsetRes->release();
    mpCnsJointOffsetRes = nullptr;
}

void uCnsJointOffset::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uConstraint::registerProperties(list);
    list->addProperty(P(this, "mpCnsJointOffsetRes", "resource", P::getterFn<&uCnsJointOffset::getResource>(),
                        P::setterFn<&uCnsJointOffset::setResource>(), 0, nullptr, nullptr));
    list->addProperty(P::accessor<&uCnsJointOffset::getJointValue, &uCnsJointOffset::setJointValue>("Joint", 0x80000a,
                                                                                                   this));
    list->addProperty(P::member("mScl", P::TYPE_VECTOR3, this, &mScl));
    list->addProperty(P::member("mOrder", P::TYPE_U32, this, &mOrder));
    list->addProperty(P::member("mRot", P::TYPE_VECTOR3, this, &mRot));
    list->addProperty(P::member("mTrans", P::TYPE_VECTOR3, this, &mTrans));
}

cResource* uCnsJointOffset::getResource() { return mpCnsJointOffsetRes; }

void uCnsJointOffset::attachToModel() {
    if (getModel() != nullptr) attachJoint(getModel(), mJointNo);
}

void uCnsJointOffset::setJointNo(u32 jointNo) {
    mJointNo = jointNo;
    attachToModel();
}

void uCnsJointOffset::setup(uModel* model, u32 jointNo, u32 priority) {
    setModel(model);
    setPriority(priority);
    mJointNo = jointNo;
    attachToModel();
}

void uCnsJointOffset::setJoints(uModel::Joint* joints, u32 num) {
    if (num == 0 || joints == nullptr) return;
    mJointNo = joints[0].mNo;
    attachToModel();
}

void uCnsJointOffset::update() {
    if (getModel() != nullptr) attachJoint(getModel(), mJointNo);
}

void uCnsJointOffset::setResource(cResource* resource) {
    rCnsJointOffset* res = ztCast<rCnsJointOffset>(resource);
    if (resource != nullptr && res == nullptr) return;
    if (res == mpCnsJointOffsetRes) return;
    if (mpCnsJointOffsetRes != nullptr) mpCnsJointOffsetRes->release();
    mpCnsJointOffsetRes = nullptr;
    if (res == nullptr) return;
    res->addRef();
    mpCnsJointOffsetRes = res;
    uConstraint::setResource(res);
    mOrder = res->mOrder;
    mScl = {res->mScl.x, res->mScl.y, res->mScl.z};
    mRot = {res->mRot.x, res->mRot.y, res->mRot.z};
    mTrans = {res->mTrans.x, res->mTrans.y, res->mTrans.z};
    mJointNo = res->mJoint;
    attachToModel();
}

void uCnsJointOffset::calc(uModel::Joint* joint, uModel* model) {
    if (!mEnable || joint == nullptr || model == nullptr) return;
    constexpr f32 kDegToRad = 0.0174532924f;
    ZtMatrix R;
    // Orders above 5 give the identity.
    uCoord::makeEulerMatrix(&R, mOrder, {mRot.x * kDegToRad, mRot.y * kDegToRad, mRot.z * kDegToRad, 0.f});

    const uModel::Joint* parent = joint->getParent();
    const ZtMatrix& P = parent != nullptr ? parent->mWmat : *model->getJointMatrix(-1);
    ZtMatrix Pinv;
    Pinv.inverse(P); // identity when singular
    const ZtMatrix L = joint->mWmat * Pinv;

    const f32 w = mBlendWeight;
    const f32 scl[3] = {mScl.x, mScl.y, mScl.z};
    ZtVector4 n[3];
    f32 s[3];
    for (u32 i = 0; i < 3; ++i) {
        n[i] = L.getRow(i);
        s[i] = n[i].length();
        n[i].normalize(); // a zero-length row stays as it is
        s[i] *= w * scl[i] + (1.f - w);
    }
    ZtVector4 t = L.getRow(3);
    t.x += w * mTrans.x;
    t.y += w * mTrans.y;
    t.z += w * mTrans.z;

    ZtVector4 q = matrixToQuat(R);
    if (q.w < 0.f) q = q * -1.f;
    const ZtVector4 id = quatIdentity();
    const ZtVector4 qw = normalize4(id + (q - id) * w);
    ZtMatrix Rw;
    quatToMatrix(&Rw, qw, {0.f, 0.f, 0.f, 0.f});

    ZtMatrix local;
    for (u32 i = 0; i < 3; ++i) {
        const ZtVector4 r = n[0] * Rw.m[i][0] + n[1] * Rw.m[i][1] + n[2] * Rw.m[i][2];
        local.setRow(i, r * s[i]);
    }
    local.setRow(3, t);
    joint->mWmat = local * P;
}
