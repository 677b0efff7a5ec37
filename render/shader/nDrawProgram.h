#pragma once
// The in-memory record of one compiled program: its device objects, its
// binding words and the list of effect objects it reads.
//
// Shader packages and run-time programs share this record. The draw commit
// copies the draw state's current value of every listed object into the
// shader block of a command, in list order; the render thread walks the
// binding words and takes each binding's values from those positions.
//
// Binding counts word (one for each stage): bits 0-7 binding words of the
// stage, 8-11 sampler bindings, 12-18 float-vector bindings, 19-22
// integer-vector bindings, 23-27 boolean bindings, 28-31 texture-size
// bindings. The words of a record are the vertex stage's, then the pixel
// stage's; within a stage in that order.
//
// Binding words:
// - sampler: bits 0-11 sampler register, 12-21 list position of the
//   sampler-state object, 22-31 list position of the texture object;
// - constant (float, integer or boolean vector): bit 0 integer-typed, 1-5
//   list position of the constant block, 6-15 offset of the value in the
//   block in 4-byte units, 16-23 first register, 24-31 register count;
// - texture size: bit 0 integer-typed, 1-7 list position of the texture (0
//   when none), 8-15 component code (7 the size, 3 the inverse size), 16-23
//   first register, 24-31 register count.

#include "framework/ZtTypes.h"

namespace plat::gfx {
class VertexShader;
class PixelShader;
class VertexDeclaration;
} // namespace plat::gfx

namespace nDraw {

struct Program {
    // Bits 0-7 one per colour output written, bit 8 depth written.
    u32 mOutputMask = 0;
    const u32* mpBinding = nullptr;
    u32 mVertexCounts = 0;
    u32 mPixelCounts = 0;
    plat::gfx::VertexShader* mpVertexShader = nullptr;
    plat::gfx::PixelShader* mpPixelShader = nullptr;
    plat::gfx::VertexDeclaration* mpDeclaration = nullptr;
    const u32* mpObject = nullptr;
    u32 mObjectNum = 0;

    static constexpr u32 bindingWords(u32 counts) { return counts & 0xFF; }
    static constexpr u32 samplerNum(u32 counts) { return (counts >> 8) & 0xF; }
    static constexpr u32 floatNum(u32 counts) { return (counts >> 12) & 0x7F; }
    static constexpr u32 intNum(u32 counts) { return (counts >> 19) & 0xF; }
    static constexpr u32 boolNum(u32 counts) { return (counts >> 23) & 0x1F; }
    static constexpr u32 sizeNum(u32 counts) { return counts >> 28; }
};

} // namespace nDraw
