// The scene's light choice for 10,000 draws over 256 local and 8 global
// lights spread in a 200-unit cube: collectLights, setupLights and
// setupAmbient, each beside a brute-force reference that tests every light,
// sorts the ones that pass fully by priority and takes the first eight. The
// per-draw figure is the "per_draw" counter.

#include "render/draw/cDraw.h"
#include "render/light/uLight.h"
#include "render/scene/sSceneQuery.h"
#include "runtime/sScene.h"
#include "tests/render/draw/DrawTestKit.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr u32 kDraws = 10000;
constexpr u32 kLocal = 256;
constexpr u32 kGlobal = 8;

struct Bench {
    Bench() {
        std::mt19937 random(5);
        auto coord = [&] { return f32(random() % 20000) / 100.f; };
        for (u32 i = 0; i < kLocal + kGlobal; ++i) {
            auto l = std::make_unique<uLight>();
            l->setBeFlag(cUnit::STATE_ACTIVE);
            l->setLocal(i < kLocal);
            l->setPriority(random() % 16);
            l->mGroup = 1;
            l->mpLightData = l.get();
            l->mLightFlags |= uLight::ATTR_SH;
            l->mSphere = ZtVector4(coord(), coord(), coord(), 10.f + f32(random() % 20));
            l->mForwardOrder = random();
            lights.push_back(std::move(l));
        }
        scene.move();
        for (u32 d = 0; d < kDraws; ++d) spheres.push_back(ZtVector4(coord(), coord(), coord(), 2.f));
    }

    // Every light tested, the passing ones fully sorted, the first eight.
    u32 bruteForce(const ZtVector4& s, uLight** out) {
        candidates.clear();
        for (const auto& l : lights) {
            if ((l->mGroup & 1) == 0 || !l->isDrawable() || l->mpLightData == nullptr) continue;
            if (l->isLocal() && !nSceneQuery::spheresOverlap(l->mSphere, s)) continue;
            candidates.push_back(l.get());
        }
        std::sort(candidates.begin(), candidates.end(), [](const uLight* a, const uLight* b) {
            if (a->isLocal() != b->isLocal()) return !a->isLocal();
            return a->getPriority() > b->getPriority();
        });
        const u32 n = u32(std::min<size_t>(candidates.size(), 8));
        std::copy(candidates.begin(), candidates.begin() + n, out);
        return n;
    }

    drawtest::ShaderTable table{1024};
    sScene scene;
    std::vector<std::unique_ptr<uLight>> lights;
    std::vector<ZtVector4> spheres;
    std::vector<uLight*> candidates;
};

void finish(benchmark::State& state, u64 found) {
    benchmark::DoNotOptimize(found);
    state.counters["per_draw"] =
        benchmark::Counter(f64(state.iterations()) * kDraws, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CollectLights(benchmark::State& state) {
    Bench b;
    drawtest::List list;
    u64 found = 0;
    for (auto _ : state) {
        cUnit* out[8];
        for (const ZtVector4& s : b.spheres) found += b.scene.collectLights(out, list.draw, 1, 8, s, 0);
    }
    finish(state, found);
}
BENCHMARK(BM_CollectLights)->Unit(benchmark::kMillisecond);

void BM_CollectLightsBruteForce(benchmark::State& state) {
    Bench b;
    u64 found = 0;
    for (auto _ : state) {
        uLight* out[8];
        for (const ZtVector4& s : b.spheres) found += b.bruteForce(s, out);
    }
    finish(state, found);
}
BENCHMARK(BM_CollectLightsBruteForce)->Unit(benchmark::kMillisecond);

// A fresh list and frame memory per pass: each draw writes its blocks.
template <class Body>
void overDraws(benchmark::State& state, Bench& b, Body body) {
    u64 sum = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto memory = std::make_unique<drawtest::FrameMemory>(64u << 20, 1u << 16, 1u << 12);
        drawtest::List list(1 << 16);
        list.begin();
        list->getState().mDrawOption |= nSceneQuery::OPTION_LIGHTING;
        state.ResumeTiming();
        for (const ZtVector4& s : b.spheres) sum += body(list.draw, s);
    }
    finish(state, sum);
}

void BM_SetupLights(benchmark::State& state) {
    Bench b;
    overDraws(state, b, [&](cDraw* list, const ZtVector4& s) {
        b.scene.setupLights(list, 1, 8, s, 0);
        return 1u;
    });
}
BENCHMARK(BM_SetupLights)->Unit(benchmark::kMillisecond);

// The reference's set-up: brute-force choice, then the same ordering and
// writes as the scene's.
void BM_SetupLightsBruteForce(benchmark::State& state) {
    Bench b;
    overDraws(state, b, [&](cDraw* list, const ZtVector4& s) {
        uLight* out[8];
        const u32 n = b.bruteForce(s, out);
        // At most eight: an insertion sort.
        for (u32 i = 1; i < n; ++i)
            for (u32 k = i; k > 0 && out[k]->mForwardOrder < out[k - 1]->mForwardOrder; --k) std::swap(out[k], out[k - 1]);
        uLight::Accumulator acc = {};
        for (u32 i = 0; i < n; ++i) out[i]->writeParams(list, i, 1, &acc);
        if (f32* block = reinterpret_cast<f32*>(list->newBlock(nSceneQuery::BLOCK_LIGHT_RANGE, nullptr, 6))) block[0] = 8.f;
        nSceneQuery::setByteParam(list, 0);
        return n;
    });
}
BENCHMARK(BM_SetupLightsBruteForce)->Unit(benchmark::kMillisecond);

void BM_SetupAmbient(benchmark::State& state) {
    Bench b;
    overDraws(state, b, [&](cDraw* list, const ZtVector4& s) {
        b.scene.setupAmbient(list, 1, 7, s);
        return 1u;
    });
}
BENCHMARK(BM_SetupAmbient)->Unit(benchmark::kMillisecond);

// The reference's ambient: every light tested and fully sorted, then the
// same contribution and packing.
void BM_SetupAmbientBruteForce(benchmark::State& state) {
    Bench b;
    overDraws(state, b, [&](cDraw* list, const ZtVector4& s) {
        uLight* out[8];
        const u32 n = b.bruteForce(s, out);
        f32 acc[uLight::SH_FLOATS] = {}, temp[uLight::SH_FLOATS];
        for (uLight* l : b.candidates)
            if (l->addSH(list, s, temp))
                for (u32 k = 0; k < uLight::SH_FLOATS; ++k) acc[k] += temp[k];
        ZtVector4 sh[7];
        nSceneQuery::packSH(acc, sh);
        if (f32* block = reinterpret_cast<f32*>(list->newBlock(nSceneQuery::BLOCK_AMBIENT, nullptr, 36)))
            std::memcpy(block + 8, sh, sizeof sh);
        return n;
    });
}
BENCHMARK(BM_SetupAmbientBruteForce)->Unit(benchmark::kMillisecond);

} // namespace
