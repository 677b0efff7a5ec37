#pragma once
// Ragdoll unit: turns a model into jointed rigid bodies and hands their
// poses back to the model's joints.
//
// Built from a ragdoll resource: its rigid-body part creates the bodies,
// its body tree and joint tables one record per body and one per joint.
// Each body record embeds a ragdoll joint constraint that writes the body's
// pose into the model joint the body follows. Mode bits choose between free
// fall, bodies driven to the animated pose by world-anchored joints, muscles
// driving the joints' relative orientations, and bodies following the
// animation; a blend value moves the joints from the physical pose back to
// the animated one.

#include "collision/physics/units/rRagdoll.h"
#include "collision/physics/units/uCnsRagdoll.h"
#include "collision/physics/units/uRigidBody.h"

#include <memory>

namespace nPhysics::Constraint {
class Object;
class ConeTwist;
class Muscle;
} // namespace nPhysics::Constraint

class uRagdoll : public uRigidBody, public RagdollPoseOwner {
    ZT_OBJECT(uRagdoll)

public:
    enum : u32 {
        MODE_SIMULATED = 0x20,   // clear: the ragdoll follows the animation
        MODE_MUSCLES = 0x40,     // muscles drive joints to the animated relative orientations
        MODE_PLACE_ANIM = 0x80,  // while not simulated, bodies sit at the animated pose
        MODE_DRIVE = 0x100,      // anchored bodies driven to the animation; masses redistributed
        MODE_NO_REFRESH = 0x200, // no model refresh by the pose capture or after the physics
        MODE_CNS_ON = 0x400,     // body constraints enabled
        MODE_COUNT = 0x800,      // count frames
        MODE_BLENDING = 0x1000,  // joints blend between the physical and animated poses
        MODE_BODY_POSE = 0x2000, // joints take the bodies' own transforms (cleared after the physics)
    };
    static constexpr u32 BODY_ROOT = 1u;
    static constexpr u32 BODY_ANCHORED = 2u;
    static constexpr u32 BODY_SETUP = 4u;

    struct RIGID_BODY_INFO {
        u32 mIndex = 0;
        u32 mFlags = 0;
        nPhysics::RigidBody* mpBody = nullptr;
        uCnsRagdoll mCns;
        rRagdoll* mpRagdollRes = nullptr;
        rRigidBody* mpRigidBodyRes = nullptr;
        uRagdoll* mpOwner = nullptr;
        f32 mMass = 0.f;
        u32 mJointNo = 0;
        RIGID_BODY_INFO* mpParent = nullptr;
        RIGID_BODY_INFO* mpFirstChild = nullptr;
        RIGID_BODY_INFO* mpNextSibling = nullptr;
        nPhysics::Constraint::ConeTwist* mpDrive = nullptr;

        ~RIGID_BODY_INFO();
        void setBlend(f32 blend) { mCns.mBlend = blend; }
        // Drives the body towards a world pose through a joint anchored in
        // the world (made on first use); false when the world's pool is full.
        bool drive(const nPhysics::Vec4& position, const nPhysics::Quat& orientation, const nPhysics::Vec4& linear,
                   const nPhysics::Vec4& angular);
        void destroyDrive();
    };

    struct JOINT_INFO {
        u8 mJointIndexA = 0;
        u8 mJointIndexB = 0;
        u8 mJointNoB = 0;
        nPhysics::Constraint::Object* mpJoint = nullptr;
        nPhysics::Constraint::Muscle* mpMuscle = nullptr;
        f32 mStrength[3] = {200.f, 200.f, 200.f};
        f32 mSpare[2] = {0.15f, -0.1f};

        ~JOINT_INFO();
        void destroyJoint();
        void destroyMuscle();
    };

    uRagdoll();
    ~uRagdoll() override;

    void init() override {}
    void move() override;
    void moveAfter() override;
    void kill() override;

    // Builds bodies, records and the joints of limit set 0 at the model's
    // current pose. False without a model or resource, when the bodies or a
    // joint cannot be made; everything is released then.
    bool setup(rRagdoll* ragdoll, f32 scale);
    // Rebuilds every joint with the limits of `set`; false (nothing changed)
    // for the set in use or one the resource lacks, false also when a joint
    // cannot be made (the joints made so far stay).
    bool setLimitSet(u32 set);
    void physicsOn();
    void physicsOff();
    void enableBodies();
    void disableBodies();
    RIGID_BODY_INFO* getBodyInfoByJoint(s32 jointNo);
    RIGID_BODY_INFO* getBodyInfo(u32 i) { return i < mBodyInfoCount ? &mpBodyInfo[i] : nullptr; }
    JOINT_INFO* getJointInfo(u32 j) { return j < mJointInfoCount ? &mpJointInfo[j] : nullptr; }
    u32 getBodyInfoCount() const { return mBodyInfoCount; }
    u32 getJointInfoCount() const { return mJointInfoCount; }
    // Joint sounds: holds the physics joint sound resource in a new player
    // with the two words handed to its requests, and registers the joint
    // pass with the physics world (a null resource only drops the old one).
    void setJointSound(cResource* resource, uintptr_t callback, uintptr_t callbackData);
    void releaseJointSound();
    // After each physics step: every joint's relative turning speed picks
    // its sound from the player's resource.
    void jointSoundStep();
    const JointSoundPlayer* getJointSoundPlayer() const { return mpJointSound.get(); }
    // Spreads the authored total mass over the bodies: weight 1 for each
    // anchored body, 0.7 of the weight for each tree step away from one.
    void redistributeMasses();
    void release();

    // RagdollPoseOwner
    u32 getRagdollMode() const override { return mModeFlags; }
    ZtMatrix getJointMatrixForBody(u32 body) override;

    rRagdoll* mpRagdoll = nullptr;
    std::unique_ptr<RIGID_BODY_INFO[]> mpBodyInfo;
    u32 mBodyInfoCount = 0;
    std::unique_ptr<JOINT_INFO[]> mpJointInfo;
    u32 mJointInfoCount = 0;
    nPhysics::Vec4 mSpareVector{};
    s32 mLimitSet = -1;
    u32 mFrameCount = 0;
    f32 mBlendRate = 0.f;
    std::unique_ptr<JointSoundPlayer> mpJointSound;
    cResource* mpJointSoundRes = nullptr;

private:
    static void jointSoundCallback(void* unit, nPhysics::System& world);
    nPhysics::System* mpJointSoundWorld = nullptr;
    void setupBodyInfo(RIGID_BODY_INFO& info);
    void destroyDrivesAndMuscles(bool drives, bool muscles);
    bool updateMuscles(const nPhysics::Vec4* angular, f32 stepLength);
};
