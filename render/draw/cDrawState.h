#pragma once
// The draw state: everything draws are recorded against.
//
// The fixed part below is followed, in the list, by one slot per shader
// object. Setters change fields and set change bits; the shader setup turns
// what changed into the blocks that commands point to.

#include "render/draw/cDrawCommand.h"

namespace nDraw {
class Scene;
}

struct cDrawState {
    // ---- Change and flag bits ----
    static constexpr u32 TARGET_COUNT_MASK = 0x7;
    static constexpr u32 TARGET_DIRTY = 0x8;         // mTargetFlags: target block must be rewritten
    static constexpr u32 TARGET_HALF = 0x200;        // mTargetFlags: half-resolution binding
    static constexpr u32 RENDER_STATE_DIRTY = 0x1000; // mRenderStateWord: render-state block must be rewritten
    static constexpr u32 PIPELINE_STATE = 0x1;        // mPipelineFlags: shader block must be rebuilt
    static constexpr u32 PIPELINE_SLOTS = 0x2;        // mPipelineFlags: program must be selected again
    static constexpr u32 OPTION_KEY_REFUSED = 1u << 22; // mDrawOption: a command was refused by the key range

    nDraw::RenderTargetView* mpTarget[4];
    nDraw::DepthStencilView* mpDepthTarget;
    // Bits 0-2 colour target count, 3 rewrite, 4-15 binding flags.
    u32 mTargetFlags;
    s32 mViewport[4];
    s32 mHalfViewport[4];
    s32 mScissor[4];
    s32 mHalfScissor[4];
    u16 mTargetWidth;
    u16 mTargetHeight;
    u32 mBlendFactor;
    // Bits 0-7 stencil reference, 8 handedness, 9-11 drawer bits, 12 rewrite.
    u32 mRenderStateWord;
    nDraw::BlendState* mpBlendState;
    nDraw::DepthStencilState* mpDepthStencilState;
    nDraw::RasterizerState* mpRasterizerState;
    // The spare word is the changed flag.
    nDraw::GeometryBinding mGeometry;
    // Bit 0 state changed, 1 slots changed, 2 alpha to coverage, 3-10 alpha
    // compare code, 11-18 alpha reference, 19 alpha-test permit, 20
    // alpha-test enable, 21-28 primitive topology.
    u32 mPipelineFlags;
    u16 mTechniqueIndex;
    u16 mVariant;
    nDraw::Program* mpProgram;
    // Bits 0-4 scene pass, 5-31 order value within the pass.
    u32 mSortWord;
    u8 mPhase;
    u8 mVariantByte;
    u16 mDrawMask;
    // Four bits per colour target: the encode mode of each bound view.
    u32 mTargetEncode;
    // Bits 0-4 draw type, 5-31 sort-key bias.
    u32 mDrawType;
    f32 mFade;
    u32 mKeyRangeOn;
    u32 mKeyRangeLow;
    u32 mKeyRangeHigh;
    f32 mCameraPos[3];
    u32 mDrawOption;
    nDraw::RenderStateBlock* mpRenderStateBlock;
    nDraw::ShaderBlock* mpShaderBlock;
    nDraw::GeometryBinding* mpGeometryBlock;
    nDraw::TargetBlock* mpTargetBlock;
    nDraw::ShaderBlock* mpPassShaderBlock;
    nDraw::TargetBlock* mpPassTargetBlock;
    nDraw::RenderStateBlock* mpPassRenderStateBlock;
    nDraw::ShaderBlock* mpPrePassShaderBlock;
    nDraw::TargetBlock* mpPrePassTargetBlock;
    nDraw::RenderStateBlock* mpPrePassRenderStateBlock;
    u32 mInputLayout[4];
    u32 mTechnique;
    u32 mSecondShader;
    nDraw::Scene* mpScene;
    nDraw::RenderTargetView* mpPassColour;
    nDraw::DepthStencilView* mpPassDepth;
    // Slot values saved by a light push.
    uintptr_t mSavedSlot[6];

    u32 getPass() const { return mSortWord & 31; }
    // Sort key of a command recorded now: pass in bits 27-31, the order value
    // plus the draw-type bias below, modulo 2^27.
    u32 getSortKey() const { return (getPass() << 27) | (((mSortWord >> 5) + (mDrawType >> 5)) & 0x7FFFFFF); }
};
