// Clears and texture copies of the draw-command list.
//
// Each writes a full-screen quad with the fixed screen shader and puts a
// clear (kind 4) or copy (kind 5) command in the quad's place in the entry
// list, pointing to the quad. They work between a light push and a light
// pop, so the draw state comes back as it was, apart from the blocks
// written.

#include "render/draw/cDraw.h"

#include "render/object/nDrawTexture.h"

#include <algorithm>
#include <cstring>

using namespace nDraw;

namespace {

constexpr u32 RASTERIZER_OBJECT = cDraw::SCREEN_RASTERIZER_OBJECT;
constexpr u32 COPY_BLEND_OBJECT = cDraw::COPY_BLEND_OBJECT;
constexpr u32 COPY_DEPTH_OBJECT = cDraw::COPY_DEPTH_OBJECT;
constexpr u32 BLEND_FACTOR = 0x00FFFFFF;

constexpr const u32 (&kClearBlend)[16] = cDraw::CLEAR_BLEND;

// Variant of the clear shader by the number of bound colour targets.
u32 clearVariant(u32 count) {
    switch (count) {
    case 2: return 14;
    case 3: return 15;
    case 4: return 16;
    default: return 1;
    }
}

struct ClearData {
    u32 flags;
    f32 depth;
    u32 stencil;
    const f32* colour;
};
struct CopyData {
    Texture* texture;
    u32 viewIndex;
    u32 selector;
    s32 source[4];
    s32 destination[2];
};

Command* makeClear(cDraw* list, DrawCommand* quad, const void* data) {
    const auto* d = static_cast<const ClearData*>(data);
    auto* c = static_cast<ClearCommand*>(list->allocCommand(CLEAR_COMMAND_SPACE));
    if (c == nullptr) return nullptr;
    c->mHeader = list->nextHeader(CMD_CLEAR);
    c->mFlags = d->flags;
    c->mDepth = d->depth;
    c->mStencil = d->stencil;
    std::memcpy(c->mColour, d->colour, sizeof(c->mColour));
    c->mpQuad = quad;
    return c;
}

Command* makeCopy(cDraw* list, DrawCommand* quad, const void* data) {
    const auto* d = static_cast<const CopyData*>(data);
    auto* c = static_cast<CopyCommand*>(list->allocCommand(COPY_COMMAND_SPACE));
    if (c == nullptr) return nullptr;
    c->mHeader = list->nextHeader(CMD_COPY);
    c->mpTexture = d->texture;
    c->mViewIndex = d->viewIndex;
    c->mSelector = d->selector;
    std::memcpy(c->mSource, d->source, sizeof(c->mSource));
    std::memcpy(c->mDestination, d->destination, sizeof(c->mDestination));
    c->mpQuad = quad;
    return c;
}

} // namespace

// The list's own shader setup; tests put a recorder in its place.
cDraw::ShaderLink cDraw::sShaderLink{[](cDraw* list) { return list->updateShader(); },
                                     [](cDraw* list) { list->commitDraw(); }};

void cDraw::writeTargetBlockIfChanged() {
    cDrawState& s = mState.mFixed;
    TargetBlock wanted;
    std::memset(&wanted, 0, sizeof(wanted));
    for (u32 i = 0; i < 4; ++i) wanted.mpTarget[i] = s.mpTarget[i];
    wanted.mpDepthTarget = s.mpDepthTarget;
    wanted.mFlags = s.mTargetFlags;
    std::memcpy(wanted.mViewport, s.mViewport, sizeof(wanted.mViewport));
    std::memcpy(wanted.mHalfViewport, s.mHalfViewport, sizeof(wanted.mHalfViewport));
    std::memcpy(wanted.mScissor, s.mScissor, sizeof(wanted.mScissor));
    std::memcpy(wanted.mHalfScissor, s.mHalfScissor, sizeof(wanted.mHalfScissor));
    wanted.mSize = u32(s.mTargetWidth) | (u32(s.mTargetHeight) << 16);
    if (s.mpTargetBlock != nullptr && std::memcmp(s.mpTargetBlock, &wanted, sizeof(wanted)) == 0) return;
    auto* block = static_cast<TargetBlock*>(allocCommand(TARGET_BLOCK_SPACE));
    if (block == nullptr) return;
    *block = wanted;
    s.mpTargetBlock = block;
    s.mpPassTargetBlock = nullptr;
}

void cDraw::setScreenShader(u32 variant) {
    cDrawState& s = mState.mFixed;
    if (s.mTechnique != SCREEN_TECHNIQUE || s.mVariant != variant || s.mSecondShader != 0) {
        s.mTechnique = SCREEN_TECHNIQUE;
        s.mTechniqueIndex = u16(handleIndex(SCREEN_TECHNIQUE));
        s.mVariant = u16(variant);
        s.mSecondShader = 0;
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    if (s.mInputLayout[0] != SCREEN_INPUT_LAYOUT) {
        // A logged write of state word 0 while a material records passes.
        if ((mFlags & FLAG_MULTI_PASS) != 0 && mUndoNum < UNDO_NUM)
            mUndo[mUndoNum++] = {0x80000000u, s.mInputLayout[0], 0};
        s.mInputLayout[0] = SCREEN_INPUT_LAYOUT;
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    constexpr u32 kTopologyMask = 0xFFu << 21;
    if ((s.mPipelineFlags & kTopologyMask) != (4u << 21)) {
        s.mPipelineFlags = (s.mPipelineFlags & ~kTopologyMask) | (4u << 21) | cDrawState::PIPELINE_STATE;
    }
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}

void cDraw::recordScreenCommand(Command* (*make)(cDraw*, DrawCommand*, const void*), const void* data,
                                const f32 colour[4], f32 z) {
    if ((mFlags & FLAG_DRAW_NOTHING) == 0 && sShaderLink.updateShader != nullptr) sShaderLink.updateShader(this);
    const u32 before = mTagNum;
    auto* v = static_cast<f32*>(allocVertexMemory(4, CLEAR_VERTEX_BYTES));
    if (v != nullptr && mTagNum == before + 1) {
        static constexpr f32 kCorner[4][2] = {{-1.f, 1.f}, {1.f, 1.f}, {-1.f, -1.f}, {1.f, -1.f}};
        for (u32 i = 0; i < 4; ++i) {
            f32* p = v + i * 7;
            p[0] = kCorner[i][0];
            p[1] = kCorner[i][1];
            p[2] = z;
            for (u32 c = 0; c < 4; ++c) p[3 + c] = colour != nullptr ? colour[c] : 0.f;
        }
        auto* quad = static_cast<DrawCommand*>(mpTag[mTagNum - 1].mpCommand);
        // The command takes the quad's entry; without command memory the
        // quad stays and draws the same result.
        if (Command* command = make(this, quad, data)) {
            --mTagNum;
            appendEntry(command);
        }
    }
    if (sShaderLink.commitDraw != nullptr) sShaderLink.commitDraw(this);
}

void cDraw::clear(u32 flags, const f32 colour[4], f32 depth, u8 stencil) {
    if (!checkKeyRange()) return;
    writeTargetBlockIfChanged();
    pushState(false);
    cDrawState& s = mState.mFixed;
    setScreenShader(clearVariant(s.mTargetFlags & cDrawState::TARGET_COUNT_MASK));

    auto value = [this](u32 index) { return index < mShaderObjectNum ? mpDefaultSlot[index].mValue : 0; };
    auto* blend = reinterpret_cast<BlendState*>(value(handleIndex(kClearBlend[flags & 15])));
    u32 depthObject = COPY_DEPTH_OBJECT, reference = 0;
    switch (flags & 0x30) {
    case 0x10: depthObject = 409; break;
    case 0x20: depthObject = 413; reference = stencil; break;
    case 0x30: depthObject = 410; reference = stencil; break;
    default: break;
    }
    auto* depthState = reinterpret_cast<DepthStencilState*>(value(depthObject));
    auto* rasterizer = reinterpret_cast<RasterizerState*>(value(RASTERIZER_OBJECT));
    bool changed = false;
    if (s.mpBlendState != blend) s.mpBlendState = blend, changed = true;
    if (s.mBlendFactor != BLEND_FACTOR) s.mBlendFactor = BLEND_FACTOR, changed = true;
    if (s.mpRasterizerState != rasterizer) s.mpRasterizerState = rasterizer, changed = true;
    if (s.mpDepthStencilState != depthState) s.mpDepthStencilState = depthState, changed = true;
    if ((s.mRenderStateWord & 0xFF) != reference) {
        s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | reference;
        changed = true;
    }
    if (changed) s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
    s.mTargetEncode = 0;

    const ClearData data{flags, depth, stencil, colour};
    recordScreenCommand(&makeClear, &data, colour, depth);
    popState(false);
}

void cDraw::clearBorders(u32 flags, const f32 colour[4], f32 depth, u8 stencil) {
    if (!checkKeyRange()) return;
    const cDrawState& s = mState.mFixed;
    const s32 l = s.mViewport[0], t = s.mViewport[1], r = s.mViewport[2], b = s.mViewport[3];
    const s32 w = s.mTargetWidth, h = s.mTargetHeight;
    pushState(false);
    auto band = [&](s32 bl, s32 bt, s32 br, s32 bb) {
        const s32 rect[4] = {bl, bt, br, bb};
        setViewport(rect);
        clear(flags, colour, depth, stencil);
    };
    if (t > 0) band(0, 0, w, t);
    if (b < h) band(0, b, w, h);
    if (l > 0) band(0, 0, l, h);
    if (r < w) band(r, 0, w, h);
    popState(false);
}

void cDraw::copyTargetRect(const s32 source[4], const s32 destination[2], Texture* texture, u32 selector,
                           u32 viewIndex) {
    if (!checkKeyRange() || texture == nullptr) return;
    cDrawState& s = mState.mFixed;
    CopyData data{texture, viewIndex, selector, {source[0], source[1], source[2], source[3]},
                  {destination[0], destination[1]}};
    // An empty or inverted rectangle copies nothing.
    if (source[2] <= source[0] || source[3] <= source[1]) return;
    if (selector < 4) {
        const RenderTargetView* from = s.mpTarget[selector];
        if (from != nullptr && from->mpTexture == texture) return; // never onto itself
        const RenderTargetView* to = texture->getRTV(viewIndex);
        if (from == nullptr || to == nullptr) return;
        // Clip to the bound target and to the receiving view.
        s64 l = source[0], t = source[1], r = source[2], b = source[3];
        s64 dx = destination[0], dy = destination[1];
        if (l < 0) dx -= l, l = 0;
        if (t < 0) dy -= t, t = 0;
        if (dx < 0) l -= dx, dx = 0;
        if (dy < 0) t -= dy, dy = 0;
        r = std::min<s64>(r, from->getWidth());
        b = std::min<s64>(b, from->getHeight());
        r = std::min<s64>(r, l + (s64(to->getWidth()) - dx));
        b = std::min<s64>(b, t + (s64(to->getHeight()) - dy));
        if (r <= l || b <= t) return;
        data.source[0] = s32(l);
        data.source[1] = s32(t);
        data.source[2] = s32(r);
        data.source[3] = s32(b);
        data.destination[0] = s32(dx);
        data.destination[1] = s32(dy);
    } else if (s.mpDepthTarget != nullptr && s.mpDepthTarget->mpTexture == texture) {
        return;
    }
    texture->stamp();
    writeTargetBlockIfChanged();
    pushState(false);
    setScreenShader(1);
    auto value = [this](u32 index) { return index < mShaderObjectNum ? mpDefaultSlot[index].mValue : 0; };
    auto* blend = reinterpret_cast<BlendState*>(value(COPY_BLEND_OBJECT));
    auto* depthState = reinterpret_cast<DepthStencilState*>(value(COPY_DEPTH_OBJECT));
    auto* rasterizer = reinterpret_cast<RasterizerState*>(value(RASTERIZER_OBJECT));
    bool changed = false;
    if (s.mpBlendState != blend) s.mpBlendState = blend, changed = true;
    if (s.mBlendFactor != BLEND_FACTOR) s.mBlendFactor = BLEND_FACTOR, changed = true;
    if (s.mpRasterizerState != rasterizer) s.mpRasterizerState = rasterizer, changed = true;
    if (s.mpDepthStencilState != depthState) s.mpDepthStencilState = depthState, changed = true;
    if ((s.mRenderStateWord & 0xFF) != 0) {
        s.mRenderStateWord &= ~0xFFu;
        changed = true;
    }
    if (changed) s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
    s.mTargetEncode = 0;
    recordScreenCommand(&makeCopy, &data, nullptr, 0.f);
    popState(false);
}

void cDraw::copyTargetToTexture(Texture* texture, u32 selector, u32 viewIndex) {
    if (texture == nullptr) return;
    const s32 source[4] = {0, 0, s32(texture->mSizeWord & 0xFFFF), s32((texture->mSizeWord >> 16) & 0x3FFF)};
    const s32 destination[2] = {0, 0};
    copyTargetRect(source, destination, texture, selector, viewIndex);
}
