#include "model/constraint/rCnsTinyIK.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

// The type record names the plain resource as parent: the base's identifier
// and priority are carried but not reflected.
ZT_DEFINE_CLASS(rCnsTinyIK, cResource, 0, 0);

rCnsTinyIK::rCnsTinyIK() { mAttr.store(16, std::memory_order_relaxed); }

void rCnsTinyIK::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mAttr", P::TYPE_U32, this, &mAttrBits));
    list->addProperty(P::member("mIKDir", P::TYPE_U8, this, &mIKDir));
    list->addProperty(P::member("mIKUp", P::TYPE_U8, this, &mIKUp));
    list->addProperty(P::member("mFitDir", P::TYPE_U8, this, &mFitDir));
    list->addProperty(P::member("mFitUp", P::TYPE_U8, this, &mFitUp));
    list->addProperty(P::member("mBlendMode", P::TYPE_U8, this, &mBlendMode));
    list->addProperty(P::member("mJntRotMode", P::TYPE_U8, this, &mJntRotMode));
    list->addProperty(P::member("mEffRotMode", P::TYPE_U8, this, &mEffRotMode));
    list->addProperty(P::member("mFitMode", P::TYPE_U8, this, &mFitMode));
    list->addProperty(P::member("mFitBlendMode", P::TYPE_U8, this, &mFitBlendMode));
    list->addProperty(P::memberArray("mJointNo", P::TYPE_U32, this, mJointNo));
    list->addProperty(P::member("m3BonePushResist", P::TYPE_F32, this, &m3BonePushResist));
    list->addProperty(P::member("m3BonePullResist", P::TYPE_F32, this, &m3BonePullResist));
    list->addProperty(P::member("mCollisionMode", P::TYPE_U32, this, &mCollisionMode));
    list->addProperty(P::member("mGroundOffset", P::TYPE_F32, this, &mGroundOffset));
    list->addProperty(P::member("mGroundBlendDist", P::TYPE_F32, this, &mGroundBlendDist));
    list->addProperty(P::member("mCheckGroundLengthUpper", P::TYPE_F32, this, &mCheckGroundLengthUpper));
    list->addProperty(P::member("mCheckGroundLengthLower", P::TYPE_F32, this, &mCheckGroundLengthLower));
    list->addProperty(P::member("mCashTargetJntNo", P::TYPE_S32, this, &mCashTargetJntNo));
    list->addProperty(P::member("mCashRange", P::TYPE_F32, this, &mCashRange));
    list->addProperty(P::member("col_type", P::TYPE_U32, this, &mAttrMask));
    list->addProperty(P::member("col_group", P::TYPE_U32, this, &mGroupMask));
    list->addProperty(P::member("col_filter", P::TYPE_U32, this, &mCheckMask));
}

void rCnsTinyIK::reset() {
    // Every reflected member back to its initial value.
    mAttrBits = 0;
    for (u32& j : mJointNo) j = NO_JOINT;
    mIKDir = 6, mIKUp = 3, mFitDir = 2, mFitUp = 7;
    mBlendMode = 1, mJntRotMode = 1, mEffRotMode = 1, mFitMode = 1, mFitBlendMode = 0;
    m3BonePushResist = m3BonePullResist = 1.f;
    mCollisionMode = 0;
    mGroundOffset = mGroundBlendDist = 10.f;
    mCheckGroundLengthUpper = mCheckGroundLengthLower = 100.f;
    mAttrMask = 0x7fffffff, mGroupMask = 0x3fffffff, mCheckMask = 0;
    mCashTargetJntNo = -1;
    mCashRange = 100.f;
}

bool rCnsTinyIK::load(ZtStream* stream) { return loadProperties(stream, CLASS_VERSION); }
