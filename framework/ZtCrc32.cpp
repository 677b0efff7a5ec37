#include "framework/ZtCrc32.h"

#include <array>

namespace {
constexpr std::array<u32, 256> makeTable() {
    std::array<u32, 256> table{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}
constexpr std::array<u32, 256> kTable = makeTable();
} // namespace

u32 crc32Update(const char* text, u32 initial) {
    u32 value = initial;
    if (text == nullptr) return value;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        value = kTable[(value ^ *p) & 0xFF] ^ (value >> 8);
    return value;
}

u32 crc32UpdateBytes(const void* data, size_t size, u32 initial) {
    u32 value = initial;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) value = kTable[(value ^ p[i]) & 0xFF] ^ (value >> 8);
    return value;
}
