#pragma once
// Builds an effect description ("mfx") and a shader package ("spkg") from a
// readable text source: the demo effect of the data folder, and test data.
//
// The source is line-based; '#' starts a comment. Objects are numbered in
// the order they appear (from 1):
//
//   cbuffer NAME MEMBER:ROWSxCOLUMNS@OFFSET ...   constant block (offsets in 4-byte units)
//   declaration NAME                             plain declaration (a switch, a texture)
//   sampler NAME [WORD ...]                      sampler state; up to 8 description words (hex)
//   blend NAME [WORD ...]                        blend state; up to 4 words
//   depth NAME [WORD ...]                        depth-stencil state; up to 2 words
//   raster NAME [WORD ...]                       rasterizer state; up to 4 words
//   layout NAME SEMANTIC:TYPE:COUNT:OFFSET ...   input layout (element type code, component count, byte offset)
//   function NAME [CHILD ...]                    function reading the named objects
//   technique NAME VARIANT ...                   each VARIANT: up to six function names joined by ',' ('-' = none)
//
// Byte code and programs:
//
//   vs NAME TOKEN ...                            vertex shader tokens (hex)
//   ps NAME TOKEN ...                            pixel shader tokens (hex)
//   program TECHNIQUE VARIANT ENCODE VS PS [LAYOUT ...]
//
// A program is entered under the draw key of its variant drawn with the
// default slots, the given output encoding and the layouts as streams 0-3.

#include "tests/render/shader/MfxWriter.h"
#include "tests/render/shader/SpkgWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace shaderpack {

// Name hash of an object: the low 20 bits of the CRC register started at
// all ones, not inverted.
inline u32 nameHash(const std::string& name) {
    return ~u32(crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()))) & 0xFFFFF;
}

inline u32 drawKey(const std::vector<u32>& words) {
    u32 h = 0x811C9DC5u;
    for (u32 w : words)
        for (u32 b = 0; b < 4; ++b) h = (h * 0x01000193u) ^ (((w ^ 0x14DA14DAu) >> (8 * b)) & 0xFF);
    return h;
}

inline u32 drawCheck(const std::vector<u32>& words) {
    std::vector<u8> bytes;
    for (u32 w : words)
        for (int b = 3; b >= 0; --b) bytes.push_back(u8(w >> (8 * b)));
    return ~u32(crc32(0, bytes.data(), uInt(bytes.size())));
}

struct Output {
    std::string mfx;
    std::string spkg;
    u32 objectNum = 0;
    u32 programNum = 0;
};

// False with a message naming the line when the source cannot be built.
inline bool build(const std::string& source, Output* out, std::string* error) {
    struct Object {
        std::string kind, name;
        std::vector<std::string> args;
    };
    struct Code {
        bool pixel;
        std::vector<u8> bytes;
    };
    struct Program {
        std::string technique, vs, ps;
        u32 variant, encode;
        std::vector<std::string> layouts;
    };
    std::vector<Object> objects(1);
    std::map<std::string, u32> index;
    std::map<std::string, Code> codes;
    std::vector<Program> programs;
    auto fail = [&](u32 line, const std::string& text) {
        if (error != nullptr) *error = "line " + std::to_string(line) + ": " + text;
        return false;
    };
    auto hex = [](const std::string& t, u32* v) {
        char* end = nullptr;
        const unsigned long x = std::strtoul(t.c_str(), &end, 16);
        if (t.empty() || *end != 0 || x > 0xFFFFFFFFul) return false;
        *v = u32(x);
        return true;
    };
    auto number = [](const std::string& t, u32* v) {
        char* end = nullptr;
        const unsigned long x = std::strtoul(t.c_str(), &end, 10);
        if (t.empty() || *end != 0 || x > 0xFFFFFFFFul) return false;
        *v = u32(x);
        return true;
    };

    std::istringstream lines(source);
    std::string text;
    for (u32 line = 1; std::getline(lines, text); ++line) {
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        std::vector<std::string> w;
        for (std::string t; words >> t;) w.push_back(t);
        if (w.empty()) continue;
        if (w.size() < 2) return fail(line, "a name is missing");
        const std::string& kind = w[0];
        if (kind == "vs" || kind == "ps") {
            Code c{kind == "ps", {}};
            for (size_t i = 2; i < w.size(); ++i) {
                u32 token;
                if (!hex(w[i], &token)) return fail(line, "not a hex token: " + w[i]);
                for (u32 b = 0; b < 4; ++b) c.bytes.push_back(u8(token >> (8 * b)));
            }
            if (!codes.emplace(w[1], c).second) return fail(line, "shader defined twice: " + w[1]);
        } else if (kind == "program") {
            if (w.size() < 6) return fail(line, "program TECHNIQUE VARIANT ENCODE VS PS [LAYOUT ...]");
            Program p{w[1], w[4], w[5], 0, 0, {w.begin() + 6, w.end()}};
            if (!number(w[2], &p.variant) || !number(w[3], &p.encode) || p.encode > 13)
                return fail(line, "bad variant or encoding");
            if (p.layouts.size() > 4) return fail(line, "more than four streams");
            programs.push_back(p);
        } else if (kind == "cbuffer" || kind == "declaration" || kind == "sampler" || kind == "blend" ||
                   kind == "depth" || kind == "raster" || kind == "layout" || kind == "function" ||
                   kind == "technique") {
            if (!index.emplace(w[1], u32(objects.size())).second) return fail(line, "object defined twice: " + w[1]);
            objects.push_back({kind, w[1], {w.begin() + 2, w.end()}});
            if (objects.size() > 4096) return fail(line, "more than 4,095 objects");
        } else {
            return fail(line, "unknown kind: " + kind);
        }
    }

    const u32 n = u32(objects.size());
    auto handleOf = [&](const std::string& name) -> u32 {
        auto it = index.find(name);
        return it == index.end() ? 0 : (nameHash(name) << 12) | it->second;
    };
    mfx::Writer w(n);
    for (u32 i = 1; i < n; ++i) {
        const Object& o = objects[i];
        auto words = [&](u32 at, u32 max) {
            for (size_t k = 0; k < o.args.size() && k < max; ++k) {
                u32 v;
                if (!hex(o.args[k], &v)) return false;
                w.put32(at + 4 * u32(k), v);
            }
            return o.args.size() <= max;
        };
        if (o.kind == "cbuffer") {
            std::vector<mfx::Writer::Member> members;
            u32 blockWords = 0;
            for (const std::string& a : o.args) {
                const size_t colon = a.find(':'), x = a.find('x'), at = a.find('@');
                u32 rows, cols, offset;
                if (colon == std::string::npos || x == std::string::npos || at == std::string::npos ||
                    !number(a.substr(colon + 1, x - colon - 1), &rows) ||
                    !number(a.substr(x + 1, at - x - 1), &cols) || !number(a.substr(at + 1), &offset) || rows < 1 ||
                    rows > 4 || cols < 1 || cols > 4 || offset > 0x3FF)
                    return fail(0, "bad member " + a + " of " + o.name);
                const u32 cls = rows > 1 ? 4 : cols > 1 ? 3 : 2;
                members.push_back({a.substr(0, colon), cls, 3 | ((rows - 1) << 4) | ((cols - 1) << 8), rows * 4, 1,
                                   offset});
                blockWords = std::max(blockWords, offset + rows * 4);
            }
            const u32 array = members.empty() ? 0 : w.members(members);
            const u32 block = w.reserve(4 * std::max(blockWords, 1u));
            const u32 at = w.object(i, 0, 40, o.name);
            w.put16(at + 26, u16(members.size()));
            w.put32(at + 32, array);
            w.put32(at + 36, block);
        } else if (o.kind == "declaration") {
            w.object(i, 1, 24, o.name);
        } else if (o.kind == "sampler" || o.kind == "blend" || o.kind == "depth" || o.kind == "raster") {
            const u32 size = o.kind == "sampler" ? 32 : o.kind == "depth" ? 8 : 16;
            const u32 kind = o.kind == "sampler" ? 3 : o.kind == "blend" ? 4 : o.kind == "depth" ? 5 : 6;
            const u32 at = w.object(i, kind, 24 + size, o.name);
            if (!words(at + 24, size / 4)) return fail(0, "bad description of " + o.name);
        } else if (o.kind == "layout") {
            const u32 at = w.object(i, 9, 32 + 8 * u32(o.args.size()), o.name);
            w.put16(at + 24, u16(o.args.size()));
            for (size_t k = 0; k < o.args.size(); ++k) {
                std::istringstream parts(o.args[k]);
                std::vector<std::string> p;
                for (std::string t; std::getline(parts, t, ':');) p.push_back(t);
                u32 type, count, offset;
                if (p.size() != 4 || !number(p[1], &type) || !number(p[2], &count) || !number(p[3], &offset) ||
                    type > 31 || count > 127 || offset > 511)
                    return fail(0, "bad element " + o.args[k] + " of " + o.name);
                w.put32(at + 32 + 8 * u32(k), w.str(p[0]));
                w.put32(at + 36 + 8 * u32(k), (type << 6) | (count << 11) | (offset << 22));
            }
        } else if (o.kind == "function") {
            const u32 at = w.object(i, 2, 84, o.name);
            u32 list = 0;
            if (!o.args.empty()) list = w.reserve(2 * u32(o.args.size()));
            for (size_t k = 0; k < o.args.size(); ++k) {
                const u32 child = handleOf(o.args[k]) & 0xFFF;
                if (child == 0) return fail(0, "unknown child " + o.args[k] + " of " + o.name);
                w.put16(list + 2 * u32(k), u16(child));
            }
            w.put32(at + 28, u32(o.args.size()) << 10);
            w.put32(at + 52, list);
        } else if (o.kind == "technique") {
            const u32 at = w.object(i, 7, 28 + 40 * u32(o.args.size()), o.name);
            w.put16(at + 24, u16(o.args.size()));
            for (size_t v = 0; v < o.args.size(); ++v) {
                std::istringstream slots(o.args[v]);
                u32 s = 0;
                for (std::string f; std::getline(slots, f, ',');) {
                    if (s >= 6) return fail(0, "more than six functions in a variant of " + o.name);
                    if (f != "-") {
                        const u32 h = handleOf(f);
                        if (h == 0 || objects[h & 0xFFF].kind != "function")
                            return fail(0, "not a function: " + f + " in " + o.name);
                        w.put32(at + 28 + 40 * u32(v) + 4 * s, h);
                    }
                    ++s;
                }
            }
        }
    }
    out->mfx = w.finish();
    out->objectNum = n;

    // Package: one vertex shader record and one layout record per program,
    // one pixel shader record per pixel shader used.
    spkg::Package p;
    std::map<std::string, u32> psIndex;
    auto pixelIndex = [&](const std::string& name, u32* at) {
        auto c = codes.find(name);
        if (c == codes.end() || !c->second.pixel) return false;
        auto it = psIndex.find(name);
        if (it == psIndex.end()) {
            const std::vector<u8>& b = c->second.bytes;
            p.pixelShaders.push_back({1u << 10, ~u32(crc32(0, b.data(), uInt(b.size()))), b});
            it = psIndex.emplace(name, u32(p.pixelShaders.size() - 1)).first;
        }
        *at = it->second;
        return true;
    };
    static constexpr u32 ORDER[6] = {0, 3, 4, 2, 1, 5};
    for (const Program& prog : programs) {
        const u32 t = handleOf(prog.technique);
        if (t == 0 || objects[t & 0xFFF].kind != "technique") return fail(0, "not a technique: " + prog.technique);
        const Object& tech = objects[t & 0xFFF];
        if (prog.variant >= tech.args.size()) return fail(0, "no such variant of " + prog.technique);
        spkg::Record r;
        // A layout record takes the vertex shader record of its own index as
        // its signature: each program gets both at the same index.
        auto vs = codes.find(prog.vs);
        if (vs == codes.end() || vs->second.pixel || !pixelIndex(prog.ps, &r.ps))
            return fail(0, "unknown shader in a program of " + prog.technique);
        const std::vector<u8>& vsBytes = vs->second.bytes;
        r.vs = u32(p.vertexShaders.size());
        p.vertexShaders.push_back({1u << 10, ~u32(crc32(0, vsBytes.data(), uInt(vsBytes.size()))), vsBytes});
        spkg::InputLayout layout;
        std::vector<u32> key;
        for (size_t s = 0; s < prog.layouts.size(); ++s) {
            const u32 h = handleOf(prog.layouts[s]);
            if (h == 0 || objects[h & 0xFFF].kind != "layout") return fail(0, "not a layout: " + prog.layouts[s]);
            layout.stream[s] = h;
            key.push_back((h & 0xFFFFF000u) | u32(s));
        }
        key.push_back(prog.encode);
        // Default slots: each bound function adds its hash; default-bound
        // children add nothing.
        std::vector<u32> slots(6, 0);
        std::istringstream names(tech.args[prog.variant]);
        u32 s = 0;
        for (std::string f; std::getline(names, f, ',') && s < 6; ++s) slots[s] = f == "-" ? 0 : handleOf(f);
        for (u32 k : ORDER)
            if (slots[k] != 0) key.push_back(slots[k] & 0xFFFFF000u);
        r.layout = u32(p.layouts.size());
        p.layouts.push_back(layout);
        r.mask = 1;
        p.add(drawKey(key), drawCheck(key), u32(p.records.size()));
        p.records.push_back(r);
    }
    if (p.vertexShaders.empty()) p.vertexShaders.push_back({0, 0, {}});
    if (p.pixelShaders.empty()) p.pixelShaders.push_back({0, 0, {}});
    if (p.layouts.empty()) p.layouts.push_back({});
    out->spkg = p.build();
    out->programNum = u32(programs.size());
    return true;
}

} // namespace shaderpack
