#pragma once
// Ragdoll joint constraint: the link through which a ragdoll body takes
// over one joint of the model. When the model's constraint pass reaches the
// joint, the body's pose (the owner's joint matrix for the body) is put in
// the parent joint's frame and blended with the animated pose by the blend
// weight; the joint keeps the lengths of its own axes (its scale).
//
// A zero-length axis of the parent frame (a zero scale) is kept as it is
// rather than divided by its length, so no NaN reaches the joint.

#include "framework/ZtMatrix.h"
#include "model/uConstraint.h"

// What the constraint reads from the ragdoll that owns it.
class RagdollPoseOwner {
public:
    // Mode bits: the constraint acts under MODE_PHYSICS or MODE_BLEND_OUT.
    static constexpr u32 MODE_PHYSICS = 0x20;
    static constexpr u32 MODE_BLEND_OUT = 0x80;

    virtual u32 getRagdollMode() const = 0;
    // The world matrix the body's joint takes from the body's pose.
    virtual ZtMatrix getJointMatrixForBody(u32 body) = 0;

protected:
    ~RagdollPoseOwner() = default;
};

class uCnsRagdoll : public uConstraint {
    ZT_OBJECT(uCnsRagdoll)

public:
    uCnsRagdoll();
    // Releases the resource; the chain is left by the base destructor.
    ~uCnsRagdoll() override;

    void registerProperties(ZtPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    // Re-hangs the constraint on its stored joint.
    void update() override;
    // Takes the constraint off its joint.
    void remove() override { unlink(); }
    cResource* getResource() override { return mpResource; }
    void setResource(cResource* resource) override;

    // Binds the constraint to joint number `jointNo` of its model and keeps
    // the number.
    void setJointNo(u32 jointNo);
    u32 getJointNo() const { return mJointNo; }

    cResource* mpResource = nullptr;
    RagdollPoseOwner* mpOwner = nullptr;
    u32 mBodyIndex = 0;
    f32 mSpare = 0.f;
    ZtMatrix mMat = ZtMatrix::identity();
    u8 mSpareByte = 0;
    u32 mJointNo = 0;

private:
    s32 getJointValue() const { return s32(mJointNo); }
    void setJointValue(s32 no) { setJointNo(u32(no)); }
};
