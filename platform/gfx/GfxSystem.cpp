#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxFrontEnd.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace plat::gfx {

// --- configuration ----------------------------------------------------------------------

namespace {

constexpr u32 kColourQueries = USAGE_QUERY_FILTER | USAGE_QUERY_SRGBREAD | USAGE_QUERY_WRAPANDMIP;
constexpr u32 kTargetUsages = USAGE_RENDERTARGET | USAGE_QUERY_POSTPIXELSHADER_BLENDING | USAGE_QUERY_SRGBWRITE;

} // namespace

HeadlessConfig::HeadlessConfig() {
    caps.deviceType = DEVTYPE_HAL;
    caps.devCaps = DEVCAPS_HWTRANSFORMANDLIGHT | DEVCAPS_PUREDEVICE;
    caps.textureCaps = PTEXTURECAPS_PERSPECTIVE | PTEXTURECAPS_ALPHA | PTEXTURECAPS_MIPMAP | PTEXTURECAPS_CUBEMAP |
                       PTEXTURECAPS_VOLUMEMAP;
    caps.maxTextureWidth = caps.maxTextureHeight = 8192;
    caps.maxVolumeExtent = 2048;
    caps.maxSimultaneousTextures = 8;
    caps.maxStreams = kStreamCount;
    caps.maxStreamStride = 508;
    caps.vertexShaderVersion = vertexShaderVersion(3, 0);
    caps.maxVertexShaderConst = kVertexFloatConstants;
    caps.pixelShaderVersion = pixelShaderVersion(3, 0);
    caps.numSimultaneousRTs = kMaxRenderTargets;
    caps.presentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_TWO | PRESENT_INTERVAL_THREE |
                                 PRESENT_INTERVAL_FOUR | PRESENT_INTERVAL_IMMEDIATE;

    currentMode = {1920, 1080, 60, FMT_X8R8G8B8};
    const u32 sizes[][3] = {{640, 480, 60},   {800, 600, 60},   {1024, 768, 60}, {1024, 768, 75},
                            {1280, 720, 60},  {1280, 1024, 60}, {1366, 768, 60}, {1360, 768, 60},
                            {1920, 1080, 60}, {1920, 1080, 50}};
    for (auto& s : sizes) modes.push_back({s[0], s[1], s[2], FMT_X8R8G8B8});

    const ResourceType textures[] = {RTYPE_TEXTURE, RTYPE_CUBETEXTURE, RTYPE_VOLUMETEXTURE};
    for (ResourceType t : textures) {
        bool plain2d = t != RTYPE_VOLUMETEXTURE;
        u32 target = plain2d ? kTargetUsages : 0;
        u32 autogen = plain2d ? u32(USAGE_AUTOGENMIPMAP) : 0;
        for (Format f : {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_A8B8G8R8})
            setFormatSupport(t, f, kColourQueries | target | autogen);
        setFormatSupport(t, FMT_A2B10G10R10, kColourQueries | target);
        setFormatSupport(t, FMT_A16B16G16R16F,
                         kColourQueries | target | autogen | (t == RTYPE_TEXTURE ? u32(USAGE_QUERY_VERTEXTEXTURE) : 0));
        for (Format f : {FMT_G16R16F, FMT_R16F}) setFormatSupport(t, f, USAGE_QUERY_FILTER | target);
        for (Format f : {FMT_R32F, FMT_A32B32G32R32F})
            setFormatSupport(t, f, (plain2d ? u32(USAGE_RENDERTARGET) : 0) |
                                       (t == RTYPE_TEXTURE ? u32(USAGE_QUERY_VERTEXTEXTURE) : 0));
        setFormatSupport(t, FMT_G32R32F, plain2d ? u32(USAGE_RENDERTARGET) : 0);
        for (Format f : {FMT_R5G6B5, FMT_A1R5G5B5, FMT_X1R5G5B5, FMT_A4R4G4B4, FMT_A8, FMT_L8, FMT_A8L8, FMT_L16,
                         FMT_G16R16, FMT_A16B16G16R16, FMT_V8U8, FMT_V16U16, FMT_Q8W8V8U8, FMT_Q16W16V16U16,
                         FMT_DXT1, FMT_DXT2, FMT_DXT3, FMT_DXT4, FMT_DXT5})
            setFormatSupport(t, f, kColourQueries);
    }
    for (Format f : {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_A8B8G8R8, FMT_A2B10G10R10, FMT_A16B16G16R16F, FMT_G16R16F,
                     FMT_R16F, FMT_R32F, FMT_G32R32F, FMT_A32B32G32R32F})
        setFormatSupport(RTYPE_SURFACE, f, USAGE_RENDERTARGET | USAGE_QUERY_POSTPIXELSHADER_BLENDING);
    for (Format f : {FMT_D24S8, FMT_D24X8, FMT_D16}) {
        setFormatSupport(RTYPE_SURFACE, f, USAGE_DEPTHSTENCIL);
        setFormatSupport(RTYPE_TEXTURE, f, USAGE_DEPTHSTENCIL);
    }
    setFormatSupport(RTYPE_SURFACE, FMT_R2VB, 0);

    for (bool windowed : {false, true})
        for (Format f : {FMT_A8R8G8B8, FMT_X8R8G8B8, FMT_A8B8G8R8, FMT_A2B10G10R10, FMT_A16B16G16R16F, FMT_D24S8})
            for (MultisampleType t : {MULTISAMPLE_2_SAMPLES, MULTISAMPLE_4_SAMPLES, MULTISAMPLE_8_SAMPLES})
                setMultisample(f, windowed, t, 1);

    queryTypes = {QUERYTYPE_EVENT, QUERYTYPE_OCCLUSION, QUERYTYPE_TIMESTAMP, QUERYTYPE_TIMESTAMPDISJOINT,
                  QUERYTYPE_TIMESTAMPFREQ};
}

void HeadlessConfig::setFormatSupport(ResourceType type, Format format, u32 usages) {
    for (FormatSupport& s : formats)
        if (s.resourceType == type && s.format == format) {
            s.usages = usages;
            return;
        }
    formats.push_back({type, format, usages});
}

void HeadlessConfig::setMultisample(Format format, bool windowed, MultisampleType type, u32 qualityLevels) {
    for (MultisampleSupport& s : multisamples)
        if (s.format == format && s.windowed == windowed && s.type == type) {
            s.qualityLevels = qualityLevels;
            return;
        }
    multisamples.push_back({format, windowed, type, qualityLevels});
}

Result checkFormatSupport(const HeadlessConfig& config, u32 usage, ResourceType type, Format format) {
    for (const FormatSupport& s : config.formats) {
        if (s.resourceType != type || s.format != format) continue;
        u32 wanted = usage & ~u32(USAGE_AUTOGENMIPMAP | USAGE_DYNAMIC | USAGE_WRITEONLY);
        if (wanted & ~s.usages) return ERR_NOTAVAILABLE;
        if ((usage & USAGE_AUTOGENMIPMAP) && !(s.usages & USAGE_AUTOGENMIPMAP)) return OK_NOAUTOGEN;
        return RES_OK;
    }
    return ERR_NOTAVAILABLE;
}

bool multisampleQuality(const HeadlessConfig& config, Format format, bool windowed, MultisampleType type,
                        u32* qualityLevels) {
    if (type == MULTISAMPLE_NONE) {
        if (qualityLevels) *qualityLevels = 1;
        return true;
    }
    for (const MultisampleSupport& s : config.multisamples)
        if (s.format == format && s.windowed == windowed && s.type == type && s.qualityLevels > 0) {
            if (qualityLevels) *qualityLevels = s.qualityLevels;
            return true;
        }
    return false;
}

const char* objectKindName(ObjectKind kind) {
    static const char* const names[kObjectKinds] = {
        "Texture",     "CubeTexture", "VolumeTexture",     "RenderTarget", "DepthStencil",
        "OffscreenSurface", "VertexBuffer", "IndexBuffer", "VertexDeclaration", "VertexShader",
        "PixelShader", "Query",       "SwapChain",         "Device"};
    return size_t(kind) < kObjectKinds ? names[size_t(kind)] : "?";
}

// --- system object ---------------------------------------------------------------------

SystemImpl::SystemImpl(std::shared_ptr<LayerState> layer) : mLayer(std::move(layer)) {
    mLog.setEnabled(mLayer->config.logEnabled, mLayer->config.logCap);
}

u32 SystemImpl::addRef() {
    std::lock_guard<std::mutex> g(mLock);
    return ++mRefs;
}

u32 SystemImpl::release() {
    u32 n;
    {
        std::lock_guard<std::mutex> g(mLock);
        if (mRefs == 0) return 0;
        n = --mRefs;
    }
    if (n == 0) delete this;
    return n;
}

Result SystemImpl::getAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* id) {
    std::lock_guard<std::mutex> g(mLock);
    if (adapter != kDefaultAdapter || !id)
        return mLog.record(Call::GetAdapterIdentifier, ERR_INVALIDCALL, this, {adapter, flags}, "no such adapter"),
               ERR_INVALIDCALL;
    const HeadlessConfig& c = mLayer->config;
    *id = AdapterIdentifier{};
    std::snprintf(id->driver, sizeof id->driver, "%s", "headless");
    std::snprintf(id->description, sizeof id->description, "%s", c.adapterDescription.c_str());
    std::snprintf(id->deviceName, sizeof id->deviceName, "%s", "\\\\.\\DISPLAY1");
    id->vendorId = c.vendorId;
    id->deviceId = c.deviceId;
    mLog.record(Call::GetAdapterIdentifier, RES_OK, this, {adapter, flags});
    return RES_OK;
}

u32 SystemImpl::getAdapterModeCount(u32 adapter, Format format) {
    std::lock_guard<std::mutex> g(mLock);
    u32 n = 0;
    if (adapter == kDefaultAdapter)
        for (const DisplayMode& m : mLayer->config.modes) n += m.format == format;
    mLog.record(Call::GetAdapterModeCount, RES_OK, this, {adapter, format, n});
    return n;
}

Result SystemImpl::enumAdapterModes(u32 adapter, Format format, u32 index, DisplayMode* mode) {
    std::lock_guard<std::mutex> g(mLock);
    if (adapter == kDefaultAdapter && mode) {
        u32 n = 0;
        for (const DisplayMode& m : mLayer->config.modes) {
            if (m.format != format) continue;
            if (n++ == index) {
                *mode = m;
                mLog.record(Call::EnumAdapterModes, RES_OK, this, {adapter, format, index});
                return RES_OK;
            }
        }
    }
    mLog.record(Call::EnumAdapterModes, ERR_INVALIDCALL, this, {adapter, format, index}, "no such mode");
    return ERR_INVALIDCALL;
}

Result SystemImpl::getAdapterDisplayMode(u32 adapter, DisplayMode* mode) {
    std::lock_guard<std::mutex> g(mLock);
    if (adapter != kDefaultAdapter || !mode) {
        mLog.record(Call::GetAdapterDisplayMode, ERR_INVALIDCALL, this, {adapter}, "no such adapter");
        return ERR_INVALIDCALL;
    }
    *mode = mLayer->config.currentMode;
    mLog.record(Call::GetAdapterDisplayMode, RES_OK, this, {adapter});
    return RES_OK;
}

Result SystemImpl::checkDeviceFormat(u32 adapter, DeviceType type, Format adapterFormat, u32 usage,
                                     ResourceType resourceType, Format checkFormat) {
    std::lock_guard<std::mutex> g(mLock);
    Result r;
    const char* note = nullptr;
    if (adapter != kDefaultAdapter || type != DEVTYPE_HAL) {
        r = ERR_INVALIDCALL;
        note = "no such adapter or device type";
    } else if (adapterFormat != FMT_X8R8G8B8 && adapterFormat != FMT_A8R8G8B8) {
        r = ERR_NOTAVAILABLE;
        note = "adapter format is not a display format";
    } else {
        r = checkFormatSupport(mLayer->config, usage, resourceType, checkFormat);
    }
    mLog.record(Call::CheckDeviceFormat, r, this, {adapterFormat, usage, resourceType, checkFormat}, note);
    return r;
}

Result SystemImpl::checkDeviceMultiSampleType(u32 adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                              MultisampleType multiSample, u32* qualityLevels) {
    std::lock_guard<std::mutex> g(mLock);
    Result r = ERR_NOTAVAILABLE;
    if (adapter != kDefaultAdapter || type != DEVTYPE_HAL) r = ERR_INVALIDCALL;
    else if (multisampleQuality(mLayer->config, surfaceFormat, windowed, multiSample, qualityLevels)) r = RES_OK;
    mLog.record(Call::CheckDeviceMultiSampleType, r, this, {surfaceFormat, windowed, multiSample});
    return r;
}

Result SystemImpl::getDeviceCaps(u32 adapter, DeviceType type, Caps* caps) {
    std::lock_guard<std::mutex> g(mLock);
    if (adapter != kDefaultAdapter || type != DEVTYPE_HAL || !caps) {
        mLog.record(Call::GetDeviceCaps, ERR_INVALIDCALL, this, {adapter, type}, "no such adapter or device type");
        return ERR_INVALIDCALL;
    }
    *caps = mLayer->config.caps;
    mLog.record(Call::GetDeviceCaps, RES_OK, this, {adapter, type});
    return RES_OK;
}

Result SystemImpl::createDevice(u32 adapter, DeviceType type, WindowHandle focusWindow, u32 behaviourFlags,
                                PresentParameters* params, Device** device) {
    std::lock_guard<std::mutex> g(mLock);
    auto refuse = [&](Result r, const char* note) {
        mLog.record(Call::CreateDevice, r, this, {adapter, type, focusWindow, behaviourFlags}, note);
        return r;
    };
    if (adapter != kDefaultAdapter || type != DEVTYPE_HAL) return refuse(ERR_INVALIDCALL, "no such adapter");
    if (!params || !device) return refuse(ERR_INVALIDCALL, "no parameters or no result pointer");
    u32 vp = behaviourFlags & (CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_HARDWARE_VERTEXPROCESSING |
                               CREATE_MIXED_VERTEXPROCESSING);
    if (vp == 0 || (vp & (vp - 1))) return refuse(ERR_INVALIDCALL, "exactly one vertex-processing flag is needed");
    if (Result injected = mLayer->config.failNext[size_t(ObjectKind::Device)]) {
        mLayer->config.failNext[size_t(ObjectKind::Device)] = 0;
        return refuse(injected, "injected failure");
    }
    auto impl = std::make_shared<DeviceImpl>(mLayer, behaviourFlags, focusWindow);
    impl->mSelf = impl;
    Result r = impl->init(params);
    if (failed(r)) {
        impl->mSelf.reset();
        return refuse(r, "presentation parameters refused");
    }
    *device = impl.get();
    mLog.record(Call::CreateDevice, RES_OK, this, {adapter, type, focusWindow, behaviourFlags});
    return RES_OK;
}

// --- headless layer ------------------------------------------------------------------------

HeadlessLayer::HeadlessLayer() : mState(std::make_shared<LayerState>()) {}
HeadlessLayer::~HeadlessLayer() = default;

HeadlessConfig& HeadlessLayer::config() { return mState->config; }
HeadlessBackend& HeadlessLayer::backend() { return *mState->backend; }

System* HeadlessLayer::createSystem(u32 sdkVersion) {
    if (mState->config.failCreateSystem || sdkVersion != kSdkVersion) return nullptr;
    return new SystemImpl(mState);
}

bool HeadlessLayer::nvInitialize() { return mState->config.nvAvailable; }

Result HeadlessLayer::nvGetMultiGpuState(Device* device, MultiGpuState* state) {
    if (!mState->config.nvAvailable || !device || !state) return ERR_NOTAVAILABLE;
    *state = mState->config.nvState;
    return RES_OK;
}

bool HeadlessLayer::atiQueryMgpuCount(u32* count) {
    if (!mState->config.atiLibraryPresent || !count) return false;
    *count = mState->config.atiGroupCount;
    return true;
}

namespace {
DeviceImpl* impl(Device* device) { return static_cast<DeviceImpl*>(device); }
} // namespace

void HeadlessLayer::loseDevice(Device* device) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    impl(device)->mState = DeviceImpl::State::Lost;
}

void HeadlessLayer::makeDeviceResettable(Device* device) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    if (impl(device)->mState == DeviceImpl::State::Lost) impl(device)->mState = DeviceImpl::State::NotReset;
}

void HeadlessLayer::failNextCreate(ObjectKind kind, Result result) { mState->config.failNext[size_t(kind)] = result; }

u64 HeadlessLayer::callCount(Device* device, Call call) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    return impl(device)->mLog.count(call);
}

u64 HeadlessLayer::notedCount(Device* device) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    return impl(device)->mLog.notedCount();
}

std::vector<LogEntry> HeadlessLayer::logEntries(Device* device) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    return impl(device)->mLog.entries();
}

std::vector<LogEntry> HeadlessLayer::logWithNote(Device* device, const char* text) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    return impl(device)->mLog.withNote(text);
}

void HeadlessLayer::setLogging(Device* device, bool on, size_t cap) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    impl(device)->mLog.setEnabled(on, cap);
}

void HeadlessLayer::clearLog(Device* device) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    impl(device)->mLog.clear();
}

u32 HeadlessLayer::liveCount(Device* device, ObjectKind kind, Pool pool) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    return impl(device)->mLive[size_t(kind)][pool];
}

u32 HeadlessLayer::liveTotal(Device* device) {
    std::lock_guard<std::recursive_mutex> g(impl(device)->mLock);
    u32 n = 0;
    for (auto& row : impl(device)->mLive)
        for (u32 v : row) n += v;
    return n;
}

std::vector<std::string> HeadlessLayer::leakReport() {
    std::lock_guard<std::mutex> g(mState->mutex);
    return mState->leakReport;
}

u64 HeadlessLayer::presentCount(WindowHandle window) {
    std::lock_guard<std::mutex> g(mState->mutex);
    auto it = mState->presents.find(window);
    return it == mState->presents.end() ? 0 : it->second;
}

u64 HeadlessLayer::presentCount(SwapChain* swapChain) {
    auto* s = static_cast<SwapChainImpl*>(swapChain);
    std::lock_guard<std::recursive_mutex> g(s->mDevice->mLock);
    return s->mPresents;
}

namespace {
bool texelAddress(Surface* surface, u32 x, u32 y, u32 sample, u8** out, u32* bytes) {
    auto* s = static_cast<SurfaceImpl*>(surface);
    FormatInfo info = formatInfo(s->mDesc.format);
    if (!s->mMemory || info.blockBytes || x >= s->mDesc.width || y >= s->mDesc.height || sample >= s->samples())
        return false;
    *out = s->mMemory->texel(x, y, sample);
    *bytes = info.bytesPerTexel;
    return true;
}
} // namespace

bool HeadlessLayer::readTexel(Surface* surface, u32 x, u32 y, u32 sample, void* texel) {
    auto* s = static_cast<SurfaceImpl*>(surface);
    std::lock_guard<std::recursive_mutex> g(s->mDevice->mLock);
    u8* p;
    u32 n;
    if (!texelAddress(surface, x, y, sample, &p, &n)) return false;
    std::memcpy(texel, p, n);
    return true;
}

bool HeadlessLayer::writeTexel(Surface* surface, u32 x, u32 y, u32 sample, const void* texel) {
    auto* s = static_cast<SurfaceImpl*>(surface);
    std::lock_guard<std::recursive_mutex> g(s->mDevice->mLock);
    u8* p;
    u32 n;
    if (!texelAddress(surface, x, y, sample, &p, &n)) return false;
    std::memcpy(p, texel, n);
    return true;
}

u32 HeadlessLayer::rowPitch(Surface* surface) {
    auto* s = static_cast<SurfaceImpl*>(surface);
    std::lock_guard<std::recursive_mutex> g(s->mDevice->mLock);
    return s->mMemory ? s->mMemory->rowPitch : 0;
}

// --- accessor --------------------------------------------------------------------------------

namespace {
std::atomic<Layer*> gInstalled{nullptr};
HeadlessLayer& makeDefaultLayer() {
    static HeadlessLayer layer;
    layer.config().logCap = 4096; // a long run keeps the start of its log only
    return layer;
}
Layer& defaultLayer() {
    static HeadlessLayer& layer = makeDefaultLayer();
    return layer;
}
} // namespace

Layer& get() {
    Layer* l = gInstalled.load(std::memory_order_acquire);
    return l ? *l : defaultLayer();
}

Layer* install(Layer* layer) { return gInstalled.exchange(layer, std::memory_order_acq_rel); }

} // namespace plat::gfx
