#pragma once
// Test-side writer of material files ("mrl") and of the animation sets
// inside them, written from the file layout:
//
// Header (28 bytes): "MRL\0", version 0x21, material count, texture count,
// a word not read, texture-table offset, material-table offset.
// Texture entry (76 bytes): class id (0 = ramp), two words filled at load,
// then a 64-byte path or the ramp description.
// Material record (60 bytes): class id, name hash, parameter-area bytes,
// blend, depth-stencil and rasterizer handles, word 24, word 28, blend factor
// RGBA, a word not read, parameter-table offset, animation-set offset.
// Parameter entry (12 bytes): kind word, value word, parameter handle.
// Animation set: count, animation offsets; animation: length, info, handle-
// list offset, name hash, track offsets (all offsets from the set's start);
// track: handle, info (kind, mode, count), float key (kinds 0, 1, 2, 4, 6),
// keys.

#include "framework/ZtCrc32.h"
#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace mrl {

inline void put32(std::string& b, u32 v) { b.append(reinterpret_cast<const char*>(&v), 4); }
inline void putf(std::string& b, f32 v) { b.append(reinterpret_cast<const char*>(&v), 4); }
inline void set32(std::string& b, size_t at, u32 v) { std::memcpy(&b[at], &v, 4); }
inline u32 get32(const std::string& b, size_t at) {
    u32 v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
inline void pad16(std::string& b) {
    while (b.size() % 16 != 0) b.push_back(0);
}
inline u32 nameHash(const char* name) { return crc32Update(name, 0xFFFFFFFFu); }

// ---- Animation sets ----

struct Track {
    u32 handle = 0;
    u32 kind = 0;
    u32 mode = 0;
    u32 count = 0; // keys, or curve components
    u32 key = 0;
    std::string keys; // raw key bytes
};

inline Track floatTrack(u32 handle, u32 key, u32 mode, std::vector<std::pair<u32, f32>> keys) {
    Track t{handle, 0, mode, u32(keys.size()), key, {}};
    for (auto& k : keys) {
        put32(t.keys, k.first);
        putf(t.keys, k.second);
    }
    return t;
}
inline Track float4Track(u32 handle, u32 key, u32 mode, std::vector<std::pair<u32, std::vector<f32>>> keys) {
    Track t{handle, 1, mode, u32(keys.size()), key, {}};
    for (auto& k : keys) {
        put32(t.keys, k.first);
        for (u32 i = 0; i < 4; ++i) putf(t.keys, k.second[i]);
    }
    return t;
}
inline Track wordTrack(u32 handle, u32 key, std::vector<std::pair<u32, u32>> keys) {
    Track t{handle, 2, 0, u32(keys.size()), key, {}};
    for (auto& k : keys) {
        put32(t.keys, k.first);
        put32(t.keys, k.second);
    }
    return t;
}
// Texture numbers (1-based into the texture table) and state handles.
inline Track textureTrack(u32 handle, std::vector<std::pair<u32, u32>> keys) {
    Track t = wordTrack(handle, 0, std::move(keys));
    t.kind = 3;
    return t;
}
inline Track stateTrack(u32 handle, std::vector<std::pair<u32, u32>> keys) {
    Track t = wordTrack(handle, 0, std::move(keys));
    t.kind = 5;
    return t;
}
// Curve components: shape, repeat, period, from, to, parameter, and the
// Hermite keys (positions, values).
struct Curve {
    u32 shape, repeat, period;
    f32 from, to, param;
    f32 x[8] = {};
    f32 y[8] = {};
};
inline Track curveTrack(u32 handle, u32 key, std::vector<Curve> components) {
    Track t{handle, 4, 0, u32(components.size()), key, {}};
    for (const Curve& c : components) {
        put32(t.keys, c.shape | (c.repeat << 4) | (c.period << 8));
        putf(t.keys, c.from);
        putf(t.keys, c.to);
        putf(t.keys, c.param);
        for (f32 v : c.x) putf(t.keys, v);
        for (f32 v : c.y) putf(t.keys, v);
    }
    return t;
}
// UV keys: frame, offsetU, offsetV, scaleU, scaleV, rotation.
inline Track uvTrack(u32 handle, u32 key, u32 mode, std::vector<std::vector<f32>> keys) {
    Track t{handle, 6, mode, u32(keys.size()), key, {}};
    for (auto& k : keys) {
        put32(t.keys, u32(k[0]));
        for (u32 i = 1; i < 6; ++i) putf(t.keys, k[i]);
    }
    return t;
}

struct Clip {
    u32 length = 0;
    bool loop = false;
    bool autoPlay = false;
    std::vector<u32> handles;
    std::string name;
    std::vector<Track> tracks;
};

// Offsets of a written set, for corruption tests.
struct SetLayout {
    std::vector<u32> clip;                 // animation headers
    std::vector<u32> handles;              // handle lists (0 when none)
    std::vector<std::vector<u32>> tracks;  // tracks of each animation
};

inline std::string animationSet(const std::vector<Clip>& clips, SetLayout* layout = nullptr) {
    std::string b;
    put32(b, u32(clips.size()));
    const size_t table = b.size();
    for (size_t i = 0; i < clips.size(); ++i) put32(b, 0);
    SetLayout l;
    for (size_t a = 0; a < clips.size(); ++a) {
        const Clip& c = clips[a];
        set32(b, table + 4 * a, u32(b.size()));
        l.clip.push_back(u32(b.size()));
        const size_t header = b.size();
        put32(b, c.length);
        put32(b, (c.loop ? 1u : 0) | (c.autoPlay ? 2u : 0) | (u32(c.tracks.size()) << 2) | (u32(c.handles.size()) << 18));
        put32(b, 0);
        put32(b, nameHash(c.name.c_str()));
        const size_t trackTable = b.size();
        for (size_t i = 0; i < c.tracks.size(); ++i) put32(b, 0);
        if (!c.handles.empty()) {
            set32(b, header + 8, u32(b.size()));
            l.handles.push_back(u32(b.size()));
            for (u32 h : c.handles) put32(b, h);
        } else {
            l.handles.push_back(0);
        }
        l.tracks.emplace_back();
        for (size_t i = 0; i < c.tracks.size(); ++i) {
            const Track& t = c.tracks[i];
            set32(b, trackTable + 4 * i, u32(b.size()));
            l.tracks.back().push_back(u32(b.size()));
            put32(b, t.handle);
            put32(b, t.kind | (t.mode << 4) | (t.count << 8));
            if (t.kind != 3 && t.kind != 5) put32(b, t.key);
            b += t.keys;
        }
    }
    if (layout != nullptr) *layout = l;
    return b;
}

// ---- Material files ----

struct Texture {
    u32 classId = 0;
    std::string path;
    // Ramp description (class id 0).
    u32 shape = 0, format = 14;
    s32 width = 0, height = 1;
    f32 low = 0, high = 1, param = 0;
    u16 keyX[8] = {}, keyY[8] = {};
};

struct Param {
    u32 kind = 0;
    u32 value = 0; // kinds 0, 2, 4: handle; 3: texture number
    u32 handle = 0;
    std::vector<f32> floats; // kind 1
    u32 extraBits = 0;       // bits 4-19 of the kind word
};

struct Material {
    u32 classId = 0;
    std::string name;
    u32 blend = 0, depthStencil = 0, rasterizer = 0;
    u32 word24 = 0; // bits 15-30 ID, 31 lighting (the count is filled in)
    u32 word28 = 0;
    f32 factor[4] = {0, 0, 0, 1};
    std::vector<Param> params;
    std::string animation; // an animation set's bytes, or empty
};

struct Layout {
    u32 textureTable = 0, materialTable = 0;
    std::vector<u32> paramTable, paramBytes, animation;
};

inline std::string file(const std::vector<Texture>& textures, const std::vector<Material>& materials,
                        Layout* layout = nullptr) {
    std::string b;
    put32(b, 0x004C524D);
    put32(b, 0x21);
    put32(b, u32(materials.size()));
    put32(b, u32(textures.size()));
    put32(b, 0xDEADBEEF);
    put32(b, 0);
    put32(b, 0);
    Layout l;
    pad16(b);
    l.textureTable = textures.empty() ? 0 : u32(b.size());
    set32(b, 20, l.textureTable);
    for (const Texture& t : textures) {
        const size_t at = b.size();
        put32(b, t.classId);
        put32(b, 0);
        put32(b, 0);
        b.append(64, '\0');
        if (t.classId != 0) {
            std::memcpy(&b[at + 12], t.path.data(), t.path.size() < 64 ? t.path.size() : 64);
        } else {
            set32(b, at + 12, t.shape);
            set32(b, at + 16, t.format);
            set32(b, at + 20, u32(t.width));
            set32(b, at + 24, u32(t.height));
            std::memcpy(&b[at + 28], &t.low, 4);
            std::memcpy(&b[at + 32], &t.high, 4);
            std::memcpy(&b[at + 36], &t.param, 4);
            std::memcpy(&b[at + 44], t.keyX, 16);
            std::memcpy(&b[at + 60], t.keyY, 16);
        }
    }
    pad16(b);
    l.materialTable = materials.empty() ? 0 : u32(b.size());
    set32(b, 24, l.materialTable);
    const size_t records = b.size();
    b.append(60 * materials.size(), '\0');
    for (size_t m = 0; m < materials.size(); ++m) {
        const Material& mat = materials[m];
        const size_t r = records + 60 * m;
        pad16(b);
        const u32 table = u32(b.size());
        // Entries, then each float block 16-aligned from the table's start.
        b.append(12 * mat.params.size(), '\0');
        for (size_t i = 0; i < mat.params.size(); ++i) {
            const Param& p = mat.params[i];
            u32 value = p.value;
            if (p.kind == 1 && !p.floats.empty()) {
                pad16(b);
                value = u32(b.size()) - table;
                for (f32 f : p.floats) putf(b, f);
            }
            set32(b, table + 12 * i, p.kind | (p.extraBits << 4));
            set32(b, table + 12 * i + 4, value);
            set32(b, table + 12 * i + 8, p.handle);
        }
        const u32 area = u32(b.size()) - table;
        u32 anim = 0;
        if (!mat.animation.empty()) {
            pad16(b);
            anim = u32(b.size());
            b += mat.animation;
        }
        set32(b, r + 0, mat.classId);
        set32(b, r + 4, nameHash(mat.name.c_str()));
        set32(b, r + 8, area);
        set32(b, r + 12, mat.blend);
        set32(b, r + 16, mat.depthStencil);
        set32(b, r + 20, mat.rasterizer);
        set32(b, r + 24, (mat.word24 & ~0xFFFu) | u32(mat.params.size()));
        set32(b, r + 28, mat.word28);
        for (u32 i = 0; i < 4; ++i) std::memcpy(&b[r + 32 + 4 * i], &mat.factor[i], 4);
        set32(b, r + 52, table);
        set32(b, r + 56, anim);
        l.paramTable.push_back(table);
        l.paramBytes.push_back(area);
        l.animation.push_back(anim);
    }
    if (layout != nullptr) *layout = l;
    return b;
}

} // namespace mrl
