#pragma once
// The draw-state writes materials make at draw time (shared by the base
// material's binding and the standard material).
//
// Logged writes: while the list records a multi-pass material, the old
// value goes to the undo log first, and never past its end.

#include "render/draw/cDraw.h"
#include "render/object/nDrawResource.h"
#include "render/shader/cShaderTable.h"

#include <cstddef>
#include <cstring>

namespace nDraw {
class BlendState;
class DepthStencilState;
class RasterizerState;
} // namespace nDraw

namespace nDraw::matwrite {

inline constexpr u32 SECOND_STANDARD = 0x10FDCA55;
inline constexpr u32 SECOND_SPECIAL = 0x53E9BA56;
inline constexpr u32 WHITE = 0xFFFFFF;
inline constexpr u32 HANDLE_FADE_SWITCH = 0x62F3B5A0;

inline constexpr u32 ALPHA_MASK = 0x1FFFF8; // mPipelineFlags bits 3-20

// Words of the draw state counted from mInputLayout[0], as the undo log
// addresses them.
inline constexpr u32 WORD_TECHNIQUE = (offsetof(cDrawState, mTechnique) - offsetof(cDrawState, mInputLayout)) / 4;
inline constexpr u32 WORD_SECOND = (offsetof(cDrawState, mSecondShader) - offsetof(cDrawState, mInputLayout)) / 4;

inline bool isSlot(const cDraw& d, u32 index) { return index != 0 && index < d.mShaderObjectNum; }

inline uintptr_t slotValue(cDraw& d, u32 index) { return isSlot(d, index) ? d.getSlots()[index].mValue : 0; }

// The handle of index j from the id table the list copied this frame.
inline u32 handleOf(const cDraw& d, u32 j) {
    if (!isSlot(d, j) || d.mpShaderId == nullptr) return 0;
    return ((d.mpShaderId[j].mWord & 0xFFFFF) << 12) | j;
}

// Slot s holds the value of the object named by h.
inline bool references(cDraw& d, u32 s, u32 h) {
    if (!isSlot(d, s)) return false;
    return handleOf(d, d.getSlots()[s].mHandle & 0xFFF) == h;
}

inline uintptr_t defaultValue(const cDraw& d, u32 index) {
    return isSlot(d, index) && d.mpDefaultSlot != nullptr ? d.mpDefaultSlot[index].mValue : 0;
}

// The block a slot points to (low 4 bits ignored) when the object's block
// holds at least `bytes`; null otherwise.
inline const u8* slotBlock(cDraw& d, u32 index, u32 bytes) {
    const cShaderTable* t = cShaderTable::get();
    if (t == nullptr || !isSlot(d, index) || t->getBlockSize(index) < bytes) return nullptr;
    return reinterpret_cast<const u8*>(slotValue(d, index) & ~uintptr_t(15));
}

inline u32 wordAt(const u8* block, u32 word) {
    u32 v;
    std::memcpy(&v, block + word * 4, 4);
    return v;
}
inline f32 floatAt(const u8* block, u32 word) {
    f32 v;
    std::memcpy(&v, block + word * 4, 4);
    return v;
}

inline void logRecord(cDraw& d, u32 target, u32 handle, uintptr_t value) { d.logUndo(target, handle, value); }

// Writes a slot when it differs; logged writes append the old words first.
inline void writeSlot(cDraw& d, u32 index, uintptr_t value, u32 handle, bool logged) {
    if (!isSlot(d, index)) return;
    Slot& slot = d.getSlots()[index];
    if (slot.mValue == value && slot.mHandle == handle) return;
    if (logged) logRecord(d, index, slot.mHandle, slot.mValue);
    cDrawState& s = d.getState();
    if (slot.mHandle != handle) s.mPipelineFlags |= cDrawState::PIPELINE_SLOTS;
    slot = {value, handle};
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
}

inline void setTechnique(cDraw& d, u32 technique, u32 variant, u32 second) {
    cDrawState& s = d.getState();
    if (s.mTechnique == technique && s.mVariantByte == variant && s.mSecondShader == second) return;
    if (s.mTechnique != technique) logRecord(d, 0x80000000u | WORD_TECHNIQUE, s.mTechnique, 0);
    if (s.mSecondShader != second) logRecord(d, 0x80000000u | WORD_SECOND, s.mSecondShader, 0);
    s.mTechnique = technique;
    s.mSecondShader = second;
    s.mTechniqueIndex = u16(technique & 0xFFF);
    s.mVariant = u16(variant);
    s.mVariantByte = u8(variant);
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

inline void renderStateChanged(cDrawState& s) {
    s.mRenderStateWord = (s.mRenderStateWord & 0xFFF) | cDrawState::RENDER_STATE_DIRTY;
}

inline void setBlend(cDraw& d, BlendState* blend, u32 factor) {
    cDrawState& s = d.getState();
    if (s.mpBlendState == blend && s.mBlendFactor == factor) return;
    s.mpBlendState = blend;
    s.mBlendFactor = factor;
    renderStateChanged(s);
}

inline void setBlendFromSlot(cDraw& d, u32 index, u32 factor) {
    setBlend(d, reinterpret_cast<BlendState*>(slotValue(d, index)), factor);
}

inline void setDepthStencil(cDraw& d, DepthStencilState* state, u32 ref) {
    cDrawState& s = d.getState();
    if (s.mpDepthStencilState == state && (s.mRenderStateWord & 0xFF) == (ref & 0xFF)) return;
    s.mpDepthStencilState = state;
    s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | (ref & 0xFF);
    renderStateChanged(s);
}

inline void setDepthStencilFromSlot(cDraw& d, u32 index, u32 ref) {
    setDepthStencil(d, reinterpret_cast<DepthStencilState*>(slotValue(d, index)), ref);
}

inline void setRasterizer(cDraw& d, RasterizerState* state) {
    cDrawState& s = d.getState();
    if (s.mpRasterizerState == state) return;
    s.mpRasterizerState = state;
    renderStateChanged(s);
}

inline void setAlpha(cDraw& d, bool enable, u32 code, u32 ref, bool permit) {
    cDrawState& s = d.getState();
    const u32 bits = ((code & 0xFF) << 3) | ((ref & 0xFF) << 11) | (permit ? 1u << 19 : 0) | (enable ? 1u << 20 : 0);
    if ((s.mPipelineFlags & ALPHA_MASK) == bits) return;
    s.mPipelineFlags = (s.mPipelineFlags & ~ALPHA_MASK) | bits | cDrawState::PIPELINE_STATE;
}

// A float as a colour byte: 255 above 1.0, 0 below 0.0 (and for NaN).
inline u32 colourByte(f32 value) {
    if (value > 1.f) return 255;
    if (!(value >= 0.f)) return 0;
    return u32(value * 255.f);
}

inline u32 toByte(f32 value) {
    if (!(value >= 0.f)) return 0;
    if (value >= 255.f) return 255;
    return u32(value);
}

} // namespace nDraw::matwrite
