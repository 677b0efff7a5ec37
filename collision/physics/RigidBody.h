#pragma once
// Rigid bodies of the physics world.
//
// A body is one slot of the world's per-body tables plus a small handle
// object that points into them. The simulation copy of the motion is written
// by the physics threads only; game code reads and writes the game-side
// frame and queues commands that copy it in at the next pre-step update.
// Velocities are stored per step (centimetres and radians per step).

#include "collision/physics/ShapeRecord.h"
#include "framework/ZtObject.h"

namespace ZtCollision {
struct Contact;
}

namespace nPhysics {

class System;
class RigidBodyDesc;

// Flag bits of RigidBodyFlags.
enum : u32 {
    BODY_ASLEEP = 0x10,
    BODY_OUTSIDE = 0x20,
    BODY_QUIET_TRACKING = 0x40,
    BODY_NO_GRAVITY = 0x80,
    BODY_NO_DAMPING = 0x100,
    BODY_FIXED_KIND = 0x4000,
    BODY_FIXED = 0x8000,
    BODY_UNMOVED = 0x10000,
    BODY_DISABLED = 0x800000,
    BODY_QUIET = 0x1000000,
    BODY_SWEPT = 0x4000000,
    BODY_STAGE = 0x8000000,
    BODY_REFUSE_FORCE = 0x81C010,
    BODY_NOT_MOVED = 0x18010,
    BODY_STATIC_START = 0x18001,
};

struct alignas(16) RigidBodyFrame {
    Vec4 position;
    Quat orientation{0.f, 0.f, 0.f, 1.f};
    Vec4 linearVelocity;
    Vec4 angularVelocity;
};

struct alignas(16) RigidBodyState {
    Vec4 position;
    Quat orientation{0.f, 0.f, 0.f, 1.f};
    Vec4 linearVelocity;
    Vec4 angularVelocity;
    Vec4 invInertia[3]; // world space: R^T . I^-1 . R
    Vec4 solver;        // lanes the solver reads, refreshed by the body pass

    RigidBodyFrame& frame() { return *reinterpret_cast<RigidBodyFrame*>(this); }
    const RigidBodyFrame& frame() const { return *reinterpret_cast<const RigidBodyFrame*>(this); }
};

struct alignas(16) TimedForces {
    Vec4 force[4];  // x, y, z: force x step length; w: steps left
    Vec4 torque[4];

    // First free slot (w exactly 0) takes `packed`; false when all four are
    // used. A duration of 0 steps or less is stored as -1: the slot counts as
    // used and still acts once.
    bool addForce(const Vec4& packed) { return store(force, packed); }
    bool addTorque(const Vec4& packed) { return store(torque, packed); }
    // Sum of the slots for this step; the slots count down or are cleared.
    Vec4 takeForces() { return take(force); }
    Vec4 takeTorques() { return take(torque); }

private:
    static bool store(Vec4* slots, const Vec4& packed);
    static Vec4 take(Vec4* slots);
};

struct alignas(16) RigidBodyDynamics {
    Vec4 invInertia[3]; // body space
    f32 restitution = 0.f;
    f32 staticFriction = 2.f;
    f32 kineticFriction = 1.6f;
    f32 inverseMass = 0.f;
    f32 maxLinearSpeed = 0.f;
    f32 maxAngularSpeed = 0.f;
    f32 linearDamping = 1.f;
    f32 angularDamping = 1.f;
    // Quiet test: the reference pose taken when the body turned quiet and
    // the number of quiet steps since.
    f32 quietPosition[3] = {};
    u32 sleepCounter = 0;
    Quat quietOrientation{0.f, 0.f, 0.f, 1.f};
};

struct RigidBodyFlags {
    u32 current = 0;
    u32 mirror = 0;
    u32 pendingSet = 0;
    u32 pendingClear = 0;

    // current = (current | pendingSet) & ~pendingClear; mirror = current.
    void fold() {
        current = (current | pendingSet) & ~pendingClear;
        mirror = current;
        pendingSet = pendingClear = 0;
    }
};

struct RigidBodyFilter {
    u32 groupId = 0;
    u32 sameGroupMaskA = 0;
    u32 maskA1 = 0xFFFFFFFF;
    u32 maskA2 = 0xFFFFFFFF;
    u32 unused = 0;
    u32 sameGroupMaskB = 0;
    u32 maskB1 = 0xFFFFFFFF;
    u32 maskB2 = 0xFFFFFFFF;
};
static_assert(sizeof(RigidBodyFilter) == 32);

// Damping factor per step from a fraction of velocity lost per second.
f32 dampingFactor(f32 d, f32 stepRate);

class Base : public ZtObject {
    ZT_OBJECT(Base)

public:
    Base() = default;
};

// Listener told about sleep changes (slot 1 asleep, slot 2 awake).
class SleepListener {
public:
    virtual ~SleepListener() = default;
    virtual void onSleep(class RigidBody* body) = 0;
    virtual void onWake(class RigidBody* body) = 0;
};

struct ContactEventRecord;

// Listener told about the contacts of a body: begin, persist (both with the
// full event record) and end (the two bodies only; B null for the stage).
// Calls arrive on the physics threads, possibly several at once.
class ContactListener {
public:
    virtual ~ContactListener() = default;
    virtual void onContactBegin(const ContactEventRecord& event) = 0;
    virtual void onContactPersist(const ContactEventRecord& event) = 0;
    virtual void onContactEnd(class RigidBody* a, class RigidBody* b) = 0;
};

class alignas(16) RigidBody : public Base {
    ZT_OBJECT(RigidBody)

public:
    enum RequestKind : u32 { REQUEST_REJOIN = 0, REQUEST_LEAVE = 1, REQUEST_RELEASE = 2, REQUEST_KINDS = 3 };
    using ContactFn = void (*)(void* context, const void* event);
    using SleepFn = void (*)(void* context, RigidBody* body);

    RigidBody() = default;

    void bindSlot(System* world, u32 index);
    void reset();

    // Game-side reads.
    Vec4 getPosition() const;
    Quat getOrientation() const;
    Vec4 getLinearVelocity() const;
    Vec4 getAngularVelocity() const;
    Vec4 getPointVelocity(const Vec4& arm) const;

    // Game-side writes (each queues a command).
    void setPosition(const Vec4& position);
    void setState(const Vec4& position, const Quat& orientation, const Vec4& linearVelocity, const Vec4& angularVelocity);
    void addForce(const Vec4& force, f32 seconds);
    void addTorque(const Vec4& torque, f32 seconds);
    void addForceAtPoint(const Vec4& force, const Vec4& point, f32 seconds);
    // Run by the command interpreter.
    void addTimedForce(const Vec4& packed) { mpForces->addForce(packed); }
    void addTimedTorque(const Vec4& packed) { mpForces->addTorque(packed); }

    void setLinearDamping(f32 d);
    void setAngularDamping(f32 d);

    void sleep();
    void wake();
    void requestSleep();
    void requestWake();

    void leaveWorld();
    void rejoinWorld();
    void release();

    void setup(const RigidBodyDesc& desc);
    void applyMassSetting();

    // Nearest hit of a segment on the body's shapes at the game-side pose
    // (out: point, normal, a box word, the distance from p0, the hit flag).
    bool checkLine(const ZtLineSegment& segment, ZtCollision::Contact* out) const;
    // Deepest contact of a sphere with the body's shapes; returns its flag.
    u8 checkSphere(const ZtSphere& sphere, ZtCollision::Contact* out) const;

    u32 mIndex = 0;
    RigidBodyState* mpState = nullptr;
    RigidBodyFrame* mpPrevFrame = nullptr;
    RigidBodyFrame* mpPrevFrame2 = nullptr;
    RigidBodyFrame* mpGameFrame = nullptr;
    ShapeSet* mpShapes = nullptr;
    ShapeSet* mpWorldShapes = nullptr;
    TimedForces* mpForces = nullptr;
    RigidBodyDynamics* mpDynamics = nullptr;
    RigidBodyFlags* mpFlags = nullptr;
    RigidBodyFilter* mpFilter = nullptr;
    SleepListener* mpSleepListener = nullptr;
    ContactListener* mpContactListener = nullptr;
    void* mContactContext = nullptr;
    ContactFn mpOnContactBegin = nullptr;
    ContactFn mpOnContactPersist = nullptr;
    ContactFn mpOnContactEnd = nullptr;
    void* mSleepContext = nullptr;
    SleepFn mpOnSleep = nullptr;
    SleepFn mpOnWake = nullptr;
    void* mpOwner = nullptr;
    f32 mInertia[3][3] = {};
    f32 mMass = 0.f;
    f32 mMassSetting = 0.f;
    RigidBody* mpNext = nullptr; // list of allocated bodies
    RigidBody* mpPrev = nullptr;
    RigidBody* mpRequestNext[REQUEST_KINDS] = {};
    bool mRequestQueued[REQUEST_KINDS] = {};
    System* mpWorld = nullptr;

private:
    void notifySleep();
    void notifyWake();
    void refreshWorldInertia();
};

class Material : public ZtObject {
    ZT_OBJECT(Material)

public:
    Material() = default;

    f32 mStaticFriction = 2.f;
    f32 mKineticFriction = 1.4f;
    f32 mRestitution = 0.f;
    Vec4 mVector;
    f32 mValue = 0.f;
};

} // namespace nPhysics
