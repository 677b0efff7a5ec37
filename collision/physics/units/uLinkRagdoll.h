#pragma once
// Linked ragdoll: one cone-twist joint between a body of one ragdoll and a
// body of another (a character held by another, two bodies tied together).
//
// The joint's parameters come from a link resource ("lrd"): the model
// joints whose bodies are linked, the joint frames, the model joint of
// ragdoll A where the pivot lies and the limits in degrees. The owner sets
// the two ragdolls and calls `link`; each frame the joint is dropped as
// soon as either side is gone or has lost the linked body.

#include "collision/physics/PhysicsMath.h"
#include "collision/physics/units/uRigidBody.h"

class rLinkRagdoll;
class uRagdoll;

namespace nPhysics::Constraint {
class Object;
class ConeTwist;
} // namespace nPhysics::Constraint

class uLinkRagdoll : public uPhysics {
    ZT_OBJECT(uLinkRagdoll)

public:
    static constexpr u32 NO_JOINT = 0xFFFFFFFFu;
    static constexpr f32 DEGREES_TO_RADIANS = 0.017453292f;

    uLinkRagdoll() = default;
    ~uLinkRagdoll() override;

    void move() override;
    void kill() override;

    // Takes the frames, joint numbers and limits of a link resource (null
    // is ignored).
    void setParam(const rLinkRagdoll* param);
    // Rebuilds the joint: destroys the old one, then, with both ragdolls
    // set and the two bodies and the pivot joint found, joins the bodies at
    // the pivot joint's world position. False when no joint was made.
    bool link();
    // Destroys the joint (both joint pointers cleared).
    void unlink();
    nPhysics::Constraint::ConeTwist* getJoint() const { return mpJoint; }

    uRagdoll* mpRagdollA = nullptr;
    u32 mBodyIndexA = 0;
    uRagdoll* mpRagdollB = nullptr;
    u32 mBodyIndexB = 0;
    nPhysics::Quat mFrameA{0.f, 0.f, 0.f, 1.f};
    nPhysics::Quat mFrameB{0.f, 0.f, 0.f, 1.f};
    nPhysics::Constraint::ConeTwist* mpJoint = nullptr;
    // A second joint slot, destroyed with the first; nothing fills it.
    nPhysics::Constraint::Object* mpJoint2 = nullptr;
    u32 mPivotJoint = NO_JOINT;
    u32 mJointA = NO_JOINT;
    u32 mJointB = NO_JOINT;
    u32 mSpare = 0;
    f32 mConeLimit = 0.f; // degrees
    f32 mTwistLower = 0.f;
    f32 mTwistUpper = 0.f;
};
