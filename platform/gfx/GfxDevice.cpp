#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxFrontEnd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/ShaderCode.h"

namespace plat::gfx {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// Render states with their documented defaults (ZENABLE follows the automatic depth buffer).
struct StateDefault {
    RenderState state;
    u32 value;
};

u32 fbits(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

const StateDefault kRenderStateDefaults[] = {
    {RS_ZENABLE, ZB_FALSE}, {RS_FILLMODE, FILL_SOLID}, {RS_SHADEMODE, 2}, {RS_ZWRITEENABLE, 1},
    {RS_ALPHATESTENABLE, 0}, {RS_LASTPIXEL, 1}, {RS_SRCBLEND, BLEND_ONE}, {RS_DESTBLEND, BLEND_ZERO},
    {RS_CULLMODE, CULL_CCW}, {RS_ZFUNC, CMP_LESSEQUAL}, {RS_ALPHAREF, 0}, {RS_ALPHAFUNC, CMP_ALWAYS},
    {RS_DITHERENABLE, 0}, {RS_ALPHABLENDENABLE, 0}, {RS_FOGENABLE, 0}, {RS_SPECULARENABLE, 0}, {RS_FOGCOLOR, 0},
    {RS_FOGTABLEMODE, 0}, {RS_FOGSTART, fbits(0.0f)}, {RS_FOGEND, fbits(1.0f)}, {RS_FOGDENSITY, fbits(1.0f)},
    {RS_RANGEFOGENABLE, 0}, {RS_STENCILENABLE, 0}, {RS_STENCILFAIL, STENCILOP_KEEP},
    {RS_STENCILZFAIL, STENCILOP_KEEP}, {RS_STENCILPASS, STENCILOP_KEEP}, {RS_STENCILFUNC, CMP_ALWAYS},
    {RS_STENCILREF, 0}, {RS_STENCILMASK, 0xFFFFFFFFu}, {RS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {RS_TEXTUREFACTOR, 0xFFFFFFFFu}, {RS_WRAP0, 0}, {RS_WRAP1, 0}, {RS_WRAP2, 0}, {RS_WRAP3, 0}, {RS_WRAP4, 0},
    {RS_WRAP5, 0}, {RS_WRAP6, 0}, {RS_WRAP7, 0}, {RS_CLIPPING, 1}, {RS_LIGHTING, 1}, {RS_AMBIENT, 0},
    {RS_FOGVERTEXMODE, 0}, {RS_COLORVERTEX, 1}, {RS_LOCALVIEWER, 1}, {RS_NORMALIZENORMALS, 0},
    {RS_DIFFUSEMATERIALSOURCE, 1}, {RS_SPECULARMATERIALSOURCE, 2}, {RS_AMBIENTMATERIALSOURCE, 0},
    {RS_EMISSIVEMATERIALSOURCE, 0}, {RS_VERTEXBLEND, 0}, {RS_CLIPPLANEENABLE, 0}, {RS_POINTSIZE, fbits(1.0f)},
    {RS_POINTSIZE_MIN, fbits(1.0f)}, {RS_POINTSPRITEENABLE, 0}, {RS_POINTSCALEENABLE, 0},
    {RS_POINTSCALE_A, fbits(1.0f)}, {RS_POINTSCALE_B, fbits(0.0f)}, {RS_POINTSCALE_C, fbits(0.0f)},
    {RS_MULTISAMPLEANTIALIAS, 1}, {RS_MULTISAMPLEMASK, 0xFFFFFFFFu}, {RS_PATCHEDGESTYLE, 0},
    {RS_DEBUGMONITORTOKEN, 0}, {RS_POINTSIZE_MAX, fbits(64.0f)}, {RS_INDEXEDVERTEXBLENDENABLE, 0},
    {RS_COLORWRITEENABLE, 0xF}, {RS_TWEENFACTOR, fbits(0.0f)}, {RS_BLENDOP, BLENDOP_ADD}, {RS_POSITIONDEGREE, 3},
    {RS_NORMALDEGREE, 1}, {RS_SCISSORTESTENABLE, 0}, {RS_SLOPESCALEDEPTHBIAS, 0}, {RS_ANTIALIASEDLINEENABLE, 0},
    {RS_MINTESSELLATIONLEVEL, fbits(1.0f)}, {RS_MAXTESSELLATIONLEVEL, fbits(1.0f)}, {RS_ADAPTIVETESS_X, 0},
    {RS_ADAPTIVETESS_Y, 0}, {RS_ADAPTIVETESS_Z, fbits(1.0f)}, {RS_ADAPTIVETESS_W, 0},
    {RS_ENABLEADAPTIVETESSELLATION, 0}, {RS_TWOSIDEDSTENCILMODE, 0}, {RS_CCW_STENCILFAIL, STENCILOP_KEEP},
    {RS_CCW_STENCILZFAIL, STENCILOP_KEEP}, {RS_CCW_STENCILPASS, STENCILOP_KEEP}, {RS_CCW_STENCILFUNC, CMP_ALWAYS},
    {RS_COLORWRITEENABLE1, 0xF}, {RS_COLORWRITEENABLE2, 0xF}, {RS_COLORWRITEENABLE3, 0xF},
    {RS_BLENDFACTOR, 0xFFFFFFFFu}, {RS_SRGBWRITEENABLE, 0}, {RS_DEPTHBIAS, 0}, {RS_WRAP8, 0}, {RS_WRAP9, 0},
    {RS_WRAP10, 0}, {RS_WRAP11, 0}, {RS_WRAP12, 0}, {RS_WRAP13, 0}, {RS_WRAP14, 0}, {RS_WRAP15, 0},
    {RS_SEPARATEALPHABLENDENABLE, 0}, {RS_SRCBLENDALPHA, BLEND_ONE}, {RS_DESTBLENDALPHA, BLEND_ZERO},
    {RS_BLENDOPALPHA, BLENDOP_ADD},
};

struct KnownStates {
    bool known[kRenderStateBound] = {};
    KnownStates() {
        for (const StateDefault& d : kRenderStateDefaults) known[d.state] = true;
    }
};
const KnownStates kKnownStates;

const u32 kSamplerDefaults[kSamplerStateBound] = {
    0, TADDRESS_WRAP, TADDRESS_WRAP, TADDRESS_WRAP, 0, TEXF_POINT, TEXF_POINT, TEXF_NONE, 0, 0, 1, 0, 0, 0};

// Slot of a texture or sampler stage; kSamplerSlots when there is none.
u32 samplerSlot(u32 stage) {
    if (stage < kPixelSamplerCount) return stage;
    if (stage >= DMAPSAMPLER && stage < VERTEXTEXTURESAMPLER0 + kVertexSamplerCount)
        return kPixelSamplerCount + (stage - DMAPSAMPLER);
    return kSamplerSlots;
}

u32 fullLevels(u32 w, u32 h, u32 d = 1) {
    u32 m = std::max({w, h, d}), n = 1;
    while (m > 1) m >>= 1, ++n;
    return n;
}

u32 vertexCount(PrimitiveType type, u32 primitives) {
    switch (type) {
    case PT_POINTLIST: return primitives;
    case PT_LINELIST: return primitives * 2;
    case PT_LINESTRIP: return primitives + 1;
    case PT_TRIANGLELIST: return primitives * 3;
    case PT_TRIANGLESTRIP: case PT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

bool inside(const Rect& r, u32 w, u32 h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= s32(w) &&
           r.bottom <= s32(h);
}

Rect intersect(const Rect& a, const Rect& b) {
    Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

Result outOfMemory(Pool pool) { return pool == POOL_DEFAULT ? ERR_OUTOFVIDEOMEMORY : ERR_OUTOFMEMORY; }

bool isBackBufferFormat(Format f) { return f == FMT_A8R8G8B8 || f == FMT_X8R8G8B8; }

} // namespace

// --- life cycle ----------------------------------------------------------------------------

DeviceImpl::DeviceImpl(std::shared_ptr<LayerState> layer, u32 behaviour, WindowHandle focus)
    : mLayer(std::move(layer)), mBackend(mLayer->backend), mBehaviour(behaviour), mFocus(focus) {
    mLog.setEnabled(mLayer->config.logEnabled, mLayer->config.logCap);
    std::memset(&mGamma, 0, sizeof mGamma);
    for (u32 i = 0; i < 256; ++i) mGamma.red[i] = mGamma.green[i] = mGamma.blue[i] = u16(i * 257);
}

DeviceImpl::~DeviceImpl() = default;

void DeviceImpl::noteCreated(ObjectCore* object) {
    mObjects.insert(object);
    if (!object->mContainer && !object->mImplicit) ++mLive[size_t(object->mKind)][object->mPool];
}

void DeviceImpl::noteDestroyed(ObjectCore* object) {
    if (mObjects.erase(object) && !object->mContainer && !object->mImplicit)
        --mLive[size_t(object->mKind)][object->mPool];
}

Result DeviceImpl::takeInjectedFailure(ObjectKind kind) {
    Result r = mLayer->config.failNext[size_t(kind)];
    mLayer->config.failNext[size_t(kind)] = 0;
    return r;
}

Result DeviceImpl::checkPresentParameters(const PresentParameters& p, bool additional, const char** note) {
    const HeadlessConfig& c = mLayer->config;
    WindowHandle window = p.deviceWindow ? p.deviceWindow : mFocus;
    Rect client;
    if (!window || !isWindow(window)) *note = "no device window";
    else if (p.backBufferCount > 3) *note = "more than three back buffers";
    else if (p.swapEffect < SWAPEFFECT_DISCARD || p.swapEffect > SWAPEFFECT_COPY) *note = "unknown swap effect";
    else if (p.swapEffect == SWAPEFFECT_COPY && p.backBufferCount > 1) *note = "copy swap effect with several back buffers";
    else if (p.multiSampleType != MULTISAMPLE_NONE && p.swapEffect != SWAPEFFECT_DISCARD)
        *note = "multisampled back buffer without the discard swap effect";
    else if (p.enableAutoDepthStencil && !formatInfo(p.autoDepthStencilFormat).depth)
        *note = "automatic depth buffer without a depth format";
    else if (p.windowed) {
        if (p.fullScreenRefreshRate != 0) *note = "windowed presentation with a refresh rate";
        else if (p.backBufferFormat != FMT_UNKNOWN && !isBackBufferFormat(p.backBufferFormat))
            *note = "back-buffer format is not a display format";
        else if ((p.backBufferWidth == 0 || p.backBufferHeight == 0) &&
                 (!getClientRect(window, client) || client.width() <= 0 || client.height() <= 0))
            *note = "no back-buffer size and an empty window";
        else if (p.presentationInterval != PRESENT_INTERVAL_DEFAULT && p.presentationInterval != PRESENT_INTERVAL_ONE &&
                 p.presentationInterval != PRESENT_INTERVAL_IMMEDIATE)
            *note = "windowed presentation interval other than default, one or immediate";
    } else {
        bool modeFound = false;
        for (const DisplayMode& m : c.modes)
            modeFound |= m.width == p.backBufferWidth && m.height == p.backBufferHeight &&
                         m.refreshRate == p.fullScreenRefreshRate;
        u32 interval = p.presentationInterval;
        if (additional) *note = "additional swap chains are windowed";
        else if (!isBackBufferFormat(p.backBufferFormat)) *note = "full-screen back-buffer format is not a display format";
        else if (!modeFound) *note = "full-screen size and refresh rate are not a display mode";
        else if (interval != PRESENT_INTERVAL_DEFAULT && (interval & (interval - 1)))
            *note = "several presentation intervals";
        else if (interval != PRESENT_INTERVAL_DEFAULT && !(c.caps.presentationIntervals & interval))
            *note = "presentation interval not in the capabilities";
    }
    if (!*note && p.multiSampleType != MULTISAMPLE_NONE) {
        u32 levels = 0;
        Format f = p.backBufferFormat == FMT_UNKNOWN ? c.currentMode.format : p.backBufferFormat;
        if (!multisampleQuality(c, f, p.windowed, p.multiSampleType, &levels) || p.multiSampleQuality >= levels)
            *note = "multisample type or quality not supported";
    }
    return *note ? ERR_INVALIDCALL : RES_OK;
}

SwapChainImpl* DeviceImpl::makeSwapChain(const PresentParameters& given, bool implicit) {
    PresentParameters p = given;
    if (!p.deviceWindow) p.deviceWindow = mFocus;
    if (p.backBufferCount == 0) p.backBufferCount = 1;
    if (p.backBufferFormat == FMT_UNKNOWN) p.backBufferFormat = mLayer->config.currentMode.format;
    if (p.backBufferWidth == 0 || p.backBufferHeight == 0) {
        Rect client;
        getClientRect(p.deviceWindow, client);
        if (p.backBufferWidth == 0) p.backBufferWidth = u32(client.width());
        if (p.backBufferHeight == 0) p.backBufferHeight = u32(client.height());
    }
    auto* chain = new SwapChainImpl(this);
    chain->mParams = p;
    chain->mImplicit = implicit;
    if (implicit) chain->mBinds = 1;
    else chain->mRefs = 1;
    noteCreated(chain);
    u32 samples = p.multiSampleType < 2 ? 1 : u32(p.multiSampleType);
    for (u32 i = 0; i < p.backBufferCount; ++i) {
        SurfaceDesc d;
        d.format = p.backBufferFormat;
        d.usage = USAGE_RENDERTARGET;
        d.pool = POOL_DEFAULT;
        d.multiSampleType = p.multiSampleType;
        d.multiSampleQuality = p.multiSampleQuality;
        d.width = p.backBufferWidth;
        d.height = p.backBufferHeight;
        Memory* m = mBackend->allocate({d.format, d.width, d.height, 1, samples, true});
        if (!m) {
            delete chain;
            return nullptr;
        }
        auto* s = new SurfaceImpl(this, ObjectKind::RenderTarget, d, m, p.flags & PRESENTFLAG_LOCKABLE_BACKBUFFER, chain);
        noteCreated(s);
        chain->mBackBuffers.push_back(s);
    }
    return chain;
}

Result DeviceImpl::init(PresentParameters* params) {
    Guard g(mLock);
    const char* note = nullptr;
    if (failed(checkPresentParameters(*params, false, &note))) return log(Call::CreateDevice, ERR_INVALIDCALL, this, {}, note);
    mImplicit = makeSwapChain(*params, true);
    if (!mImplicit) return ERR_OUTOFVIDEOMEMORY;
    mParams = mImplicit->mParams;
    *params = mParams;
    resetStateLocked();
    return RES_OK;
}

u32 DeviceImpl::addRef() {
    Guard g(mLock);
    return ++mRefs;
}

u32 DeviceImpl::release() {
    std::shared_ptr<DeviceImpl> keep; // the device may go once the lock is left
    Guard g(mLock);
    if (mRefs == 0) return 0;
    u32 n = --mRefs;
    if (n > 0) return n;
    std::vector<std::string> report;
    for (ObjectCore* o : mObjects) {
        if (o->mRefs == 0) continue;
        char line[96];
        std::snprintf(line, sizeof line, "%s pool %u refs %u", objectKindName(o->mKind), unsigned(o->mPool),
                      unsigned(o->mRefs));
        report.emplace_back(line);
    }
    std::sort(report.begin(), report.end());
    log(Call::ReleaseDevice, RES_OK, this, {report.size()}, report.empty() ? nullptr : "objects alive at device release");
    {
        std::lock_guard<std::mutex> lg(mLayer->mutex);
        mLayer->leakReport = report;
    }
    unbindAllLocked();
    if (SwapChainImpl* chain = mImplicit) {
        mImplicit = nullptr;
        chain->unbindLocked();
    }
    keep = std::move(mSelf);
    return 0;
}

Result DeviceImpl::testCooperativeLevel() {
    Guard g(mLock);
    Result r = mState == State::Usable ? RES_OK : mState == State::Lost ? ERR_DEVICELOST : ERR_DEVICENOTRESET;
    return log(Call::TestCooperativeLevel, r, this, {});
}

u32 DeviceImpl::getAvailableTextureMem() {
    Guard g(mLock);
    return mLayer->config.availableTextureMemory;
}

Result DeviceImpl::getDeviceCaps(Caps* caps) {
    Guard g(mLock);
    if (!caps) return ERR_INVALIDCALL;
    *caps = mLayer->config.caps;
    return RES_OK;
}

void DeviceImpl::unbindAllLocked() {
    auto drop = [](auto*& slot) {
        if (slot) slot->unbindLocked();
        slot = nullptr;
    };
    for (u32 i = 0; i < kSamplerSlots; ++i) {
        if (mTextures[i]) mTextures[i]->unbindLocked();
        mTextures[i] = nullptr;
        mTextureInterfaces[i] = nullptr;
    }
    for (SurfaceImpl*& t : mTargets) drop(t);
    drop(mDepth);
    drop(mDeclaration);
    drop(mVertexShader);
    drop(mPixelShader);
    for (Stream& s : mStreams) {
        drop(s.buffer);
        s = Stream{};
    }
    drop(mIndices);
}

void DeviceImpl::resetStateLocked() {
    for (const StateDefault& d : kRenderStateDefaults) mRenderStates[d.state] = d.value;
    mRenderStates[RS_ZENABLE] = mParams.enableAutoDepthStencil ? ZB_TRUE : ZB_FALSE;
    for (auto& slot : mSamplerStates) std::memcpy(slot, kSamplerDefaults, sizeof kSamplerDefaults);
    for (u32 i = 0; i <= kVertexSamplerCount; ++i) mSamplerStates[kPixelSamplerCount + i][SAMP_DMAPOFFSET] = 256;
    std::memset(mVsFloat, 0, sizeof mVsFloat);
    std::memset(mVsInt, 0, sizeof mVsInt);
    std::memset(mVsBool, 0, sizeof mVsBool);
    std::memset(mPsFloat, 0, sizeof mPsFloat);
    std::memset(mPsInt, 0, sizeof mPsInt);
    std::memset(mPsBool, 0, sizeof mPsBool);
    SurfaceImpl* back = mImplicit->mBackBuffers[0];
    back->bindLocked();
    mTargets[0] = back;
    if (mParams.enableAutoDepthStencil) {
        SurfaceDesc d;
        d.format = mParams.autoDepthStencilFormat;
        d.usage = USAGE_DEPTHSTENCIL;
        d.multiSampleType = mParams.multiSampleType;
        d.multiSampleQuality = mParams.multiSampleQuality;
        d.width = mParams.backBufferWidth;
        d.height = mParams.backBufferHeight;
        if (Memory* m = mBackend->allocate({d.format, d.width, d.height, 1, back->samples(), true})) {
            auto* depth = new SurfaceImpl(this, ObjectKind::DepthStencil, d, m, false, nullptr);
            depth->mImplicit = true;
            noteCreated(depth);
            depth->bindLocked();
            mDepth = depth;
        }
    }
    mViewport = {0, 0, back->mDesc.width, back->mDesc.height, 0.0f, 1.0f};
    mScissor = {0, 0, s32(back->mDesc.width), s32(back->mDesc.height)};
    mInScene = false;
}

Result DeviceImpl::reset(PresentParameters* params) {
    Guard g(mLock);
    if (!params) return log(Call::Reset, ERR_INVALIDCALL, this, {}, "no parameters");
    if (mState == State::Lost) return log(Call::Reset, ERR_DEVICELOST, this, {}, "the device is still lost");
    if (!mLayer->config.failResets.empty()) {
        const Result injected = mLayer->config.failResets.front();
        mLayer->config.failResets.erase(mLayer->config.failResets.begin());
        mState = injected == ERR_DEVICELOST ? State::Lost : State::NotReset;
        return log(Call::Reset, injected, this, {}, "injected reset failure");
    }
    for (ObjectCore* o : mObjects) {
        if (o->mRefs == 0 || o->mPool != POOL_DEFAULT) continue;
        switch (o->mKind) {
        case ObjectKind::VertexDeclaration: case ObjectKind::VertexShader: case ObjectKind::PixelShader:
        case ObjectKind::Query:
            continue;
        case ObjectKind::SwapChain:
            if (o->mImplicit) continue;
            break;
        default: break;
        }
        mState = State::NotReset;
        return log(Call::Reset, ERR_INVALIDCALL, this, {u64(o->mKind)}, "default-pool object alive at reset");
    }
    const char* note = nullptr;
    if (failed(checkPresentParameters(*params, false, &note))) {
        mState = State::NotReset;
        return log(Call::Reset, ERR_INVALIDCALL, this, {}, note);
    }
    unbindAllLocked();
    SwapChainImpl* old = mImplicit;
    mImplicit = makeSwapChain(*params, true);
    if (!mImplicit) {
        mImplicit = old;
        mState = State::NotReset;
        return log(Call::Reset, ERR_OUTOFVIDEOMEMORY, this, {}, "no memory for the back buffer");
    }
    old->unbindLocked();
    mParams = mImplicit->mParams;
    *params = mParams;
    resetStateLocked();
    mState = State::Usable;
    return log(Call::Reset, RES_OK, this, {mParams.backBufferWidth, mParams.backBufferHeight, mParams.windowed});
}

Result DeviceImpl::present(const Rect*, const Rect*, WindowHandle window, const void*) {
    Guard g(mLock);
    if (mInScene) return log(Call::Present, ERR_INVALIDCALL, this, {window}, "present inside a scene");
    if (lost()) return log(Call::Present, ERR_DEVICELOST, this, {window});
    ++mImplicit->mPresents;
    {
        std::lock_guard<std::mutex> lg(mLayer->mutex);
        ++mLayer->presents[window ? window : mParams.deviceWindow];
    }
    return log(Call::Present, RES_OK, this, {window});
}

Result DeviceImpl::getBackBuffer(u32 swapChain, u32 index, BackBufferType type, Surface** surface) {
    Guard g(mLock);
    if (swapChain != 0) return log(Call::GetBackBuffer, ERR_INVALIDCALL, this, {swapChain, index}, "no such swap chain");
    return mImplicit->getBackBuffer(index, type, surface);
}

Result DeviceImpl::getSwapChain(u32 index, SwapChain** swapChain) {
    Guard g(mLock);
    if (index != 0 || !swapChain) return log(Call::GetSwapChain, ERR_INVALIDCALL, this, {index}, "no such swap chain");
    mImplicit->addRefLocked();
    *swapChain = mImplicit;
    return log(Call::GetSwapChain, RES_OK, this, {index});
}

Result DeviceImpl::createAdditionalSwapChain(PresentParameters* params, SwapChain** swapChain) {
    Guard g(mLock);
    const char* note = nullptr;
    if (!params || !swapChain) note = "no parameters or no result pointer";
    if (note) return log(Call::CreateAdditionalSwapChain, ERR_INVALIDCALL, this, {}, note);
    if (Result r = takeInjectedFailure(ObjectKind::SwapChain))
        return log(Call::CreateAdditionalSwapChain, r, this, {}, "injected failure");
    if (failed(checkPresentParameters(*params, true, &note)))
        return log(Call::CreateAdditionalSwapChain, ERR_INVALIDCALL, this, {}, note);
    SwapChainImpl* chain = makeSwapChain(*params, false);
    if (!chain) return log(Call::CreateAdditionalSwapChain, ERR_OUTOFVIDEOMEMORY, this, {}, "no memory");
    *params = chain->mParams;
    *swapChain = chain;
    return log(Call::CreateAdditionalSwapChain, RES_OK, this, {params->backBufferWidth, params->backBufferHeight});
}

void DeviceImpl::setGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) {
    Guard g(mLock);
    if (swapChain != 0 || !ramp) {
        log(Call::SetGammaRamp, ERR_INVALIDCALL, this, {swapChain, flags}, "no such swap chain or no ramp");
        return;
    }
    mGamma = *ramp;
    log(Call::SetGammaRamp, RES_OK, this, {swapChain, flags, ramp->red[128], ramp->red[255]});
}

void DeviceImpl::getGammaRamp(u32, GammaRamp* ramp) {
    Guard g(mLock);
    if (ramp) *ramp = mGamma;
}

// --- object creation ---------------------------------------------------------------------------------

SurfaceImpl* DeviceImpl::newLevelSurface(ObjectKind kind, Format format, u32 usage, Pool pool, u32 width, u32 height,
                                         ObjectCore* texture) {
    SurfaceDesc d;
    d.format = format;
    d.usage = usage;
    d.pool = pool;
    d.width = std::max(1u, width);
    d.height = std::max(1u, height);
    Memory* m = mBackend->allocate({format, d.width, d.height, 1, 1, true});
    if (!m) return nullptr;
    auto* s = new SurfaceImpl(this, kind, d, m, true, texture);
    s->mContainerUsage = usage;
    noteCreated(s);
    return s;
}

Result DeviceImpl::createTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                                 Texture** texture) {
    Guard g(mLock);
    const HeadlessConfig& c = mLayer->config;
    const char* note = nullptr;
    u32 full = fullLevels(width, height);
    bool autogen = usage & USAGE_AUTOGENMIPMAP;
    if (!texture) note = "no result pointer";
    else if (width == 0 || height == 0 || width > c.caps.maxTextureWidth || height > c.caps.maxTextureHeight)
        note = "texture size out of range";
    else if (pool > POOL_SCRATCH) note = "unknown pool";
    else if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != POOL_DEFAULT)
        note = "target textures live in the default pool";
    else if ((usage & USAGE_RENDERTARGET) && (usage & USAGE_DEPTHSTENCIL)) note = "target and depth usage together";
    else if ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED) note = "dynamic textures cannot be managed";
    else if (autogen && (levels > 1 || pool == POOL_SYSTEMMEM)) note = "automatic mipmaps need levels 0 or 1 outside system memory";
    else if (levels > full) note = "more levels than the size allows";
    else if (failed(checkFormatSupport(c, usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL), RTYPE_TEXTURE, format)))
        note = "format not supported for this texture usage";
    if (note) return log(Call::CreateTexture, ERR_INVALIDCALL, this, {width, height, levels, usage, format, pool}, note);
    if (Result r = takeInjectedFailure(ObjectKind::Texture))
        return log(Call::CreateTexture, r, this, {width, height, levels, usage, format, pool}, "injected failure");
    u32 count = autogen ? 1 : levels == 0 ? full : levels;
    auto* t = new TextureImpl(this, pool);
    t->mRefs = 1;
    noteCreated(t);
    ObjectKind levelKind = (usage & USAGE_RENDERTARGET) ? ObjectKind::RenderTarget
                           : (usage & USAGE_DEPTHSTENCIL) ? ObjectKind::DepthStencil
                                                          : ObjectKind::OffscreenSurface;
    for (u32 i = 0; i < count; ++i) {
        SurfaceImpl* s = newLevelSurface(levelKind, format, usage, pool, width >> i, height >> i, t);
        if (!s) {
            delete t;
            return log(Call::CreateTexture, outOfMemory(pool), this, {width, height, levels, usage, format, pool}, "no memory");
        }
        t->mLevels.push_back(s);
    }
    *texture = t;
    return log(Call::CreateTexture, RES_OK, this, {width, height, levels, usage, format, pool});
}

Result DeviceImpl::createCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Pool pool, CubeTexture** texture) {
    Guard g(mLock);
    const HeadlessConfig& c = mLayer->config;
    const char* note = nullptr;
    u32 full = fullLevels(edge, edge);
    bool autogen = usage & USAGE_AUTOGENMIPMAP;
    if (!texture) note = "no result pointer";
    else if (edge == 0 || edge > c.caps.maxTextureWidth) note = "texture size out of range";
    else if (pool > POOL_SCRATCH) note = "unknown pool";
    else if ((usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL)) && pool != POOL_DEFAULT)
        note = "target textures live in the default pool";
    else if ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED) note = "dynamic textures cannot be managed";
    else if (autogen && (levels > 1 || pool == POOL_SYSTEMMEM)) note = "automatic mipmaps need levels 0 or 1 outside system memory";
    else if (levels > full) note = "more levels than the size allows";
    else if (failed(checkFormatSupport(c, usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL), RTYPE_CUBETEXTURE, format)))
        note = "format not supported for this texture usage";
    if (note) return log(Call::CreateCubeTexture, ERR_INVALIDCALL, this, {edge, levels, usage, format, pool}, note);
    if (Result r = takeInjectedFailure(ObjectKind::CubeTexture))
        return log(Call::CreateCubeTexture, r, this, {edge, levels, usage, format, pool}, "injected failure");
    u32 count = autogen ? 1 : levels == 0 ? full : levels;
    auto* t = new CubeTextureImpl(this, pool);
    t->mRefs = 1;
    t->mLevelCount = count;
    noteCreated(t);
    const ObjectKind faceKind = (usage & USAGE_RENDERTARGET) ? ObjectKind::RenderTarget : ObjectKind::OffscreenSurface;
    for (u32 i = 0; i < count; ++i) {
        for (u32 f = 0; f < 6; ++f) {
            SurfaceImpl* s = newLevelSurface(faceKind, format, usage, pool, edge >> i, edge >> i, t);
            if (!s) {
                delete t;
                return log(Call::CreateCubeTexture, outOfMemory(pool), this, {edge, levels, usage, format, pool}, "no memory");
            }
            t->mFaces.push_back(s);
        }
    }
    *texture = t;
    return log(Call::CreateCubeTexture, RES_OK, this, {edge, levels, usage, format, pool});
}

Result DeviceImpl::createVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format, Pool pool,
                                       VolumeTexture** texture) {
    Guard g(mLock);
    const HeadlessConfig& c = mLayer->config;
    const char* note = nullptr;
    u32 full = fullLevels(width, height, depth);
    u32 extent = c.caps.maxVolumeExtent;
    if (!texture) note = "no result pointer";
    else if (!width || !height || !depth || width > extent || height > extent || depth > extent)
        note = "texture size out of range";
    else if (pool > POOL_SCRATCH) note = "unknown pool";
    else if (usage & (USAGE_RENDERTARGET | USAGE_DEPTHSTENCIL | USAGE_AUTOGENMIPMAP))
        note = "volume textures are neither targets nor mipmapped automatically";
    else if ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED) note = "dynamic textures cannot be managed";
    else if (levels > full) note = "more levels than the size allows";
    else if (failed(checkFormatSupport(c, 0, RTYPE_VOLUMETEXTURE, format))) note = "format not supported for volume textures";
    if (note) return log(Call::CreateVolumeTexture, ERR_INVALIDCALL, this, {width, height, depth, levels, format, pool}, note);
    if (Result r = takeInjectedFailure(ObjectKind::VolumeTexture))
        return log(Call::CreateVolumeTexture, r, this, {width, height, depth, levels, format, pool}, "injected failure");
    auto* t = new VolumeTextureImpl(this, pool);
    t->mRefs = 1;
    noteCreated(t);
    u32 count = levels == 0 ? full : levels;
    for (u32 i = 0; i < count; ++i) {
        VolumeTextureImpl::Level l;
        l.desc.format = format;
        l.desc.usage = usage;
        l.desc.pool = pool;
        l.desc.width = std::max(1u, width >> i);
        l.desc.height = std::max(1u, height >> i);
        l.desc.depth = std::max(1u, depth >> i);
        l.memory = mBackend->allocate({format, l.desc.width, l.desc.height, l.desc.depth, 1, true});
        if (!l.memory) {
            delete t;
            return log(Call::CreateVolumeTexture, outOfMemory(pool), this, {width, height, depth, levels, format, pool}, "no memory");
        }
        t->mLevels.push_back(l);
    }
    *texture = t;
    return log(Call::CreateVolumeTexture, RES_OK, this, {width, height, depth, levels, format, pool});
}

namespace {
constexpr u32 kBufferUsages = USAGE_WRITEONLY | USAGE_DYNAMIC | USAGE_SOFTWAREPROCESSING | USAGE_DONOTCLIP |
                              USAGE_POINTS | USAGE_RTPATCHES | USAGE_NPATCHES;

// The usage and pool checks every buffer passes; null when they hold.
const char* bufferUsageNote(u32 usage, Pool pool) {
    if (pool > POOL_SCRATCH) return "unknown pool";
    if (usage & ~kBufferUsages) return "usage not allowed for buffers";
    if ((usage & USAGE_DYNAMIC) && pool == POOL_MANAGED) return "dynamic buffers cannot be managed";
    return nullptr;
}
} // namespace

template <class Impl, class Buffer>
Result DeviceImpl::createBuffer(Call call, ObjectKind kind, const char* note, std::initializer_list<u64> args,
                                const BufferDesc& desc, Buffer** buffer) {
    if (note) return log(call, ERR_INVALIDCALL, this, args, note);
    if (Result r = takeInjectedFailure(kind)) return log(call, r, this, args, "injected failure");
    Memory* m = mBackend->allocate({desc.format, desc.size, 1, 1, 1, false});
    if (!m) return log(call, outOfMemory(desc.pool), this, args, "no memory");
    auto* b = new Impl(this, desc.pool);
    b->mRefs = 1;
    b->mDesc = desc;
    b->mMemory = m;
    noteCreated(b);
    *buffer = b;
    return log(call, RES_OK, this, args);
}

Result DeviceImpl::createVertexBuffer(u32 length, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer) {
    Guard g(mLock);
    const char* note = nullptr;
    if (!buffer) note = "no result pointer";
    else if (length == 0) note = "empty buffer";
    else note = bufferUsageNote(usage, pool);
    return createBuffer<VertexBufferImpl>(Call::CreateVertexBuffer, ObjectKind::VertexBuffer, note,
                                          {length, usage, fvf, pool},
                                          {FMT_VERTEXDATA, RTYPE_VERTEXBUFFER, usage, pool, length}, buffer);
}

Result DeviceImpl::createIndexBuffer(u32 length, u32 usage, Format format, Pool pool, IndexBuffer** buffer) {
    Guard g(mLock);
    const char* note = nullptr;
    u32 indexSize = format == FMT_INDEX16 ? 2 : 4;
    if (!buffer) note = "no result pointer";
    else if (format != FMT_INDEX16 && format != FMT_INDEX32) note = "index format is neither 16 nor 32 bits";
    else if (length < indexSize) note = "buffer smaller than one index";
    else note = bufferUsageNote(usage, pool);
    return createBuffer<IndexBufferImpl>(Call::CreateIndexBuffer, ObjectKind::IndexBuffer, note,
                                         {length, usage, format, pool},
                                         {format, RTYPE_INDEXBUFFER, usage, pool, length}, buffer);
}

Result DeviceImpl::createSurfaceObject(Call call, ObjectKind kind, const SurfaceDesc& d, bool lockable, Surface** surface) {
    if (Result r = takeInjectedFailure(kind)) return log(call, r, this, {d.width, d.height, d.format}, "injected failure");
    u32 samples = d.multiSampleType < 2 ? 1 : u32(d.multiSampleType);
    Memory* m = mBackend->allocate({d.format, d.width, d.height, 1, samples, true});
    if (!m) return log(call, outOfMemory(d.pool), this, {d.width, d.height, d.format}, "no memory");
    auto* s = new SurfaceImpl(this, kind, d, m, lockable, nullptr);
    s->mRefs = 1;
    noteCreated(s);
    *surface = s;
    return log(call, RES_OK, this, {d.width, d.height, d.format, d.multiSampleType});
}

Result DeviceImpl::createRenderTarget(u32 width, u32 height, Format format, MultisampleType ms, u32 quality,
                                      bool lockable, Surface** surface) {
    Guard g(mLock);
    const HeadlessConfig& c = mLayer->config;
    const char* note = nullptr;
    u32 levels = 0;
    if (!surface) note = "no result pointer";
    else if (!width || !height || width > c.caps.maxTextureWidth || height > c.caps.maxTextureHeight)
        note = "surface size out of range";
    else if (failed(checkFormatSupport(c, USAGE_RENDERTARGET, RTYPE_SURFACE, format)))
        note = "format not supported as a render target";
    else if (!(multisampleQuality(c, format, true, ms, &levels) || multisampleQuality(c, format, false, ms, &levels)) ||
             quality >= levels)
        note = "multisample type or quality not supported";
    if (note) return log(Call::CreateRenderTarget, ERR_INVALIDCALL, this, {width, height, format, ms}, note);
    SurfaceDesc d{format, RTYPE_SURFACE, USAGE_RENDERTARGET, POOL_DEFAULT, ms, quality, width, height};
    return createSurfaceObject(Call::CreateRenderTarget, ObjectKind::RenderTarget, d, lockable, surface);
}

Result DeviceImpl::createDepthStencilSurface(u32 width, u32 height, Format format, MultisampleType ms, u32 quality,
                                             bool, Surface** surface) {
    Guard g(mLock);
    const HeadlessConfig& c = mLayer->config;
    const char* note = nullptr;
    u32 levels = 0;
    if (!surface) note = "no result pointer";
    else if (!width || !height || width > c.caps.maxTextureWidth || height > c.caps.maxTextureHeight)
        note = "surface size out of range";
    else if (!formatInfo(format).depth || failed(checkFormatSupport(c, USAGE_DEPTHSTENCIL, RTYPE_SURFACE, format)))
        note = "format not supported as a depth surface";
    else if (!(multisampleQuality(c, format, true, ms, &levels) || multisampleQuality(c, format, false, ms, &levels)) ||
             quality >= levels)
        note = "multisample type or quality not supported";
    if (note) return log(Call::CreateDepthStencilSurface, ERR_INVALIDCALL, this, {width, height, format, ms}, note);
    SurfaceDesc d{format, RTYPE_SURFACE, USAGE_DEPTHSTENCIL, POOL_DEFAULT, ms, quality, width, height};
    return createSurfaceObject(Call::CreateDepthStencilSurface, ObjectKind::DepthStencil, d, false, surface);
}

Result DeviceImpl::createOffscreenPlainSurface(u32 width, u32 height, Format format, Pool pool, Surface** surface) {
    Guard g(mLock);
    const HeadlessConfig& c = mLayer->config;
    const char* note = nullptr;
    if (!surface) note = "no result pointer";
    else if (!width || !height || width > c.caps.maxTextureWidth || height > c.caps.maxTextureHeight)
        note = "surface size out of range";
    else if (pool == POOL_MANAGED || pool > POOL_SCRATCH) note = "plain surfaces are not managed";
    else if (!formatInfo(format).known || formatInfo(format).depth) note = "format not usable for a plain surface";
    if (note) return log(Call::CreateOffscreenPlainSurface, ERR_INVALIDCALL, this, {width, height, format, pool}, note);
    SurfaceDesc d{format, RTYPE_SURFACE, 0, pool, MULTISAMPLE_NONE, 0, width, height};
    return createSurfaceObject(Call::CreateOffscreenPlainSurface, ObjectKind::OffscreenSurface, d, true, surface);
}

Result DeviceImpl::createVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) {
    Guard g(mLock);
    const char* note = nullptr;
    std::vector<VertexElement> list;
    if (!elements || !declaration) note = "no elements or no result pointer";
    for (u32 i = 0; !note; ++i) {
        if (i > kMaxDeclElements) {
            note = "no end element";
            break;
        }
        const VertexElement& e = elements[i];
        if (e == kDeclEnd) {
            list.push_back(e);
            break;
        }
        if (e.stream >= kStreamCount) note = "element stream out of range";
        else if (e.type >= DECLTYPE_UNUSED) note = "unknown element type";
        else if (e.method > DECLMETHOD_LOOKUPPRESAMPLED) note = "unknown element method";
        else if (e.usage > DECLUSAGE_SAMPLE) note = "unknown element usage";
        else if (e.offset % 4) note = "element offset not a multiple of 4";
        for (const VertexElement& p : list)
            if (!note && p.usage == e.usage && p.usageIndex == e.usageIndex) note = "usage and index given twice";
        list.push_back(e);
    }
    if (note) return log(Call::CreateVertexDeclaration, ERR_INVALIDCALL, this, {}, note);
    if (Result r = takeInjectedFailure(ObjectKind::VertexDeclaration))
        return log(Call::CreateVertexDeclaration, r, this, {}, "injected failure");
    auto* d = new DeclarationImpl(this);
    d->mRefs = 1;
    d->mElements = std::move(list);
    noteCreated(d);
    *declaration = d;
    return log(Call::CreateVertexDeclaration, RES_OK, this, {d->mElements.size() - 1});
}

Result DeviceImpl::createShader(Call call, bool pixel, const void* code, size_t length, void** out) {
    const char* note = nullptr;
    ShaderCodeInfo info{};
    const Caps& caps = mLayer->config.caps;
    if (!code || !out) note = "no byte code or no result pointer";
    else if (checkShaderCode(code, length, &info) != ShaderCodeError::None) note = "byte code refused";
    else if ((info.stage == ShaderStage::Pixel) != pixel) note = "byte code of the other shader stage";
    else {
        u32 model = (info.major << 8) | info.minor;
        u32 allowed = (pixel ? caps.pixelShaderVersion : caps.vertexShaderVersion) & 0xFFFFu;
        if (!pixel && (mBehaviour & CREATE_SOFTWARE_VERTEXPROCESSING)) allowed = 0x0300; // emulated up to 3.0
        if (model > allowed) note = "shader model above the capabilities";
    }
    if (note) return log(call, ERR_INVALIDCALL, this, {length}, note);
    if (Result r = takeInjectedFailure(pixel ? ObjectKind::PixelShader : ObjectKind::VertexShader))
        return log(call, r, this, {length}, "injected failure");
    const u8* bytes = static_cast<const u8*>(code);
    size_t keep = std::min(length, info.tokenCount * 4);
    if (pixel) {
        auto* s = new PixelShaderImpl(this);
        s->mRefs = 1;
        s->mCode.assign(bytes, bytes + keep);
        noteCreated(s);
        *out = static_cast<PixelShader*>(s);
    } else {
        auto* s = new VertexShaderImpl(this);
        s->mRefs = 1;
        s->mCode.assign(bytes, bytes + keep);
        noteCreated(s);
        *out = static_cast<VertexShader*>(s);
    }
    return log(call, RES_OK, this, {length, info.major, info.minor});
}

Result DeviceImpl::createVertexShader(const void* code, size_t length, VertexShader** shader) {
    Guard g(mLock);
    void* out = nullptr;
    Result r = createShader(Call::CreateVertexShader, false, code, length, shader ? &out : nullptr);
    if (succeeded(r)) *shader = static_cast<VertexShader*>(out);
    return r;
}

Result DeviceImpl::createPixelShader(const void* code, size_t length, PixelShader** shader) {
    Guard g(mLock);
    void* out = nullptr;
    Result r = createShader(Call::CreatePixelShader, true, code, length, shader ? &out : nullptr);
    if (succeeded(r)) *shader = static_cast<PixelShader*>(out);
    return r;
}

Result DeviceImpl::createQuery(QueryType type, Query** query) {
    Guard g(mLock);
    const auto& types = mLayer->config.queryTypes;
    if (std::find(types.begin(), types.end(), type) == types.end())
        return log(Call::CreateQuery, ERR_NOTAVAILABLE, this, {type}, "query type not supported");
    if (!query) return log(Call::CreateQuery, RES_OK, this, {type});
    if (Result r = takeInjectedFailure(ObjectKind::Query)) return log(Call::CreateQuery, r, this, {type}, "injected failure");
    auto* q = new QueryImpl(this, type);
    q->mRefs = 1;
    noteCreated(q);
    *query = q;
    return log(Call::CreateQuery, RES_OK, this, {type});
}

// --- copies -------------------------------------------------------------------------------------------------

Result DeviceImpl::stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) {
    Guard g(mLock);
    auto* s = static_cast<SurfaceImpl*>(source);
    auto* d = static_cast<SurfaceImpl*>(dest);
    const char* note = nullptr;
    Rect sr = sourceRect ? *sourceRect : Rect{0, 0, s ? s32(s->mDesc.width) : 0, s ? s32(s->mDesc.height) : 0};
    Rect dr = destRect ? *destRect : Rect{0, 0, d ? s32(d->mDesc.width) : 0, d ? s32(d->mDesc.height) : 0};
    if (!s || !d) note = "no source or no destination";
    else if (s == d) note = "source and destination are the same surface";
    else if (filter != TEXF_NONE && filter != TEXF_POINT) note = "only unfiltered copies";
    else if (s->mDesc.pool != POOL_DEFAULT || d->mDesc.pool != POOL_DEFAULT) note = "copies run between default-pool surfaces";
    else if (s->isDepth() || d->isDepth()) {
        if (!s->isDepth() || !d->isDepth()) note = "depth copies need two depth surfaces";
        else if (sourceRect || destRect) note = "depth copies take whole surfaces";
        else if (s->mDesc.width != d->mDesc.width || s->mDesc.height != d->mDesc.height ||
                 s->mDesc.format != d->mDesc.format || s->samples() != d->samples())
            note = "depth copies need the same size, format and samples";
        else if (mInScene) note = "depth copy inside a scene";
    } else {
        if (!d->isRenderTarget() && d->mContainer) note = "destination is neither a render target nor a plain surface";
        else if (d->samples() > 1) note = "destination is multisampled";
        else if (s->mDesc.format != d->mDesc.format) note = "source and destination formats differ";
        else if (!inside(sr, s->mDesc.width, s->mDesc.height)) note = "source rectangle outside the source";
        else if (!inside(dr, d->mDesc.width, d->mDesc.height)) note = "destination rectangle outside the destination";
        else if (formatInfo(s->mDesc.format).blockBytes) note = "copies of block formats";
    }
    if (note) return log(Call::StretchRect, ERR_INVALIDCALL, this, {u64(sr.width()), u64(sr.height()), filter}, note);
    if (lost()) return log(Call::StretchRect, RES_OK, this, {u64(sr.width()), u64(sr.height()), filter});
    mBackend->copy(*s->mMemory, sr, *d->mMemory, dr);
    return log(Call::StretchRect, RES_OK, this, {u64(sr.width()), u64(sr.height()), filter});
}

Result DeviceImpl::getRenderTargetData(Surface* renderTarget, Surface* dest) {
    Guard g(mLock);
    auto* s = static_cast<SurfaceImpl*>(renderTarget);
    auto* d = static_cast<SurfaceImpl*>(dest);
    const char* note = nullptr;
    if (!s || !d) note = "no source or no destination";
    else if (!s->isRenderTarget()) note = "source is not a render target";
    else if (s->samples() > 1) note = "source is multisampled";
    else if (d->mDesc.pool != POOL_SYSTEMMEM) note = "destination is not in system memory";
    else if (s->mDesc.width != d->mDesc.width || s->mDesc.height != d->mDesc.height || s->mDesc.format != d->mDesc.format)
        note = "source and destination differ in size or format";
    else if (d->mLocked) note = "destination is locked";
    if (note) return log(Call::GetRenderTargetData, ERR_INVALIDCALL, this, {}, note);
    if (lost()) return log(Call::GetRenderTargetData, ERR_DEVICELOST, this, {});
    Rect all{0, 0, s32(s->mDesc.width), s32(s->mDesc.height)};
    mBackend->copy(*s->mMemory, all, *d->mMemory, all);
    return log(Call::GetRenderTargetData, RES_OK, this, {s->mDesc.width, s->mDesc.height});
}

// --- frame --------------------------------------------------------------------------------------------------

Result DeviceImpl::beginScene() {
    Guard g(mLock);
    if (mInScene) return log(Call::BeginScene, ERR_INVALIDCALL, this, {}, "scene begun twice");
    mInScene = true;
    return log(Call::BeginScene, RES_OK, this, {});
}

Result DeviceImpl::endScene() {
    Guard g(mLock);
    if (!mInScene) return log(Call::EndScene, ERR_INVALIDCALL, this, {}, "scene ended without a begin");
    mInScene = false;
    return log(Call::EndScene, RES_OK, this, {});
}

Result DeviceImpl::clear(u32 count, const Rect* rects, u32 flags, u32 colour, f32 z, u32 stencil) {
    Guard g(mLock);
    const char* note = nullptr;
    if (flags == 0 || (flags & ~u32(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL))) note = "no or unknown clear flags";
    else if ((count > 0) != (rects != nullptr)) note = "rectangle count and rectangles disagree";
    else if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) && !mDepth) note = "depth or stencil clear without a depth surface";
    else if ((flags & CLEAR_STENCIL) && !formatInfo(mDepth->mDesc.format).stencil) note = "stencil clear of a format without stencil";
    else if ((flags & CLEAR_ZBUFFER) && !(z >= 0.0f && z <= 1.0f)) note = "depth value outside 0..1";
    if (note) return log(Call::Clear, ERR_INVALIDCALL, this, {count, flags, colour, fbits(z), stencil}, note);
    if (lost()) return log(Call::Clear, RES_OK, this, {count, flags, colour, fbits(z), stencil});

    Rect clip{s32(mViewport.x), s32(mViewport.y), s32(mViewport.x + mViewport.width), s32(mViewport.y + mViewport.height)};
    if (mRenderStates[RS_SCISSORTESTENABLE]) clip = intersect(clip, mScissor);
    // The rectangles clipped to viewport and scissor, then to each surface
    // (no allocation for up to 16 rectangles).
    u32 n = count ? count : 1;
    Rect inlineRects[2][16];
    std::vector<Rect> heapRects(n > 16 ? 2 * size_t(n) : 0);
    Rect* list = n > 16 ? heapRects.data() : inlineRects[0];
    Rect* sized = n > 16 ? heapRects.data() + n : inlineRects[1];
    for (u32 i = 0; i < n; ++i) list[i] = count ? intersect(rects[i], clip) : clip;
    auto clipped = [&](const SurfaceImpl* s) {
        Rect bounds{0, 0, s32(s->mDesc.width), s32(s->mDesc.height)};
        for (u32 i = 0; i < n; ++i) sized[i] = intersect(list[i], bounds);
    };
    if (flags & CLEAR_TARGET) {
        f32 rgba[4];
        colourToFloats(colour, rgba);
        for (SurfaceImpl* t : mTargets) {
            if (!t) continue;
            clipped(t);
            if (!mBackend->fillColour(*t->mMemory, sized, n, rgba)) note = "clear of a format the layer cannot pack";
        }
    }
    if (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) {
        clipped(mDepth);
        if (!mBackend->fillDepthStencil(*mDepth->mMemory, sized, n, flags & CLEAR_ZBUFFER, z, flags & CLEAR_STENCIL, stencil))
            note = "clear of a format the layer cannot pack";
    }
    return log(Call::Clear, RES_OK, this, {count, flags, colour, fbits(z), stencil}, note);
}

Result DeviceImpl::setRenderTarget(u32 index, Surface* surface) {
    Guard g(mLock);
    auto* s = static_cast<SurfaceImpl*>(surface);
    const char* note = nullptr;
    if (index >= kMaxRenderTargets) note = "target index out of range";
    else if (index == 0 && !s) note = "target 0 cannot be null";
    else if (s && !s->isRenderTarget()) note = "surface is not a render target";
    if (note) return log(Call::SetRenderTarget, ERR_INVALIDCALL, this, {index}, note);
    if (s) s->bindLocked();
    if (mTargets[index]) mTargets[index]->unbindLocked();
    mTargets[index] = s;
    if (index == 0) mViewport = {0, 0, s->mDesc.width, s->mDesc.height, 0.0f, 1.0f};
    return log(Call::SetRenderTarget, RES_OK, this, {index, u64(uintptr_t(surface))});
}

Result DeviceImpl::getRenderTarget(u32 index, Surface** surface) {
    Guard g(mLock);
    if (index >= kMaxRenderTargets || !surface) return ERR_INVALIDCALL;
    if (!mTargets[index]) return ERR_NOTFOUND;
    mTargets[index]->addRefLocked();
    *surface = mTargets[index];
    return RES_OK;
}

Result DeviceImpl::setDepthStencilSurface(Surface* surface) {
    Guard g(mLock);
    auto* s = static_cast<SurfaceImpl*>(surface);
    if (s && !s->isDepth())
        return log(Call::SetDepthStencilSurface, ERR_INVALIDCALL, this, {}, "surface is not a depth surface");
    if (s) s->bindLocked();
    if (mDepth) mDepth->unbindLocked();
    mDepth = s;
    return log(Call::SetDepthStencilSurface, RES_OK, this, {u64(uintptr_t(surface))});
}

Result DeviceImpl::getDepthStencilSurface(Surface** surface) {
    Guard g(mLock);
    if (!surface) return ERR_INVALIDCALL;
    if (!mDepth) return ERR_NOTFOUND;
    mDepth->addRefLocked();
    *surface = mDepth;
    return RES_OK;
}

Result DeviceImpl::setViewport(const Viewport* v) {
    Guard g(mLock);
    const char* note = nullptr;
    if (!v) note = "no viewport";
    else if (u64(v->x) + v->width > mTargets[0]->mDesc.width || u64(v->y) + v->height > mTargets[0]->mDesc.height)
        note = "viewport outside target 0";
    else if (!(v->minZ >= 0.0f && v->minZ <= 1.0f && v->maxZ >= 0.0f && v->maxZ <= 1.0f)) note = "depth range outside 0..1";
    if (note) return log(Call::SetViewport, ERR_INVALIDCALL, this, {}, note);
    mViewport = *v;
    return log(Call::SetViewport, RES_OK, this, {v->x, v->y, v->width, v->height});
}

Result DeviceImpl::getViewport(Viewport* v) {
    Guard g(mLock);
    if (!v) return ERR_INVALIDCALL;
    *v = mViewport;
    return RES_OK;
}

Result DeviceImpl::setScissorRect(const Rect* r) {
    Guard g(mLock);
    if (!r || r->left > r->right || r->top > r->bottom)
        return log(Call::SetScissorRect, ERR_INVALIDCALL, this, {}, "no or inverted scissor rectangle");
    mScissor = *r;
    return log(Call::SetScissorRect, RES_OK, this, {u64(s64(r->left)), u64(s64(r->top)), u64(s64(r->right)), u64(s64(r->bottom))});
}

Result DeviceImpl::getScissorRect(Rect* r) {
    Guard g(mLock);
    if (!r) return ERR_INVALIDCALL;
    *r = mScissor;
    return RES_OK;
}

Result DeviceImpl::setRenderState(RenderState state, u32 value) {
    Guard g(mLock);
    if (u32(state) >= kRenderStateBound || !kKnownStates.known[state])
        return log(Call::SetRenderState, ERR_INVALIDCALL, this, {state, value}, "unknown render state");
    mRenderStates[state] = value;
    return log(Call::SetRenderState, RES_OK, this, {state, value});
}

Result DeviceImpl::getRenderState(RenderState state, u32* value) {
    Guard g(mLock);
    if (u32(state) >= kRenderStateBound || !kKnownStates.known[state] || !value) return ERR_INVALIDCALL;
    *value = mRenderStates[state];
    return RES_OK;
}

Result DeviceImpl::setSamplerState(u32 sampler, SamplerState type, u32 value) {
    Guard g(mLock);
    u32 slot = samplerSlot(sampler);
    if (slot >= kSamplerSlots || type == 0 || u32(type) >= kSamplerStateBound)
        return log(Call::SetSamplerState, ERR_INVALIDCALL, this, {sampler, type, value}, "unknown sampler or sampler state");
    mSamplerStates[slot][type] = value;
    return log(Call::SetSamplerState, RES_OK, this, {sampler, type, value});
}

Result DeviceImpl::getSamplerState(u32 sampler, SamplerState type, u32* value) {
    Guard g(mLock);
    u32 slot = samplerSlot(sampler);
    if (slot >= kSamplerSlots || type == 0 || u32(type) >= kSamplerStateBound || !value) return ERR_INVALIDCALL;
    *value = mSamplerStates[slot][type];
    return RES_OK;
}

namespace {
ObjectCore* textureCore(BaseTexture* t) {
    if (!t) return nullptr;
    switch (t->getType()) {
    case RTYPE_TEXTURE: return static_cast<TextureImpl*>(static_cast<Texture*>(t));
    case RTYPE_CUBETEXTURE: return static_cast<CubeTextureImpl*>(static_cast<CubeTexture*>(t));
    case RTYPE_VOLUMETEXTURE: return static_cast<VolumeTextureImpl*>(static_cast<VolumeTexture*>(t));
    default: return nullptr;
    }
}
} // namespace

Result DeviceImpl::setTexture(u32 stage, BaseTexture* texture) {
    Guard g(mLock);
    u32 slot = samplerSlot(stage);
    if (slot >= kSamplerSlots) return log(Call::SetTexture, ERR_INVALIDCALL, this, {stage}, "no such texture stage");
    ObjectCore* core = textureCore(texture);
    if (core) core->bindLocked();
    if (mTextures[slot]) mTextures[slot]->unbindLocked();
    mTextures[slot] = core;
    mTextureInterfaces[slot] = texture;
    return log(Call::SetTexture, RES_OK, this, {stage, u64(uintptr_t(texture))});
}

Result DeviceImpl::getTexture(u32 stage, BaseTexture** texture) {
    Guard g(mLock);
    u32 slot = samplerSlot(stage);
    if (slot >= kSamplerSlots || !texture) return ERR_INVALIDCALL;
    if (mTextures[slot]) mTextures[slot]->addRefLocked();
    *texture = mTextureInterfaces[slot];
    return RES_OK;
}

namespace {
template <class T, class I>
void rebind(T*& slot, I* value) {
    T* v = static_cast<T*>(value);
    if (v) v->bindLocked();
    if (slot) slot->unbindLocked();
    slot = v;
}
template <class T, class I>
Result handOut(T* slot, I** out) {
    if (!out) return ERR_INVALIDCALL;
    if (slot) slot->addRefLocked();
    *out = slot;
    return RES_OK;
}
} // namespace

Result DeviceImpl::setVertexDeclaration(VertexDeclaration* declaration) {
    Guard g(mLock);
    rebind(mDeclaration, declaration);
    return log(Call::SetVertexDeclaration, RES_OK, this, {u64(uintptr_t(declaration))});
}
Result DeviceImpl::getVertexDeclaration(VertexDeclaration** declaration) {
    Guard g(mLock);
    return handOut(mDeclaration, declaration);
}
Result DeviceImpl::setVertexShader(VertexShader* shader) {
    Guard g(mLock);
    rebind(mVertexShader, shader);
    return log(Call::SetVertexShader, RES_OK, this, {u64(uintptr_t(shader))});
}
Result DeviceImpl::getVertexShader(VertexShader** shader) {
    Guard g(mLock);
    return handOut(mVertexShader, shader);
}
Result DeviceImpl::setPixelShader(PixelShader* shader) {
    Guard g(mLock);
    rebind(mPixelShader, shader);
    return log(Call::SetPixelShader, RES_OK, this, {u64(uintptr_t(shader))});
}
Result DeviceImpl::getPixelShader(PixelShader** shader) {
    Guard g(mLock);
    return handOut(mPixelShader, shader);
}

template <class T>
Result DeviceImpl::setConstants(Call call, T* file, u32 registers, u32 width, u32 start, const T* data, u32 count) {
    if (u64(start) + count > registers || (count && !data))
        return log(call, ERR_INVALIDCALL, this, {start, count}, "constant range past the end of the file");
    std::memcpy(file + size_t(start) * width, data, size_t(count) * width * sizeof(T));
    return log(call, RES_OK, this, {start, count});
}

template <class T>
Result DeviceImpl::getConstants(const T* file, u32 registers, u32 width, u32 start, T* data, u32 count) {
    if (u64(start) + count > registers || (count && !data)) return ERR_INVALIDCALL;
    std::memcpy(data, file + size_t(start) * width, size_t(count) * width * sizeof(T));
    return RES_OK;
}

Result DeviceImpl::setVertexShaderConstantF(u32 start, const f32* data, u32 count) {
    Guard g(mLock);
    return setConstants(Call::SetVertexShaderConstantF, mVsFloat, kVertexFloatConstants, 4, start, data, count);
}
Result DeviceImpl::getVertexShaderConstantF(u32 start, f32* data, u32 count) {
    Guard g(mLock);
    return getConstants(mVsFloat, kVertexFloatConstants, 4, start, data, count);
}
Result DeviceImpl::setVertexShaderConstantI(u32 start, const s32* data, u32 count) {
    Guard g(mLock);
    return setConstants(Call::SetVertexShaderConstantI, mVsInt, kIntConstants, 4, start, data, count);
}
Result DeviceImpl::getVertexShaderConstantI(u32 start, s32* data, u32 count) {
    Guard g(mLock);
    return getConstants(mVsInt, kIntConstants, 4, start, data, count);
}
Result DeviceImpl::setVertexShaderConstantB(u32 start, const s32* data, u32 count) {
    Guard g(mLock);
    return setConstants(Call::SetVertexShaderConstantB, mVsBool, kBoolConstants, 1, start, data, count);
}
Result DeviceImpl::getVertexShaderConstantB(u32 start, s32* data, u32 count) {
    Guard g(mLock);
    return getConstants(mVsBool, kBoolConstants, 1, start, data, count);
}
Result DeviceImpl::setPixelShaderConstantF(u32 start, const f32* data, u32 count) {
    Guard g(mLock);
    return setConstants(Call::SetPixelShaderConstantF, mPsFloat, kPixelFloatConstants, 4, start, data, count);
}
Result DeviceImpl::getPixelShaderConstantF(u32 start, f32* data, u32 count) {
    Guard g(mLock);
    return getConstants(mPsFloat, kPixelFloatConstants, 4, start, data, count);
}
Result DeviceImpl::setPixelShaderConstantI(u32 start, const s32* data, u32 count) {
    Guard g(mLock);
    return setConstants(Call::SetPixelShaderConstantI, mPsInt, kIntConstants, 4, start, data, count);
}
Result DeviceImpl::getPixelShaderConstantI(u32 start, s32* data, u32 count) {
    Guard g(mLock);
    return getConstants(mPsInt, kIntConstants, 4, start, data, count);
}
Result DeviceImpl::setPixelShaderConstantB(u32 start, const s32* data, u32 count) {
    Guard g(mLock);
    return setConstants(Call::SetPixelShaderConstantB, mPsBool, kBoolConstants, 1, start, data, count);
}
Result DeviceImpl::getPixelShaderConstantB(u32 start, s32* data, u32 count) {
    Guard g(mLock);
    return getConstants(mPsBool, kBoolConstants, 1, start, data, count);
}

Result DeviceImpl::setStreamSource(u32 stream, VertexBuffer* buffer, u32 offset, u32 stride) {
    Guard g(mLock);
    const char* note = nullptr;
    if (stream >= kStreamCount) note = "stream out of range";
    else if (stride > mLayer->config.caps.maxStreamStride) note = "stride above the capabilities";
    if (note) return log(Call::SetStreamSource, ERR_INVALIDCALL, this, {stream, offset, stride}, note);
    rebind(mStreams[stream].buffer, buffer);
    mStreams[stream].offset = offset;
    mStreams[stream].stride = stride;
    return log(Call::SetStreamSource, RES_OK, this, {stream, u64(uintptr_t(buffer)), offset, stride});
}

Result DeviceImpl::getStreamSource(u32 stream, VertexBuffer** buffer, u32* offset, u32* stride) {
    Guard g(mLock);
    if (stream >= kStreamCount || !buffer || !offset || !stride) return ERR_INVALIDCALL;
    Result r = handOut(mStreams[stream].buffer, buffer);
    *offset = mStreams[stream].offset;
    *stride = mStreams[stream].stride;
    return r;
}

Result DeviceImpl::setStreamSourceFreq(u32 stream, u32 setting) {
    Guard g(mLock);
    const char* note = nullptr;
    bool indexed = setting & STREAMSOURCE_INDEXEDDATA, instance = setting & STREAMSOURCE_INSTANCEDATA;
    if (stream >= kStreamCount) note = "stream out of range";
    else if (indexed && instance) note = "indexed and instance data together";
    else if (instance && stream == 0) note = "stream 0 cannot hold instance data";
    else if ((setting & 0x3FFFFFFFu) == 0) note = "frequency 0";
    if (note) return log(Call::SetStreamSourceFreq, ERR_INVALIDCALL, this, {stream, setting}, note);
    mStreams[stream].frequency = setting;
    return log(Call::SetStreamSourceFreq, RES_OK, this, {stream, setting});
}

Result DeviceImpl::getStreamSourceFreq(u32 stream, u32* setting) {
    Guard g(mLock);
    if (stream >= kStreamCount || !setting) return ERR_INVALIDCALL;
    *setting = mStreams[stream].frequency;
    return RES_OK;
}

Result DeviceImpl::setIndices(IndexBuffer* buffer) {
    Guard g(mLock);
    rebind(mIndices, buffer);
    return log(Call::SetIndices, RES_OK, this, {u64(uintptr_t(buffer))});
}

Result DeviceImpl::getIndices(IndexBuffer** buffer) {
    Guard g(mLock);
    return handOut(mIndices, buffer);
}

// --- draws --------------------------------------------------------------------------------------------------

Result DeviceImpl::drawChecks(PrimitiveType type, u32 primitiveCount, u32 vertexEnd, bool indexed,
                              u32 indexEnd, const char** flag) {
    const char* note = nullptr;
    if (!mInScene) note = "draw outside a scene";
    else if (type < PT_POINTLIST || type > PT_TRIANGLEFAN) note = "unknown primitive type";
    else if (primitiveCount == 0) note = "draw of no primitives";
    else if (!mDeclaration) note = "draw without a vertex declaration";
    else if (!mVertexShader || !mPixelShader) note = "draw without both shaders";
    else if (indexed && !mIndices) note = "indexed draw without an index buffer";
    else if (mDepth && (mDepth->mDesc.width < mTargets[0]->mDesc.width || mDepth->mDesc.height < mTargets[0]->mDesc.height))
        note = "depth surface smaller than target 0";
    if (!note && indexed) {
        u32 indexSize = mIndices->mDesc.format == FMT_INDEX16 ? 2 : 4;
        if (u64(indexEnd) * indexSize > mIndices->mDesc.size) note = "index range past the end of the index buffer";
    }
    u32 instances = 1;
    if (mStreams[0].frequency & STREAMSOURCE_INDEXEDDATA) instances = mStreams[0].frequency & 0x3FFFFFFFu;
    bool streamUsed[kStreamCount] = {};
    if (mDeclaration)
        for (const VertexElement& e : mDeclaration->mElements)
            if (!(e == kDeclEnd)) streamUsed[e.stream] = true;
    for (u32 i = 0; i < kStreamCount && !note; ++i) {
        const Stream& s = mStreams[i];
        if (!streamUsed[i]) continue;
        if (!s.buffer) {
            note = "declaration reads a stream without a buffer";
            break;
        }
        u64 elements = (s.frequency & STREAMSOURCE_INSTANCEDATA) ? instances : vertexEnd;
        if (u64(s.offset) + elements * s.stride > s.buffer->mDesc.size) note = "vertex range past the end of a stream";
        if (s.buffer->mLocked) *flag = "draw reads a locked buffer";
    }
    if (!note && indexed && mIndices->mLocked) *flag = "draw reads a locked buffer";
    if (!note && !indexed)
        for (const Stream& s : mStreams)
            if (s.frequency != 1) *flag = "instancing needs an indexed draw";
    return note ? (*flag = note, ERR_INVALIDCALL) : RES_OK;
}

Result DeviceImpl::drawPrimitive(PrimitiveType type, u32 startVertex, u32 primitiveCount) {
    Guard g(mLock);
    if (lost()) return log(Call::DrawPrimitive, RES_OK, this, {type, startVertex, primitiveCount});
    const char* note = nullptr;
    Result r = drawChecks(type, primitiveCount, startVertex + vertexCount(type, primitiveCount),
                          false, 0, &note);
    return log(Call::DrawPrimitive, r, this, {type, startVertex, primitiveCount}, note);
}

Result DeviceImpl::drawIndexedPrimitive(PrimitiveType type, s32 baseVertex, u32 minIndex, u32 numVertices,
                                        u32 startIndex, u32 primitiveCount) {
    Guard g(mLock);
    std::initializer_list<u64> args = {type, u64(s64(baseVertex)), minIndex, numVertices, startIndex, primitiveCount};
    if (lost()) return log(Call::DrawIndexedPrimitive, RES_OK, this, args);
    const char* note = nullptr;
    Result r;
    if (s64(baseVertex) + minIndex < 0 || numVertices == 0) {
        r = ERR_INVALIDCALL;
        note = "vertex range starts below 0 or is empty";
    } else {
        r = drawChecks(type, primitiveCount, u32(s64(baseVertex) + minIndex + numVertices),
                       true, startIndex + vertexCount(type, primitiveCount), &note);
    }
    return log(Call::DrawIndexedPrimitive, r, this, args, note);
}

} // namespace plat::gfx
