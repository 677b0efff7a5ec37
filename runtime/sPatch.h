#pragma once
// A system that holds a zeroed data block for later patches; nothing reads it.

#include "runtime/cSystem.h"

class sPatch : public cSystem {
    ZT_OBJECT(sPatch)

public:
    sPatch();
    ~sPatch() override;

    static sPatch* get() { return sInstance; }

    u8 mHeader[64];
    u8 mData[8960];
    u32 mCount;

private:
    static sPatch* sInstance;
};
