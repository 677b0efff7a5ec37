#pragma once
// Test-side writer of "obc" files, laid out from the format's byte tables:
// header (magic, version, R, P), R 32-byte records, then per part its count,
// word, two vectors, shape words and shapes (kind, then the stored floats).

#include "framework/ZtTypes.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace obctest {

constexpr u32 VERSION = 2008112600;

struct Shape {
    u32 kind;
    std::vector<f32> floats; // the stored form, in file order
};

struct Part {
    u32 word = 0;
    f32 vectors[8] = {};
    std::vector<u32> shapeWords;
    std::vector<Shape> shapes;
};

struct Object {
    u32 magic = 0x0063626F; // "obc"
    u32 version = VERSION;
    std::vector<std::array<u8, 32>> records;
    std::vector<Part> parts;

    std::string write() const {
        std::string s;
        auto u32v = [&](u32 v) {
            for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
        };
        auto f32v = [&](f32 f) {
            u32 b;
            std::memcpy(&b, &f, 4);
            u32v(b);
        };
        u32v(magic);
        u32v(version);
        u32v(u32(records.size()));
        u32v(u32(parts.size()));
        for (const auto& r : records) s.append(reinterpret_cast<const char*>(r.data()), 32);
        for (const Part& p : parts) {
            u32v(u32(p.shapes.size()));
            u32v(p.word);
            for (f32 f : p.vectors) f32v(f);
            for (u32 w : p.shapeWords) u32v(w);
            for (const Shape& sh : p.shapes) {
                u32v(sh.kind);
                for (f32 f : sh.floats) f32v(f);
            }
        }
        return s;
    }
};

// A shape of each kind with distinct floats: base, base + 1, ...
inline Shape shapeOf(u32 kind, f32 base) {
    u32 n = 0;
    switch (kind) {
    case 5: n = 4; break;
    case 6: n = 9; break;
    case 7: n = 8; break;
    case 8: n = 20; break;
    case 11: n = 12; break;
    default: n = 0; break;
    }
    Shape s{kind, {}};
    for (u32 i = 0; i < n; ++i) s.floats.push_back(base + f32(i));
    return s;
}

} // namespace obctest
