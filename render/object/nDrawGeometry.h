#pragma once
// Vertex buffers, index buffers and input layouts.
//
// Geometry buffers hold their bytes in a device buffer: usage type 1 in the
// default pool as a dynamic buffer (locks may discard or append, and the
// buffer is made again after a device reset), type 3 in system memory, every
// other type write-only in the managed pool. Index buffers hold 16-bit
// indices.
//
// An input layout keeps the element records of one vertex stream and
// derives a device element list from them: the vertex is walked in 4-byte
// cells, neighbouring cells of one data type are merged into runs, each run
// becomes device elements, and the n-th element gets the n-th semantic of a
// fixed table (position, normal, tangent, binormal, texture coordinates 0-11).
// The records come from shader files, so a layout that would leave the
// 256-byte vertex map, names an unknown type or derives more elements than
// the table has is refused: it keeps no records and derives nothing.

#include "render/object/nDrawBuffer.h"

namespace plat::gfx {
class VertexBuffer;
class IndexBuffer;
struct VertexElement;
} // namespace plat::gfx

namespace nDraw {

class VertexBuffer : public Buffer {
    ZT_OBJECT(VertexBuffer)

public:
    // Lock modes of a dynamic buffer.
    static constexpr u32 LOCK_DISCARD = 3;
    static constexpr u32 LOCK_APPEND = 4;

    VertexBuffer() = default;
    // A buffer of `size` bytes; `data` (optional) holds all `size` bytes.
    VertexBuffer(u32 size, u32 usage, const void* data);
    ~VertexBuffer() override;

    // The whole buffer's memory, or null (no device buffer, failed lock).
    void* lock(u32 mode);
    void unlock();

    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    u32 getSize() const { return mSize; }
    plat::gfx::VertexBuffer* getHandle() const { return mpVertexBuffer; }

    plat::gfx::VertexBuffer* mpVertexBuffer = nullptr;

private:
    void create(const void* data);
};

class IndexBuffer : public Buffer {
    ZT_OBJECT(IndexBuffer)

public:
    static constexpr u32 LOCK_DISCARD = 3;
    static constexpr u32 LOCK_APPEND = 4;

    IndexBuffer() = default;
    // A buffer of `size` bytes of 16-bit indices; `data` (optional) holds
    // all `size` bytes.
    IndexBuffer(u32 size, u32 usage, const void* data);
    ~IndexBuffer() override;

    void* lock(u32 mode);
    void unlock();

    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    u32 getSize() const { return mSize; }
    plat::gfx::IndexBuffer* getHandle() const { return mpIndexBuffer; }

    plat::gfx::IndexBuffer* mpIndexBuffer = nullptr;

private:
    void create(const void* data);
};

// One element record as shader files store it. Word 0 is carried along;
// word 1: bits 6-10 type (1-14), 11-17 component count, 18-21 first source
// float, 22-30 byte offset in the vertex, 31 a flag.
struct InputElement {
    u32 mWord[2];

    u32 getType() const { return (mWord[1] >> 6) & 31; }
    u32 getCount() const { return (mWord[1] >> 11) & 127; }
    u32 getSource() const { return (mWord[1] >> 18) & 15; }
    u32 getOffset() const { return (mWord[1] >> 22) & 511; }
    u32 getFlag() const { return mWord[1] >> 31; }

    static InputElement make(u32 type, u32 count, u32 source, u32 offset, u32 flag = 0, u32 word0 = 0) {
        return {{word0, ((type & 31) << 6) | ((count & 127) << 11) | ((source & 15) << 18) | ((offset & 511) << 22) |
                            ((flag & 1) << 31)}};
    }
};

class InputLayout : public Resource {
    ZT_OBJECT(InputLayout)

public:
    // Bytes of the vertex the element records may cover.
    static constexpr u32 VERTEX_MAP_SIZE = 256;
    // Elements a layout may derive (rows of the semantic table).
    static constexpr u32 ELEMENT_MAX = 16;

    // A layout without elements.
    InputLayout() = default;
    // Builds the layout from `count` element records.
    InputLayout(const InputElement* elements, u32 count);
    ~InputLayout() override;

    // Bytes per component of an element type; 0 for types outside 1-14.
    static u32 getComponentBytes(u32 type);

    // False when the records were refused.
    bool isValid() const { return mbValid != 0; }

    // ---- Fields, in order ----

    // The derived device element list, ended by the end element; points
    // into the block below (null for a layout without records).
    plat::gfx::VertexElement* mpDeclaration = nullptr;
    u32 mDeclarationNum = 0;
    // Copy of the element records; start of the block.
    InputElement* mpElement = nullptr;
    u32 mElementNum = 0;
    u32 mStride = 0;
    // The flag of the record that covers the last 4-byte cell of the vertex.
    u8 mbLastFlag = 0;
    u8 mbValid = 1;

private:
    void build(const InputElement* elements, u32 count);
};

// Writes one element of a vertex at `vertex` from the floats at `source`;
// the number of source floats consumed (0 for an unknown type).
u32 encodeVertexElement(void* vertex, const InputElement* element, const f32* source);

// The half float of a float (truncated; denormals, infinities and NaNs kept).
u16 floatToHalf(f32 value);

} // namespace nDraw
