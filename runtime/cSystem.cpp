#include "runtime/cSystem.h"

#include "framework/ZtAllocator.h"

ZT_DEFINE_CLASS(cSystem, ZtObject, 0, 0);

std::atomic<bool> cSystem::sThreading{false};

cSystem::cSystem() = default;

cSystem::~cSystem() = default;

u32 cSystem::propertyHook(void*) { return 0; }

bool cSystem::isAlive() { return true; }

void cSystem::registerProperties(ZtPropertyList*) {}

void cSystem::reset() {}

void cSystem::move() {}

void cSystem::registerToolProperties(ZtPropertyList*) {}

void cSystem::shiftWorld(const ZtVector3&, u32) {}

void cSystem::setThreading(bool on) {
    sThreading.store(on, std::memory_order_relaxed);
    ZtAllocator::setThreading(on);
}
