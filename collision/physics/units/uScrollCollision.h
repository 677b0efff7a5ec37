#pragma once
// The base of the scroll collision units, and the parameter objects that a
// geometry array carries for them: per element an attribute block, per
// array a scroll filter.

#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtObject.h"
#include "runtime/cUnit.h"

class ZtPropertyList;

// Abstract unit base of the scroll collision units; no properties of its own.
class uScrollCollision : public cUnit {
    ZT_OBJECT(uScrollCollision)

public:
    uScrollCollision() = default;
    ~uScrollCollision() override = default;
};

namespace nCollision {

// Per-element parameters: the attribute block a scroll geometry element
// takes (Attribute, UserAttr0-3).
class cScrGeometryParam : public ZtObject {
    ZT_OBJECT(cScrGeometryParam)

public:
    static constexpr u32 WORD_NUM = 5;

    cScrGeometryParam() = default;
    void registerProperties(ZtPropertyList* list) override;

    u32 mAttributes[WORD_NUM] = {0x3FFFFFFFu, 0, 0, 0, 0};
};

// Group parameters: the scroll filter the whole array's unit takes.
class cScrGeometryGroupParam : public ZtObject {
    ZT_OBJECT(cScrGeometryGroupParam)

public:
    cScrGeometryGroupParam() = default;
    void registerProperties(ZtPropertyList* list) override;

    cScrCommonFilter mFilter;
};

} // namespace nCollision
