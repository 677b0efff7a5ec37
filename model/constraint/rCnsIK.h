#pragma once
// Full IK resource ("ik"): a chain of up to 16 joints with their rotation
// limits, the effector limits, the ground fit and the target models of a
// full IK constraint. Data only; the constraint copies it when it is set.
//
// Safe form: "mJointNum" is read as stored, and users take at most
// MAX_JOINT of it (getJointCount clamps it to 0..16).

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "model/rConstraint.h"

class rCnsIK : public rConstraint {
    ZT_OBJECT(rCnsIK)

public:
    static constexpr u16 CLASS_VERSION = 4;
    static constexpr u32 MAX_JOINT = 16;

    // One joint of the chain.
    class JointInfo : public ZtObject {
        ZT_OBJECT(JointInfo)

    public:
        JointInfo() = default;
        void registerProperties(ZtPropertyList* list) override;

        s32 mJntNo = -1;
        f32 mRotMin = 0.f;
        f32 mRotMax = 0.f;
        f32 mOffset = 0.f;
        f32 mScaleOffset = 1.f;
        bool mReverse = false;
    };

    rCnsIK();
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "ik"; }
    // A truncated or corrupt file fails and leaves the defaults.
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;

    // The joints in use: "mJointNum" within 0..16.
    u32 getJointCount() const { return mJointNum < 0 ? 0u : (u32(mJointNum) > MAX_JOINT ? MAX_JOINT : u32(mJointNum)); }

    JointInfo mJoint[MAX_JOINT];
    s32 mJointNum = 3;
    s32 mDir = 4;
    s32 mUp = 2;
    s32 mFitDir = 1;
    s32 mFitUp = 2;
    bool mEffectorLimitEnable = false;
    f32 mEffPitchMin = -90.f;
    f32 mEffPitchMax = 90.f;
    f32 mEffRotMin = -180.f;
    f32 mEffRotMax = 180.f;
    f32 mEffDistMin = 0.f;
    f32 mEffDistMax = 100.f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    f32 mHeelOffset = 10.f;
    f32 mHeelHeight = 0.f;
    bool mFit = true;
    f32 mCheckGroundLengthUpper = 100.f;
    f32 mCheckGroundLengthLower = 30.f;
    f32 mGroundLevel = -100000000.f;
    s32 mCollisionMode = 0;
    bool mGroundDistAdapt = false;
    s32 mEffLimitMode = 0;
    s32 mJointLimitMode = 0;
    s32 mEffectorBehavior = 0;
    f32 mBehaviorValue = 100.f; // not reflected; copied by the constraint
    u8 mBehaviorFlag = 0;       // not reflected; copied by the constraint
    s32 mLimitCoord = 0;
    ZtVector3 mLimitCoordOffset{0.f, 0.f, 0.f};
    bool mEffectorTargetModel = false;
    u32 mEffectorTargetJointNo = 0;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModel = false;
    u32 mUpVectorTargetJointNo = 0;
    bool mUpVectorTargetModelEnable = false;
    u32 mEffectorControl = 0;
    ZtMatrix mOffsetMat = ZtMatrix::identity();
    f32 mTransScale[3] = {0.f, 0.f, 0.f};
    f32 mCenterPosOffset[3] = {0.f, 0.f, 0.f};
    s32 mCenterRefJntNo = -1;
    bool mUseScale = true;

protected:
    void reset() override;
};
