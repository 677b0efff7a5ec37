#pragma once
// Test side of skinned collision meshes: a "dsc" writer that follows the
// file table field by field, a small owner model class with joints and part
// switches, and the owner access the unit reads it through.

#include "collision/dynamic/uDynamicSbc.h"
#include "collision/physics/units/rDynamicSbc.h"
#include "framework/ZtStream.h"

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace dsctest {

struct Mesh {
    struct Vertex {
        u8 bone[4] = {0, 0, 0, 0};
        f32 pos[4] = {0, 0, 0, 1};
        f32 weight[4] = {1, 0, 0, 0};
    };
    struct Part {
        u32 id = 0;
        std::vector<u32> entries;
    };
    u32 magic = rDynamicSbc::MAGIC;
    u32 version = rDynamicSbc::VERSION;
    std::vector<Vertex> vertices;
    std::vector<std::array<u16, 4>> triangles; // a, b, c, attribute
    std::vector<ZtMatrix> bones;
    std::vector<std::array<u32, 8>> attributes;
    std::vector<Part> parts;
    u8 jointToBone[256];

    Mesh() { std::memset(jointToBone, 0xFF, sizeof(jointToBone)); }

    std::string write() const {
        std::string s;
        auto u8v = [&](u32 v) { s.push_back(char(v)); };
        auto u16v = [&](u32 v) { u8v(v & 0xFF); u8v((v >> 8) & 0xFF); };
        auto u32v = [&](u32 v) { u16v(v & 0xFFFF); u16v(v >> 16); };
        auto f32v = [&](f32 f) { u32v(std::bit_cast<u32>(f)); };
        u32v(magic);
        u32v(version);
        u32v(u32(vertices.size()));
        u32v(u32(triangles.size()));
        u32v(u32(bones.size()));
        u32v(u32(attributes.size()));
        u32v(u32(parts.size()));
        for (const Vertex& v : vertices)
            for (u8 b : v.bone) u8v(b);
        for (const Vertex& v : vertices)
            for (f32 f : v.pos) f32v(f);
        for (const Vertex& v : vertices)
            for (f32 f : v.weight) f32v(f);
        for (const auto& t : triangles)
            for (u16 x : t) u16v(x);
        for (const ZtMatrix& m : bones) {
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c) f32v(m.m[r][c]);
            for (int i = 0; i < 16; ++i) u8v(0xA0 + i);
        }
        for (const auto& a : attributes)
            for (u32 w : a) u32v(w);
        for (u8 b : jointToBone) u8v(b);
        for (const Part& p : parts) {
            u32v(p.id);
            u32v(u32(p.entries.size()));
            for (u32 e : p.entries) u32v(e);
        }
        return s;
    }
};

inline bool load(rDynamicSbc& r, const std::string& bytes) {
    std::string copy = bytes;
    ZtMemoryStream stream(copy.empty() ? nullptr : copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
    return r.load(&stream);
}

// A grid of quads in the X-Z plane (two triangles each), every vertex on
// bone (x + z) % bones with a second influence on the next bone.
inline Mesh makeGrid(u32 side, u32 boneNum, u32 partNum) {
    Mesh m;
    for (u32 z = 0; z <= side; ++z)
        for (u32 x = 0; x <= side; ++x) {
            Mesh::Vertex v;
            v.pos[0] = f32(x);
            v.pos[2] = f32(z);
            v.bone[0] = u8((x + z) % boneNum);
            v.bone[1] = u8((x + z + 1) % boneNum);
            v.weight[0] = 0.75f;
            v.weight[1] = 0.25f;
            m.vertices.push_back(v);
        }
    m.attributes.push_back({0x11, 1, 2, 3, 4, 5, 6, 7});
    m.attributes.push_back({0x22, 0, 0, 0, 0, 0, 0, 0});
    for (u32 z = 0; z < side; ++z)
        for (u32 x = 0; x < side; ++x) {
            const u16 a = u16(z * (side + 1) + x), b = u16(a + 1), c = u16(a + side + 1), d = u16(c + 1);
            m.triangles.push_back({a, c, b, u16((x + z) & 1)});
            m.triangles.push_back({b, c, d, u16((x + z) & 1)});
        }
    for (u32 b = 0; b < boneNum; ++b) {
        ZtMatrix bm = ZtMatrix::identity();
        bm.setRow(3, ZtVector4(0.f, f32(b) * 0.1f, 0.f, 1.f));
        m.bones.push_back(bm);
        m.jointToBone[10 + b] = u8(b);
    }
    m.parts.resize(partNum);
    for (u32 t = 0; t < m.triangles.size(); ++t) m.parts[t % partNum].entries.push_back(t);
    for (u32 p = 0; p < partNum; ++p) m.parts[p].id = p * 3;
    return m;
}

// An owner model: joints by number, part switches, a model path.
class TestModel : public cUnit {
    ZT_OBJECT(TestModel)
public:
    const char* path = "model\\test";
    std::vector<ZtMatrix> joints;
    u8 table[256];
    bool disp[256];
    TestModel() {
        std::memset(table, 255, sizeof(table));
        std::memset(disp, 1, sizeof(disp));
        setBeFlag(STATE_ACTIVE);
    }
    void addJoint(u32 number, const ZtMatrix& world) {
        table[number] = u8(joints.size());
        joints.push_back(world);
    }
};

inline void installAccess() {
    uDynamicSbc::OwnerAccess a;
    a.mpClass = &TestModel::DTI;
    a.mpModelPath = [](ZtObject* o) -> const char* { return static_cast<TestModel*>(o)->path; };
    a.mpJointIndex = [](ZtObject* o, u32 n) -> u8 { return static_cast<TestModel*>(o)->table[n & 255]; };
    a.mpJointWorld = [](ZtObject* o, u32 k) -> const ZtMatrix* {
        auto* m = static_cast<TestModel*>(o);
        return k < m->joints.size() ? &m->joints[k] : nullptr;
    };
    a.mpPartDisp = [](ZtObject* o, u32 i) { return static_cast<TestModel*>(o)->disp[i & 255]; };
    uDynamicSbc::setOwnerAccess(a);
}

} // namespace dsctest
