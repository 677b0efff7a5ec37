#pragma once
// Reference-counted string.
//
// A handle to a shared block {reference count, length, characters, 0}; the
// null handle reads as the empty text. Blocks come from the string
// allocator: the default allocator until the heaps are set up, then the
// allocator of category 2.

#include "framework/ZtTypes.h"

class ZtAllocator;

class ZtString {
public:
    ZtString() = default;
    // Null or empty text gives the null handle.
    ZtString(const char* text);
    ZtString(const ZtString& other);
    ZtString(ZtString&& other) noexcept : mpBlock(other.mpBlock) { other.mpBlock = nullptr; }
    ~ZtString() { release(); }
    ZtString& operator=(const ZtString& other);
    ZtString& operator=(ZtString&& other) noexcept;
    ZtString& operator=(const char* text) {
        assign(text);
        return *this;
    }

    // Makes the string hold a copy of `text`; nothing happens when it already
    // points at those characters.
    void assign(const char* text);
    // Drops the reference; the handle becomes null.
    void release();

    const char* c_str() const { return mpBlock ? mpBlock->text() : ""; }
    u32 length() const { return mpBlock ? mpBlock->length : 0; }
    bool empty() const { return length() == 0; }
    bool isNull() const { return mpBlock == nullptr; }
    // Reference count of the shared block (0 for the null handle).
    u32 refCount() const { return mpBlock ? mpBlock->refCount : 0; }

    bool operator==(const ZtString& other) const;
    bool operator==(const char* text) const;

    static ZtAllocator* getAllocator();
    static void setAllocator(ZtAllocator* allocator);

    // A new block (count 1) holding the characters of `a`, then those of `b`,
    // and a 0; the null handle when no block can be had.
    static ZtString concat(const ZtString& a, const ZtString& b);
    // Compares the first a.length() bytes of both (callers compare the
    // lengths first): the difference of the first differing bytes (as
    // unsigned values), else 0. Never reads past the terminating zero of `b`.
    static int compareBody(const ZtString& a, const ZtString& b);
    // The first place in `haystack` where `needle` occurs, bytes below 0x80
    // compared without regard to case and bytes from 0x80 exactly; null when
    // there is none or when either text is empty.
    static const char* findNoCase(const ZtString& haystack, const ZtString& needle);

private:
    struct Block {
        volatile u32 refCount;
        u32 length;
        char* text() { return reinterpret_cast<char*>(this + 1); }
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    };
    static Block* makeBlock(const char* text, u32 length);

    Block* mpBlock = nullptr;

    static ZtAllocator* sAllocator;
};
