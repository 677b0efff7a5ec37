// Box queries through the collision system's world traversal over a world
// of 64 static meshes (about 100,000 triangles), 200 scroll collision units
// and 16 skinned collision meshes, against a plain loop over every triangle,
// unit and skinned triangle with the same box tests. The "per_query"
// counter is the time per query; both sides count the same hits.

#include "collision/dynamic/uDynamicSbc.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "collision/system/sCollision.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "runtime/sMain.h"
#include "tests/collision/dynamic/DscTestKit.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kMeshes = 64;
constexpr u32 kGrid = 28; // 28 x 28 cells x 2 faces = 1,568 triangles a mesh
constexpr u32 kScroll = 200;
constexpr u32 kSkinned = 16;
constexpr u32 kQueries = 256;
constexpr f32 kWorld = 8.f * kGrid; // meshes on an 8 x 8 layout

class BenchModel : public cUnit {
    ZT_OBJECT(BenchModel)
public:
    std::vector<ZtMatrix> joints;
    BenchModel() { setBeFlag(STATE_ACTIVE); }
};

} // namespace

ZtDTIT<BenchModel> BenchModel::DTI("BenchModel", &cUnit::DTI, sizeof(BenchModel), 0, 0, 0);

namespace {

struct Box {
    f32 mn[3], mx[3];
    bool overlaps(const Box& o) const {
        for (int k = 0; k < 3; ++k)
            if (mn[k] > o.mx[k] || o.mn[k] > mx[k]) return false;
        return true;
    }
};

Box boxOf(const ZtVector4* p, u32 n, f32 grow) {
    Box b{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (u32 i = 0; i < n; ++i) {
        const f32 v[3] = {p[i].x, p[i].y, p[i].z};
        for (int k = 0; k < 3; ++k) b.mn[k] = std::min(b.mn[k], v[k] - grow), b.mx[k] = std::max(b.mx[k], v[k] + grow);
    }
    return b;
}

struct World {
    sMain* main = nullptr;
    sCollision* collision = nullptr;
    std::vector<rCollision*> meshes;
    std::vector<Box> staticTriangles;
    std::vector<std::unique_ptr<uScrollCollisionGeometry>> scroll;
    std::vector<std::unique_ptr<rDynamicSbc>> skinData;
    std::vector<std::unique_ptr<uDynamicSbc>> skinned;
    BenchModel model;
    std::vector<ZtGeomAABB> queries;

    World() {
        main = static_cast<sMain*>(sMain::DTI.newInstance());
        main->setJobThreadNum(1);
        collision = new sCollision;
        std::mt19937 rng(5);
        // Static meshes: wavy grids, one group each row band.
        for (u32 m = 0; m < kMeshes; ++m) {
            const f32 ox = f32(m % 8) * kGrid, oz = f32(m / 8) * kGrid;
            sbctest::Mesh mesh;
            mesh.topKind = 1;
            mesh.groupKind = 1;
            mesh.attrs = {1};
            auto h = [&](u32 x, u32 z) { return std::sin((ox + x) * 0.3f) + std::cos((oz + z) * 0.2f); };
            for (u32 z = 0; z < kGrid; ++z) {
                if (z % 4 == 0)
                    mesh.groups.push_back({u32(mesh.tris.size()), u32(mesh.faces.size()), u32(mesh.vertices.size()),
                                           u32(mesh.groups.size()), 0});
                sbctest::Mesh::Group& g = mesh.groups.back();
                for (u32 x = 0; x < kGrid; ++x) {
                    const ZtVector4 a(ox + x, h(x, z), oz + z, 0), b(ox + x, h(x, z + 1), oz + z + 1, 0),
                        c(ox + x + 1, h(x + 1, z + 1), oz + z + 1, 0), d(ox + x + 1, h(x + 1, z), oz + z, 0);
                    const ZtVector4 faces[2][3] = {{a, b, c}, {a, c, d}};
                    for (const auto& tri : faces) {
                        const u16 base = u16(mesh.vertices.size() - g.firstVertex);
                        for (const ZtVector4& p : tri) mesh.vertices.push_back({p.x, p.y, p.z});
                        const u16 f = u16(mesh.faces.size() - g.firstFace);
                        mesh.faces.push_back({{0, 1, 0}, {base, u16(base + 1), u16(base + 2)}});
                        mesh.tris.push_back({{f, 0xFFFF}, {0, 1, 2, 0}, 0});
                        ++g.leafNum;
                        staticTriangles.push_back(boxOf(tri, 3, 0.f));
                    }
                }
            }
            const std::string bytes = mesh.write();
            auto* r = new rCollision;
            ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
            if (!r->load(&stream)) std::abort();
            meshes.push_back(r);
            collision->registerSbc(r);
        }
        // Scroll units: a box each, placed over the world.
        std::uniform_real_distribution<f32> pos(0.f, kWorld), size(0.5f, 3.f);
        for (u32 i = 0; i < kScroll; ++i) {
            auto u = std::make_unique<uScrollCollisionGeometry>();
            u->setBeFlag(cUnit::STATE_ACTIVE);
            u->setMoveFlag(true);
            ZtGeomAABB box;
            const f32 s = size(rng);
            box.mAABB = ZtAABB{ZtVector3(-s, -s, -s), ZtVector3(s, s, s)};
            const u32 words[8] = {0x3FFFFFFF, 0, 0, 0, 0, 0, 0, 0};
            u->setGeometry(box, words, 0);
            ZtMatrix m = ZtMatrix::identity();
            m.setRow(3, ZtVector4(pos(rng), 1.f, pos(rng), 1.f));
            u->setReserveMatrix(m, true);
            u->init();
            scroll.push_back(std::move(u));
        }
        // Skinned meshes on one identity joint, each moved to its place by
        // its bone.
        uDynamicSbc::OwnerAccess access;
        access.mpClass = &BenchModel::DTI;
        access.mpModelPath = [](ZtObject*) -> const char* { return "bench"; };
        access.mpJointIndex = [](ZtObject*, u32 n) -> u8 { return n == 10 ? 0 : 255; };
        access.mpJointWorld = [](ZtObject* o, u32 k) -> const ZtMatrix* {
            return &static_cast<BenchModel*>(o)->joints[k];
        };
        access.mpPartDisp = [](ZtObject*, u32) { return true; };
        uDynamicSbc::setOwnerAccess(access);
        model.joints.push_back(ZtMatrix::identity());
        for (u32 i = 0; i < kSkinned; ++i) {
            dsctest::Mesh mesh = dsctest::makeGrid(12, 1, 2);
            mesh.bones[0].setRow(3, ZtVector4(pos(rng), 0.5f, pos(rng), 1.f));
            mesh.jointToBone[10] = 0;
            for (auto& v : mesh.vertices) v.weight[1] = 0.f;
            auto data = std::make_unique<rDynamicSbc>();
            const std::string bytes = mesh.write();
            ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
            if (!data->load(&stream)) std::abort();
            auto unit = std::make_unique<uDynamicSbc>();
            unit->setBeFlag(cUnit::STATE_ACTIVE);
            unit->setMoveFlag(true);
            unit->setOwner(&model, data.get());
            skinData.push_back(std::move(data));
            skinned.push_back(std::move(unit));
        }
        collision->move();
        collision->move();
        for (u32 q = 0; q < kQueries; ++q) {
            const f32 x = pos(rng), z = pos(rng), s = size(rng);
            ZtGeomAABB box;
            box.mAABB = ZtAABB{ZtVector3(x - s, -2.f, z - s), ZtVector3(x + s, 2.f, z + s)};
            queries.push_back(box);
        }
    }
};

World& world() {
    static World* w = new World; // kept for the program's life
    return *w;
}

u32 countFace(nCollisionRecord::SbcInfo*, void* user) {
    ++*static_cast<u32*>(user);
    return 1;
}
u32 countUnit(const ZtGeometry*, nCollisionQuery::QueryContext*, void*, void* user) {
    ++*static_cast<u32*>(user);
    return 1;
}

void BM_BoxQuery_Traverse(benchmark::State& state) {
    World& w = world();
    sCollision::Param param;
    u32 hits = 0;
    for (auto _ : state) {
        for (const ZtGeomAABB& q : w.queries) {
            sCollision::QueryContext work(w.collision, &param);
            work.mpUser = &hits;
            work.callbacks().mpFace = &countFace;
            work.callbacks().mpScroll = &countUnit;
            w.collision->traverse(&q, &work);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_pass"] = f64(hits) / f64(state.iterations());
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BoxQuery_BruteForce(benchmark::State& state) {
    World& w = world();
    u32 hits = 0;
    for (auto _ : state) {
        for (const ZtGeomAABB& q : w.queries) {
            const Box qb{{q.mAABB.minpos.x, q.mAABB.minpos.y, q.mAABB.minpos.z},
                         {q.mAABB.maxpos.x, q.mAABB.maxpos.y, q.mAABB.maxpos.z}};
            for (const Box& b : w.staticTriangles) hits += b.overlaps(qb);
            for (const auto& u : w.scroll) {
                const ZtAABB& b = u->getBounds();
                hits += Box{{b.minpos.x, b.minpos.y, b.minpos.z}, {b.maxpos.x, b.maxpos.y, b.maxpos.z}}.overlaps(qb);
            }
            for (const auto& u : w.skinned) {
                const rDynamicSbc& data = *u->getStaticData();
                for (const rDynamicSbc::Triangle& t : data.triangles) {
                    const ZtVector4 p[3] = {u->getVertices()[t.mVertex[0]], u->getVertices()[t.mVertex[1]],
                                            u->getVertices()[t.mVertex[2]]};
                    hits += boxOf(p, 3, 1.f).overlaps(qb);
                }
            }
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_pass"] = f64(hits) / f64(state.iterations());
    state.counters["per_query"] =
        benchmark::Counter(f64(state.iterations()) * kQueries, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BoxQuery_Traverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoxQuery_BruteForce)->Unit(benchmark::kMicrosecond);

} // namespace
