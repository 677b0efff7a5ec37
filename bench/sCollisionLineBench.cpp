// Nearest line hits against a generated world of about 50,000 triangles
// (a height-field terrain with walls, in 100 parts): the collision system's
// getLineHit against a plain loop over every triangle with the geometry
// layer's segment-triangle test, and the same queries spread over the main
// system's job threads. The "per_query" counter is the time per query.

#include "collision/system/sCollision.h"
#include "framework/ZtStream.h"
#include "tests/collision/mesh/SbcTestWriter.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "runtime/sMain.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kQueries = 256;
constexpr u32 kGrid = 155; // 155 x 155 cells x 2 faces ≈ 48,000, plus walls

struct World {
    rCollision* mesh = nullptr;
    std::vector<ZtTriangle> triangles;
    std::vector<ZtVector4> segments; // p0, p1 pairs
};

const World& world() {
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

struct System {
    System() {
        main = static_cast<sMain*>(sMain::DTI.newInstance());
        collision = new sCollision;
        collision->registerSbc(world().mesh);
    }
    ~System() {
        delete collision;
        delete main;
    }
    sMain* main;
    sCollision* collision;
};

void BM_LineHit_System(benchmark::State& state) {
    System s;
    const World& w = world();
    sCollision::Param param;
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 q = 0; q < kQueries; ++q) {
            sCollision::TriangleInfo out;
            hits += s.collision->getLineHit(&w.segments[2 * q].x, 0, &out, &param) != 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LineHit_BruteForce(benchmark::State& state) {
    const World& w = world();
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 q = 0; q < kQueries; ++q) {
            const ZtLineSegment seg{{w.segments[2 * q].x, w.segments[2 * q].y, w.segments[2 * q].z},
                                    {w.segments[2 * q + 1].x, w.segments[2 * q + 1].y, w.segments[2 * q + 1].z}};
            f32 best = 3.4e38f;
            for (const ZtTriangle& t : w.triangles) {
                ZtVector3 at;
                if (ZtCollision::testTriangleLineSegment(&t, &seg, &at)) best = std::fmin(best, (at - seg.p0).length());
            }
            hits += best < 3.4e38f;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

struct QueryJob {
    sCollision* collision;
    const World* world;
    u32 first, count;
    std::atomic<u32>* hits;
};

void runQueries(void* object) {
    QueryJob* job = static_cast<QueryJob*>(object);
    sCollision::Param param;
    u32 hits = 0;
    for (u32 q = job->first; q < job->first + job->count; ++q) {
        sCollision::TriangleInfo out;
        hits += job->collision->getLineHit(&job->world->segments[2 * q].x, 0, &out, &param) != 0;
    }
    job->hits->fetch_add(hits);
}

void BM_LineHit_SystemJobThreads(benchmark::State& state) {
    System s;
    s.main->setJobThreadNum(u32(state.range(0)));
    s.main->move();
    const World& w = world();
    std::atomic<u32> hits{0};
    constexpr u32 kJobs = 32;
    std::vector<QueryJob> jobs(kJobs);
    for (u32 j = 0; j < kJobs; ++j) jobs[j] = {s.collision, &w, j * (kQueries / kJobs), kQueries / kJobs, &hits};
    for (auto _ : state) {
        for (QueryJob& j : jobs) s.main->addJob(&j, &runQueries);
        s.main->flushJobs(0);
    }
    benchmark::DoNotOptimize(hits.load());
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_LineHit_System)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineHit_BruteForce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineHit_SystemJobThreads)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
