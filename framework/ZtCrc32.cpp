#include "framework/ZtCrc32.h"

#include <cstring>
#include <zlib.h>

// zlib's crc32 runs the same reflected register (polynomial 0xEDB88320) but
// complements it on entry and on exit. Complementing our start value before
// the call and its result after it cancels both, leaving the plain register:
// register(v, bytes) = ~crc32(~v, bytes). zlib's routine works on several
// bytes per step, many times faster than one table look-up per byte.

u32 crc32UpdateBytes(const void* data, size_t size, u32 initial) {
    if (size == 0 || data == nullptr) return initial;
    return ~static_cast<u32>(crc32_z(~uLong(initial) & 0xFFFFFFFFu, static_cast<const Bytef*>(data), size));
}

u32 crc32Update(const char* text, u32 initial) {
    if (text == nullptr) return initial;
    return crc32UpdateBytes(text, std::strlen(text), initial);
}
