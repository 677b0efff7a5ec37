#pragma once
// Test-side writers of the collision mesh formats: "BVHC" tree blocks
// (four-wide and two-wide, built by a median split), "grco" grid blocks with
// their entry records, and whole "sbc" files, laid out from the formats'
// byte tables. The system itself never writes trees or meshes.

#include "collision/cGridEntry.h"
#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/mesh/rCollision.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sbctest {

struct Box {
    f32 min[3];
    f32 max[3];
};

inline Box unite(const Box& a, const Box& b) {
    Box r;
    for (int i = 0; i < 3; ++i) {
        r.min[i] = std::min(a.min[i], b.min[i]);
        r.max[i] = std::max(a.max[i], b.max[i]);
    }
    return r;
}

inline Box uniteAll(const std::vector<Box>& boxes, const std::vector<u32>& items) {
    Box r{{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}};
    for (u32 i : items) r = unite(r, boxes[i]);
    return r;
}

// Little-endian byte building.
struct Bytes {
    std::string s;
    void u8v(u32 v) { s.push_back(char(v & 0xFF)); }
    void u16v(u32 v) {
        u8v(v);
        u8v(v >> 8);
    }
    void u32v(u32 v) {
        u16v(v & 0xFFFF);
        u16v(v >> 16);
    }
    void f32v(f32 v) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        u32v(bits);
    }
    void pad(u32 n) { s.append(n, '\0'); }
};

// Sorts items along the longest axis of their centres and cuts them into
// `parts` contiguous runs (fewer when there are fewer items).
inline std::vector<std::vector<u32>> medianSplit(const std::vector<Box>& boxes, std::vector<u32> items, u32 parts) {
    const Box all = uniteAll(boxes, items);
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (all.max[i] - all.min[i] > all.max[axis] - all.min[axis]) axis = i;
    std::sort(items.begin(), items.end(), [&](u32 a, u32 b) {
        const f32 ca = boxes[a].min[axis] + boxes[a].max[axis], cb = boxes[b].min[axis] + boxes[b].max[axis];
        return ca != cb ? ca < cb : a < b;
    });
    std::vector<std::vector<u32>> out;
    const u32 n = u32(items.size());
    const u32 k = std::min(parts, n);
    for (u32 p = 0; p < k; ++p)
        out.emplace_back(items.begin() + (n * p) / k, items.begin() + (n * (p + 1)) / k);
    return out;
}

inline void treeHeader(Bytes& b, u32 kind, const Box& bounds, u32 nodeNum) {
    b.u32v(cBVHCollision::MAGIC);
    b.u32v(cBVHCollision::VERSION);
    b.u32v(kind);
    b.u32v(0);
    for (int i = 0; i < 3; ++i) b.f32v(bounds.min[i]);
    b.f32v(0.f);
    for (int i = 0; i < 3; ++i) b.f32v(bounds.max[i]);
    b.f32v(0.f);
    b.u32v(nodeNum);
    b.pad(12);
}

// A two-wide ("kind 2") tree block over the boxes, leaves numbered by box.
inline std::string tree2(const std::vector<Box>& boxes) {
    struct Rec {
        Box box[2]{};
        u16 child[2]{};
        u8 flags = 0;
    };
    std::vector<Rec> nodes;
    auto build = [&](auto&& self, const std::vector<u32>& items) -> u32 {
        const u32 at = u32(nodes.size());
        nodes.emplace_back();
        if (items.empty()) return at;
        auto halves = items.size() == 1 ? std::vector<std::vector<u32>>{items} : medianSplit(boxes, items, 2);
        for (u32 i = 0; i < halves.size(); ++i) {
            const Box box = uniteAll(boxes, halves[i]);
            u16 child;
            u8 flag;
            if (halves[i].size() == 1) {
                child = u16(halves[i][0]);
                flag = u8(4u << i);
            } else {
                child = u16(self(self, halves[i]));
                flag = u8(1u << i);
            }
            nodes[at].box[i] = box;
            nodes[at].child[i] = child;
            nodes[at].flags |= flag;
        }
        return at;
    };
    std::vector<u32> all(boxes.size());
    for (u32 i = 0; i < all.size(); ++i) all[i] = i;
    build(build, all);
    Bytes b;
    treeHeader(b, 2, all.empty() ? Box{} : uniteAll(boxes, all), u32(nodes.size()));
    for (const Rec& r : nodes) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 3; ++i) b.f32v(r.box[c].min[i]);
            b.f32v(0.f);
            for (int i = 0; i < 3; ++i) b.f32v(r.box[c].max[i]);
            b.f32v(0.f);
        }
        b.u16v(r.child[0]);
        b.u16v(r.child[1]);
        b.u8v(r.flags);
        b.pad(11);
    }
    return b.s;
}

// A four-wide ("kind 1") tree block over the boxes.
inline std::string tree4(const std::vector<Box>& boxes) {
    struct Rec {
        Box box[4]{};
        u16 child[4]{};
        u8 flags = 0;
    };
    std::vector<Rec> nodes;
    auto build = [&](auto&& self, const std::vector<u32>& items) -> u32 {
        const u32 at = u32(nodes.size());
        nodes.emplace_back();
        if (items.empty()) return at;
        std::vector<std::vector<u32>> parts;
        if (items.size() <= 4)
            for (u32 i : items) parts.push_back({i});
        else
            parts = medianSplit(boxes, items, 4);
        for (u32 i = 0; i < parts.size(); ++i) {
            nodes[at].box[i] = uniteAll(boxes, parts[i]);
            if (parts[i].size() == 1) {
                nodes[at].child[i] = u16(parts[i][0]);
                nodes[at].flags |= u8(16u << i);
            } else {
                const u16 child = u16(self(self, parts[i]));
                nodes[at].child[i] = child;
                nodes[at].flags |= u8(1u << i);
            }
        }
        return at;
    };
    std::vector<u32> all(boxes.size());
    for (u32 i = 0; i < all.size(); ++i) all[i] = i;
    build(build, all);
    Bytes b;
    treeHeader(b, 1, all.empty() ? Box{} : uniteAll(boxes, all), u32(nodes.size()));
    for (const Rec& r : nodes) {
        for (int i = 0; i < 4; ++i) b.u8v(r.flags);
        for (int i = 0; i < 4; ++i) b.u16v(r.child[i]);
        b.u32v(0);
        for (int m = 0; m < 2; ++m)
            for (int axis = 0; axis < 3; ++axis)
                for (int i = 0; i < 4; ++i) b.f32v(m == 0 ? r.box[i].min[axis] : r.box[i].max[axis]);
    }
    return b.s;
}

// A grid block over the boxes (each entry listed in every cell its box
// touches) followed by one entry record per box.
inline std::string grid(const std::vector<Box>& boxes, u16 nx, u16 nz, u8 width, bool packed) {
    Box all = boxes.empty() ? Box{{0, 0, 0}, {1, 1, 1}} : boxes[0];
    for (const Box& b : boxes) all = unite(all, b);
    const f32 min[4] = {all.min[0], all.min[1], all.min[2], 0.f};
    const f32 max[4] = {all.max[0], all.max[1], all.max[2], 0.f};
    cGridCollision g;
    g.setup(min, max, nx, nz, width, 0);
    std::vector<std::vector<u32>> cells(u32(nx) * nz);
    auto cellOf = [](f32 v, f32 lo, f32 size, u32 n) {
        s32 c = size > 0.f ? s32(std::floor((v - lo) / size)) : 0;
        return u32(std::clamp<s32>(c, 0, s32(n) - 1));
    };
    for (u32 i = 0; i < boxes.size(); ++i) {
        const u32 x0 = cellOf(boxes[i].min[0], min[0], g.mCellSizeX, nx), x1 = cellOf(boxes[i].max[0], min[0], g.mCellSizeX, nx);
        const u32 z0 = cellOf(boxes[i].min[2], min[2], g.mCellSizeZ, nz), z1 = cellOf(boxes[i].max[2], min[2], g.mCellSizeZ, nz);
        for (u32 x = x0; x <= x1; ++x)
            for (u32 z = z0; z <= z1; ++z) cells[x + u32(nx) * z].push_back(i);
    }
    ZtMemoryStream out;
    {
        ZtStreamWriter w(&out, 256);
        if (!packed) {
            for (u32 c = 0; c < cells.size(); ++c)
                for (u32 e : cells[c]) g.addEntry(c, e);
            g.write(&w);
        } else {
            Bytes b;
            b.u32v(cGridCollision::MAGIC);
            b.u32v(cGridCollision::VERSION);
            for (f32 v : min) b.f32v(v);
            for (f32 v : max) b.f32v(v);
            b.u16v(nx);
            b.u16v(nz);
            b.u8v(width);
            b.u8v(1);
            u32 first = 0;
            for (auto& c : cells) {
                b.u16v(u32(c.size()));
                b.u16v(0);
                b.u32v(first);
                first += u32(c.size());
            }
            b.u32v(width == 2 ? 0 : first);
            for (auto& c : cells)
                for (u32 e : c) {
                    if (width == 0) b.u32v(e);
                    if (width == 1) b.u16v(e);
                }
            w.write(b.s.data(), u32(b.s.size()));
        }
        for (u32 i = 0; i < boxes.size(); ++i) {
            cGridEntry e;
            for (int k = 0; k < 3; ++k) {
                e.mMin[k] = boxes[i].min[k];
                e.mMax[k] = boxes[i].max[k];
            }
            e.mValue = s32(i * 7);
            cGridCollision::writeEntries(&w, &e, 1);
        }
        w.flush();
    }
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

// A mesh to write: its groups (each a run of triangle records, faces and
// vertices) and the kinds of structure to store.
struct Mesh {
    struct Tri {
        u16 face[2];
        u8 corner[4];
        u16 attr;
    };
    struct Face {
        f32 normal[3];
        u16 vertex[3];
    };
    struct Group {
        u32 firstTri, firstFace, firstVertex, id;
        u16 leafNum;
    };
    u32 version = rCollision::VERSION;
    u32 topKind = 1;
    u32 groupKind = 2;
    std::vector<Group> groups;
    std::vector<Tri> tris;
    std::vector<Face> faces;
    std::vector<std::array<f32, 3>> vertices;
    std::vector<u32> attrs;

    // The box of a triangle record of a group, from its faces' vertices.
    Box triBox(u32 group, u32 t) const {
        const Group& g = groups[group];
        const Tri& tri = tris[g.firstTri + t];
        Box r{{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}};
        for (int k = 0; k < (tri.face[1] == 0xFFFF ? 1 : 2); ++k) {
            const Face& f = faces[g.firstFace + tri.face[k]];
            for (u16 v : f.vertex) {
                const auto& p = vertices[g.firstVertex + v];
                for (int i = 0; i < 3; ++i) {
                    r.min[i] = std::min(r.min[i], p[i]);
                    r.max[i] = std::max(r.max[i], p[i]);
                }
            }
        }
        return r;
    }
    std::vector<Box> groupTriBoxes(u32 group) const {
        std::vector<Box> out;
        for (u32 t = 0; t < groups[group].leafNum; ++t) out.push_back(triBox(group, t));
        return out;
    }
    Box groupBox(u32 group) const {
        auto boxes = groupTriBoxes(group);
        Box r = boxes.empty() ? Box{} : boxes[0];
        for (const Box& b : boxes) r = unite(r, b);
        return r;
    }

    // Offsets of the record arrays in the written file.
    u64 groupAt(u32 i) const { return 80 + u64(i) * 80; }
    u64 triAt(u32 i) const { return groupAt(u32(groups.size())) + u64(i) * 10; }
    u64 faceAt(u32 i) const { return triAt(u32(tris.size())) + u64(i) * 32; }
    u64 vertexAt(u32 i) const { return faceAt(u32(faces.size())) + u64(i) * 16; }
    u64 attrAt(u32 i) const { return vertexAt(u32(vertices.size())) + u64(i) * 32; }
    u64 structuresAt() const { return attrAt(u32(attrs.size())); }

    // The file. A structure kind 0 writes a two-wide tree block (the
    // block's own kind word says 2); the loader reads both the same way.
    std::string write() const {
        Bytes b;
        b.s += "SBC";
        b.u8v(0x21);
        b.u32v(version);
        b.u32v(topKind);
        b.u32v(groupKind);
        b.u16v(u32(groups.size()));
        b.u16v(u32(attrs.size()));
        b.u32v(u32(tris.size()));
        b.u32v(u32(faces.size()));
        b.u32v(u32(vertices.size()));
        b.u32v(0xABCD1234u);
        b.pad(12);
        Box all{};
        for (u32 i = 0; i < groups.size(); ++i) all = i == 0 ? groupBox(0) : unite(all, groupBox(i));
        for (int i = 0; i < 3; ++i) b.f32v(all.min[i]);
        b.f32v(9.f);
        for (int i = 0; i < 3; ++i) b.f32v(all.max[i]);
        b.f32v(9.f);
        for (u32 i = 0; i < groups.size(); ++i) {
            const Group& g = groups[i];
            const Box box = groupBox(i);
            for (int k = 0; k < 3; ++k) b.f32v(box.min[k]);
            b.u32v(0);
            for (int k = 0; k < 3; ++k) b.f32v(box.max[k]);
            b.u32v(0);
            b.u32v(0x11111111u); // run-time words, ignored
            b.u32v(0x22222222u);
            b.u32v(0x33333333u);
            b.u32v(g.firstTri);
            b.u16v(g.leafNum);
            b.u16v(0);
            b.u32v(g.firstFace);
            b.u32v(0);
            b.u32v(g.firstVertex);
            b.u32v(0);
            b.u32v(g.id);
            b.pad(8);
        }
        for (const Tri& t : tris) {
            b.u16v(t.face[0]);
            b.u16v(t.face[1]);
            for (u8 c : t.corner) b.u8v(c);
            b.u16v(t.attr);
        }
        for (const Face& f : faces) {
            for (f32 v : f.normal) b.f32v(v);
            for (u16 v : f.vertex) b.u16v(v);
            b.pad(14);
        }
        for (const auto& v : vertices) {
            for (f32 c : v) b.f32v(c);
            b.u32v(0);
        }
        for (u32 a : attrs) {
            b.u32v(a);
            b.pad(28);
        }
        for (u32 i = 0; i < groups.size(); ++i) b.s += kindBlock(groupKind, groupTriBoxes(i));
        std::vector<Box> groupBoxes;
        for (u32 i = 0; i < groups.size(); ++i) groupBoxes.push_back(groupBox(i));
        b.s += kindBlock(topKind, groupBoxes);
        return b.s;
    }

    static std::string kindBlock(u32 kind, const std::vector<Box>& boxes) {
        if (kind == 0) return tree2(boxes);
        if (kind == 1) return tree4(boxes);
        if (kind == 2) return grid(boxes, 3, 2, 0, false);
        return {};
    }
};

// A mesh of `groupNum` groups, each a strip of `quads` records over a
// wavy floor: even records are two-face quads, odd ones single faces.
inline Mesh makeMesh(u32 groupNum, u32 quads, u32 seed = 1) {
    Mesh m;
    m.attrs = {0x10, 0x20, 0x40};
    for (u32 g = 0; g < groupNum; ++g) {
        Mesh::Group group{u32(m.tris.size()), u32(m.faces.size()), u32(m.vertices.size()), 100 + g, u16(quads)};
        for (u32 q = 0; q < quads; ++q) {
            const f32 x = f32(q) * 2.f, z = f32(g) * 3.f;
            const f32 y = std::sin(f32(q * 7 + g * 3 + seed)) * 1.5f;
            const u16 v0 = u16(m.vertices.size() - group.firstVertex);
            m.vertices.push_back({x, y, z});
            m.vertices.push_back({x + 1.5f, y + 0.5f, z});
            m.vertices.push_back({x, y - 0.25f, z + 2.f});
            m.vertices.push_back({x + 1.5f, y + 1.f, z + 2.f});
            const u16 f0 = u16(m.faces.size() - group.firstFace);
            m.faces.push_back({{0.f, 1.f, 0.f}, {v0, u16(v0 + 1), u16(v0 + 2)}});
            if (q % 2 == 0) {
                m.faces.push_back({{0.f, 1.f, 0.f}, {u16(v0 + 1), u16(v0 + 3), u16(v0 + 2)}});
                m.tris.push_back({{f0, u16(f0 + 1)}, {0, 1, 2, 1}, u16(q % 3)});
            } else {
                m.tris.push_back({{f0, 0xFFFF}, {0, 1, 2, 0}, u16(q % 3)});
            }
        }
        m.groups.push_back(group);
    }
    return m;
}

} // namespace sbctest
