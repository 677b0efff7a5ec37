#pragma once
// A small writer of shader package images ("spkg") for tests: the arrays,
// records, hash nodes and byte code are given as tables and laid out the way
// the file describes them (header, table block with its fixed part and the
// arrays behind it, body block with the byte code). `Layout` says where each
// part landed so that a test can spoil one field.

#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace spkg {

struct Shader {
    u32 word = 1u << 10; // bits 10-31 non-zero: carries code
    u32 hash = 0;
    std::vector<u8> code;
};
struct InputLayout {
    u32 stream[4] = {};
    u32 word16 = 0;
};
struct Record {
    u32 mask = 0, bindingStart = 0, vsCounts = 0, psCounts = 0, vs = 0, ps = 0, layout = 0, objectStart = 0,
        objectNum = 0;
};
struct Node {
    u32 key, check, next, record;
};

// File offsets of the parts, for tests that spoil them.
struct Layout {
    u32 tableOffsets = 36;        // the seven array offsets
    u32 buckets = 36 + 28;
    u32 records = 36 + 16412;
    u32 bindings = 0, objects = 0, layouts = 0, vertexShaders = 0, pixelShaders = 0, nodes = 0;
    u32 body = 0;
    std::vector<u32> code; // body offset of each vertex shader's code, then each pixel shader's
};

class Package {
public:
    std::vector<u32> bindings;
    std::vector<u32> objects;
    std::vector<InputLayout> layouts;
    std::vector<Shader> vertexShaders;
    std::vector<Shader> pixelShaders;
    std::vector<Record> records;
    std::vector<Node> nodes{Node{0, 0, 0, 0}}; // node 0 is never a chain member
    u32 bucket[4096] = {};

    // Appends a node at the end of its bucket's chain; its index.
    u32 add(u32 key, u32 check, u32 record, bool noRecord = false) {
        const u32 n = u32(nodes.size());
        nodes.push_back({key, check, 0, record | (noRecord ? 0x80000000u : 0)});
        u32* link = &bucket[key & 0xFFF];
        while (*link != 0) link = &nodes[*link].next;
        *link = n;
        return n;
    }

    std::string build(Layout* where = nullptr, u16 version = 0x22) const {
        Layout l;
        std::vector<u8> table(28 + 4 * 4096 + 36 * records.size(), 0);
        auto put = [](std::vector<u8>& b, size_t at, u32 v) { std::memcpy(&b[at], &v, 4); };
        auto array = [&](size_t bytes) {
            const u32 at = u32(table.size());
            table.resize(table.size() + bytes, 0);
            return at;
        };
        std::vector<u8> body;
        auto code = [&](const Shader& s) {
            const u32 at = u32(body.size());
            body.insert(body.end(), s.code.begin(), s.code.end());
            while (body.size() % 4) body.push_back(0);
            l.code.push_back(at);
            return at;
        };
        const u32 b = bindings.empty() ? 0 : array(4 * bindings.size());
        for (size_t i = 0; i < bindings.size(); ++i) put(table, b + 4 * i, bindings[i]);
        const u32 o = objects.empty() ? 0 : array(4 * objects.size());
        for (size_t i = 0; i < objects.size(); ++i) put(table, o + 4 * i, objects[i]);
        const u32 il = layouts.empty() ? 0 : array(24 * layouts.size());
        for (size_t i = 0; i < layouts.size(); ++i) {
            for (u32 s = 0; s < 4; ++s) put(table, il + 24 * i + 4 * s, layouts[i].stream[s]);
            put(table, il + 24 * i + 16, layouts[i].word16);
        }
        auto shaders = [&](const std::vector<Shader>& list) {
            const u32 at = list.empty() ? 0 : array(12 * list.size());
            for (size_t i = 0; i < list.size(); ++i) {
                put(table, at + 12 * i, list[i].word);
                put(table, at + 12 * i + 4, list[i].hash);
                put(table, at + 12 * i + 8, list[i].code.empty() ? 0 : code(list[i]));
            }
            return at;
        };
        const u32 vs = shaders(vertexShaders);
        const u32 ps = shaders(pixelShaders);
        const u32 nd = array(16 * nodes.size());
        for (size_t i = 0; i < nodes.size(); ++i) {
            put(table, nd + 16 * i, nodes[i].key);
            put(table, nd + 16 * i + 4, nodes[i].check);
            put(table, nd + 16 * i + 8, nodes[i].next);
            put(table, nd + 16 * i + 12, nodes[i].record);
        }
        const u32 offsets[7] = {b, o, il, vs, ps, 0, nd};
        for (u32 i = 0; i < 7; ++i) put(table, 4 * i, offsets[i]);
        for (u32 k = 0; k < 4096; ++k) put(table, 28 + 4 * k, bucket[k]);
        for (size_t r = 0; r < records.size(); ++r) {
            const Record& x = records[r];
            const u32 w[9] = {x.mask, x.bindingStart, x.vsCounts, x.psCounts, x.vs, x.ps, x.layout, x.objectStart,
                              x.objectNum};
            for (u32 k = 0; k < 9; ++k) put(table, 16412 + 36 * r + 4 * k, w[k]);
        }

        std::vector<u8> header(36, 0);
        put(header, 0, 0x004B5053);
        auto put16 = [&](size_t at, u32 v) { header[at] = u8(v), header[at + 1] = u8(v >> 8); };
        put16(8, version);
        put16(10, u32(records.size()));
        put16(12, u32(vertexShaders.size()));
        put16(14, u32(pixelShaders.size()));
        put16(16, 0);
        put16(18, u32(layouts.size()));
        put(header, 20, u32(records.size()));
        put(header, 28, u32(body.size()));
        put(header, 32, u32(36 + table.size()));

        l.bindings = b ? 36 + b : 0;
        l.objects = o ? 36 + o : 0;
        l.layouts = il ? 36 + il : 0;
        l.vertexShaders = vs ? 36 + vs : 0;
        l.pixelShaders = ps ? 36 + ps : 0;
        l.nodes = 36 + nd;
        l.body = u32(36 + table.size());
        if (where != nullptr) *where = l;
        std::string out(header.begin(), header.end());
        out.append(table.begin(), table.end());
        out.append(body.begin(), body.end());
        return out;
    }
};

inline u32 read32(const std::string& b, u32 at) {
    u32 v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
inline void write32(std::string& b, u32 at, u32 v) { std::memcpy(&b[at], &v, 4); }

} // namespace spkg
