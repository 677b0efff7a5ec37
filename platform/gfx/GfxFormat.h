#pragma once
// Format sizes and texel packing.
//
// Every format has a size (bits per texel, or bytes per 4 x 4 block for the
// block-compressed formats). A few formats can also be written from a colour
// or a depth value: the ones that clears and resolves work on.

#include "platform/gfx/GfxTypes.h"

namespace plat::gfx {

struct FormatInfo {
    bool known = false;      // a format the layer can size
    u32 bytesPerTexel = 0;   // 0 for block formats
    u32 blockBytes = 0;      // bytes per 4 x 4 block; 0 for plain formats
    bool depth = false;      // a depth(-stencil) format
    bool stencil = false;    // carries stencil bits
};

FormatInfo formatInfo(Format format);

// Bytes of one row of texels (one row of blocks for block formats), without padding.
u32 packedRowBytes(Format format, u32 width);
// Rows in memory: the height, or the number of block rows.
u32 rowCount(Format format, u32 height);

// IEEE 754 binary16 conversions (round to nearest, ties to even; infinities
// and NaN kept; values too large become infinity).
u16 floatToHalf(f32 value);
f32 halfToFloat(u16 half);

// Writes a colour (red, green, blue, alpha; 0..1 for normalised channels)
// as one texel of `format`. False when the layer has no packer for it.
bool packColour(Format format, const f32 rgba[4], u8* texel);
// Reads a texel of `format` back into a colour. False when there is no packer.
bool unpackColour(Format format, const u8* texel, f32 rgba[4]);
// Writes depth (0..1) and/or stencil into one texel of a depth format,
// keeping the part that is not written. False when there is no packer.
bool packDepthStencil(Format format, bool writeDepth, f32 depth, bool writeStencil, u32 stencil, u8* texel);

// A 0xAARRGGBB colour as red, green, blue, alpha in 0..1.
void colourToFloats(u32 argb, f32 rgba[4]);

} // namespace plat::gfx
