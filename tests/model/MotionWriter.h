#pragma once
// Test-side writer of motions with real key data, made from the format's
// tables: tracks in each of the sixteen key encodings (one encoder per
// encoding), sequence tracks with segments and key-frame value tracks.

#include "tests/model/LmtWriter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace lmttest {

struct Key {
    f32 v[4] = {0.f, 0.f, 0.f, 0.f};
    u32 duration = 1; // frames to the next key (the writer zeroes the last)
};

struct TrackDef {
    u8 encoding = 3;
    u8 component = 0; // 0 rot, 1 trans, 2 scale, 3 root rot, 4 root trans
    u8 type = 2;      // 2: leave the joint's type
    u8 joint = 0;     // joint number
    f32 weight = 1.f;
    std::vector<Key> keys;
    f32 constant[4] = {0.f, 0.f, 0.f, 1.f};
    f32 scale[4] = {1.f, 1.f, 1.f, 1.f};
    f32 bias[4] = {0.f, 0.f, 0.f, 0.f};
};

struct Segment {
    u32 flags;
    s32 length;
};

struct KeyFrameKey {
    u32 mode; // 0 step, 1 linear, 2 Hermite
    u32 frame;
    u32 raw;  // s32 or f32 bits
    f32 m0 = 0.f, m1 = 0.f;
};

struct KeyFrameTrack {
    u32 kind = 1; // 0 s32, 1 f32; bits 8-31 a work value
    std::vector<KeyFrameKey> keys;
};

struct MotionDef {
    u32 frames = 10;
    s32 loop = -1;
    u8 flags = 0;
    std::vector<TrackDef> tracks;
    std::vector<Segment> sequences[4];
    std::vector<KeyFrameTrack> keyFrames;
};

inline u32 bitsOf(f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The n-bit field of a value under scale and bias: u = (v - b) / s, field
// = u * (2^n - 16) + 8, rounded and kept inside the field.
inline u32 quantise(f32 v, f32 s, f32 b, u32 n) {
    const f32 u = s != 0.f ? (v - b) / s : 0.f;
    const f32 q = std::round(u * f32((1u << n) - 16)) + 8.f;
    return u32(std::clamp(q, 0.f, f32((1u << n) - 1)));
}

// Writes one key of `e` at `at`.
inline void encodeKey(LmtWriter& w, u32 e, u32 at, const TrackDef& t, const Key& k, u32 duration) {
    auto q = [&](u32 c, u32 n) { return quantise(k.v[c], t.scale[c], t.bias[c], n); };
    switch (e) {
    case 3:
        for (u32 c = 0; c < 3; ++c) w.f32At(at + 4 * c, k.v[c]);
        w.u32At(at + 12, duration);
        break;
    case 4:
        for (u32 c = 0; c < 3; ++c) w.u16At(at + 2 * c, u16(q(c, 16)));
        w.u16At(at + 6, u16(duration));
        break;
    case 5:
        for (u32 c = 0; c < 3; ++c) w.u8At(at + c, u8(q(c, 8)));
        w.u8At(at + 3, u8(duration));
        break;
    case 6: {
        u64 v = 0;
        const u32 shift[4] = {42, 28, 14, 0};
        for (u32 c = 0; c < 4; ++c) {
            const s32 f = std::clamp(s32(std::lround(k.v[c] * 4096.f)), -8192, 8191);
            v |= u64(u32(f) & 0x3FFF) << shift[c];
        }
        for (u32 i = 0; i < 7; ++i) w.u8At(at + i, u8(v >> (8 * i)));
        w.u8At(at + 7, u8(duration));
        break;
    }
    case 7:
        w.u32At(at, (q(0, 7) << 21) | (q(1, 7) << 14) | (q(2, 7) << 7) | q(3, 7) | (duration << 28));
        break;
    case 8:
        for (u32 c = 0; c < 3; ++c) w.f32At(at + 4 * c, k.v[c]);
        break;
    case 9:
        for (u32 c = 0; c < 4; ++c) w.f32At(at + 4 * c, k.v[c]);
        break;
    case 11:
    case 12:
    case 13:
        w.u32At(at, q(e - 11, 14) | (q(3, 14) << 14) | (duration << 28));
        break;
    case 14: {
        const u32 x = q(0, 11), y = q(1, 11), z = q(2, 11), ww = q(3, 11);
        w.u16At(at, u16(x | ((y >> 6) << 11)));
        w.u16At(at + 2, u16((y & 0x3F) | ((z >> 1) << 6)));
        w.u16At(at + 4, u16((z & 1) | (ww << 1) | ((duration & 0xF) << 12)));
        break;
    }
    case 15: {
        const u32 x = q(0, 9), y = q(1, 9), z = q(2, 9), ww = q(3, 9);
        w.u8At(at, u8(x >> 1));
        w.u8At(at + 1, u8((x & 1) | ((y >> 2) << 1)));
        w.u8At(at + 2, u8((y & 3) | ((z >> 3) << 2)));
        w.u8At(at + 3, u8((z & 7) | ((ww >> 4) << 3)));
        w.u8At(at + 4, u8((ww & 0xF) | ((duration & 0xF) << 4)));
        break;
    }
    default: break;
    }
}

// Writes a motion at table index `index` (the header must have room).
inline u32 writeMotion(LmtWriter& w, u32 index, const MotionDef& m) {
    const u32 at = w.alloc(60);
    w.u32At(8 + 4 * index, at);
    w.u32At(at + 4, u32(m.tracks.size()));
    w.u32At(at + 8, m.frames);
    w.u32At(at + 12, u32(m.loop));
    w.u32At(at + 48, u32(m.flags) | (u32(m.keyFrames.size() & 0x1F) << 16));
    if (!m.tracks.empty()) {
        const u32 tracks = w.alloc(36 * u32(m.tracks.size()));
        w.u32At(at, tracks);
        for (u32 i = 0; i < m.tracks.size(); ++i) {
            const TrackDef& t = m.tracks[i];
            const u32 rec = tracks + 36 * i;
            w.u8At(rec, t.encoding);
            w.u8At(rec + 1, t.component);
            w.u8At(rec + 2, t.type);
            w.u8At(rec + 3, t.joint);
            w.f32At(rec + 4, t.weight);
            for (u32 c = 0; c < 4; ++c) w.f32At(rec + 16 + 4 * c, t.constant[c]);
            const u32 size = LmtWriter::keySize(t.encoding);
            if (size != 0 && !t.keys.empty()) {
                const u32 keys = w.alloc(size * u32(t.keys.size()));
                w.u32At(rec + 12, keys);
                for (u32 k = 0; k < t.keys.size(); ++k) {
                    const bool last = k + 1 == t.keys.size();
                    encodeKey(w, t.encoding, keys + k * size, t, t.keys[k], last ? 0 : t.keys[k].duration);
                }
            }
            const bool quantised = t.encoding == 4 || t.encoding == 5 || t.encoding == 7 || t.encoding > 9;
            if (quantised) {
                const u32 ex = w.alloc(32);
                for (u32 c = 0; c < 4; ++c) w.f32At(ex + 4 * c, t.scale[c]), w.f32At(ex + 16 + 4 * c, t.bias[c]);
                w.u32At(rec + 32, ex);
            }
        }
    }
    bool anySequence = false;
    for (const auto& s : m.sequences) anySequence |= !s.empty();
    if (anySequence) {
        const u32 seq = w.alloc(4 * 72);
        w.u32At(at + 52, seq);
        for (u32 s = 0; s < 4; ++s) {
            w.u32At(seq + 72 * s + 64, u32(m.sequences[s].size()));
            if (m.sequences[s].empty()) continue;
            const u32 segs = w.alloc(8 * u32(m.sequences[s].size()));
            w.u32At(seq + 72 * s + 68, segs);
            for (u32 g = 0; g < m.sequences[s].size(); ++g) {
                w.u32At(segs + 8 * g, m.sequences[s][g].flags);
                w.u32At(segs + 8 * g + 4, u32(m.sequences[s][g].length));
            }
        }
    }
    if (!m.keyFrames.empty()) {
        const u32 tracks = w.alloc(12 * u32(m.keyFrames.size()));
        w.u32At(at + 56, tracks);
        for (u32 i = 0; i < m.keyFrames.size(); ++i) {
            const KeyFrameTrack& t = m.keyFrames[i];
            w.u32At(tracks + 12 * i, t.kind);
            w.u32At(tracks + 12 * i + 4, u32(t.keys.size()));
            if (t.keys.empty()) continue;
            const u32 keys = w.alloc(16 * u32(t.keys.size()));
            w.u32At(tracks + 12 * i + 8, keys);
            for (u32 k = 0; k < t.keys.size(); ++k) {
                const KeyFrameKey& kk = t.keys[k];
                w.u32At(keys + 16 * k, (kk.mode & 0xFF) | ((kk.frame & 0xFFFF) << 8));
                w.u32At(keys + 16 * k + 4, kk.raw);
                w.f32At(keys + 16 * k + 8, kk.m0);
                w.f32At(keys + 16 * k + 12, kk.m1);
            }
        }
    }
    return at;
}

// A whole list of motions.
inline std::vector<u8> writeList(const std::vector<MotionDef>& motions) {
    LmtWriter w;
    w.header(u16(motions.size()));
    for (u32 i = 0; i < motions.size(); ++i) writeMotion(w, i, motions[i]);
    return w.bytes;
}

} // namespace lmttest
