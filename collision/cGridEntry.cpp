#include "collision/cGridEntry.h"

#include "collision/cObjectBlock.h"
#include "framework/ZtMemory.h"

namespace {

ZtAllocator* entryAllocator() { return ZtAllocator::getCategoryAllocator(ZtMemoryCategory::COLLISION); }

} // namespace

cGridEntry::cGridEntry() : mMin{}, mValue(-1), mMax{}, mStamp{} {}

cGridEntry* cGridEntry::createArray(u32 count) { return cObjectBlock::create<cGridEntry>(entryAllocator(), count); }

void cGridEntry::destroyArray(cGridEntry* array) { cObjectBlock::destroy(entryAllocator(), array); }

u32 cGridEntry::getArrayCount(const cGridEntry* array) { return cObjectBlock::count(array); }
