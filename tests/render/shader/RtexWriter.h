#pragma once
// Test-side writer of render-target texture files ("rtex"), field by field
// from the file's layout: magic, word A (version, kind), word B (levels,
// width, height), word C (images, format, depth, screen bit, target bit).

#include <cstdint>
#include <string>

namespace rtex {

struct Spec {
    uint32_t magic = 0x00585452; // "RTX\0"
    uint32_t version = 0x9B;
    uint32_t kind = 2;
    uint32_t levels = 1;
    uint32_t width = 64;  // pixels, or a rate x 4096 with `screen`
    uint32_t height = 32;
    uint32_t images = 1;
    uint32_t format = 40; // A8R8G8B8
    uint32_t depth = 0;
    bool screen = false;
    bool target = true;
};

inline void put(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

inline uint32_t get(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
    return v;
}

inline std::string write(const Spec& s) {
    std::string out;
    put(out, s.magic);
    put(out, (s.version & 0xFFFF) | (s.kind << 28));
    put(out, (s.levels & 0x3F) | ((s.width & 0x1FFF) << 6) | ((s.height & 0x1FFF) << 19));
    put(out, (s.images & 0xFF) | ((s.format & 0xFF) << 8) | ((s.depth & 0xFF) << 16) | (s.screen ? 1u << 29 : 0) |
                 (s.target ? 1u << 30 : 0));
    return out;
}

} // namespace rtex
