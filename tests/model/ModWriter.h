#pragma once
// Test-side writer of "mod" model files, made from the format's tables: a
// 128-byte header, the joint section (records, rest matrices, inverse bind
// matrices, the joint-number table), group records, material keys,
// primitive records followed by the bounds count and records, vertex data,
// index data and the extra block. Sections are laid out in file order; a
// test may move any offset or count afterwards to corrupt the file.

#include "framework/ZtMatrix.h"
#include "framework/ZtTypes.h"

#include <cstring>
#include <string>
#include <vector>

namespace modtest {

struct Joint {
    u8 no = 0;
    u8 parent = 255;
    u8 symmetry = 255;
    f32 radius = 1.f;
    f32 length = 1.f;
    f32 offset[3] = {0.f, 0.f, 0.f};
    ZtMatrix rest = ZtMatrix::identity();
    ZtMatrix inverseBind = ZtMatrix::identity();
};

struct Primitive {
    u32 passMask = 1;
    u32 partId = 0;
    u32 materialSlot = 0;
    u32 lodMask = 7;
    u8 flags = 1; // enabled
    u8 sortOffset = 0;
    u8 stride = 16;
    u8 topology = 3;
    u32 vertexOffset = 0;
    u32 format = 0;
    u32 firstIndex = 0;
    u32 indexCount = 3;
    u32 baseVertex = 0;
    u8 boundsCount = 0;
};

struct Model {
    u16 version = 0xD3;
    std::vector<Joint> joints;
    // Joint-number table; built from the joints' numbers when empty.
    std::vector<u8> table;
    std::vector<u32> groups; // first word of each group record
    std::vector<u32> materialKeys{0x12345678};
    std::vector<Primitive> primitives{Primitive()};
    std::vector<f32> bounds;   // 36 floats per record (the first 4 are the unread head)
    u32 vertexBytes = 64;
    u32 indexCount = 6;
    f32 sphere[4] = {0.f, 1.f, 0.f, 2.f};
    f32 boxMin[3] = {-1.f, -2.f, -3.f};
    f32 boxMax[3] = {4.f, 5.f, 6.f};
    s32 lod[2] = {100, 200};
    bool extra = false;
    u16 extraSize[2] = {8, 4};
    std::vector<u8> extraBuffer[2] = {{1, 2, 3}, {}};
};

// Header field offsets.
enum : u32 {
    H_JOINT_NUM = 6, H_PRIMITIVE_NUM = 8, H_MATERIAL_NUM = 10, H_INDEX_NUM = 16, H_VERTEX_SIZE = 24,
    H_GROUP_NUM = 32, H_JOINT_AT = 36, H_GROUP_AT = 40, H_MATERIAL_AT = 44, H_PRIMITIVE_AT = 48,
    H_VERTEX_AT = 52, H_INDEX_AT = 56, H_EXTRA_AT = 60,
};

class ModWriter {
public:
    std::vector<u8> bytes;

    void u8At(u32 at, u8 v) { bytes[at] = v; }
    void u16At(u32 at, u16 v) { std::memcpy(&bytes[at], &v, 2); }
    void u32At(u32 at, u32 v) { std::memcpy(&bytes[at], &v, 4); }
    u32 u32Of(u32 at) const {
        u32 v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    }
    // Offset of section field `field` (H_..._AT).
    u32 sectionAt(u32 field) const { return u32Of(field); }

    void write(const Model& m) {
        bytes.assign(128, 0);
        u32At(0, 0x00444F4D);
        u16At(4, m.version);
        u16At(H_JOINT_NUM, u16(m.joints.size()));
        u16At(H_PRIMITIVE_NUM, u16(m.primitives.size()));
        u16At(H_MATERIAL_NUM, u16(m.materialKeys.size()));
        u32At(12, m.vertexBytes / 16);
        u32At(H_INDEX_NUM, m.indexCount);
        u32At(20, m.indexCount / 3);
        u32At(H_VERTEX_SIZE, m.vertexBytes);
        u32At(H_GROUP_NUM, u32(m.groups.size()));
        for (u32 i = 0; i < 4; ++i) f32At(64 + 4 * i, m.sphere[i]);
        for (u32 i = 0; i < 3; ++i) f32At(80 + 4 * i, m.boxMin[i]), f32At(96 + 4 * i, m.boxMax[i]);
        u32At(112, u32(m.lod[0]));
        u32At(116, u32(m.lod[1]));
        u32At(120, 0xAABBCCDD);
        if (!m.joints.empty()) {
            u32At(H_JOINT_AT, pad());
            for (const Joint& j : m.joints) {
                put8(j.no), put8(j.parent), put8(j.symmetry), put8(0);
                putF(j.radius), putF(j.length);
                for (f32 f : j.offset) putF(f);
            }
            for (const Joint& j : m.joints) putMatrix(j.rest);
            for (const Joint& j : m.joints) putMatrix(j.inverseBind);
            std::vector<u8> table = m.table;
            if (table.empty()) {
                table.assign(256, 255);
                for (size_t i = 0; i < m.joints.size(); ++i) table[m.joints[i].no] = u8(i);
            }
            for (u8 v : table) put8(v);
        }
        if (!m.groups.empty()) {
            u32At(H_GROUP_AT, pad());
            for (u32 g : m.groups) {
                put32(g);
                for (u32 k = 0; k < 7; ++k) put32(0);
            }
        }
        u32At(H_MATERIAL_AT, pad());
        for (u32 k : m.materialKeys) put32(k);
        u32At(H_PRIMITIVE_AT, pad());
        for (const Primitive& p : m.primitives) {
            put32(p.passMask);
            put32((p.partId & 0xFFF) | ((p.materialSlot & 0xFFF) << 12) | (p.lodMask << 24));
            put8(p.flags), put8(p.sortOffset), put8(p.stride), put8(p.topology);
            put32(0);
            put32(p.vertexOffset);
            put32(p.format);
            put32(p.firstIndex);
            put32(p.indexCount);
            put32(p.baseVertex);
            put8(0), put8(p.boundsCount), put8(0), put8(0);
            put32(0);
            put32(0);
        }
        put32(u32(m.bounds.size() / 36));
        for (f32 f : m.bounds) putF(f);
        if (m.vertexBytes != 0) {
            u32At(H_VERTEX_AT, pad());
            for (u32 i = 0; i < m.vertexBytes; ++i) put8(u8(i));
        }
        u32At(H_INDEX_AT, pad());
        for (u32 i = 0; i < m.indexCount; ++i) {
            put8(u8(i)), put8(0);
        }
        u32At(H_EXTRA_AT, pad());
        put32(m.extra ? 1 : 0);
        if (m.extra) {
            put8(u8(m.extraSize[0])), put8(u8(m.extraSize[0] >> 8)), put8(u8(m.extraSize[1])), put8(u8(m.extraSize[1] >> 8));
            for (size_t p = 0; p < m.primitives.size(); ++p) put32(u32(0x100 + p));
            for (const auto& b : m.extraBuffer) {
                put32(u32(b.size()));
                for (u8 v : b) put8(v);
            }
        }
    }

    std::string str() const { return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

private:
    void f32At(u32 at, f32 v) { std::memcpy(&bytes[at], &v, 4); }
    u32 pad() {
        while (bytes.size() % 16) bytes.push_back(0);
        return u32(bytes.size());
    }
    void put8(u8 v) { bytes.push_back(v); }
    void put32(u32 v) {
        for (u32 i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
    }
    void putF(f32 f) {
        u32 v;
        std::memcpy(&v, &f, 4);
        put32(v);
    }
    void putMatrix(const ZtMatrix& m) {
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c) putF(m.m[r][c]);
    }
};

// A bounds record: sphere, box and an oriented box (identity axes).
inline void addBounds(Model& m, const f32 sphere[4], const f32 mn[3], const f32 mx[3]) {
    for (u32 i = 0; i < 4; ++i) m.bounds.push_back(0.f);
    for (u32 i = 0; i < 4; ++i) m.bounds.push_back(sphere[i]);
    for (u32 i = 0; i < 3; ++i) m.bounds.push_back(mn[i]);
    m.bounds.push_back(0.f);
    for (u32 i = 0; i < 3; ++i) m.bounds.push_back(mx[i]);
    m.bounds.push_back(0.f);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) m.bounds.push_back(r == c ? 1.f : 0.f);
    for (u32 i = 0; i < 3; ++i) m.bounds.push_back((mx[i] - mn[i]) * 0.5f);
    m.bounds.push_back(0.f);
}

} // namespace modtest
