#include "framework/ZtArray.h"

#include "framework/ZtOwnerScope.h"
#include "framework/ZtPropertyList.h"

#include <cstring>

ZT_DEFINE_CLASS(ZtArray, ZtObject, 0, 0);

namespace {

// Largest element count whose pointer buffer still has a 32-bit size.
constexpr u32 kMaxCount = 0xFFFFFFF0u / sizeof(ZtObject*);

ZtAllocator* bufferAllocator() { return ZtDTI::getAllocator(&ZtArray::DTI); }

} // namespace

ZtArray::~ZtArray() {
    if (mAutoDelete) deleteElements(true, false);
    else freeBuffer();
}

void ZtArray::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mAutoDelete", 0x3, this, &mAutoDelete));
    list->addProperty(ZtProperty::member("mLength", 0x30006, this, &mLength));
    // 0xA00002: an indexed classref array reached through functions (the
    // accessor and array flags are part of the word).
    list->addProperty(
        ZtProperty::arrayAccessor<&ZtArray::get, &ZtArray::set, &ZtArray::getLength, &ZtArray::setLength>(
            "mpArray", 0xA00002, this));
}

void ZtArray::freeBuffer() {
    if (mpArray != nullptr) ZtAllocator::freeTo(bufferAllocator(), mpArray);
    mpArray = nullptr;
    mCapacity = 0;
}

void ZtArray::clear(bool releaseBuffer) { deleteElements(releaseBuffer, true); }

void ZtArray::deleteElements(bool releaseBuffer, bool clearing) {
    // The length drops first, so that an element whose destructor looks at
    // this array meets no slot that is being deleted. An element held twice
    // is deleted once, and the array never deletes itself (a loaded array
    // can hold anything). A cleared array stays: once emptied it may still
    // be deleted later within the same outer deletion.
    ZtOwnerScope scope(this, clearing);
    const u32 length = mLength;
    mLength = 0;
    for (u32 i = 0; i < length; ++i) {
        ZtObject* element = mpArray[i];
        mpArray[i] = nullptr;
        ZtOwnerScope::release(element);
    }
    if (releaseBuffer) freeBuffer();
}

u32 ZtArray::resize(u32 count) {
    if (count > mCapacity) {
        if (count > kMaxCount) return mLength;
        const u32 bytes = count * static_cast<u32>(sizeof(ZtObject*));
        ZtObject** buffer = static_cast<ZtObject**>(bufferAllocator()->alloc(bytes, 16));
        if (buffer == nullptr) return mLength;
        std::memset(buffer, 0, bytes);
        if (mLength != 0) std::memcpy(buffer, mpArray, mLength * sizeof(ZtObject*));
        if (mpArray != nullptr) ZtAllocator::freeTo(bufferAllocator(), mpArray);
        mpArray = buffer;
        mCapacity = count;
    }
    if (count > mLength) {
        for (u32 i = mLength; i < count; ++i) mpArray[i] = nullptr;
        mLength = count;
    } else {
        ZtOwnerScope scope(this, true);
        const u32 length = mLength;
        mLength = count;
        for (u32 i = count; i < length; ++i) {
            ZtObject* element = mpArray[i];
            mpArray[i] = nullptr;
            // An element that is also kept below the new length survives.
            if (mAutoDelete && !holds(element)) ZtOwnerScope::release(element);
        }
    }
    return mLength;
}

namespace {
constexpr u32 kGrowStep = 16;
} // namespace

bool ZtArray::push(ZtObject* element) { return insert(element, mLength); }

bool ZtArray::insert(ZtObject* element, u32 index) {
    if (index < mLength && mpArray[index] == nullptr) {
        mpArray[index] = element;
        return true;
    }
    if (index > mLength) index = mLength;
    const u32 length = mLength;
    if (length == mCapacity) {
        if (length > kMaxCount - kGrowStep) return false;
        // Reserve 16 more slots: resize to the larger capacity, then back.
        if (resize(length + kGrowStep) != length + kGrowStep) return false;
        mLength = length;
    }
    for (u32 i = length; i > index; --i) mpArray[i] = mpArray[i - 1];
    mpArray[index] = element;
    mLength = length + 1;
    return true;
}

bool ZtArray::holds(const ZtObject* element) const {
    for (u32 i = 0; i < mLength; ++i)
        if (mpArray[i] == element) return true;
    return false;
}

void ZtArray::setLength(u32 count) {
    if (mAutoDelete) clear(true);
    resize(count);
}

void ZtArray::sort(Predicate predicate, void* context) {
    if (predicate == nullptr) return;
    for (u32 gap = mLength / 2; gap != 0; gap /= 2) {
        for (u32 i = gap; i < mLength; ++i) {
            ZtObject* element = mpArray[i];
            u32 j = i;
            while (j >= gap && !predicate(element, mpArray[j - gap], context)) {
                mpArray[j] = mpArray[j - gap];
                j -= gap;
            }
            mpArray[j] = element;
        }
    }
}
