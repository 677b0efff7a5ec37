#pragma once
// Camera unit base.
//
// Every camera derives from uCamera: it holds the look-at description of a
// camera (eye, target, up) and its lens (near and far plane, vertical field
// of view in degrees, aspect). Derived classes produce the view and
// projection matrices; the camera system fetches them once per frame for
// every viewport that shows the camera and writes that viewport's aspect
// back into mAspect.
//
// Conventions every camera follows: the view matrix is a right-handed
// look-at from eye to target with the up vector (the camera looks down its
// -z axis; row vectors, translation in the fourth row); the projection is the
// right-handed perspective with the vertical field of view. buildViewMatrix
// and buildProjMatrix make both from the fields.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class uCamera : public cUnit {
    ZT_OBJECT(uCamera)

public:
    // Degrees to radians.
    static constexpr f32 DEG_TO_RAD = 0.017453292f;

    uCamera();
    ~uCamera() override;

    void registerProperties(ZtPropertyList* list) override;
    // Lets the camera system rebuild the frustum of every viewport that
    // shows this camera.
    void moveAfter() override;
    // Moves eye and target by the offset's x, y, z.
    void shiftWorld(const ZtVector3& offset, u32 argument) override;

    // The target point as the current view matrix sees it: the matrix's eye
    // plus its viewing direction times |mTargetPos - mCameraPos| (w 0).
    virtual ZtVector3* getLookPos(ZtVector3* out);
    virtual ZtMatrix* getViewMatrix(ZtMatrix* out) = 0;
    virtual ZtMatrix* getProjMatrix(ZtMatrix* out) = 0;

    // Look-at from mCameraPos to mTargetPos with mCameraUp.
    ZtMatrix* buildViewMatrix(ZtMatrix* out) const;
    // Perspective from mFov (degrees), mAspect, mNearPlane and mFarPlane.
    ZtMatrix* buildProjMatrix(ZtMatrix* out) const;

    // The eye position and the viewing direction (-z axis) of a view matrix.
    static ZtVector3 getViewEye(const ZtMatrix& view);
    static ZtVector3 getViewForward(const ZtMatrix& view);

    // ---- Fields ----

    f32 mFarPlane = 4000000.f;
    f32 mNearPlane = 16.f;
    // Width / height; overwritten every frame by the camera system.
    f32 mAspect = 1.f;
    // Vertical field of view in degrees.
    f32 mFov = 40.f;
    ZtVector3 mCameraPos{0.f, 200.f, -700.f};
    ZtVector3 mCameraUp{0.f, 1.f, 0.f};
    ZtVector3 mTargetPos{0.f, 200.f, 0.f};
};
