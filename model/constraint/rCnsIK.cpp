#include "model/constraint/rCnsIK.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(rCnsIK, rConstraint, 0, 0);
ZtDTIT<rCnsIK::JointInfo> rCnsIK::JointInfo::DTI("rCnsIK::JointInfo", &ZtObject::DTI, sizeof(rCnsIK::JointInfo), 0,
                                                  0, 0);

void rCnsIK::JointInfo::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mJntNo", P::TYPE_S32, this, &mJntNo));
    list->addProperty(P::member("mRotMin", P::TYPE_F32, this, &mRotMin));
    list->addProperty(P::member("mRotMax", P::TYPE_F32, this, &mRotMax));
    list->addProperty(P::member("mReverse", P::TYPE_BOOL, this, &mReverse));
    list->addProperty(P::member("mOffset", P::TYPE_F32, this, &mOffset));
    list->addProperty(P::member("mScaleOffset", P::TYPE_F32, this, &mScaleOffset));
}

rCnsIK::rCnsIK() { mAttr.store(16, std::memory_order_relaxed); }

void rCnsIK::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    rConstraint::registerProperties(list);
    list->addProperty(P::member("mUseScale", P::TYPE_BOOL, this, &mUseScale));
    list->addProperty(P::member("mJointNum", P::TYPE_S32, this, &mJointNum));
    list->addProperty(P::memberArray("mJoint", P::TYPE_CLASS, this, mJoint));
    list->addProperty(P::member("mDir", P::TYPE_S32, this, &mDir));
    list->addProperty(P::member("mUp", P::TYPE_S32, this, &mUp));
    list->addProperty(P::member("mFitDir", P::TYPE_S32, this, &mFitDir));
    list->addProperty(P::member("mFitUp", P::TYPE_S32, this, &mFitUp));
    list->addProperty(P::member("mEffectorLimitEnable", P::TYPE_BOOL, this, &mEffectorLimitEnable));
    list->addProperty(P::member("mEffPitchMin", P::TYPE_F32, this, &mEffPitchMin));
    list->addProperty(P::member("mEffPitchMax", P::TYPE_F32, this, &mEffPitchMax));
    list->addProperty(P::member("mEffRotMin", P::TYPE_F32, this, &mEffRotMin));
    list->addProperty(P::member("mEffRotMax", P::TYPE_F32, this, &mEffRotMax));
    list->addProperty(P::member("mEffDistMin", P::TYPE_F32, this, &mEffDistMin));
    list->addProperty(P::member("mEffDistMax", P::TYPE_F32, this, &mEffDistMax));
    list->addProperty(P::member("mJointLimitEnable", P::TYPE_BOOL, this, &mJointLimitEnable));
    list->addProperty(P::member("mCollisionEnable", P::TYPE_BOOL, this, &mCollisionEnable));
    list->addProperty(P::member("mHeelOffset", P::TYPE_F32, this, &mHeelOffset));
    list->addProperty(P::member("mHeelHeight", P::TYPE_F32, this, &mHeelHeight));
    list->addProperty(P::member("mFit", P::TYPE_BOOL, this, &mFit));
    list->addProperty(P::member("mCheckGroundLengthUpper", P::TYPE_F32, this, &mCheckGroundLengthUpper));
    list->addProperty(P::member("mCheckGroundLengthLower", P::TYPE_F32, this, &mCheckGroundLengthLower));
    list->addProperty(P::member("mGroundLevel", P::TYPE_F32, this, &mGroundLevel));
    list->addProperty(P::member("mGroundDistAdapt", P::TYPE_BOOL, this, &mGroundDistAdapt));
    list->addProperty(P::member("mEffLimitMode", P::TYPE_S32, this, &mEffLimitMode));
    list->addProperty(P::member("mJointLimitMode", P::TYPE_S32, this, &mJointLimitMode));
    list->addProperty(P::member("mCollisionMode", P::TYPE_S32, this, &mCollisionMode));
    list->addProperty(P::member("mEffectorBehavior", P::TYPE_S32, this, &mEffectorBehavior));
    list->addProperty(P::member("mLimitCoord", P::TYPE_S32, this, &mLimitCoord));
    list->addProperty(P::member("mLimitCoordOffset", P::TYPE_VECTOR3, this, &mLimitCoordOffset));
    list->addProperty(P::member("mEffectorTargetModel", P::TYPE_BOOL, this, &mEffectorTargetModel));
    list->addProperty(P::member("mEffectorTargetJointNo", P::TYPE_U32, this, &mEffectorTargetJointNo));
    list->addProperty(P::member("mEffectorTargetModelEnable", P::TYPE_BOOL, this, &mEffectorTargetModelEnable));
    list->addProperty(P::member("mUpVectorTargetModel", P::TYPE_BOOL, this, &mUpVectorTargetModel));
    list->addProperty(P::member("mUpVectorTargetJointNo", P::TYPE_U32, this, &mUpVectorTargetJointNo));
    list->addProperty(P::member("mUpVectorTargetModelEnable", P::TYPE_BOOL, this, &mUpVectorTargetModelEnable));
    list->addProperty(P::member("mEffectorControl", P::TYPE_U32, this, &mEffectorControl));
    list->addProperty(P::member("mOffsetMat", P::TYPE_MATRIX44, this, &mOffsetMat));
    list->addProperty(P::member("mCenterRefJntNo", P::TYPE_S32, this, &mCenterRefJntNo));
    list->addProperty(P::member("mCenterPosOffset", P::TYPE_FLOAT3, this, mCenterPosOffset));
    list->addProperty(P::member("mTransScale", P::TYPE_FLOAT3, this, mTransScale));
}

void rCnsIK::reset() {
    for (JointInfo& j : mJoint) {
        j.mJntNo = -1;
        j.mRotMin = j.mRotMax = j.mOffset = 0.f;
        j.mScaleOffset = 1.f;
        j.mReverse = false;
    }
    mJointNum = 3;
    mDir = 4, mUp = 2, mFitDir = 1, mFitUp = 2;
    mEffectorLimitEnable = false;
    mEffPitchMin = -90.f, mEffPitchMax = 90.f, mEffRotMin = -180.f, mEffRotMax = 180.f;
    mEffDistMin = 0.f, mEffDistMax = 100.f;
    mJointLimitEnable = mCollisionEnable = false;
    mHeelOffset = 10.f, mHeelHeight = 0.f;
    mFit = true;
    mCheckGroundLengthUpper = 100.f, mCheckGroundLengthLower = 30.f;
    mGroundLevel = -100000000.f;
    mCollisionMode = 0;
    mGroundDistAdapt = false;
    mEffLimitMode = mJointLimitMode = mEffectorBehavior = 0;
    mLimitCoord = 0;
    mLimitCoordOffset = {0.f, 0.f, 0.f};
    mEffectorTargetModel = mEffectorTargetModelEnable = false;
    mEffectorTargetJointNo = 0;
    mUpVectorTargetModel = mUpVectorTargetModelEnable = false;
    mUpVectorTargetJointNo = 0;
    mEffectorControl = 0;
    mOffsetMat = ZtMatrix::identity();
    for (u32 i = 0; i < 3; ++i) mTransScale[i] = mCenterPosOffset[i] = 0.f;
    mCenterRefJntNo = -1;
    mUseScale = true;
}

bool rCnsIK::load(ZtStream* stream) { return loadProperties(stream, CLASS_VERSION); }

bool rCnsIK::save(ZtStream* stream) { return saveProperties(stream, CLASS_VERSION); }
