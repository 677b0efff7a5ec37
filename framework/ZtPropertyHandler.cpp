#include "framework/ZtPropertyHandler.h"

#include <cstring>

namespace {

// Written at start-up only, read without a lock.
constinit ZtPropertyHandler* sHandlers[ZtPropertyHandler::SLOT_COUNT] = {};

} // namespace

ZtPropertyHandler::~ZtPropertyHandler() = default;

void registerPropertyHandler(ZtPropertyHandler* handler) {
    if (handler == nullptr) return;
    for (ZtPropertyHandler*& slot : sHandlers) {
        if (slot == nullptr) {
            slot = handler;
            return;
        }
    }
}

void unregisterPropertyHandler(ZtPropertyHandler* handler) {
    if (handler == nullptr) return;
    for (ZtPropertyHandler*& slot : sHandlers)
        if (slot == handler) slot = nullptr;
}

s32 findPropertyHandlerSlot(const char* name) {
    if (name == nullptr) return -1;
    for (u32 i = 0; i < ZtPropertyHandler::SLOT_COUNT; ++i) {
        ZtPropertyHandler* h = sHandlers[i];
        if (h == nullptr) continue;
        const char* own = h->getName();
        if (own != nullptr && std::strcmp(own, name) == 0) return static_cast<s32>(i);
    }
    return -1;
}

ZtPropertyHandler* findPropertyHandler(const char* name) {
    const s32 slot = findPropertyHandlerSlot(name);
    return slot < 0 ? nullptr : sHandlers[slot];
}

ZtPropertyHandler* getPropertyHandler(u32 type) {
    type &= 0xFFFF;
    if (type < 128 || type - 128 >= ZtPropertyHandler::SLOT_COUNT) return nullptr;
    return sHandlers[type - 128];
}
