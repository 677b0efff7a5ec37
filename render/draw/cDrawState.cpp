// The draw state: reset, scenes and passes, render targets, viewport, key
// range, fade and queries.

#include "render/draw/cDraw.h"

#include "render/object/nDrawQuery.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"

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

const u16 cDraw::TARGET_GROUP[8][2] = {{357, 400}, {363, 401}, {387, 400}, {458, 400},
                                       {457, 401}, {471, 400}, {470, 401}, {355, 356}};

namespace {

constexpr u32 ENCODE_NONE = 13;

// Viewport-constant words computed from a rectangle and a target size, in
// float arithmetic throughout: an empty rectangle gives infinities and NaNs,
// never an integer division.
struct ViewportWords {
    f32 w[10];
};

f32 span(s32 from, s32 to) { return f32(s64(to) - s64(from)); }

} // namespace

u32* cDraw::newBlock(u32 index, const void* source, u32 minWords) {
    if (index >= mShaderObjectNum) return nullptr;
    const cShaderTable* table = cShaderTable::get();
    const u32 objectBytes = table != nullptr ? table->getBlockSize(index) : 0;
    u32 bytes = objectBytes > minWords * 4 ? objectBytes : minWords * 4;
    bytes = (bytes + 15) & ~15u;
    u32* block = static_cast<u32*>(allocCommand(bytes));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, bytes);
    if (source != nullptr) std::memcpy(block, source, objectBytes);
    mState.mSlot[index].mValue = reinterpret_cast<uintptr_t>(block);
    return block;
}

void cDraw::resetTargetGroup(const RenderTargetView* view) {
    const bool alternative = (view->mMiscFlags & 0x80000000u) != 0;
    for (const auto& pair : TARGET_GROUP) {
        const u32 slot = pair[0], from = alternative ? pair[1] : pair[0];
        if (slot < mShaderObjectNum && from < mShaderObjectNum) mState.mSlot[slot] = mpDefaultSlot[from];
    }
}

// Fills the viewport constants for the current target size: from the
// object's defaults with every word (a new size), or from the current block
// with only the size words.
void cDraw::setViewportConstants(bool fromDefaults) {
    cDrawState& s = mState.mFixed;
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    const s32 slot = slotOf(HANDLE_VIEWPORT);
    if (slot < 0) return;
    const void* source = reinterpret_cast<const void*>(fromDefaults ? mpDefaultSlot[slot].mValue
                                                                     : mState.mSlot[slot].mValue);
    f32* block = reinterpret_cast<f32*>(newBlock(u32(slot), source, 10));
    if (block == nullptr) return;
    const f32 w = s.mTargetWidth, h = s.mTargetHeight;
    if (fromDefaults) {
        const s32* r = (s.mTargetFlags & cDrawState::TARGET_HALF) != 0 ? s.mHalfViewport : s.mViewport;
        const f32 sx = span(r[0], r[2]) / w / 2.f;
        const f32 sy = span(r[1], r[3]) / h / 2.f;
        block[0] = f32(r[0]) / w / sx + 1.f;
        block[1] = -(f32(r[1]) / h / sy + 1.f);
        block[2] = sx;
        block[3] = -sy;
        block[8] = 1.f / span(r[0], r[2]);
        block[9] = 1.f / span(r[1], r[3]);
    }
    block[4] = w;
    block[5] = h;
    block[6] = 1.f / w;
    block[7] = 1.f / h;
}

void cDraw::setScene(Scene* scene) {
    stamp(scene);
    cDrawState& s = mState.mFixed;
    s.mpScene = scene;
    s.mSortWord = (s.mSortWord & ~31u) | 1;
    s.mDrawMask = 1;
}

void cDraw::setScenePass(u32 pass, bool force) {
    cDrawState& s = mState.mFixed;
    pass &= 31;
    if (!force && s.getPass() == pass) return;
    s.mSortWord = (s.mSortWord & ~31u) | pass;
    const Scene* scene = s.mpScene;
    if (scene == nullptr || pass >= Scene::PASS_NUM) return;

    RenderTargetView* colours[4] = {};
    u32 count = 0;
    while (count < 4 && scene->mPass[pass][count] != nullptr) {
        colours[count] = scene->mPass[pass][count]->getRTV();
        ++count;
    }
    const Texture* depthTexture = scene->mpPassDepth[pass];
    if (count == 0 && depthTexture == nullptr) return;
    DepthStencilView* depth = depthTexture != nullptr ? depthTexture->getDSV() : nullptr;

    u32 flags = 3;
    if ((scene->mOption & 0x10000) != 0 && (pass == 11 || pass == 12)) flags += 0x40;
    if ((scene->mOption & 0x2000) != 0 && (scene->mOption & 0x4000) != 0 && (pass == 8 || pass == 9) &&
        scene->mTransMode != 2)
        flags += 0x20;
    if (scene->mbReduction != 0 && pass == 18) flags += 0x20;

    if (count >= 2)
        setRenderTargets(count, colours, depth, flags, 0);
    else
        setRenderTarget(colours[0], depth, flags, 0);
}

void cDraw::setRenderTarget(RenderTargetView* colour, DepthStencilView* depth, u32 flags, u32 reserved) {
    cDrawState& s = mState.mFixed;
    if (colour == s.mpTarget[0] && depth == s.mpDepthTarget && ((s.mTargetFlags >> 4) & 0xFFF) == (flags & 0xFFF) &&
        (s.mTargetFlags & cDrawState::TARGET_COUNT_MASK) == 1)
        return;

    if (depth != nullptr) {
        if ((flags & 1) != 0) {
            s.mpPassColour = colour;
            s.mpPassDepth = depth;
        }
        // A depth texture also readable as colour is drawn to through its
        // colour view.
        if ((flags & 0x43) != 0 && (depth->mMiscFlags & 0x80) != 0 && depth->mpTexture != nullptr) {
            s.mpPassColour = depth->mpTexture->getRTV();
            stamp(s.mpPassColour);
            s.mpPassDepth = depth;
        }
    }
    s.mTargetFlags = ((flags & 0xFFF) << 4) | 1 | cDrawState::TARGET_DIRTY | (s.mTargetFlags & 0xFFFF0000u);
    s.mpDepthTarget = depth;

    stamp(colour);
    stamp(depth);
    const u32 encode = colour != nullptr ? colour->getEncodeMode() : ENCODE_NONE;
    if (encode != s.mTargetEncode) {
        s.mTargetEncode = encode;
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    if (colour != s.mpTarget[0]) {
        s.mpTarget[0] = colour;
        if (colour != nullptr) resetTargetGroup(colour);
    }
    s.mpTarget[1] = s.mpTarget[2] = s.mpTarget[3] = nullptr;

    u32 w = 1, h = 1;
    if (colour != nullptr) {
        w = colour->mSize & 0xFFFF;
        h = (colour->mSize >> 16) & 0x7FFF;
    } else if (depth != nullptr) {
        w = depth->mWidth;
        h = depth->mHeight;
    }
    if (w == s.mTargetWidth && h == s.mTargetHeight) {
        setViewportConstants(false);
    } else {
        s.mTargetWidth = u16(w);
        s.mTargetHeight = u16(h);
        setViewportConstants(true);
    }
}

void cDraw::setRenderTargets(u32 count, RenderTargetView* const* colours, DepthStencilView* depth, u32 flags,
                             u32 reserved) {
    cDrawState& s = mState.mFixed;
    if (colours == nullptr) count = 0;
    if (count > 4) count = 4;
    s.mTargetFlags = ((flags & 0xFFF) << 4) | count | cDrawState::TARGET_DIRTY | (s.mTargetFlags & 0xFFFF0000u);
    s.mpDepthTarget = depth;
    if (depth != nullptr && (depth->mMiscFlags & 0x80) != 0 && depth->mpTexture != nullptr) {
        s.mpPassColour = depth->mpTexture->getRTV();
        s.mpPassDepth = depth;
    }
    u32 encode = 0;
    for (u32 i = 0; i < count; ++i) {
        RenderTargetView* view = colours[i];
        stamp(view);
        encode |= (view != nullptr ? view->getEncodeMode() : ENCODE_NONE) << (4 * i);
        if (view != s.mpTarget[i]) {
            s.mpTarget[i] = view;
            if (view != nullptr) resetTargetGroup(view);
        }
        if (i == 0) {
            u32 w = 1, h = 1;
            if (view != nullptr) {
                w = view->mSize & 0xFFFF;
                h = (view->mSize >> 16) & 0x7FFF;
            } else if (depth != nullptr) {
                w = depth->mWidth;
                h = depth->mHeight;
            }
            s.mTargetWidth = u16(w);
            s.mTargetHeight = u16(h);
            setViewportConstants(true);
        }
    }
    // Targets beyond the count are unbound, so no block names a view that
    // this binding does not use.
    for (u32 i = count; i < 4; ++i) s.mpTarget[i] = nullptr;
    if (encode != s.mTargetEncode) {
        s.mTargetEncode = encode;
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    stamp(depth);
}

void cDraw::setViewport(const s32 rect[4]) {
    cDrawState& s = mState.mFixed;
    if (std::memcmp(rect, s.mViewport, sizeof(s.mViewport)) == 0) return;
    for (u32 i = 0; i < 4; ++i) {
        s.mViewport[i] = rect[i];
        s.mHalfViewport[i] = rect[i] / 2;
    }
    s.mTargetFlags |= cDrawState::TARGET_DIRTY;
    if (s.mTargetWidth == 0 || s.mTargetHeight == 0) return;

    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    const s32 slot = slotOf(HANDLE_VIEWPORT);
    if (slot < 0) return;
    f32* block = reinterpret_cast<f32*>(
        newBlock(u32(slot), reinterpret_cast<const void*>(mState.mSlot[slot].mValue), 10));
    if (block == nullptr) return;
    const s32* r = (s.mTargetFlags & cDrawState::TARGET_HALF) != 0 ? s.mHalfViewport : s.mViewport;
    const f32 w = s.mTargetWidth, h = s.mTargetHeight;
    const f32 sx = span(r[0], r[2]) / w / 2.f;
    const f32 sy = span(r[1], r[3]) / h / 2.f;
    block[0] = f32(r[0]) / w / sx + 1.f;
    block[1] = -(f32(r[1]) / h / sy + 1.f);
    block[2] = sx;
    block[3] = -sy;
    block[8] = 1.f / span(rect[0], rect[2]);
    block[9] = 1.f / span(rect[1], rect[3]);
}

void cDraw::setKeyRange(bool on, u32 lowPass, u32 lowOrder, u32 highPass, u32 highOrder) {
    cDrawState& s = mState.mFixed;
    s.mKeyRangeOn = on ? 1 : 0;
    if (!on) return;
    s.mDrawOption &= ~cDrawState::OPTION_KEY_REFUSED;
    s.mKeyRangeLow = (lowOrder & 0x7FFFFFF) | (lowPass << 27);
    s.mKeyRangeHigh = (highOrder & 0x7FFFFFF) | (highPass << 27);
}

bool cDraw::checkKeyRange() {
    cDrawState& s = mState.mFixed;
    if (s.mKeyRangeOn == 0) return true;
    const u32 k = (s.mSortWord >> 5) | (s.mSortWord << 27);
    if (k >= s.mKeyRangeLow && k < s.mKeyRangeHigh) return true;
    s.mDrawOption |= cDrawState::OPTION_KEY_REFUSED;
    return false;
}

void cDraw::setFade(f32 value) {
    cDrawState& s = mState.mFixed;
    if (s.mFade == value) return;
    s.mFade = value;
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    const s32 slot = slotOf(HANDLE_ALPHA);
    if (slot < 0) return;
    f32* block =
        reinterpret_cast<f32*>(newBlock(u32(slot), reinterpret_cast<const void*>(mState.mSlot[slot].mValue), 5));
    if (block != nullptr) block[4] = value;
}

namespace {

void recordQuery(cDraw* draw, Query* query, u32 end) {
    stamp(query);
    if (!draw->hasEntryRoom()) return;
    auto* command = static_cast<QueryCommand*>(draw->allocCommand(QUERY_COMMAND_SPACE));
    if (command == nullptr) return;
    command->mHeader = draw->nextHeader(CMD_QUERY);
    command->mEnd = end;
    command->mpQuery = query;
    draw->appendEntry(command);
}

} // namespace

void cDraw::beginQuery(Query* query) { recordQuery(this, query, 0); }
void cDraw::endQuery(Query* query) { recordQuery(this, query, 1); }
