#pragma once
// The render-target set of one rendering of the world and its 24 scene
// passes.
//
// So far only what the draw-command list reads when it selects a pass: the
// option bits, the pass table and the two modes that decide half-resolution
// binding. Creating the targets comes with the scene target set itself.

#include "render/object/nDrawResource.h"

namespace nDraw {

class Texture;

class Scene : public Resource {
public:
    static constexpr u32 PASS_NUM = 24;

    u32 mOption = 0;
    f32 mHDREmphasis = 0.f;
    // Colour targets 0-3 and the depth target of each pass (borrowed).
    Texture* mPass[PASS_NUM][4] = {};
    Texture* mpPassDepth[PASS_NUM] = {};
    u32 mTransMode = 0;
    // How lighting accumulates in the deferred passes (0-2); materials bind
    // the accumulation targets by it.
    u32 mLightAccumulationMode = 0;
    u8 mbReduction = 0;
    // Depth for sampling, the resolved copy of each pass and the reduced-
    // resolution main target (borrowed; null when the scene has none).
    Texture* mpDepthRead = nullptr;
    Texture* mpPassResolve[PASS_NUM] = {};
    Texture* mpMainTargetReduction = nullptr;
};

} // namespace nDraw
