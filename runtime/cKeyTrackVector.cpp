#include "runtime/cKeyTrackVector.h"

#include <cstring>

namespace {

u16 rd16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
u32 rd32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
f32 rdf(const u8* p) {
    const u32 bits = rd32(p);
    f32 v;
    std::memcpy(&v, &bits, 4);
    return v;
}
ZtVector4 rdVec4(const u8* p) { return {rdf(p), rdf(p + 4), rdf(p + 8), rdf(p + 12)}; }

// True when `length` bytes at `offset` lie inside a `size`-byte block.
bool fits(u32 offset, u64 length, u32 size) { return u64(offset) + length <= u64(size); }

// How many keys a track holds whose first key (of `keySize` bytes) lies at
// `keys`, itself inside the block. A per-frame track holds one a frame (at
// least one) as far as the block reaches; a keyed track runs up to the key
// that lasts 0 frames (`duration(key)`), and is corrupt (false) when it runs
// off the block before that key.
template <class Duration>
bool countKeys(u32* count, const u8* data, u32 size, u32 keys, u32 keySize, bool perFrame, u32 frameCount,
               Duration duration) {
    if (perFrame) {
        const u32 fit = (size - keys) / keySize;
        const u32 wanted = frameCount > 0 ? frameCount : 1;
        *count = fit < wanted ? fit : wanted;
        return true;
    }
    u32 n = 0;
    for (u32 pos = keys;; pos += keySize) {
        if (!fits(pos, keySize, size)) return false;
        ++n;
        if (duration(data + pos) == 0) break;
    }
    *count = n;
    return true;
}

// Where a frame falls on a keyed track: the key, and when the frame lies
// inside that key's span, the fraction towards the next key.
struct KeyPos {
    u32 key;
    f32 t;
    bool pair;
};

// Moves a reader's cursor (`time`, `key`) to `frame`. `duration(i)` is the
// span of key i; the last of the `count` keys spans 0 frames whatever it
// stores, so the walk never leaves the keys.
template <class Duration>
KeyPos walk(f32& time, u32& key, u32 count, Duration duration, f32 frame) {
    auto span = [&](u32 i) -> u32 { return i + 1 >= count ? 0u : duration(i); };
    if (key >= count) {
        key = 0;
        time = 0.f;
    }
    // Nearer to 0 than to the current key: start again from the first key.
    if (frame < time && frame < time - frame) {
        key = 0;
        time = 0.f;
    }
    if (frame < time) {
        while (time > frame && key > 0) {
            --key;
            time -= f32(span(key));
        }
        if (frame < time) return {key, 0.f, false};
        const u32 d = span(key);
        if (d == 0) return {key, 0.f, false};
        return {key, (frame - time) / f32(d), true};
    }
    for (;;) {
        const u32 d = span(key);
        if (d == 0) return {key, 0.f, false};
        if (frame < time + f32(d)) return {key, (frame - time) / f32(d), true};
        ++key;
        time += f32(d);
    }
}

bool isQuantised(u8 encoding) {
    switch (encoding) {
    case cKeyTrackVector::KEY_VEC_U16:
    case cKeyTrackVector::KEY_VEC_U8:
    case cKeyTrackVector::KEY_ROT_U7:
    case cKeyTrackVector::KEY_ROT_X:
    case cKeyTrackVector::KEY_ROT_Y:
    case cKeyTrackVector::KEY_ROT_Z:
    case cKeyTrackVector::KEY_ROT_U11:
    case cKeyTrackVector::KEY_ROT_U9:
        return true;
    default:
        return false;
    }
}

bool isPerFrame(u8 encoding) {
    return encoding == cKeyTrackVector::KEY_VEC_FRAME || encoding == cKeyTrackVector::KEY_ROT_FRAME;
}

// An n-bit field v as a fraction: 8 gives 0, 2^n - 8 gives 1; v below 8 is
// negative.
f32 unit(u32 v, u32 bits) { return f32(s32(v) - 8) / f32((1u << bits) - 16u); }

// Signed 14-bit field / 4096.
f32 s14(u64 v) { return f32(s32(u32(v & 0x3FFF) ^ 0x2000) - 0x2000) / 4096.f; }

ZtVector4 lerp(const ZtVector4& a, const ZtVector4& b, f32 t) { return a + (b - a) * t; }

} // namespace

// ---------------------------------------------------------------------------
// Vector tracks

u32 cKeyTrackVector::getKeySize(u8 encoding) {
    static constexpr u8 kSize[ENCODING_COUNT] = {0, 0, 0, 16, 8, 4, 8, 4, 12, 16, 0, 4, 4, 4, 6, 5};
    return encoding < ENCODING_COUNT ? kSize[encoding] : 0;
}

bool cKeyTrackVector::isRotation(u8 encoding) {
    switch (encoding) {
    case KEY_ROT_S14:
    case KEY_ROT_U7:
    case KEY_ROT_FRAME:
    case KEY_ROT_X:
    case KEY_ROT_Y:
    case KEY_ROT_Z:
    case KEY_ROT_U11:
    case KEY_ROT_U9:
        return true;
    default:
        return false;
    }
}

u32 cKeyTrackVector::getKeyDuration(u8 encoding, const u8* key) {
    switch (encoding) {
    case KEY_VEC_F32:
        return rd32(key + 12);
    case KEY_VEC_U16:
        return rd16(key + 6);
    case KEY_VEC_U8:
        return key[3];
    case KEY_ROT_S14:
        return key[7];
    case KEY_ROT_U7:
    case KEY_ROT_X:
    case KEY_ROT_Y:
    case KEY_ROT_Z:
        return rd32(key) >> 28;
    case KEY_VEC_FRAME:
    case KEY_ROT_FRAME:
        return 1;
    case KEY_ROT_U11:
        return rd16(key + 4) >> 12;
    case KEY_ROT_U9:
        return key[4] >> 4;
    default:
        return 0;
    }
}

ZtVector4 cKeyTrackVector::decodeKey(const Track& track, const u8* key) {
    const ZtVector4& s = track.mScale;
    const ZtVector4& b = track.mBias;
    switch (track.mEncoding) {
    case KEY_VEC_F32:
    case KEY_VEC_FRAME:
        return {rdf(key), rdf(key + 4), rdf(key + 8), 0.f};
    case KEY_VEC_U16:
        return {s.x * unit(rd16(key), 16) + b.x, s.y * unit(rd16(key + 2), 16) + b.y,
                s.z * unit(rd16(key + 4), 16) + b.z, 0.f};
    case KEY_VEC_U8:
        return {s.x * unit(key[0], 8) + b.x, s.y * unit(key[1], 8) + b.y, s.z * unit(key[2], 8) + b.z, 0.f};
    case KEY_ROT_S14: {
        u64 v = 0;
        for (u32 i = 0; i < 7; ++i) v |= u64(key[i]) << (8 * i);
        return {s14(v >> 42), s14(v >> 28), s14(v >> 14), s14(v)};
    }
    case KEY_ROT_U7: {
        const u32 v = rd32(key);
        return {s.x * unit((v >> 21) & 0x7F, 7) + b.x, s.y * unit((v >> 14) & 0x7F, 7) + b.y,
                s.z * unit((v >> 7) & 0x7F, 7) + b.z, s.w * unit(v & 0x7F, 7) + b.w};
    }
    case KEY_ROT_FRAME:
        return rdVec4(key);
    case KEY_ROT_X:
    case KEY_ROT_Y:
    case KEY_ROT_Z: {
        const u32 v = rd32(key);
        ZtVector4 r = b;
        const f32 axis = unit(v & 0x3FFF, 14);
        r.w = s.w * unit((v >> 14) & 0x3FFF, 14) + b.w;
        if (track.mEncoding == KEY_ROT_X) r.x = s.x * axis + b.x;
        if (track.mEncoding == KEY_ROT_Y) r.y = s.y * axis + b.y;
        if (track.mEncoding == KEY_ROT_Z) r.z = s.z * axis + b.z;
        return r;
    }
    case KEY_ROT_U11: {
        const u32 h0 = rd16(key), h1 = rd16(key + 2), h2 = rd16(key + 4);
        const u32 x = h0 & 0x7FF;
        const u32 y = ((h0 >> 11) << 6) | (h1 & 0x3F);
        const u32 z = ((h1 >> 6) << 1) | (h2 & 1);
        const u32 w = (h2 >> 1) & 0x7FF;
        return {s.x * unit(x, 11) + b.x, s.y * unit(y, 11) + b.y, s.z * unit(z, 11) + b.z, s.w * unit(w, 11) + b.w};
    }
    case KEY_ROT_U9: {
        const u32 x = (u32(key[0]) << 1) | (key[1] & 1);
        const u32 y = (u32(key[1] >> 1) << 2) | (key[2] & 3);
        const u32 z = (u32(key[2] >> 2) << 3) | (key[3] & 7);
        const u32 w = (u32(key[3] >> 3) << 4) | (key[4] & 0xF);
        return {s.x * unit(x, 9) + b.x, s.y * unit(y, 9) + b.y, s.z * unit(z, 9) + b.z, s.w * unit(w, 9) + b.w};
    }
    case KEY_CONST:
    case KEY_CONST_ALT:
        return track.mConstant;
    default:
        return {0.f, 0.f, 0.f, 1.f};
    }
}

bool cKeyTrackVector::parse(Track* out, const u8* data, u32 size, u32 offset, u32 frameCount) {
    if (out == nullptr || data == nullptr || !fits(offset, TRACK_SIZE, size)) return false;
    const u8* record = data + offset;
    Track t;
    t.mEncoding = record[0];
    if (t.mEncoding >= ENCODING_COUNT) return false;
    t.mWeight = rdf(record + 4);
    t.mConstant = rdVec4(record + 16);
    const u32 keySize = getKeySize(t.mEncoding);
    if (keySize != 0) {
        if (isQuantised(t.mEncoding)) {
            const u32 sb = rd32(record + 32);
            if (sb == 0 || !fits(sb, 32, size)) return false;
            t.mScale = rdVec4(data + sb);
            t.mBias = rdVec4(data + sb + 16);
        }
        const u32 keys = rd32(record + 12);
        if (keys == 0 || !fits(keys, keySize, size)) return false;
        t.mpKeys = data + keys;
        const u8 encoding = t.mEncoding;
        if (!countKeys(&t.mKeyCount, data, size, keys, keySize, isPerFrame(encoding), frameCount,
                       [encoding](const u8* key) { return getKeyDuration(encoding, key); })) {
            return false;
        }
    }
    *out = t;
    return true;
}

void cKeyTrackVector::bind(const Track* track) {
    mpTrack = track;
    mTime = 0.f;
    mKey = 0;
    mWeight = track != nullptr ? track->mWeight : 0.f;
}

ZtVector4 cKeyTrackVector::evaluate(f32 frame) {
    if (mpTrack == nullptr) return {0.f, 0.f, 0.f, 1.f};
    const Track& track = *mpTrack;
    const u32 keySize = getKeySize(track.mEncoding);
    if (keySize == 0) return decodeKey(track, nullptr);
    if (track.mKeyCount == 0 || track.mpKeys == nullptr) return {0.f, 0.f, 0.f, 1.f};
    const u8 encoding = track.mEncoding;
    const u8* keys = track.mpKeys;
    const KeyPos at = walk(
        mTime, mKey, track.mKeyCount, [&](u32 i) { return getKeyDuration(encoding, keys + i * keySize); }, frame);
    const ZtVector4 a = decodeKey(track, keys + at.key * keySize);
    const bool rotation = isRotation(encoding);
    if (!at.pair) {
        ZtVector4 r = a;
        if (rotation) r.normalize();
        return r;
    }
    ZtVector4 b = decodeKey(track, keys + (at.key + 1) * keySize);
    if (!rotation) return lerp(a, b, at.t);
    // Shortest arc: normalised linear blend towards the nearer sign of b.
    if (a.dot(b) < 0.f) b = b * -1.f;
    ZtVector4 r = lerp(a, b, at.t);
    r.normalize();
    return r;
}

// ---------------------------------------------------------------------------
// Float tracks

namespace {

u32 floatKeySize(u8 type) {
    return type == cKeyTrackFloat::KEY_LINEAR ? 8u : type == cKeyTrackFloat::KEY_FRAME ? 4u : 0u;
}

} // namespace

bool cKeyTrackFloat::parse(Track* out, const u8* data, u32 size, u32 offset, u32 frameCount) {
    if (out == nullptr || data == nullptr || !fits(offset, TRACK_SIZE, size)) return false;
    const u8* record = data + offset;
    Track t;
    t.mType = record[0];
    t.mConstant = rdf(record + 12);
    switch (t.mType) {
    case KEY_NONE:
    case KEY_CONST:
    case KEY_CONST_ALT:
        *out = t;
        return true;
    case KEY_LINEAR:
    case KEY_FRAME:
        break;
    default:
        return false;
    }
    const u32 keySize = floatKeySize(t.mType);
    const u32 keys = rd32(record + 16);
    if (keys == 0 || !fits(keys, keySize, size)) return false;
    t.mpKeys = data + keys;
    if (!countKeys(&t.mKeyCount, data, size, keys, keySize, t.mType == KEY_FRAME, frameCount,
                   [](const u8* key) { return rd32(key + 4); })) {
        return false;
    }
    *out = t;
    return true;
}

void cKeyTrackFloat::bind(const Track* track) {
    mpTrack = track;
    mTime = 0.f;
    mKey = 0;
}

f32 cKeyTrackFloat::evaluate(f32 frame) {
    if (mpTrack == nullptr) return 0.f;
    const Track& track = *mpTrack;
    if (track.mType == KEY_CONST || track.mType == KEY_CONST_ALT) return track.mConstant;
    const u32 keySize = floatKeySize(track.mType);
    if (keySize == 0 || track.mKeyCount == 0 || track.mpKeys == nullptr) return 0.f;
    const u8* keys = track.mpKeys;
    const bool perFrame = track.mType == KEY_FRAME;
    const KeyPos at = walk(
        mTime, mKey, track.mKeyCount, [&](u32 i) { return perFrame ? 1u : rd32(keys + i * keySize + 4); }, frame);
    const f32 a = rdf(keys + at.key * keySize);
    if (!at.pair) return a;
    const f32 b = rdf(keys + (at.key + 1) * keySize);
    return a + (b - a) * at.t;
}
