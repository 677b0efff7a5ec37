#include "render/device/sRender.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "platform/PlatCounter.h"
#include "platform/PlatThread.h"
#include "platform/PlatWindow.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawExternalRegion.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawQuery.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawResource.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sApp.h"
#include "runtime/sMain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

ZT_DEFINE_CLASS(sRender, cSystem, 0, ZtDTI::KIND_ABSTRACT);

using namespace plat::gfx;

sRender* sRender::sInstance = nullptr;
plat::WindowHandle sRender::sWindow = plat::kNoWindow;
plat::WindowHandle sRender::sSubWindow = plat::kNoWindow;
sRender::SceneLink sRender::sSceneLink;
sRender::SoundLink sRender::sSoundLink;
sRender::ShaderLink sRender::sShaderLink;
sRender::ObjectLink sRender::sObjectLink;

namespace {

void* allocBlock(size_t bytes) { return ztClassAlloc(&sRender::DTI, bytes, 16); }
void freeBlock(void* p) {
    if (p != nullptr) ztClassFree(&sRender::DTI, p);
}

} // namespace

// ---------------------------------------------------------------- construction

sRender::sRender(u32 flags, u32 drawBufferBytes, u32 /*unused*/, u32 vertexBytes, u32 indexBytes, u32 hdrMode,
                 u32 antiAlias, u32 sceneAttribute) {
    setLockEnabled(true);
    mPresentInterval = (flags & FLAG_PRESENT_INTERVAL) != 0 ? 1 : 0;
    mSrgb = (flags & FLAG_NO_SRGB) == 0;
    mHDRMode = hdrMode;
    mAntiAlias = antiAlias;
    mSceneAttribute = sceneAttribute;
    sInstance = this;

    mDeferred.reserve(DEFERRED_RELEASE_MAX);
    createDevice(flags);
    // Draw objects made from here on (the dynamic ring first) live on this
    // device, under this system's lock and result check.
    publishDrawSettings();

    // Two frame buffers of half the draw memory each, and two sort buffers.
    mDrawBufferBytes = (drawBufferBytes / 2) & ~15u;
    for (u32 i = 0; i < 2; ++i) {
        mpDrawBuffer[i] = static_cast<u8*>(allocBlock(mDrawBufferBytes));
        mpSortBuffer[i] = static_cast<nDraw::Entry*>(allocBlock(sizeof(nDraw::Entry) * size_t(SORT_ENTRIES)));
        if (mpDrawBuffer[i] == nullptr || mpSortBuffer[i] == nullptr) fatalError("ERR08 : Out of video memory.");
    }
    mDrawBufferSize.store(mDrawBufferBytes, std::memory_order_relaxed);

    mpStartEvent = std::make_unique<plat::Event>(false, false);
    mpDoneEvent = std::make_unique<plat::Event>(false, false);
    mpThread = std::make_unique<plat::Thread>([this]() { return renderThread(); });

    mTempVertexBufSize.store(vertexBytes, std::memory_order_relaxed);
    mTempIndexBufSize.store(indexBytes / 2, std::memory_order_relaxed);
    mSavedObjectLink = sObjectLink;
    const ObjectLink served = drawObjectLink();
    ObjectLink& link = sObjectLink;
    auto fill = [](auto& entry, auto value) {
        if (entry == nullptr) entry = value;
    };
    fill(link.createDynamicVertexBuffer, served.createDynamicVertexBuffer);
    fill(link.createDynamicIndexBuffer, served.createDynamicIndexBuffer);
    fill(link.releaseVertexBuffer, served.releaseVertexBuffer);
    fill(link.releaseIndexBuffer, served.releaseIndexBuffer);
    fill(link.lockVertexBuffer, served.lockVertexBuffer);
    fill(link.unlockVertexBuffer, served.unlockVertexBuffer);
    fill(link.lockIndexBuffer, served.lockIndexBuffer);
    fill(link.unlockIndexBuffer, served.unlockIndexBuffer);
    fill(link.vertexHandle, served.vertexHandle);
    fill(link.vertexSize, served.vertexSize);
    fill(link.indexHandle, served.indexHandle);
    fill(link.textureHandle, served.textureHandle);
    fill(link.rasterizerWords, served.rasterizerWords);
    fill(link.beginQuery, served.beginQuery);
    fill(link.endQuery, served.endQuery);
    createTempBuffers();

    cFrameMemory::set(this);
    nDraw::Resource::sDeferRelease = &sRender::deferReleaseHook;
    installLinks();
    mpThread->resume();
}

sRender::~sRender() {
    removeLinks();
    if (mpDevice != nullptr) flushGpu();
    // Stop the render thread.
    mQuit.store(true, std::memory_order_release);
    mpDoneEvent->reset();
    mpStartEvent->set();
    mpThread->join();
    unlockTempBuffers();
    releaseTempBuffers();
    if (mpPrimaryScene != nullptr) mpPrimaryScene->release();
    if (mpFrameCacheBuffer != nullptr) mpFrameCacheBuffer->release();
    mpPrimaryScene = nullptr;
    mpFrameCacheBuffer = nullptr;
    for (Display& display : mDisplay) {
        if (display.mpBackBuffer != nullptr) display.mpBackBuffer->release();
        if (display.mpSwapChain != nullptr) display.mpSwapChain->release();
        display.mpBackBuffer = nullptr;
        display.mpSwapChain = nullptr;
    }
    releaseDummyResources();
    sObjectLink = mSavedObjectLink;
    // The named-texture table lets go of its references while the device
    // still exists.
    nDraw::Texture::removeAllNamedTextures();
    if (nDraw::Resource::sDeferRelease == &sRender::deferReleaseHook) nDraw::Resource::sDeferRelease = nullptr;
    processDeferredReleases(true);
    // Draw objects made after this see no device and take their own lock.
    if (nDraw::Device::getDevice() == mpDevice) nDraw::Device::resetLink();
    if (mpDevice != nullptr) mpDevice->setDepthStencilSurface(nullptr);
    if (mpDevice != nullptr) mpDevice->release();
    if (mpCore != nullptr) mpCore->release();
    mpDevice = nullptr;
    mpCore = nullptr;
    for (u32 i = 0; i < 2; ++i) {
        freeBlock(mpDrawBuffer[i]);
        freeBlock(mpSortBuffer[i]);
        mpDrawBuffer[i] = nullptr;
        mpSortBuffer[i] = nullptr;
    }
    if (cFrameMemory::get() == this) cFrameMemory::set(nullptr);
    if (sInstance == this) sInstance = nullptr;
}

void sRender::createDevice(u32 flags) {
    mpDevice = nullptr;
    mpCore = nullptr;
    mSLI = gZtRegistry.readBool("GRAPHICS", "SLI", false);
    mStereo = gZtRegistry.readBool("GRAPHICS", "Stereo", false);
    const bool fullScreen = gZtRegistry.readBool("DISPLAY", "FullScreen", true);
    mFullScreen = fullScreen;
    mFullScreenAllowed = true;
    mSkinningBorder = 0;
    for (Display& display : mDisplay) display = Display{};
    mDisplayNum = 0;
    std::memset(mModeOption, NO_OPTION, sizeof(mModeOption));
    sMain* main = sMain::get();
    const u32 processors = main != nullptr ? main->mCPULogicalProcessorNum : 1;
    mParallelRendering = processors > 1 && (flags & FLAG_NO_RENDER_THREAD) == 0;
    mPresentInterval = gZtRegistry.readBool("DISPLAY", "VSYNC", mPresentInterval != 0) ? 1 : 0;
    mPresentThreshold = 0;

    // The screen is the main window's client area.
    const plat::WindowHandle window = sApp::get() != nullptr ? sApp::get()->getWindowHandle() : sWindow;
    if (window != plat::kNoWindow) {
        plat::Rect rect;
        if (plat::getClientRect(window, rect) && rect.right > rect.left && rect.bottom > rect.top) {
            mScreenSize[0] = u32(rect.right - rect.left);
            mScreenSize[1] = u32(rect.bottom - rect.top);
        }
    }
    mFeatureLevel = 2;

    mpCore = plat::gfx::get().createSystem(kSdkVersion);
    if (mpCore == nullptr) fatalError("ERR05 : Failed to initialize DirectX9.");

    plat::gfx::DisplayMode mode;
    checkResult(mpCore->getAdapterDisplayMode(kDefaultAdapter, &mode),
                "mpCore->GetAdapterDisplayMode(mD3DAdapter, &d3ddm)");

    mBackBufferSize[0] = mScreenSize[0];
    mBackBufferSize[1] = mScreenSize[1];
    mRefreshRate = 60.f;
    enumerateDisplayModes();
    const DisplayMode* fullMode = mFullScreen ? findDisplayMode(mScreenSize[0], mScreenSize[1]) : nullptr;
    if (fullMode != nullptr) {
        mBackBufferSize[0] = mScreenSize[0] = fullMode->mWidth;
        mBackBufferSize[1] = mScreenSize[1] = fullMode->mHeight;
    }
    // The device starts windowed; the first device check switches to full
    // screen when it was configured.
    mFullScreen = false;
    // Output regions are owned by the main window and show only windowed.
    nDraw::ExternalRegion::sMainWindow = window;
    nDraw::ExternalRegion::sFullScreen = mFullScreen;
    nDraw::ExternalRegion::sIsAppActive = [] { return sApp::isActive(); };

    PresentParameters params;
    params.backBufferWidth = mBackBufferSize[0];
    params.backBufferHeight = mBackBufferSize[1];
    params.backBufferFormat = FMT_A8R8G8B8;
    params.backBufferCount = 1;
    params.multiSampleType = MULTISAMPLE_NONE;
    params.swapEffect = SWAPEFFECT_DISCARD;
    params.deviceWindow = window;
    params.enableAutoDepthStencil = false;
    params.autoDepthStencilFormat = FMT_D24S8;
    params.flags = 0;
    params.windowed = true;
    params.fullScreenRefreshRate = 0;
    if (mPresentInterval > 3) mPresentInterval = 0;
    params.presentationInterval = mPresentInterval == 0 ? PRESENT_INTERVAL_IMMEDIATE : PRESENT_INTERVAL_ONE;

    mPresentRect[0] = 0;
    mPresentRect[1] = 0;
    mPresentRect[2] = s32(mScreenSize[0]);
    mPresentRect[3] = s32(mScreenSize[1]);
    probeCapabilities();
    buildAntiAliasChoices();

    const u32 ps = mCapability.mPixelShaderVersion;
    const u32 vs = mCapability.mVertexShaderVersion;
    if (ps < 0x300) fatalError("ERR06 : Unsupported pixel shader version detected. %x.%x", ps >> 8, ps & 0xFF);
    if (vs != 0 && vs < 0x300)
        fatalError("ERR07 : Unsupported vertex shader version detected. %x.%x", vs >> 8, vs & 0xFF);

    if (vs != 0) {
        checkResult(mpCore->createDevice(kDefaultAdapter, DEVTYPE_HAL, params.deviceWindow,
                                         CREATE_FPU_PRESERVE | CREATE_HARDWARE_VERTEXPROCESSING | CREATE_MULTITHREADED,
                                         &params, &mpDevice),
                    "mpCore->CreateDevice(mD3DAdapter, mD3DDeviceType,IApp->getWindowHandle(), D3DCREATE_FPU_PRESERVE "
                    "| D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED , &d3dpp, &mpDevice)");
    } else {
        checkResult(mpCore->createDevice(kDefaultAdapter, DEVTYPE_HAL, params.deviceWindow,
                                         CREATE_FPU_PRESERVE | CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_MULTITHREADED,
                                         &params, &mpDevice),
                    "mpCore->CreateDevice(mD3DAdapter, mD3DDeviceType,IApp->getWindowHandle(), D3DCREATE_FPU_PRESERVE "
                    "| D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED , &d3dpp, &mpDevice)");
    }
    // A failure the check lets pass (an unlisted result) still leaves no
    // device to draw with.
    if (mpDevice == nullptr) fatalError("ERR05 : Failed to initialize DirectX9.");
    mCapability.mTextureMemory = mpDevice->getAvailableTextureMem();
    mDeviceReady = true;
    mFlushAfterRender = true;

    // Display 0 is the main window; the application's second window, in
    // multi-display mode, gets its own swap chain.
    mDisplay[0].mWindow = window;
    mDisplayNum = 1;
    const plat::WindowHandle second = sApp::get() != nullptr ? sApp::get()->getSubWindowHandle() : sSubWindow;
    if (second != plat::kNoWindow) {
        mDisplay[1].mWindow = second;
        mDisplayNum = 2;
        PresentParameters extra = params;
        extra.windowed = true;
        extra.fullScreenRefreshRate = 0;
        extra.deviceWindow = second;
        checkResult(mpDevice->createAdditionalSwapChain(&extra, &mDisplay[1].mpSwapChain),
                    "getDevice()->CreateAdditionalSwapChain(&d3dpp,&mDisplay[1].pSwapChain)");
    }
    if (fullScreen) setFullScreen(true);
    // The first device check makes the first reset and builds the
    // back-buffer views, the primary scene and the frame cache.
    setDeviceStateBits(STATE_RESIZE | STATE_LOST);

    // Multi-GPU: the NVIDIA interface allows SLI queries; otherwise the ATI
    // library gives a group count.
    Layer& layer = plat::gfx::get();
    mSLIQuery = layer.nvInitialize();
    mMultiGpuActive = false;
    mGroupIndex = 0;
    mGroupCount = 1;
    if (mSLIQuery) {
        updateSLIState();
    } else {
        u32 count = 1;
        if (layer.atiQueryMgpuCount(&count)) mGroupCount = count < 1 ? 1 : count > 16 ? 16 : count;
    }
}

void sRender::publishDrawSettings() {
    nDraw::Device::setDevice(mpDevice);
    nDraw::Device::setCheckResult(&sRender::checkResult);
    nDraw::Device::setLockOwner(this);
    nDraw::Device::setBackBufferSize(mBackBufferSize[0], mBackBufferSize[1]);
    nDraw::Device::setSRGB(mSrgb);
    nDraw::Device::setMultiGpu(mMultiGpuActive || mGroupCount > 1);
    nDraw::Device::setAutoMipSupport(mCapability.mFloatMipGen, mCapability.mFloatCubeMipGen);
    nDraw::Scene::DeviceCaps caps;
    caps.mBlendableTargets = mCapability.mBlendableTargets;
    for (u32 i = 0; i < 3; ++i) {
        caps.mMultisample[i] = mCapability.mMultisample[i];
        caps.mCoverage[i] = mCapability.mCoverage[i];
    }
    nDraw::Scene::setDeviceCaps(caps);
}

void sRender::releaseDeviceObjects() {
    unlockTempBuffers();
    nDraw::Buffer::releaseDeviceObjects();
}

void sRender::restoreDeviceObjects() {
    publishDrawSettings();
    nDraw::restoreDeviceObjects();
}

sRender::ObjectLink sRender::drawObjectLink() {
    ObjectLink l;
    l.createDynamicVertexBuffer = [](u32 bytes) {
        return new nDraw::VertexBuffer(bytes, nDraw::Buffer::USAGE_DYNAMIC, nullptr);
    };
    l.createDynamicIndexBuffer = [](u32 count) {
        // Sizes beyond 32 bits of bytes make no buffer.
        const u64 bytes = u64(count) * 2;
        return bytes > 0xFFFFFFFFull ? nullptr
                                     : new nDraw::IndexBuffer(u32(bytes), nDraw::Buffer::USAGE_DYNAMIC, nullptr);
    };
    l.releaseVertexBuffer = [](nDraw::VertexBuffer* b) { b->release(); };
    l.releaseIndexBuffer = [](nDraw::IndexBuffer* b) { b->release(); };
    l.lockVertexBuffer = [](nDraw::VertexBuffer* b) { return b->lock(nDraw::VertexBuffer::LOCK_DISCARD); };
    l.unlockVertexBuffer = [](nDraw::VertexBuffer* b) { b->unlock(); };
    l.lockIndexBuffer = [](nDraw::IndexBuffer* b) { return b->lock(nDraw::IndexBuffer::LOCK_DISCARD); };
    l.unlockIndexBuffer = [](nDraw::IndexBuffer* b) { b->unlock(); };
    l.vertexHandle = [](nDraw::VertexBuffer* b) { return b->getHandle(); };
    l.vertexSize = [](nDraw::VertexBuffer* b) { return b->getSize(); };
    l.indexHandle = [](nDraw::IndexBuffer* b) { return b->getHandle(); };
    l.textureHandle = [](nDraw::Texture* t) { return t->mpHandle; };
    l.rasterizerWords = [](nDraw::RasterizerState* s, bool mirror) { return s->getWords(mirror); };
    l.beginQuery = [](nDraw::Query* q) { q->begin(); };
    l.endQuery = [](nDraw::Query* q) { q->end(); };
    return l;
}

void sRender::probeCapabilities() {
    std::memset(&mCapability, 0, sizeof(mCapability));
    AdapterIdentifier id;
    checkResult(mpCore->getAdapterIdentifier(kDefaultAdapter, 0, &id), "mpCore->GetAdapterIdentifier(mD3DAdapter,0,&id)");
    std::snprintf(mCapability.mDescription, sizeof(mCapability.mDescription), "%.303s", id.description);
    Caps caps;
    checkResult(mpCore->getDeviceCaps(kDefaultAdapter, DEVTYPE_HAL, &caps),
                "mpCore->GetDeviceCaps(adapter,devicetype,&caps)");
    mCapability.mVertexShaderVersion = u16(caps.vertexShaderVersion & 0xFFFF);
    mCapability.mPixelShaderVersion = u16(caps.pixelShaderVersion & 0xFFFF);
    mCapability.mPureDevice = (caps.devCaps & DEVCAPS_PUREDEVICE) != 0;
    mCapability.mGammaRamp = true;
    mCapability.mPow2Only = caps.textureCaps == 0 || (caps.textureCaps & PTEXTURECAPS_POW2) != 0;

    auto format = [this](ResourceType type, u32 usage, Format f) {
        return succeeded(mpCore->checkDeviceFormat(kDefaultAdapter, DEVTYPE_HAL, FMT_X8R8G8B8, usage, type, f));
    };
    mCapability.mFloatBlend = format(RTYPE_TEXTURE, USAGE_QUERY_POSTPIXELSHADER_BLENDING, FMT_A16B16G16R16F);
    mCapability.mFloatFilter = format(RTYPE_TEXTURE, USAGE_QUERY_FILTER, FMT_A16B16G16R16F);
    mCapability.mFloatMipGen = format(RTYPE_TEXTURE, USAGE_AUTOGENMIPMAP, FMT_A16B16G16R16F);
    mCapability.mFloatCubeMipGen = format(RTYPE_CUBETEXTURE, USAGE_AUTOGENMIPMAP, FMT_A16B16G16R16F);
    if (format(RTYPE_TEXTURE, USAGE_QUERY_VERTEXTEXTURE, FMT_A16B16G16R16F)) mCapability.mVertexTextureFormats |= 2;
    if (format(RTYPE_TEXTURE, USAGE_QUERY_VERTEXTEXTURE, FMT_R32F)) mCapability.mVertexTextureFormats |= 4;
    if (format(RTYPE_TEXTURE, USAGE_QUERY_VERTEXTEXTURE, FMT_A32B32G32R32F)) mCapability.mVertexTextureFormats |= 8;
    if (format(RTYPE_SURFACE, 0, FMT_R2VB)) mCapability.mVertexTextureFormats |= 16;

    const Format targets[3] = {FMT_A8R8G8B8, FMT_A16B16G16R16F, FMT_A2B10G10R10};
    const bool nvidia = id.vendorId == 0x10DE;
    for (u32 t = 0; t < 3; ++t) {
        const Format f = targets[t];
        if (format(RTYPE_SURFACE, USAGE_RENDERTARGET, f) &&
            format(RTYPE_TEXTURE, USAGE_RENDERTARGET | USAGE_QUERY_POSTPIXELSHADER_BLENDING, f))
            mCapability.mBlendableTargets |= 1u << t;
        auto samples = [&](MultisampleType type, u32* quality) {
            u32 q[2] = {0, 0};
            if (failed(mpCore->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, FMT_D24S8, false, type,
                                                          nullptr)) ||
                failed(mpCore->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, FMT_D24S8, true, type,
                                                          nullptr)))
                return false;
            for (u32 w = 0; w < 2; ++w)
                if (failed(mpCore->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, f, w == 1, type, &q[w])))
                    return false;
            if (quality != nullptr) *quality = q[0] < q[1] ? q[0] : q[1];
            return true;
        };
        for (u32 n : {2u, 4u, 8u, 16u})
            if (samples(MultisampleType(n), nullptr)) mCapability.mMultisample[t] |= u16(n);
        if (nvidia) {
            u32 q4 = 0, q8 = 0;
            const bool has4 = samples(MULTISAMPLE_4_SAMPLES, &q4);
            const bool has8 = samples(MULTISAMPLE_8_SAMPLES, &q8);
            if (has4 && q4 > 2) mCapability.mCoverage[t] |= 1;
            if (has8 && q8 > 0) mCapability.mCoverage[t] |= 2;
            if (has4 && q4 > 4) mCapability.mCoverage[t] |= 4;
            if (has8 && q8 > 2) mCapability.mCoverage[t] |= 8;
        }
    }
}

// ---------------------------------------------------------------- properties

void sRender::registerProperties(ZtPropertyList* list) {
    cSystem::registerProperties(list);
    list->addProperty(ZtProperty::accessor<&sRender::getRenderFps>("RenderFps", ZtProperty::TYPE_F32 | 0x30000, this));
    list->addProperty(ZtProperty::accessor<&sRender::getPresentInterval, &sRender::setPresentInterval>(
        "PresentInterval", ZtProperty::TYPE_U32 | 0x10000, this));
    list->addProperty(ZtProperty::member("PresentThreshold", ZtProperty::TYPE_U32 | 0x30000, this, &mPresentThreshold));
    list->addProperty(ZtProperty::member("ScaleMode", ZtProperty::TYPE_U32 | 0x10000, this, &ScaleMode));
    list->addProperty(
        ZtProperty::accessor<&sRender::getGamma, &sRender::setGamma>("Gamma", ZtProperty::TYPE_F32 | 0x10000, this));
    list->addProperty(ZtProperty::accessor<&sRender::getHDREmphasis, &sRender::setHDREmphasis>(
        "HDREmphasis", ZtProperty::TYPE_F32 | 0x10000, this));
    list->addProperty(ZtProperty::accessor<&sRender::getSceneAttribute, &sRender::setSceneAttribute>(
        "SceneAttribute", ZtProperty::TYPE_U32 | 0x10000, this));
    list->addProperty(ZtProperty::event<&sRender::beginCache>(
        "Begin Cache", ZtProperty::TYPE_EVENT | ZtProperty::FLAG_NOT_SERIALIZED, this));
    list->addProperty(ZtProperty::event<&sRender::endCache>(
        "End Cache", ZtProperty::TYPE_EVENT | ZtProperty::FLAG_NOT_SERIALIZED, this));
    list->addProperty(ZtProperty::member("mConnectDrawCall", ZtProperty::TYPE_BOOL | 0x10000, this, &mConnectDrawCall));
    list->addProperty(ZtProperty::member("mFrameSkip", ZtProperty::TYPE_BOOL | 0x10000, this, &mFrameSkip));
    list->addProperty(
        ZtProperty::member("mParallelRendering", ZtProperty::TYPE_BOOL | 0x10000, this, &mParallelRendering));
    list->addProperty(ZtProperty::member("mDynamicTrans", ZtProperty::TYPE_BOOL | 0x10000, this, &mDynamicTrans));
    list->addProperty(ZtProperty::member("mParallelTrans", ZtProperty::TYPE_BOOL | 0x10000, this, &mParallelTrans));
    list->addProperty(
        ZtProperty::member("mDisableRendering", ZtProperty::TYPE_BOOL | 0x10000, this, &mDisableRendering));
    list->addProperty(ZtProperty::member("mPersRate", ZtProperty::TYPE_F32 | 0x10000, this, &mPersRate));
    list->addProperty(ZtProperty::member("mSkinningBorder", ZtProperty::TYPE_U32 | 0x10000, this, &mSkinningBorder));
    list->addProperty(ZtProperty::member("mFeatureLevel", ZtProperty::TYPE_S32 | 0x10000, this, &mFeatureLevel));
    list->addProperty(ZtProperty::member("mMipLODBias", ZtProperty::TYPE_F32 | 0x10000, this, &mMipLODBias));
}

// ---------------------------------------------------------------- settings

void sRender::setPresentInterval(u32 value) {
    if (value > 3) value = 0;
    if (value != mPresentInterval) {
        mPresentInterval = value;
        setDeviceStateBits(STATE_PRESENT_INTERVAL);
    }
}

void sRender::setGamma(f32 value) {
    mGamma = value;
    mGammaChanged = true;
}

f32 sRender::getHDREmphasis() const { return mpPrimaryScene != nullptr ? mpPrimaryScene->mHDREmphasis : 0.f; }

void sRender::setHDREmphasis(f32 value) {
    if (mpPrimaryScene != nullptr) mpPrimaryScene->mHDREmphasis = value;
}

void sRender::setSceneAttribute(u32 value) {
    if (value != mSceneAttribute) {
        mSceneAttribute = value;
        setDeviceStateBits(STATE_SCENE);
    }
}

bool sRender::setAntiAlias(u32 value) {
    const u32 n = mAntiAliasChoiceNum < ANTI_ALIAS_MAX ? mAntiAliasChoiceNum : ANTI_ALIAS_MAX;
    for (u32 i = 0; i < n; ++i) {
        if (mAntiAliasChoice[i].mValue == value) {
            mAntiAlias = value;
            setDeviceStateBits(STATE_ANTI_ALIAS);
            return true;
        }
    }
    return false;
}

void sRender::setHDRMode(u32 value) {
    if (value == mHDRMode) return;
    mHDRMode = value;
    setDeviceStateBits(STATE_SCENE);
    buildAntiAliasChoices();
}

f32 sRender::getRenderFps() const {
    const u64 ticks = mRenderDuration.load(std::memory_order_relaxed);
    const u64 frequency = plat::readHighResFrequency();
    if (ticks == 0 || frequency == 0) return 0.01f;
    return f32(f64(frequency) / f64(ticks));
}

// ---------------------------------------------------------------- result check

const char* sRender::resultName(Result result) {
    struct Name {
        Result result;
        const char* name;
    };
    static const Name kNames[] = {
        {OK_NOAUTOGEN, "D3DOK_NOAUTOGEN"},
        {ERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT"},
        {ERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
        {ERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG"},
        {ERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
        {ERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG"},
        {ERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS"},
        {ERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER"},
        {ERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE"},
        {ERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE"},
        {ERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
        {ERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
        {ERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
        {ERR_NOTFOUND, "D3DERR_NOTFOUND"},
        {ERR_MOREDATA, "D3DERR_MOREDATA"},
        {ERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {ERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {ERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
        {ERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE"},
        {ERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL"},
        {ERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
        {ERR_INVALIDARG, "E_INVALIDARG"},
        {ERR_NOTIMPL, "E_NOTIMPL"},
        {ERR_NOINTERFACE, "E_NOINTERFACE"},
        {ERR_FAIL, "E_FAIL"},
    };
    for (const Name& n : kNames)
        if (n.result == result) return n.name;
    return nullptr;
}

void sRender::checkResult(Result result, const char* text) {
    if (result == RES_OK) return;
    if (result == ERR_OUTOFMEMORY || result == ERR_OUTOFVIDEOMEMORY) fatalError("ERR08 : Out of video memory.");
    if (result == ERR_INVALIDCALL) fatalError("ERR09 : Unsupported function.");
    if (const char* name = resultName(result)) fatalError("%s : %s", name, text != nullptr ? text : "");
}

// ---------------------------------------------------------------- device services

void sRender::applyGammaRamp(f32 exponent) {
    if (!mDeviceReady || mpDevice == nullptr || !mCapability.mGammaRamp) return;
    GammaRamp ramp;
    f32 x = 0.f;
    for (u32 i = 0; i < 256; ++i) {
        const u16 v = u16(65535.f * std::pow(x, exponent));
        ramp.red[i] = v;
        ramp.green[i] = v;
        ramp.blue[i] = v;
        x += 0.00390625f;
    }
    mpDevice->setGammaRamp(0, 0, &ramp);
}

void sRender::updateSLIState() {
    if (!mSLIQuery) return;
    MultiGpuState state;
    if (succeeded(plat::gfx::get().nvGetMultiGpuState(mpDevice, &state))) {
        mMultiGpuActive = state.afrGroupCount > 1;
        mGroupIndex = mMultiGpuActive ? (state.nextAfrIndex > 15 ? 15 : state.nextAfrIndex) : 0;
    } else {
        mMultiGpuActive = false;
        mGroupIndex = 0;
    }
    nDraw::Device::setMultiGpu(mMultiGpuActive || mGroupCount > 1);
}

void sRender::buildAntiAliasChoices() {
    // The masks of the target format the HDR mode renders into.
    u32 t = 0;
    if (mHDRMode == 2 && (mCapability.mBlendableTargets & 2) != 0) t = 1;
    else if (mHDRMode == 1 && (mCapability.mBlendableTargets & 4) != 0) t = 2;
    const u32 m = mCapability.mMultisample[t];
    const u32 c = mCapability.mCoverage[t];
    u32 n = 0;
    auto add = [&](const char* label, u32 value) {
        if (n < ANTI_ALIAS_MAX - 1) mAntiAliasChoice[n++] = {label, value};
    };
    add("NONE", 0);
    if (c != 0) {
        if (m & 2) add("MSAA2X", 1);
        if (m & 4) add("MSAA4X", 2);
        if (c & 1) add("CSAA8X", 4);
        if (c & 2) add("CSAA8XQ", 5);
        if (c & 4) add("CSAA16X", 6);
        if (c & 8) add("CSAA16XQ", 7);
        if (c & 16) add("CSAA32X", 8);
    } else {
        if (m & 2) add("MSAA2X", 1);
        if (m & 4) add("MSAA4X", 2);
        if (m & 8) add("MSAA8X", 3);
    }
    mAntiAliasChoiceNum = n;
    mAntiAliasChoice[n] = {nullptr, 0};
}

void sRender::setDisplayModes(const DisplayMode* modes, u32 count) {
    mDisplayModeNum = count < DISPLAY_MODE_MAX ? count : DISPLAY_MODE_MAX;
    for (u32 i = 0; i < mDisplayModeNum; ++i) mDisplayMode[i] = modes[i];
}

const sRender::DisplayMode* sRender::findDisplayMode(u32 width, u32 height) const {
    if (mDisplayModeNum == 0) return nullptr;
    char wanted[16];
    std::snprintf(wanted, sizeof(wanted), "%.2fHz", f64(mRefreshRate));
    for (u32 i = 0; i < mDisplayModeNum; ++i) {
        const DisplayMode& m = mDisplayMode[i];
        if (m.mWidth == width && m.mHeight == height && std::strcmp(m.mRefreshName, wanted) == 0) return &m;
    }
    const DisplayMode* best = nullptr;
    u64 bestCost = 0;
    for (u32 i = 0; i < mDisplayModeNum; ++i) {
        const DisplayMode& m = mDisplayMode[i];
        // Worked in 64 bits: far sizes cannot wrap the cost round.
        const s64 dw = s64(m.mWidth) - s64(width);
        const s64 dh = s64(m.mHeight) - s64(height);
        const f32 dr = m.mRefreshRate - mRefreshRate;
        const u64 cost = u64(dw * dw + dh * dh) * 256u + u64(std::llround(f64(dr) * f64(dr) * 4.0));
        if (best == nullptr || cost < bestCost) {
            best = &m;
            bestCost = cost;
        }
    }
    return best;
}
