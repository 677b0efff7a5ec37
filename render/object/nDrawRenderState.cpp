#include "render/object/nDrawRenderState.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(nDraw::DepthStencilState, nDraw::Resource, 0, 0);
ZT_DEFINE_CLASS(nDraw::BlendState, nDraw::Resource, 0, 0);
ZT_DEFINE_CLASS(nDraw::SamplerState, nDraw::Resource, 0, 0);

namespace nDraw {

namespace {

constexpr u32 bits(u32 word, u32 low, u32 count) { return (word >> low) & ((1u << count) - 1); }

// Comparison and stencil-operation codes: device value code + 1, kept to
// the 4-bit field.
constexpr u32 plusOne(u32 code) { return (code + 1) & 15; }

// Blend factor codes 0-16; others give 0.
u32 blendFactor(u32 code) {
    static const u8 kTable[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 1, 1, 1, 1};
    return code < 17 ? kTable[code] : 0;
}

// Blend operation codes 0-4; others give 0.
u32 blendOp(u32 code) { return code < 5 ? code + 1 : 0; }

// Address codes 0-4 give code + 1; others 0.
u32 address(u32 code) { return code < 5 ? code + 1 : 0; }

// Truncation of a float to an integer that is defined for every input
// (NaN and values beyond the range give 0 and the range's end).
s32 truncate(f32 value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.f) return 0x7FFFFFFF;
    if (value <= -2147483648.f) return s32(0x80000000u);
    return s32(value);
}

} // namespace

// ---------------------------------------------------------------------------

DepthStencilState::DepthStencilState() : DepthStencilState(nullptr) {}

DepthStencilState::DepthStencilState(const void* description) : mDescription{}, mPacked{} {
    if (description != nullptr) std::memcpy(mDescription, description, sizeof(mDescription));
    const u32 d0 = mDescription[0];
    const u32 d1 = mDescription[1];
    const u32 frontFail = bits(d0, 23, 4), frontDepthFail = bits(d0, 27, 4);
    const u32 frontPass = bits(d1, 0, 4), frontCmp = bits(d1, 4, 4);
    const u32 backFail = bits(d1, 8, 4), backDepthFail = bits(d1, 12, 4);
    const u32 backPass = bits(d1, 16, 4), backCmp = bits(d1, 20, 4);
    const bool twoSided =
        !(backCmp == frontCmp && backDepthFail == frontDepthFail && backFail == frontFail && backPass == frontPass);

    u32 p0 = 0, p1 = 0;
    p0 |= bits(d0, 0, 1);
    p0 |= bits(d0, 1, 1) << 1;
    p0 |= plusOne(bits(d0, 2, 4)) << 2;
    p0 |= bits(d0, 6, 1) << 6;
    p0 |= u32(twoSided) << 7;
    p0 |= bits(d0, 7, 8) << 8;
    p0 |= bits(d0, 15, 8) << 16;
    p0 |= plusOne(frontFail) << 24;
    p0 |= plusOne(frontPass) << 28;
    p1 |= plusOne(frontDepthFail);
    p1 |= plusOne(frontCmp) << 4;
    p1 |= plusOne(backFail) << 8;
    p1 |= plusOne(backPass) << 12;
    p1 |= plusOne(backDepthFail) << 16;
    p1 |= plusOne(backCmp) << 20;
    mPacked[0] = p0;
    mPacked[1] = p1;
    setCRC(mPacked, 8);
}

// ---------------------------------------------------------------------------

BlendState::BlendState() : BlendState(nullptr) {}

BlendState::BlendState(const void* description) : mDescription{}, mPacked{} {
    if (description != nullptr) std::memcpy(mDescription, description, sizeof(mDescription));
    const u32 w0 = getDescription();
    const u32 alphaOp = (u32(mDescription[6]) | u32(mDescription[7]) << 8) & 0x7F;

    u32 p0 = 0, p1 = 0;
    p0 |= bits(w0, 1, 1);
    p0 |= blendFactor(bits(w0, 9, 8)) << 1;
    p0 |= blendFactor(bits(w0, 17, 8)) << 6;
    p0 |= blendOp(bits(w0, 25, 7)) << 11;
    p0 |= blendFactor(mDescription[4]) << 14;
    p0 |= blendFactor(mDescription[5]) << 19;
    p0 |= blendOp(alphaOp) << 24;
    p0 |= u32(mDescription[8] & 15) << 27;
    p1 |= u32(mDescription[9] & 15);
    p1 |= u32(mDescription[10] & 15) << 4;
    p1 |= u32(mDescription[11] & 15) << 8;
    mPacked[0] = p0;
    mPacked[1] = p1;
    setCRC(mPacked, 8);
}

u32 BlendState::getDescription() const {
    u32 w;
    std::memcpy(&w, mDescription, 4);
    return w;
}

// ---------------------------------------------------------------------------

SamplerState::SamplerState() : SamplerState(nullptr) {}

SamplerState::SamplerState(const void* description) : mDescription{}, mPacked{} {
    if (description != nullptr) std::memcpy(mDescription, description, sizeof(mDescription));
    u32 w0;
    f32 f[7];
    std::memcpy(&w0, mDescription, 4);
    std::memcpy(f, mDescription + 4, sizeof(f));
    const f32 minLod = f[1];
    const f32* border = f + 3;

    // {magnification, minification, mip}: point 1, linear 2, anisotropic 3.
    static const u8 kFilters[9][3] = {{1, 1, 1}, {1, 1, 2}, {2, 1, 1}, {2, 1, 2}, {1, 2, 1},
                                      {1, 2, 2}, {2, 2, 1}, {2, 2, 2}, {2, 3, 2}};
    u32 filter = bits(w0, 0, 8);
    if (filter >= 9 && filter <= 17) filter -= 9;

    u32 p0 = 0;
    p0 |= address(bits(w0, 8, 3));
    p0 |= address(bits(w0, 11, 3)) << 3;
    p0 |= address(bits(w0, 14, 3)) << 6;
    if (filter < 9) {
        p0 |= u32(kFilters[filter][0]) << 9;
        p0 |= u32(kFilters[filter][1]) << 13;
        p0 |= u32(kFilters[filter][2]) << 17;
    }
    p0 |= bits(w0, 17, 5) << 21;
    p0 |= (u32(truncate(minLod)) & 15) << 26;

    auto channel = [](f32 c) { return u32(truncate(c * 255.f)) & 0xFF; };
    const u32 p1 = channel(border[3]) << 24 | channel(border[0]) << 16 | channel(border[1]) << 8 | channel(border[2]);
    u32 p2;
    std::memcpy(&p2, mDescription + 4, 4);

    mPacked[0] = p0;
    mPacked[1] = p1;
    mPacked[2] = p2;
    setCRC(mPacked, 12);
}

} // namespace nDraw
