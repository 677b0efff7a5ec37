#pragma once
// Joint constraints: the solver records of the world's joint pool and the
// joint classes that own them. Each step the solver calls the row builder of
// every live record's kind; a builder turns the two bodies' poses into up to
// four rows (direction, position error, velocity error, impulse bounds).

#include "collision/physics/RigidBody.h"

namespace nPhysics {

struct ConstraintHeader {
    u32 bodyIndexA = 0;
    u32 bodyIndexB = 0;
    u32 flags = 0; // 0-3 rows, 4-7 kind, 8-15 solver dispatch, 16-31 joint flags
    u32 handle = 0;

    u32 rowCount() const { return flags & 0xF; }
    u32 kind() const { return (flags >> 4) & 0xF; }
    u16 jointFlags() const { return u16(flags >> 16); }
    void setJointFlags(u16 f) { flags = (flags & 0xFFFF) | (u32(f) << 16); }
};

struct alignas(16) ConstraintRow {
    Vec4 axis; // w: accumulated impulse
    f32 bias = 0.f;
    f32 scale = 0.f;
    f32 lowerBound = 0.f;
    f32 upperBound = 0.f;
};

struct alignas(16) ConstraintRecord {
    ConstraintHeader header;
    ConstraintRow rows[4];
    Vec4 invInertiaA[3];
    Vec4 invInertiaB[3];
    // Kind-specific area:
    // ball:       localAnchorA, localAnchorB, worldArmA, worldArmB
    // axis:       as ball, (stiffness, previousOffset, maxOffset, minOffset),
    //             slideAxis (w preload), secondAxis
    // cone-twist: frameA, frameB, (coneLimit, friction, -twistLower, twistUpper), FLT_MAX x4
    // hinge:      axisA, axisB, (0, friction, -lower, upper)
    // muscle:     frameA, frameB, target, (strength0, strength1, strength2), identity
    // motor:      axisA, axisB, (lowerMagnitude, upperMagnitude, driveError), worldAxisA, worldAxisB
    Vec4 area[7];
    Vec4 targetVelocity;
    f32 errorReduction = 0.f;
    f32 softness = 0.f;
    f32 pad[2] = {};
};
static_assert(sizeof(ConstraintRecord) == 384);

enum ConstraintKind : u32 {
    KIND_BALL = 0,
    KIND_AXIS = 1,
    KIND_CONE_TWIST = 2,
    KIND_HINGE = 3,
    KIND_MUSCLE = 5,
    KIND_MOTOR = 6,
    KIND_FAILED = 7,
};

// One body's pose and motion as the row builders read it.
using BodyMotion = RigidBodyFrame;

struct RowErrors {
    Vec4 positionError;
    Vec4 velocityError;
};

constexpr f32 kSlop = 0.05235988f;

// Shared helpers of the row builders.
f32 acosApprox(f32 w);
// 2 acosApprox(w) of q flipped to w >= 0; 0 for a tiny axis or w ~ 1.
f32 quatAngle(const Quat& q);
void planeSpace(const Vec4& n, Vec4* p, Vec4* q);

using RowBuilder = RowErrors (*)(ConstraintRecord& record, const BodyMotion& a, const BodyMotion& b, f32 stepRate);
// Indexed by kind; kinds 4 and 7 have none.
extern const RowBuilder kRowBuilders[8];
RowErrors buildBallRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate);
RowErrors buildConeTwistRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate);
RowErrors buildHingeRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate);
RowErrors buildMuscleRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate);
RowErrors buildMotorRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate);
RowErrors buildAxisRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate);

struct BallJointDesc {
    Vec4 pivot;
    RigidBody* bodyA = nullptr;
    RigidBody* bodyB = nullptr;
    f32 errorReduction = 0.f;
    f32 softness = 0.f;
};
struct ConeTwistDesc : BallJointDesc {
    Quat frameA{0.f, 0.f, 0.f, 1.f};
    Quat frameB{0.f, 0.f, 0.f, 1.f};
    f32 coneLimit = 0.f;
    f32 twistLower = 0.f;
    f32 twistUpper = 0.f;
    f32 friction = 0.f;
};
struct HingeDesc {
    Vec4 pivot;
    Vec4 axis;
    RigidBody* bodyA = nullptr;
    RigidBody* bodyB = nullptr;
    f32 errorReduction = 0.f;
    f32 softness = 0.f;
    f32 lower = 0.f;
    f32 upper = 0.f;
    f32 friction = 0.f;
};
struct MuscleDesc {
    RigidBody* bodyA = nullptr;
    RigidBody* bodyB = nullptr;
    f32 errorReduction = 0.f;
    f32 softness = 0.f;
    Quat frameA{0.f, 0.f, 0.f, 1.f};
    Quat frameB{0.f, 0.f, 0.f, 1.f};
    f32 strength0 = 0.f;
    f32 strength2 = 0.f;
    f32 strength1 = 0.f;
};

class System;

namespace Constraint {

class Object : public Base {
    ZT_OBJECT(Object)

public:
    explicit Object(u32 k = KIND_FAILED) : kind(k) {}
    virtual void setFlags(u16 flags) = 0;
    virtual u16 getFlags() const = 0;
    // Takes the joint's records from the world's pool; false (kind 7) when
    // the pool is full.
    virtual bool takeRecords(System* world) = 0;
    virtual void returnRecords() = 0;

    u32 kind;
    RigidBody* bodyA = nullptr;
    RigidBody* bodyB = nullptr;
    Object* mpNextJoint = nullptr; // the world's joint list
    Object* mpPrevJoint = nullptr;
    Object* mpNextDestroy = nullptr;
    System* mpWorld = nullptr;
};

// Joints with one record.
class SingleRecord : public Object {
    ZT_OBJECT(SingleRecord)

public:
    explicit SingleRecord(u32 k = KIND_FAILED) : Object(k) {}
    ~SingleRecord() override { returnRecords(); }
    void setFlags(u16 flags) override;
    u16 getFlags() const override;
    bool takeRecords(System* world) override;
    void returnRecords() override;

    ConstraintRecord* record = nullptr;

protected:
    void fillHeader(ConstraintRecord* r, RigidBody* a, RigidBody* b, u32 kind, u32 rows) const;
};

class BallJoint : public SingleRecord {
    ZT_OBJECT(BallJoint)

public:
    explicit BallJoint(u32 k = KIND_BALL) : SingleRecord(k) {}
    void setup(const BallJointDesc& desc);
    void setPivotA(const Vec4& p);
    void setPivotB(const Vec4& p);
};

class Axis : public SingleRecord {
    ZT_OBJECT(Axis)

public:
    Axis() : SingleRecord(KIND_AXIS) {}
};

class Motor : public SingleRecord {
    ZT_OBJECT(Motor)

public:
    Motor() : SingleRecord(KIND_MOTOR) {}
};

class Muscle : public SingleRecord {
    ZT_OBJECT(Muscle)

public:
    Muscle() : SingleRecord(KIND_MUSCLE) {}
    void setup(const MuscleDesc& desc);
    void setTarget(const Quat& q);
    void setTargetVelocity(const Vec4& v);
};

// Ball record plus a second record with the angular rows.
class LimitedBall : public BallJoint {
    ZT_OBJECT(LimitedBall)

public:
    explicit LimitedBall(u32 k = KIND_FAILED) : BallJoint(k) {}
    ~LimitedBall() override { returnRecords(); }
    void setFlags(u16 flags) override;
    bool takeRecords(System* world) override;
    void returnRecords() override;

    ConstraintRecord* limitRecord = nullptr;
};

class ConeTwist : public LimitedBall {
    ZT_OBJECT(ConeTwist)

public:
    ConeTwist() : LimitedBall(KIND_CONE_TWIST) {}
    void setup(const ConeTwistDesc& desc);
    void setFrameB(const Quat& q);
    void setTargetVelocities(const Vec4& linear, const Vec4& angular);
};

class Hinge : public LimitedBall {
    ZT_OBJECT(Hinge)

public:
    Hinge() : LimitedBall(KIND_HINGE) {}
    void setup(const HingeDesc& desc);
};

} // namespace Constraint
} // namespace nPhysics
