#pragma once
// Extension objects of zone layout elements.
//
// A zone file can attach one object to a layout element (the sound zones'
// layout information, for one). Such objects derive from cZoneExtendObject,
// whose owner is the element that holds it.

#include "framework/ZtObject.h"

namespace nZone {

class cLayoutElement;

// Abstract allocation base of the zone extension objects.
class cAllocaterIntermediate : public ZtObject {
    ZT_OBJECT(cAllocaterIntermediate)

public:
    cAllocaterIntermediate() = default;
    ~cAllocaterIntermediate() override = 0;
};

} // namespace nZone

class cZoneExtendObject : public nZone::cAllocaterIntermediate {
    ZT_OBJECT(cZoneExtendObject)

public:
    cZoneExtendObject();
    ~cZoneExtendObject() override;

    void registerProperties(ZtPropertyList* list) override;
    // Told the element's enable flag whenever the element sets it; empty
    // here.
    virtual void setEnable(bool enable);

    // The layout element that owns the object; null while it has none.
    nZone::cLayoutElement* mpOwner;
};
