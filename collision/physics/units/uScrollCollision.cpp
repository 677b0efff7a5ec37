#include "collision/physics/units/uScrollCollision.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZtDTIT<uScrollCollision> uScrollCollision::DTI("uScrollCollision", &cUnit::DTI, sizeof(uScrollCollision), 0,
                                               ZtDTI::KIND_ABSTRACT, 0);

namespace nCollision {

ZtDTIT<cScrGeometryParam> cScrGeometryParam::DTI("nCollision::cScrGeometryParam", &ZtObject::DTI,
                                                 sizeof(cScrGeometryParam), 0, 0, 0);
ZtDTIT<cScrGeometryGroupParam> cScrGeometryGroupParam::DTI("nCollision::cScrGeometryGroupParam", &ZtObject::DTI,
                                                           sizeof(cScrGeometryGroupParam), 0, 0, 0);

void cScrGeometryParam::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    static const char* const names[WORD_NUM] = {"Attribute", "UserAttr0", "UserAttr1", "UserAttr2",
                                                "UserAttr3", "Reserve0",  "Reserve1",  "Reserve2"};
    for (u32 i = 0; i < WORD_NUM; ++i) list->addProperty(P::member(names[i], P::TYPE_U32, this, &mAttributes[i]));
}

void cScrGeometryGroupParam::registerProperties(ZtPropertyList* list) {
    mFilter.registerNamedProperties(list, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
}

} // namespace nCollision
