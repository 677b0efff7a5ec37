// Screen output passes: the textured screen quad the output, capture and
// filter passes draw with, and the output constant of the display pass.

#include "render/device/sRender.h"

#include <cstring>

namespace {
constexpr u32 SCREEN_PASS_LAYOUT = 4; // the 8-bit layout field of screen passes
constexpr u32 TOPOLOGY_SHIFT = 21;
constexpr u32 TOPOLOGY_MASK = 0xFFu << TOPOLOGY_SHIFT;
constexpr u32 TOPOLOGY_TRIANGLE_STRIP = 4;
} // namespace

void sRender::drawScreenQuad(cDraw& list, const s32 viewport[4], const s32 source[4], const s32 textureSize[2],
                             u32 /*flags*/) {
    // A texture without size would give infinite texture coordinates.
    if (textureSize[0] <= 0 || textureSize[1] <= 0) return;
    list.setViewport(viewport);
    cDrawState& s = list.getState();
    if ((s.mInputLayout[0] & 0xFFu) != SCREEN_PASS_LAYOUT)
        list.setStateWordLogged(0, (s.mInputLayout[0] & ~0xFFu) | SCREEN_PASS_LAYOUT);
    const f32 width = f32(textureSize[0]), height = f32(textureSize[1]);
    const f32 uMin = f32(source[0]) / width, vMin = f32(source[1]) / height;
    const f32 uMax = f32(source[2]) / width, vMax = f32(source[3]) / height;
    if ((s.mPipelineFlags & TOPOLOGY_MASK) != (TOPOLOGY_TRIANGLE_STRIP << TOPOLOGY_SHIFT))
        s.mPipelineFlags = (s.mPipelineFlags & ~TOPOLOGY_MASK) | (TOPOLOGY_TRIANGLE_STRIP << TOPOLOGY_SHIFT) |
                           cDrawState::PIPELINE_STATE;
    if (cDraw::sShaderLink.updateShader != nullptr) cDraw::sShaderLink.updateShader(&list);
    const f32 quad[4][4] = {
        {-1.f, 1.f, uMin, vMin}, {-1.f, -1.f, uMin, vMax}, {1.f, 1.f, uMax, vMin}, {1.f, -1.f, uMax, vMax}};
    void* vertices = list.allocVertexMemory(4, SCREEN_QUAD_VERTEX_BYTES);
    if (vertices != nullptr) std::memcpy(vertices, quad, sizeof quad);
    if (cDraw::sShaderLink.commitDraw != nullptr) cDraw::sShaderLink.commitDraw(&list);
}

f32 sRender::outputConstant(bool fullScreen, f32 gamma) {
    // A gamma of 0 or below has no reciprocal: the image goes out as it is.
    if (fullScreen || !(gamma > 0.f)) return 1.f;
    return 1.f / gamma;
}
