#include "tests/collision/zone/ZoneTestKit.h"

#include "framework/ZtMemory.h"

ZT_DEFINE_CLASS(CountingAllocator, ZtAllocator, 0, 0);
ZT_DEFINE_CLASS(tLoggingShape, nZone::ShapeInfoBase, 0, 0);

ScopedZoneAllocator::ScopedZoneAllocator(std::initializer_list<ZtDTI*> records) {
    mOldSpare = ZtAllocator::getCategoryAllocator(kCategory);
    mOldCollision = ZtAllocator::getCategoryAllocator(ZtMemoryCategory::COLLISION);
    ZtAllocator::setCategoryAllocator(kCategory, &allocator);
    ZtAllocator::setCategoryAllocator(ZtMemoryCategory::COLLISION, &allocator);
    for (ZtDTI* record : records) {
        mOldCategories.emplace_back(record, record->getCategory());
        record->setCategory(kCategory);
    }
}

ScopedZoneAllocator::~ScopedZoneAllocator() {
    for (auto& [record, category] : mOldCategories) record->setCategory(category);
    ZtAllocator::setCategoryAllocator(ZtMemoryCategory::COLLISION, mOldCollision);
    ZtAllocator::setCategoryAllocator(kCategory, mOldSpare);
}
