#include "collision/scroll/cScrCommonFilter.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <bit>

namespace nCollision {

ZtDTIT<cScrCommonFilter> cScrCommonFilter::DTI("nCollision::cScrCommonFilter", &ZtObject::DTI,
                                               sizeof(cScrCommonFilter), 0, 0, 0);

void cScrCommonFilter::setScrGroupIndex(u8 index) {
    mScrGroupIndex = index;
    mScrGroup = index <= 32 ? 1u << (index % 32) : 1u;
}

void cScrCommonFilter::setScrGroup(u32 mask) {
    const u32 bit = mask != 0 ? u32(std::countr_zero(mask)) : 0u;
    mScrGroup = 1u << bit;
    mScrGroupIndex = u8(bit);
}

u32 cScrCommonFilter::getScrGroupTree() const {
    return mScrGroup != 0 ? u32(std::countr_zero(mScrGroup)) : 0u;
}

void cScrCommonFilter::registerProperties(ZtPropertyList* list) {
    registerNamedProperties(list, "mScrType", "ScrGroup", "ScrGroup(Index)");
}

void cScrCommonFilter::registerNamedProperties(ZtPropertyList* list, const char* typeName, const char* groupName,
                                               const char* indexName) {
    using P = ZtProperty;
    list->addProperty(P::member(typeName, P::TYPE_U32, this, &mScrType));
    list->addProperty(P::accessor<&cScrCommonFilter::getScrGroup, &cScrCommonFilter::setScrGroup>(
        groupName, 0x10006u, this));
    list->addProperty(P::accessor<&cScrCommonFilter::getScrGroupIndex, &cScrCommonFilter::setScrGroupIndex>(
        indexName, 0x10004u, this));
}

} // namespace nCollision
