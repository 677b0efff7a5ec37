#include "render/object/nDrawBuffer.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawDevice.h"

ZT_DEFINE_CLASS(nDraw::Buffer, nDraw::Resource, 0, 0);

namespace nDraw {

namespace {

Buffer* gRegistered[Buffer::REGISTERED_MAX];
u32 gRegisteredNum = 0;

void ignoreUsage(Buffer*, u32) {}

} // namespace

Buffer::Buffer(u32 usage) : UsageType(usage) {
    if (isDefaultPool(usage) && registerBuffer(this)) mbRestore = 1;
}

Buffer::~Buffer() {
    if (mbRegistered != 0) unregisterBuffer(this);
}

void Buffer::registerProperties(ZtPropertyList* list) {
    Resource::registerProperties(list);
    list->addProperty(ZtProperty::accessor<&Buffer::getUsageType, &ignoreUsage>("UsageType", 0x830006, this));
}

void Buffer::releaseDeviceObject() {}

void Buffer::restoreDeviceObject() {
    if (isDefaultPool(UsageType) && mbRegistered != 0) mbRestore = 1;
}

bool Buffer::registerBuffer(Buffer* buffer) {
    Device::Lock lock;
    if (buffer->mbRegistered != 0) return true;
    if (gRegisteredNum >= REGISTERED_MAX) return false;
    gRegistered[gRegisteredNum++] = buffer;
    buffer->mbRegistered = 1;
    return true;
}

void Buffer::unregisterBuffer(Buffer* buffer) {
    Device::Lock lock;
    for (u32 i = 0; i < gRegisteredNum; ++i) {
        if (gRegistered[i] != buffer) continue;
        for (u32 j = i + 1; j < gRegisteredNum; ++j) gRegistered[j - 1] = gRegistered[j];
        gRegistered[--gRegisteredNum] = nullptr;
        buffer->mbRegistered = 0;
        return;
    }
}

u32 Buffer::getRegisteredCount() {
    Device::Lock lock;
    return gRegisteredNum;
}

Buffer* Buffer::getRegistered(u32 index) {
    Device::Lock lock;
    return index < gRegisteredNum ? gRegistered[index] : nullptr;
}

void Buffer::releaseDeviceObjects() {
    Device::Lock lock;
    for (u32 i = 0; i < gRegisteredNum; ++i) {
        Buffer* buffer = gRegistered[i];
        buffer->releaseDeviceObject();
        buffer->mbLost = 1;
    }
}

void Buffer::restoreDeviceObjects(bool (*first)(const Buffer* buffer)) {
    Device::Lock lock;
    for (int pass = first != nullptr ? 0 : 1; pass < 2; ++pass) {
        for (u32 i = 0; i < gRegisteredNum; ++i) {
            Buffer* buffer = gRegistered[i];
            if (buffer->mbLost == 0) continue;
            if (pass == 0 && !first(buffer)) continue;
            buffer->restoreDeviceObject();
            buffer->mbLost = 0;
        }
    }
}

} // namespace nDraw
