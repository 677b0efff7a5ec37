#pragma once
// The backend of the graphics layer: memory behind surfaces, levels and
// buffers, and the pixel work the front end asks for (fills, copies,
// resolves). The headless backend keeps everything in CPU memory.

#include "platform/gfx/GfxTypes.h"

#include <atomic>

namespace plat::gfx {

struct MemoryDesc {
    Format format = FMT_UNKNOWN;
    u32 width = 0;   // texels, or bytes for a buffer
    u32 height = 1;
    u32 depth = 1;
    u32 samples = 1; // 1, or the multisample count (every sample is kept)
    bool padRows = true; // add the row padding (surfaces and levels; never buffers)
};

// One allocation: a surface, a texture level (2D level, cube face, volume
// level) or a buffer. Samples are stored one after the other, each a full
// copy of the image.
struct Memory {
    MemoryDesc desc;
    u32 rowPitch = 0;     // bytes from one row (of blocks) to the next
    u32 rowBytes = 0;     // bytes of texels in a row
    u32 rows = 0;         // rows (of blocks) per slice
    u32 slicePitch = 0;
    size_t sampleStride = 0;
    size_t size = 0;
    u8* bytes = nullptr;

    u8* texel(u32 x, u32 y, u32 sample = 0, u32 z = 0) const;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Null when the memory cannot be had.
    virtual Memory* allocate(const MemoryDesc& desc) = 0;
    virtual void free(Memory* memory) = 0;
    // Fills the rectangles (every sample) with a colour. False when the
    // format cannot be packed.
    virtual bool fillColour(Memory& memory, const Rect* rects, u32 count, const f32 rgba[4]) = 0;
    virtual bool fillDepthStencil(Memory& memory, const Rect* rects, u32 count, bool depth, f32 z, bool stencil,
                                  u32 value) = 0;
    // Copies a rectangle, point-sampling when the sizes differ. A
    // multisampled source into a single-sampled destination is resolved
    // (samples averaged; sample 0 taken for a format that cannot be packed).
    // Equal sample counts copy sample by sample.
    virtual void copy(const Memory& source, const Rect& sourceRect, Memory& dest, const Rect& destRect) = 0;
};

class HeadlessBackend final : public Backend {
public:
    // Bytes added to every padded row pitch (rounded up to 4).
    void setRowPadding(u32 bytes) { mPadding.store((bytes + 3u) & ~3u); }
    u32 rowPadding() const { return mPadding.load(); }

    Memory* allocate(const MemoryDesc& desc) override;
    void free(Memory* memory) override;
    bool fillColour(Memory& memory, const Rect* rects, u32 count, const f32 rgba[4]) override;
    bool fillDepthStencil(Memory& memory, const Rect* rects, u32 count, bool depth, f32 z, bool stencil,
                          u32 value) override;
    void copy(const Memory& source, const Rect& sourceRect, Memory& dest, const Rect& destRect) override;

private:
    std::atomic<u32> mPadding{16};
};

} // namespace plat::gfx
