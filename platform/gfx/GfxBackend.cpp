#include "platform/gfx/GfxBackend.h"

#include "platform/gfx/GfxFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace plat::gfx {

u8* Memory::texel(u32 x, u32 y, u32 sample, u32 z) const {
    FormatInfo info = formatInfo(desc.format);
    u32 bpt = info.bytesPerTexel ? info.bytesPerTexel : 1;
    return bytes + sample * sampleStride + size_t(z) * slicePitch + size_t(y) * rowPitch + size_t(x) * bpt;
}

Memory* HeadlessBackend::allocate(const MemoryDesc& desc) {
    auto* m = new (std::nothrow) Memory;
    if (!m) return nullptr;
    m->desc = desc;
    m->rowBytes = desc.format == FMT_VERTEXDATA || desc.format == FMT_INDEX16 || desc.format == FMT_INDEX32
                      ? desc.width
                      : packedRowBytes(desc.format, desc.width);
    m->rowPitch = m->rowBytes + (desc.padRows ? mPadding.load() : 0u);
    m->rows = desc.padRows ? rowCount(desc.format, desc.height) : desc.height;
    m->slicePitch = m->rowPitch * m->rows;
    m->sampleStride = size_t(m->slicePitch) * desc.depth;
    m->size = m->sampleStride * desc.samples;
    // Video memory is the device's, not the program's: it comes from the C
    // allocator, never from the heaps a program installs for its own new.
    m->bytes = static_cast<u8*>(std::malloc(m->size ? m->size : 1));
    if (!m->bytes) {
        delete m;
        return nullptr;
    }
    std::memset(m->bytes, 0, m->size);
    return m;
}

void HeadlessBackend::free(Memory* memory) {
    if (!memory) return;
    std::free(memory->bytes);
    delete memory;
}

bool HeadlessBackend::fillColour(Memory& m, const Rect* rects, u32 count, const f32 rgba[4]) {
    u8 texel[16];
    if (!packColour(m.desc.format, rgba, texel)) return false;
    u32 bpt = formatInfo(m.desc.format).bytesPerTexel;
    for (u32 s = 0; s < m.desc.samples; ++s)
        for (u32 r = 0; r < count; ++r)
            for (s32 y = rects[r].top; y < rects[r].bottom; ++y)
                for (s32 x = rects[r].left; x < rects[r].right; ++x) std::memcpy(m.texel(x, y, s), texel, bpt);
    return true;
}

bool HeadlessBackend::fillDepthStencil(Memory& m, const Rect* rects, u32 count, bool depth, f32 z, bool stencil,
                                       u32 value) {
    u8 probe[4] = {};
    if (!packDepthStencil(m.desc.format, depth, z, stencil, value, probe)) return false;
    for (u32 s = 0; s < m.desc.samples; ++s)
        for (u32 r = 0; r < count; ++r)
            for (s32 y = rects[r].top; y < rects[r].bottom; ++y)
                for (s32 x = rects[r].left; x < rects[r].right; ++x)
                    packDepthStencil(m.desc.format, depth, z, stencil, value, m.texel(x, y, s));
    return true;
}

void HeadlessBackend::copy(const Memory& src, const Rect& sr, Memory& dst, const Rect& dr) {
    FormatInfo info = formatInfo(src.desc.format);
    if (info.blockBytes) { // block formats: same-size, block-aligned rectangles, copied block row by block row
        u32 bytes = packedRowBytes(src.desc.format, u32(sr.width()));
        for (u32 s = 0; s < src.desc.samples && s < dst.desc.samples; ++s)
            for (s32 by = 0; by < (sr.height() + 3) / 4; ++by)
                std::memcpy(dst.bytes + s * dst.sampleStride + size_t(dr.top / 4 + by) * dst.rowPitch +
                                size_t(dr.left / 4) * info.blockBytes,
                            src.bytes + s * src.sampleStride + size_t(sr.top / 4 + by) * src.rowPitch +
                                size_t(sr.left / 4) * info.blockBytes,
                            bytes);
        return;
    }
    u32 bpt = info.bytesPerTexel;
    bool resolve = src.desc.samples > 1 && dst.desc.samples == 1;
    u32 copies = resolve ? 1 : dst.desc.samples;
    f32 probe[4];
    u8 dummy[16] = {};
    bool packable = unpackColour(src.desc.format, dummy, probe);
    for (u32 s = 0; s < copies; ++s) {
        for (s32 y = 0; y < dr.height(); ++y) {
            s32 sy = sr.top + s32(s64(y) * sr.height() / dr.height());
            for (s32 x = 0; x < dr.width(); ++x) {
                s32 sx = sr.left + s32(s64(x) * sr.width() / dr.width());
                u8* out = dst.texel(u32(dr.left + x), u32(dr.top + y), s);
                if (resolve && packable) {
                    f32 sum[4] = {0, 0, 0, 0};
                    for (u32 k = 0; k < src.desc.samples; ++k) {
                        f32 c[4];
                        unpackColour(src.desc.format, src.texel(u32(sx), u32(sy), k), c);
                        for (int i = 0; i < 4; ++i) sum[i] += c[i];
                    }
                    for (int i = 0; i < 4; ++i) sum[i] /= f32(src.desc.samples);
                    packColour(dst.desc.format, sum, out);
                } else {
                    std::memcpy(out, src.texel(u32(sx), u32(sy), resolve ? 0 : s), bpt);
                }
            }
        }
    }
}

} // namespace plat::gfx
