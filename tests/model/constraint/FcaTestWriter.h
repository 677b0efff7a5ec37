#pragma once
// Test-side writer of "fca" facial animation files, built field by field
// from the byte layout.

#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace fcatest {

struct Key {
    s32 frame = 0;
    u32 interpolation = 2;
    f32 value = 0.f;
    f32 tangents[6] = {};
};

struct Track {
    f32 defaultValue = 0.f;
    std::vector<Key> keys;
    s64 keyCountOverride = -1;
};

struct File {
    u32 magic = 0x00414346u, version = 2010052300u;
    u32 word3 = 100;
    s32 word4 = -5, word5 = 12;
    u8 flag = 0;
    u8 rest[35] = {1, 2, 3};
    std::vector<Track> tracks;
    s64 trackCountOverride = -1;

    std::string write() const {
        std::string out;
        auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
        const u32 count = trackCountOverride >= 0 ? u32(trackCountOverride) : u32(tracks.size());
        for (u32 w : {magic, version, count, word3, u32(word4), u32(word5)}) put(&w, 4);
        put(&flag, 1);
        put(rest, 35);
        for (const Track& t : tracks) {
            const u32 n = t.keyCountOverride >= 0 ? u32(t.keyCountOverride) : u32(t.keys.size());
            put(&n, 4);
            put(&t.defaultValue, 4);
            for (const Key& k : t.keys) {
                put(&k.frame, 4);
                put(&k.interpolation, 4);
                put(&k.value, 4);
                put(k.tangents, 24);
            }
        }
        return out;
    }
};

inline Key key(s32 frame, f32 value, u32 interpolation = 2) {
    Key k;
    k.frame = frame;
    k.value = value;
    k.interpolation = interpolation;
    return k;
}

// Two tracks: a linear ramp 0 -> 10 over frames 0..10 then 10 -> 4 at 20,
// and a stepped track with default 7.
inline File sample() {
    File f;
    f.tracks.push_back({0.5f, {key(0, 0.f), key(10, 10.f), key(20, 4.f)}});
    f.tracks.push_back({7.f, {key(5, 1.f, 0), key(15, 2.f, 1)}});
    return f;
}

} // namespace fcatest
