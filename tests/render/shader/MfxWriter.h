#pragma once
// A small writer of effect description images ("mfx") for tests and fuzz
// seeds. Objects, records and tree nodes are appended to one buffer whose
// offsets are file offsets; strings go into a pool placed at the end.

#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace mfx {

class Writer {
public:
    // Reserves the header and a table of `objectNum` entries.
    explicit Writer(u32 objectNum) : mObjectNum(objectNum), mBytes(20 + 4 * objectNum, 0) {
        mPool.push_back(0); // string offset 0 means none
    }

    u32 size() const { return u32(mBytes.size()); }
    // Appends `count` zero bytes aligned to 4, returns their file offset.
    u32 reserve(u32 count) {
        while (mBytes.size() % 4) mBytes.push_back(0);
        const u32 at = size();
        mBytes.resize(mBytes.size() + count, 0);
        return at;
    }
    void put32(u32 at, u32 v) { std::memcpy(&mBytes[at], &v, 4); }
    void put16(u32 at, u16 v) { std::memcpy(&mBytes[at], &v, 2); }
    void put8(u32 at, u8 v) { mBytes[at] = v; }
    u32 get32(u32 at) const {
        u32 v;
        std::memcpy(&v, &mBytes[at], 4);
        return v;
    }
    // A string in the pool; its string offset.
    u32 str(const std::string& s) {
        const u32 at = u32(mPool.size());
        mPool.insert(mPool.end(), s.begin(), s.end());
        mPool.push_back(0);
        return at;
    }
    // Object header of `bytes` bytes, entered in the table at `index`.
    u32 object(u32 index, u32 kind, u32 bytes, const std::string& name, u32 annotations = 0, u32 annotationNum = 0) {
        const u32 o = reserve(bytes);
        put32(20 + 4 * index, o);
        put32(o, str(name));
        put32(o + 8, kind | (annotationNum << 22));
        put32(o + 20, annotations);
        return o;
    }
    // Member record fields; see the loader for their bits.
    struct Member {
        std::string name;
        u32 cls = 2, type = 3, size = 1, elements = 1, offset = 0, structIndex = 0;
        u32 nested = 0, nestedNum = 0, value = 0;
    };
    void member(u32 at, const Member& m) {
        put32(at, m.name.empty() ? 0 : str(m.name));
        put32(at + 4, (m.cls << 19) | (m.size << 22));
        put32(at + 8, (m.cls == 5 ? m.structIndex : m.type) | (m.elements << 20));
        put32(at + 16, (m.offset << 8) | (m.nestedNum << 24));
        put32(at + 20, m.nested);
        put32(at + 24, m.value);
    }
    u32 members(const std::vector<Member>& list) {
        const u32 at = reserve(28 * u32(list.size()));
        for (size_t i = 0; i < list.size(); ++i) member(at + 28 * u32(i), list[i]);
        return at;
    }
    // A value of string offsets.
    u32 stringValue(const std::vector<std::string>& words) {
        const u32 at = reserve(4 * u32(words.size()));
        for (size_t i = 0; i < words.size(); ++i) put32(at + 4 * u32(i), words[i].empty() ? 0 : str(words[i]));
        return at;
    }

    // The finished file; header fields can be spoiled afterwards in the bytes.
    std::string finish(u16 version = 0x35, u16 version2 = 0x16) {
        const u32 pool = reserve(0);
        std::string out(mBytes.begin(), mBytes.end());
        out.append(mPool.begin(), mPool.end());
        auto set32 = [&](u32 at, u32 v) { std::memcpy(&out[at], &v, 4); };
        set32(0, 0x0058464D);
        std::memcpy(&out[4], &version, 2);
        std::memcpy(&out[6], &version2, 2);
        set32(12, mObjectNum);
        set32(16, pool);
        return out;
    }

private:
    u32 mObjectNum;
    std::vector<u8> mBytes;
    std::vector<char> mPool;
};

// Where the parts of the sample effect lie, for tests that spoil them.
struct Sample {
    std::string bytes;
    u32 annotationValue = 0;   // 3 string words of the string annotation
    u32 structValue = 0;       // the class-5 member's value (2 elements)
    u32 cbuffer = 0, structType = 0, function = 0, technique = 0, layout = 0;
    u32 treeRoot = 0, treeLeaf = 0, returnRecord = 0, refs = 0;
};

// A small effect: 1 constant block with a 3-string annotation and a member
// of a structure type with a string member, 2 the structure type, 3 a
// function with a parameter, an expression tree and a return record, 4 a
// technique with two variants, 5 an input layout, 6 a plain declaration.
inline Sample sample() {
    Sample s;
    Writer w(7);
    // Structure type: {float4 a; string label at word 2}, 3 words.
    s.structType = w.object(2, 8, 32, "Light");
    const u32 structMembers = w.members({{"a", 3, 3, 1, 1, 0}, {"label", 2, 7, 1, 1, 2}});
    w.put32(s.structType + 24, 2u << 10);
    w.put32(s.structType + 28, structMembers);

    // Constant block.
    s.annotationValue = w.stringValue({"albedo", "", "normal"});
    s.structValue = w.reserve(4 * 6);
    w.put32(s.structValue + 8, w.str("key"));
    w.put32(s.structValue + 20, w.str("fill"));
    Writer::Member annotation{"UIName", 2, 7, 3, 3};
    annotation.value = s.annotationValue;
    const u32 annotations = w.members({annotation});
    Writer::Member lights{"lights", 5, 0, 6, 2};
    lights.structIndex = 2;
    lights.value = s.structValue;
    const u32 cbMembers = w.members({{"scale", 2, 3, 1, 1, 0}, lights});
    const u32 block = w.reserve(64);
    s.cbuffer = w.object(1, 0, 40, "CBMain", annotations, 1);
    w.put16(s.cbuffer + 26, 2);
    w.put32(s.cbuffer + 32, cbMembers);
    w.put32(s.cbuffer + 36, block);

    // Function: tree list(2) -> [unary(5) -> leaf(3), leaf(9)].
    const u32 leafA = w.reserve(4);
    w.put8(leafA, 3);
    const u32 leafB = w.reserve(4);
    w.put8(leafB, 9);
    const u32 unary = w.reserve(12);
    w.put8(unary, 5);
    w.put32(unary + 8, leafA);
    const u32 list = w.reserve(12);
    w.put8(list, 1);
    w.put16(list + 2, 2);
    w.put32(list + 4, unary);
    w.put32(list + 8, leafB);
    s.treeRoot = list;
    s.treeLeaf = leafA;
    const u32 params = w.members({{"uv", 3, 3, 2, 1, 0}});
    s.refs = w.reserve(4);
    w.put16(s.refs, 1);
    w.put16(s.refs + 2, 2);
    const u32 retAnnotations = w.members({{"ReferenceFunction", 2, 3, 1, 1, 0}});
    s.function = w.object(3, 2, 84, "psMain");
    w.put32(s.function + 24, 1u << 8);
    w.put32(s.function + 28, 2u << 10);
    w.put32(s.function + 36, params);
    w.put32(s.function + 44, list);
    w.put32(s.function + 52, s.refs);
    s.returnRecord = s.function + 56;
    Writer::Member ret{"", 3, 3, 4, 1, 0};
    ret.nested = retAnnotations;
    ret.nestedNum = 1;
    w.member(s.returnRecord, ret);

    // Technique with two variants, the second annotated.
    const u32 varAnnotations = w.members({{"Pass", 2, 3, 1, 1, 0}});
    s.technique = w.object(4, 7, 28 + 80, "tMain");
    w.put16(s.technique + 24, 2);
    for (u32 v = 0; v < 2; ++v) {
        const u32 r = s.technique + 28 + 40 * v;
        w.put32(r, 3);
        w.put32(r + 32, w.str(v ? "skinned" : "static"));
    }
    w.put16(s.technique + 28 + 40 + 30, 1);
    w.put32(s.technique + 28 + 40 + 36, varAnnotations);

    s.layout = w.object(5, 9, 32 + 16, "ilPosUv");
    w.put16(s.layout + 24, 2);
    w.put32(s.layout + 32, w.str("POSITION"));
    w.put32(s.layout + 40, w.str("TEXCOORD"));

    w.object(6, 1, 24, "gDeclared");
    s.bytes = w.finish();
    return s;
}

} // namespace mfx
