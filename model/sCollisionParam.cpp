#include "model/sCollisionParam.h"

namespace nCollisionRecord {

// Registered under the name game code knows it by.
ZtDTIT<Param> Param::DTI("sCollision::Param", &ZtObject::DTI, sizeof(Param), 0, 0, 0);

Param::Param(u32 attrMask, u32 checkMask, u32, u32, u32 hitLimit, u32, u32, u32 groupMask, u32 classifyMode,
             u8 sweepFlag)
    : mAttrMask(attrMask), mGroupMask(groupMask | 2), mCheckMask(checkMask), mClassifyMode(classifyMode),
      mHitLimit(hitLimit), mSweepFlag(sweepFlag) {}

Param& Param::operator=(const Param& other) {
    if (this == &other) return *this;
    cUnit* const keepUnit = mpIgnoreUnit;
    const HitMethod3 keepMethod3 = mHitCallback.mMethod3;
    const u8 keepStep2 = mStepFlag[2];
    mAttrMask = other.mAttrMask;
    mGroupMask = other.mGroupMask;
    mCheckMask = other.mCheckMask;
    mTargetMask = other.mTargetMask;
    mHitCallback = other.mHitCallback;
    mFaceFilter = other.mFaceFilter;
    mIgnoreKind = other.mIgnoreKind;
    mpIgnoreObject = other.mpIgnoreObject;
    mpIgnorePart = other.mpIgnorePart;
    mbLineEdge = other.mbLineEdge;
    mbFacingTest = other.mbFacingTest;
    for (u32 i = 0; i < 3; ++i) mFacingDirection[i] = other.mFacingDirection[i];
    mFacingLimit = other.mFacingLimit;
    mClassifyMode = other.mClassifyMode;
    mHitLimit = other.mHitLimit;
    mRetryNum = other.mRetryNum;
    mMargin = other.mMargin;
    for (u32 i = 0; i < 6; ++i) mTolerance[i] = other.mTolerance[i];
    mStepValue = other.mStepValue;
    mRegionKind = other.mRegionKind;
    for (u32 i = 0; i < 2; ++i) {
        mRegionSegment[i] = other.mRegionSegment[i];
        mRegionSegment[i].w = 0.f;
    }
    mRegionSphere = other.mRegionSphere;
    mRegionOffset = other.mRegionOffset;
    mRegionOffset.w = 0.f;
    for (u32 i = 0; i < 3; ++i) mOption[i] = other.mOption[i];
    mSweepFlag = other.mSweepFlag;
    mStepFlag[0] = other.mStepFlag[0];
    mStepFlag[1] = other.mStepFlag[1];
    mbCullBackFace = other.mbCullBackFace;
    mbSearchScr = other.mbSearchScr;
    mbSearchSkin = other.mbSearchSkin;
    mOption3 = other.mOption3;
    mOption4 = other.mOption4;

    mpIgnoreUnit = keepUnit;
    mHitCallback.mMethod3 = keepMethod3;
    mStepFlag[2] = keepStep2;
    return *this;
}

void Param::setFilter(u32 attrMask, u32 checkMask, u32 groupMask, u32) {
    mAttrMask = attrMask;
    mCheckMask = checkMask;
    mGroupMask = groupMask | 2;
    mbSearchScr = 1;
}

void Param::setHitCallback(ZtObject* object, HitMethod2 method, void* user) {
    mHitCallback.mpObject = object;
    mHitCallback.mMethod = method;
    mHitCallback.mpUser = user;
}

void Param::setClassifyMode(u32 mode, bool keep) {
    const bool hadStep = (mClassifyMode & 0x80000000u) != 0;
    mClassifyMode = mode;
    if (keep && hadStep) mClassifyMode |= 0x80000000u;
}

void Param::setStepMode(bool lowOnly, f32 value) {
    mClassifyMode |= 0x80000000u;
    mStepFlag[1] = 0;
    mTolerance[3] = 0.f;
    if (lowOnly) {
        mClassifyMode |= 0x40000000u;
        mStepFlag[0] = 0;
    } else {
        mStepFlag[0] = 1;
    }
    mMargin = 0.1f;
    mStepValue = value;
}

u32 Param::notifyHit(void* query, SbcInfo* hit) const {
    const HitCallback& cb = mHitCallback;
    if (cb.mpObject == nullptr) return 1;
    if (cb.mMethod != nullptr) return cb.mMethod(cb.mpObject, hit, cb.mpUser);
    if (cb.mMethod3 != nullptr) return cb.mMethod3(cb.mpObject, query, hit, cb.mpUser);
    return 1;
}

} // namespace nCollisionRecord
