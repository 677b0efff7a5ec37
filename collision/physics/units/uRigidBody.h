#pragma once
// Physics units: the abstract base and the rigid-body unit.
//
// A uRigidBody owns the world bodies that a rigid-body resource describes
// for one target unit (usually a model): it builds them at the target's
// joints, can make them follow the animated joints each frame (poses and
// the velocities the animation implies), writes the simulated poses back
// to the joints or the target after the physics has run, and parks and
// unparks them together. The target is set before the resource.
#include "collision/physics/PhysicsMath.h"
#include "collision/physics/units/PhysicsSoundBinding.h"
#include "runtime/cUnit.h"

class rRigidBody;
class uCoord;
class uModel;

namespace nPhysics {
class RigidBody;
class System;
}

class uPhysics : public cUnit {
    ZT_OBJECT(uPhysics)

public:
    uPhysics() = default;
    ~uPhysics() override = default;
};

class uRigidBody : public uPhysics {
    ZT_OBJECT(uRigidBody)

public:
    // A body's pose: position (w 0) and orientation (x, y, z, w).
    struct alignas(16) BodyPose {
        nPhysics::Vec4 position;
        nPhysics::Quat orientation{0.f, 0.f, 0.f, 1.f};
    };

    // What a body rested on when it fell asleep: pairs of its own shape
    // material and the other side's, replayed as first sounds on waking.
    struct SleepContactRecord {
        static constexpr u32 MAX = 7;
        u16 count = 0;
        s8 key[MAX] = {};
        u8 target[MAX] = {};
    };
    using ContactSoundFilter = bool (*)(u32 material);

    enum : u32 {
        MODE_SCALED = 0x1,
        MODE_PARTS_DISP = 0x2,
        MODE_FOLLOW = 0x4,
        MODE_POSE_PRIMED = 0x8,
        MODE_NO_REFRESH = 0x10,
    };
    // Bodies a unit can hold: their indices are kept as signed bytes per
    // joint, and the follow pass keeps two 256-entry velocity arrays.
    static constexpr u32 MAX_BODIES = 128;

    uRigidBody();
    ~uRigidBody() override;

    void move() override;
    void moveAfter() override;
    void kill() override;

    // A null unit clears the target; the model pointer is set when the unit
    // is a uModel (or derives from one).
    void setTarget(cUnit* unit);
    // Releases what the unit holds, then builds the resource's bodies at
    // the target (scale exactly 1: the resource's unit scale, else a
    // uniform scale and scaled shapes). False without a target, without a
    // resource or bodies, with more than MAX_BODIES bodies, when memory
    // runs out and when no body could be made.
    bool setResource(rRigidBody* resource, f32 scale);
    // Bodies of the entries whose mode mask has bit `mode`; entries without
    // it give their bodies back. False when none was made or the world's
    // pool ran out (everything is then released).
    bool createBodies(u32 mode);
    u32 getRigidBodyNum() const;
    nPhysics::RigidBody* getRigidBody(u32 i) const;
    // 0 for a negative joint number, else the body of the joint or -1.
    s32 getBodyIndexByJoint(s32 joint) const;
    // The joints' current poses (into the pose history) and the velocities
    // per second they imply since the last capture, one vector per entry.
    void capturePose(nPhysics::Vec4* linearOut, nPhysics::Vec4* angularOut, bool refresh);
    // Every body at its joint's pose, at rest.
    void snapToModel();
    void leaveWorldAll();
    void rejoinWorldAll();
    void release();

    // ---- contact sounds ----
    // Installs a physics sound list (after the resource: setResource
    // releases it) and registers the per-step contact pass with the world.
    void setSoundList(cResource* list, uintptr_t callback, uintptr_t callbackData);
    void releaseSound();
    // After each step: first sounds when a body wakes, finish sounds when
    // it falls asleep, continuous sounds while it moves and touches.
    void contactSoundStep();
    void playContactSound(s32 keyMaterial, u8 targetMaterial, u32 added, f32 force, f32 speed, f32 revolution,
                          uModel* model, s32 jointNo, void* owner);
    nPhysicsSound::SoundBindingSet& getSoundBindings() { return mSound; }

    // Quaternion of the three rotation rows (rows need not be unit length
    // for the caller's purposes; the formula assumes a rotation).
    static nPhysics::Quat quatOfRows(const ZtMatrix& m);

    uCoord* mpTarget = nullptr;
    uModel* mpModel = nullptr;
    rRigidBody* mpResource = nullptr;
    f32 mBodyScale = 1.f;
    nPhysics::RigidBody** mpRigidBodies = nullptr;
    u32* mpPrevBodyFlags = nullptr;
    nPhysics::Vec4* mpBodyOffsets = nullptr;
    BodyPose* mpPoseBuffer = nullptr;
    BodyPose* mpPose = nullptr;
    BodyPose* mpPosePrev = nullptr;
    BodyPose* mpPosePrev2 = nullptr;
    ContactSoundFilter mpContactSoundFilter;
    SleepContactRecord* mpSleepContacts = nullptr;
    u32 mCreateMode = 0;
    u32 mModeFlags = 0;
    s8 mBodyByJoint[256];

private:
    static void contactSoundCallback(void* unit, nPhysics::System& world);
    nPhysicsSound::SoundBindingSet mSound;
    nPhysics::System* mpSoundWorld = nullptr;
    void freeArrays();
    const ZtMatrix* jointMatrix(u32 joint) const;
    // Clears (on) or sets bits of the target model's parts display.
    void clearPartsDisp();
    void orPartsDisp(const u32 mask[4]);
};
