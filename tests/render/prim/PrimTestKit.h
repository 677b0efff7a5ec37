#pragma once
// A primitive system over small pools, a draw list whose shader table
// knows the two primitive techniques, and readers for the draws it records.

#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/prim/sPrimitive.h"
#include "render/shader/nDrawProgram.h"
#include "tests/render/draw/DrawTestKit.h"

#include <cstring>
#include <vector>

namespace primtest {

using nPrim::Entry;
using nPrim::Record;

// A shader table of every object index whose getShader always answers
// with one program, so that setups succeed and draws are recorded.
class Table : public drawtest::ShaderTable {
public:
    Table() : ShaderTable(cShaderTable::MAX_OBJECTS) {
        std::memset(mTechnique, 0, sizeof mTechnique);
        const u16 variants = 2;
        std::memcpy(mTechnique + 24, &variants, 2);
        mSlots[0xA70].mValue = reinterpret_cast<uintptr_t>(mTechnique);
        mSlots[0xA71].mValue = reinterpret_cast<uintptr_t>(mTechnique);
        mProgram.mObjectNum = 0;
        mProgram.mpObject = nullptr;
        // The state objects the primitive states select.
        const cBlendState blend;
        for (u32 key : blend.mKey)
            mSlots[key & 0xFFF].mValue = reinterpret_cast<uintptr_t>(&mBlend[(key & 0xFFF) - 0x1C9]);
        const u32 depthSlots[4] = {0x195, 0x196, 0x198, 0x199};
        for (u32 i = 0; i < 4; ++i) mSlots[depthSlots[i]].mValue = reinterpret_cast<uintptr_t>(&mDepth[i]);
        const u32 rasterSlots[3] = {0x19F, 0x1AC, 0x1AE};
        for (u32 i = 0; i < 3; ++i) mSlots[rasterSlots[i]].mValue = reinterpret_cast<uintptr_t>(&mRaster[i]);
    }
    const nDraw::Program* getShader(u32, u32, nDraw::Slot*, const u32*, u32, u32) override { return &mProgram; }
    alignas(16) u8 mTechnique[28 + 80];
    nDraw::Program mProgram;
    nDraw::BlendState mBlend[32];
    nDraw::DepthStencilState mDepth[4];
    nDraw::RasterizerState mRaster[3];
};

// One vertex: position, colour, 16 bytes of tag.
struct Vertex {
    f32 pos[3];
    u32 colour;
    u32 tag[4];
};
static_assert(sizeof(Vertex) == 32);

inline std::vector<Vertex> vertices(u32 n, u32 tag) {
    std::vector<Vertex> v(n);
    for (u32 i = 0; i < n; ++i) v[i] = {{f32(i), 0.f, 0.f}, 0xFF000000u | i, {tag, i, 0, 0}};
    return v;
}

// What an indexed draw of the list reads.
struct Draw {
    u32 key;
    std::vector<u16> indices;
    const Vertex* vertex; // the draw's vertex 0
};

inline std::vector<Draw> indexedDraws(cDraw* list) {
    std::vector<Draw> out;
    for (u32 i = 0; i < list->mTagNum; ++i) {
        const nDraw::Entry& e = list->mpTag[i];
        auto* d = static_cast<const nDraw::DrawCommand*>(e.mpCommand);
        if (d->getKind() != nDraw::CMD_INDEXED_DRAW) continue;
        const u16* idx = reinterpret_cast<const u16*>(list->mpIndexBase) + d->mStart;
        const auto* v = reinterpret_cast<const Vertex*>(list->mpVertexBase + d->mpGeometry->mOffset[0]) + d->mWord7;
        out.push_back({e.mKey, std::vector<u16>(idx, idx + d->mCount), v});
    }
    return out;
}

struct Fixture {
    explicit Fixture(u32 records = 4096, u32 vertexBytes = sPrimitive::VERTEX_MEMORY)
        : system(vertexBytes, 48 * records) {
        list.begin();
        system.beginFrame(2);
    }
    drawtest::FrameMemory memory{1 << 22, 1 << 22, 1 << 18};
    Table table;
    drawtest::List list{1 << 14};
    sPrimitive system;
};

} // namespace primtest
