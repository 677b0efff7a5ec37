// Mesh walks of a static collision mesh: short (10 long) and long (3,000
// long) segments, vertical rays and boxes through rCollision::queryAll and
// the group walks below it, on a generated mesh of 100,352 faces in 64
// groups with four-wide trees, against brute force over every triangle
// record's box with the same shape tests. Both sides count the records they
// reach; items per second is queries per second.

#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/rCollision.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kTiles = 8;      // 8 x 8 groups
constexpr u32 kCells = 28;     // 28 x 28 two-face records per group
constexpr f32 kCellSize = 4.f; // the world is 896 x 896
constexpr u32 kQueries = 512;

struct Fixture {
    rCollision mesh;
    std::vector<sbctest::Box> boxes; // every record's box
    std::vector<std::unique_ptr<ZtGeometry>> shapes[4];
    u64 faces = 0;
};

f32 height(f32 x, f32 z) { return std::sin(x * 0.05f) * 6.f + std::cos(z * 0.043f) * 6.f; }

const Fixture& fixture() {
    static Fixture* f = [] {
        auto* out = new Fixture;
        sbctest::Mesh m;
        m.topKind = 1;
        m.groupKind = 1;
        m.attrs = {1};
        for (u32 tz = 0; tz < kTiles; ++tz) {
            for (u32 tx = 0; tx < kTiles; ++tx) {
                sbctest::Mesh::Group g{u32(m.tris.size()), u32(m.faces.size()), u32(m.vertices.size()),
                                       tz * kTiles + tx, u16(kCells * kCells)};
                const f32 x0 = f32(tx * kCells) * kCellSize, z0 = f32(tz * kCells) * kCellSize;
                for (u32 z = 0; z <= kCells; ++z)
                    for (u32 x = 0; x <= kCells; ++x) {
                        const f32 px = x0 + f32(x) * kCellSize, pz = z0 + f32(z) * kCellSize;
                        m.vertices.push_back({px, height(px, pz), pz});
                    }
                for (u32 z = 0; z < kCells; ++z)
                    for (u32 x = 0; x < kCells; ++x) {
                        const u16 v00 = u16(z * (kCells + 1) + x), v10 = u16(v00 + 1);
                        const u16 v01 = u16(v00 + kCells + 1), v11 = u16(v01 + 1);
                        const u16 f0 = u16(m.faces.size() - g.firstFace);
                        m.faces.push_back({{0.f, 1.f, 0.f}, {v00, v01, v11}});
                        m.faces.push_back({{0.f, 1.f, 0.f}, {v00, v11, v10}});
                        m.tris.push_back({{f0, u16(f0 + 1)}, {0, 1, 2, 2}, 0});
                    }
                m.groups.push_back(g);
                for (const sbctest::Box& b : m.groupTriBoxes(u32(m.groups.size() - 1))) out->boxes.push_back(b);
            }
        }
        out->faces = m.faces.size();
        const std::string bytes = m.write();
        ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        if (!out->mesh.load(&stream)) std::abort();

        std::mt19937 rng(1234);
        const f32 world = f32(kTiles * kCells) * kCellSize;
        std::uniform_real_distribution<f32> pos(0.f, world), y(-10.f, 10.f), dir(-1.f, 1.f);
        auto segment = [&](f32 length) {
            auto g = std::make_unique<ZtGeomLineSegment>();
            const ZtVector3 p(pos(rng), y(rng), pos(rng));
            ZtVector3 d(dir(rng), dir(rng) * 0.3f, dir(rng));
            d.normalize();
            g->mLineSegment.p0 = p;
            g->mLineSegment.p1 = p + d * length;
            return g;
        };
        for (u32 i = 0; i < kQueries; ++i) {
            out->shapes[0].push_back(segment(10.f));
            out->shapes[1].push_back(segment(3000.f));
            auto ray = std::make_unique<ZtGeomRayY>();
            ray->mRayY.from = ZtVector3(pos(rng), 50.f, pos(rng));
            ray->mRayY.dirY = -1.f;
            out->shapes[2].push_back(std::move(ray));
            auto box = std::make_unique<ZtGeomAABB>();
            box->mAABB.minpos = ZtVector3(pos(rng), y(rng), pos(rng));
            box->mAABB.maxpos = box->mAABB.minpos + ZtVector3(8.f, 4.f, 8.f);
            out->shapes[3].push_back(std::move(box));
        }
        return out;
    }();
    return *f;
}

// Counts the records a mesh walk reaches: groups from the top tree, then the
// group's own tree.
struct Counter {
    const rCollision* mesh;
    const ZtGeometry* shape;
    u64 records = 0;
    u32 onGroup(u32, u32 group, u32) { return mesh->queryGroupAll(group, shape, this, &onRecordFn, 0, 0); }
    u32 onRecord(u32, u32, u32) {
        ++records;
        return 1;
    }
    static u32 onRecordFn(void* object, u32 user, u32 leaf, u32 third) {
        return static_cast<Counter*>(object)->onRecord(user, leaf, third);
    }
};
constexpr cBVHCollision::LeafFn GROUP = &cBVHCollision::callMember<Counter, &Counter::onGroup>;

bool reaches(const ZtGeometry& shape, const sbctest::Box& b) {
    ZtAABB r;
    r.minpos = ZtVector3(b.min[0], b.min[1], b.min[2]);
    r.maxpos = ZtVector3(b.max[0], b.max[1], b.max[2]);
    switch (shape.mType) {
    case ZtGeometry::TYPE_LINESEGMENT:
        return cBVHCollision::testSegmentBox(&static_cast<const ZtGeomLineSegment&>(shape).mLineSegment, b.min, b.max);
    case ZtGeometry::TYPE_RAYY: return ZtCollision::testRayYAABB(&static_cast<const ZtGeomRayY&>(shape).mRayY, &r);
    default: {
        const ZtAABB& q = static_cast<const ZtGeomAABB&>(shape).mAABB;
        return b.min[0] <= q.maxpos.x && b.min[1] <= q.maxpos.y && b.min[2] <= q.maxpos.z &&
               q.minpos.x <= b.max[0] && q.minpos.y <= b.max[1] && q.minpos.z <= b.max[2];
    }
    }
}

const char* const kNames[4] = {"short segment", "3000 segment", "vertical ray", "box"};

void BM_MeshQueryAll(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto& shapes = f.shapes[state.range(0)];
    if (!cBVHCollision::createStackPool()) {
        state.SkipWithError("no stack pool");
        return;
    }
    u64 records = 0;
    for (auto _ : state) {
        for (const auto& s : shapes) {
            Counter c{&f.mesh, s.get()};
            f.mesh.queryAll(s.get(), &c, GROUP, 0, 0);
            records += c.records;
        }
    }
    cBVHCollision::destroyStackPool();
    state.SetItemsProcessed(state.iterations() * shapes.size());
    state.counters["records_per_query"] = f64(records) / f64(state.iterations() * shapes.size());
    state.SetLabel(kNames[state.range(0)]);
}

void BM_MeshBruteForce(benchmark::State& state) {
    const Fixture& f = fixture();
    const auto& shapes = f.shapes[state.range(0)];
    u64 records = 0;
    for (auto _ : state) {
        for (const auto& s : shapes) {
            u64 n = 0;
            for (const sbctest::Box& b : f.boxes) n += reaches(*s, b) ? 1 : 0;
            benchmark::DoNotOptimize(n);
            records += n;
        }
    }
    state.SetItemsProcessed(state.iterations() * shapes.size());
    state.counters["records_per_query"] = f64(records) / f64(state.iterations() * shapes.size());
    state.SetLabel(kNames[state.range(0)]);
}

BENCHMARK(BM_MeshQueryAll)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshBruteForce)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace
