#pragma once
// Render-target texture resource ("rtex").
//
// The file describes an empty render target instead of holding pixels;
// loading creates the device texture with render-target usage, so game code
// can draw into it and sample it like any texture resource. Save writes the
// description of the current device texture back.
//
// File (16 bytes, little-endian):
//   0  "RTX\0"
//   4  word A: bits 0-15 version 0x9B, 16-27 zero, 28-31 kind
//   8  word B: bits 0-5 level count, 6-18 width, 19-31 height; with C bit 29
//      the sizes are rates (pixels x 4096 / screen size)
//   12 word C: bits 0-7 image count, 8-15 format code, 16-23 depth, bit 29
//      size follows the screen, bit 30 render-target usage (required)
//
// Kinds: 1 and 2 two-dimensional (2 with the normal/parallax/displacement
// map name rule), 6 cube. A short file, a zero size, an unknown kind or a
// texture the device cannot create fail the load with no texture.

#include "render/shader/rTexture.h"

class rRenderTargetTexture : public rTexture {
    ZT_OBJECT(rRenderTargetTexture)

public:
    static constexpr u32 MAGIC = 0x00585452; // "RTX\0"
    static constexpr u32 VERSION = 0x9B;
    static constexpr u32 FILE_SIZE = 16;
    static constexpr u32 C_SCREEN_RELATIVE = 1u << 29;
    static constexpr u32 C_RENDER_TARGET = 1u << 30;
    static constexpr u32 RATE_ONE = 4096;
    static constexpr u32 MAP_FORMAT = 39;
    static constexpr u32 MAP_FLAGS = 0xB0F000;
    static constexpr u32 CUBE_FLAGS = 0x408008;

    rRenderTargetTexture();

    const char* getExtension() override { return "rtex"; }
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    // Builds the device texture (releasing an earlier one); false when the
    // kind is unknown or the device cannot create it.
    bool create(u32 kind, u32 width, u32 height, u32 levels, u32 format, bool screenRelative);

    // True when the file name of `path` (no folder, no extension), in upper
    // case and split at '_', '-' and digits, has a token "NM", "PM" or "DM".
    static bool isMapName(const char* path);
};
