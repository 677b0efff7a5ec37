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

ZtString ZtString::concat(const ZtString& a, const ZtString& b) {
    ZtString result;
    const u64 length = u64(a.length()) + b.length();
    const u64 size = sizeof(Block) + length + 1;
    if (size > 0xFFFFFFFFu) return result;
    void* memory = getAllocator()->alloc(static_cast<u32>(size), 16);
    if (memory == nullptr) return result;
    Block* block = static_cast<Block*>(memory);
    block->refCount = 1;
    block->length = static_cast<u32>(length);
    std::memcpy(block->text(), a.c_str(), a.length());
    std::memcpy(block->text() + a.length(), b.c_str(), b.length());
    block->text()[length] = 0;
    result.mpBlock = block;
    return result;
}

int ZtString::compareBody(const ZtString& a, const ZtString& b) {
    const u8* pa = reinterpret_cast<const u8*>(a.c_str());
    const u8* pb = reinterpret_cast<const u8*>(b.c_str());
    // b's terminating zero is the last byte of b that may be read.
    const u32 count = a.length() < b.length() + 1 ? a.length() : b.length() + 1;
    for (u32 i = 0; i < count; ++i)
        if (pa[i] != pb[i]) return int(pa[i]) - int(pb[i]);
    return 0;
}

namespace {
u8 foldAscii(u8 c) { return (c >= 'A' && c <= 'Z') ? static_cast<u8>(c + ('a' - 'A')) : c; }
}  // namespace

const char* ZtString::findNoCase(const ZtString& haystack, const ZtString& needle) {
    const u32 hayLength = haystack.length();
    const u32 needleLength = needle.length();
    if (hayLength == 0 || needleLength == 0 || needleLength > hayLength) return nullptr;
    const u8* h = reinterpret_cast<const u8*>(haystack.c_str());
    const u8* n = reinterpret_cast<const u8*>(needle.c_str());
    for (u32 start = 0; start + needleLength <= hayLength; ++start) {
        u32 k = 0;
        while (k < needleLength && foldAscii(h[start + k]) == foldAscii(n[k])) ++k;
        if (k == needleLength) return haystack.c_str() + start;
    }
    return nullptr;
}
