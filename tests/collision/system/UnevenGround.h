#pragma once
// A generated uneven ground as an "sbc" mesh: a height field of square
// cells, two upward faces each (one triangle record per face), optionally
// with a rectangular gap of cells left out. The faces are also kept as a
// plain list with their group and leaf, for brute-force references.

#include "framework/geometry/ZtGeomRecords.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <cmath>
#include <vector>

namespace groundtest {

struct GroundFace {
    ZtTriangle triangle;
    u32 group, leaf;
};

struct UnevenGround {
    sbctest::Mesh mesh;
    std::vector<GroundFace> faces;
};

inline f32 cornerHeight(u32 x, u32 z) {
    return std::sin(f32(x) * 0.37f) * 1.5f + std::cos(f32(z) * 0.29f) * 1.2f + 0.3f * std::sin(f32(x + z) * 0.9f);
}

// cells x cells squares of side `cell` from the origin along +x and +z,
// heights multiplied by `heightScale`; cells with gapMin <= x, z < gapMax
// (cell indices) are left out.
inline UnevenGround makeUnevenGround(u32 cells, f32 cell, u32 gapMin = 0, u32 gapMax = 0, f32 heightScale = 1.f) {
    UnevenGround out;
    sbctest::Mesh& m = out.mesh;
    m.topKind = 1;
    m.groupKind = 1;
    m.attrs = {1};
    const u32 rowsPerGroup = 8;
    auto addFace = [&](const ZtVector3& a, const ZtVector3& b, const ZtVector3& c) {
        sbctest::Mesh::Group& g = m.groups.back();
        const u16 base = u16(m.vertices.size() - g.firstVertex);
        for (const ZtVector3& v : {a, b, c}) m.vertices.push_back({v.x, v.y, v.z});
        ZtVector3 n = (b - a).cross(c - a);
        n.normalize();
        const u16 f = u16(m.faces.size() - g.firstFace);
        m.faces.push_back({{n.x, n.y, n.z}, {base, u16(base + 1), u16(base + 2)}});
        m.tris.push_back({{f, 0xFFFF}, {0, 1, 2, 0}, 0});
        out.faces.push_back({{a, b, c}, u32(m.groups.size() - 1), g.leafNum});
        ++g.leafNum;
    };
    for (u32 z = 0; z < cells; ++z) {
        if (z % rowsPerGroup == 0)
            m.groups.push_back({u32(m.tris.size()), u32(m.faces.size()), u32(m.vertices.size()), u32(m.groups.size()), 0});
        for (u32 x = 0; x < cells; ++x) {
            if (x >= gapMin && x < gapMax && z >= gapMin && z < gapMax) continue;
            const f32 x0 = f32(x) * cell, x1 = f32(x + 1) * cell, z0 = f32(z) * cell, z1 = f32(z + 1) * cell;
            const f32 k = heightScale;
            const ZtVector3 a(x0, k * cornerHeight(x, z), z0), b(x0, k * cornerHeight(x, z + 1), z1),
                c(x1, k * cornerHeight(x + 1, z + 1), z1), d(x1, k * cornerHeight(x + 1, z), z0);
            addFace(a, b, c);
            addFace(a, c, d);
        }
    }
    return out;
}

} // namespace groundtest
