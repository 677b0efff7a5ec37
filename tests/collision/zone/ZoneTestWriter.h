#pragma once
// Test-side writers of the zone records, from the byte tables of the
// formats: shape records, element records and whole "zon" files.

#include "collision/zone/cZoneContents.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace zonetest {

struct Bytes {
    std::string b;

    Bytes& u8(u8 v) {
        b.push_back(char(v));
        return *this;
    }
    Bytes& u32(u32 v) {
        for (int i = 0; i < 4; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Bytes& s32(s32 v) { return u32(::u32(v)); }
    Bytes& f32(f32 v) {
        ::u32 u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    // Four floats, the fourth given.
    Bytes& vec(::f32 x, ::f32 y, ::f32 z, ::f32 w = 0.f) { return f32(x).f32(y).f32(z).f32(w); }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
};

// The record of a shape of the type with its fields as listed (decay 1,
// native byte as given), shaped like the kinds' new shapes but moved by
// `shift` along x.
inline std::string shapeRecord(u32 type, f32 shift = 0.f, u8 native = 0);

struct ElementFields {
    s32 priority = 512;
    u32 shapeType = 0xFFFFFFFFu;
    std::string shape;
    s32 poolId = -1;
    s32 groupNo = -1;
    u8 enabled = 1;
    u32 index = 0;
    u32 layoutGroupIndex = 0;
    u32 indexOfGroup = 0;
    u32 uniqueId = 0xFFFFFFFFu;
    s32 groupId = -1;
    std::string extension; // a binary property document, or empty for none
};

inline std::string elementRecord(const ElementFields& e);

struct GroupFields {
    u32 userValue = 0;
    s32 key = -1;
    std::vector<u32> elements;
    std::vector<u32> wholeWorld;
    u32 mode = 0;
};

struct ZoneFields {
    std::string name = "zone";
    u32 userWord = 0x1234;
    u32 flags = 0x17FF;
    std::string pool; // the contents pool document
    std::vector<ElementFields> elements;
    std::vector<GroupFields> groups;
    u32 mode = 0;
    // Mode 2: the grid byte and the entry byte (no blocks follow either).
    u8 gridByte = 0;
    u8 entryByte = 0;
    std::vector<s32> ids;
    u32 magic = 0x006E6F7A;
    u32 version = 2011082300;
};

inline std::string zonFile(const ZoneFields& z);

// An empty contents pool as a binary property document.
inline std::string emptyPoolDocument();


inline std::string shapeRecord(u32 type, f32 s, u8 native) {
    Bytes b;
    b.f32(1.f).u8(native);
    switch (type) {
    case 1: // area: height, bottom, four vertices, crossing point, convex, status
        b.f32(100.f).f32(0.f);
        b.vec(50 + s, 0, 50).vec(50 + s, 0, -50).vec(-50 + s, 0, -50).vec(-50 + s, 0, 50);
        b.vec(0, 0, 0).u8(1).u32(0);
        break;
    case 2: b.vec(-50 + s, 0, -50).vec(50 + s, 100, 50); break;
    case 3:
        b.vec(1, 0, 0).vec(0, 1, 0).vec(0, 0, 1).vec(s, 50, 0, 1.f);
        b.vec(50, 50, 50).f32(1.f).f32(1.f).u8(0);
        break;
    case 4: b.f32(s).f32(50).f32(0).f32(50); break;
    case 5: b.vec(-50 + s, 50, 0).vec(50 + s, 50, 0).f32(50).f32(0).f32(0).f32(0); break;
    case 6: b.vec(s, 100, 0).vec(s, 0, 0).f32(50).f32(0).f32(0).f32(0); break;
    case 7: b.vec(s, 0, 0); break;
    case 8: b.vec(-50 + s, 0, 0).vec(50 + s, 0, 0); break;
    case 9: b.vec(50 + s, 0, 50).vec(50 + s, 0, -50).vec(-50 + s, 0, -50).vec(-50 + s, 0, 50); break;
    case 10: b.f32(100).f32(100).vec(s, 0, 0).f32(50); break;
    default: break; // 0 and 11: the prefix alone
    }
    return b.b;
}

inline std::string elementRecord(const ElementFields& e) {
    Bytes b;
    b.s32(e.priority).u32(e.shapeType).raw(e.shape);
    b.s32(e.poolId).s32(e.groupNo).u8(e.enabled);
    b.u32(e.index).u32(e.layoutGroupIndex).u32(e.indexOfGroup).u32(e.uniqueId).s32(e.groupId);
    b.u8(e.extension.empty() ? 0 : 1).raw(e.extension);
    return b.b;
}

inline std::string zonFile(const ZoneFields& z) {
    Bytes b;
    b.u32(z.magic).u32(z.version).u32(u32(z.name.size())).raw(z.name).u32(z.userWord).u32(z.flags);
    b.raw(z.pool.empty() ? emptyPoolDocument() : z.pool);
    b.u32(u32(z.elements.size()));
    for (const ElementFields& e : z.elements) b.raw(elementRecord(e));
    b.u32(u32(z.groups.size()));
    for (const GroupFields& g : z.groups) {
        b.u32(g.userValue).s32(g.key).u32(u32(g.elements.size()));
        for (u32 i : g.elements) b.u32(i);
        b.u32(u32(g.wholeWorld.size()));
        for (u32 i : g.wholeWorld) b.u32(i);
        b.u32(g.mode);
        if (g.mode == 1) b.u8(0).u8(0);
    }
    b.u32(z.mode);
    if (z.mode == 2) b.u8(z.gridByte).u8(z.entryByte);
    b.u32(u32(z.ids.size()));
    for (s32 id : z.ids) b.s32(id);
    return b.b;
}

inline std::string emptyPoolDocument() {
    nZone::cContentsPool pool;
    ZtMemoryStream stream;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    serializer.saveBinary(&stream, 0, &pool, ZtSerializer::MODE_DATA);
    const char* start = static_cast<const char*>(stream.getBuffer());
    return std::string(start, start + stream.getPosition());
}

} // namespace zonetest
