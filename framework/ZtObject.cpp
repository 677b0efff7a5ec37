#include "framework/ZtObject.h"

ZtObjectDTI ZtObject::DTI;

namespace {
ZtObject* createObject(ZtDTI*, u32) {
    void* memory = ZtAllocator::getCategoryAllocator(1)->alloc(sizeof(ZtObject), 16);
    if (memory == nullptr) return nullptr;
    return ::new (memory) ZtObject();
}
constexpr ZtDTITable kObjectTable = {&createObject};
} // namespace

ZtObjectDTI::ZtObjectDTI() : ZtDTI("ZtObject", nullptr, sizeof(ZtObject), 0, KIND_ABSTRACT, 0) {
    setTable(&kObjectTable);
}

ZtObject::~ZtObject() = default;

u32 ZtObject::propertyHook(void*) { return 0; }

bool ZtObject::isAlive() { return true; }

void ZtObject::registerProperties(ZtPropertyList*) {}

ZtDTI* ZtObject::getDTI() const { return &DTI; }

bool ZtObject::isKindOf(const ZtDTI* record) const {
    const ZtDTI* own = getDTI();
    return own != nullptr && own->isKindOf(record);
}
