#pragma once
// Node groups, joint geometry groups and motion-sequence gates.
//
// cCollisionNodeGroup gathers registered nodes whose boxes touch into one
// cluster with one area box (the collider's node list files the areas in its
// group tree). cGeometryJointGroup is a node of joint geometry wrappers that
// follow one model, with free values, a free object, one unique id per entry
// and an optional gate. cMotionSequenceSupport is that gate: it switches the
// group from the sequence bits of one motion layer of the model.

#include "collision/node/cCollisionNode.h"
#include "framework/ZtArray.h"
#include "framework/ZtCollisionUtil.h"
#include "runtime/cUnitRef.h"

#include <cmath>
#include <limits>
#include <vector>

namespace nCollision {

// The frame counters compare whole frames: a frame outside the s32 range
// saturates (NaN reads as 0) instead of overflowing the conversion.
inline s32 truncFrame(f32 frame) {
    if (!(frame == frame)) return 0;
    if (frame >= 2147483648.f) return std::numeric_limits<s32>::max();
    if (frame <= -2147483648.f) return std::numeric_limits<s32>::min();
    return s32(frame);
}

class cCollisionNodeGroup : public ZtObject {
    ZT_OBJECT(cCollisionNodeGroup)

public:
    cCollisionNodeGroup();
    ~cCollisionNodeGroup() override = default;

    void registerProperties(ZtPropertyList* list) override;

    // Empty area, no members (the buffer is kept).
    void reset();
    // Takes the node when the group is empty or its box touches the area
    // (touching counts); the area grows to the union. False leaves the group
    // as it was.
    bool addNode(cCollisionNode* node);
    cCollisionNode* getNode(u32 i) const { return static_cast<cCollisionNode*>(mGroupNodeArray.get(i)); }
    u32 getNodeNum() const { return mGroupNodeArray.getLength(); }
    void setTreeLeaf(void* leaf) { mpTreeLeaf = leaf; }
    void* getTreeLeaf() const { return mpTreeLeaf; }
    const ZtAABB& getArea() const { return mAreaAABB; }

    ZtAABB mAreaAABB;
    ZtArray mGroupNodeArray;

private:
    void* mpTreeLeaf = nullptr;
};

class cMotionSequenceSupport : public ZtObject {
    ZT_OBJECT(cMotionSequenceSupport)

public:
    cMotionSequenceSupport() = default;
    void registerProperties(ZtPropertyList* list) override;

    // True while inactive; otherwise the rule: 1 equal, 2 any common bit,
    // 3 different, 4 no common bit, others true.
    bool evaluate() const;
    // Reads the layer's sequence bits since the previous update and
    // evaluates them; false for a model without the motion list or layer or
    // page numbers out of range.
    bool update(const cAttachModel* model);

    bool mFlgActive = true;
    u32 Rule = 2;
    u32 MotionListNo = 0;
    u32 SequencePageNo = 0;
    u32 mTargetSequenceBit = 0;
    u32 mNowSequenceBit = 0;
    u32 mTargetBeforeMotionNo = 0;
    f32 mTargetBeforeMotionFrame = 0.f;
};

class cGeometryJointGroup : public cCollisionNode {
    ZT_OBJECT(cGeometryJointGroup)

public:
    // Wrappers of class cGeometryJoint.
    cGeometryJointGroup();
    ~cGeometryJointGroup() override;

    void registerProperties(ZtPropertyList* list) override;
    // Drops a model whose unit has left the created and active states (or
    // is gone), runs the gate, then the node update.
    void update() override;
    void copy(const cObjectBase& src) override { copyGroup(src, false, true, true); }
    // Reactivation resets every swept sphere and refreshes the world copies.
    void setActive(bool active) override;
    void copyNode(const cObjectBase& src, bool keepEditDTI, bool copyGeometries) override {
        copyGroup(src, keepEditDTI, true, true);
    }
    // Wrapper i takes the group's model and a free object of the selected
    // class (kept when it is one already, deleted when none is selected).
    virtual void prepareGeometry(u32 i);
    // Nothing unless src is a joint group.
    virtual void copyGroup(const cObjectBase& src, bool copyGeometries, bool copyFree, bool copyFreeObject);

    // The model the wrappers follow; its unit (when it has one) is held
    // through a unit reference so that a deleted model is never read.
    void setModel(cAttachModel* model);
    cAttachModel* getModel() const { return mpModel; }

    ZtGeomConvex* getAttachGeometry(u32 i) const;
    ZtObject* getFreeObject(u32 i) const;

    void resizeUniqueID(u32 n);
    // Ignored past the count.
    void setUniqueID(u32 value, u32 i);
    // 0xFFFFFFFF past the count.
    u32 getUniqueID(u32 i) const;
    u32 getUniqueIDNum() const { return u32(mUniqueID.size()); }

    u32 Free0 = 0;
    u32 Free1 = 0;
    u32 Free2 = 0;
    u32 Free3 = 0;
    ZtObject* mpFreeObject = nullptr;
    u32 ID = 0xFFFFFFFFu;
    cMotionSequenceSupport* mpMotionSequenceSupport = nullptr;
    ZtCollisionUtil::ZtDtiObject mGeometryFreeObjectDTI;

private:
    cGeometryJoint* joint(u32 i) const { return ztCast<cGeometryJoint>(static_cast<ZtObject*>(getGeometry(i))); }
    bool modelAlive();

    cAttachModel* mpModel = nullptr;
    cUnitRef mModelUnit;
    bool mbModelHasUnit = false;
    std::vector<u32> mUniqueID;
};

} // namespace nCollision
