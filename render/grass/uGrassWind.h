#pragma once
// Grass wind units, as far as the scene selects them.
//
// A wind has a type word (1 direction, 2 point), a group mask, a priority
// and its wave parameters. Direction winds reach everywhere; the other winds
// reach the draws whose box overlaps their bounding box.

#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class uGrassWind : public cUnit {
    ZT_OBJECT(uGrassWind)

public:
    static constexpr u32 TYPE_DIRECTION = 1;
    static constexpr u32 TYPE_POINT = 2;

    uGrassWind();
    ~uGrassWind() override;

    // The wind's box: out[0] minimum, out[1] maximum.
    virtual void getBoundingBox(ZtVector4 out[2]);
    // The wind's second constant vector.
    virtual ZtVector4 getWindVector();

    u32 mWindType = 0;
    u32 mWindGroup = 1;
    u32 mPriority = 0;
    f32 mAmplification = 1.f;
    f32 mFrequency = 1.f;
    f32 mElapsedPhase = 0.f;
    ZtVector4 mBox[2] = {{0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}};
    ZtVector4 mWindVector = {0.f, 0.f, 0.f, 0.f};
};

class uGrassWindDirection : public uGrassWind {
    ZT_OBJECT(uGrassWindDirection)

public:
    uGrassWindDirection() { mWindType = TYPE_DIRECTION; }
};

class uGrassWindPoint : public uGrassWind {
    ZT_OBJECT(uGrassWindPoint)

public:
    uGrassWindPoint() { mWindType = TYPE_POINT; }
};

class uGrassWindGlobal : public uGrassWind {
    ZT_OBJECT(uGrassWindGlobal)
};

class uGrassWindLine : public uGrassWind {
    ZT_OBJECT(uGrassWindLine)
};
