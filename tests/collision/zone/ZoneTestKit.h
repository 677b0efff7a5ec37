#pragma once
// Shared pieces of the zone tests: a counting allocator installed for the
// zone classes and the collision category, and a zone shape that logs its
// destruction.

#include "collision/zone/nZoneShapeInfo.h"
#include "tests/framework/CountingAllocator.h"

#include <initializer_list>
#include <vector>

// While alive, every listed class record and the collision memory category
// allocate from one CountingAllocator.
class ScopedZoneAllocator {
public:
    static constexpr u32 kCategory = 60;

    explicit ScopedZoneAllocator(std::initializer_list<ZtDTI*> records);
    ~ScopedZoneAllocator();
    ScopedZoneAllocator(const ScopedZoneAllocator&) = delete;
    ScopedZoneAllocator& operator=(const ScopedZoneAllocator&) = delete;

    CountingAllocator allocator;

private:
    std::vector<std::pair<ZtDTI*, u32>> mOldCategories;
    ZtAllocator* mOldSpare;
    ZtAllocator* mOldCollision;
};

// A zone shape that appends its id to a log when it is destroyed.
class tLoggingShape : public nZone::ShapeInfoBase {
    ZT_OBJECT(tLoggingShape)

public:
    tLoggingShape() : mpLog(nullptr), mId(0) {}
    tLoggingShape(std::vector<int>* log, int id) : mpLog(log), mId(id) {}
    ~tLoggingShape() override {
        if (mpLog != nullptr) mpLog->push_back(mId);
    }

    std::vector<int>* mpLog;
    int mId;
};
