#include "collision/zone/cZoneExtendObject.h"

ZT_DEFINE_CLASS(nZone::cAllocaterIntermediate, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(cZoneExtendObject, nZone::cAllocaterIntermediate, 0, 0);

nZone::cAllocaterIntermediate::~cAllocaterIntermediate() = default;

cZoneExtendObject::cZoneExtendObject() : mpOwner(nullptr) {}

cZoneExtendObject::~cZoneExtendObject() = default;
