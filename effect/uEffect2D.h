#pragma once
// The 2D (screen-space) effect unit.
//
// Like the 3D effect unit it takes a serial number from the effect system
// when it is made.

#include "runtime/cUnit.h"

class uEffect2D : public cUnit {
    ZT_OBJECT(uEffect2D)

public:
    uEffect2D();
    ~uEffect2D() override;

    u32 getSerialNo() const { return mSerialNo; }

protected:
    u32 mSerialNo = 0;
};
