#pragma once
// A geometry group unit: one geometry unit per collision-geometry resource
// of a group resource ("geog"), all on one owner model. Many members are
// moved on the job threads, and the group's move returns once they all
// have moved.

#include "collision/physics/units/uGeometry2.h"
#include "framework/ZtCollisionUtil.h"
#include "framework/ZtDtiSelecter.h"

class rGeometry2Group;

class uGeometry2Group : public uGeometry2Base {
    ZT_OBJECT(uGeometry2Group)

public:
    uGeometry2Group();
    ~uGeometry2Group() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    // Dies with its owner; otherwise moves every member (on the job threads
    // when there are more than parallelThreshold and parallelMove is set).
    void move() override;
    void moveAfter() override;
    void moveMiddle() override;
    void draw(cDraw* list) override;

    // A null owner keeps the one there is; every member takes the owner.
    void setOwner(ZtObject* owner);
    ZtObject* getOwner() const { return mOwnerSystem.getOwner(); }
    bool setResource(rGeometry2Group* resource);
    rGeometry2Group* getResource() const { return mpResource; }
    // Makes the members again from the current resource.
    virtual void rebuild();

    u32 getMemberNum() const { return mGeometryGroupArray.getLength(); }
    // Null past the members.
    uGeometry2* getMember(u32 i) const;
    // The handle the last parallel move got for member i (0: moved at once).
    u64 getJobHandle(u32 i) const { return i < mJobHandleNum ? mpJobHandles[i] : 0; }

    bool parallelMove = true;
    u32 parallelThreshold = 10;

private:
    static void moveMemberJob(void* member, u32);
    void freeJobHandles();
    void setDispAll(bool on);
    void dispOn() { setDispAll(true); }
    void dispOff() { setDispAll(false); }
    void rebuildEvent() { rebuild(); }
    rGeometry2Group* getResourceP() const { return mpResource; }
    void setResourceP(rGeometry2Group* r) { setResource(r); }

    nCollisionUtil::cOwnerSystem mOwnerSystem;
    ZtCollisionUtil::ZtArrayEx mGeometryGroupArray;
    rGeometry2Group* mpResource = nullptr;
    u64* mpJobHandles = nullptr;
    u32 mJobHandleNum = 0;
    ZtCollisionUtil::ZtDtiSelecter mMemberClass;
};
