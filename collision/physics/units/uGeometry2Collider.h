#pragma once
// Geometry colliders: the shapes a geometry unit places on a model, as one
// collision node registered every frame with the collision system's
// collider, as an active node (its contacts are recorded here), a passive
// node (others can hit it) or both.
//
// Settings come from add-on objects of the collision-geometry resource: a
// cColliderNodeParam on the geometry array (type, roles, group, attribute,
// function id) and a cColliderGeometryParam per geometry (attribute).
//
// Contacts are kept per result buffer and per reporting thread slot
// (0-32): each report appends to the list of its own slot in the current
// buffer, so no two threads ever append to one list. The buffer entries are
// made in the node's refresh (before any report of the step) and the lists
// are emptied in the collider's own move, never while the collision system
// reports.

#include "collision/broadphase/cDynamicBVHCollision.h"
#include "collision/node/sCollisionNode.h"
#include "collision/physics/units/uGeometry2.h"
#include "collision/scroll/cOwnerSystem.h"
#include "framework/ZtArray.h"
#include "framework/ZtCollisionUtil.h"
#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"

// Node parameters: the add-on object of a geometry array.
class cColliderNodeParam : public nCollision::cAllocaterIntermediate {
    ZT_OBJECT(cColliderNodeParam)

public:
    cColliderNodeParam() = default;
    // Deletes the user object when it owns it.
    ~cColliderNodeParam() override;
    cColliderNodeParam(const cColliderNodeParam&) = delete;
    cColliderNodeParam& operator=(const cColliderNodeParam&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    bool getFlgUseActive() const { return mFlgUseActive; }
    void setFlgUseActive(bool on) { mFlgUseActive = on; }
    bool getFlgUsePassive() const { return mFlgUsePassive; }
    void setFlgUsePassive(bool on) { mFlgUsePassive = on; }
    bool getFlgUsePush() const { return mFlgUsePush; }
    void setFlgUsePush(bool on) { mFlgUsePush = on; }

    u32 mColliderType = 0xFFFFFFFFu;
    bool mFlgUseActive = false;
    bool mFlgUsePassive = true;
    // Both roles.
    bool mFlgUsePush = false;
    // 0xFFFFFFFF: the collider's own identity is the group.
    u32 mGroup = 0xFFFFFFFFu;
    u32 mAttribute = 0xFFFFFFFFu;
    u32 mActiveUseFunctionID = 1;
    ZtObject* mpUserDataPtr = nullptr;
    bool mFlgAutoDeleteUserDataPtr = false;

private:
    u16 getVer() const { return 1; }
    void setVer(u16) {}
};

// Geometry parameters: the add-on object of one geometry.
class cColliderGeometryParam : public nCollision::cAllocaterIntermediate {
    ZT_OBJECT(cColliderGeometryParam)

public:
    cColliderGeometryParam() = default;
    void registerProperties(ZtPropertyList* list) override;

    u32 mAttribute = 0xFFFFFFFFu;

private:
    u16 getVer() const { return 1; }
    void setVer(u16) {}
};

class uGeometry2Collider : public uGeometry2Base {
    ZT_OBJECT(uGeometry2Collider)

public:
    static constexpr u32 SLOT_NUM = 33;

    // One recorded contact of the active node.
    class cContactInfo : public ZtObject {
        ZT_OBJECT(cContactInfo)

    public:
        cContactInfo() = default;
        void registerProperties(ZtPropertyList* list) override;

        nCollision::cCollisionNodeObject* mpHitActiveNode = nullptr;
        nCollision::cCollisionNodeObject* mpHitPassiveNode = nullptr;
        u32 mHitActiveNodeGeometryIndex = 0xFFFFFFFFu;
        u32 mHitPassiveNodeGeometryIndex = 0xFFFFFFFFu;
        ZtVector3 pos;
        ZtVector3 normal;
        f32 distance = 0.f;
        f32 toi = 0.f;
        bool bFind = false;
    };

    // The user object of a node geometry: the geometry and its parameters.
    class cNodeGeometryInfo : public ZtObject {
        ZT_OBJECT(cNodeGeometryInfo)

    public:
        cNodeGeometryInfo() = default;
        void registerProperties(ZtPropertyList* list) override;

        nCollision::cGeometry* mpRegistGeometry = nullptr;
        cColliderGeometryParam* mpRegistGeometryParam = nullptr;
    };

    uGeometry2Collider();
    ~uGeometry2Collider() override;

    void registerProperties(ZtPropertyList* list) override;
    // Dies with its owner; empties its contact lists (active role); then,
    // while the geometry unit lives and is active, registers the node.
    void move() override;
    void draw(cDraw*) override {}

    // The owner unit; the collider is killed once it is gone.
    void setOwner(cUnit* owner);
    cUnit* getOwner() const;
    // Stores the geometry unit and builds the node from it.
    void setAttachGeometry(uGeometry2* unit);
    uGeometry2* getAttachGeometry() const;

    // Node parameters with the active (or both) role set; else the forced
    // flag.
    bool useActive() const;
    bool usePassive() const;
    u32 getType() const;
    u32 getActiveUseFunctionID() const;

    // Makes the node from the geometry unit's shapes and add-on objects.
    void buildNode();
    // The preparation callback: makes sure the contact lists of the
    // collider's current result buffer exist.
    void prepareHitLists();
    // Deletes every recorded contact of every buffer.
    void clearHitLists();
    // The contact callback of the active registration: an event 0 contact is
    // recorded in the list of the current buffer and the calling thread's
    // slot.
    void onContact(u32 event, nCollision::cCollisionNodeObject* node, nCollision::cCollisionNodeObject* other,
                   ZtCollision::Contact* contact, u32 user, u32, u32 i, u32 j, u32);

    // The contact list of buffer b and slot s; null when it does not exist.
    ZtCollisionUtil::ZtArrayEx* getHitList(u32 buffer, u32 slot) const;
    u32 getHitBufferNum() const { return mHitNodeArrayArray.getLength(); }
    sCollision::Node& getNode() { return mColliderNode; }
    const sCollision::Node& getNode() const { return mColliderNode; }
    cColliderNodeParam* getRegistNodeParam() const { return mpRegistNodeParam; }

    bool mFlgForceRegistActive = false;
    bool mFlgForceRegistPassive = false;
    // Use mDefaultType even when node parameters exist.
    bool mFlgUseResourceType = false;
    u32 mDefaultType = 0xFFFFFFFFu;
    bool mFlgUseResourceAttribute = false;
    u32 mDefaultAttribute = 0xFFFFFFFFu;
    // Use mDefaultActiveUseFunctionID even when node parameters exist.
    bool mFlgUseResourceActiveUseFunctionID = false;
    u32 mDefaultActiveUseFunctionID = 1;

private:
    ZtObject* getOwnerProperty() const { return getOwner(); }
    void setOwnerProperty(ZtObject* owner);
    ZtObject* getAttachProperty() const;
    void setAttachProperty(ZtObject* unit);
    // The owner was set and is gone or no longer created or active.
    bool ownerLost() const;

    // Owner and geometry unit through self-clearing references: a deleted
    // unit is never read.
    cUnitRef mOwner;
    bool mbOwnerSet = false;
    cUnitRef mAttachGeometry;
    bool mbAttachSet = false;
    sCollision::Node mColliderNode;
    cColliderNodeParam* mpRegistNodeParam = nullptr;
    // Per result buffer: an owning array of 33 owning contact lists.
    ZtArray mHitNodeArrayArray;
};

// One geometry collider per member of a geometry group unit.
class uGeometry2GroupCollider : public uGeometry2Base {
    ZT_OBJECT(uGeometry2GroupCollider)

public:
    // The group unit's members, read through an access: by default the
    // geometry group unit's (uGeometry2Group). Another access serves group
    // classes of its own; an access without a class puts the default back.
    struct GroupAccess {
        const ZtDTI* groupClass = nullptr;
        u32 (*getMemberNum)(uGeometry2Base* group) = nullptr;
        uGeometry2* (*getMember)(uGeometry2Base* group, u32 i) = nullptr;
    };
    static void setGroupAccess(const GroupAccess& access);

    uGeometry2GroupCollider();
    ~uGeometry2GroupCollider() override;

    void registerProperties(ZtPropertyList* list) override;
    // Dies with its owner; otherwise moves the member colliders in order.
    void move() override;
    void draw(cDraw* list) override;

    void setOwner(cUnit* owner) { mOwnerSystem.setOwner(owner); }
    // Stores a different group unit (one of the installed group class, or
    // null), rebuilds and hands the owner to every member collider.
    void setGeometryGroupUnit(uGeometry2Base* group);
    uGeometry2Base* getGeometryGroupUnit() const { return mpGeometryGroupUnit; }
    // One collider per member, each attached to its member.
    void rebuild();

    u32 getColliderNum() const { return mNodeArray.getLength(); }
    uGeometry2Collider* getCollider(u32 i) const { return static_cast<uGeometry2Collider*>(mNodeArray.get(i)); }

    bool mFlgRegistCollider = true;

private:
    ZtObject* getGroupProperty() const { return mpGeometryGroupUnit; }
    void setGroupProperty(ZtObject* group);
    u32 memberNum() const;
    uGeometry2* member(u32 i) const;

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    uGeometry2Base* mpGeometryGroupUnit = nullptr;
    ZtCollisionUtil::ZtArrayEx mNodeArray;
};
