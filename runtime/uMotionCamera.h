#pragma once
// Motion camera.
//
// Plays recorded camera motions from a camera list (rCameraList): each move
// advances a frame counter through the current cut and samples the cut's
// eye, target, orientation and field-of-view tracks. The camera can follow
// a joint of a parent unit, add a constant offset, add offsets in its own
// axes (tracking), zoom and roll.
//
// Cut playback only runs while the unit's display bit is set. At the end of
// a cut the camera holds the last frame, or with mRepeat starts the cut
// again (mCutRepeat) or goes on to the next cut, wrapping to cut 0.

#include "runtime/cKeyTrackVector.h"
#include "runtime/uCamera.h"

class rCameraList;

class uMotionCamera : public uCamera {
    ZT_OBJECT(uMotionCamera)

public:
    // Limits of mFov + mZoom in degrees.
    static constexpr f32 FOV_MIN = 0.01f;
    static constexpr f32 FOV_MAX = 179.99f;

    uMotionCamera();
    // Releases the camera list.
    ~uMotionCamera() override;

    void registerProperties(ZtPropertyList* list) override;
    void move() override;
    // Moves eye and target with the world only when there is no parent (a
    // camera on a parent's joint stays in the joint's space).
    void shiftWorld(const ZtVector3& offset, u32 argument) override;
    ZtMatrix* getViewMatrix(ZtMatrix* out) override;
    ZtMatrix* getProjMatrix(ZtMatrix* out) override;

    // Releases the old list, keeps a reference to the new one (null
    // allowed) and forgets the bound cut, so the next move binds afresh.
    void setCameraList(rCameraList* list);
    rCameraList* getCameraList() const { return mpCameraList; }
    void setParent(cUnit* parent, s32 jointNo);

    // ---- Fields, in order ----

    ZtVector3 mOffsetPos;   // added to eye and target before the parent transform
    ZtVector3 mTrackPos;    // eye offset in the camera's axes (x right, y up, z back)
    ZtVector3 mTrackTarget; // target offset in the camera's axes
    f32 mZoom = 0.f;        // degrees added to mFov
    f32 mRoll = 0.f;        // degrees about the viewing axis
    u32 mCut = 0;
    f32 mFrame = 0.f;
    f32 mSpeed = 1.f; // frames per unit of mDeltaTime
    u32 mFovType = 0; // 0: mFov is vertical; otherwise horizontal
    bool mTrackLink = false;
    bool mRepeat = false;
    bool mCutRepeat = false;
    bool mShowPath = false;
    bool mShowLineOfSight = false;
    rCameraList* mpCameraList = nullptr;
    cUnit* mpParent = nullptr;
    s32 mParentNo = -1;
    s32 mBoundCut = -1;
    cKeyTrackVector mPosReader;
    cKeyTrackVector mTargetReader;
    cKeyTrackVector mRotationReader;
    cKeyTrackFloat mFovReader;

private:
    // The cut the readers point into (a reloaded list gives new cuts).
    const void* mpBoundCut = nullptr;
};
