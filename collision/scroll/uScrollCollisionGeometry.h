#pragma once
// Scroll collision geometry unit: collision of a moving object made of
// simple convex shapes (sphere, capsule, box, oriented box, triangle)
// instead of a triangle mesh.
//
// Each shape sits in a cGeometryInfo element with its attribute block and
// an active flag, in the unit's local frame. One move matrix places the set
// in the world; the unit takes it from a reserved matrix that game code sets
// or, with auto sync, from an owner's position and rotation. The unit
// registers in the collision system's scroll-object registry, which calls
// its update once per frame and files it in its still or moving trees.

#include "collision/node/rGeometry2Node.h"
#include "collision/physics/units/uScrollCollision.h"
#include "collision/scroll/cScrCollisionMoveMatrix.h"
#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtArray.h"
#include "framework/ZtMatrix.h"
#include "framework/geometry/ZtGeomConvex.h"
#include "framework/geometry/ZtGeomRecords.h"
#include "runtime/cUnitRef.h"

#include <atomic>

namespace nSbcRegistry {
class SbcObject;
class SbcObjectRegisterInfo;
} // namespace nSbcRegistry

class uScrollCollisionGeometry : public uScrollCollision {
    ZT_OBJECT(uScrollCollisionGeometry)

public:
    static constexpr u32 ATTRIBUTE_NUM = 8;

    class cGeometryInfo : public ZtObject {
        ZT_OBJECT(cGeometryInfo)

    public:
        cGeometryInfo() : cGeometryInfo(nullptr, 0) {}
        cGeometryInfo(uScrollCollisionGeometry* owner, u32 index);
        ~cGeometryInfo() override;

        void registerProperties(ZtPropertyList* list) override;

        // A new shape of the kind around the current shape's bounding
        // sphere; kinds without a shape class here leave no shape.
        void setGeometryType(u32 type);
        u32 getGeometryType() const { return mpGeometry != nullptr ? mpGeometry->mType : 0; }
        void setGeometryFromShape(const ZtGeomConvex& shape);
        // Replaces the shape, deleting a different old one.
        void setGeometryObject(ZtGeomConvex* geometry);
        ZtGeomConvex* getGeometry() const { return mpGeometry; }
        bool getActive() const { return mbActive; }
        void setActive(bool active) { mbActive = active; }
        // The box from the shape (w 0); nothing without a shape.
        void updateBox();

        uScrollCollisionGeometry* mpOwner = nullptr;
        u32 mElementIndex = 0;
        ZtGeomConvex* mpGeometry = nullptr;
        ZtAABB mBox;
        // Attribute, UserAttr0-3 and three reserved words.
        u32 mAttributes[ATTRIBUTE_NUM] = {};
        bool mbActive = true;
    };

    // Auto sync reads a coordinate unit's position and rotation directly.
    // An owner of another class is read through a reader installed for its
    // class; without one auto sync finds nothing it can read.
    using OwnerPoseReader = bool (*)(ZtObject* owner, ZtVector3* position, ZtVector4* rotation);
    static void setOwnerPoseAccess(const ZtDTI* ownerClass, OwnerPoseReader reader);

    uScrollCollisionGeometry();
    ~uScrollCollisionGeometry() override;

    void registerProperties(ZtPropertyList* list) override;
    // Registers with the collision system's scroll-object registry.
    void init() override;
    // Unregisters and requests deletion (nothing with the fix bit).
    void kill() override;

    // The per-frame step, called by the registry.
    void update();
    // Unregisters the unit (a pending registration is cancelled).
    void unregister();

    void setReserveMatrix(const ZtMatrix& m, bool resetSet);
    void setMoveMatrixProperty(const ZtMatrix& m);
    u32 applyReserveMatrix();
    void resetMatrix();
    void getMoveMatrix(ZtMatrix* out) const;
    bool isMatrixSet() const { return mScrMatrix.isSet(); }
    bool isMatrixStop() const { return mScrMatrix.isStop(); }
    void setScrType(u32 type) { mFilter.mScrType = type; }
    u32 getScrType() const { return mFilter.mScrType; }
    void setStopSetControl(bool on) { mFlgStopSetControl = on; }
    void copyFilterFrom(const nCollision::cScrCommonFilter& other);
    void setAutoSync(bool on);
    bool getAutoSync() const { return mFlgAutoSync; }
    bool matches(u32 typeMask, u32 groupMask) const { return mFilter.isSelected(typeMask, groupMask); }

    // ---- Elements ----
    u32 getGeometryCount() const { return mColliderGeometryArray.getLength(); }
    // Null past the count.
    cGeometryInfo* getGeometryInfo(u32 i);
    const cGeometryInfo* getGeometryInfoConst(u32 i) const;
    ZtGeomConvex* getGeometry(u32 i);
    const ZtGeomConvex* getGeometryConst(u32 i) const;
    const ZtAABB* getGeometryBox(u32 i) const;
    const u32* getGeometryAttributes(u32 i) const;
    bool isGeometryActive(u32 i) const;
    void setGeometryActive(bool active, u32 i);
    cGeometryInfo* addGeometryInfo();
    void setGeometryCount(u32 n);
    cGeometryInfo* addGeometry(const ZtGeomConvex& shape, const u32 attributes[ATTRIBUTE_NUM]);
    cGeometryInfo* setGeometry(const ZtGeomConvex& shape, const u32 attributes[ATTRIBUTE_NUM], u32 i);
    static void setAttributes(cGeometryInfo* element, const u32 attributes[ATTRIBUTE_NUM]);
    // Takes the shapes of a geometry array, with the attribute blocks and
    // the filter its parameter add-ons carry; false without shapes.
    bool setupFromGeometry(const rGeometry2::cGeometryArray* array);

    // The box of the active shapes, carried to the world by the current
    // placement; a unit without an active shape files a point box at its
    // placement.
    void updateBounds();
    void autoSync();

    const ZtAABB& getBounds() const { return mBounds; }
    const nCollision::cScrCommonFilter& getFilter() const { return mFilter; }
    nCollision::cScrCommonFilter& getFilter() { return mFilter; }
    const nCollision::cScrCollisionMoveMatrix& getScrMatrix() const { return mScrMatrix; }
    nSbcRegistry::SbcObjectRegisterInfo* getRegisterInfo() const { return mpRegisterInfo; }
    // The registry the unit registers with; by default the collision
    // system's.
    void setRegistry(nSbcRegistry::SbcObject* registry) { mpRegistry = registry; }
    // The registry is going away: the unit drops its handle.
    void detachRegistry() {
        mpRegisterInfo = nullptr;
        mpRegistry = nullptr;
    }

    ZtObject* getOwner() const { return mOwner.get(); }
    void setOwner(ZtObject* owner) { mOwner.set(owner); }

    ZtObject* mpPlusData = nullptr;
    ZtArray mColliderGeometryArray;
    ZtMatrix mReserveMatrix = ZtMatrix::identity();
    bool mFlgReserveResetSet = true;
    bool mFlgReserveMatrixSet = false;
    bool mFlgAutoSync = false;
    bool mFlgAutoSyncEnableMove = false;
    bool mFlgAlwayUpdate = false;
    bool mFlgUpdateOnce = false;
    bool mFlgStopSet = true;
    bool mFlgEnableOwner = false;
    bool mFlgOwnerSyncReady = false;
    bool mFlgKillWithOwner = false;
    bool mFlgStopSetControl = false;

private:
    nSbcRegistry::SbcObject* registry() const;
    ZtObject* getOwnerProperty() const { return mOwner.get(); }
    void setOwnerProperty(ZtObject* owner) { mOwner.set(owner); }
    void getMoveMatrixProperty(ZtMatrix* out) const { getMoveMatrix(out); }
    void setMoveMatrixValue(const ZtMatrix& m) { setMoveMatrixProperty(m); }
    void resetMatrixEvent() { resetMatrix(); }

    // The owner is held through a unit reference: a deleted owner reads as
    // none instead of a dangling pointer.
    cUnitRef mOwner;
    nSbcRegistry::SbcObjectRegisterInfo* mpRegisterInfo = nullptr;
    nSbcRegistry::SbcObject* mpRegistry = nullptr;
    ZtAABB mBounds;
    nCollision::cScrCommonFilter mFilter;
    nCollision::cScrCollisionMoveMatrix mScrMatrix;
    ZtVector3* mpSyncPos = nullptr;
    ZtVector4* mpSyncRot = nullptr;
};
