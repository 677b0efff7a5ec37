#pragma once
// An editable vertex description for interface units: only the fields
// named by the mask are offered as properties.

#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

namespace nPrim {

class PrimVertex : public ZtObject {
    ZT_OBJECT(PrimVertex)

public:
    // Bit 0 "mPos", 1 "mColor", 2 "mScale", 3 "mHdrIntensity", 4
    // "mBinormal", 5 the texture coordinates, 6 "mNormal", 7 "mTangent".
    explicit PrimVertex(u32 fieldMask = 0xFFFFFFFFu) : mFieldMask(fieldMask) {}

    void registerProperties(ZtPropertyList* list) override;

    f32 mPos[3] = {};
    u32 mColor = 0;
    f32 mScale = 1.f;
    u32 mHdrIntensity = 256;
    u32 mBinormal = 0;
    f32 mTexCoordU = 0.f;
    f32 mTexCoordV = 0.f;
    ZtVector3 mNormal;
    ZtVector3 mTangent;
    u32 mFieldMask;
};

} // namespace nPrim
