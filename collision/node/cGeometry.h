#pragma once
// Collision geometry wrappers.
//
// A collision node holds its shapes through these wrappers. Each wrapper
// carries one convex shape, an active flag, whether it owns the shape, and
// the shape's cached box:
// - cGeometry: the plain wrapper;
// - cGeometryExpansion: adds an attribute mask, a user id and a user object
//   (the element class of the game's collision nodes);
// - cGeometryJoint: adds a world copy of the shape that follows a model or
//   its joints by an attach mode (cGeometryJointAttach.cpp).
// All of them, and the nodes, derive from cObjectBase, which gives them an
// active flag and a compact binary record form beside their property lists.
//
// No locks: a wrapper belongs to the node that holds it.

#include "collision/node/cAttachModel.h"
#include "framework/ZtObject.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomConvex.h"
#include "framework/geometry/ZtGeomRecords.h"

class ZtPropertyList;
class ZtStream;
class ZtStreamReader;
class ZtStreamWriter;

namespace nCollision {

class cObjectBase : public ZtObject {
    ZT_OBJECT(cObjectBase)

public:
    cObjectBase() = default;
    ~cObjectBase() override = default;
    cObjectBase(const cObjectBase&) = delete;
    cObjectBase& operator=(const cObjectBase&) = delete;

    void registerProperties(ZtPropertyList* list) override;

    // One byte: the active flag (a reader at its end gives 0). True.
    virtual bool read(ZtStreamReader& reader, ZtStream& stream);
    virtual bool write(ZtStreamWriter& writer, ZtStream& stream);
    virtual void update() {}
    virtual void copy(const cObjectBase& src) { Active = src.Active; }
    virtual bool isActive() const { return Active; }
    virtual void setActive(bool active) { Active = active; }

    bool Active = true;
};

class cGeometry : public cObjectBase {
    ZT_OBJECT(cGeometry)

public:
    cGeometry() = default;
    ~cGeometry() override;

    void registerProperties(ZtPropertyList* list) override;

    // Active byte, the shape's class id (0 none) and record, the 32 box bytes.
    // A class id that names no convex shape class is refused.
    bool read(ZtStreamReader& reader, ZtStream& stream) override;
    bool write(ZtStreamWriter& writer, ZtStream& stream) override;
    // When active: updateAABB.
    void update() override;
    // From a cGeometry or derived: active flag, the shape (an owned one is
    // duplicated, a borrowed one shared) and the box.
    void copy(const cObjectBase& src) override;

    // The box of the shape (w 0); nothing without a shape.
    virtual void updateAABB();
    virtual void onGeometryChanged() {}
    // Replaces the shape by a new owned shape of the kind around the old
    // shape's bounding sphere (origin and radius 50 without one).
    virtual void setGeometryType(u32 type);

    // Deletes an owned shape; no shape, not owned afterwards.
    void releaseGeometry();
    u32 getGeometryType() const { return Geometry != nullptr ? Geometry->mType : 0; }
    ZtGeomConvex* getGeometry() const { return Geometry; }
    // Null: no shape. copy false: borrows `shape`. copy true: an owned shape
    // of the same kind copies it, otherwise an owned duplicate is made.
    void setGeometry(ZtGeomConvex* shape, bool copy);

    // Both hold a shape and the boxes overlap (touching counts).
    bool overlapsAABB(const cGeometry& other) const;
    // Overlapping boxes and overlapping shapes.
    bool intersects(const cGeometry& other) const;
    // Overlapping boxes, then the first contact of both shapes moving by
    // `move` and `otherMove`.
    bool getContact(const cGeometry& other, const ZtVector3* move, const ZtVector3* otherMove,
                    ZtCollision::Contact* contact) const;

    ZtGeomConvex* Geometry = nullptr;
    bool LocalAllocate = false;
    ZtAABB GeometryAABB{ZtVector3(0, 0, 0), ZtVector3(0, 0, 0)};

protected:
    // A new shape of the source's class holding a copy of it; null when the
    // class makes no instances.
    static ZtGeomConvex* duplicate(const ZtGeomConvex* source);

private:
    ZtGeomConvex* getGeometryProperty() const { return Geometry; }
    void setGeometryProperty(ZtGeomConvex* shape);
};

class cGeometryExpansion : public cGeometry {
    ZT_OBJECT(cGeometryExpansion)

public:
    cGeometryExpansion() = default;
    ~cGeometryExpansion() override;

    void registerProperties(ZtPropertyList* list) override;

    // The cGeometry record, Attribute, UserID, AutoDelete and the user
    // object (class id, then a property document with tag 1).
    bool read(ZtStreamReader& reader, ZtStream& stream) override;
    bool write(ZtStreamWriter& writer, ZtStream& stream) override;
    // Also Attribute, UserID and the user object. The copy shares the user
    // object but never owns it: its AutoDelete becomes false.
    void copy(const cObjectBase& src) override;

    // Deletes an owned, different user object; stores p (AutoDelete kept).
    void setUserPtr(ZtObject* p);
    // Deletes an owned user object; none afterwards.
    void releaseUserPtr();

    u32 Attribute = 0xFFFFFFFFu;
    u32 UserID = 0xFFFFFFFFu;
    ZtObject* mpUserPtr = nullptr;
    bool AutoDelete = false;

private:
    // Display-only: the user object's address (full width).
    u64 getUserPtrAddr() const { return reinterpret_cast<uintptr_t>(mpUserPtr); }
};

class cGeometryJoint : public cGeometry {
    ZT_OBJECT(cGeometryJoint)

public:
    // Attach modes.
    enum : u8 {
        ATTACH_MODEL = 0,        // the model's own rotation and world position
        ATTACH_JOINT_OFFSET = 1, // moved by the joint's world position
        ATTACH_JOINT = 2,        // transformed by the joint's world matrix
        ATTACH_JOINT_POINT = 3,  // placed on the joint positions
        ATTACH_JOINT_SPAN = 4,   // a capsule spanning joint 0 to joint 1
    };
    // Joint numbers that stand for the model origin.
    static constexpr u32 JOINT_ORIGIN = 0xFFFFFFFFu;
    static constexpr u32 JOINT_ORIGIN_ALT = 0xFFFFFFFEu;

    cGeometryJoint() = default;
    ~cGeometryJoint() override;

    void registerProperties(ZtPropertyList* list) override;

    // When holding a shape and active: the world copy, then the box.
    void update() override;
    // From a cGeometryJoint: the shape, the world copy, attach mode, joint
    // numbers, scale flag, free object and model.
    void copy(const cObjectBase& src) override;
    // Refreshes the world copy at once when an inactive wrapper turns active.
    void setActive(bool active) override;
    // The box of the world shape.
    void updateAABB() override;
    // The world copy starts as a copy of the local shape.
    void onGeometryChanged() override;
    // A default shape of the kind (the geometry factory's).
    void setGeometryType(u32 type) override;
    virtual void copyAll(const cGeometryJoint& src, bool copyFree, bool copyFreeObject);

    // The world copy takes the world shape of the local one.
    void updateAttachGeometry();
    // Swept sphere: the world copy takes the world shape, its start set to
    // its end (no sweep after a jump).
    void resetSweptSphere();

    // ---- Attach arithmetic (cGeometryJointAttach.cpp) ----

    void setAttachModel(cAttachModel* model) { mpModel = model; }
    cAttachModel* getAttachModel() const { return mpModel; }
    // The attach matrix of the mode for a joint number.
    void getAttachMatrix(ZtMatrix* out, u32 jointNo) const;
    ZtVector4 getAttachScale() const;
    f32 getAttachScaleMax() const;

    void getWorldSphere(ZtSphere* out) const;
    void setWorldSphere(const ZtSphere& world);
    void getWorldCapsule(ZtCapsule* out) const;
    void setWorldCapsule(const ZtCapsule& world);
    void getWorldOBB(ZtOBB* out) const;
    void setWorldOBB(const ZtOBB& world);
    void getWorldCylinder(ZtCylinder* out) const;
    void setWorldCylinder(const ZtCylinder& world);
    void getWorldSweptSphere(ZtCapsule* out) const;
    void setWorldSweptSphere(const ZtCapsule& world);
    void getWorldSweptSphereEnd(ZtSphere* out) const;
    void setWorldSweptSphereEnd(const ZtSphere& world);
    // Centre of the world copy's bounding sphere (radius in w); zero
    // without a world copy.
    void getWorldCenter(ZtVector3* out) const;
    // Moves the world shape so that its centre lands on `target`.
    void setWorldCenter(const ZtVector3& target);

    u8 getAttachMode() const { return mAttachMode; }
    void setAttachMode(u8 mode) { mAttachMode = mode; }

    // What the shared attach arithmetic reads.
    static constexpr bool kJointModes = true;
    const cAttachModel* attachModel() const { return mpModel; }
    u32 jointNo(u32 i) const { return mJointNo[i & 1]; }
    bool scaleFlag() const { return mbScale; }

    ZtGeomConvex* mpAttachGeometry = nullptr;
    u8 mAttachMode = ATTACH_MODEL;
    u32 mJointNo[2] = {JOINT_ORIGIN, JOINT_ORIGIN};
    bool mbScale = true;
    u32 Free0 = 0;
    u32 Free1 = 0;
    u32 Free2 = 0;
    u32 Free3 = 0;
    ZtObject* mpFreeObject = nullptr;
    ZtVector3 mBeforeAttachPos0;
    cAttachModel* mpModel = nullptr;
    u32 mID = 0xFFFFFFFFu;

private:
    ZtGeomConvex* getGeometryProperty() const { return Geometry; }
    void setGeometryProperty(ZtGeomConvex* shape);
    u32 getType() const { return getGeometryType(); }
    void setType(u32 type) { setGeometryType(type); }
    // Deletes the world copy and makes a new one of the local shape's class
    // when that class differs or none exists; null without a local shape.
    ZtGeomConvex* ensureAttachGeometry();
};

} // namespace nCollision
