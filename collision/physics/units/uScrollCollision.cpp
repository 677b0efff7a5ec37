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
    // The stored keys of the block, written exactly so.
    static const char* const names[WORD_NUM] = {"??       ", "?????0", "?????1", "?????2", "?????3"};
    for (u32 i = 0; i < WORD_NUM; ++i) list->addProperty(P::member(names[i], P::TYPE_U32, this, &mAttributes[i]));
}

void cScrGeometryGroupParam::registerProperties(ZtPropertyList* list) {
    mFilter.registerNamedProperties(list, "??", "????", "??????????");
}

} // namespace nCollision
