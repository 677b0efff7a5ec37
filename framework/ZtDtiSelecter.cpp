#include "framework/ZtDtiSelecter.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"

ZT_DEFINE_CLASS(ZtDtiSelecter, ZtObject, 0, 0);

void ZtDtiSelecter::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(
        ZtProperty::accessor<&ZtDtiSelecter::getId, &ZtDtiSelecter::setById>("DtiDropDownList", 0x820006, this));
    list->addProperty(ZtProperty::accessor<&ZtDtiSelecter::getName, &ZtDtiSelecter::setNameValue>("EditDtiName",
                                                                                                   0x81000E, this));
    list->addProperty(ZtProperty::accessor<&ZtDtiSelecter::getId, &ZtDtiSelecter::setById>("EditDtiID", 0x830006, this));
}

void ZtDtiSelecter::setById(u32 id) { mpDti = ZtDTI::findById(id); }

void ZtDtiSelecter::setByName(const char* name) {
    mpDti = ZtDTI::findByName(name != nullptr ? name : "", ZtDTI::getRoot());
}

void ZtDtiSelecter::setNameValue(const ZtString& name) { setByName(name.c_str()); }

const char* ZtDtiSelecter::getName() const {
    const char* name = mpDti != nullptr ? mpDti->getName() : nullptr;
    return name != nullptr ? name : "";
}

u32 ZtDtiSelecter::getId() const { return mpDti != nullptr ? mpDti->getId() : 0; }
