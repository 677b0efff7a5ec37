#pragma once
// UTF-8 <-> UTF-16 helpers for the platform layer.
//
// Engine-facing platform calls take UTF-16 (char16_t) paths; the host's file
// interfaces take UTF-8. Malformed input (a lone surrogate, a bad UTF-8
// sequence) becomes U+FFFD so a conversion never fails.

#include <cstdint>
#include <string>

namespace plat {

// Length of a zero-terminated UTF-16 text in code units (0 for null).
uint32_t textLength16(const char16_t* text);

std::string utf16ToUtf8(const char16_t* text);
std::string utf16ToUtf8(const char16_t* text, size_t length);
std::u16string utf8ToUtf16(const char* text);
std::u16string utf8ToUtf16(const char* text, size_t length);

// Copies `text` with its terminator into `buffer` (`capacity` units). Returns
// false, leaving an empty text, when it does not fit (capacity 0: nothing
// written).
bool copyText16(char16_t* buffer, uint32_t capacity, const std::u16string& text);

} // namespace plat
