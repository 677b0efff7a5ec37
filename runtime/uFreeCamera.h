#pragma once
// Free camera.
//
// A camera a pad can fly through the scene: the left stick moves it in its
// own plane (or, with the right stick pushed in, along its viewing axis),
// the right stick turns it, and the two shoulder buttons speed the motion
// up four times each. Its eye can sit in the space of a joint of a parent
// unit and its target in the space of a joint of a target unit.

#include "runtime/uCamera.h"

class uFreeCamera : public uCamera {
    ZT_OBJECT(uFreeCamera)

public:
    // A stick axis counts in whole steps of this size (-4 ... 4).
    static constexpr s32 STICK_STEP = 8191;
    static constexpr f32 MOVE_SPEED = 2.f;
    static constexpr f32 FORWARD_SPEED = 10.f;
    static constexpr f32 BOOST = 4.f;
    // Degrees turned per stick step and unit of mDeltaTime.
    static constexpr f32 TURN_SPEED = 1.f / 3.f;
    // Pad button bits read by the camera.
    static constexpr u32 BUTTON_RSTICK_PUSH = 0x0004;
    static constexpr u32 BUTTON_LB = 0x0100;
    static constexpr u32 BUTTON_RB = 0x0200;

    uFreeCamera();
    ~uFreeCamera() override;

    void registerProperties(ZtPropertyList* list) override;
    void move() override;
    // Moves the eye with the world when there is no parent, and the target
    // when there is no target unit.
    void shiftWorld(const ZtVector3& offset, u32 argument) override;
    ZtVector3* getLookPos(ZtVector3* out) override;
    ZtMatrix* getViewMatrix(ZtMatrix* out) override;
    ZtMatrix* getProjMatrix(ZtMatrix* out) override;

    // A stick value in whole steps, truncated toward zero.
    static s32 getStickStep(s32 axis) { return axis / STICK_STEP; }

    // ---- Fields, in order ----

    cUnit* mpParent = nullptr;
    s32 mParentNo = -1;
    cUnit* mpTarget = nullptr;
    s32 mTargetNo = -1;
    s32 mControlPad = -1; // negative: no pad control
    ZtVector3 mControlSpeed{1.f, 1.f, 1.f};
};
