#pragma once
// Geometry units: one collision-geometry resource placed on one owner model.
//
// The unit keeps a working copy of the resource's geometry array, attached
// to the owner, and places every shape on the owner's joints each frame; it
// dies with its owner.

#include "collision/node/cModelAttach.h"
#include "collision/node/rGeometry2Node.h"
#include "collision/scroll/cOwnerSystem.h"
#include "runtime/cUnit.h"

class uGeometry2Base : public cUnit {
    ZT_OBJECT(uGeometry2Base)

public:
    uGeometry2Base() = default;
};

class uGeometry2 : public uGeometry2Base {
    ZT_OBJECT(uGeometry2)

public:
    // A coordinate or model owner is read directly. Owners of one other
    // class can be seen as an attach model through a view installed here.
    using AttachView = nCollision::cAttachModel* (*)(ZtObject* owner);
    static void setAttachViewAccess(const ZtDTI* ownerClass, AttachView view);

    uGeometry2();
    ~uGeometry2() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    // While the owner lives the shapes follow it; otherwise the unit dies.
    void move() override;

    // A null owner keeps the one there is.
    void setOwner(ZtObject* owner);
    ZtObject* getOwner() const { return mOwnerSystem.getOwner(); }
    // Releases the old resource (unless a group holds it), takes the new
    // one and rebuilds.
    bool setResource(rGeometry2* resource);
    rGeometry2* getResource() const { return mpRGeometry2; }
    virtual void rebuild();

    u32 getGeometryNum() const { return mGeometryArray.getGeometryNum(); }
    ZtObject* getGroupAddon() const { return mGeometryArray.mpAddonObject; }
    ZtGeomConvex* getGeometryAttach(u32 i) const { return mGeometryArray.getAttachGeometry(i); }
    ZtObject* getGeometryAddon(u32 i) const { return mGeometryArray.getAddonObject(i); }
    rGeometry2::cGeometryArray& getGeometryArray() { return mGeometryArray; }
    // The group unit that made this unit ("Parent"); null for a unit of its own.
    ZtObject* getGroupUnit() const { return mpGeometryGroupUnit; }
    void setGroupUnit(ZtObject* group) { mpGeometryGroupUnit = group; }
    bool isActive() const { return mGeometryArray.isActive(); }

private:
    nCollision::cAttachModel* attachView();
    bool getActive() const { return mGeometryArray.isActive(); }
    void setActive(bool on) { mGeometryArray.setActive(on); }
    bool getDisp() const { return false; }
    void setDisp(bool) {}
    u32 getNum() const { return getGeometryNum(); }
    void setNum(u32) {}
    rGeometry2* getResourceProperty() const { return mpRGeometry2; }
    void setResourceProperty(rGeometry2* r) { setResource(r); }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    rGeometry2::cGeometryArray mGeometryArray;
    nCollision::cModelAttach mModelView;
    rGeometry2* mpRGeometry2 = nullptr;
    ZtObject* mpGeometryGroupUnit = nullptr;
};
