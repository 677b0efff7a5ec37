#pragma once
// Byte-exact reading helpers of the collision mesh loaders.
//
// The stored collision formats are read as untrusted input: every count is
// checked against the bytes the stream still holds before anything is
// allocated for it, and a record is taken only when all its bytes are there.

#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtTypes.h"

#include <cstring>

namespace nMeshRead {

// Bytes the stream holds after the reader's position.
inline u64 bytesLeft(ZtStreamReader* reader) {
    const u64 size = reader->getStream()->getSize();
    const u64 at = reader->getPosition();
    return size > at ? size - at : 0;
}

// True when `count` records of `size` bytes fit in what the stream holds.
inline bool fits(ZtStreamReader* reader, u64 count, u64 size) { return count * size <= bytesLeft(reader); }

// Reads exactly `size` bytes; false when the stream ends first.
inline bool readExact(ZtStreamReader* reader, void* out, u32 size) { return reader->read(out, size) == size; }

// Little-endian fields of a byte record.
inline u16 u16At(const u8* p) { return u16(p[0] | (p[1] << 8)); }
inline u32 u32At(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
inline f32 f32At(const u8* p) {
    const u32 bits = u32At(p);
    f32 value;
    std::memcpy(&value, &bits, 4);
    return value;
}

} // namespace nMeshRead
