#include "model/uCnsIK.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/constraint/rCnsIK.h"

ZT_DEFINE_CLASS(uCnsIK, uConstraint, 0, 0);
ZtDTIT<uCnsIK::uCnsJoint> uCnsIK::uCnsJoint::DTI("uCnsIK::uCnsJoint", &uConstraint::DTI, sizeof(uCnsIK::uCnsJoint),
                                                 0, 0, 0);
ZtDTIT<uCnsIK::JointInfo> uCnsIK::JointInfo::DTI("uCnsIK::JointInfo", &ZtObject::DTI, sizeof(uCnsIK::JointInfo), 0,
                                                 0, 0);

// ---------------------------------------------------------------------------
// Chain entries

void uCnsIK::uCnsJoint::registerProperties(ZtPropertyList* list) {
    uConstraint::registerProperties(list);
    list->addProperty(ZtProperty::member("mIsEffector", ZtProperty::TYPE_BOOL, this, &mIsEffector));
}

uCnsIK::JointInfo::JointInfo() { mCnsJoint.mpJointInfo = this; }

uCnsIK::JointInfo::~JointInfo() { mCnsJoint.unlink(); }

void uCnsIK::JointInfo::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using T = uCnsIK::JointInfo;
    list->addProperty(P::accessor<&T::getJntNo, &T::setJntNoValue>("mJntNo", 0x80000a, this));
    list->addProperty(P::member("mRotMin", P::TYPE_F32, this, &mRotMin));
    list->addProperty(P::member("mRotMax", P::TYPE_F32, this, &mRotMax));
    list->addProperty(P::member("mReverse", P::TYPE_BOOL, this, &mReverse));
    list->addProperty(P::member("mOffset", P::TYPE_F32, this, &mOffset));
    list->addProperty(P::member("mScaleOffset", P::TYPE_F32, this, &mScaleOffset));
    list->addProperty(P::member("mLen", 0x1000c, this, &mLen));
    list->addProperty(P::member("mCnsJoint", 0x20001, this, static_cast<void*>(&mCnsJoint)));
    if (mpJoint != nullptr) list->addProperty(P::member("mpJoint", 0x120002, this, &mpJoint));
}

uConstraint* uCnsIK::JointInfo::getUnit() {
    if (mIndex == 0 && mpIK != nullptr) return mpIK;
    return &mCnsJoint;
}

bool uCnsIK::JointInfo::setJntNo(s32 no) {
    mJntNo = no < 0 ? -1 : no;
    if (mpIK == nullptr) return true;
    if (uModel* model = mpIK->getModel()) getUnit()->attachJoint(model, u32(mJntNo));
    mpIK->recount();
    return true;
}

// ---------------------------------------------------------------------------
// The constraint

uCnsIK::uCnsIK() {
    for (u32 i = 0; i < ENTRY_NUM; ++i) {
        mJointInfo[i].mpIK = this;
        mJointInfo[i].mCnsJoint.mpIK = this;
        mJointInfo[i].mIndex = s32(i);
    }
    for (u32 i = 0; i < 3; ++i) mJointInfo[i].setJntNo(s32(i + 1));
}

uCnsIK::~uCnsIK() {
    if (mpCnsIKRes != nullptr) mpCnsIKRes->release();
    mpCnsIKRes = nullptr;
}

void uCnsIK::recount() {
    u32 n = 0;
    while (n < ENTRY_NUM && mJointInfo[n].mJntNo != -1) ++n;
    mJointNum = s32(n);
    if (n != 0) mEffNo = s32(n) - 1;
}

void uCnsIK::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using T = uCnsIK;
    uConstraint::registerProperties(list);
    list->addProperty(P(this, "mpCnsIKRes", "resource", P::getterFn<&T::getResource>(), P::setterFn<&T::setResource>(),
                        0, nullptr, nullptr));
    list->addProperty(P::member("Dir", P::TYPE_S32, this, &mDir));
    list->addProperty(P::member("Up", P::TYPE_S32, this, &mUp));
    list->addProperty(P::member("mUseScale", P::TYPE_BOOL, this, &mUseScale));
    list->addProperty(P::member("mJointNum", 0x1000a, this, &mJointNum));
    list->addProperty(P::member("mEffNo", 0x1000a, this, &mEffNo));
    list->addProperty(P::arrayAccessor<&T::getJointInfoElement, &T::setJointInfoElement, &T::getJointInfoCount, nullptr>(
        "mJointInfo", 0xa00002, this));
    list->addProperty(P::accessor<&T::getIKStatus>("IK Status", 0x830006, this));
    list->addProperty(P::member("mEffectorControl", P::TYPE_U32, this, &mEffectorControl));
    list->addProperty(P::member("mOffsetMat", P::TYPE_MATRIX44, this, &mOffsetMat));
    list->addProperty(P::member("mCenterRefJntNo", P::TYPE_S32, this, &mCenterRefJntNo));
    list->addProperty(P::member("mCenterPosOffset", P::TYPE_VECTOR3, this, &mCenterPosOffset));
    list->addProperty(P::member("mTransScale", P::TYPE_VECTOR3, this, &mTransScale));
    list->addProperty(P::member("Manipulate EffectorPos", P::TYPE_BOOL, this, &mManipulateEffectorPos));
    list->addProperty(P::member("Manipulate Up Vector", P::TYPE_BOOL, this, &mManipulateUpVector));
    list->addProperty(P::member("mEffectorPos", P::TYPE_VECTOR3, this, &mEffectorPos));
    list->addProperty(P::member("mUpVectorPos", P::TYPE_VECTOR3, this, &mUpVectorPos));
    list->addProperty(P::member("Manipulate EffectorRot", P::TYPE_BOOL, this, &mManipulateEffectorRot));
    list->addProperty(P::accessor<&T::getEffectorRotInto, &T::setEffectorRotValue>("mEffectorRot", 0x8800013, this));
    list->addProperty(P::member("mEffectorTargetModelEnable", P::TYPE_BOOL, this, &mEffectorTargetModelEnable));
    list->addProperty(P::member("mUpVectorTargetModelEnable", P::TYPE_BOOL, this, &mUpVectorTargetModelEnable));
    list->addProperty(P::accessor<&T::getEffectorTargetModel, &T::setEffectorTargetModel>("mpEffectorTargetModel",
                                                                                           0x900002, this));
    list->addProperty(P::accessor<&T::getUpVectorTargetModel, &T::setUpVectorTargetModel>("mpUpVectorTargetModel",
                                                                                           0x900002, this));
    list->addProperty(P::accessor<&T::getEffectorTargetJointNo, &T::setEffectorTargetJointNo>(
        "mEffectorTargetJointNo", 0x800006, this));
    list->addProperty(P::accessor<&T::getUpVectorTargetJointNo, &T::setUpVectorTargetJointNo>(
        "mUpVectorTargetJointNo", 0x800006, this));
    list->addProperty(P::member("mEffectorLimitEnable", 0x8000003, this, &mEffectorLimitEnable));
    list->addProperty(P::member("mJointLimitEnable", 0x8000003, this, &mJointLimitEnable));
    list->addProperty(P::member("mEffPitchMin", P::TYPE_F32, this, &mEffPitchMin));
    list->addProperty(P::member("mEffPitchMax", P::TYPE_F32, this, &mEffPitchMax));
    list->addProperty(P::member("mEffRotMin", P::TYPE_F32, this, &mEffRotMin));
    list->addProperty(P::member("mEffRotMax", P::TYPE_F32, this, &mEffRotMax));
    list->addProperty(P::member("mEffDistMin", P::TYPE_F32, this, &mEffDistMin));
    list->addProperty(P::member("mEffDistMax", P::TYPE_F32, this, &mEffDistMax));
    list->addProperty(P::member("Effector Limit Mode", 0x800000a, this, &mEffLimitMode));
    list->addProperty(P::member("Joint Limit Mode", 0x800000a, this, &mJointLimitMode));
    list->addProperty(P::member("Limit Coordinate", P::TYPE_S32, this, &mLimitCoord));
    list->addProperty(P::member("Limit Coordinate Offset", P::TYPE_VECTOR3, this, &mLimitCoordOffset));
    list->addProperty(P::member("Effector Behavior", 0x800000a, this, &mEffectorBehavior));
    list->addProperty(P::member("mCollisionEnable", 0x8000003, this, &mCollisionEnable));
    list->addProperty(P::member("Collision Mode", 0x800000a, this, &mCollisionMode));
    list->addProperty(P::member("mHeelOffset", 0x800000c, this, &mHeelOffset));
    list->addProperty(P::member("mHeelHeight", 0x800000c, this, &mHeelHeight));
    list->addProperty(P::member("Fit Heel", P::TYPE_BOOL, this, &mFit));
    list->addProperty(P::member("Ground Distance Adapt", P::TYPE_BOOL, this, &mGroundDistAdapt));
    list->addProperty(P::member("mFitDir", P::TYPE_S32, this, &mFitDir));
    list->addProperty(P::member("mFitUp", P::TYPE_S32, this, &mFitUp));
    list->addProperty(P::member("Check Upper", 0x800000c, this, &mCheckGroundLengthUpper));
    list->addProperty(P::member("Check Lower", 0x800000c, this, &mCheckGroundLengthLower));
    list->addProperty(P::member("Ground Level", 0x800000c, this, &mGroundLevel));
    list->addProperty(P::member("Ground Normal", 0x8000014, this, &mGroundNormal));
    list->addProperty(P::member("mGroundDistance", 0x3000c, this, &mGroundDistance));
    registerCollisionProperties(list);
}

void uCnsIK::registerCollisionProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("CollisionType", P::TYPE_U32, this, &mCollisionParam.mAttrMask));
    list->addProperty(P::member("CollisionFilter", P::TYPE_U32, this, &mCollisionParam.mCheckMask));
    list->addProperty(P::member("CollisionCheckGroupBit", P::TYPE_U32, this, &mCollisionParam.mGroupMask));
}

const char* uCnsIK::getName() {
    if (mpCnsIKRes != nullptr) return mpCnsIKRes->getPath();
    return uConstraint::getName();
}

void uCnsIK::translate(const ZtVector4& d, u32) {
    mEffectorPos.x += d.x, mEffectorPos.y += d.y, mEffectorPos.z += d.z;
    mUpVectorPos.x += d.x, mUpVectorPos.y += d.y, mUpVectorPos.z += d.z;
}

ZtMatrix uCnsIK::getEffectorRot() const {
    ZtMatrix m = mEffectorRot;
    m.setRow(3, {mEffectorPos.x, mEffectorPos.y, mEffectorPos.z, 1.f});
    return m;
}

void uCnsIK::setJointInfoElement(JointInfo* info, u32 i) {
    if (info != nullptr && i < ENTRY_NUM) mJointInfo[i].setJntNo(info->mJntNo);
}

void uCnsIK::remove() {
    unlink();
    for (u32 i = 1; i < ENTRY_NUM; ++i) mJointInfo[i].mCnsJoint.unlink();
    mManipulateEffectorPos = false;
}

void uCnsIK::update() {
    remove();
    recount();
    const u32 n = u32(mJointNum);
    for (u32 i = 0; i < n; ++i) mJointInfo[i].setJntNo(mJointInfo[i].mJntNo);
    for (u32 i = n; i < ENTRY_NUM; ++i) {
        mJointInfo[i].mJntNo = -1;
        if (getModel() != nullptr) mJointInfo[i].getUnit()->attachJoint(getModel(), u32(-1));
        recount();
    }
}

void uCnsIK::setModel(uModel* model) {
    uConstraint::setModel(model);
    mpEffectorTargetModel = model;
    mpUpVectorTargetModel = model;
}

void uCnsIK::setJoints(uModel::Joint* joints, u32 num) {
    if (joints == nullptr) return;
    for (u32 i = 0; i < num && i < ENTRY_NUM; ++i) {
        mJointInfo[i].mJntNo = joints[i].mNo;
        if (getModel() != nullptr) mJointInfo[i].getUnit()->attachJoint(getModel(), joints[i].mNo);
        recount();
    }
}

void uCnsIK::setPriority(u32 pri) {
    uConstraint::setPriority(pri);
    for (u32 i = 1; i < ENTRY_NUM; ++i) {
        if (mJointInfo[0].mJntNo == -1 || mJointInfo[i].mJntNo == -1) break;
        mJointInfo[i].mCnsJoint.setPriority(getPriority());
    }
}

cResource* uCnsIK::getResource() { return mpCnsIKRes; }

void uCnsIK::setResource(cResource* resource) {
    rCnsIK* r = ztCast<rCnsIK>(resource);
    if (resource != nullptr && r == nullptr) return;
    if (mpCnsIKRes != nullptr) mpCnsIKRes->release();
    mpCnsIKRes = nullptr;
    if (r == nullptr) return;
    r->addRef();
    mpCnsIKRes = r;
    uConstraint::setResource(r);
    for (JointInfo& e : mJointInfo) {
        e.mJntNo = -1;
        if (getModel() != nullptr) e.getUnit()->attachJoint(getModel(), u32(-1));
    }
    recount();
    for (s32 i = 0; i < r->mJointNum && i < s32(ENTRY_NUM); ++i) {
        const rCnsIK::JointInfo& src = r->mJoint[i];
        JointInfo& e = mJointInfo[i];
        e.setJntNo(src.mJntNo);
        e.mRotMin = src.mRotMin;
        e.mRotMax = src.mRotMax;
        e.mReverse = src.mReverse;
        e.mOffset = src.mOffset;
        e.mScaleOffset = src.mScaleOffset;
    }
    mUseScale = r->mUseScale;
    mDir = r->mDir, mUp = r->mUp, mFitDir = r->mFitDir, mFitUp = r->mFitUp;
    mEffectorLimitEnable = r->mEffectorLimitEnable;
    mEffPitchMin = r->mEffPitchMin, mEffPitchMax = r->mEffPitchMax;
    mEffRotMin = r->mEffRotMin, mEffRotMax = r->mEffRotMax;
    mEffDistMin = r->mEffDistMin, mEffDistMax = r->mEffDistMax;
    mJointLimitEnable = r->mJointLimitEnable;
    mCollisionEnable = r->mCollisionEnable;
    mHeelOffset = r->mHeelOffset;
    mHeelHeight = r->mHeelHeight > 0.f ? r->mHeelHeight : 0.f;
    mFit = r->mFit;
    mCheckGroundLengthUpper = r->mCheckGroundLengthUpper;
    mCheckGroundLengthLower = r->mCheckGroundLengthLower;
    mGroundLevel = r->mGroundLevel;
    mGroundDistAdapt = r->mGroundDistAdapt;
    mCollisionMode = r->mCollisionMode;
    mEffLimitMode = r->mEffLimitMode, mJointLimitMode = r->mJointLimitMode;
    mEffectorBehavior = r->mEffectorBehavior;
    mLimitCoord = r->mLimitCoord;
    mLimitCoordOffset = {r->mLimitCoordOffset.x, r->mLimitCoordOffset.y, r->mLimitCoordOffset.z, 0.f};
    mHalfChainLength = r->mBehaviorValue;
    mBendRatioFixed = r->mBehaviorFlag != 0;
    mEffectorTargetJointNo = r->mEffectorTargetJointNo;
    mEffectorTargetModelEnable = r->mEffectorTargetModelEnable;
    if (r->mEffectorTargetModel) mpEffectorTargetModel = nullptr, mManipulateEffectorPos = false;
    mUpVectorTargetJointNo = r->mUpVectorTargetJointNo;
    mUpVectorTargetModelEnable = r->mUpVectorTargetModelEnable;
    if (r->mUpVectorTargetModel) mpUpVectorTargetModel = nullptr, mManipulateUpVector = false;
    mEffectorControl = r->mEffectorControl;
    mOffsetMat = r->mOffsetMat;
    mCenterRefJntNo = r->mCenterRefJntNo;
    mCenterPosOffset = {r->mCenterPosOffset[0], r->mCenterPosOffset[1], r->mCenterPosOffset[2], 0.f};
    mTransScale = {r->mTransScale[0], r->mTransScale[1], r->mTransScale[2], 0.f};
}

uModel::Joint* uCnsIK::targetJoint(uModel* model, bool enabled, u32 no) const {
    if (!enabled || model == nullptr || model->getJointArray() == nullptr) return nullptr;
    const u8 index = model->getJointIndex(no & 0xFF);
    if (index == uModel::NO_JOINT || index >= model->getJointNum()) return nullptr;
    return model->getJoint(no & 0xFF);
}

u32 uCnsIK::getRefJointNum() {
    u32 n = 0;
    if (targetJoint(mpEffectorTargetModel, mEffectorTargetModelEnable, mEffectorTargetJointNo) != nullptr) ++n;
    if (targetJoint(mpUpVectorTargetModel, mUpVectorTargetModelEnable, mUpVectorTargetJointNo) != nullptr) ++n;
    return n;
}

uModel::Joint* uCnsIK::getRefJoint(u32 index) {
    uModel::Joint* eff = targetJoint(mpEffectorTargetModel, mEffectorTargetModelEnable, mEffectorTargetJointNo);
    uModel::Joint* up = targetJoint(mpUpVectorTargetModel, mUpVectorTargetModelEnable, mUpVectorTargetJointNo);
    if (mEffectorTargetModelEnable && !mUpVectorTargetModelEnable) return eff;
    if (!mEffectorTargetModelEnable && mUpVectorTargetModelEnable) return up;
    if (!mEffectorTargetModelEnable) return nullptr;
    if (index == 0) return eff != nullptr ? eff : up;
    if (index == 1) return up;
    return nullptr;
}
