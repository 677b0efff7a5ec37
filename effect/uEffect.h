#pragma once
// The 3D effect unit.
//
// Each effect unit takes a serial number from the effect system when it is
// made; the number tells effect units apart in the order they were created.

#include "runtime/cUnit.h"

class uEffect : public cUnit {
    ZT_OBJECT(uEffect)

public:
    uEffect();
    ~uEffect() override;

    u32 getSerialNo() const { return mSerialNo; }

protected:
    u32 mSerialNo = 0;
};
