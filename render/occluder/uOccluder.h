#pragma once
// One occluder quad placed in a stage. It registers with the occlusion
// system for its whole life and draws nothing; a refused registration kills
// it (unless it is protected).

#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class uOccluder : public cUnit {
    ZT_OBJECT(uOccluder)

public:
    uOccluder();
    ~uOccluder() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    void move() override {}
    void moveAfter() override {}
    void draw(cDraw*) override {}

    // Moves corner 3 onto the plane through corners 0-2 (left as it is when
    // those three are collinear).
    void fitQuad();

    ZtVector3 mQuad[4];
};
