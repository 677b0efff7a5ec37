#pragma once
// The render system's per-frame memory as the draw-command list takes it.
//
// The render system keeps two frame buffers of command memory and a ring of
// three dynamic vertex and index buffers, one of each locked for the frame
// being recorded. Its allocators are lock-free bumps that may be called from
// any thread and return null when a request does not fit. The render system
// implements this interface and installs itself; tests install their own.

#include "framework/ZtTypes.h"

namespace nDraw {
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

class cFrameMemory {
public:
    virtual ~cFrameMemory() = default;

    // `size` bytes of command memory of the frame being recorded, 16-byte
    // aligned; null when the frame buffer is exhausted.
    virtual void* allocFrameMemory(u32 size) = 0;
    // `bytes` bytes of the locked dynamic vertex buffer; null when exhausted.
    virtual void* allocTempVertexMemory(u32 bytes) = 0;
    // `count` 16-bit indices of the locked dynamic index buffer; null when
    // exhausted.
    virtual u16* allocTempIndexMemory(u32 count) = 0;
    // CPU addresses of the locked dynamic buffers (null while unlocked);
    // offsets inside the buffers are measured from them.
    virtual u8* getTempVertexBase() = 0;
    virtual u16* getTempIndexBase() = 0;
    // The ring members locked for this frame.
    virtual nDraw::VertexBuffer* getTempVertexBuffer() = 0;
    virtual nDraw::IndexBuffer* getTempIndexBuffer() = 0;
    // Whether `p` lies in command memory of either frame buffer (blocks
    // there live for one frame only).
    virtual bool isFrameMemory(const void* p) const { return false; }

    // The installed frame memory, or null.
    static cFrameMemory* get() { return sInstance; }
    static void set(cFrameMemory* memory) { sInstance = memory; }

private:
    static cFrameMemory* sInstance;
};
