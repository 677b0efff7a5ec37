#pragma once
// Test-side writer of "lmt" motion list images, made from the format's
// tables: a header with its motion table, motion headers, tracks with key
// chains in any of the sixteen key encodings, scale-and-bias blocks,
// sequence blocks with segments and float curves with keys.

#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace lmttest {

class LmtWriter {
public:
    // Reserves `size` zeroed bytes at a 16-byte boundary; returns their offset.
    u32 alloc(u32 size) {
        const u32 at = (u32(bytes.size()) + 15u) & ~15u;
        bytes.resize(at + size, 0);
        return at;
    }
    void u8At(u32 at, u8 v) { bytes[at] = v; }
    void u16At(u32 at, u16 v) { std::memcpy(&bytes[at], &v, 2); }
    void u32At(u32 at, u32 v) { std::memcpy(&bytes[at], &v, 4); }
    void f32At(u32 at, f32 v) { std::memcpy(&bytes[at], &v, 4); }
    u32 u32Of(u32 at) const {
        u32 v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }

    // Header and a table of n entries (all 0).
    void header(u16 motions, u16 version = 0x43, u32 magic = 0x544D4C) {
        bytes.clear();
        alloc(8 + 4u * motions);
        u32At(0, magic);
        u16At(4, version);
        u16At(6, motions);
    }

    // Key size of an encoding.
    static u32 keySize(u32 encoding) {
        static const u32 sizes[16] = {0, 0, 0, 16, 8, 4, 8, 4, 12, 16, 0, 4, 4, 4, 6, 5};
        return encoding < 16 ? sizes[encoding] : 0;
    }
    // Writes duration d into the key at `at` (the encoding's duration field).
    void setDuration(u32 encoding, u32 at, u32 d) {
        switch (encoding) {
        case 3: u32At(at + 12, d); break;
        case 4: u16At(at + 6, u16(d)); break;
        case 5: u8At(at + 3, u8(d)); break;
        case 6: u8At(at + 7, u8(d)); break;
        case 7:
        case 11:
        case 12:
        case 13: u32At(at, (u32Of(at) & 0x0FFFFFFFu) | (d << 28)); break;
        case 14: u16At(at + 4, u16((d & 0xF) << 12)); break;
        case 15: u8At(at + 4, u8((d & 0xF) << 4)); break;
        default: break;
        }
    }

    struct TrackSpec {
        u8 encoding = 3;
        u32 keys = 3;        // keys of the chain (the last has duration 0)
        bool extremes = true; // write a scale-and-bias block when the encoding has one
    };

    // A motion with the given tracks, a sequence block and `curves` float
    // curves of two keys each; stores it at table index `index` and returns
    // the header's offset.
    u32 motion(u32 index, const std::vector<TrackSpec>& tracks, u32 frames = 4, u32 curves = 1, bool sequence = true) {
        const u32 at = alloc(60);
        u32At(8 + 4 * index, at);
        u32At(at + 4, u32(tracks.size()));
        u32At(at + 8, frames);
        u32At(at + 12, u32(-1));
        const u32 trackAt = tracks.empty() ? 0 : alloc(36 * u32(tracks.size()));
        u32At(at, trackAt);
        for (u32 t = 0; t < tracks.size(); ++t) {
            const TrackSpec& spec = tracks[t];
            const u32 rec = trackAt + 36 * t;
            u8At(rec, spec.encoding);
            u8At(rec + 3, u8(t));
            const u32 size = keySize(spec.encoding);
            if (size != 0 && spec.keys != 0) {
                const bool perFrame = spec.encoding == 8 || spec.encoding == 9;
                const u32 n = perFrame ? frames : spec.keys;
                const u32 keys = alloc(size * n);
                for (u32 k = 0; k < n; ++k) {
                    bytes[keys + k * size] = u8(0x10 + k); // a marker a test can read
                    setDuration(spec.encoding, keys + k * size, k + 1 < n ? 2 : 0);
                }
                u32At(rec + 12, keys);
            }
            const bool quantised = spec.encoding == 4 || spec.encoding == 5 || spec.encoding == 7 || spec.encoding > 9;
            if (quantised && spec.extremes) u32At(rec + 32, alloc(32));
        }
        u32 flags = (curves & 0x1F) << 16;
        u32At(at + 48, flags);
        if (sequence) {
            const u32 seq = alloc(4 * 72);
            u32At(at + 52, seq);
            for (u32 s = 0; s < 4; ++s) {
                u32At(seq + s * 72 + 64, s);
                if (s != 0) {
                    const u32 segs = alloc(8 * s);
                    for (u32 g = 0; g < s; ++g) u32At(segs + 8 * g, 1u << g);
                    u32At(seq + s * 72 + 68, segs);
                }
            }
        }
        if (curves != 0) {
            const u32 curveAt = alloc(12 * curves);
            u32At(at + 56, curveAt);
            for (u32 c = 0; c < curves; ++c) {
                const u32 keys = alloc(16 * 2);
                u32At(curveAt + 12 * c + 4, 2);
                u32At(curveAt + 12 * c + 8, keys);
            }
        }
        return at;
    }

    std::string str() const { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

    std::vector<u8> bytes;
};

} // namespace lmttest
