#pragma once
// Render-state objects: depth-stencil, blend and sampler states.
//
// Each is built once from a compact description into the packed words that
// the render thread hands to the device, never changes afterwards, and
// carries the CRC of its packed words (mCRC) so that equal states can be
// recognised. Engine codes map to the device's enumeration values; codes
// outside their tables give 0 and never reach a neighbouring field.

#include "render/object/nDrawResource.h"

namespace nDraw {

// Description: d0 bit 0 depth test, 1 depth write, 2-5 depth comparison, 6
// stencil enable, 7-14 read mask, 15-22 write mask, 23-26 front fail, 27-30
// front depth-fail; d1 bits 0-3 front pass, 4-7 front comparison, 8-11 back
// fail, 12-15 back depth-fail, 16-19 back pass, 20-23 back comparison.
// Comparison and operation codes 0-7 give device values code + 1.
//
// Packed: p0 bit 0 ZENABLE, 1 ZWRITEENABLE, 2-5 ZFUNC, 6 STENCILENABLE, 7
// TWOSIDEDSTENCILMODE, 8-15 STENCILMASK, 16-23 STENCILWRITEMASK, 24-27
// STENCILFAIL, 28-31 STENCILPASS; p1 bits 0-3 STENCILZFAIL, 4-7 STENCILFUNC,
// 8-11 CCW_STENCILFAIL, 12-15 CCW_STENCILPASS, 16-19 CCW_STENCILZFAIL, 20-23
// CCW_STENCILFUNC.
class DepthStencilState : public Resource {
    ZT_OBJECT(DepthStencilState)

public:
    DepthStencilState();
    explicit DepthStencilState(const void* description);

    u32 getDescription(u32 word) const { return mDescription[word & 1]; }
    u32 getPacked(u32 word) const { return mPacked[word & 1]; }

    u32 mDescription[2];
    u32 mPacked[2];
};

// Description (16 bytes copied, 12 used): u32 at 0: bit 0 read by the draw
// list (alpha to coverage), bit 1 blend enable, bits 9-16 source colour
// factor, 17-24 destination colour factor, 25-31 colour operation; byte 4
// source alpha factor, byte 5 destination alpha factor, u16 at 6 bits 0-6
// alpha operation; bytes 8-11 write masks of targets 0-3.
//
// Packed: p0 bit 0 ALPHABLENDENABLE, 1-5 SRCBLEND, 6-10 DESTBLEND, 11-13
// BLENDOP, 14-18 SRCBLENDALPHA, 19-23 DESTBLENDALPHA, 24-26 BLENDOPALPHA,
// 27-30 COLORWRITEENABLE; p1 bits 0-3, 4-7, 8-11 COLORWRITEENABLE1-3.
class BlendState : public Resource {
    ZT_OBJECT(BlendState)

public:
    BlendState();
    explicit BlendState(const void* description);

    u32 getDescription() const;
    u32 getPacked(u32 word) const { return mPacked[word & 1]; }

    u8 mDescription[16];
    u32 mPacked[2];
};

// Description (32 bytes): u32 bits 0-7 filter code, 8-10 address U, 11-13
// address V, 14-16 address W, 17-21 maximum anisotropy; f32 mip LOD bias;
// f32 minimum LOD; f32 maximum LOD (unused); f32 x 4 border colour RGBA.
//
// Packed: p0 bits 0-2 ADDRESSU, 3-5 ADDRESSV, 6-8 ADDRESSW, 9-12 MAGFILTER,
// 13-16 MINFILTER, 17-20 MIPFILTER, 21-25 MAXANISOTROPY, 26-29 MAXMIPLEVEL;
// p1 BORDERCOLOR as A8R8G8B8; p2 MIPMAPLODBIAS (the float's bits).
class SamplerState : public Resource {
    ZT_OBJECT(SamplerState)

public:
    SamplerState();
    explicit SamplerState(const void* description);

    u32 getPacked(u32 word) const { return word < 3 ? mPacked[word] : 0; }

    u8 mDescription[32];
    u32 mPacked[3];
};

} // namespace nDraw
