#pragma once
// Joint offset constraint: adds a fixed rotation (Euler angles in degrees,
// acting in the joint's own frame before the animated rotation), a scale
// of the joint's own axes and a translation in the parent's space to one
// joint, all faded by the blend weight. The values come from a "jof"
// resource or from the properties.
//
// Safe forms chosen here: an Euler order above 5 gives no rotation (as the
// coordinate unit's Euler code does), and a zero-length row of the joint's
// local matrix (a zero scale) is used unnormalised, so no NaN reaches the
// joint.

#include "framework/ZtVector.h"
#include "model/uConstraint.h"

class rCnsJointOffset;

class uCnsJointOffset : public uConstraint {
    ZT_OBJECT(uCnsJointOffset)

public:
    uCnsJointOffset();
    // Releases the resource; the chain is left by the base destructor.
    ~uCnsJointOffset() override;

    void registerProperties(ZtPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    void update() override;
    void remove() override { unlink(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setJoints(uModel::Joint* joints, u32 num) override;

    void setJointNo(u32 jointNo);
    void setup(uModel* model, u32 jointNo, u32 priority);
    u32 getJointNo() const { return mJointNo; }

    ZtVector3 mRot{0.f, 0.f, 0.f};
    ZtVector3 mScl{1.f, 1.f, 1.f};
    ZtVector3 mTrans{0.f, 0.f, 0.f};
    u32 mOrder = 0;
    rCnsJointOffset* mpCnsJointOffsetRes = nullptr;
    u32 mJointNo = 0;

private:
    s32 getJointValue() const { return s32(mJointNo); }
    void setJointValue(s32 no) { setJointNo(u32(no)); }
    void attachToModel();
};
