#pragma once
// The generated world of the collision query benchmarks: about 50,000
// triangles (a height-field terrain with walls, in 100 parts) as one loaded
// "sbc" mesh, the same triangles as a plain list for the brute-force
// references, and 256 vertical query segments over the terrain.

#include "collision/mesh/rCollision.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomRecords.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace collisionbench {

constexpr u32 kQueries = 256;
constexpr u32 kGrid = 155; // 155 x 155 cells x 2 faces ≈ 48,000, plus walls

struct World {
    rCollision* mesh = nullptr;
    std::vector<ZtTriangle> triangles;
    std::vector<ZtVector4> segments; // p0, p1 pairs
};

inline const World& world() {
    static World w = [] {
        World out;
        sbctest::Mesh mesh;
        mesh.topKind = 1;
        mesh.groupKind = 1;
        mesh.attrs = {1};
        auto height = [](u32 x, u32 z) { return std::sin(x * 0.21f) * 2.f + std::cos(z * 0.17f) * 2.f; };
        auto addFace = [&](const ZtVector4& a, const ZtVector4& b, const ZtVector4& c) {
            sbctest::Mesh::Group& g = mesh.groups.back();
            const u16 base = u16(mesh.vertices.size() - g.firstVertex);
            mesh.vertices.push_back({a.x, a.y, a.z});
            mesh.vertices.push_back({b.x, b.y, b.z});
            mesh.vertices.push_back({c.x, c.y, c.z});
            ZtVector3 n = ZtVector3(b.x - a.x, b.y - a.y, b.z - a.z).cross(ZtVector3(c.x - a.x, c.y - a.y, c.z - a.z));
            n.normalize();
            const u16 f = u16(mesh.faces.size() - g.firstFace);
            mesh.faces.push_back({{n.x, n.y, n.z}, {base, u16(base + 1), u16(base + 2)}});
            mesh.tris.push_back({{f, 0xFFFF}, {0, 1, 2, 0}, 0});
            ++g.leafNum;
            out.triangles.push_back({{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}});
        };
        auto newPart = [&] {
            mesh.groups.push_back({u32(mesh.tris.size()), u32(mesh.faces.size()), u32(mesh.vertices.size()),
                                   u32(mesh.groups.size()), 0});
        };
        const u32 rowsPerPart = (kGrid + 99) / 100 + 1;
        for (u32 z = 0; z < kGrid; ++z) {
            if (z % rowsPerPart == 0) newPart();
            for (u32 x = 0; x < kGrid; ++x) {
                const ZtVector4 a(f32(x), height(x, z), f32(z), 0), b(f32(x), height(x, z + 1), f32(z + 1), 0),
                    c(f32(x + 1), height(x + 1, z + 1), f32(z + 1), 0), d(f32(x + 1), height(x + 1, z), f32(z), 0);
                addFace(a, b, c);
                addFace(a, c, d);
            }
        }
        newPart(); // walls along the four sides
        for (u32 i = 0; i < kGrid; ++i) {
            const f32 s = f32(i), e = f32(i + 1), top = 10.f, lo = -5.f;
            addFace({s, lo, 0, 0}, {s, top, 0, 0}, {e, top, 0, 0});
            addFace({0, lo, e, 0}, {0, top, e, 0}, {0, top, s, 0});
        }
        const std::string bytes = mesh.write();
        out.mesh = new rCollision; // kept for the program's life
        ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        if (!out.mesh->load(&stream)) std::abort();
        std::mt19937 rng(3);
        std::uniform_real_distribution<f32> pos(2.f, f32(kGrid) - 2.f);
        for (u32 q = 0; q < kQueries; ++q) {
            const f32 x = pos(rng), z = pos(rng);
            out.segments.push_back({x, 8.f, z, 0.f});
            out.segments.push_back({x + pos(rng) * 0.02f, -8.f, z - pos(rng) * 0.02f, 0.f});
        }
        return out;
    }();
    return w;
}

} // namespace collisionbench
