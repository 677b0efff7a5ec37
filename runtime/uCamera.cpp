#include "runtime/uCamera.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sCamera.h"

ZT_DEFINE_CLASS(uCamera, cUnit, 0, ZtDTI::KIND_ABSTRACT);

uCamera::uCamera() = default;

uCamera::~uCamera() = default;

void uCamera::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P::member("mCameraPos", P::TYPE_VECTOR3, this, &mCameraPos));
    list->addProperty(P::member("mTargetPos", P::TYPE_VECTOR3, this, &mTargetPos));
    list->addProperty(P::member("mCameraUp", P::TYPE_VECTOR3, this, &mCameraUp));
    list->addProperty(P::member("mNearPlane", P::TYPE_F32, this, &mNearPlane));
    list->addProperty(P::member("mFarPlane", P::TYPE_F32, this, &mFarPlane));
    list->addProperty(P::member("mFov", P::TYPE_F32, this, &mFov));
    list->addProperty(P::member("mAspect", P::TYPE_F32, this, &mAspect));
}

void uCamera::moveAfter() {
    if (sCamera* cameras = sCamera::get()) cameras->updateCamera(this);
}

void uCamera::shiftWorld(const ZtVector3& offset, u32) {
    const ZtVector3 d(offset.x, offset.y, offset.z);
    mCameraPos = mCameraPos + d;
    mTargetPos = mTargetPos + d;
}

ZtVector3 uCamera::getViewEye(const ZtMatrix& v) {
    // The eye is the translation row taken back through the rotation
    // (-t . R^T for an orthonormal rotation R).
    f32 e[3];
    for (u32 k = 0; k < 3; ++k) e[k] = -(v.m[3][0] * v.m[k][0] + v.m[3][1] * v.m[k][1] + v.m[3][2] * v.m[k][2]);
    return {e[0], e[1], e[2]};
}

ZtVector3 uCamera::getViewForward(const ZtMatrix& v) { return {-v.m[0][2], -v.m[1][2], -v.m[2][2]}; }

ZtVector3* uCamera::getLookPos(ZtVector3* out) {
    ZtMatrix view;
    getViewMatrix(&view);
    const f32 distance = (mTargetPos - mCameraPos).length();
    *out = getViewEye(view) + getViewForward(view) * distance;
    return out;
}

ZtMatrix* uCamera::buildViewMatrix(ZtMatrix* out) const {
    out->lookAtRH(mCameraPos, mTargetPos, mCameraUp);
    return out;
}

ZtMatrix* uCamera::buildProjMatrix(ZtMatrix* out) const {
    out->perspectiveFovRH(mNearPlane, mFarPlane, mFov * DEG_TO_RAD, mAspect);
    return out;
}
