#include "render/object/nDrawResource.h"

#include "framework/ZtCrc32.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(nDraw::Resource, ZtObject, 0, ZtDTI::KIND_ABSTRACT);

namespace nDraw {

s32 Resource::mCurrentFrame = 0;
Resource::DeferReleaseFunction Resource::sDeferRelease = nullptr;

Resource::~Resource() = default;

void Resource::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    constexpr u32 kReadOnly = 0x30000;
    list->addProperty(ZtProperty::member("RefCount", ZtProperty::TYPE_S32 | kReadOnly, this, &RefCount));
    list->addProperty(ZtProperty::member("mRefFrame", ZtProperty::TYPE_S32 | kReadOnly, this, &mRefFrame));
    list->addProperty(ZtProperty::member("mCRC", ZtProperty::TYPE_U32 | kReadOnly, this, &mCRC));
}

s32 Resource::addRef() { return __atomic_add_fetch(&RefCount, 1, __ATOMIC_ACQ_REL); }

s32 Resource::decRef() {
    s32 old = __atomic_load_n(&RefCount, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&RefCount, &old, old - 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
    }
    return old - 1;
}

void Resource::release() {
    if (decRef() == 0) destroyOrDefer();
}


void Resource::destroyOrDefer() {
    // A frame stamped with the current or the next number may still be
    // executed by the render thread.
    if (getRefFrame() >= mCurrentFrame && sDeferRelease != nullptr) {
        sDeferRelease(this);
        return;
    }
    delete this;
}

u32 Resource::calcCRC(const void* data, u32 length) {
    const u8* p = static_cast<const u8*>(data);
    if (length % 4 != 0) return crc32UpdateBytes(p, length, 0xFFFFFFFFu);
    u32 c = 0xFFFFFFFFu;
    for (u32 i = 0; i < length; i += 4) {
        const u8 bytes[4] = {p[i + 3], p[i + 2], p[i + 1], p[i]};
        c = crc32UpdateBytes(bytes, 4, c);
    }
    return c;
}

} // namespace nDraw
