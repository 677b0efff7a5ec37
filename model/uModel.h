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

    ZtMatrix mWorldMat = ZtMatrix::identity();
    u8 mbHasConstraints = 0;

private:
    u32 mJointNum = 0;
    std::vector<Joint> mJoints;
    u8 mJointNoTable[256];
    const ZtMatrix* mpRestLocal = nullptr;
};
