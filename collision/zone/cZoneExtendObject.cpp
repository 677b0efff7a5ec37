#include "collision/zone/cZoneExtendObject.h"

#include "collision/zone/nZoneLayoutElement.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(nZone::cAllocaterIntermediate, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(cZoneExtendObject, nZone::cAllocaterIntermediate, 0, 0);

nZone::cAllocaterIntermediate::~cAllocaterIntermediate() = default;

cZoneExtendObject::cZoneExtendObject() : mpOwner(nullptr) {}

cZoneExtendObject::~cZoneExtendObject() = default;

void cZoneExtendObject::registerProperties(ZtPropertyList* list) {
    // The owner is set by the element on loading; it is not stored.
    list->addProperty(ZtProperty::member("mpOwner", ZtProperty::TYPE_CLASSREF | 0x20000u, this, &mpOwner));
}

void cZoneExtendObject::setEnable(bool) {}
