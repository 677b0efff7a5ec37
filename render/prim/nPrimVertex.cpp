#include "render/prim/nPrimVertex.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(nPrim::PrimVertex, ZtObject, 0, 0);

namespace nPrim {

void PrimVertex::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    const auto has = [this](u32 bit) { return (mFieldMask & (1u << bit)) != 0; };
    if (has(0)) list->addProperty(P::member("mPos", P::TYPE_FLOAT3, this, mPos));
    if (has(1)) list->addProperty(P::member("mColor", P::TYPE_COLOR, this, &mColor));
    if (has(2)) list->addProperty(P::member("mScale", P::TYPE_F32, this, &mScale));
    if (has(3)) list->addProperty(P::member("mHdrIntensity", P::TYPE_U32, this, &mHdrIntensity));
    if (has(4)) list->addProperty(P::member("mBinormal", P::TYPE_U32, this, &mBinormal));
    if (has(5)) {
        list->addProperty(P::member("mTexCoordU", P::TYPE_F32, this, &mTexCoordU));
        list->addProperty(P::member("mTexCoordV", P::TYPE_F32, this, &mTexCoordV));
    }
    if (has(6)) list->addProperty(P::member("mNormal", P::TYPE_VECTOR3, this, &mNormal));
    if (has(7)) list->addProperty(P::member("mTangent", P::TYPE_VECTOR3, this, &mTangent));
}

} // namespace nPrim
