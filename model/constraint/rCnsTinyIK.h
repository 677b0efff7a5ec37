#pragma once
// Small IK resource ("tik"): the settings a small IK constraint copies when
// the resource is set on it. Data only.
//
// The record carries the constraint base's identifier and priority without
// reflecting them, so they are not part of the file. The three filter
// words are those of the ground queries' filter record: attribute, group
// and check masks ("col_type", "col_group", "col_filter").

#include "model/rConstraint.h"

class rCnsTinyIK : public rConstraint {
    ZT_OBJECT(rCnsTinyIK)

public:
    static constexpr u16 CLASS_VERSION = 1;
    static constexpr u32 NO_JOINT = 255;

    rCnsTinyIK();
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "tik"; }
    // A truncated or corrupt file fails and leaves the defaults.
    bool load(ZtStream* stream) override;
    // Small IK files are never written by the engine.
    bool save(ZtStream*) override { return false; }
    // The writer of tools and tests: the same format with class version 1.
    bool write(ZtStream* stream) { return saveProperties(stream, CLASS_VERSION); }

    u32 mAttrBits = 0; // "mAttr"
    u32 mJointNo[4] = {NO_JOINT, NO_JOINT, NO_JOINT, NO_JOINT};
    u8 mIKDir = 6;
    u8 mIKUp = 3;
    u8 mFitDir = 2;
    u8 mFitUp = 7;
    u8 mBlendMode = 1;
    u8 mJntRotMode = 1;
    u8 mEffRotMode = 1;
    u8 mFitMode = 1;
    u8 mFitBlendMode = 0;
    f32 m3BonePushResist = 1.f;
    f32 m3BonePullResist = 1.f;
    u32 mCollisionMode = 0;
    f32 mGroundOffset = 10.f;
    f32 mGroundBlendDist = 10.f;
    f32 mCheckGroundLengthUpper = 100.f;
    f32 mCheckGroundLengthLower = 100.f;
    // Filter words of the ground queries.
    u32 mAttrMask = 0x7fffffff;
    u32 mGroupMask = 0x3fffffff;
    u32 mCheckMask = 0;
    s32 mCashTargetJntNo = -1;
    f32 mCashRange = 100.f;

protected:
    void reset() override;
};
