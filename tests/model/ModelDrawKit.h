#pragma once
// Shader tables for model-drawing tests: the draw test kit's tables, whose
// every draw key gets one fixed program, so that a model's shader setups
// succeed and its draws are recorded with a shader block.

#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/shader/nDrawProgram.h"
#include "tests/render/draw/DrawTestKit.h"

namespace modtest {

class ProgramTable : public drawtest::ShaderTable {
public:
    // The default material's technique gets a record without state-object
    // choices, and the slots materials take their blend, rasterizer and
    // depth-stencil states from hold real state objects, so that applying a
    // material reads no table block as a state object.
    explicit ProgramTable(u32 count) : ShaderTable(count) {
        mTechnique[24] = 1; // one variant, choosing nothing
        set(nDraw::MaterialNull::TECHNIQUE & 0xFFF, mTechnique);
        set(nDraw::Material::HANDLE_BLEND & 0xFFF, &mBlend);
        set(nDraw::Material::INDEX_RASTERIZER, &mRaster);
        set(nDraw::Material::HANDLE_DEPTH_STENCIL & 0xFFF, &mDepth);
    }
    void set(u32 index, const void* object) {
        if (index < mSlots.size()) mSlots[index].mValue = reinterpret_cast<uintptr_t>(object);
    }
    const nDraw::Program* getShader(u32 technique, u32, nDraw::Slot*, const u32*, u32, u32) override {
        mTechniques.push_back(technique);
        return &mProgram;
    }
    nDraw::Program mProgram;
    alignas(16) u8 mTechnique[28 + 40] = {};
    nDraw::BlendState mBlend;
    nDraw::RasterizerState mRaster;
    nDraw::DepthStencilState mDepth;
    // The technique of every program selection, in order.
    std::vector<u32> mTechniques;
};

} // namespace modtest
