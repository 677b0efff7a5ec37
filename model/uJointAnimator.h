#pragma once
// Base of the units that re-animate every joint of a target model after the
// model has been posed (the chain unit is the one concrete kind).
//
// Once a frame, in the unit manager's second move pass, it captures each
// joint's world matrix, scale, rotation and position into the base pose and
// the work pose (both indexed by joint index). A derived unit alters the
// work pose; the blend step mixes each joint's work rotation towards the
// identity by mBlendRatio, and writeJoints copies the work matrices into
// the model's joints. The per-joint buffers are allocated once per target.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class uModel;

class uJointAnimator : public cUnit {
    ZT_OBJECT(uJointAnimator)

public:
    // One joint's captured pose. Arrays of these are also a chain job's
    // joint buffers: the first 16 floats are the joint's matrix.
    struct alignas(16) PoseRecord {
        ZtMatrix mMatrix;
        ZtVector4 mScale{1.f, 1.f, 1.f, 0.f};
        ZtVector4 mQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector4 mPos;
    };
    static constexpr u32 JOINT_TABLE_SIZE = 256;
    static constexpr u8 NO_JOINT = 255;

    uJointAnimator() = default;
    ~uJointAnimator() override;

    void registerProperties(ZtPropertyList* list) override;
    // Capture of the target's pose.
    void moveAfter() override;
    // Follows a world shift: adds the offset to both poses.
    void shiftWorld(const ZtVector3& offset, u32 argument) override;
    void translate(const ZtVector3& v);

    // A hook for derived units; empty here.
    virtual void hook(void* argument);
    // The work rotation of each joint from its captured scale, second rest
    // matrix and work matrix; then applyBlend.
    virtual void calcBlend();
    // Blends each work rotation towards the identity by mBlendRatio and
    // rebuilds the work pose from the base pose.
    virtual void applyBlend();
    // Copies the work matrices into the target's joints.
    virtual void writeJoints();

    // Stores the target and frees every buffer; with a model, allocates and
    // fills them (mForcedInvalid on an allocation failure).
    void setTargetModel(uModel* model);
    uModel* getTargetModel() const { return mpTargetModel; }

    uModel* mpTargetModel = nullptr;
    uModel* mpPrevTargetModel = nullptr;
    f32 mBlendRatio = 1.f;
    PoseRecord* mpBasePose = nullptr;
    PoseRecord* mpWorkPose = nullptr;
    u32 mJointNum = 0;
    u8* mpJointNoTable = nullptr;
    ZtMatrix* mpRestLocal = nullptr;
    ZtMatrix* mpRestSecond = nullptr;
    u8 mbCaptured = 0;
    u8 mForcedInvalid = 0;

protected:
    void freeBuffers();
};
