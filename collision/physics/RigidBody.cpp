#include "collision/physics/RigidBody.h"

#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(nPhysics::Base, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(nPhysics::RigidBody, nPhysics::Base, 0, 0);
ZT_DEFINE_CLASS(nPhysics::Material, ZtObject, 0, 0);

namespace nPhysics {

// ---------------------------------------------------------------------------
// Timed forces
// ---------------------------------------------------------------------------

bool TimedForces::store(Vec4* slots, const Vec4& packed) {
    for (u32 i = 0; i < 4; ++i) {
        if (slots[i].w == 0.f) {
            slots[i] = packed;
            // w = 0 would read as a free slot: a second force before the step
            // would overwrite this one. Store "act once" as -1 instead.
            if (!(packed.w > 0.f) && !std::isnan(packed.w)) slots[i].w = -1.f;
            return true;
        }
    }
    return false;
}

Vec4 TimedForces::take(Vec4* slots) {
    Vec4 sum;
    for (u32 i = 0; i < 4; ++i) {
        Vec4& s = slots[i];
        if (s.w > 1.f) {
            sum = add3(sum, s);
            s.w -= 1.f;
        } else if (s.w > 0.f) {
            sum = add3(sum, scale3(s, s.w));
            s = Vec4{};
        } else {
            sum = add3(sum, s);
            s = Vec4{};
        }
    }
    return sum;
}

f32 dampingFactor(f32 d, f32 stepRate) {
    if (d > 0.99999988f) return 0.f;
    if (d <= 1.1920929e-7f) return 1.f;
    return f32(std::pow(10.0, std::log10(1.0 - double(d)) / double(stepRate)));
}

// ---------------------------------------------------------------------------
// Slot and reset
// ---------------------------------------------------------------------------

void RigidBody::bindSlot(System* world, u32 index) {
    mpWorld = world;
    mIndex = index;
    mpState = &world->mBodyState[index];
    mpPrevFrame = &world->mBodyPrevState[index * 2];
    mpPrevFrame2 = &world->mBodyPrevState[index * 2 + 1];
    mpGameFrame = &world->mBodyGameState[index];
    mpShapes = &world->mBodyShapes[index];
    mpWorldShapes = &world->mBodyWorldShapes[index];
    mpForces = &world->mBodyForces[index];
    mpDynamics = &world->mBodyDynamics[index];
    mpFlags = &world->mBodyFlags[index];
    mpFilter = &world->mBodyFilter[index];
}

void RigidBody::reset() {
    *mpFilter = RigidBodyFilter{};
    mpFilter->groupId = mIndex;

    RigidBodyFrame fresh;
    mpState->frame() = fresh;
    *mpPrevFrame = fresh;
    *mpGameFrame = fresh;

    *mpFlags = RigidBodyFlags{};

    RigidBodyDynamics& d = *mpDynamics;
    d.linearDamping = d.angularDamping = 1.f;
    d.maxLinearSpeed = mpWorld->mStepLength * 27.777779f;
    d.maxAngularSpeed = mpWorld->mStepLength * 178.02359f;
    d.sleepCounter = 0;
    d.staticFriction = 2.f;
    d.kineticFriction = 1.6f;
    d.restitution = 0.f;

    mpSleepListener = nullptr;
    mpContactListener = nullptr;
    mContactContext = nullptr;
    mSleepContext = nullptr;
    mpOnContactBegin = mpOnContactPersist = mpOnContactEnd = nullptr;
    mpOnSleep = mpOnWake = nullptr;
    mpOwner = nullptr;
    std::memset(mInertia, 0, sizeof(mInertia));
    mMass = mMassSetting = 0.f;

    mpShapes->count = 0;
    mpShapes->collisionMaskA = 0x7FFFFFFF;
    mpShapes->collisionMaskB = 0x3FFFFFFF;
    *mpForces = TimedForces{};

    mpState->linearVelocity = mpState->angularVelocity = Vec4{};
    mpPrevFrame->linearVelocity = mpPrevFrame->angularVelocity = Vec4{};
}

// ---------------------------------------------------------------------------
// Game side
// ---------------------------------------------------------------------------

Vec4 RigidBody::getPosition() const { return mpGameFrame->position; }
Quat RigidBody::getOrientation() const { return mpGameFrame->orientation; }

Vec4 RigidBody::getLinearVelocity() const { return scale3(mpGameFrame->linearVelocity, mpWorld->mStepRateF); }

Vec4 RigidBody::getAngularVelocity() const { return scale3(mpGameFrame->angularVelocity, mpWorld->mStepRateF); }

Vec4 RigidBody::getPointVelocity(const Vec4& arm) const {
    return add3(getLinearVelocity(), cross3(getAngularVelocity(), arm));
}

namespace {
struct CommandHeader {
    u32 kind;
    u32 index;
};
struct CommandVec {
    CommandHeader h;
    f32 v[4];
};
struct CommandForcePoint {
    CommandHeader h;
    f32 force[4];
    f32 point[3];
};
static_assert(sizeof(CommandVec) == 24 && sizeof(CommandForcePoint) == 36);
} // namespace

void RigidBody::setPosition(const Vec4& position) {
    mpGameFrame->position = position;
    const CommandHeader h{CMD_SET_POSITION, mIndex};
    mpWorld->enqueue(&h, sizeof(h));
}

void RigidBody::setState(const Vec4& position, const Quat& orientation, const Vec4& linearVelocity,
                         const Vec4& angularVelocity) {
    mpGameFrame->position = position;
    mpGameFrame->orientation = orientation;
    mpGameFrame->linearVelocity = scale3(linearVelocity, mpWorld->mStepLength);
    mpGameFrame->angularVelocity = scale3(angularVelocity, mpWorld->mStepLength);
    const CommandHeader h{CMD_SET_STATE, mIndex};
    mpWorld->enqueue(&h, sizeof(h));
}

void RigidBody::addForce(const Vec4& force, f32 seconds) {
    if (mpFlags->mirror & BODY_REFUSE_FORCE) return;
    const Vec4 f = scale3(force, mpWorld->mStepLength);
    const CommandVec c{{CMD_FORCE, mIndex}, {f.x, f.y, f.z, seconds * mpWorld->mStepRateF}};
    mpWorld->enqueue(&c, sizeof(c));
}

void RigidBody::addTorque(const Vec4& torque, f32 seconds) {
    if (mpFlags->mirror & BODY_REFUSE_FORCE) return;
    const Vec4 t = scale3(torque, mpWorld->mStepLength);
    const CommandVec c{{CMD_TORQUE, mIndex}, {t.x, t.y, t.z, seconds * mpWorld->mStepRateF}};
    mpWorld->enqueue(&c, sizeof(c));
}

void RigidBody::addForceAtPoint(const Vec4& force, const Vec4& point, f32 seconds) {
    if (mpFlags->mirror & BODY_REFUSE_FORCE) return;
    const Vec4 f = scale3(force, mpWorld->mStepLength);
    const CommandForcePoint c{{CMD_FORCE_AT_POINT, mIndex}, {f.x, f.y, f.z, seconds * mpWorld->mStepRateF},
                              {point.x, point.y, point.z}};
    mpWorld->enqueue(&c, sizeof(c));
}

void RigidBody::setLinearDamping(f32 d) { mpDynamics->linearDamping = dampingFactor(d, mpWorld->mStepRateF); }
void RigidBody::setAngularDamping(f32 d) { mpDynamics->angularDamping = dampingFactor(d, mpWorld->mStepRateF); }

// ---------------------------------------------------------------------------
// Sleep and wake
// ---------------------------------------------------------------------------

void RigidBody::notifySleep() {
    if (mpOnSleep) mpOnSleep(mSleepContext, this);
    if (mpSleepListener) mpSleepListener->onSleep(this);
}

void RigidBody::notifyWake() {
    if (mpOnWake) mpOnWake(mSleepContext, this);
    if (mpSleepListener) mpSleepListener->onWake(this);
}

void RigidBody::sleep() {
    if ((mpFlags->mirror | mpFlags->current) & BODY_ASLEEP) return;
    mpState->linearVelocity = mpState->angularVelocity = Vec4{};
    mpPrevFrame->linearVelocity = mpPrevFrame->angularVelocity = Vec4{};
    mpFlags->current |= BODY_ASLEEP;
    notifySleep();
}

void RigidBody::requestSleep() {
    if (mpFlags->mirror & BODY_ASLEEP) return;
    mpState->linearVelocity = mpState->angularVelocity = Vec4{};
    mpPrevFrame->linearVelocity = mpPrevFrame->angularVelocity = Vec4{};
    mpFlags->pendingClear &= ~BODY_ASLEEP;
    mpFlags->pendingSet |= BODY_ASLEEP;
    mpFlags->mirror |= BODY_ASLEEP;
    notifySleep();
}

void RigidBody::wake() {
    if ((mpFlags->mirror & BODY_FIXED) || !(mpFlags->current & BODY_ASLEEP)) return;
    mpFlags->current &= ~(BODY_ASLEEP | BODY_QUIET);
    mpDynamics->sleepCounter = 0;
    notifyWake();
}

void RigidBody::requestWake() {
    if ((mpFlags->mirror & BODY_FIXED) || !(mpFlags->mirror & BODY_ASLEEP)) return;
    mpFlags->pendingClear |= BODY_ASLEEP | BODY_QUIET;
    mpFlags->pendingSet &= ~(BODY_ASLEEP | BODY_QUIET);
    mpFlags->mirror &= ~(BODY_ASLEEP | BODY_QUIET);
    mpDynamics->sleepCounter = 0;
    notifyWake();
}

// ---------------------------------------------------------------------------
// Membership
// ---------------------------------------------------------------------------

void RigidBody::leaveWorld() {
    if ((mpFlags->mirror | mpFlags->current) & BODY_DISABLED) return;
    mpFlags->pendingClear &= ~BODY_DISABLED;
    mpFlags->pendingSet |= BODY_DISABLED;
    mpFlags->mirror |= BODY_DISABLED;
    mpWorld->queueRequest(this, REQUEST_LEAVE);
}

void RigidBody::rejoinWorld() {
    if (!(mpFlags->mirror & mpFlags->current & BODY_DISABLED)) return;
    mpFlags->pendingClear |= BODY_DISABLED;
    mpFlags->pendingSet &= ~BODY_DISABLED;
    mpFlags->mirror &= ~BODY_DISABLED;
    mpWorld->queueRequest(this, REQUEST_REJOIN);
}

void RigidBody::release() {
    rejoinWorld();
    mpWorld->queueRequest(this, REQUEST_RELEASE);
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void RigidBody::refreshWorldInertia() {
    rotateRows3(mpState->invInertia, mpDynamics->invInertia, quatRows(mpState->orientation));
}

void RigidBody::setup(const RigidBodyDesc& desc) {
    mpFlags->current = desc.flags;
    for (u32 i = 0; i < 3; ++i) mpDynamics->invInertia[i] = desc.tensor.mInverse.getRow(i);
    mpDynamics->inverseMass = desc.mass.mInverseMass;
    mMass = mMassSetting = desc.mass.mMass;
    mpDynamics->maxLinearSpeed = desc.maxLinearSpeed;
    mpDynamics->maxAngularSpeed = desc.maxAngularSpeed;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) mInertia[i][j] = desc.tensor.mInertia.m[i][j];
    }
    const u32 n = desc.shapes.count > ShapeSet::MAX_SHAPES ? ShapeSet::MAX_SHAPES : desc.shapes.count;
    mpShapes->count = n;
    mpShapes->flags = desc.shapes.flags;
    mpShapes->collisionMaskA = desc.shapes.collisionMaskA;
    mpShapes->collisionMaskB = desc.shapes.collisionMaskB;
    mpShapes->boundsMax = desc.shapes.boundsMax;
    mpShapes->boundsMin = desc.shapes.boundsMin;
    mpShapes->displacement = desc.shapes.displacement;
    for (u32 i = 0; i < n; ++i) mpShapes->shapes[i] = desc.shapes.shapes[i];

    RigidBodyFrame f;
    f.position = desc.position;
    f.orientation = desc.orientation;
    f.linearVelocity = scale3(desc.linearVelocity, mpWorld->mStepLength);
    f.angularVelocity = scale3(desc.angularVelocity, mpWorld->mStepLength);
    *mpGameFrame = f;
    *mpPrevFrame = f;
    mpState->frame() = f;

    mpDynamics->linearDamping = dampingFactor(desc.linearDamping, mpWorld->mStepRateF);
    mpDynamics->angularDamping = dampingFactor(desc.angularDamping, mpWorld->mStepRateF);
    mpDynamics->staticFriction = desc.staticFriction;
    mpDynamics->kineticFriction = desc.kineticFriction;
    mpDynamics->restitution = desc.restitution;
    refreshWorldInertia();
}

void RigidBody::applyMassSetting() {
    if (mpShapes->count == 0 || mMass == 0.f || mMassSetting == 0.f) return;
    const f32 k = mMassSetting / mMass;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) mInertia[i][j] *= k;
        Vec4& r = mpDynamics->invInertia[i];
        r = {r.x / k, r.y / k, r.z / k, r.w};
    }
    mMass = mMassSetting;
}

} // namespace nPhysics
