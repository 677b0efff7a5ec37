#pragma once
// A collision mesh that follows a unit: the mesh is registered with the
// collision system, and every frame the unit compares its owner's (or one
// of the owner's joints') transform with the one it sent last and queues a
// move of the mesh, of one part or of the parts with one id when it
// changed. It mirrors the owner's moving state into the mesh's active flag
// and dies with its owner.

#include "collision/physics/units/uScrollCollision.h"
#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "model/uModel.h"
#include "runtime/cUnitRef.h"

class rCollision;

class uScrollCollisionSbc : public uScrollCollision {
    ZT_OBJECT(uScrollCollisionSbc)

public:
    static constexpr u32 NONE = 0xFFFFFFFFu;

    // What the unit asks of the collision system, by registration handle.
    // Every call with a handle that names no registration does nothing (or
    // answers 0, false, null). The default forwards to sCollision; a test
    // installs one of its own to see what the unit sends.
    class Port {
    public:
        enum Target : u32 { WHOLE = 0, PART_INDEX = 1, PARTS_BY_ID = 2 };
        virtual ~Port() = default;
        virtual u32 regist(rCollision* mesh, u32 type, u8 bank) = 0;
        virtual void unregist(u32 handle) = 0;
        virtual rCollision* getResource(u32 handle) = 0;
        virtual u32 getType(u32 handle) = 0;
        virtual void setType(u32 handle, u32 type) = 0;
        virtual u32 getGroup(u32 handle) = 0;
        virtual void setGroup(u32 handle, u32 group) = 0;
        virtual u8 getBank(u32 handle) = 0;
        virtual void setOwner(u32 handle, cUnit* owner) = 0;
        virtual bool isActive(u32 handle) = 0;
        virtual void setActive(u32 handle, bool on) = 0;
        virtual void setPartActive(u32 handle, u32 part, bool on) = 0;
        // Queued for the collision system's safe point.
        virtual bool moveMatrix(u32 handle, Target target, u32 which, const ZtMatrix& m, bool resetSet) = 0;
        virtual bool movePosQuat(u32 handle, Target target, u32 which, const ZtVector4& pos, const ZtVector4& quat,
                                 bool resetSet) = 0;
        virtual bool moveReset(u32 handle, Target target, u32 which) = 0;
    };
    // Null restores the collision system's own port.
    static void setPort(Port* port);
    static Port* getPort();

    uScrollCollisionSbc();
    ~uScrollCollisionSbc() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    void move() override;

    // Refused (owner stays null) when the owner moves in a line that is not
    // earlier than this unit's.
    void setOwner(cUnit* owner);
    cUnit* getOwner() const { return static_cast<cUnit*>(mOwner.get()); }
    void setResource(rCollision* resource);
    rCollision* getResource() const { return mpResource; }
    // False without a registration or while the owner drives the flag.
    bool setSbcActive(bool on);
    bool getSbcActive() const;
    uModel::Joint* getConnectJoint() const;
    void calcWorldMatrix(ZtMatrix* out) const;
    void calcWorldPos(ZtVector4* out) const;
    // The rotation that goes with calcWorldPos.
    ZtVector4 calcWorldQuat() const;

    u32 getSbcHandle() const { return SbcHandle; }
    // The joint-binding switches ("UseJointNo(Flag)", "UseJointIndex(Flag)").
    bool getUseJointNoFlag() const { return useJointNoFlag; }
    void setUseJointNoFlag(bool on);
    bool getUseJointIndexFlag() const { return ConnectModelJointIndex; }
    void setUseJointIndexFlag(bool on);

    // Settings (their property names say the same).
    ZtVector4 Offset{0.f, 0.f, 0.f, 0.f};
    bool ConnectModelJoint = false;
    bool ConnectModelJointIndex = false;
    u32 JointIndex = 0;
    u32 UseJointNo = 0;
    u32 OffsetMode = 0;
    bool useJointNoFlag = false;
    bool UseJointWorldMatrix = false;
    bool EraseWorldMatrixScale = false;
    bool OwnerMoveSyncEnable = true;
    u32 LimitMode = 0;
    u32 TargetPartsIndex = 0;
    u32 TargetPartsID = 0;
    bool mFlgNextForceUpdate = false;
    bool mFlgNextForceResetset = true;

    // What was sent last.
    ZtVector4 Pos{0.f, 0.f, 0.f, 0.f};
    ZtVector4 Qt{0.f, 0.f, 0.f, 1.f};
    ZtMatrix WMat = ZtMatrix::identity();
    bool ownerBound = false;
    bool prevOwnerMoving = false;
    bool prevResetSet = true;

private:
    bool ownerMoving() const;
    bool isRegistered() const;
    // The owner-sync switch of the LimitMode target.
    void switchActive(bool on);
    void updateMatrix(bool moving);
    void updatePosQuat(bool moving);
    void queueReset();

    // Property accessors.
    cUnit* getOwnerP() const { return getOwner(); }
    void setOwnerP(cUnit* owner) { setOwner(owner); }
    rCollision* getResourceP() const { return mpResource; }
    void setResourceP(rCollision* r) { setResource(r); }
    u32 getSbcType() const;
    void setSbcType(u32 type);
    u32 getSbcGroup() const;
    void setSbcGroup(u32 group);
    bool getConnectEnable() const { return ConnectModelJoint; }
    void setConnectEnable(bool) {}
    void connectOn();
    void connectOff();
    bool getUseJointWorldMatrix() const { return UseJointWorldMatrix; }
    void setUseJointWorldMatrix(bool on) { UseJointWorldMatrix = on; }
    bool getOwnerMoveSync() const { return OwnerMoveSyncEnable; }
    void setOwnerMoveSync(bool on) { OwnerMoveSyncEnable = on; }
    bool getSbcActiveP() const { return getSbcActive(); }
    void setSbcActiveP(bool on) { setSbcActive(on); }

    cUnitRef mOwner;
    rCollision* mpResource = nullptr;
    u32 SbcHandle = NONE;
};
