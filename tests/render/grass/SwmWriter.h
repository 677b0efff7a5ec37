#pragma once
// Test-side writer of "swm" swing files, made from the format's table: a
// 12-byte header, 64-byte records, the vertex-block size and block, and the
// 12-byte trailer of settings. Tests may change any field afterwards.

#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace swmtest {

struct Record {
    f32 anchor0[3] = {0.f, 0.f, 0.f};
    u32 offset = 0;
    f32 anchor1[3] = {0.f, 0.f, 0.f};
    u8 stride = 0;
    u8 flags = 0;
};

struct Swing {
    u32 magic = 0x004D5753;
    u16 version = 3805;
    std::vector<Record> records;
    std::vector<u8> block;
    u32 swingMode = 0;
    f32 frequency = 1.f;
    u8 highPrecision = 0, adjustPosition = 1, adjustNormalTangent = 0, useWorldPosition = 0;
    // Overrides of the stored counts (the real ones when negative).
    s64 countWord = -1, sizeWord = -1;
};

inline void put32(std::string& s, u32 v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
inline void putf(std::string& s, f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    put32(s, v);
}

inline std::string write(const Swing& w) {
    std::string s;
    put32(s, w.magic);
    s.push_back(char(w.version & 0xFF));
    s.push_back(char(w.version >> 8));
    s.append(2, '\0');
    put32(s, w.countWord >= 0 ? u32(w.countWord) : u32(w.records.size()));
    for (const Record& r : w.records) {
        const size_t at = s.size();
        for (f32 f : r.anchor0) putf(s, f);
        put32(s, 0xDEADBEEF); // fourth word: not read
        put32(s, r.offset);
        s.append(12, '\x55');
        for (f32 f : r.anchor1) putf(s, f);
        put32(s, 0xDEADBEEF);
        s.append(2, '\x66');
        s.push_back(char(r.stride));
        s.push_back(char(r.flags));
        s.append(12, '\x77');
        (void)at;
    }
    put32(s, w.sizeWord >= 0 ? u32(w.sizeWord) : u32(w.block.size()));
    s.append(reinterpret_cast<const char*>(w.block.data()), w.block.size());
    put32(s, w.swingMode);
    putf(s, w.frequency);
    s.push_back(char(w.highPrecision));
    s.push_back(char(w.adjustPosition));
    s.push_back(char(w.adjustNormalTangent));
    s.push_back(char(w.useWorldPosition));
    return s;
}

// Two records over a 48-byte block: 0 uses bytes 0-15 with stride 16, 1
// bytes 16-47 with stride 32 and every flag bit.
inline Swing sample() {
    Swing w;
    w.records.resize(2);
    w.records[0] = {{1.f, 2.f, 3.f}, 0, {4.f, 5.f, 6.f}, 16, 0};
    w.records[1] = {{-1.f, -2.f, -3.f}, 16, {7.f, 8.f, 9.f}, 32, 0xF};
    for (u32 i = 0; i < 48; ++i) w.block.push_back(u8(i * 3));
    w.swingMode = 2;
    w.frequency = 0.5f;
    w.highPrecision = 1;
    w.adjustPosition = 0;
    w.adjustNormalTangent = 1;
    w.useWorldPosition = 1;
    return w;
}

} // namespace swmtest
