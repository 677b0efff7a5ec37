#include "runtime/uMotionCamera.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnitJoint.h"
#include "runtime/rCameraList.h"

#include <cmath>

ZT_DEFINE_CLASS(uMotionCamera, uCamera, 0, 0);

namespace {

ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) {
    const ZtVector4 r = m.transform({p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z};
}

ZtVector3 transformDirection(const ZtMatrix& m, const ZtVector3& d) {
    const ZtVector4 r = m.transform({d.x, d.y, d.z, 0.f});
    return {r.x, r.y, r.z};
}

ZtVector3 row3(const ZtMatrix& m, u32 row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

void setRow3(ZtMatrix& m, u32 row, const ZtVector3& v) {
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
}

// v rotated by the unit quaternion (axis * sin(h), cos(h)).
ZtVector3 rotate(const ZtVector3& axisSin, f32 cosHalf, const ZtVector3& v) {
    const ZtVector3 t = axisSin.cross(v) * 2.f;
    return v + t * cosHalf + axisSin.cross(t);
}

} // namespace

uMotionCamera::uMotionCamera() = default;

uMotionCamera::~uMotionCamera() {
    if (mpCameraList != nullptr) mpCameraList->release();
    mpCameraList = nullptr;
}

void uMotionCamera::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uCamera::registerProperties(list);
    list->addProperty(P::member("mFovType", P::TYPE_U32, this, &mFovType));
    list->addProperty(P::member("mpParent", P::TYPE_CLASSREF, this, &mpParent));
    list->addProperty(P::member("mParentNo", P::TYPE_S32, this, &mParentNo));
    list->addProperty(P::member("mOffsetPos", P::TYPE_VECTOR3, this, &mOffsetPos));
    list->addProperty(P::member("mTrackPos", P::TYPE_VECTOR3, this, &mTrackPos));
    list->addProperty(P::member("mTrackTarget", P::TYPE_VECTOR3, this, &mTrackTarget));
    list->addProperty(P::member("mTrackLink", P::TYPE_BOOL, this, &mTrackLink));
    list->addProperty(P::member("mZoom", P::TYPE_F32, this, &mZoom));
    list->addProperty(P::member("mRoll", P::TYPE_F32, this, &mRoll));
    list->addProperty(P(this, "mpCameraList", "resource", P::getterFn<&uMotionCamera::getCameraList>(),
                        P::setterFn<&uMotionCamera::setCameraList>(), 0, nullptr, nullptr));
    list->addProperty(P::member("mCut", P::TYPE_U32, this, &mCut));
    list->addProperty(P::member("mFrame", P::TYPE_F32, this, &mFrame));
    list->addProperty(P::member("mSpeed", P::TYPE_F32, this, &mSpeed));
    list->addProperty(P::member("mRepeat", P::TYPE_BOOL, this, &mRepeat));
    list->addProperty(P::member("mCutRepeat", P::TYPE_BOOL, this, &mCutRepeat));
    list->addProperty(P::member("mShowPath", P::TYPE_BOOL, this, &mShowPath));
    list->addProperty(P::member("mShowLineOfSight", P::TYPE_BOOL, this, &mShowLineOfSight));
}

void uMotionCamera::setCameraList(rCameraList* list) {
    if (mpCameraList != nullptr) mpCameraList->release();
    mpCameraList = list;
    if (mpCameraList != nullptr) mpCameraList->addRef();
    mBoundCut = -1;
    mpBoundCut = nullptr;
}

void uMotionCamera::setParent(cUnit* parent, s32 jointNo) {
    mpParent = parent;
    mParentNo = jointNo;
}

void uMotionCamera::shiftWorld(const ZtVector3& offset, u32 argument) {
    if (mpParent == nullptr) uCamera::shiftWorld(offset, argument);
}

void uMotionCamera::move() {
    if (mpParent != nullptr) {
        const u32 state = mpParent->getBeFlag();
        if (state != STATE_CREATED && state != STATE_ACTIVE) mpParent = nullptr;
    }

    if (mpCameraList != nullptr && getDisplay()) {
        const rCameraList::Cut* cut = mpCameraList->getCut(mCut);
        // A cut needs two frames to play; a count of 0 or 1 stops the motion
        // (and the track link) for this frame.
        if (cut == nullptr || cut->mFrameCount <= 1) return;
        const f32 last = f32(cut->mFrameCount - 1);

        if (mFrame < 0.f) mFrame = 0.f;
        if (!mRepeat && mFrame > last) mFrame = last;

        if (s64(mCut) != s64(mBoundCut) || mpBoundCut != cut) {
            mPosReader.bind(&cut->mEye);
            mTargetReader.bind(&cut->mTarget);
            mRotationReader.bind(&cut->mRotation);
            mFovReader.bind(&cut->mFov);
            mBoundCut = s32(mCut);
            mpBoundCut = cut;
        }

        const f32 t = mFrame < last ? mFrame : last;
        const ZtVector4 pos = mPosReader.evaluate(t);
        const ZtVector4 target = mTargetReader.evaluate(t);
        mCameraPos = ZtVector3(pos.x, pos.y, pos.z);
        mTargetPos = ZtVector3(target.x, target.y, target.z);

        const ZtVector4 q = mRotationReader.evaluate(t);
        const f32 x = q.x, y = q.y, z = q.z, w = q.w;
        mCameraUp = ZtVector3(2.f * x * y - 2.f * w * z, 1.f - 2.f * x * x - 2.f * z * z, 2.f * y * z + 2.f * w * x);
        const ZtVector3 back(2.f * x * z + 2.f * w * y, 2.f * y * z - 2.f * w * x, 1.f - 2.f * x * x - 2.f * y * y);

        mFov = mFovReader.evaluate(t);

        // The target lies straight ahead at the sampled distance.
        const f32 distance = (mTargetPos - mCameraPos).length();
        mTargetPos = mCameraPos - back * distance;

        mFrame += mSpeed * mDeltaTime;
        mFovType = cut->mFovType;

        if (mFrame >= last) {
            if (!mRepeat) {
                mFrame = last;
            } else {
                mFrame = 0.f;
                if (!mCutRepeat) mCut = mpCameraList->getCut(mCut + 1) != nullptr ? mCut + 1 : 0;
            }
        }
    }

    if (mTrackLink) mTrackTarget = mTrackPos;
}

ZtMatrix* uMotionCamera::getViewMatrix(ZtMatrix* out) {
    ZtVector3 eye = mCameraPos + mOffsetPos;
    ZtVector3 target = mTargetPos + mOffsetPos;
    ZtVector3 up = mCameraUp;
    if (mpParent != nullptr) {
        if (const ZtMatrix* m = cUnitJoint::getJointMatrix(mpParent, mParentNo)) {
            eye = transformPoint(*m, eye);
            target = transformPoint(*m, target);
            up = transformDirection(*m, up);
        }
    }

    // Tracking offsets along the axes of the untracked view.
    ZtMatrix view;
    view.lookAtRH(eye, target, up);
    ZtMatrix camera;
    camera.inverse(view);
    const ZtVector3 right = row3(camera, 0), upAxis = row3(camera, 1), back = row3(camera, 2);
    const ZtVector3 eye2 = eye + right * mTrackPos.x + upAxis * mTrackPos.y + back * mTrackPos.z;
    const ZtVector3 target2 = target + right * mTrackTarget.x + upAxis * mTrackTarget.y + back * mTrackTarget.z;
    view.lookAtRH(eye2, target2, up);

    // Roll the camera's axes about its back axis, then invert again.
    camera.inverse(view);
    const f32 half = mRoll * DEG_TO_RAD * 0.5f;
    const ZtVector3 axis = row3(camera, 2);
    const ZtVector3 axisSin = axis * std::sin(half);
    const f32 cosHalf = std::cos(half);
    for (u32 r = 0; r < 3; ++r) setRow3(camera, r, rotate(axisSin, cosHalf, row3(camera, r)));

    const ZtVector3 position = row3(camera, 3);
    ZtMatrix result = ZtMatrix::identity();
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) result.m[r][c] = camera.m[c][r];
    for (u32 c = 0; c < 3; ++c) result.m[3][c] = -position.dot(row3(camera, c));
    *out = result;
    return out;
}

ZtMatrix* uMotionCamera::getProjMatrix(ZtMatrix* out) {
    f32 fov = mFov + mZoom;
    if (fov < FOV_MIN) fov = FOV_MIN;
    if (fov > FOV_MAX) fov = FOV_MAX;
    out->perspectiveFovRH(mNearPlane, mFarPlane, fov * DEG_TO_RAD, mAspect);
    if (mFovType != 0) {
        out->m[0][0] *= mAspect;
        out->m[1][1] *= mAspect;
    }
    return out;
}
