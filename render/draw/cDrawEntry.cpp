// State-entry writes of the scene units and the full-screen quad.

#include "render/draw/cDraw.h"

#include <cstring>

using namespace nDraw;

namespace {
constexpr u32 SCREEN_PASS_LAYOUT = 4; // the 8-bit layout field of screen passes
} // namespace

void cDraw::setStateEntry(u32 entryKey, u32 valueKey) {
    if (valueKey == 0 || mpDefaultSlot == nullptr) return;
    const u32 entry = handleIndex(entryKey), value = handleIndex(valueKey);
    if (entry >= mShaderObjectNum || value >= mShaderObjectNum) return;
    const uintptr_t object = mpDefaultSlot[value].mValue;
    if (mState.mSlot[entry].mValue == object) return;
    setSlotLogged(entry, object, ((entryKey ^ valueKey) & ~0xFFFu) | value);
}

void cDraw::drawFullScreenQuad() {
    cDrawState& s = mState.mFixed;
    setStateWordLogged(0, (s.mInputLayout[0] & ~0xFFu) | SCREEN_PASS_LAYOUT);
    updateShader();
    static const f32 kCorners[4][3] = {{-1.f, 1.f, 0.f}, {-1.f, -1.f, 0.f}, {1.f, 1.f, 0.f}, {1.f, -1.f, 0.f}};
    void* vertices = allocVertexMemory(4, sizeof kCorners[0]);
    if (vertices != nullptr) std::memcpy(vertices, kCorners, sizeof kCorners);
    commitDraw();
}
