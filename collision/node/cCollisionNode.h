#pragma once
// Collision nodes: the unit-side handle of the dynamic collision.
//
// A node is a list of geometry wrappers of one class (EditDTI), the box
// around all of them and, for game nodes (cCollisionNodeObject), an owner, a
// group, an attribute mask and user data. The collider registers nodes each
// step, pairs the asking nodes with the others and calls the listeners back
// through checkNode.
//
// No locks: a node is refreshed by the thread that runs its collider step;
// checkNode only reads the other node.

#include "collision/node/cGeometry.h"
#include "framework/ZtCollisionUtil.h"

namespace nCollision {

class cCollisionNodeObject;

class cCollisionNode : public cObjectBase {
    ZT_OBJECT(cCollisionNode)

public:
    // Through the type record: wrappers of class cGeometry.
    cCollisionNode();
    // Wrappers of `editDTI`; a class that is not a geometry wrapper leaves
    // the node without one (every add is refused).
    explicit cCollisionNode(const ZtDTI* editDTI);
    ~cCollisionNode() override;

    void registerProperties(ZtPropertyList* list) override;

    // Active byte, the wrapper count, per slot a present byte and the
    // wrapper's record, the 32 box bytes. A count larger than the bytes left
    // could hold is refused.
    bool read(ZtStreamReader& reader, ZtStream& stream) override;
    bool write(ZtStreamWriter& writer, ZtStream& stream) override;
    // When active: every wrapper updates and the box becomes their union.
    void update() override;
    void copy(const cObjectBase& src) override { copyNode(src, false, true); }

    virtual void copyNode(const cObjectBase& src, bool keepEditDTI, bool copyGeometries);
    virtual void clearMark() { mbMark = false; }
    virtual void notify() {}
    // -1 without a wrapper class or when no wrapper can be made.
    virtual s32 addGeometry(ZtGeomConvex* shape, bool copy);
    virtual s32 setGeometryAt(ZtGeomConvex* shape, u32 index, bool copy);
    virtual s32 insertGeometry(ZtGeomConvex* shape, u32 index, bool copy);
    virtual ZtGeomConvex* getShape(u32 index) const;
    virtual bool removeGeometry(u32 index, bool compact);
    virtual void clearGeometries();

    cGeometry* getGeometry(u32 index) const { return static_cast<cGeometry*>(GeometryArray.get(index)); }
    u32 getGeometryNum() const { return GeometryArray.getLength(); }
    const ZtAABB& getBoundingAABB() const { return BoundingAABB; }
    const char* getEditDTIName() const { return EditDTI != nullptr ? EditDTI->getName() : "NoRegist"; }
    const ZtDTI* getEditDTI() const { return EditDTI; }
    // False when the mark is set; otherwise sets it when `set` and true.
    bool testAndMark(bool set);
    bool isGeometryActive(u32 index) const;
    bool setGeometryActive(bool active, u32 index);
    // The box becomes the union of every wrapper's box (no active test);
    // an empty node keeps the inverted empty box.
    void updateBounds();

    bool overlapsBounds(const cCollisionNode& other) const;

protected:
    // A new wrapper of the node's class; null when none can be made.
    cGeometry* newWrapper() const;
    // Puts `wrapper` into the first empty slot or appends it; its index.
    u32 place(cGeometry* wrapper);
    static bool isGeometryClass(const ZtDTI* record);

public:
    const ZtDTI* EditDTI = nullptr;
    ZtCollisionUtil::ZtArrayEx GeometryArray;
    ZtAABB BoundingAABB{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1)};
    u32 mExtra = 0x00FF00FFu;
    bool mbMark = false;
};

class cCollisionNodeObject : public cCollisionNode {
    ZT_OBJECT(cCollisionNodeObject)

public:
    using OwnerCallback = void (ZtObject::*)();
    // Listener signatures of checkNode; a listener's own member functions are
    // passed through a static_cast to these types.
    using HitMethod = void (ZtObject::*)(cCollisionNodeObject* self, cCollisionNodeObject* other, u32 i, u32 j,
                                         ZtCollision::Contact* contact, void* user);
    using PairFilter = bool (ZtObject::*)(cCollisionNodeObject* self, cCollisionNodeObject* other, u32 i, u32 j,
                                          void* user);
    using PreFilter = bool (*)(cCollisionNodeObject* self, cCollisionNodeObject* other, void* user);

    struct CheckResult {
        bool mbGroup = false;
        bool mbAttribute = false;
        bool mbBounds = false;
        u16 mTests = 0;
        u16 mHits = 0;
    };

    cCollisionNodeObject();
    ~cCollisionNodeObject() override;

    void registerProperties(ZtPropertyList* list) override;
    bool read(ZtStreamReader& reader, ZtStream& stream) override;
    bool write(ZtStreamWriter& writer, ZtStream& stream) override;
    // Nodes and wrappers copied; user objects are shared, never owned by
    // the copy.
    void copy(const cObjectBase& src) override;
    // Sets the mark; the owner callback runs once between two clearMark.
    void notify() override;
    using cCollisionNode::addGeometry;
    using cCollisionNode::setGeometryAt;

    s32 addGeometry(ZtGeomConvex* shape, u32 attribute, u32 userID, ZtObject* userPtr, bool copy, bool autoDelete);
    s32 setGeometryAt(ZtGeomConvex* shape, u32 index, u32 attribute, u32 userID, ZtObject* userPtr, bool copy,
                      bool autoDelete);
    u32 getAttribute(u32 index) const;
    u32 getUserID(u32 index) const;
    ZtObject* getUserPtr(u32 index) const;
    bool getAutoDelete(u32 index) const;
    void setUserData(ZtObject* p);
    void setOwner(ZtObject* owner, OwnerCallback callback) {
        Owner = owner;
        mOwnerCallback = callback;
    }

    // Tests this node's active wrappers against the other's and reports each
    // hit to the listener. Kinds: 0 overlap, 1 contact, 2 extended contact,
    // 3 this node swept by its movement, 4 both swept.
    CheckResult& checkNode(CheckResult& result, const cCollisionNodeObject& other, u32 kind, ZtObject* listener,
                           HitMethod hitMethod, PreFilter prefilter, PairFilter pairFilter, void* user);

    ZtObject* Owner = nullptr;
    OwnerCallback mOwnerCallback = nullptr;
    // Nodes of one group are never tested against each other. Wide enough
    // to hold an address.
    uintptr_t Group = ~uintptr_t(0);
    u32 Attribute = 0xFFFFFFFFu;
    ZtVector3 mMovement;
    u32 mUserValue = 0;
    ZtObject* mpUserDataPtr = nullptr;
    bool AutoDelete = false;

private:
    cGeometryExpansion* expansionAt(u32 index) const {
        return ztCast<cGeometryExpansion>(static_cast<ZtObject*>(getGeometry(index)));
    }
    void assign(u32 index, u32 attribute, u32 userID, ZtObject* userPtr, bool autoDelete);
    void releaseUserData();
    bool hasSetup() const { return mOwnerCallback != nullptr; }
    u64 getUserDataAddr() const { return reinterpret_cast<uintptr_t>(mpUserDataPtr); }
    u32 getGroupLow() const { return u32(Group); }
    void setGroupLow(u32 g) { Group = g; }
};

} // namespace nCollision
