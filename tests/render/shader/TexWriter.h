#pragma once
// Builds "tex" files in memory for the texture resource's tests and fuzz
// seeds. Level sizes come from this writer's own small format table, not
// from the engine's, so that a test compares the loader against an
// independent reference.

#include "framework/ZtTypes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tex {

// Engine format codes the writer knows: bytes per pixel, or per 4 x 4 block.
struct FormatEntry {
    u32 code;
    u32 pixelBytes; // 0 for block formats
    u32 blockBytes;
};
constexpr FormatEntry kFormats[] = {
    {39, 4, 0}, // A8R8G8B8
    {2, 8, 0},  // A16B16G16R16F
    {19, 0, 8}, // DXT1
    {23, 0, 16} // DXT5
};

inline const FormatEntry& formatOf(u32 code) {
    for (const FormatEntry& f : kFormats)
        if (f.code == code) return f;
    return kFormats[0];
}

// Row bytes and rows of one w x h level.
inline u32 levelRowBytes(u32 code, u32 w) {
    const FormatEntry& f = formatOf(code);
    return f.blockBytes != 0 ? std::max(1u, (w + 3) / 4) * f.blockBytes : w * f.pixelBytes;
}
inline u32 levelRows(u32 code, u32 h) { return formatOf(code).blockBytes != 0 ? std::max(1u, (h + 3) / 4) : h; }
// Bytes of level `level` of a chain whose first level is w x h x d.
inline u32 levelBytes(u32 code, u32 w, u32 h, u32 d, u32 level, bool volume) {
    const u32 lw = std::max(1u, w >> level), lh = std::max(1u, h >> level), ld = std::max(1u, d >> level);
    return levelRowBytes(code, lw) * levelRows(code, lh) * (volume ? ld : 1);
}

struct Spec {
    u32 version = 0x9A;
    u32 shift = 0;
    u32 kind = 2;
    u32 levels = 1;
    u32 width = 4; // first stored level
    u32 height = 4;
    u32 depth = 0;
    u32 images = 1;
    u32 format = 39;
};

// The byte at position i of level `level` of image `image`.
inline u8 pattern(u32 image, u32 level, u32 i) { return u8(image * 67 + level * 29 + i * 7 + (i >> 8)); }

struct File {
    std::string bytes;
    u32 tableAt = 0;               // file offset of the offset table
    std::vector<u32> offsets;      // image-major
    std::vector<u32> sizes;        // bytes of each (image, level)
    u32 offset(u32 image, u32 level, u32 levels) const { return offsets[image * levels + level]; }
};

inline void put32(std::string& s, u32 v) {
    for (u32 i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void set32(std::string& s, size_t at, u32 v) {
    for (u32 i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline File write(const Spec& spec) {
    File f;
    std::string& s = f.bytes;
    put32(s, 0x00584554);
    put32(s, (spec.version & 0xFFFF) | ((spec.shift & 15) << 24) | ((spec.kind & 15) << 28));
    put32(s, (spec.levels & 0x3F) | ((spec.width & 0x1FFF) << 6) | ((spec.height & 0x1FFF) << 19));
    put32(s, (spec.images & 0xFF) | ((spec.format & 0xFF) << 8) | ((spec.depth & 0x1FFF) << 16));
    if (spec.kind == 6)
        for (u32 i = 0; i < 27; ++i) put32(s, 0xC0DE0000 + i);
    f.tableAt = u32(s.size());
    const u32 entries = spec.images * spec.levels;
    s.append(size_t(entries) * 4, '\0');
    const bool volume = spec.kind == 3;
    for (u32 image = 0; image < spec.images; ++image)
        for (u32 level = 0; level < spec.levels; ++level) {
            const u32 bytes = levelBytes(spec.format, spec.width, spec.height, spec.depth, level, volume);
            f.offsets.push_back(u32(s.size()));
            f.sizes.push_back(bytes);
            for (u32 i = 0; i < bytes; ++i) s.push_back(char(pattern(image, level, i)));
        }
    for (u32 i = 0; i < entries; ++i) set32(s, f.tableAt + i * 4, f.offsets[i]);
    return f;
}

} // namespace tex
