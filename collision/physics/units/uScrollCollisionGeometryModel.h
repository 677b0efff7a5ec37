#pragma once
// Primitive collision geometry on a model's joints as scroll collision.
//
// uScrollCollisionGeometryModel takes one collision-geometry resource ("geo2"),
// builds a geometry unit that places its shapes on the owner model's joints
// and a scroll collision unit that carries the same shapes, and copies the
// placed shapes into the scroll unit every frame.
// uScrollCollisionGeometryGroupModel does the same for a group resource
// ("geog"): one group unit and one model per resource of the group.

#include "collision/physics/units/uScrollCollision.h"
#include "framework/ZtCollisionUtil.h"
#include "runtime/cUnitRef.h"

class rGeometry2;
class rGeometry2Group;
class uGeometry2;
class uGeometry2Group;
class uScrollCollisionGeometry;
class uScrollCollisionGeometryGroupModel;

class uScrollCollisionGeometryModel : public uScrollCollision {
    ZT_OBJECT(uScrollCollisionGeometryModel)

public:
    uScrollCollisionGeometryModel();
    ~uScrollCollisionGeometryModel() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    void move() override;
    void moveMiddle() override;

    bool setResource(rGeometry2* resource);
    rGeometry2* getResource() const { return mpResource; }
    // Ignored for null, or when the owner does not move in an earlier line.
    void setOwner(cUnit* owner);
    cUnit* getOwner() const { return static_cast<cUnit*>(mOwner.get()); }
    // A model made by a group: the group's geometry unit, the group's owner.
    void attachFromGroup(cUnit* owner, uScrollCollisionGeometryGroupModel* group, uGeometry2* geometry);
    void build();

    uGeometry2* getGeometryUnit() const { return mpGeometryUnit; }
    uScrollCollisionGeometry* getScrollUnit() const;
    bool isFromGroup() const { return mFlgFromGroup; }
    bool isOwnerBound() const { return mFlgOwnerBound; }

private:
    bool getGeometryActive() const;
    void setGeometryActive(bool on);
    bool getScrollDraw() const;
    void setScrollDraw(bool on);
    u32 getInfoNum() const;
    void setInfoNum(u32) {}
    rGeometry2* getResourceP() const { return mpResource; }
    void setResourceP(rGeometry2* r) { setResource(r); }
    cUnit* getOwnerP() const { return getOwner(); }
    void setOwnerP(cUnit* owner) { setOwner(owner); }
    void deleteGeometryUnit();

    rGeometry2* mpResource = nullptr;
    uGeometry2* mpGeometryUnit = nullptr;
    // Owned by the unit manager once added; read through a reference that
    // drops it when it dies.
    cUnitRef mScrollUnit;
    ZtObject* mpScrollUnitP = nullptr; // the stored reference ("??SCR????")
    bool mFlgOwnerBound = false;
    cUnitRef mOwner;
    uScrollCollisionGeometryGroupModel* mpGroupModel = nullptr;
    bool mFlgFromGroup = false;
};

class uScrollCollisionGeometryGroupModel : public uScrollCollision {
    ZT_OBJECT(uScrollCollisionGeometryGroupModel)

public:
    uScrollCollisionGeometryGroupModel();
    ~uScrollCollisionGeometryGroupModel() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    void move() override;
    void moveAfter() override;
    void moveMiddle() override;

    bool setResource(rGeometry2Group* resource);
    rGeometry2Group* getResource() const { return mpResource; }
    void setOwner(cUnit* owner);
    cUnit* getOwner() const { return static_cast<cUnit*>(mOwner.get()); }
    void build();

    uGeometry2Group* getGroupUnit() const { return mpGroupUnit; }
    u32 getModelNum() const { return mModels.getLength(); }
    uScrollCollisionGeometryModel* getModel(u32 i) const;

private:
    bool hasMembers() const;
    rGeometry2Group* getResourceP() const { return mpResource; }
    void setResourceP(rGeometry2Group* r) { setResource(r); }
    cUnit* getOwnerP() const { return getOwner(); }
    void setOwnerP(cUnit* owner) { setOwner(owner); }
    void clearModels();

    rGeometry2Group* mpResource = nullptr;
    uGeometry2Group* mpGroupUnit = nullptr;
    ZtCollisionUtil::ZtArrayEx mModels;
    bool mFlgOwnerBound = false;
    cUnitRef mOwner;
};
