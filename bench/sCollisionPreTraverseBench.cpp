// Triangle gathering (sCollision::preTraverse) of a sphere of radius 100
// against a 20,000-triangle stage mesh (a 100 x 100 height field of 20-unit
// cells, in 25 parts), against a plain loop that tests the same sphere
// against every triangle. Both sides gather the same triangles. The
// "gatherings" counter is the number of gatherings per second.

#include "collision/system/sCollision.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "runtime/sMain.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr u32 kGrid = 100; // 100 x 100 cells x 2 faces = 20,000 triangles
constexpr f32 kCell = 20.f;
constexpr u32 kQueries = 64;

struct Stage {
    rCollision* mesh = nullptr;
    std::vector<ZtTriangle> triangles;
    std::vector<ZtGeomSphere> spheres;
};

const Stage& stage() {
    static Stage s = [] {
        Stage out;
        sbctest::Mesh mesh;
        mesh.topKind = 1;
        mesh.groupKind = 1;
        mesh.attrs = {1};
        auto height = [](u32 x, u32 z) { return std::sin(x * 0.21f) * 30.f + std::cos(z * 0.17f) * 30.f; };
        auto addFace = [&](const ZtVector3& a, const ZtVector3& b, const ZtVector3& c) {
            sbctest::Mesh::Group& g = mesh.groups.back();
            const u16 base = u16(mesh.vertices.size() - g.firstVertex);
            for (const ZtVector3& v : {a, b, c}) mesh.vertices.push_back({v.x, v.y, v.z});
            ZtVector3 n = (b - a).cross(c - a);
            n.normalize();
            const u16 f = u16(mesh.faces.size() - g.firstFace);
            mesh.faces.push_back({{n.x, n.y, n.z}, {base, u16(base + 1), u16(base + 2)}});
            mesh.tris.push_back({{f, 0xFFFF}, {0, 1, 2, 0}, 0});
            ++g.leafNum;
            out.triangles.push_back({a, b, c});
        };
        for (u32 z = 0; z < kGrid; ++z) {
            if (z % 4 == 0)
                mesh.groups.push_back({u32(mesh.tris.size()), u32(mesh.faces.size()), u32(mesh.vertices.size()),
                                       u32(mesh.groups.size()), 0});
            for (u32 x = 0; x < kGrid; ++x) {
                const f32 x0 = x * kCell, x1 = (x + 1) * kCell, z0 = z * kCell, z1 = (z + 1) * kCell;
                const ZtVector3 a(x0, height(x, z), z0), b(x0, height(x, z + 1), z1), c(x1, height(x + 1, z + 1), z1),
                    d(x1, height(x + 1, z), z0);
                addFace(a, b, c);
                addFace(a, c, d);
            }
        }
        const std::string bytes = mesh.write();
        out.mesh = new rCollision; // kept for the program's life
        ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        if (!out.mesh->load(&stream)) std::abort();
        std::mt19937 rng(132);
        std::uniform_real_distribution<f32> across(100.f, kGrid * kCell - 100.f), up(-40.f, 40.f);
        for (u32 q = 0; q < kQueries; ++q) {
            ZtGeomSphere sphere;
            sphere.mSphere.pos = ZtVector3(across(rng), up(rng), across(rng));
            sphere.mSphere.r = 100.f;
            out.spheres.push_back(sphere);
        }
        return out;
    }();
    return s;
}

void BM_PreTraverse_System(benchmark::State& state) {
    sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
    sCollision* collision = new sCollision;
    const Stage& s = stage();
    collision->registerSbc(s.mesh);
    sCollision::Param param;
    sCollision::PreTraverseResult result;
    u64 gathered = 0;
    for (auto _ : state)
        for (const ZtGeomSphere& sphere : s.spheres) gathered += collision->preTraverse(&sphere, &result, &param);
    benchmark::DoNotOptimize(gathered);
    state.counters["gatherings"] = benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate);
    state.counters["triangles_per_gathering"] = f64(gathered) / (f64(state.iterations()) * kQueries);
    result.giveBack();
    delete collision;
    delete main;
}

void BM_PreTraverse_BruteForce(benchmark::State& state) {
    const Stage& s = stage();
    std::vector<u32> list;
    list.reserve(4096);
    u64 gathered = 0;
    for (auto _ : state) {
        for (const ZtGeomSphere& sphere : s.spheres) {
            list.clear();
            for (u32 i = 0; i < s.triangles.size(); ++i)
                if (ZtCollision::testTriangleSphere(&s.triangles[i], &sphere.mSphere)) list.push_back(i);
            gathered += list.size();
        }
    }
    benchmark::DoNotOptimize(gathered);
    state.counters["gatherings"] = benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate);
    state.counters["triangles_per_gathering"] = f64(gathered) / (f64(state.iterations()) * kQueries);
}

BENCHMARK(BM_PreTraverse_System)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreTraverse_BruteForce)->Unit(benchmark::kMicrosecond);

} // namespace
