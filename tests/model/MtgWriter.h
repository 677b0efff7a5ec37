#pragma once
// Test-side writer of model montage files ("mtg"), from the format tables:
// a 24-byte header, the part rules (8 bytes each) and the montage records
// (20 bytes each), rules first.

#include "framework/ZtTypes.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace mtgtest {

struct Rule {
    u16 part = 0;
    u16 selector = 0;
    u32 mask = 0;
};

struct Montage {
    std::array<u8, 16> selectors{};
    f32 scale = 1.f;
};

class MtgWriter {
public:
    std::vector<u8> bytes;

    void u32At(u32 at, u32 v) {
        for (u32 i = 0; i < 4; ++i) bytes[at + i] = u8(v >> (8 * i));
    }
    void put32(u32 v) {
        for (u32 i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
    }
    void put16(u16 v) {
        bytes.push_back(u8(v));
        bytes.push_back(u8(v >> 8));
    }

    // The whole file: header, rules at offset 24, montages after them.
    void build(const std::vector<Rule>& rules, const std::vector<Montage>& montages, u32 version = 2) {
        bytes.clear();
        put32(0x47544D);
        put32(version);
        put32(u32(rules.size()));
        put32(u32(montages.size()));
        const u32 rulesAt = 24;
        const u32 montagesAt = rulesAt + u32(rules.size()) * 8;
        put32(rulesAt);
        put32(montagesAt);
        for (const Rule& r : rules) {
            put16(r.part);
            put16(r.selector);
            put32(r.mask);
        }
        for (const Montage& m : montages) {
            bytes.insert(bytes.end(), m.selectors.begin(), m.selectors.end());
            u32 s;
            std::memcpy(&s, &m.scale, 4);
            put32(s);
        }
    }

    std::string str() const { return std::string(bytes.begin(), bytes.end()); }
};

} // namespace mtgtest
