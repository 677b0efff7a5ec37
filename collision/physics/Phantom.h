#pragma once
// Phantoms: shapes in the physics world that bodies pass through. A phantom
// takes part in no contact and no solving; each step it tells its owner
// about every body whose shapes it overlaps.

#include "collision/physics/ContactManifold.h"

namespace nPhysics {

class System;

class Phantom {
public:
    using NotifyFn = void (*)(void* owner);
    using BodyFn = void (*)(void* owner, RigidBody* body, const ContactPoint& contact);

    // The filter's group is none of the bodies' (a body's group is its
    // slot index).
    Phantom() { filter.groupId = 0xFFFFFFFFu; }
    Phantom(const Phantom&) = delete;
    Phantom& operator=(const Phantom&) = delete;

    // The shape (world space; kinds 1 sphere, 2 capsule, 3 cylinder, 4 box,
    // 6 segment) the phantom takes at the next pre-step update. Any thread
    // may set it at any time.
    void setShape(const ShapeRecord& shape) {
        pendingShape = shape;
        pendingShapeSet = 1;
    }
    // Countdown mode: the phantom reports in `steps` + 1 more steps, then
    // turns inactive.
    void setCountdown(s32 steps) {
        countdown = steps;
        mode |= 1;
    }

    RigidBodyFilter filter;
    ShapeRecord shape;
    ShapeRecord pendingShape;
    void* owner = nullptr;
    NotifyFn onBegin = nullptr; // before its overlaps are tested
    BodyFn onBody = nullptr;    // once per overlapping body
    NotifyFn onEnd = nullptr;   // after the test
    s32 countdown = 0;
    u8 mode = 0;
    u8 active = 1;
    u8 pendingShapeSet = 0;

    // The world's list.
    Phantom* mpNext = nullptr;
    Phantom* mpPrev = nullptr;
    System* mpWorld = nullptr;
};

} // namespace nPhysics
