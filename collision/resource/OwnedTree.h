#pragma once
// Shared pieces of the collision resource loaders: the shape check of the
// documents they read, and the little-endian header words of their files.

#include "framework/ZtStream.h"
#include "framework/ZtTypes.h"

class ZtObject;

namespace nCollisionResource {

// One little-endian 32-bit word; false when the stream gives fewer bytes.
inline bool readWord(ZtStream* stream, u32& value) {
    u8 b[4];
    if (stream->read(b, 4) != 4) return false;
    value = u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
    return true;
}

inline bool writeWord(ZtStream* stream, u32 value) {
    const u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    return stream->write(b, 4) == 4;
}

// True when the objects a document reached from `root` form a tree: no
// object is held by two owning links and none holds the root. Links stored
// by reference own nothing and are not followed.
bool isOwnedTree(ZtObject* root);

} // namespace nCollisionResource
