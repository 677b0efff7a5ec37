#pragma once
// Joint offset resource ("jof"): the rotation (Euler angles in degrees in
// the order `mOrder`), scale and translation that a joint offset
// constraint adds to one joint.

#include "framework/ZtVector.h"
#include "model/rConstraint.h"

class rCnsJointOffset : public rConstraint {
    ZT_OBJECT(rCnsJointOffset)

public:
    static constexpr u16 CLASS_VERSION = 0;

    rCnsJointOffset();
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "jof"; }
    // A truncated or corrupt file fails and leaves the defaults.
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;

    u32 mOrder = 0;
    ZtVector3 mRot{0.f, 0.f, 0.f};
    ZtVector3 mScl{1.f, 1.f, 1.f};
    ZtVector3 mTrans{0.f, 0.f, 0.f};
    u32 mJoint = 0;

protected:
    void reset() override;
};
