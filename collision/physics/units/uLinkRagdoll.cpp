#include "collision/physics/units/uLinkRagdoll.h"

#include "collision/physics/Constraint.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "collision/physics/units/rRagdoll.h"
#include "collision/physics/units/uRagdoll.h"
#include "model/uModel.h"

ZT_DEFINE_CLASS(uLinkRagdoll, uPhysics, 0, 0);

using namespace nPhysics;

namespace {

void destroyUnderLock(Constraint::Object* joint) {
    if (!joint) return;
    System* world = joint->mpWorld ? joint->mpWorld : System::getInstance();
    if (!world) return;
    world->mJointLock.enter();
    world->destroyConstraint(joint);
    world->mJointLock.leave();
}

Quat quatOf(const f32 q[4]) { return {q[0], q[1], q[2], q[3]}; }

} // namespace

uLinkRagdoll::~uLinkRagdoll() { unlink(); }

void uLinkRagdoll::setParam(const rLinkRagdoll* param) {
    if (!param) return;
    const rLinkRagdoll::Image& im = param->mImage;
    mFrameA = quatOf(im.mFrameA);
    mFrameB = quatOf(im.mFrameB);
    mPivotJoint = im.mPivotJoint;
    mJointA = im.mJointA;
    mJointB = im.mJointB;
    mConeLimit = im.mConeLimit;
    mTwistLower = im.mTwistLower;
    mTwistUpper = im.mTwistUpper;
}

void uLinkRagdoll::unlink() {
    destroyUnderLock(mpJoint);
    mpJoint = nullptr;
    destroyUnderLock(mpJoint2);
    mpJoint2 = nullptr;
}

bool uLinkRagdoll::link() {
    unlink();
    if (!mpRagdollA || !mpRagdollB) return false;
    uRagdoll::RIGID_BODY_INFO* a = mpRagdollA->getBodyInfoByJoint(s32(mJointA));
    uRagdoll::RIGID_BODY_INFO* b = mpRagdollB->getBodyInfoByJoint(s32(mJointB));
    uModel* model = mpRagdollA->mpModel;
    const uModel::Joint* pivot = model ? model->getJoint(mPivotJoint) : nullptr;
    if (!a || !b || !pivot) return false;
    mBodyIndexA = a->mIndex;
    mBodyIndexB = b->mIndex;
    System* world = System::getInstance();
    if (!world) return false;
    world->mJointLock.enter();
    auto* joint = static_cast<Constraint::ConeTwist*>(world->createConstraint(&Constraint::ConeTwist::DTI));
    if (joint && joint->kind == KIND_FAILED) {
        // The world's joint pool is full: nothing is linked this time.
        world->destroyConstraint(joint);
        joint = nullptr;
    }
    if (joint) {
        ConeTwistDesc d;
        d.pivot = {pivot->mWmat.m[3][0], pivot->mWmat.m[3][1], pivot->mWmat.m[3][2], 0.f};
        d.bodyA = a->mpBody;
        d.bodyB = b->mpBody;
        d.errorReduction = 0.1f;
        d.softness = 0.f;
        d.frameA = normalizeQ(mFrameA);
        d.frameB = normalizeQ(mFrameB);
        d.coneLimit = mConeLimit * DEGREES_TO_RADIANS;
        d.twistLower = mTwistLower * DEGREES_TO_RADIANS;
        d.twistUpper = mTwistUpper * DEGREES_TO_RADIANS;
        d.friction = 0.f;
        joint->setup(d);
    }
    mpJoint = joint;
    world->mJointLock.leave();
    return joint != nullptr;
}

void uLinkRagdoll::move() {
    bool drop = false;
    if (mpRagdollA && !mpRagdollA->isLiveState()) {
        mpRagdollA = nullptr;
        drop = true;
    } else if (mpRagdollA && mpRagdollA->getRigidBodyNum() <= mBodyIndexA) {
        drop = true;
    }
    if (!mpRagdollB) {
        drop = true;
    } else if (!mpRagdollB->isLiveState()) {
        mpRagdollB = nullptr;
        drop = true;
    } else if (!mpRagdollB->getRigidBody(mBodyIndexB)) {
        drop = true;
    }
    if (drop) unlink();
}

void uLinkRagdoll::kill() {
    unlink();
    cUnit::kill();
}
