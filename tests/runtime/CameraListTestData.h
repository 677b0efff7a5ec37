#pragma once
// Builds key-frame tracks and "lcm" camera lists in memory for the tests.

#include "framework/ZtStream.h"
#include "runtime/rCameraList.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace camtest {

inline void put8(std::vector<u8>& b, u32 at, u8 v) { b[at] = v; }
inline void put16(std::vector<u8>& b, u32 at, u16 v) {
    b[at] = u8(v);
    b[at + 1] = u8(v >> 8);
}
inline void put32(std::vector<u8>& b, u32 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) b[at + i] = u8(v >> (8 * i));
}
inline void putF(std::vector<u8>& b, u32 at, f32 v) {
    u32 bits;
    std::memcpy(&bits, &v, 4);
    put32(b, at, bits);
}
inline void appendF(std::vector<u8>& b, f32 v) {
    b.resize(b.size() + 4);
    putF(b, u32(b.size() - 4), v);
}
inline void append32(std::vector<u8>& b, u32 v) {
    b.resize(b.size() + 4);
    put32(b, u32(b.size() - 4), v);
}

// A vector track: encoding, constant, raw key bytes and (for the
// quantised encodings) a scale-and-bias record.
struct VecTrack {
    u8 encoding = cKeyTrackVector::KEY_NONE;
    ZtVector4 constant;
    std::vector<u8> keys;
    bool scaleBias = false;
    ZtVector4 scale;
    ZtVector4 bias;
    f32 weight = 1.f;
};

struct FloatTrack {
    u8 type = cKeyTrackFloat::KEY_NONE;
    f32 constant = 0.f;
    std::vector<u8> keys;
};

struct Key3 {
    f32 x, y, z;
    u32 duration;
};

// Encoding 3 keys.
inline VecTrack vec3Keys(std::initializer_list<Key3> keys) {
    VecTrack t;
    t.encoding = cKeyTrackVector::KEY_VEC_F32;
    for (const Key3& k : keys) {
        appendF(t.keys, k.x);
        appendF(t.keys, k.y);
        appendF(t.keys, k.z);
        append32(t.keys, k.duration);
    }
    return t;
}

// Encoding 9 keys, one per frame.
inline VecTrack rotFrames(std::initializer_list<ZtVector4> keys) {
    VecTrack t;
    t.encoding = cKeyTrackVector::KEY_ROT_FRAME;
    for (const ZtVector4& q : keys) {
        appendF(t.keys, q.x);
        appendF(t.keys, q.y);
        appendF(t.keys, q.z);
        appendF(t.keys, q.w);
    }
    return t;
}

inline VecTrack constant(const ZtVector4& value) {
    VecTrack t;
    t.encoding = cKeyTrackVector::KEY_CONST;
    t.constant = value;
    return t;
}

inline FloatTrack fovConstant(f32 value) {
    FloatTrack t;
    t.type = cKeyTrackFloat::KEY_CONST;
    t.constant = value;
    return t;
}

// Type 3 float keys {value, duration}.
inline FloatTrack fovKeys(std::initializer_list<std::pair<f32, u32>> keys) {
    FloatTrack t;
    t.type = cKeyTrackFloat::KEY_LINEAR;
    for (const auto& k : keys) {
        appendF(t.keys, k.first);
        append32(t.keys, k.second);
    }
    return t;
}

// Appends `data` to `b` at a 4-byte boundary; its offset.
inline u32 appendBlock(std::vector<u8>& b, const std::vector<u8>& data) {
    while (b.size() % 4) b.push_back(0);
    const u32 at = u32(b.size());
    b.insert(b.end(), data.begin(), data.end());
    return at;
}

// Writes the 36-byte record of `t` at `at` (room already there) and appends
// its keys and scale-and-bias record to `b`.
inline void writeVecTrack(std::vector<u8>& b, u32 at, const VecTrack& t) {
    put8(b, at, t.encoding);
    putF(b, at + 4, t.weight);
    putF(b, at + 16, t.constant.x);
    putF(b, at + 20, t.constant.y);
    putF(b, at + 24, t.constant.z);
    putF(b, at + 28, t.constant.w);
    if (!t.keys.empty()) put32(b, at + 12, appendBlock(b, t.keys));
    if (t.scaleBias) {
        std::vector<u8> sb;
        for (f32 v : {t.scale.x, t.scale.y, t.scale.z, t.scale.w, t.bias.x, t.bias.y, t.bias.z, t.bias.w})
            appendF(sb, v);
        put32(b, at + 32, appendBlock(b, sb));
    }
}

inline void writeFloatTrack(std::vector<u8>& b, u32 at, const FloatTrack& t) {
    put8(b, at, t.type);
    putF(b, at + 12, t.constant);
    if (!t.keys.empty()) put32(b, at + 16, appendBlock(b, t.keys));
}

struct CutSpec {
    u32 frameCount = 2;
    u32 fovType = 0;
    VecTrack eye;
    VecTrack target;
    VecTrack rotation;
    FloatTrack fov;
};

// An "lcm" file with `slots` cut slots.
class LcmBuilder {
public:
    explicit LcmBuilder(u16 slots) : mBytes(rCameraList::HEADER_SIZE + 4u * slots, 0) {
        put32(mBytes, 0, rCameraList::MAGIC);
        put16(mBytes, 4, rCameraList::VERSION);
        put16(mBytes, 6, slots);
    }
    // Writes a cut into `slot`; its offset.
    u32 addCut(u32 slot, const CutSpec& cut) {
        const u32 at = appendBlock(mBytes, std::vector<u8>(rCameraList::CUT_SIZE, 0));
        put32(mBytes, rCameraList::HEADER_SIZE + 4 * slot, at);
        put32(mBytes, at + rCameraList::CUT_FRAME_COUNT, cut.frameCount);
        put32(mBytes, at + rCameraList::CUT_FOV_TYPE, cut.fovType);
        writeVecTrack(mBytes, at + rCameraList::CUT_EYE, cut.eye);
        writeVecTrack(mBytes, at + rCameraList::CUT_TARGET, cut.target);
        writeVecTrack(mBytes, at + rCameraList::CUT_ROTATION, cut.rotation);
        writeFloatTrack(mBytes, at + rCameraList::CUT_FOV, cut.fov);
        return at;
    }
    std::vector<u8>& bytes() { return mBytes; }

private:
    std::vector<u8> mBytes;
};

// Loads `bytes` into a new camera list (reference count 1); the list is
// returned even when loading fails.
inline rCameraList* loadList(std::vector<u8>& bytes, bool* ok = nullptr) {
    auto* list = static_cast<rCameraList*>(rCameraList::DTI.newInstance());
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    const bool loaded = list->load(&stream);
    if (ok != nullptr) *ok = loaded;
    return list;
}

} // namespace camtest
