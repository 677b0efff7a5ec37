#include "render/object/nDrawRasterizerState.h"

#include <cstring>

ZT_DEFINE_CLASS(nDraw::RasterizerState, nDraw::Resource, 0, 0);

namespace nDraw {

namespace {

// One unit in the last place above 2^-24: the scale of the description's
// integer depth bias.
constexpr u32 kDepthBiasUnitBits = 0x33800001u;

f32 floatOf(u32 bits) {
    f32 f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

u32 bitsOf(f32 f) {
    u32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// Front faces (1) cull clockwise and back faces (2) counter-clockwise
// triangles; counter-clockwise front faces exchange the two.
u32 cullMode(u32 cull, bool counterClockwise) {
    if (cull == 1) return counterClockwise ? RasterizerState::CULL_CCW : RasterizerState::CULL_CW;
    if (cull == 2) return counterClockwise ? RasterizerState::CULL_CW : RasterizerState::CULL_CCW;
    return RasterizerState::CULL_NONE;
}

} // namespace

RasterizerState::RasterizerState() : RasterizerState(nullptr) {}

RasterizerState::RasterizerState(const void* description) : mDesc{}, mState{}, mStateMirror{} {
    if (description != nullptr) std::memcpy(mDesc, description, sizeof(mDesc));
    const u32 d0 = mDesc[0];
    const u32 fill = d0 & 7;
    const u32 cull = (d0 >> 3) & 7;
    const bool counterClockwise = (d0 & 0x40) != 0;
    const u32 flags = ((d0 >> 7) & 15) << 16;

    const u32 fillMode = fill == 0 ? FILL_WIREFRAME : FILL_SOLID;
    mState[0] = fillMode | (cullMode(cull, counterClockwise) << 8) | flags;
    mState[1] = bitsOf(f32(s32(mDesc[1])) * floatOf(kDepthBiasUnitBits));
    mState[2] = mDesc[3];

    mStateMirror[0] = fillMode | (cullMode(cull, !counterClockwise) << 8) | flags;
    mStateMirror[1] = mState[1];
    mStateMirror[2] = mState[2];
    setCRC(mStateMirror, sizeof(mStateMirror));
}

f32 RasterizerState::getDepthBias() const { return floatOf(mState[1]); }
f32 RasterizerState::getSlopeScaledDepthBias() const { return floatOf(mState[2]); }

} // namespace nDraw
