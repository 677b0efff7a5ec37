#pragma once
// Shader tables for model-drawing tests: the draw test kit's tables, whose
// every draw key gets one fixed program, so that a model's shader setups
// succeed and its draws are recorded with a shader block.

#include "render/shader/nDrawProgram.h"
#include "tests/render/draw/DrawTestKit.h"

namespace modtest {

class ProgramTable : public drawtest::ShaderTable {
public:
    explicit ProgramTable(u32 count) : ShaderTable(count) {}
    const nDraw::Program* getShader(u32 technique, u32, nDraw::Slot*, const u32*, u32, u32) override {
        mTechniques.push_back(technique);
        return &mProgram;
    }
    nDraw::Program mProgram;
    // The technique of every program selection, in order.
    std::vector<u32> mTechniques;
};

} // namespace modtest
