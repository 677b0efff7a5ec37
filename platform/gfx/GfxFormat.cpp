#include "platform/gfx/GfxFormat.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace plat::gfx {

FormatInfo formatInfo(Format format) {
    FormatInfo info;
    info.known = true;
    switch (format) {
    case FMT_A8: case FMT_P8: case FMT_L8: case FMT_A4L4: case FMT_R3G3B2:
        info.bytesPerTexel = 1;
        break;
    case FMT_R5G6B5: case FMT_X1R5G5B5: case FMT_A1R5G5B5: case FMT_A4R4G4B4: case FMT_A8R3G3B2:
    case FMT_X4R4G4B4: case FMT_A8P8: case FMT_A8L8: case FMT_V8U8: case FMT_L6V5U5: case FMT_L16:
    case FMT_R16F: case FMT_INDEX16: case FMT_UYVY: case FMT_YUY2:
        info.bytesPerTexel = 2;
        break;
    case FMT_D16_LOCKABLE: case FMT_D16:
        info.bytesPerTexel = 2;
        info.depth = true;
        break;
    case FMT_D15S1:
        info.bytesPerTexel = 2;
        info.depth = info.stencil = true;
        break;
    case FMT_R8G8B8:
        info.bytesPerTexel = 3;
        break;
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: case FMT_A2B10G10R10: case FMT_A8B8G8R8: case FMT_X8B8G8R8:
    case FMT_G16R16: case FMT_A2R10G10B10: case FMT_X8L8V8U8: case FMT_Q8W8V8U8: case FMT_V16U16:
    case FMT_A2W10V10U10: case FMT_INDEX32: case FMT_G16R16F: case FMT_R32F: case FMT_CXV8U8: case FMT_R2VB:
        info.bytesPerTexel = 4;
        break;
    case FMT_D32: case FMT_D24X8: case FMT_D32F_LOCKABLE:
        info.bytesPerTexel = 4;
        info.depth = true;
        break;
    case FMT_D24S8: case FMT_D24X4S4: case FMT_D24FS8:
        info.bytesPerTexel = 4;
        info.depth = info.stencil = true;
        break;
    case FMT_A16B16G16R16: case FMT_Q16W16V16U16: case FMT_A16B16G16R16F: case FMT_G32R32F:
        info.bytesPerTexel = 8;
        break;
    case FMT_A32B32G32R32F:
        info.bytesPerTexel = 16;
        break;
    case FMT_DXT1:
        info.blockBytes = 8;
        break;
    case FMT_DXT2: case FMT_DXT3: case FMT_DXT4: case FMT_DXT5:
        info.blockBytes = 16;
        break;
    default:
        info.known = false;
        break;
    }
    return info;
}

u32 packedRowBytes(Format format, u32 width) {
    FormatInfo info = formatInfo(format);
    if (info.blockBytes) return ((width + 3) / 4) * info.blockBytes;
    return width * info.bytesPerTexel;
}

u32 rowCount(Format format, u32 height) { return formatInfo(format).blockBytes ? (height + 3) / 4 : height; }

u16 floatToHalf(f32 value) {
    u32 bits = std::bit_cast<u32>(value);
    u32 sign = (bits >> 16) & 0x8000u;
    s32 exponent = s32((bits >> 23) & 0xFFu);
    u32 mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF) return u16(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    s32 e = exponent - 127 + 15;
    if (e >= 31) return u16(sign | 0x7C00u);
    if (e <= 0) {
        if (e < -10) return u16(sign);
        mantissa |= 0x800000u;
        u32 shift = u32(14 - e);
        u32 m = mantissa >> shift;
        u32 rest = mantissa & ((1u << shift) - 1u);
        u32 half = 1u << (shift - 1);
        if (rest > half || (rest == half && (m & 1u))) ++m;
        return u16(sign | m);
    }
    u32 result = sign | (u32(e) << 10) | (mantissa >> 13);
    u32 rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (result & 1u))) ++result; // may carry into the exponent
    return u16(result);
}

f32 halfToFloat(u16 half) {
    u32 sign = u32(half & 0x8000u) << 16;
    u32 exponent = (half >> 10) & 0x1Fu;
    u32 mantissa = half & 0x3FFu;
    if (exponent == 0) {
        f32 v = std::ldexp(f32(mantissa), -24);
        return sign ? -v : v;
    }
    if (exponent == 31) return std::bit_cast<f32>(sign | 0x7F800000u | (mantissa << 13));
    return std::bit_cast<f32>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

namespace {

u32 unorm(f32 c, u32 bits) {
    f32 max = f32((1u << bits) - 1u);
    f32 v = std::clamp(std::isnan(c) ? 0.0f : c, 0.0f, 1.0f);
    return u32(std::lround(v * max));
}

f32 fromUnorm(u32 v, u32 bits) { return f32(v) / f32((1u << bits) - 1u); }

void put32(u8* p, u32 v) { std::memcpy(p, &v, 4); }
u32 get32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
void putHalves(u8* p, const f32* c, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u16 h = floatToHalf(c[i]);
        std::memcpy(p + 2 * i, &h, 2);
    }
}
void getHalves(const u8* p, f32* c, u32 n) {
    for (u32 i = 0; i < n; ++i) {
        u16 h;
        std::memcpy(&h, p + 2 * i, 2);
        c[i] = halfToFloat(h);
    }
}

} // namespace

void colourToFloats(u32 argb, f32 rgba[4]) {
    rgba[0] = f32((argb >> 16) & 0xFFu) / 255.0f;
    rgba[1] = f32((argb >> 8) & 0xFFu) / 255.0f;
    rgba[2] = f32(argb & 0xFFu) / 255.0f;
    rgba[3] = f32(argb >> 24) / 255.0f;
}

bool packColour(Format format, const f32 c[4], u8* t) {
    switch (format) {
    case FMT_A8R8G8B8:
        put32(t, unorm(c[3], 8) << 24 | unorm(c[0], 8) << 16 | unorm(c[1], 8) << 8 | unorm(c[2], 8));
        return true;
    case FMT_X8R8G8B8: // the unused byte is written as 0xFF
        put32(t, 0xFFu << 24 | unorm(c[0], 8) << 16 | unorm(c[1], 8) << 8 | unorm(c[2], 8));
        return true;
    case FMT_A8B8G8R8:
        put32(t, unorm(c[3], 8) << 24 | unorm(c[2], 8) << 16 | unorm(c[1], 8) << 8 | unorm(c[0], 8));
        return true;
    case FMT_X8B8G8R8:
        put32(t, 0xFFu << 24 | unorm(c[2], 8) << 16 | unorm(c[1], 8) << 8 | unorm(c[0], 8));
        return true;
    case FMT_A2B10G10R10:
        put32(t, unorm(c[3], 2) << 30 | unorm(c[2], 10) << 20 | unorm(c[1], 10) << 10 | unorm(c[0], 10));
        return true;
    case FMT_A2R10G10B10:
        put32(t, unorm(c[3], 2) << 30 | unorm(c[0], 10) << 20 | unorm(c[1], 10) << 10 | unorm(c[2], 10));
        return true;
    case FMT_A16B16G16R16F: putHalves(t, c, 4); return true;
    case FMT_G16R16F: putHalves(t, c, 2); return true;
    case FMT_R16F: putHalves(t, c, 1); return true;
    case FMT_R32F: std::memcpy(t, c, 4); return true;
    case FMT_G32R32F: std::memcpy(t, c, 8); return true;
    case FMT_A32B32G32R32F: std::memcpy(t, c, 16); return true;
    default: return false;
    }
}

bool unpackColour(Format format, const u8* t, f32 c[4]) {
    c[0] = c[1] = c[2] = 0.0f;
    c[3] = 1.0f;
    switch (format) {
    case FMT_A8R8G8B8: case FMT_X8R8G8B8: {
        u32 v = get32(t);
        c[0] = fromUnorm((v >> 16) & 0xFF, 8), c[1] = fromUnorm((v >> 8) & 0xFF, 8), c[2] = fromUnorm(v & 0xFF, 8);
        c[3] = format == FMT_A8R8G8B8 ? fromUnorm(v >> 24, 8) : 1.0f;
        return true;
    }
    case FMT_A8B8G8R8: case FMT_X8B8G8R8: {
        u32 v = get32(t);
        c[2] = fromUnorm((v >> 16) & 0xFF, 8), c[1] = fromUnorm((v >> 8) & 0xFF, 8), c[0] = fromUnorm(v & 0xFF, 8);
        c[3] = format == FMT_A8B8G8R8 ? fromUnorm(v >> 24, 8) : 1.0f;
        return true;
    }
    case FMT_A2B10G10R10: case FMT_A2R10G10B10: {
        u32 v = get32(t);
        f32 hi = fromUnorm((v >> 20) & 0x3FF, 10), lo = fromUnorm(v & 0x3FF, 10);
        c[0] = format == FMT_A2B10G10R10 ? lo : hi;
        c[1] = fromUnorm((v >> 10) & 0x3FF, 10);
        c[2] = format == FMT_A2B10G10R10 ? hi : lo;
        c[3] = fromUnorm(v >> 30, 2);
        return true;
    }
    case FMT_A16B16G16R16F: getHalves(t, c, 4); return true;
    case FMT_G16R16F: getHalves(t, c, 2); return true;
    case FMT_R16F: getHalves(t, c, 1); return true;
    case FMT_R32F: std::memcpy(c, t, 4); return true;
    case FMT_G32R32F: std::memcpy(c, t, 8); return true;
    case FMT_A32B32G32R32F: std::memcpy(c, t, 16); return true;
    default: return false;
    }
}

bool packDepthStencil(Format format, bool writeDepth, f32 depth, bool writeStencil, u32 stencil, u8* t) {
    switch (format) {
    case FMT_D24S8: case FMT_D24X8: {
        u32 v = get32(t);
        if (writeDepth) v = (v & 0xFFu) | unorm(depth, 24) << 8;
        if (writeStencil && format == FMT_D24S8) v = (v & ~0xFFu) | (stencil & 0xFFu);
        if (format == FMT_D24X8) v &= ~0xFFu;
        put32(t, v);
        return true;
    }
    case FMT_D16: case FMT_D16_LOCKABLE: {
        if (writeDepth) {
            u16 v = u16(unorm(depth, 16));
            std::memcpy(t, &v, 2);
        }
        return true;
    }
    case FMT_D32: {
        if (writeDepth) put32(t, u32(std::llround(f64(std::clamp(depth, 0.0f, 1.0f)) * 4294967295.0)));
        return true;
    }
    case FMT_D32F_LOCKABLE: {
        if (writeDepth) std::memcpy(t, &depth, 4);
        return true;
    }
    default: return false;
    }
}

} // namespace plat::gfx
