// Program lookup per draw: sShader2::getShader over a generated effect and
// package, against looking up the same precomputed {key, check} pairs in a
// std::unordered_map. The difference is the cost of building the key (the
// walk over the bound functions, FNV-1 and the CRC check value) and of the
// package's hash chains.
//
// The effect: 64 switches and 310 functions in five levels (each function
// reads two functions of the next level and a switch; the leaves read two
// switches), 10 techniques of 4 variants whose slots 0 and 3 hold root
// functions. A stream of 4,096 draws changes one to three switches per draw
// and now and then rebinds a function slot to another function of its
// level, as a frame's draw states would; the package holds a program for
// every state the stream reaches (a few thousand).

#include "framework/ZtFile.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShaderPackage.h"
#include "render/shader/sShader2.h"
#include "runtime/sResource.h"
#include "tests/render/shader/MfxWriter.h"
#include "tests/render/shader/SpkgWriter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr u32 SWITCHES = 64;
constexpr u32 LEVELS = 5;
constexpr u32 LEVEL_SIZE[LEVELS] = {10, 20, 40, 80, 160};
constexpr u32 TECHNIQUES = 10;
constexpr u32 VARIANTS = 4;
constexpr u32 DRAWS = 4096;

u32 nameHash(const std::string& name) {
    return ~u32(crc32(0, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size()))) & 0xFFFFF;
}

struct SlotChange {
    u32 slot;
    nDraw::Slot value;
};
struct Draw {
    u32 technique, variant;
    std::vector<SlotChange> changes;
};

struct World {
    fs::path dir;
    sResource* res = nullptr;
    sShader2* shader = nullptr;
    std::vector<u32> functionIndex[LEVELS];
    std::vector<std::string> functionName[LEVELS];
    std::vector<u32> techniqueHandle;
    std::vector<Draw> draws;
    std::vector<std::pair<u32, u32>> drawKey; // key and check of each draw
    std::unordered_map<u64, const nDraw::Program*> reference;

    World() {
        dir = fs::temp_directory_path() / ("zt_shader_bench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "resource/system/shader");
        fs::create_directories(dir / "nativePC/sc/DX9");
        std::string engine = "C:" + dir.string();
        for (char& c : engine) c = c == '/' ? '\\' : c;
        ZtFile::setCurrentDirectory(engine.c_str());
        write(dir / "resource/system/shader/ShaderPackage.mfx", effect());
        res = new sResource();
        res->mForceBackGround = false;
        shader = new sShader2();
        makeDraws();
        write(dir / "nativePC/sc/DX9/bench.spkg", package());
        rShaderPackage* p = shader->loadPackage("bench");
        shader->setExtraPackage(p, 0);
        if (p != nullptr) p->release();
        for (size_t i = 0; i < drawKey.size(); ++i)
            reference[u64(drawKey[i].first) | u64(drawKey[i].second) << 32] =
                p != nullptr ? p->findByKeyAndCheck(drawKey[i].first, drawKey[i].second) : nullptr;
    }
    ~World() {
        delete shader;
        delete res;
        ZtFile::setCurrentDirectory("");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    std::string effect() {
        u32 count = 1 + SWITCHES + TECHNIQUES;
        for (u32 l = 0; l < LEVELS; ++l) count += LEVEL_SIZE[l];
        mfx::Writer w(count);
        u32 next = 1;
        std::vector<u32> switches;
        for (u32 s = 0; s < SWITCHES; ++s) {
            w.object(next, 1, 24, "bSwitch" + std::to_string(s));
            switches.push_back(next++);
        }
        for (u32 l = 0; l < LEVELS; ++l)
            for (u32 f = 0; f < LEVEL_SIZE[l]; ++f) {
                functionIndex[l].push_back(next++);
                functionName[l].push_back("F" + std::to_string(l) + "_" + std::to_string(f));
            }
        for (u32 l = 0; l < LEVELS; ++l)
            for (u32 f = 0; f < LEVEL_SIZE[l]; ++f) {
                std::vector<u16> children;
                if (l + 1 < LEVELS) {
                    children.push_back(u16(functionIndex[l + 1][(2 * f) % LEVEL_SIZE[l + 1]]));
                    children.push_back(u16(functionIndex[l + 1][(2 * f + 1) % LEVEL_SIZE[l + 1]]));
                    children.push_back(u16(switches[(f * 7 + l) % SWITCHES]));
                } else {
                    children.push_back(u16(switches[f % SWITCHES]));
                    children.push_back(u16(switches[(f * 5 + 3) % SWITCHES]));
                }
                const u32 o = w.object(functionIndex[l][f], 2, 84, functionName[l][f]);
                const u32 list = w.reserve(2 * u32(children.size()));
                for (size_t c = 0; c < children.size(); ++c) w.put16(list + 2 * u32(c), children[c]);
                w.put32(o + 28, u32(children.size()) << 10);
                w.put32(o + 52, list);
            }
        for (u32 t = 0; t < TECHNIQUES; ++t) {
            const std::string name = "T" + std::to_string(t);
            const u32 o = w.object(next, 7, 28 + 40 * VARIANTS, name);
            techniqueHandle.push_back((nameHash(name) << 12) | next);
            w.put16(o + 24, VARIANTS);
            for (u32 v = 0; v < VARIANTS; ++v) {
                const u32 a = (t * VARIANTS + v) % LEVEL_SIZE[0], b = (t + v + 3) % LEVEL_SIZE[0];
                w.put32(o + 28 + 40 * v, (nameHash(functionName[0][a]) << 12) | functionIndex[0][a]);
                w.put32(o + 28 + 40 * v + 12, (nameHash(functionName[0][b]) << 12) | functionIndex[0][b]);
            }
            ++next;
        }
        return w.finish();
    }

    // The draw stream, and the key of each draw with the slots it sees.
    void makeDraws() {
        std::mt19937 rng(7);
        std::vector<nDraw::Slot> slots(shader->mpDefaultSlot, shader->mpDefaultSlot + cShaderTable::MAX_OBJECTS);
        for (u32 d = 0; d < DRAWS; ++d) {
            Draw draw{techniqueHandle[rng() % TECHNIQUES], u32(rng() % VARIANTS), {}};
            const u32 n = 1 + rng() % 3;
            for (u32 k = 0; k < n; ++k) {
                const u32 s = 1 + rng() % SWITCHES;
                draw.changes.push_back({s, {0, u32(rng() % 3)}});
            }
            if (rng() % 8 == 0) {
                // Another function of the same level in a function slot.
                const u32 l = 1 + rng() % (LEVELS - 1);
                const u32 a = rng() % LEVEL_SIZE[l], b = rng() % LEVEL_SIZE[l];
                const u32 ha = (nameHash(functionName[l][a]) << 12) | functionIndex[l][a];
                const u32 hb = (nameHash(functionName[l][b]) << 12) | functionIndex[l][b];
                draw.changes.push_back(
                    {functionIndex[l][a], {shader->mpDefaultSlot[functionIndex[l][b]].mValue,
                                           a == b ? functionIndex[l][a] : ((ha ^ hb) & 0xFFFFF000u) | functionIndex[l][b]}});
            }
            for (const SlotChange& c : draw.changes) slots[c.slot] = c.value;
            u32 key = 0, check = 0;
            shader->buildDrawKey(shader->getVariant(draw.technique, draw.variant), slots.data(), nullptr, 0, &key,
                                 &check);
            drawKey.push_back({key, check});
            draws.push_back(std::move(draw));
        }
    }

    std::string package() {
        spkg::Package p;
        p.vertexShaders = {{0, 0, {}}};
        p.pixelShaders = {{0, 0, {}}};
        p.layouts = {{}};
        std::unordered_map<u64, u32> seen;
        for (const auto& [key, check] : drawKey) {
            if (!seen.emplace(u64(key) | u64(check) << 32, 0).second) continue;
            spkg::Record r;
            r.mask = u32(p.records.size());
            p.add(key, check, u32(p.records.size()));
            p.records.push_back(r);
        }
        return p.build();
    }
};

World& world() {
    static World w;
    return w;
}

void BM_GetShader(benchmark::State& state) {
    World& w = world();
    std::vector<nDraw::Slot> slots(w.shader->mpDefaultSlot, w.shader->mpDefaultSlot + cShaderTable::MAX_OBJECTS);
    u64 found = 0;
    for (auto _ : state) {
        for (const Draw& d : w.draws) {
            for (const SlotChange& c : d.changes) slots[c.slot] = c.value;
            found += w.shader->getShader(d.technique, d.variant, slots.data(), nullptr, 0, 0) != nullptr;
        }
        // The next frame starts from the defaults again.
        std::copy(w.shader->mpDefaultSlot, w.shader->mpDefaultSlot + cShaderTable::MAX_OBJECTS, slots.begin());
    }
    if (found != u64(state.iterations()) * DRAWS) state.SkipWithError("a draw found no program");
    state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_GetShader);

void BM_UnorderedMapReference(benchmark::State& state) {
    World& w = world();
    std::vector<nDraw::Slot> slots(w.shader->mpDefaultSlot, w.shader->mpDefaultSlot + cShaderTable::MAX_OBJECTS);
    u64 found = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < w.draws.size(); ++i) {
            for (const SlotChange& c : w.draws[i].changes) slots[c.slot] = c.value;
            auto it = w.reference.find(u64(w.drawKey[i].first) | u64(w.drawKey[i].second) << 32);
            found += it != w.reference.end() && it->second != nullptr;
        }
        std::copy(w.shader->mpDefaultSlot, w.shader->mpDefaultSlot + cShaderTable::MAX_OBJECTS, slots.begin());
    }
    benchmark::DoNotOptimize(slots.data());
    if (found != u64(state.iterations()) * DRAWS) state.SkipWithError("a draw found no program");
    state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_UnorderedMapReference);

} // namespace
