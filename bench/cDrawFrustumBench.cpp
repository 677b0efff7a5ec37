// The draw list's frustum tests (sphere, axis-aligned box, oriented box,
// with and without a parent mask) over 100,000 random volumes against one
// camera, side by side with a plain reference that tests all six planes of
// the same frustum without early exit. The time per item is one test; the
// "agree" counter is the share of volumes on which both give the same
// result.

#include "framework/ZtMatrix.h"
#include "render/draw/cDraw.h"
#include "tests/render/draw/DrawTestKit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kVolumes = 100000;

struct Fixture {
    drawtest::FrameMemory memory{1 << 20, 1 << 12, 1 << 10};
    drawtest::ShaderTable table{1024};
    drawtest::List list;
    std::vector<f32> spheres, boxes, obbs;
    std::vector<s32> parents;

    Fixture() {
        list.begin();
        ZtMatrix view, proj;
        view.lookAtRH(ZtVector3{0, 10, 60}, ZtVector3{0, 0, 0}, ZtVector3{0, 1, 0});
        proj.perspectiveFovRH(1.f, 300.f, 1.f, 16.f / 9.f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        list->setCamera(view, proj, viewport, 100.f);
        std::mt19937 rng(7);
        std::uniform_real_distribution<f32> u(-1.f, 1.f);
        for (u32 i = 0; i < kVolumes; ++i) {
            const f32 c[3] = {u(rng) * 200, u(rng) * 200, u(rng) * 200};
            const f32 e[3] = {2 + std::fabs(u(rng)) * 10, 2 + std::fabs(u(rng)) * 10, 2 + std::fabs(u(rng)) * 10};
            spheres.insert(spheres.end(), {c[0], c[1], c[2], e[0]});
            boxes.insert(boxes.end(), {c[0] - e[0], c[1] - e[1], c[2] - e[2], 0, c[0] + e[0], c[1] + e[1], c[2] + e[2], 0});
            ZtMatrix r;
            r.setEulerXYZ(ZtVector3{u(rng) * 3, u(rng) * 3, u(rng) * 3}, ZtVector3{c[0], c[1], c[2]});
            for (u32 k = 0; k < 16; ++k) obbs.push_back((&r.m[0][0])[k]);
            obbs.insert(obbs.end(), {e[0], e[1], e[2], 0});
            parents.push_back(s32(rng() & 0x3F) & ~0x30);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The reference: every plane, no early exit.
s32 referenceSphere(const f32* planes, const f32* s, s32 mask) {
    bool outside = false;
    for (u32 i = 0; i < 6; ++i) {
        if ((mask >> i) & 1) continue;
        const f32* p = planes + i * 4;
        const f32 d = p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + p[3];
        outside |= d < -s[3];
        mask |= (d >= s[3]) << i;
    }
    return outside ? -1 : mask;
}
s32 referenceAABB(const f32* planes, const f32* b, s32 mask) {
    const f32 c[3] = {(b[0] + b[4]) * 0.5f, (b[1] + b[5]) * 0.5f, (b[2] + b[6]) * 0.5f};
    const f32 h[3] = {b[4] - c[0], b[5] - c[1], b[6] - c[2]};
    bool outside = false;
    for (u32 i = 0; i < 6; ++i) {
        if ((mask >> i) & 1) continue;
        const f32* p = planes + i * 4;
        const f32 r = std::fabs(p[0]) * h[0] + std::fabs(p[1]) * h[1] + std::fabs(p[2]) * h[2];
        const f32 d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        outside |= d + r < 0.f;
        mask |= (d - r > 0.f) << i;
    }
    return outside ? -1 : mask;
}
s32 referenceOBB(const f32* planes, const f32* b, s32 mask) {
    bool outside = false;
    for (u32 i = 0; i < 6; ++i) {
        if ((mask >> i) & 1) continue;
        const f32* p = planes + i * 4;
        f32 r = 0.f;
        for (u32 k = 0; k < 3; ++k) r += std::fabs(p[0] * b[k * 4] + p[1] * b[k * 4 + 1] + p[2] * b[k * 4 + 2]) * b[16 + k];
        const f32 d = p[0] * b[12] + p[1] * b[13] + p[2] * b[14] + p[3];
        outside |= d + r < 0.f;
        mask |= (d - r > 0.f) << i;
    }
    return outside ? -1 : mask;
}

enum Kind { SPHERE, AABB, OBB };

template <Kind kind, bool engine>
void runTests(benchmark::State& state) {
    Fixture& f = fixture();
    const bool masked = state.range(0) != 0;
    const f32* planes = f.list->getFrustumPlanes();
    const u32 stride = kind == SPHERE ? 4 : kind == AABB ? 8 : 20;
    const std::vector<f32>& data = kind == SPHERE ? f.spheres : kind == AABB ? f.boxes : f.obbs;
    u32 agree = 0;
    for (auto _ : state) {
        s32 sum = 0;
        for (u32 i = 0; i < kVolumes; ++i) {
            const f32* v = data.data() + size_t(i) * stride;
            const s32 mask = masked ? f.parents[i] : 0;
            s32 r;
            if constexpr (engine) {
                r = kind == SPHERE ? f.list->isVisibleSphere(v, mask)
                    : kind == AABB ? f.list->isVisibleAABB(v, mask)
                                   : f.list->isVisibleOBB(v, mask);
            } else {
                r = kind == SPHERE ? referenceSphere(planes, v, mask)
                    : kind == AABB ? referenceAABB(planes, v, mask)
                                   : referenceOBB(planes, v, mask);
            }
            sum += r;
        }
        benchmark::DoNotOptimize(sum);
    }
    for (u32 i = 0; i < kVolumes; ++i) {
        const f32* v = data.data() + size_t(i) * stride;
        const s32 mask = masked ? f.parents[i] : 0;
        const s32 a = kind == SPHERE ? f.list->isVisibleSphere(v, mask)
                      : kind == AABB ? f.list->isVisibleAABB(v, mask)
                                     : f.list->isVisibleOBB(v, mask);
        const s32 b = kind == SPHERE ? referenceSphere(planes, v, mask)
                      : kind == AABB ? referenceAABB(planes, v, mask)
                                     : referenceOBB(planes, v, mask);
        agree += a == b;
    }
    state.SetItemsProcessed(state.iterations() * kVolumes);
    state.counters["agree"] = f64(agree) / kVolumes;
}

} // namespace

BENCHMARK(runTests<SPHERE, true>)->Name("Frustum/Sphere/engine")->Arg(0)->Arg(1);
BENCHMARK(runTests<SPHERE, false>)->Name("Frustum/Sphere/reference")->Arg(0)->Arg(1);
BENCHMARK(runTests<AABB, true>)->Name("Frustum/AABB/engine")->Arg(0)->Arg(1);
BENCHMARK(runTests<AABB, false>)->Name("Frustum/AABB/reference")->Arg(0)->Arg(1);
BENCHMARK(runTests<OBB, true>)->Name("Frustum/OBB/engine")->Arg(0)->Arg(1);
BENCHMARK(runTests<OBB, false>)->Name("Frustum/OBB/reference")->Arg(0)->Arg(1);
