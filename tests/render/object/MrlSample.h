#pragma once
// A sample material file for the loader's tests and fuzz seeds: two ramps,
// a material with parameters of every kind and an animation set, and a null
// material without parameters. `nameSample` gives a shader table the
// objects the sample names.

#include "render/object/nDrawMaterial.h"
#include "tests/render/object/MrlWriter.h"

namespace mrl {

struct SampleHandles {
    static constexpr u32 BLEND = 0x4D2C8162;
    static constexpr u32 DEPTH_FILE = 0xB8139196; // stands for 0xC80A619B
    static constexpr u32 DEPTH = 0xC80A619B;
    static constexpr u32 RASTER = 0x1234519F;
    static constexpr u32 MAT = nDraw::Material::HANDLE_MATERIAL;
    static constexpr u32 GAME = nDraw::Material::HANDLE_GAME;
    static constexpr u32 BASE = nDraw::Material::HANDLE_BASE_MAP;
    static constexpr u32 EXTRA = nDraw::Material::HANDLE_EXTRA_MAP;
    static constexpr u32 LIT = 0x1A1C7528;
    static constexpr u32 STATE = 0x55555163;
    static constexpr u32 STATE_VALUE = 0xDEF01222;
};

inline std::vector<u32> sampleHandleList() {
    using H = SampleHandles;
    return {H::BLEND, H::DEPTH_FILE, H::DEPTH, H::RASTER, H::MAT, H::GAME, H::BASE, H::EXTRA, H::LIT, H::STATE, H::STATE_VALUE};
}

inline std::vector<Texture> sampleTextures() {
    Texture line;
    line.shape = 1;
    line.width = 8;
    Texture falloff;
    falloff.shape = 4;
    falloff.width = 16;
    falloff.height = 2;
    falloff.param = 0.04f;
    return {line, falloff};
}

inline std::string sampleAnimation() {
    using H = SampleHandles;
    Clip c;
    c.length = 20;
    c.loop = true;
    c.autoPlay = true;
    c.name = "pulse";
    c.handles = {H::GAME};
    c.tracks = {floatTrack(H::GAME, 1u << 12, 1, {{0, 0.f}, {20, 2.f}}), textureTrack(H::BASE, {{0, 1}, {10, 2}})};
    return animationSet({c});
}

inline std::vector<Material> sampleMaterials(u32 materialClass, u32 nullClass) {
    using H = SampleHandles;
    Material body;
    body.classId = materialClass;
    body.name = "body";
    body.blend = H::BLEND;
    body.depthStencil = H::DEPTH_FILE;
    body.rasterizer = H::RASTER;
    body.word24 = (0x1234u << 15) | 0x80000000u;
    body.word28 = 0x12 | (0x34 << 8) | (1u << 20) | (5u << 21) | (14u << 24) | (2u << 29) | 0x80000000u;
    body.factor[0] = 0.5f;
    body.factor[1] = 0.25f;
    Param colour;
    colour.kind = 1;
    colour.handle = H::MAT;
    colour.floats = {0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
    Param game;
    game.kind = 1;
    game.handle = H::GAME;
    game.floats.assign(16, 0.f);
    Param base{3, 1, H::BASE, {}, 0};
    Param extra{3, 0, H::EXTRA, {}, 0};
    // The switch holds its own object's value: lit geometry.
    Param lit{0, H::LIT, H::LIT, {}, 0x55};
    Param state{2, H::STATE_VALUE, H::STATE, {}, 0};
    body.params = {colour, game, base, extra, lit, state};
    body.animation = sampleAnimation();
    Material plain;
    plain.classId = nullClass;
    plain.name = "null";
    plain.blend = H::BLEND;
    plain.depthStencil = H::DEPTH;
    plain.rasterizer = H::RASTER;
    return {body, plain};
}

inline std::string sampleFile(Layout* layout = nullptr) {
    return file(sampleTextures(), sampleMaterials(nDraw::Material::DTI.getId(), nDraw::MaterialNull::DTI.getId()),
                layout);
}

} // namespace mrl
