#pragma once
// World matrices of unit joints, for code below the model library.
//
// Cameras follow a joint of another unit (a model's bone, or the unit's own
// world matrix for joint -1). Units with joints live in a library above this
// one; that library registers the lookup here at start-up. Without a lookup,
// or when it has no matrix for a unit, callers treat the unit as the world
// origin (identity).

#include "framework/ZtTypes.h"

class cUnit;
struct ZtMatrix;

struct cUnitJoint {
    // The world matrix of joint `jointNo` of `unit` (a negative or unknown
    // number gives the unit's own world matrix); null when the unit has none.
    using Getter = const ZtMatrix* (*)(cUnit* unit, s32 jointNo);
    static Getter sGetter;

    // Null for a null unit or without a registered lookup.
    static const ZtMatrix* getJointMatrix(cUnit* unit, s32 jointNo) {
        return unit != nullptr && sGetter != nullptr ? sGetter(unit, jointNo) : nullptr;
    }
};
