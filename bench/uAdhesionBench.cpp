// Decal cuts: uAdhesion::addTriangle on 100,000 random triangles against one
// decal box, next to a plain clipper (the triangle clipped by the four side
// planes in clip space, Sutherland-Hodgman) doing the same cuts.

#include "render/decal/uAdhesion.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int TRIANGLES = 100000;

struct Input {
    ZtMatrix projection = ZtMatrix::identity();
    std::vector<ZtVector4> vertices;
    std::vector<ZtVector4> normals;
};

const Input& input() {
    static const Input in = [] {
        Input r;
        // World x and z in -2..2 map to clip x and y.
        r.projection.setRow(0, {0.5f, 0, 0, 0});
        r.projection.setRow(1, {0, 0, 1, 0});
        r.projection.setRow(2, {0, 0.5f, 0, 0});
        std::mt19937 rng(100000);
        std::uniform_real_distribution<f32> coord(-4.f, 4.f), h(-0.5f, 0.5f);
        for (int i = 0; i < TRIANGLES; ++i) {
            ZtVector4 v[3];
            for (ZtVector4& p : v) p = ZtVector4(coord(rng), h(rng), coord(rng), 0.f);
            const ZtVector4 e = v[1] - v[0], f = v[2] - v[0];
            ZtVector4 n(e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x, 0.f);
            const f32 l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            if (l > 0.f) n = ZtVector4(n.x / l, n.y / l, n.z / l, 0.f);
            r.vertices.insert(r.vertices.end(), v, v + 3);
            r.normals.push_back(n);
        }
        return r;
    }();
    return in;
}

void BM_uAdhesionAddTriangle(benchmark::State& state) {
    const Input& in = input();
    uAdhesion* unit = new uAdhesion;
    unit->createBuffers(1, 64);
    for (auto _ : state) {
        u32 made = 0;
        for (int i = 0; i < TRIANGLES; ++i) {
            unit->clear();
            unit->allocDecal();
            const f32 n[3] = {in.normals[i].x, in.normals[i].y, in.normals[i].z};
            unit->addTriangle(0, in.projection, &in.vertices[size_t(i) * 3], n, 0.f);
            made += 64 - unit->getFreeTriangleNum();
        }
        benchmark::DoNotOptimize(made);
    }
    state.SetItemsProcessed(state.iterations() * TRIANGLES);
    delete unit;
}
BENCHMARK(BM_uAdhesionAddTriangle)->Unit(benchmark::kMillisecond);

// Reference: homogeneous clip against the four side planes, then a fan.
void BM_ReferenceClipper(benchmark::State& state) {
    const Input& in = input();
    struct P {
        ZtVector4 world, clip;
    };
    for (auto _ : state) {
        u32 made = 0;
        for (int i = 0; i < TRIANGLES; ++i) {
            P a[9], b[9];
            u32 n = 3;
            for (u32 k = 0; k < 3; ++k) {
                const ZtVector4& v = in.vertices[size_t(i) * 3 + k];
                a[k] = {v, in.projection.transform(ZtVector4(v.x, v.y, v.z, 1.f))};
            }
            P* src = a;
            P* dst = b;
            for (int plane = 0; plane < 4 && n > 0; ++plane) {
                const auto dist = [plane](const ZtVector4& c) {
                    return plane == 0 ? c.w - c.x : plane == 1 ? c.w + c.x : plane == 2 ? c.w - c.y : c.w + c.y;
                };
                u32 m = 0;
                for (u32 k = 0; k < n; ++k) {
                    const P& p = src[k];
                    const P& q = src[(k + 1) % n];
                    const f32 dp = dist(p.clip), dq = dist(q.clip);
                    if (dp >= 0) dst[m++] = p;
                    if ((dp >= 0) != (dq >= 0)) {
                        const f32 t = dp / (dp - dq);
                        dst[m++] = {p.world + (q.world - p.world) * t, p.clip + (q.clip - p.clip) * t};
                    }
                }
                n = m;
                std::swap(src, dst);
            }
            made += n >= 3 ? n - 2 : 0;
            benchmark::DoNotOptimize(src);
        }
        benchmark::DoNotOptimize(made);
    }
    state.SetItemsProcessed(state.iterations() * TRIANGLES);
}
BENCHMARK(BM_ReferenceClipper)->Unit(benchmark::kMillisecond);

} // namespace
