#pragma once
// A unit that takes one joint-bound geometry group out of a "geo3"
// resource, keeps a working copy of it on an attach model's joints and
// optionally mirrors the placed shapes into a collision node that other
// code can hit-test.

#include "collision/node/cCollisionNodeGroup.h"
#include "collision/node/cModelAttach.h"
#include "runtime/cUnit.h"

class rGeometry3;

class uGeometry3 : public cUnit {
    ZT_OBJECT(uGeometry3)

public:
    static constexpr u32 NONE = 0xFFFFFFFFu;

    uGeometry3();
    ~uGeometry3() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    // Places the copy on the attach model, then mirrors it into the node.
    void move() override;
    const char* getName() override { return "uGeometry3"; }

    void setResource(rGeometry3* resource);
    rGeometry3* getResource() const { return mpRGeometry; }
    // Refused (nothing changes) when the resource holds no such group.
    void setUseGroupID(u32 id);
    void setUseGroupIndex(u32 index);
    u32 getUseGroupID() const { return mUseGroupID; }
    u32 getUseGroupIndex() const { return mUseGroupIndex; }
    // Copies the chosen group into the working copy; the attach model stays.
    void restoreGeometry();
    // Mirrors the working copy's placed shapes into `node`.
    void syncColliderNode(nCollision::cCollisionNode* node);

    // The unit (a coordinate unit or model) the geometry follows.
    void setAttachModel(ZtObject* unit);
    ZtObject* getAttachModel() const;

    nCollision::cGeometryJointGroup& getGeometryGroup() { return mGeometryGroup; }
    // Takes the node (owned; deleted with the unit or when replaced).
    void setColliderNode(nCollision::cCollisionNode* node);
    nCollision::cCollisionNode* getColliderNode() const { return mpColliderNode; }

    bool mFlgUseGroupID = true;
    // What the node's user pointers receive: 0 the geometries and the group,
    // 2 their free objects, others nothing.
    u32 mUserPtrUseMode = 0;

private:
    rGeometry3* getResourceP() const { return mpRGeometry; }
    void setResourceP(rGeometry3* r) { setResource(r); }

    rGeometry3* mpRGeometry = nullptr;
    nCollision::cGeometryJointGroup mGeometryGroup;
    nCollision::cModelAttach mModelView;
    nCollision::cCollisionNode* mpColliderNode = nullptr;
    u32 mUseGroupID = NONE;
    u32 mUseGroupIndex = NONE;
};
