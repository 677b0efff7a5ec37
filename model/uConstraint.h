#pragma once
// Constraint base.
//
// A constraint rewrites a joint of a model right after the model computed
// that joint's world matrix. Several constraints on one joint form a doubly
// linked chain in ascending priority; the joint holds the interface record
// embedded in the chain's head, and the record runs every member's calc in
// order. The unit's own move only advances the blend weight and notices a
// dead model.

#include "model/uModel.h"

class cResource;

class uConstraint : public cUnit {
    ZT_OBJECT(uConstraint)

public:
    // Most constraints one joint can hold.
    static constexpr u32 CHAIN_MAX = 32;

    // The record a joint holds: runs the chain from its owner on.
    class cConstraint : public uModel::Constraint {
        ZT_OBJECT(cConstraint)

    public:
        cConstraint() = default;
        explicit cConstraint(uConstraint* parent) : mpParent(parent) {}
        void registerProperties(ZtPropertyList* list) override;
        void apply(uModel::Joint* joint, uModel* model) override;
        u32 getRefJointNum() override;
        uModel::Joint* getRefJoint(u32 index) override;
        ZtObject* getOwner() override;
        uModel::Constraint* getNext() override;
        uModel::Constraint* getPrev() override;
        // The chain's units from this record's unit on, each through its record.
        u32 getChainNum() override;
        uModel::Constraint* getChainLink(u32 index) override;
        // Every unit of the chain drops its joint and its links.
        void releaseJoint() override;

        uConstraint* mpParent = nullptr;
    };

    uConstraint();
    // Leaves the chain first, so no joint or neighbour keeps a pointer to it.
    ~uConstraint() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override;
    void move() override;
    void kill() override;

    virtual void hook0(void*) {}
    virtual void setEnable(bool on) { mEnable = on; }
    virtual u32 getRefJointNum() { return 0; }
    virtual uModel::Joint* getRefJoint(u32) { return nullptr; }
    virtual void setPriority(u32 pri);
    virtual void calc(uModel::Joint* joint, uModel* model) = 0;
    virtual void update() {}
    virtual void remove() {}
    virtual void setResource(cResource* resource);
    virtual cResource* getResource() = 0;
    virtual uModel* getModel() { return mpModel; }
    virtual void setModel(uModel* model);
    virtual void setModelAndUpdate(uModel* model);
    virtual void setJoints(uModel::Joint* joints, u32 num) {}
    virtual void hook1(void*) {}

    // Hangs this constraint on the joint's chain; false for a null joint,
    // when it already sits in that chain, or when the chain is full.
    bool attachJoint(uModel::Joint* joint);
    bool attachJoint(uModel* model, u32 jointNo);
    // Takes it out of its chain; false when it was not attached.
    bool unlink();
    bool unlink(uModel*, u32) { return unlink(); }
    // Re-orders the chain by ascending priority.
    void sortChain();

    static bool isValidJointNo(uModel* model, u32 jointNo);
    // a · b keeping b's row scales: a zero-length row of b is used unnormalised.
    static void multiplyKeepScale(ZtMatrix* out, const ZtMatrix& a, const ZtMatrix& b);
    static ZtMatrix* getRestLocalMatrix(ZtMatrix* out, uModel* model, u8 jointNo);
    ZtMatrix* getRestWorldMatrix(ZtMatrix* out, uModel* model, u32 jointNo);
    // Axis codes 1 X, 2 Y, 3 Z; +4 negates the vector.
    static void makeLookAtMatrix(ZtMatrix* out, u32 aimAxis, u32 upAxis, const ZtVector4& aim, const ZtVector4& up,
                                 const ZtVector4& pos);

    cConstraint* getRecord() { return &mRecord; }
    uConstraint* getPrevCns() const { return mpPrevCns; }
    uConstraint* getNextCns() const { return mpNextCns; }
    uModel::Joint* getParentJoint() const { return mpParentJnt; }
    s32 getChainIndex() const { return mChainIndex; }
    u32 getPriority() const { return mPri; }

    f32 mBlendWeight = 1.f;
    u32 mID = 0;
    f32 mBlendSpeed = 0.02f;
    f32 mBlend = 1.f;
    u8 mBlendImmediate = 0;
    bool mEnable = true;

protected:
    cConstraint mRecord{this};
    uConstraint* mpPrevCns = nullptr;
    uConstraint* mpNextCns = nullptr;
    uModel::Joint* mpParentJnt = nullptr;
    s32 mChainIndex = -1;
    u32 mPri = 1000;
    uModel* mpModel = nullptr;

private:
    void updateEvent() { update(); }
    void removeEvent() { remove(); }
    u32 getPriorityValue() const { return mPri; }
    void setPriorityValue(u32 pri) { setPriority(pri); }
    uModel* getModelValue() { return getModel(); }
    void setModelValue(uModel* model) { setModelAndUpdate(model); }
};
