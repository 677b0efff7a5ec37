#pragma once
// Fog units and the tone-map control, as far as the scene selects them.
//
// A fog registers with the scene for its lifetime; the scene picks the last
// enabled fog matching a draw and lets it write its parameters (writeParams,
// abstract here). On the uber-fog path the scene copies the chosen fog's
// 20-float parameter block into the block of the draw's viewport (0 or 1),
// which is static data of the fog class, as is the no-fog block.

#include "runtime/cUnit.h"

class cDraw;

class uFog : public cUnit {
    ZT_OBJECT(uFog)

public:
    static constexpr u32 PARAM_NUM = 20;

    uFog();
    ~uFog() override;

    bool isDrawable() override;
    // Writes the fog's parameters for the draw.
    virtual void writeParams(cDraw* list) = 0;

    bool mDiffuseBlend = false;
    s32 mHeightType = 0;
    // Diffuse-blend and height factors, written by the scene before writeParams.
    f32 mBlendFactor[2] = {0.f, 0.f};
    u32 mFogMask = 1;
    // Identifier of the fog's current shader.
    u32 mShaderId = 0;
    f32 mParams[PARAM_NUM] = {};

    // Per-viewport fog blocks (viewports 0 and 1) and the no-fog block.
    static f32 sViewportParams[2][PARAM_NUM];
    static const f32 sNoFogParams[PARAM_NUM];
};

class uToneMapControl : public cUnit {
    ZT_OBJECT(uToneMapControl)

public:
    uToneMapControl();
    ~uToneMapControl() override;

    // Writes the tone-map parameters for the draw.
    virtual void writeParams(cDraw* list) = 0;
};
