// State-entry writes of the scene units and the full-screen quad.

#include "render/draw/cDraw.h"

#include <cstring>

using namespace nDraw;

namespace {
constexpr u32 UNDO_STATE_WORD = 0x80000000u;
constexpr u32 SCREEN_INPUT_LAYOUT = 4;
} // namespace

void cDraw::writeSlot(u32 index, uintptr_t value, u32 handle) {
    if (index >= cShaderTable::MAX_OBJECTS) return;
    Slot& slot = mState.mSlot[index];
    if ((mFlags & FLAG_MULTI_PASS) != 0 && mUndoNum < UNDO_NUM) {
        mUndo[mUndoNum++] = {index, slot.mHandle, slot.mValue};
    }
    slot.mValue = value;
    slot.mHandle = handle;
    mState.mFixed.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

void cDraw::setStateEntry(u32 entryKey, u32 valueKey) {
    if (valueKey == 0 || mpDefaultSlot == nullptr) return;
    const u32 entry = handleIndex(entryKey), value = handleIndex(valueKey);
    if (entry >= mShaderObjectNum || value >= mShaderObjectNum) return;
    const uintptr_t object = mpDefaultSlot[value].mValue;
    if (mState.mSlot[entry].mValue == object) return;
    writeSlot(entry, object, ((entryKey ^ valueKey) & ~0xFFFu) | value);
}

void cDraw::drawFullScreenQuad() {
    cDrawState& s = mState.mFixed;
    if ((s.mInputLayout[0] & 0xFF) != SCREEN_INPUT_LAYOUT) {
        if ((mFlags & FLAG_MULTI_PASS) != 0 && mUndoNum < UNDO_NUM) {
            // State word 0 (mInputLayout[0]); the old word rides in the handle.
            mUndo[mUndoNum++] = {UNDO_STATE_WORD | 0, s.mInputLayout[0], 0};
        }
        s.mInputLayout[0] = (s.mInputLayout[0] & ~0xFFu) | SCREEN_INPUT_LAYOUT;
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    static const f32 kCorners[4][3] = {{-1.f, 1.f, 0.f}, {-1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, -1.f, 0.f}};
    void* vertices = allocVertexMemory(4, sizeof kCorners[0]);
    if (vertices != nullptr) std::memcpy(vertices, kCorners, sizeof kCorners);
}
