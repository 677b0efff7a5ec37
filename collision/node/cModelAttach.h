#pragma once
// The attach view of a real coordinate or model unit.
//
// Attached collision geometry reads its owner through cAttachModel; this is
// that view over a uCoord (rotation, scale, world position) and, when the
// unit is a uModel, over its joints and motion layers too. A view holds the
// unit by pointer: whoever sets it checks the owner's liveness (the geometry
// units die with their owner) and clears it first.

#include "collision/node/cAttachModel.h"

class uCoord;
class uModel;
class ZtObject;

namespace nCollision {

class cModelAttach : public cAttachModel {
public:
    cModelAttach() = default;
    explicit cModelAttach(ZtObject* unit) { set(unit); }

    // A unit of another class (or null) leaves the view empty.
    void set(ZtObject* unit);
    uCoord* getCoord() const { return mpCoord; }
    uModel* getModel() const { return mpModel; }
    bool isEmpty() const { return mpCoord == nullptr; }

    ZtVector4 getAttachQuat() const override;
    ZtVector4 getAttachScale() const override;
    ZtVector3 getAttachWorldPos() const override;
    const ZtMatrix* getAttachJointMatrix(u32 number) const override;
    cUnit* getAttachUnit() const override;
    bool getMotionState(u32 bank, u32 layer, u32 track, u16* motionNo, f32* frame, u32* sequence) const override;
    u32 getSequenceBits(u32 layer, u32 track, s32 from, s32 to) const override;

    // The auto-sync reading of a coordinate unit: its position vector and
    // its rotation quaternion. False for an owner that is no uCoord.
    static bool readPose(ZtObject* owner, ZtVector3* position, ZtVector4* rotation);

private:
    uCoord* mpCoord = nullptr;
    uModel* mpModel = nullptr;
};

} // namespace nCollision
