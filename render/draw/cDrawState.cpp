// The draw state: reset, scenes and passes, render targets, viewport, key
// range, fade and queries.

#include "render/draw/cDraw.h"

#include <cstring>

using namespace nDraw;

void cDraw::resetState() {
    cDrawState& s = mState.mFixed;
    std::memset(static_cast<void*>(&s), 0, sizeof(s));
    if (mShaderObjectNum != 0) std::memcpy(mState.mSlot, mpDefaultSlot, sizeof(Slot) * mShaderObjectNum);
    s.mTargetFlags = cDrawState::TARGET_DIRTY;
    s.mBlendFactor = 0x00FFFFFF;
    s.mRenderStateWord = cDrawState::RENDER_STATE_DIRTY;
    s.mGeometry.mSpare = 1;
    s.mPipelineFlags = cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    s.mSortWord = 11;
    s.mDrawMask = 1;
    s.mDrawType = 24;
    s.mFade = 1.f;
    s.mDrawOption = 0x80 | 0x100 | 0x400;
}
