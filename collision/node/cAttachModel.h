#pragma once
// What attached collision geometry reads of the model it follows.
//
// Joint geometry and the geometry nodes of collision-geometry resources place
// their shapes by the model's own rotation quaternion and world position, by
// its scale, or by the world matrices of its joints. They reach the model
// through this small view so that the attach arithmetic does not depend on
// the model class's layout; a model (or a test) implements it.

#include "framework/ZtMatrix.h"
#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

class cUnit;

namespace nCollision {

class cAttachModel {
public:
    virtual ~cAttachModel() = default;

    // The model's own rotation (x, y, z, w), not the rotation of its world
    // matrix.
    virtual ZtVector4 getAttachQuat() const = 0;
    // The model's scale (x, y, z; w unused).
    virtual ZtVector4 getAttachScale() const = 0;
    // The translation row of the model's world matrix.
    virtual ZtVector3 getAttachWorldPos() const = 0;
    // World matrix of the joint numbered `number` (0-255); null when the
    // model has no such joint.
    virtual const ZtMatrix* getAttachJointMatrix(u32 number) const = 0;
    // The unit behind the view, for liveness checks; null when none.
    virtual cUnit* getAttachUnit() const { return nullptr; }

    // Motion state for the motion-sequence switch: whether motion-list bank
    // `bank` holds a list, and of motion layer `layer` its motion number, its
    // running frame counter and the current flag word of sequence track
    // `track`. False when the model has no such bank, layer or track.
    virtual bool getMotionState(u32 bank, u32 layer, u32 track, u16* motionNo, f32* frame, u32* sequence) const {
        return false;
    }
    // OR of the flag words of the track's segments from the first whose end
    // lies after `from` up to the first whose end lies after `to`.
    virtual u32 getSequenceBits(u32 layer, u32 track, s32 from, s32 to) const { return 0; }
};

} // namespace nCollision
