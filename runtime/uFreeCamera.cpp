#include "runtime/uFreeCamera.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnitJoint.h"
#include "runtime/sPad.h"

#include <cmath>

ZT_DEFINE_CLASS(uFreeCamera, uCamera, 0, 0);

namespace {

ZtVector3 transformPoint(const ZtMatrix* m, const ZtVector3& p) {
    if (m == nullptr) return p;
    const ZtVector4 r = m->transform({p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z};
}

// Unit quaternion (x, y, z, w).
struct Quat {
    ZtVector3 v;
    f32 w = 1.f;

    static Quat axisAngle(const ZtVector3& axis, f32 radians) {
        const f32 half = radians * 0.5f;
        return {axis * std::sin(half), std::cos(half)};
    }
    // a then b: the rotation that applies `a` first and `b` second (b * a).
    static Quat then(const Quat& a, const Quat& b) {
        return {a.v * b.w + b.v * a.w + b.v.cross(a.v), b.w * a.w - b.v.dot(a.v)};
    }
    ZtVector3 rotate(const ZtVector3& p) const {
        const ZtVector3 t = v.cross(p) * 2.f;
        return p + t * w + v.cross(t);
    }
};

} // namespace

uFreeCamera::uFreeCamera() = default;

uFreeCamera::~uFreeCamera() = default;

void uFreeCamera::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uCamera::registerProperties(list);
    list->addProperty(P::member("mpParent", P::TYPE_CLASSREF, this, &mpParent));
    list->addProperty(P::member("mParentNo", P::TYPE_S32, this, &mParentNo));
    list->addProperty(P::member("mpTarget", P::TYPE_CLASSREF, this, &mpTarget));
    list->addProperty(P::member("mTargetNo", P::TYPE_S32, this, &mTargetNo));
    list->addProperty(P::member("mControlPad", P::TYPE_S32, this, &mControlPad));
    list->addProperty(P::member("mControlSpeed", P::TYPE_VECTOR3, this, &mControlSpeed));
}

void uFreeCamera::shiftWorld(const ZtVector3& offset, u32) {
    const ZtVector3 d(offset.x, offset.y, offset.z);
    if (mpParent == nullptr) mCameraPos = mCameraPos + d;
    if (mpTarget == nullptr) mTargetPos = mTargetPos + d;
}

ZtVector3* uFreeCamera::getLookPos(ZtVector3* out) {
    if (mpTarget != nullptr)
        *out = transformPoint(cUnitJoint::getJointMatrix(mpTarget, mTargetNo), mTargetPos);
    else if (mpParent != nullptr)
        *out = transformPoint(cUnitJoint::getJointMatrix(mpParent, mParentNo), mTargetPos);
    else
        *out = mTargetPos;
    out->w = 0.f;
    return out;
}

ZtMatrix* uFreeCamera::getViewMatrix(ZtMatrix* out) {
    ZtVector3 eye = mCameraPos;
    ZtVector3 target = mTargetPos;
    if (mpParent != nullptr) {
        const ZtMatrix* m = cUnitJoint::getJointMatrix(mpParent, mParentNo);
        eye = transformPoint(m, eye);
        if (mpTarget == nullptr) target = transformPoint(m, target);
    }
    if (mpTarget != nullptr) target = transformPoint(cUnitJoint::getJointMatrix(mpTarget, mTargetNo), target);
    out->lookAtRH(eye, target, mCameraUp);
    return out;
}

ZtMatrix* uFreeCamera::getProjMatrix(ZtMatrix* out) { return buildProjMatrix(out); }

void uFreeCamera::move() {
    if (mpParent != nullptr && !mpParent->isLiveState()) mpParent = nullptr;
    if (mpTarget != nullptr && !mpTarget->isLiveState()) mpTarget = nullptr;

    if (mControlPad < 0) return;
    sPad* pads = sPad::get();
    const sPad::Pad* pad = pads != nullptr ? pads->getPad(u32(mControlPad)) : nullptr;
    if (pad == nullptr) return;

    // Translation in camera space.
    ZtVector3 step;
    if (pad->On & BUTTON_RSTICK_PUSH) {
        // Stick forward flies forward (along -back).
        step.z = -f32(getStickStep(pad->Ly)) * FORWARD_SPEED * mControlSpeed.z;
    } else {
        step.x = f32(getStickStep(pad->Lx)) * MOVE_SPEED * mControlSpeed.x;
        step.y = f32(getStickStep(pad->Ly)) * MOVE_SPEED * mControlSpeed.y;
    }
    if (pad->On & BUTTON_RB) step = step * BOOST;
    if (pad->On & BUTTON_LB) step = step * BOOST;

    ZtMatrix view;
    getViewMatrix(&view);
    ZtMatrix camera;
    camera.inverse(view); // identity when the view cannot be inverted
    const ZtVector3 right(camera.m[0][0], camera.m[0][1], camera.m[0][2]);
    const ZtVector3 up(camera.m[1][0], camera.m[1][1], camera.m[1][2]);
    const ZtVector3 back(camera.m[2][0], camera.m[2][1], camera.m[2][2]);
    const ZtVector3 delta = (right * step.x + up * step.y + back * step.z) * mDeltaTime;
    mCameraPos = mCameraPos + delta;
    mTargetPos = mTargetPos + delta;

    // Turning: pitch about the side axis first, then yaw about world Y.
    const ZtVector3 offset = mTargetPos - mCameraPos;
    ZtVector3 side = offset.cross(mCameraUp);
    side.normalize();
    const f32 turn = TURN_SPEED * DEG_TO_RAD * mDeltaTime;
    const Quat pitch = Quat::axisAngle(side, f32(getStickStep(pad->Ry)) * turn);
    const Quat yaw = Quat::axisAngle(ZtVector3(0.f, 1.f, 0.f), -f32(getStickStep(pad->Rx)) * turn);
    const Quat r = Quat::then(pitch, yaw);
    mTargetPos = mCameraPos + r.rotate(offset);
    mCameraUp = r.rotate(mCameraUp);
}
