#include "collision/physics/units/uRagdoll.h"

#include "collision/physics/Constraint.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "model/uModel.h"

#include <cmath>
#include <vector>

ZT_DEFINE_CLASS(uRagdoll, uRigidBody, 0, 0);

using namespace nPhysics;

namespace {

bool failed(const Constraint::Object* joint) { return joint == nullptr || joint->kind == KIND_FAILED; }

void destroyUnderLock(Constraint::Object* joint) {
    if (!joint) return;
    System* world = joint->mpWorld ? joint->mpWorld : System::getInstance();
    if (!world) return;
    world->mJointLock.enter();
    world->destroyConstraint(joint);
    world->mJointLock.leave();
}

Quat quatOf(const f32 q[4]) { return {q[0], q[1], q[2], q[3]}; }

// A body's angular velocity per second in the running simulation; zero for
// the world side of a joint.
Vec4 turning(const RigidBody* body) {
    if (!body || !body->mpState || !body->mpWorld) return {};
    return scale3(body->mpState->angularVelocity, body->mpWorld->mStepRateF);
}

ZtMatrix poseMatrix(const Quat& q, const Vec4& position, const Vec4& offset) {
    const Vec4 at = sub3(position, qrotate(q, offset));
    ZtMatrix m = quatRows(q);
    m.setRow(3, {at.x, at.y, at.z, 1.f});
    return m;
}

} // namespace

// ---------------------------------------------------------------------------
// Records

uRagdoll::RIGID_BODY_INFO::~RIGID_BODY_INFO() { destroyDrive(); }

void uRagdoll::RIGID_BODY_INFO::destroyDrive() {
    destroyUnderLock(mpDrive);
    mpDrive = nullptr;
}

bool uRagdoll::RIGID_BODY_INFO::drive(const Vec4& position, const Quat& orientation, const Vec4& linear,
                                      const Vec4& angular) {
    if (!mpDrive) {
        System* world = System::getInstance();
        if (!world || !mpBody) return false;
        world->mJointLock.enter();
        auto* joint = static_cast<Constraint::ConeTwist*>(world->createConstraint(&Constraint::ConeTwist::DTI));
        if (failed(joint)) {
            if (joint) world->destroyConstraint(joint);
            world->mJointLock.leave();
            return false;
        }
        ConeTwistDesc d;
        d.bodyA = mpBody;
        d.errorReduction = 0.05f;
        joint->setup(d);
        joint->setPivotA({});
        world->mJointLock.leave();
        mpDrive = joint;
    }
    mpDrive->setPivotB(position);
    mpDrive->setFrameB(orientation);
    mpDrive->setTargetVelocities(linear, angular);
    return true;
}

uRagdoll::JOINT_INFO::~JOINT_INFO() {
    destroyJoint();
    destroyMuscle();
}

void uRagdoll::JOINT_INFO::destroyJoint() {
    destroyUnderLock(mpJoint);
    mpJoint = nullptr;
}

void uRagdoll::JOINT_INFO::destroyMuscle() {
    destroyUnderLock(mpMuscle);
    mpMuscle = nullptr;
}

// ---------------------------------------------------------------------------
// Set-up and release

uRagdoll::uRagdoll() { mModeFlags = MODE_SIMULATED; }

uRagdoll::~uRagdoll() {
    release();
    mpTarget = nullptr;
    mpModel = nullptr;
}

void uRagdoll::release() {
    releaseJointSound();
    // Records first: their joints name the bodies the rigid-body part frees.
    mpJointInfo.reset();
    mJointInfoCount = 0;
    mpBodyInfo.reset();
    mBodyInfoCount = 0;
    uRigidBody::release();
    if (mpRagdoll) mpRagdoll->release();
    mpRagdoll = nullptr;
    mLimitSet = -1;
}

bool uRagdoll::setup(rRagdoll* ragdoll, f32 scale) {
    release();
    if (!mpModel || !ragdoll) return false;
    ragdoll->addRef();
    mpRagdoll = ragdoll;
    mpModel->calcLocalMatrix();
    mpModel->updateWorldMatrix();
    if (!setResource(ragdoll, scale)) {
        release();
        return false;
    }
    const u32 n = getRigidBodyNum();
    mpBodyInfo = std::make_unique<RIGID_BODY_INFO[]>(n);
    mBodyInfoCount = n;
    auto link = [&](u8 i) { return i < n ? &mpBodyInfo[i] : nullptr; };
    for (u32 i = 0; i < n; ++i) {
        RIGID_BODY_INFO& info = mpBodyInfo[i];
        info.mpRagdollRes = ragdoll;
        info.mpRigidBodyRes = ragdoll;
        info.mIndex = i;
        info.mpOwner = this;
        info.mJointNo = ragdoll->getBody(i)->mJoint;
        if (const rRagdoll::BodyTree* t = ragdoll->getBodyTree(i)) {
            info.mpParent = link(t->mParent);
            info.mpFirstChild = link(t->mFirstChild);
            info.mpNextSibling = link(t->mNextSibling);
        }
        setupBodyInfo(info);
    }
    mJointInfoCount = ragdoll->getJointCount();
    mpJointInfo = std::make_unique<JOINT_INFO[]>(mJointInfoCount);
    mLimitSet = -1;
    if (!setLimitSet(0)) {
        release();
        return false;
    }
    mpModel->getJointMatrix(-1);
    for (u32 j = 0; j < mJointInfoCount; ++j) {
        const rRagdoll::Joint* e = ragdoll->getJoint(j);
        const u32 noA = ragdoll->getBody(e->mBodyA)->mJoint;
        const u32 noB = ragdoll->getBody(e->mBodyB)->mJoint;
        mpJointInfo[j].mJointIndexA = mpModel->getJointIndex(noA);
        mpJointInfo[j].mJointIndexB = mpModel->getJointIndex(noB);
        mpJointInfo[j].mJointNoB = u8(noB);
    }
    return true;
}

void uRagdoll::setupBodyInfo(RIGID_BODY_INFO& info) {
    info.mpBody = getRigidBody(info.mIndex);
    const rRigidBody::Body* e = mpRagdoll->getBody(info.mIndex);
    info.mMass = e ? e->mMass : 0.f;
    const rRagdoll::BodyTree* t = mpRagdoll->getBodyTree(info.mIndex);
    const bool root = t && (t->mBodyFlags & rRagdoll::ROOT_FLAG);
    if (root) info.mFlags |= BODY_ROOT;
    info.mCns.setPriority(root ? 0 : 1);
    info.mFlags |= BODY_SETUP;
    info.mCns.setModel(mpModel);
    info.mCns.setJointNo(info.mJointNo);
    info.mCns.mBlend = 1.f;
    info.mCns.mBlendSpeed = 1.f;
    info.mCns.mpOwner = this;
    info.mCns.mBodyIndex = info.mIndex;
    info.mCns.mEnable = false;
}

bool uRagdoll::setLimitSet(u32 set) {
    if (!mpRagdoll || set >= mpRagdoll->getLimitSetCount() || s32(set) == mLimitSet) return false;
    System* world = System::getInstance();
    if (!world || !mpModel) return false;
    mLimitSet = s32(set);
    for (u32 j = 0; j < mJointInfoCount; ++j) {
        mpJointInfo[j].destroyJoint();
        mpJointInfo[j].destroyMuscle();
    }
    world->mJointLock.enter();
    bool ok = true;
    for (u32 j = 0; j < mJointInfoCount; ++j) {
        const rRagdoll::Joint* e = mpRagdoll->getJoint(j);
        const rRagdoll::JointLimit* l = mpRagdoll->getJointLimit(set, j);
        const ZtMatrix* pm = mpModel->getJointMatrix(s32(e->mPivotJoint));
        const Vec4 pivot = pm ? Vec4{pm->m[3][0], pm->m[3][1], pm->m[3][2], 0.f} : Vec4{};
        RigidBody* a = getRigidBody(e->mBodyA);
        RigidBody* b = getRigidBody(e->mBodyB);
        const Quat frame = quatOf(e->mJointFrame);
        Constraint::Object* joint = nullptr;
        if (!(l->mLimitFlags & rRagdoll::HINGE_FLAG)) {
            auto* ct = static_cast<Constraint::ConeTwist*>(world->createConstraint(&Constraint::ConeTwist::DTI));
            joint = ct;
            if (!failed(ct)) {
                ConeTwistDesc d;
                d.pivot = pivot;
                d.bodyA = a;
                d.bodyB = b;
                d.errorReduction = 0.1f;
                d.softness = 0.f;
                d.frameA = qmul(frame, quatOf(l->mLimitFrame));
                d.frameB = frame;
                d.coneLimit = l->mLimit0;
                d.twistLower = l->mHingeAxis[2];
                d.twistUpper = l->mLimit2;
                d.friction = e->mFriction;
                ct->setup(d);
            }
        } else {
            auto* h = static_cast<Constraint::Hinge*>(world->createConstraint(&Constraint::Hinge::DTI));
            joint = h;
            if (!failed(h)) {
                HingeDesc d;
                d.pivot = pivot;
                d.axis = qrotate(qmul(a ? a->getOrientation() : Quat{0.f, 0.f, 0.f, 1.f}, frame),
                                 {l->mHingeAxis[0], l->mHingeAxis[1], l->mHingeAxis[2], 0.f});
                d.bodyA = a;
                d.bodyB = b;
                d.errorReduction = 0.1f;
                d.softness = 0.f;
                d.lower = l->mLimit1;
                d.upper = l->mLimit0;
                d.friction = e->mFriction;
                h->setup(d);
            }
        }
        if (failed(joint)) {
            if (joint) world->destroyConstraint(joint);
            ok = false;
            break;
        }
        mpJointInfo[j].mpJoint = joint;
    }
    world->mJointLock.leave();
    return ok;
}

void uRagdoll::physicsOn() {
    mModeFlags |= MODE_CNS_ON;
    for (u32 i = 0; i < mBodyInfoCount; ++i) mpBodyInfo[i].mCns.mEnable = true;
}

void uRagdoll::physicsOff() {
    mModeFlags &= ~MODE_CNS_ON;
    for (u32 i = 0; i < mBodyInfoCount; ++i) mpBodyInfo[i].mCns.mEnable = false;
}

void uRagdoll::enableBodies() {
    for (u32 i = 0; i < mBodyInfoCount; ++i)
        if ((mpBodyInfo[i].mFlags & BODY_SETUP) && mpBodyInfo[i].mpBody) mpBodyInfo[i].mpBody->rejoinWorld();
}

void uRagdoll::disableBodies() {
    for (u32 i = 0; i < mBodyInfoCount; ++i)
        if ((mpBodyInfo[i].mFlags & BODY_SETUP) && mpBodyInfo[i].mpBody) mpBodyInfo[i].mpBody->leaveWorld();
}

uRagdoll::RIGID_BODY_INFO* uRagdoll::getBodyInfoByJoint(s32 jointNo) {
    const s32 i = getBodyIndexByJoint(jointNo);
    return i >= 0 ? getBodyInfo(u32(i)) : nullptr;
}

// ---------------------------------------------------------------------------
// Poses

ZtMatrix uRagdoll::getJointMatrixForBody(u32 i) {
    if (!mpRagdoll || !mpModel || i >= mBodyInfoCount || !mpBodyInfo[i].mpBody || !mpBodyOffsets)
        return ZtMatrix::identity();
    RigidBody* body = mpBodyInfo[i].mpBody;
    const Quat q = body->getOrientation();
    const Vec4 p = body->getPosition();
    if (mModeFlags & MODE_BLENDING) {
        // From the simulated pose towards the animated one, shortest arc.
        Quat to = mpPose ? mpPose[i].orientation : q;
        const Vec4 pTo = mpPose ? mpPose[i].position : p;
        f32 d = q.x * to.x + q.y * to.y + q.z * to.z + q.w * to.w;
        if (d < 0.f) {
            to = {-to.x, -to.y, -to.z, -to.w};
            d = -d;
        }
        const f32 t = mBlendRate;
        f32 k0 = 1.f - t, k1 = t;
        if (d < 0.9995f) {
            const f32 angle = std::acos(d);
            const f32 s = std::sin(angle);
            k0 = std::sin((1.f - t) * angle) / s;
            k1 = std::sin(t * angle) / s;
        }
        const Quat r = normalizeQ({q.x * k0 + to.x * k1, q.y * k0 + to.y * k1, q.z * k0 + to.z * k1,
                                   q.w * k0 + to.w * k1});
        const Vec4 pos = add3(p, scale3(sub3(pTo, p), t));
        return poseMatrix(r, pos, mpBodyOffsets[i]);
    }
    const bool own = (mModeFlags & (MODE_COUNT | MODE_BODY_POSE)) ||
                     ((mModeFlags & MODE_PLACE_ANIM) && !(mModeFlags & MODE_SIMULATED)) ||
                     (mpBodyInfo[i].mFlags & BODY_ROOT);
    if (own) return poseMatrix(q, p, mpBodyOffsets[i]);
    // The joint stays where its parent puts it and takes the body's turn.
    ZtMatrix m = quatRows(q);
    const uModel::Joint* j = mpModel->getJoint(mpBodyInfo[i].mJointNo);
    if (j) m.setRow(3, {j->mWmat.m[3][0], j->mWmat.m[3][1], j->mWmat.m[3][2], 1.f});
    else m = poseMatrix(q, p, mpBodyOffsets[i]);
    return m;
}

void uRagdoll::redistributeMasses() {
    const u32 n = mBodyInfoCount;
    std::vector<f32> weight(n, 0.f);
    std::vector<bool> reached(n, false);
    std::vector<u32> queue;
    queue.reserve(n);
    for (u32 i = 0; i < n; ++i)
        if (mpBodyInfo[i].mFlags & BODY_ANCHORED) {
            weight[i] = 1.f;
            reached[i] = true;
            queue.push_back(i);
        }
    for (size_t k = 0; k < queue.size(); ++k) {
        const RIGID_BODY_INFO& b = mpBodyInfo[queue[k]];
        for (const RIGID_BODY_INFO* next : {b.mpParent, b.mpFirstChild, b.mpNextSibling}) {
            if (!next || reached[next->mIndex]) continue;
            reached[next->mIndex] = true;
            weight[next->mIndex] = 0.7f * weight[queue[k]];
            queue.push_back(next->mIndex);
        }
    }
    f32 totalWeight = 0.f, totalMass = 0.f;
    for (u32 i = 0; i < n; ++i) {
        totalWeight += weight[i];
        totalMass += mpBodyInfo[i].mMass;
    }
    for (u32 i = 0; i < n; ++i) {
        RigidBody* body = mpBodyInfo[i].mpBody;
        if (!body) continue;
        const f32 mass = totalWeight == 0.f ? mpBodyInfo[i].mMass : weight[i] * totalMass / totalWeight;
        body->mMass = mass;
        // A massless body is left immovable rather than given an infinite inverse.
        body->mpDynamics->inverseMass = mass > 0.f ? 1.f / mass : 0.f;
    }
}

void uRagdoll::destroyDrivesAndMuscles(bool drives, bool muscles) {
    if (drives)
        for (u32 i = 0; i < mBodyInfoCount; ++i) mpBodyInfo[i].destroyDrive();
    if (muscles)
        for (u32 j = 0; j < mJointInfoCount; ++j) mpJointInfo[j].destroyMuscle();
}

bool uRagdoll::updateMuscles(const Vec4* angular, f32 stepLength) {
    System* world = System::getInstance();
    if (!world) return false;
    for (u32 j = 0; j < mJointInfoCount; ++j) {
        JOINT_INFO& info = mpJointInfo[j];
        const rRagdoll::Joint* e = mpRagdoll->getJoint(j);
        if (!info.mpMuscle) {
            const rRagdoll::JointLimit* l = mpRagdoll->getJointLimit(u32(mLimitSet), j);
            const bool hinge = l && (l->mLimitFlags & rRagdoll::HINGE_FLAG);
            world->mJointLock.enter();
            auto* m = static_cast<Constraint::Muscle*>(world->createConstraint(&Constraint::Muscle::DTI));
            if (failed(m)) {
                if (m) world->destroyConstraint(m);
                world->mJointLock.leave();
                return false;
            }
            MuscleDesc d;
            d.bodyA = getRigidBody(e->mBodyA);
            d.bodyB = getRigidBody(e->mBodyB);
            d.errorReduction = 0.1f;
            d.softness = -0.25f;
            d.frameA = d.frameB = quatOf(e->mJointFrame);
            // The description takes its strengths in the order 0, 2, 1: the
            // joint's second strength is the twist row's (row 2).
            d.strength0 = info.mStrength[0];
            d.strength2 = hinge ? 0.f : info.mStrength[1];
            d.strength1 = hinge ? 0.f : info.mStrength[2];
            m->setup(d);
            m->setFlags(u16(m->getFlags() | 1u));
            world->mJointLock.leave();
            info.mpMuscle = m;
        }
        const u32 a = e->mBodyA, b = e->mBodyB;
        info.mpMuscle->setTargetVelocity(scale3(sub3(angular[b], angular[a]), stepLength));
        info.mpMuscle->setTarget(
            qmul(normalizeQ(qconj(mpPose[a].orientation)), mpPose[b].orientation));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Joint sounds

void uRagdoll::jointSoundCallback(void* unit, System&) { static_cast<uRagdoll*>(unit)->jointSoundStep(); }

void uRagdoll::setJointSound(cResource* resource, uintptr_t callback, uintptr_t callbackData) {
    // A temporary reference keeps the resource alive while the old one goes.
    if (resource) resource->addRef();
    releaseJointSound();
    if (!resource) return;
    mpJointSoundRes = resource;
    mpJointSound = std::make_unique<JointSoundPlayer>();
    mpJointSound->setResource(resource);
    mpJointSound->setCallback(callback, callbackData);
    if (System* world = System::getInstance()) {
        world->registerStepCallback(this, &jointSoundCallback);
        mpJointSoundWorld = world;
    }
}

void uRagdoll::releaseJointSound() {
    // Unregistered first: the step callback no longer runs once the
    // removal (under the world's callback lock) has returned.
    if (mpJointSoundWorld) mpJointSoundWorld->removeStepCallback(this, &jointSoundCallback);
    mpJointSoundWorld = nullptr;
    mpJointSound.reset();
    if (mpJointSoundRes) mpJointSoundRes->release();
    mpJointSoundRes = nullptr;
}

void uRagdoll::jointSoundStep() {
    if (!mpJointSound || !mpModel) return;
    for (u32 j = 0; j < mJointInfoCount; ++j) {
        const JOINT_INFO& info = mpJointInfo[j];
        const Constraint::Object* joint = info.mpJoint;
        if (!joint) continue;
        // Per second, from the simulation state the step has just written
        // (the game's copy is only refreshed by the next sync).
        const Vec4 d = sub3(turning(joint->bodyB), turning(joint->bodyA));
        mpJointSound->playJoint(info.mJointNoB, std::sqrt(dot3(d, d)), mpModel, this);
    }
}

// ---------------------------------------------------------------------------
// Frame

void uRagdoll::move() {
    for (u32 i = 0; i < mBodyInfoCount; ++i) mpBodyInfo[i].mCns.move();
    if (!mpRagdoll || !mpModel) return;
    const u32 state = mpModel->getBeFlag();
    if (state != cUnit::STATE_CREATED && state != cUnit::STATE_ACTIVE) {
        kill();
        mpModel = nullptr;
        mpTarget = nullptr;
        return;
    }
    System* world = System::getInstance();
    const f32 stepLength = world ? world->mStepLength : 1.f / 60.f;
    uRigidBody::move();
    if (mModeFlags & MODE_COUNT) ++mFrameCount;
    if (mModeFlags & MODE_BLENDING) {
        mBlendRate += 0.125f;
        if (mBlendRate >= 1.f) {
            mBlendRate = 1.f;
            mModeFlags &= ~MODE_BLENDING;
        }
    }
    const u32 n = getRigidBodyNum();
    Vec4 linear[256], angular[256];
    const bool refresh = !(mModeFlags & MODE_NO_REFRESH);
    if (!(mModeFlags & MODE_SIMULATED)) {
        if (mModeFlags & MODE_PLACE_ANIM) {
            capturePose(linear, angular, refresh);
            for (u32 i = 0; i < n; ++i) {
                RigidBody* b = getRigidBody(i);
                if (!b || (b->mpFlags->mirror & BODY_DISABLED)) continue;
                b->setState(mpPose[i].position, mpPose[i].orientation, linear[i], angular[i]);
            }
        }
        destroyDrivesAndMuscles(true, true);
        return;
    }
    if (!(mModeFlags & (MODE_MUSCLES | MODE_DRIVE))) return;
    capturePose(linear, angular, refresh);
    if (mModeFlags & MODE_DRIVE) {
        redistributeMasses();
        for (u32 i = 0; i < mBodyInfoCount; ++i) {
            RIGID_BODY_INFO& info = mpBodyInfo[i];
            if (!(info.mFlags & BODY_ANCHORED)) {
                info.destroyDrive();
                continue;
            }
            if (!info.drive(mpPose[i].position, mpPose[i].orientation, scale3(linear[i], stepLength),
                            scale3(angular[i], stepLength)))
                return;
        }
    } else {
        destroyDrivesAndMuscles(true, false);
    }
    if (mModeFlags & MODE_MUSCLES) updateMuscles(angular, stepLength);
    else destroyDrivesAndMuscles(false, true);
}

void uRagdoll::moveAfter() {
    if (mpRagdoll && mpModel && (mModeFlags & MODE_SIMULATED) && !(mModeFlags & MODE_NO_REFRESH)) {
        physicsOn();
        mpModel->updateWorldMatrix();
        physicsOff();
    }
    mModeFlags &= ~MODE_BODY_POSE;
}

void uRagdoll::kill() {
    if (mpJointSoundWorld) mpJointSoundWorld->removeStepCallback(this, &jointSoundCallback);
    mpJointSoundWorld = nullptr;
    for (u32 i = 0; i < mBodyInfoCount; ++i) mpBodyInfo[i].mCns.move();
    uRigidBody::kill();
}
