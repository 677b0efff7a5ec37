#pragma once
// Rasterizer state: a shader package's API-neutral rasterizer description
// turned into the device render-state values the render thread applies.
//
// Description (16 bytes): d0 bits 0-2 fill (0 wireframe, 1 solid), 3-5 cull
// (0 none, 1 front faces, 2 back faces), 6 front faces counter-clockwise, 7
// depth clipping, 8 scissor test, 9 multisample antialiasing, 10 antialiased
// lines; d1 depth bias (s32, units of about 2^-24); d2 carried, unused here;
// d3 slope-scaled depth bias (f32).
//
// Applied block (three words): w0 byte 0 FILLMODE, byte 1 CULLMODE, bits
// 16-19 CLIPPING, SCISSORTESTENABLE, MULTISAMPLEANTIALIAS,
// ANTIALIASEDLINEENABLE; w1 DEPTHBIAS and w2 SLOPESCALEDEPTHBIAS as float
// bits. The mirrored block reverses the cull mode for views that flip the
// winding. A fill code above 1 counts as solid and a cull code above 2 as no
// culling, so no description reaches beyond the device's values.

#include "render/object/nDrawResource.h"

namespace nDraw {

class RasterizerState : public Resource {
    ZT_OBJECT(RasterizerState)

public:
    // Device values.
    static constexpr u32 FILL_WIREFRAME = 2;
    static constexpr u32 FILL_SOLID = 3;
    static constexpr u32 CULL_NONE = 1;
    static constexpr u32 CULL_CW = 2;
    static constexpr u32 CULL_CCW = 3;

    // An all-zero description: wireframe, no culling, no flags, no bias.
    RasterizerState();
    // Null counts as the all-zero description.
    explicit RasterizerState(const void* description);

    // The three applied words of the normal or the mirrored block.
    const u32* getWords(bool mirror) const { return mirror ? mStateMirror : mState; }
    f32 getDepthBias() const;
    f32 getSlopeScaledDepthBias() const;

    // ---- Fields, in order ----

    u32 mDesc[4];
    u32 mState[3];
    u32 mStateMirror[3];
};

} // namespace nDraw
