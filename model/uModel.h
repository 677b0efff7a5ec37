#pragma once
// Animated model: the joints, their constraint interface and what the
// constraints read of a model.
//
// This is the part of the model that the constraints depend on: the joint
// records with their world matrices, the joint-number table, the rest
// matrices of the model resource, and the constraint flags that the joint
// pass reads.

#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtGeomCurves.h"
#include "runtime/cUnit.h"

#include <vector>

class uModel : public cUnit {
    ZT_OBJECT(uModel)

public:
    static constexpr u8 NO_JOINT = 255;

    struct Joint;

    // The interface a joint holds: called right after the joint's world
    // matrix is final.
    class Constraint : public ZtObject {
        ZT_OBJECT(Constraint)

    public:
        Constraint() = default;
        virtual void apply(Joint* joint, uModel* model) = 0;
        // Other joints whose final matrices the constraint reads.
        virtual u32 getRefJointNum() = 0;
        virtual Joint* getRefJoint(u32 index) = 0;
        virtual ZtObject* getOwner() = 0;
        virtual Constraint* getNext() = 0;
        virtual Constraint* getPrev() = 0;
    };

    struct Joint {
        u8 mParent = NO_JOINT; // array index of the parent
        ZtVector4 mQuat{0.f, 0.f, 0.f, 1.f};
        ZtVector3 mScale{1.f, 1.f, 1.f};
        ZtVector3 mTrans;
        ZtVector3 mOffset;
        u8 mNo = 0;
        u8 mType = 0;
        u8 mAttr = 0;
        u8 mbConstraintJoint = 0; // carries a constraint or lies above one
        Constraint* mpConstraint = nullptr;
        ZtMatrix mWorldMat = ZtMatrix::identity();
        uModel* mpModel = nullptr;

        Joint* getParent() const;
        // Copies the four floats (x, y, z, w) into mQuat.
        const f32* setQuat(const f32 q[4]) {
            mQuat = {q[0], q[1], q[2], q[3]};
            return q;
        }
        // Stores the interface; on a created or active model it marks the
        // joint and its ancestors as constraint joints and sets the model's
        // has-constraints flag.
        void setConstraint(Constraint* constraint);
    };

    uModel();
    ~uModel() override;

    // Builds `count` joints: parents (array indexes, 255 none) and joint
    // numbers; the joint-number table follows.
    void setJoints(u32 count, const u8* parents, const u8* numbers);
    u32 getJointNum() const { return mJointNum; }
    Joint* getJointArray() { return mJoints.empty() ? nullptr : mJoints.data(); }
    // Array index of a joint number; 255 for none.
    u8 getJointIndex(u32 number) const { return mJointNoTable[number & 0xFF]; }
    // The joint of a number (low 8 bits), null for none.
    Joint* getJoint(u32 number);
    // World matrix of a joint number; -1 gives the model's own.
    virtual const ZtMatrix* getJointMatrix(s32 number);
    // Local rest matrices of the model resource by joint index; none when
    // the model has no resource.
    void setRestMatrices(const ZtMatrix* matrices) { mpRestLocal = matrices; }
    const ZtMatrix* getRestMatrices() const { return mpRestLocal; }

    // The procedural joint pass: lowers the waist by the tilt of the base
    // plane (at most mWaistAdjustSpeed a call), runs the solver of every
    // typed joint with the lowered local matrix, applies the rotation-inverse
    // blend to joints that ask for it and lowers joint 0 by the same amount.
    void calcProceduralJoints();

    // Procedural joint solvers, by joint type (see calcProceduralJoints).
    // Their joint work is the solvers' own; the model base runs none.
    virtual void calcJointType3(const f32* base, u8 jointNo, f32 sign, f32 second) {}
    virtual void calcJointType5(const f32* base, u8 jointNo, f32 sign, s32 flag1, s32 flag2) {}
    virtual void calcJointType7(const f32* base, u8 jointNo, f32 sign, f32 sign2, s32 flag) {}
    virtual void calcJointType11(const f32* base, u8 jointNo, f32 sign, f32 second) {}
    virtual void calcJointType13(const f32* base, u8 jointNo, f32 sign, f32 second) {}
    virtual void calcJointType15(const f32* base, u8 jointNo, f32 sign, s32 flag) {}
    virtual void calcJointType17(const f32* base, u8 jointNo, f32 sign, s32 flag1, s32 flag2) {}
    virtual void calcJointType42(const f32* base, u8 jointNo, f32 sign) {}
    virtual void calcLimbIK(const f32* base, u8 jointNo, u8 type) {}
    virtual void calcTwoBoneIK(const f32* base, u8 jointNo, u8 type) {}

    ZtMatrix mWorldMat = ZtMatrix::identity();
    // The model's local matrix (rotation and position, no scale).
    ZtMatrix mLocalMat = ZtMatrix::identity();
    u8 mbHasConstraints = 0;
    u8 mbProcJoint = 0;
    ZtVector4 mBasePlane{0.f, 1.f, 0.f, 0.f};
    f32 mWaistOffset = 0.f;
    ZtEaseCurve mWaistAdjustCurve{0.33333f, 0.66666f};
    f32 mWaistAdjustFactor = 0.f;
    f32 mWaistAdjustSpeed = 2.f;
    f32 mWaistAdjust = 0.f;
    f32 mHeelHeight = 0.f;
    u8 mAnkleAdjust = 1;
    u8 mFootAdjust = 1;
    f32 mRotInverseWeight = 1.f;

private:
    void blendRotationInverse(Joint& joint);

    u32 mJointNum = 0;
    std::vector<Joint> mJoints;
    u8 mJointNoTable[256];
    const ZtMatrix* mpRestLocal = nullptr;
};
