#include "framework/ZtString.h"

#include "framework/ZtAllocator.h"
#include "platform/PlatLock.h"

#include <cstring>

constinit ZtAllocator* ZtString::sAllocator = nullptr;

void ZtString::setAllocator(ZtAllocator* allocator) { sAllocator = allocator; }

ZtString::Block* ZtString::makeBlock(const char* text, u32 length) {
    ZtAllocator* a = getAllocator();
    void* memory = a->alloc(static_cast<u32>(sizeof(Block) + length + 1), 16);
    if (memory == nullptr) return nullptr;
    Block* b = static_cast<Block*>(memory);
    b->refCount = 1;
    b->length = length;
    std::memcpy(b->text(), text, length);
    b->text()[length] = 0;
    return b;
}

ZtString::ZtString(const char* text) {
    if (text != nullptr && *text != 0) mpBlock = makeBlock(text, static_cast<u32>(std::strlen(text)));
}

ZtString::ZtString(const ZtString& other) : mpBlock(other.mpBlock) {
    if (mpBlock) plat::interlockedIncrement(&mpBlock->refCount);
}

ZtString& ZtString::operator=(const ZtString& other) {
    if (other.mpBlock != mpBlock) {
        if (other.mpBlock) plat::interlockedIncrement(&other.mpBlock->refCount);
        release();
        mpBlock = other.mpBlock;
    }
    return *this;
}

ZtString& ZtString::operator=(ZtString&& other) noexcept {
    if (this != &other) {
        release();
        mpBlock = other.mpBlock;
        other.mpBlock = nullptr;
    }
    return *this;
}

void ZtString::release() {
    if (mpBlock == nullptr) return;
    if (plat::interlockedDecrement(&mpBlock->refCount) == 0)
        ZtAllocator::freeTo(getAllocator(), mpBlock);
    mpBlock = nullptr;
}

void ZtString::assign(const char* text) {
    if (mpBlock != nullptr && text == mpBlock->text()) return;
    // Copy first: `text` may lie inside the block that is released.
    Block* fresh = nullptr;
    if (text != nullptr) {
        const u32 length = static_cast<u32>(std::strlen(text));
        fresh = makeBlock(text, length);
    }
    release();
    mpBlock = fresh;
}

bool ZtString::operator==(const ZtString& other) const { return std::strcmp(c_str(), other.c_str()) == 0; }

bool ZtString::operator==(const char* text) const { return std::strcmp(c_str(), text ? text : "") == 0; }

ZtAllocator* ZtString::getAllocator() { return sAllocator ? sAllocator : ZtAllocator::getDefault(); }
