#pragma once
// Key-frame track readers.
//
// A vector track is a 36-byte record in a loaded file (little-endian):
//   0x00 u8   key encoding 0-15 (low byte of the first word)
//   0x04 f32  track weight
//   0x0c u32  file offset of the first key
//   0x10 f32 x 4  constant value of encodings 1 and 2
//   0x20 u32  file offset of the scale-and-bias record of the quantised
//             encodings (f32 x 4 scale, then f32 x 4 bias)
// Keys lie end to end; each key lasts a number of frames (its duration) and
// the last key of a track lasts 0 frames. Encodings 8 and 9 hold one key per
// frame.
//
// A float track is a 20-byte record:
//   0x00 u8   key type (low byte of the first word): 0 value 0; 1 and 2 the
//             constant value; 3 keys of {f32 value, u32 duration}, the last
//             with duration 0; 8 one f32 key per frame
//   0x0c f32  constant value of key types 1 and 2
//   0x10 u32  file offset of the first key
//
// parse() checks a record and everything it reaches against the loaded
// block and fills a Track that the readers use; the readers never read
// outside the keys counted there. A reader keeps its current key and the
// frame at which that key begins, so playing forward costs one step per key
// change and a small step back walks back key by key; a frame nearer to 0
// than to the current key restarts from the first key. After its last key a
// track holds the last key's value.

#include "framework/ZtVector.h"

class cKeyTrackVector {
public:
    static constexpr u32 TRACK_SIZE = 36;

    enum Encoding : u8 {
        KEY_NONE = 0,        // (0, 0, 0, 1)
        KEY_CONST = 1,       // constant value
        KEY_CONST_ALT = 2,   // constant value
        KEY_VEC_F32 = 3,     // f32 x, y, z + u32 duration
        KEY_VEC_U16 = 4,     // u16 x, y, z + u16 duration (scale and bias)
        KEY_VEC_U8 = 5,      // u8 x, y, z + u8 duration (scale and bias)
        KEY_ROT_S14 = 6,     // four signed 14-bit fields / 4096 + u8 duration
        KEY_ROT_U7 = 7,      // four 7-bit fields + 4-bit duration (scale and bias)
        KEY_VEC_FRAME = 8,   // f32 x, y, z, one key per frame
        KEY_ROT_FRAME = 9,   // f32 x, y, z, w, one key per frame
        KEY_IDENTITY = 10,   // (0, 0, 0, 1)
        KEY_ROT_X = 11,      // 14-bit x and w (scale and bias)
        KEY_ROT_Y = 12,      // 14-bit y and w
        KEY_ROT_Z = 13,      // 14-bit z and w
        KEY_ROT_U11 = 14,    // four 11-bit fields in three u16 (scale and bias)
        KEY_ROT_U9 = 15,     // four 9-bit fields in five bytes (scale and bias)
        ENCODING_COUNT = 16,
    };

    // A checked track.
    struct Track {
        u8 mEncoding = KEY_NONE;
        f32 mWeight = 0.f;
        ZtVector4 mConstant;
        ZtVector4 mScale; // quantised encodings only
        ZtVector4 mBias;
        const u8* mpKeys = nullptr; // inside the loaded block
        u32 mKeyCount = 0;
    };

    // Key size in bytes of an encoding (0 for the keyless ones and unknown
    // encodings).
    static u32 getKeySize(u8 encoding);
    static bool isRotation(u8 encoding);
    // Frames the key lasts (0 for keyless encodings).
    static u32 getKeyDuration(u8 encoding, const u8* key);
    // Decodes one key into four floats (vectors with w 0; rotations not
    // normalised).
    static ZtVector4 decodeKey(const Track& track, const u8* key);

    // Reads the record at `offset` of the `size`-byte block `data`. False
    // when the record, its keys or its scale-and-bias record do not lie in
    // the block, the encoding is unknown, a keyed track has no keys, or the
    // keys end without a last key. Per-frame encodings use at most
    // `frameCount` keys (the keys that fit when fewer).
    static bool parse(Track* out, const u8* data, u32 size, u32 offset, u32 frameCount);

    // Sets the reader to the track (null: no track) at frame 0 on its
    // first key.
    void bind(const Track* track);
    // The value at `frame`: (0, 0, 0, 1) without a track.
    ZtVector4 evaluate(f32 frame);

    const Track* mpTrack = nullptr;
    f32 mTime = 0.f; // frame at which the current key begins
    u32 mKey = 0;    // current key
    f32 mWeight = 0.f;
};

class cKeyTrackFloat {
public:
    static constexpr u32 TRACK_SIZE = 20;

    enum KeyType : u8 {
        KEY_NONE = 0,
        KEY_CONST = 1,
        KEY_CONST_ALT = 2,
        KEY_LINEAR = 3, // f32 value + u32 duration
        KEY_FRAME = 8,  // f32 value, one key per frame
    };

    struct Track {
        u8 mType = KEY_NONE;
        f32 mConstant = 0.f;
        const u8* mpKeys = nullptr;
        u32 mKeyCount = 0;
    };

    // As cKeyTrackVector::parse for a float track record.
    static bool parse(Track* out, const u8* data, u32 size, u32 offset, u32 frameCount);

    void bind(const Track* track);
    // The value at `frame`: 0 without a track.
    f32 evaluate(f32 frame);

    const Track* mpTrack = nullptr;
    f32 mTime = 0.f;
    u32 mKey = 0;
};
