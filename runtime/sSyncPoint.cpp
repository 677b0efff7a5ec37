#include "runtime/sSyncPoint.h"

#include "framework/ZtPropertyList.h"

#include <cstring>

ZT_DEFINE_CLASS(sSyncPoint, cSystem, 0, 0);
ZT_DEFINE_CLASS(sSyncPoint::syncPointElement, ZtObject, 0, 0);

u32 sSyncPoint::sPoolSize = 0;
sSyncPoint* sSyncPoint::sInstance = nullptr;

namespace {

u64 roundUp16(u64 n) { return (n + 15) & ~u64(15); }

// Smallest power of two not below n (1 for 0).
u64 powerOfTwoAtLeast(u64 n) {
    u64 p = 1;
    while (p < n) p <<= 1;
    return p;
}

constexpr u32 kShown = ZtProperty::FLAG_NOT_SERIALIZED;

} // namespace

sSyncPoint::syncPointElement::~syncPointElement() = default;

void sSyncPoint::syncPointElement::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mCallbackWPtr", ZtProperty::TYPE_U32, this, &mCallbackWPtr));
    list->addProperty(ZtProperty::member("mCallbackRPtr", ZtProperty::TYPE_U32, this, &mCallbackRPtr));
}

sSyncPoint::sSyncPoint() = default;

sSyncPoint::~sSyncPoint() {
    releasePool();
    if (sInstance == this) sInstance = nullptr;
}

void sSyncPoint::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("Pool size", ZtProperty::TYPE_U32 | kShown, this, &sPoolSize));
    list->addProperty(ZtProperty::memberArray("mCallbackInfo", ZtProperty::TYPE_CLASS | kShown, this, mCallbackInfo));
}

void sSyncPoint::releasePool() {
    if (mpPool != nullptr) ZtAllocator::freeTo(ZtDTI::getAllocator(&DTI), mpPool);
    mpPool = nullptr;
    for (syncPointElement& e : mCallbackInfo) {
        e.mpRing = nullptr;
        e.mCallbackWPtr = 0;
        e.mCallbackRPtr = 0;
    }
}

bool sSyncPoint::init(u32 bytes) {
    if (bytes == 0) return false;
    const u64 poolSize = powerOfTwoAtLeast(bytes / ENTRY_BYTES);
    const u64 capacity = poolSize / POINT_COUNT;
    // The rings are laid out at 12 bytes an entry: six strides must fit in
    // the block, with at least one entry each.
    if (capacity == 0 || roundUp16(capacity * ENTRY_BYTES) * POINT_COUNT > bytes) return false;
    // Entries hold pointers and are wider than 12 bytes in memory; the block
    // is sized for what the rings really take.
    const u64 stride = roundUp16(capacity * sizeof(Entry));
    const u64 total = stride * POINT_COUNT;
    if (total > 0xFFFFFFFFu) return false;
    void* block = ZtDTI::getAllocator(&DTI)->alloc(u32(total), 16);
    if (block == nullptr) return false;

    releasePool();
    mpPool = block;
    sPoolSize = u32(poolSize);
    for (u32 k = 0; k < POINT_COUNT; ++k) {
        syncPointElement& e = mCallbackInfo[k];
        e.mpRing = reinterpret_cast<Entry*>(static_cast<u8*>(block) + k * stride);
        std::memset(static_cast<void*>(e.mpRing), 0, size_t(capacity) * sizeof(Entry));
        e.mCallbackWPtr = u32(capacity) - 1;
        e.mCallbackRPtr = 0;
    }
    mCurrentPoint = -1;
    sInstance = this;
    return true;
}

sSyncPoint* sSyncPoint::create(u32 bytes) {
    auto* system = static_cast<sSyncPoint*>(DTI.newInstance());
    if (system == nullptr) return nullptr;
    if (!system->init(bytes)) {
        delete system;
        return nullptr;
    }
    return system;
}

namespace {
bool isEmpty(const sSyncPoint::Entry& e) {
    return e.object == nullptr && e.function == nullptr && e.call == nullptr && e.argument == 0;
}
} // namespace

void sSyncPoint::signal(s32 point) {
    if (point < 0 || point >= s32(POINT_COUNT)) return;
    mCurrentPoint = point;
    syncPointElement& e = mCallbackInfo[point];
    const u32 capacity = getRingCapacity();
    if (e.mpRing == nullptr || capacity == 0) return;
    u32 r = e.mCallbackRPtr;
    for (;;) {
        Entry& entry = e.mpRing[r];
        if (isEmpty(entry)) break;
        if (entry.object == nullptr) {
            if (entry.function != nullptr) entry.function(entry.argument);
        } else if (entry.object->isAlive() && entry.call != nullptr) {
            entry.call(entry.object, entry.argument);
        }
        entry = Entry{};
        r = (r + 1) % capacity;
    }
    e.mCallbackRPtr = r;
}

bool sSyncPoint::push(s32 point, const Entry& entry) {
    if (point < 0 || point >= s32(POINT_COUNT)) return false;
    syncPointElement& e = mCallbackInfo[point];
    const u32 capacity = getRingCapacity();
    if (e.mpRing == nullptr || capacity == 0) return false;
    const u32 w = (e.mCallbackWPtr + 1) % capacity;
    if (!isEmpty(e.mpRing[w])) return false;
    if (capacity > 1 && !isEmpty(e.mpRing[(w + 1) % capacity])) return false;
    e.mpRing[w] = entry;
    e.mCallbackWPtr = w;
    return true;
}

bool sSyncPoint::add(s32 point, Function function, u32 argument) {
    if (function == nullptr) return false;
    Entry entry{};
    entry.function = function;
    entry.argument = argument;
    return push(point, entry);
}

bool sSyncPoint::add(s32 point, ZtObject* object, MemberFunction call, u32 argument) {
    if (call == nullptr) return false;
    if (object == nullptr) return false;
    Entry entry{};
    entry.object = object;
    entry.call = call;
    entry.argument = argument;
    return push(point, entry);
}
