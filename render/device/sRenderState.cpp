// The execution context and the appliers of target sets and state objects.

#include "render/device/sRender.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"

#include <cstring>

using namespace plat::gfx;

namespace {

// A render state packed into `bits` bits of word `word` at `shift`.
struct Field {
    u8 word;
    u8 shift;
    u8 bits;
    u32 state;
};

constexpr Field kBlendFields[] = {
    {0, 0, 1, RS_ALPHABLENDENABLE},   {0, 1, 5, RS_SRCBLEND},           {0, 6, 5, RS_DESTBLEND},
    {0, 11, 3, RS_BLENDOP},           {0, 14, 5, RS_SRCBLENDALPHA},     {0, 19, 5, RS_DESTBLENDALPHA},
    {0, 24, 3, RS_BLENDOPALPHA},      {0, 27, 4, RS_COLORWRITEENABLE},  {1, 0, 4, RS_COLORWRITEENABLE1},
    {1, 4, 4, RS_COLORWRITEENABLE2},  {1, 8, 4, RS_COLORWRITEENABLE3},
};

// The stencil enable (bit 6) is applied together with the depth enable.
constexpr Field kDepthStencilFields[] = {
    {0, 0, 1, RS_ZENABLE},         {0, 1, 1, RS_ZWRITEENABLE},        {0, 2, 4, RS_ZFUNC},
    {0, 7, 1, RS_TWOSIDEDSTENCILMODE}, {0, 8, 8, RS_STENCILMASK},     {0, 16, 8, RS_STENCILWRITEMASK},
    {0, 24, 4, RS_STENCILFAIL},    {0, 28, 4, RS_STENCILPASS},        {1, 0, 4, RS_STENCILZFAIL},
    {1, 4, 4, RS_STENCILFUNC},     {1, 8, 4, RS_CCW_STENCILFAIL},     {1, 12, 4, RS_CCW_STENCILPASS},
    {1, 16, 4, RS_CCW_STENCILZFAIL}, {1, 20, 4, RS_CCW_STENCILFUNC},
};

constexpr Field kRasterizerFields[] = {
    {0, 0, 8, RS_FILLMODE},         {0, 8, 8, RS_CULLMODE},
    {0, 16, 1, RS_CLIPPING},        {0, 17, 1, RS_SCISSORTESTENABLE},
    {0, 18, 1, RS_MULTISAMPLEANTIALIAS}, {0, 19, 1, RS_ANTIALIASEDLINEENABLE},
    {1, 0, 32, RS_DEPTHBIAS},       {2, 0, 32, RS_SLOPESCALEDEPTHBIAS},
};

constexpr Field kSamplerFields[] = {
    {0, 0, 3, SAMP_ADDRESSU},   {0, 3, 3, SAMP_ADDRESSV},      {0, 6, 3, SAMP_ADDRESSW},
    {0, 9, 4, SAMP_MAGFILTER},  {0, 13, 4, SAMP_MINFILTER},    {0, 17, 4, SAMP_MIPFILTER},
    {0, 21, 5, SAMP_MAXANISOTROPY}, {0, 26, 4, SAMP_MAXMIPLEVEL}, {1, 0, 32, SAMP_BORDERCOLOR},
    {2, 0, 32, SAMP_MIPMAPLODBIAS},
};

u32 fieldOf(const u32* words, const Field& f) {
    const u32 v = words[f.word] >> f.shift;
    return f.bits == 32 ? v : v & ((1u << f.bits) - 1);
}

// Sets every field (no previous words) or the fields whose bits differ.
template <size_t N, class Set>
void applyFields(const Field (&fields)[N], const u32* words, const u32* previous, Set set) {
    for (const Field& f : fields) {
        const u32 v = fieldOf(words, f);
        if (previous == nullptr || fieldOf(previous, f) != v) set(f.state, v);
    }
}

// Clamps a rectangle into {0, 0, width, height} (or into `bound`); an
// inverted axis becomes 0..0.
void clampRect(const s32* in, const s32* bound, s32* out) {
    out[0] = in[0] < bound[0] ? bound[0] : in[0];
    out[1] = in[1] < bound[1] ? bound[1] : in[1];
    out[2] = in[2] > bound[2] ? bound[2] : in[2];
    out[3] = in[3] > bound[3] ? bound[3] : in[3];
    if (out[0] > out[2]) out[0] = out[2] = 0;
    if (out[1] > out[3]) out[1] = out[3] = 0;
}

} // namespace

void sRender::beginDeviceContext(Context& context) {
    std::memset(&context, 0, sizeof(context));
    context.mpDevice = mpDevice;
    context.mAlphaFunc = CMP_NEVER;
    Device* d = mpDevice;
    if (d == nullptr) return;
    d->setRenderState(RS_ALPHAFUNC, CMP_NEVER);
    d->setRenderState(RS_ALPHAREF, 0);
    d->setRenderState(RS_ALPHATESTENABLE, 0);
    d->setRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
    d->setRenderState(RS_STENCILENABLE, 0);
}

void sRender::resetDeviceBindings(Context& context) {
    Device* d = context.mpDevice;
    if (d == nullptr) return;
    for (u32 i = 1; i < 4; ++i)
        if (context.mpTarget[i] != nullptr) {
            d->setRenderTarget(i, nullptr);
            context.mpTarget[i] = nullptr;
        }
    if (context.mpDepthTarget != nullptr) {
        d->setDepthStencilSurface(nullptr);
        context.mpDepthTarget = nullptr;
    }
    if (context.mpIndexBuffer != nullptr) {
        d->setIndices(nullptr);
        context.mpIndexBuffer = nullptr;
    }
    for (u32 i = 0; i < 4; ++i)
        if (context.mStream[i].mpBuffer != nullptr) {
            d->setStreamSource(i, nullptr, 0, 0);
            context.mStream[i] = {};
        }
    if (context.mpVertexShader != nullptr) {
        d->setVertexShader(nullptr);
        context.mpVertexShader = nullptr;
    }
    if (context.mpPixelShader != nullptr) {
        d->setPixelShader(nullptr);
        context.mpPixelShader = nullptr;
    }
    for (u32 i = 0; i < PIXEL_STAGES + VERTEX_STAGES; ++i)
        if (context.mpTexture[i] != nullptr) {
            d->setTexture(i < PIXEL_STAGES ? i : VERTEXTEXTURESAMPLER0 + (i - PIXEL_STAGES), nullptr);
            context.mpTexture[i] = nullptr;
        }
    context.mpGeometry = nullptr;
    context.mpShaderBlock = nullptr;
    context.mpTargetBlock = nullptr;
}

void sRender::applyTargetSet(Context& context, const nDraw::TargetBlock* block) {
    if (block == nullptr || block == context.mpTargetBlock) return;
    Device* d = context.mpDevice;
    for (u32 i = 0; i < 4; ++i) {
        Surface* s = block->mpTarget[i] != nullptr ? static_cast<Surface*>(block->mpTarget[i]->mpHandle) : nullptr;
        if (s != context.mpTarget[i]) {
            context.mpTarget[i] = s;
            d->setRenderTarget(i, s);
            context.mViewportValid = false;
        }
    }
    Surface* depth =
        block->mpDepthTarget != nullptr ? static_cast<Surface*>(block->mpDepthTarget->mpHandle) : nullptr;
    if (depth != context.mpDepthTarget) {
        context.mpDepthTarget = depth;
        d->setDepthStencilSurface(depth);
        context.mViewportValid = false;
    }
    const bool half = (block->mFlags & 0x200) != 0;
    const s32 bound[4] = {0, 0, s32(block->mSize & 0xFFFF), s32(block->mSize >> 16)};
    s32 viewport[4];
    clampRect(half ? block->mHalfViewport : block->mViewport, bound, viewport);
    if (!context.mViewportValid || std::memcmp(viewport, context.mViewport, sizeof(viewport)) != 0) {
        std::memcpy(context.mViewport, viewport, sizeof(viewport));
        context.mViewportValid = true;
        Viewport vp;
        vp.x = u32(viewport[0]);
        vp.y = u32(viewport[1]);
        vp.width = u32(viewport[2] - viewport[0]);
        vp.height = u32(viewport[3] - viewport[1]);
        vp.minZ = 0.f;
        vp.maxZ = 1.f;
        d->setViewport(&vp);
    }
    s32 scissor[4];
    clampRect(half ? block->mHalfScissor : block->mScissor, context.mViewport, scissor);
    if (!context.mScissorValid || std::memcmp(scissor, context.mScissor, sizeof(scissor)) != 0) {
        std::memcpy(context.mScissor, scissor, sizeof(scissor));
        context.mScissorValid = true;
        const plat::Rect r{scissor[0], scissor[1], scissor[2], scissor[3]};
        d->setScissorRect(&r);
    }
    context.mpTargetBlock = block;
}

void sRender::applyBlendState(Context& context, const nDraw::BlendState* state, const nDraw::BlendState* previous) {
    if (state == nullptr) return;
    Device* d = context.mpDevice;
    const u32* prev = previous != nullptr ? previous->mPacked : nullptr;
    applyFields(kBlendFields, state->mPacked, prev, [d](u32 s, u32 v) { d->setRenderState(RenderState(s), v); });
}

void sRender::applyDepthStencilState(Context& context, const nDraw::DepthStencilState* state,
                                     const nDraw::DepthStencilState* previous) {
    if (state == nullptr) return;
    Device* d = context.mpDevice;
    const u32* prev = previous != nullptr ? previous->mPacked : nullptr;
    applyFields(kDepthStencilFields, state->mPacked, prev,
                [d](u32 s, u32 v) { d->setRenderState(RenderState(s), v); });
    auto stencil = [](const u32* w) { return (w[0] & 1) != 0 && (w[0] & 0x40) != 0 ? 1u : 0u; };
    if (prev == nullptr || stencil(prev) != stencil(state->mPacked))
        d->setRenderState(RS_STENCILENABLE, stencil(state->mPacked));
}

void sRender::applyRasterizerState(Context& context, const u32* words, const u32* previous) {
    if (words == nullptr) return;
    Device* d = context.mpDevice;
    applyFields(kRasterizerFields, words, previous, [d](u32 s, u32 v) { d->setRenderState(RenderState(s), v); });
}

void sRender::applySamplerState(Context& context, u32 sampler, const nDraw::SamplerState* state,
                                const nDraw::SamplerState* previous) {
    if (state == nullptr) return;
    Device* d = context.mpDevice;
    const u32* prev = previous != nullptr ? previous->mPacked : nullptr;
    applyFields(kSamplerFields, state->mPacked, prev,
                [d, sampler](u32 s, u32 v) { d->setSamplerState(sampler, SamplerState(s), v); });
}
