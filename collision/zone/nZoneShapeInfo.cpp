#include "collision/zone/nZoneShapeInfo.h"

ZT_DEFINE_CLASS(nZone::ShapeInfoBase, ZtObject, 0, 0);

namespace nZone {

ShapeInfoBase::ShapeInfoBase() : mDecay(1.0f), mIsNativeData(false) {}

ShapeInfoBase::~ShapeInfoBase() = default;

u32 ShapeInfoBase::getType() const { return TYPE_BASE; }

} // namespace nZone
