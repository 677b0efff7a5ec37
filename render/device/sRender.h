#pragma once
// The render system: owner of the graphics device and of everything that
// feeds it once per frame.
//
// The game thread records frame N+1 into the embedded draw-command list
// while the render thread executes frame N on the device. Two frame buffers
// of command memory, two sort buffers and two closed-list slots are selected
// by the buffer index, which every effective kick toggles; a ring of three
// dynamic vertex and index buffers gives immediate geometry, one member
// locked per frame with discard. Per-frame memory is taken with lock-free
// bump allocators that never hand out memory twice. Draw objects released
// while a queued frame may still use them wait in the deferred-release list
// until that frame is done.
//
// Setters only record changes in the device-state word; the device check
// applies them between frames. Every checked device call reports its result
// through checkResult, which ends the program on failure.
//
// Systems the render system drives but that live elsewhere (the scene
// system, the shader system, the dynamic buffers, queries and rasterizer
// states) are reached through the links below; an empty link does nothing.

#include "platform/gfx/GfxInterface.h"
#include "render/device/cFrameMemory.h"
#include "render/draw/cDraw.h"
#include "runtime/cSystem.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class Thread;
class Event;
} // namespace plat

namespace plat::gfx {
class SwapChain;
class Surface;
class VertexBuffer;
} // namespace plat::gfx

namespace nDraw {
class Resource;
class Texture;
class Scene;
class RasterizerState;
class SamplerState;
class BlendState;
class DepthStencilState;
class Buffer;
struct Program;
} // namespace nDraw

class sRender : public cSystem, public cFrameMemory {
    ZT_OBJECT(sRender)

public:
    // Construction flags.
    static constexpr u32 FLAG_PRESENT_INTERVAL = 0x08; // initial PresentInterval 1
    static constexpr u32 FLAG_NO_RENDER_THREAD = 0x80;
    static constexpr u32 FLAG_NO_SRGB = 0x200;

    // Device-state bits (pending device changes).
    static constexpr u32 STATE_FULL_SCREEN = 0x01;
    static constexpr u32 STATE_REFRESH = 0x02;
    static constexpr u32 STATE_RESIZE = 0x04;
    static constexpr u32 STATE_LOST = 0x10;
    static constexpr u32 STATE_PRESENT_INTERVAL = 0x20;
    static constexpr u32 STATE_SCENE = 0x40;
    static constexpr u32 STATE_ANTI_ALIAS = 0x80;
    static constexpr u32 STATE_MULTI_GPU = 0x100;
    // Leave full screen (the application's request on Alt+Tab).
    static constexpr u32 STATE_LEAVE_FULL_SCREEN = 0x400;

    static constexpr u32 SORT_ENTRIES = 262144;
    static constexpr u32 RESERVE = 0x20000;
    static constexpr u32 DEFERRED_RELEASE_MAX = 8192;
    static constexpr u32 TEMP_BUFFER_NUM = 3;
    static constexpr u32 ANTI_ALIAS_MAX = 10;
    static constexpr u32 DISPLAY_MODE_MAX = 256;
    static constexpr u32 GROUP_STACK = 255;
    static constexpr u32 PIXEL_STAGES = 16;
    static constexpr u32 VERTEX_STAGES = 4;

    // ---- Links to systems built elsewhere ----

    // The scene system's per-frame operations, in the order the frame calls
    // them.
    struct SceneLink {
        void (*frameBegin)() = nullptr;
        void (*indexChanged)() = nullptr;
        void (*frameEnd)() = nullptr;
        void (*draw)(cDraw* list) = nullptr;
    };
    static SceneLink sSceneLink;

    // The sound system's device notices, under its own lock.
    struct SoundLink {
        void (*deviceLost)() = nullptr;
        void (*deviceRestored)() = nullptr;
    };
    static SoundLink sSoundLink;

    // The shader system's per-frame operation.
    struct ShaderLink {
        void (*frame)() = nullptr;
    };
    static ShaderLink sShaderLink;

    // The device objects behind the draw objects commands name: the
    // dynamic ring members, buffers, textures, queries and rasterizer
    // states. At construction the render system fills every empty entry it
    // can serve from the draw objects (vertex and index buffers, textures)
    // and puts the link back as it found it at destruction. An empty
    // entry passes null to the device.
    struct ObjectLink {
        nDraw::VertexBuffer* (*createDynamicVertexBuffer)(u32 bytes) = nullptr;
        nDraw::IndexBuffer* (*createDynamicIndexBuffer)(u32 count) = nullptr;
        void (*releaseVertexBuffer)(nDraw::VertexBuffer* buffer) = nullptr;
        void (*releaseIndexBuffer)(nDraw::IndexBuffer* buffer) = nullptr;
        // Lock with discard; null on failure.
        void* (*lockVertexBuffer)(nDraw::VertexBuffer* buffer) = nullptr;
        void (*unlockVertexBuffer)(nDraw::VertexBuffer* buffer) = nullptr;
        void* (*lockIndexBuffer)(nDraw::IndexBuffer* buffer) = nullptr;
        void (*unlockIndexBuffer)(nDraw::IndexBuffer* buffer) = nullptr;
        plat::gfx::VertexBuffer* (*vertexHandle)(nDraw::VertexBuffer* buffer) = nullptr;
        u32 (*vertexSize)(nDraw::VertexBuffer* buffer) = nullptr;
        plat::gfx::IndexBuffer* (*indexHandle)(nDraw::IndexBuffer* buffer) = nullptr;
        plat::gfx::BaseTexture* (*textureHandle)(nDraw::Texture* texture) = nullptr;
        // Three packed words of a rasterizer state's normal or mirrored variant.
        const u32* (*rasterizerWords)(nDraw::RasterizerState* state, bool mirror) = nullptr;
        void (*beginQuery)(nDraw::Query* query) = nullptr;
        void (*endQuery)(nDraw::Query* query) = nullptr;
    };
    static ObjectLink sObjectLink;
    // The link served by the draw objects: dynamic nDraw::VertexBuffer and
    // nDraw::IndexBuffer members locked with discard, and the device
    // textures of nDraw::Texture, the applied words of
    // nDraw::RasterizerState and the ring of nDraw::Query.
    static ObjectLink drawObjectLink();

    // ---- Records ----

    struct DisplayMode {
        char mName[64];
        char mRefreshName[16];
        u32 mWidth;
        u32 mHeight;
        f32 mRefreshRate;
    };

    struct Option {
        const char* mpLabel;
        u32 mValue;
    };

    // What device creation learnt of the adapter.
    struct Capability {
        char mDescription[304];
        u32 mTextureMemory;
        u16 mVertexShaderVersion;
        u16 mPixelShaderVersion;
        bool mPureDevice;
        bool mGammaRamp;
        bool mPow2Only;
        bool mFloatBlend;
        bool mFloatFilter;
        bool mFloatMipGen;
        bool mFloatCubeMipGen;
        // Bit value n: n samples supported (2, 4, 8, 16).
        u16 mMultisample[3]; // A8R8G8B8, A16B16G16R16F, A2B10G10R10
        // Bits 1 CSAA8X, 2 CSAA8XQ, 4 CSAA16X, 8 CSAA16XQ, 16 CSAA32X.
        u32 mCoverage[3];
        u32 mVertexTextureFormats;
        // Bits 1 A8R8G8B8, 2 A16B16G16R16F, 4 A2B10G10R10.
        u32 mBlendableTargets;
    };

    // The executor's context: what was applied last, so that nothing is
    // sent to the device twice.
    struct Context {
        struct Frame {
            const nDraw::Entry* mpCursor;
            const nDraw::Entry* mpEnd;
        };
        struct Stream {
            plat::gfx::VertexBuffer* mpBuffer;
            u32 mOffset;
            u32 mStride;
        };
        struct Pending {
            const nDraw::DrawCommand* mpFirst;
            u32 mLastStart;
            u32 mLastCount;
        };

        plat::gfx::Device* mpDevice;
        Frame mStack[GROUP_STACK];
        u32 mDepth;
        const nDraw::TargetBlock* mpTargetBlock;
        const nDraw::RenderStateBlock* mpRenderStateBlock;
        const nDraw::ShaderBlock* mpShaderBlock;
        const nDraw::GeometryBinding* mpGeometry;
        plat::gfx::Surface* mpTarget[4];
        plat::gfx::Surface* mpDepthTarget;
        bool mViewportValid;
        s32 mViewport[4];
        bool mScissorValid;
        s32 mScissor[4];
        plat::gfx::IndexBuffer* mpIndexBuffer;
        Stream mStream[4];
        u32 mVertexCount;
        plat::gfx::VertexDeclaration* mpDeclaration;
        plat::gfx::VertexShader* mpVertexShader;
        plat::gfx::PixelShader* mpPixelShader;
        nDraw::SamplerState* mpSampler[PIXEL_STAGES + VERTEX_STAGES];
        plat::gfx::BaseTexture* mpTexture[PIXEL_STAGES + VERTEX_STAGES];
        u32 mSrgbMask;
        // Pixel stages whose sRGB read was set in this execution.
        u32 mSrgbKnown;
        bool mAlphaTest;
        u32 mAlphaFunc;
        u32 mAlphaRef;
        nDraw::BlendState* mpBlendState;
        u32 mBlendFactor;
        nDraw::DepthStencilState* mpDepthStencilState;
        u32 mStencilRef;
        nDraw::RasterizerState* mpRasterizerState;
        bool mMirror;
        bool mRasterizerSet;
        Pending mPending;
        // Counters of one execution.
        u32 mCommandNum;
        u32 mSkippedGroupNum;
    };

    // ---- Construction ----

    sRender(u32 flags, u32 drawBufferBytes, u32 unused, u32 vertexBytes, u32 indexBytes, u32 hdrMode, u32 antiAlias,
            u32 sceneAttribute);
    ~sRender() override;

    static sRender* get() { return sInstance; }
    // The window the device presents into when there is no application
    // (tools and tests); the application's main window otherwise.
    static plat::WindowHandle sWindow;
    // The second display's window when there is no application; the
    // application's second window (multi-display mode) otherwise.
    static plat::WindowHandle sSubWindow;

    void registerProperties(ZtPropertyList* list) override;

    // Options the game's render system overrides.
    virtual void optionHook() {}
    virtual bool getMotionBlurEnabled() { return false; }
    virtual void setMotionBlurEnabled(bool) {}
    virtual u32 getShadowsQuality() { return 0; }
    virtual void setShadowsQuality(u32) {}
    virtual u32 getFrameRate() { return 0; }
    virtual void setFrameRate(u32) {}
    virtual u32 getScreenQuality() { return 2; }
    virtual void setScreenQuality(u32) {}

    // ---- Result check ----

    // Ends the program for a failed device call (0 and unlisted results
    // are ignored).
    static void checkResult(plat::gfx::Result result, const char* text);
    // The name of a listed result, or null.
    static const char* resultName(plat::gfx::Result result);

    // ---- Settings ----

    void setPresentInterval(u32 value);
    u32 getPresentInterval() const { return mPresentInterval; }
    void setGamma(f32 value);
    f32 getGamma() const { return mGamma; }
    void setSceneAttribute(u32 value);
    u32 getSceneAttribute() const { return mSceneAttribute; }
    // False (nothing changes) for a value absent from the option table.
    bool setAntiAlias(u32 value);
    u32 getAntiAlias() const { return mAntiAlias; }
    void setHDRMode(u32 value);
    u32 getHDRMode() const { return mHDRMode; }
    f32 getRenderFps() const;
    // Stored in the primary scene; 0 (and nothing stored) without one.
    f32 getHDREmphasis() const;
    void setHDREmphasis(f32 value);

    // The frame cache: "Begin Cache" requests a capture of the next built
    // frame, "End Cache" ends the use of the captured one.
    static constexpr u32 FRAME_CACHE_IDLE = 0;
    static constexpr u32 FRAME_CACHE_REQUESTED = 1;
    static constexpr u32 FRAME_CACHE_CAPTURED = 2;
    void beginCache() { mFrameCacheState = FRAME_CACHE_REQUESTED; }
    void endCache() { mFrameCacheState = FRAME_CACHE_IDLE; }
    u32 getFrameCacheState() const { return mFrameCacheState; }

    // ---- Screen output passes (sRenderScreen.cpp) ----

    // Screen-quad vertex: {x, y, u, v}.
    static constexpr u32 SCREEN_QUAD_VERTEX_BYTES = 16;
    // A textured quad over `viewport` {left, top, right, bottom} sampling
    // `source` {left, top, right, bottom} in pixels of a texture of
    // `textureSize`, as a triangle strip with the current shader. Nothing is
    // drawn for a texture size of 0 in either axis.
    static void drawScreenQuad(cDraw& list, const s32 viewport[4], const s32 source[4], const s32 textureSize[2],
                               u32 flags);
    // The output pass constant: 1.0 in full screen (the gamma ramp applies
    // "Gamma") and 1 / "Gamma" in a window; 1.0 for a gamma of 0 or below.
    static f32 outputConstant(bool fullScreen, f32 gamma);
    f32 getOutputConstant() const { return outputConstant(mFullScreen, mGamma); }

    // The objects of the output passes, found by name in the loaded effect:
    // the two output techniques (the first writes the image as it is, the
    // second with sRGB handling), the constant block of the output scale,
    // the pass texture they sample and the constant block of the source
    // level the mip passes read.
    static constexpr const char* OUTPUT_TECHNIQUE_NAME[2] = {"TOutput", "TOutputSRGB"};
    static constexpr const char* OUTPUT_CONSTANT_NAME = "CBOutput";
    static constexpr const char* OUTPUT_SOURCE_NAME = "tOutputSource";
    static constexpr const char* MIP_SOURCE_NAME = "CBMipSource";
    // The handle of the effect object `name` (0 without an effect or when
    // it has no such object).
    static u32 findEffectObject(const char* name);
    // Which output technique the display pass takes (0 or 1): the first in
    // a window without sRGB handling, the second otherwise.
    u32 getOutputTechnique() const { return !mFullScreen && !mSrgb ? 0 : 1; }
    // The last pass of display `display`: the primary scene's output
    // texture drawn into the display's back buffer over mPresentRect.
    void outputDisplay(cDraw& list, u32 display);
    // Records the capture of this frame into the frame cache when one is
    // requested ("Begin Cache"); the state turns to captured.
    void captureFrame(cDraw& list);
    // Draws the captured frame over `destination` {left, top, right,
    // bottom} from `source` (both the full screen when null); nothing unless
    // a frame is captured.
    void drawFrameCache(cDraw& list, const s32* destination, const s32* source);
    // Fills levels 1 .. last of `texture` by downsampling the level above
    // with `technique` (a handle; `variant` its variant), through `work`'s
    // first view when given. With `clearSmallest`, a 1 x 1 level is cleared
    // to white instead of drawn. Nothing for a texture that makes its mips
    // on the device or has a single level.
    void generateMips(cDraw& list, nDraw::Texture* texture, nDraw::Texture* work, u32 technique, u32 clearSmallest,
                      u32 variant);

    // ---- Shader warm-up requests (sRenderWarmUp.cpp) ----

    // While active, the render thread draws one triangle with each program
    // of the shader packages: the first phase over the root package, the
    // second over newly added programs.
    struct ShaderWarmUp {
        bool mActive = false;
        bool mFirstPending = false;
        bool mFirstCutShort = false;
        u32 mFirstPosition = 0;
        bool mSecondPending = false;
        u32 mSecondPosition = 0;
        u64 mStartTime = 0;
        u8 mMode = 0;
        // Program keys the shader system loaded for each pass; an empty list
        // makes the pass walk its package's program table instead.
        std::vector<u32> mFirstKeys;
        std::vector<u32> mSecondKeys;
    };
    // Where warm-up finds its programs: the number of programs of a pass
    // (0 the full pass, 1 the new-programs pass) and the program at a
    // position of it (null when the position has none). The render layer
    // fills it with the shader system's packages; tests replace it.
    struct WarmUpSource {
        u32 (*count)(const ShaderWarmUp& warmUp, u32 pass) = nullptr;
        const nDraw::Program* (*program)(const ShaderWarmUp& warmUp, u32 pass, u32 index) = nullptr;
    };
    static WarmUpSource sWarmUpSource;
    // Most programs drawn in one execution; seconds a full pass may run.
    static constexpr u32 WARM_UP_BATCH = 20;
    static constexpr u64 WARM_UP_SECONDS = 60;
    // At the start of an execution: binds the dummy targets and buffers and
    // draws one triangle with each of the next programs of the pending
    // passes, ending passes that are done or out of time.
    void runShaderWarmUp(Context& context);
    // The first phase from its start.
    void armShaderWarmUp();
    // The second phase from its start; a first phase the time limit cut
    // short is pending again.
    void armPackageWarmUp();
    // Starts warm-up with `mode` at the current counter reading.
    void requestShaderWarmUp(u8 mode);
    // Active with a phase pending.
    bool isShaderWarmUpBusy() const;
    const ShaderWarmUp& getShaderWarmUp() const { return mShaderWarmUp; }
    // The render thread's warm-up step advances and ends the phases.
    ShaderWarmUp mShaderWarmUp;
    u32 getDeviceState() const { return mDeviceState.load(std::memory_order_acquire); }
    void setDeviceStateBits(u32 bits) { mDeviceState.fetch_or(bits, std::memory_order_acq_rel); }
    void clearDeviceStateBits(u32 bits) { mDeviceState.fetch_and(~bits, std::memory_order_acq_rel); }

    // ---- Device services ----

    plat::gfx::Device* getDevice() const { return mpDevice; }
    plat::gfx::System* getCore() const { return mpCore; }
    const Capability& getCapability() const { return mCapability; }
    // Straight ramp scaled by trunc(65535 x (i / 256) ^ exponent).
    void applyGammaRamp(f32 exponent);
    // Reads the alternate-frame state when SLI queries are allowed.
    void updateSLIState();
    bool isMultiGpuActive() const { return mMultiGpuActive; }
    u32 getGroupIndex() const { return mGroupIndex; }
    u32 getGroupCount() const { return mGroupCount; }
    // Rebuilds the "AntiAlias" option table for the HDR mode.
    void buildAntiAliasChoices();
    const Option* getAntiAliasChoices() const { return mAntiAliasChoice; }
    u32 getAntiAliasChoiceNum() const { return mAntiAliasChoiceNum; }
    // The display mode of a size at the current refresh rate, else the
    // nearest; null for an empty table.
    const DisplayMode* findDisplayMode(u32 width, u32 height) const;
    // Replaces the display-mode table (device creation fills it).
    void setDisplayModes(const DisplayMode* modes, u32 count);
    f32 getRefreshRate() const { return mRefreshRate; }
    bool isFullScreen() const { return mFullScreen; }
    void setRefreshRate(f32 rate) { mRefreshRate = rate; }

    // ---- Display modes and display changes (sRenderDisplay.cpp) ----

    static constexpr u32 RESOLUTION_OPTION_MAX = 256;
    static constexpr u32 REFRESH_OPTION_MAX = 32;
    static constexpr u32 DISPLAY_MAX = 2;
    static constexpr u8 NO_OPTION = 0xFF;

    // Fills the mode table (X8R8G8B8 modes of width a multiple of 8, at
    // least 640 x 480, by width, height and refresh rate) and the
    // "Resolution" and "RefreshRate" option tables.
    void enumerateDisplayModes();
    u32 getDisplayModeNum() const { return mDisplayModeNum; }
    const DisplayMode* getDisplayMode(u32 index) const { return index < mDisplayModeNum ? &mDisplayMode[index] : nullptr; }
    // Option tables, ended by an entry with a null label.
    const Option* getResolutionChoices() const { return mResolutionChoice; }
    u32 getResolutionChoiceNum() const { return mResolutionChoiceNum; }
    const Option* getRefreshChoices() const { return mRefreshChoice; }
    u32 getRefreshChoiceNum() const { return mRefreshChoiceNum; }
    // The (resolution, refresh) option indices of a mode; NO_OPTION unset.
    u8 getModeOption(u32 mode, u32 which) const { return mode < DISPLAY_MODE_MAX && which < 2 ? mModeOption[mode][which] : NO_OPTION; }
    // A pending display change: back-buffer size, screen size by the
    // aspect, and the full-screen state (only while full screen is allowed).
    void requestDisplayChange(bool fullScreen, const u32 size[2], bool force);
    // Option setters and getters (option indices; -1 when none matches).
    void setResolution(s32 index);
    s32 getResolution() const;
    void setRefreshRateOption(s32 index);
    s32 getRefreshRateOption() const;
    void setAspect(u32 aspect);
    u32 getAspect() const { return Aspect; }
    // Getters the settings and property lists point to.
    u32 getScaleMode() const { return ScaleMode; }
    u32 getDeferredLightingLight() const { return mLightModel; }
    u32 getDeferredLightingNormalType() const { return DeferredLightingNormalType; }
    f32 getDeferredLightingFadeOutLightinDistance() const { return mDeferredLightingFadeOutLightinDistance; }
    bool getSLI() const { return mSLI; }
    bool getStereo() const { return mStereo; }
    void setFullScreen(bool on);
    bool isFullScreenAllowed() const { return mFullScreenAllowed; }

    // ---- Device check and reset (sRenderReset.cpp) ----

    struct Display {
        plat::WindowHandle mWindow;
        plat::gfx::SwapChain* mpSwapChain; // further displays
        nDraw::RenderTargetView* mpBackBuffer;
        plat::Rect mRect;                  // saved window rectangle
    };

    // Applies the pending device changes between frames: releases the
    // default-pool resources, resets the device, rebuilds the back-buffer
    // views, further swap chains, the primary scene and the frame cache, and
    // fits the windows. A lost device leaves the changes pending.
    void checkDevice();
    void releaseDeviceResources();
    void restoreDeviceResources();
    void createPrimaryScene();
    void createDummyResources();
    void releaseDummyResources();
    // Set when a reset failed with the device lost: the next check does not
    // release again, and the application runs no frame meanwhile.
    bool isResourcesReleased() const { return mResourcesReleased; }
    u32 getDisplayNum() const { return mDisplayNum; }
    const Display& getDisplay(u32 index) const { return mDisplay[index < DISPLAY_MAX ? index : 0]; }
    plat::gfx::VertexBuffer* getDummyVertexBuffer(u32 i) const { return i < 4 ? mVbDummy[i] : nullptr; }
    plat::gfx::Surface* getDummyTarget(u32 i) const { return i < 4 ? mRtDummy[i] : nullptr; }
    plat::gfx::Surface* getDummyDepth() const { return mDepthDummy; }

    // ---- Execution context and state application ----

    void beginDeviceContext(Context& context);
    void resetDeviceBindings(Context& context);
    void applyTargetSet(Context& context, const nDraw::TargetBlock* block);
    static void applyBlendState(Context& context, const nDraw::BlendState* state, const nDraw::BlendState* previous);
    static void applyDepthStencilState(Context& context, const nDraw::DepthStencilState* state,
                                       const nDraw::DepthStencilState* previous);
    static void applyRasterizerState(Context& context, const u32* words, const u32* previous);
    static void applySamplerState(Context& context, u32 sampler, const nDraw::SamplerState* state,
                                  const nDraw::SamplerState* previous);

    // ---- Per-frame memory (cFrameMemory) ----

    void* allocFrameMemory(u32 size) override;
    void* allocTempVertexMemory(u32 bytes) override;
    u16* allocTempIndexMemory(u32 count) override;
    u8* getTempVertexBase() override { return mpLockedVertex; }
    u16* getTempIndexBase() override { return mpLockedIndex; }
    nDraw::VertexBuffer* getTempVertexBuffer() override;
    nDraw::IndexBuffer* getTempIndexBuffer() override;
    bool isFrameMemory(const void* p) const;
    u32 getDrawBufferSize() const { return mDrawBufferSize.load(std::memory_order_relaxed); }
    u32 getDrawBufferFill() const { return mDrawBufferPt.load(std::memory_order_relaxed); }
    u32 getTempVertexFill() const { return mTempVertexBufPt.load(std::memory_order_relaxed); }
    u32 getTempIndexFill() const { return mTempIndexBufPt.load(std::memory_order_relaxed); }
    u32 getTempVertexBufSize() const { return mTempVertexBufSize.load(std::memory_order_relaxed); }
    u32 getTempIndexBufSize() const { return mTempIndexBufSize.load(std::memory_order_relaxed); }

    // ---- Frame hand-over ----

    void reset() override;
    void move() override;
    void kick();
    void present();
    void waitRender();
    void presentOnly();
    void flushGpu();
    // Appends a released draw object whose last frame may still be queued.
    // A full list first waits for the render thread and destroys what is
    // due.
    void deferRelease(nDraw::Resource* object);
    // Destroys every deferred object whose frame is done (all of them with
    // `all`).
    void processDeferredReleases(bool all);
    u32 getDeferredReleaseNum() {
        cSystemLock lock(this);
        return u32(mDeferred.size());
    }

    // Around a device reset: every default-pool draw object (the buffers
    // registered with nDraw::Buffer, the dynamic ring among them) gives up
    // its device objects before it, and makes them again after it, named
    // textures first; the draw objects' settings are published again with
    // the restored size.
    void releaseDeviceObjects();
    void restoreDeviceObjects();

    u32 getBufferIndex() const { return mBufferIndex; }
    u32 getFrameCounter() const { return mFrameCounter; }
    bool isKicked() const { return mKicked.load(std::memory_order_acquire); }
    bool isParallelRendering() const { return mParallelRendering; }
    void setParallelRendering(bool on) { mParallelRendering = on; }
    bool getFrameSkip() const { return mFrameSkip; }
    void setFrameSkip(bool on) { mFrameSkip = on; }
    void setFlushAfterRender(bool on) { mFlushAfterRender = on; }
    cDraw& getDraw() { return mDraw; }
    // The closed list of a slot.
    const nDraw::Entry* getSlotEntries(u32 index) const { return mSlot[index & 1].mpEntry; }
    u32 getSlotCount(u32 index) const { return mSlot[index & 1].mCount; }
    // Frames the render thread or the inline wait executed, and presents.
    u32 getRenderedFrameNum() const { return mRenderedFrames.load(std::memory_order_acquire); }
    u32 getPresentedFrameNum() const { return mPresentedFrames; }
    // What the last frame build used: command bytes, vertex bytes, indices.
    u32 getLastBuildFill(u32 which) const { return which < 3 ? mLastBuildFill[which] : 0; }
    // Commands the last execution ran.
    u32 getLastCommandNum() const { return mLastCommandNum.load(std::memory_order_acquire); }

    // ---- Command execution ----

    // Executes the list slot the hand-over chose.
    void renderFrame();
    // Executes `count` sorted entries on the device; the context is left
    // as the execution ended it.
    void renderList(const nDraw::Entry* entries, u32 count, Context& context);
    bool getConnectDrawCall() const { return mConnectDrawCall; }
    void setConnectDrawCall(bool on) { mConnectDrawCall = on; }
    bool isSrgbEnabled() const { return mSrgb; }

    // ---- Fields ----

    nDraw::Scene* mpPrimaryScene = nullptr;
    nDraw::Texture* mpFrameCacheBuffer = nullptr;
    u32 mScreenSize[2] = {1280, 720};
    u32 mBackBufferSize[2] = {1280, 720};
    u32 mDisplaySize[2] = {1280, 720};
    s32 mPresentRect[4] = {0, 0, 0, 0};
    bool mDynamicTrans = true;
    bool mParallelTrans = true;
    bool mDisableRendering = false;
    f32 mPersRate = 0.5f;
    u32 mSkinningBorder = 0;
    s32 mFeatureLevel = 2;
    f32 mMipLODBias = 0.f;
    u32 ScaleMode = 0;
    u32 AltAntiAlias = 0;
    u32 Aspect = 0;
    u32 DeferredLightingNormalType = 0;
    u32 DeferredLightingTransparentType = 0;
    bool mDeferredLightingHybridLighting = true;
    bool mDeferredLightingForcedForwardRendering = false;
    f32 mDeferredLightingDiffuseLuminanceThreshold = 0.125f;
    bool mDeferredLightingFadeOutLighting = false;
    f32 mDeferredLightingFadeOutLightinDistance = 4000000.f;
    f32 mDeferredLightingLodThreshold = 0.057f;
    bool mDeferredLightingNormalFromGBuffer = false;
    bool mDeferredLightingFastShiness = false;

private:
    struct ListSlot {
        const nDraw::Entry* mpEntry;
        u32 mCount;
        const nDraw::Entry* mpEnd;
    };

    void createDevice(u32 flags);
    // Hands the device, the result check, the lock and the device settings
    // to the draw objects (nDraw::Device).
    void publishDrawSettings();
    // Fills / empties the runtime's hooks into the render system.
    void installLinks();
    void removeLinks();
    void probeCapabilities();
    void createTempBuffers();
    void releaseTempBuffers();
    void lockTempBuffers();
    void unlockTempBuffers();
    u32 renderThread();
    // Executes the slot of `index`, timing it.
    void executeSlot(u32 index);
    static void* bump(std::atomic<u32>& fill, const std::atomic<u32>& limit, u32 size, u8* base, u32 unit);
    static void deferReleaseHook(nDraw::Resource* object);
    // Destroys the listed objects stamped below `limit` (every one with `all`).
    void destroyBefore(s32 limit, bool all = false);

    // Execution steps.
    void executeDraw(Context& context, const nDraw::DrawCommand* command);
    void issueDraw(Context& context, const nDraw::DrawCommand* command);
    void flushPending(Context& context);
    void executeClear(Context& context, const nDraw::ClearCommand* command);
    void executeCopy(Context& context, const nDraw::CopyCommand* command);
    void applyRenderStateBlock(Context& context, const nDraw::RenderStateBlock* block);
    void applyGeometry(Context& context, const nDraw::GeometryBinding* binding);
    void applyShaderBlock(Context& context, const nDraw::ShaderBlock* block);
    void applyStage(Context& context, const nDraw::ShaderBlock* block, const nDraw::ShaderBlock* previous,
                    bool vertex, const u32*& word, u32 counts, bool sameShaders);

    static sRender* sInstance;

    plat::gfx::System* mpCore = nullptr;
    plat::gfx::Device* mpDevice = nullptr;
    Capability mCapability = {};
    bool mFullScreen = true;
    bool mFullScreenAllowed = true;
    bool mSLI = false;
    bool mStereo = false;
    bool mDeviceReady = false;
    f32 mRefreshRate = 60.f;
    std::atomic<u32> mDeviceState{0};
    u32 mPresentInterval = 0;
    u32 mPresentThreshold = 0;
    f32 mGamma = 1.f;
    bool mGammaChanged = true;
    u32 mSceneAttribute = 0;
    u32 mHDRMode = 0;
    u32 mAntiAlias = 0;
    u32 mLightModel = 0;
    bool mSrgb = true;
    bool mConnectDrawCall = true;
    u32 mFrameCacheState = FRAME_CACHE_IDLE;

    // Multi-GPU.
    bool mSLIQuery = false;
    bool mMultiGpuActive = false;
    u32 mGroupIndex = 0;
    u32 mGroupCount = 1;

    Option mAntiAliasChoice[ANTI_ALIAS_MAX] = {};
    u32 mAntiAliasChoiceNum = 0;
    DisplayMode mDisplayMode[DISPLAY_MODE_MAX] = {};
    u32 mDisplayModeNum = 0;

    // Frame memory.
    u8* mpDrawBuffer[2] = {};
    nDraw::Entry* mpSortBuffer[2] = {};
    u32 mDrawBufferBytes = 0; // allocated size of each frame buffer
    std::atomic<u32> mDrawBufferSize{0};
    std::atomic<u32> mDrawBufferPt{0};
    std::atomic<u32> mTempVertexBufSize{0};
    std::atomic<u32> mTempVertexBufPt{0};
    std::atomic<u32> mTempIndexBufSize{0};
    std::atomic<u32> mTempIndexBufPt{0};
    nDraw::VertexBuffer* mpTempVertex[TEMP_BUFFER_NUM] = {};
    nDraw::IndexBuffer* mpTempIndex[TEMP_BUFFER_NUM] = {};
    u8* mpLockedVertex = nullptr;
    u16* mpLockedIndex = nullptr;
    u32 mLockedMember = 0;

    // Hand-over.
    cDraw mDraw;
    ListSlot mSlot[2] = {};
    u32 mBufferIndex = 0;
    u32 mFrameCounter = 0;
    std::atomic<bool> mKicked{false};
    bool mParallelRendering = false;
    bool mParallelThisFrame = false;
    bool mFrameSkip = false;
    bool mFlushAfterRender = true;
    std::atomic<bool> mQuit{false};
    std::unique_ptr<plat::Event> mpStartEvent;
    std::unique_ptr<plat::Event> mpDoneEvent;
    std::unique_ptr<plat::Thread> mpThread;
    u64 mKickTime = 0;
    std::atomic<u64> mRenderStart{0};
    std::atomic<u64> mRenderDuration{0};
    std::atomic<u32> mRenderedFrames{0};
    std::atomic<u32> mLastCommandNum{0};
    u32 mPresentedFrames = 0;
    u32 mLastBuildFill[3] = {};

    // Displays, option tables and dummy resources.
    Display mDisplay[DISPLAY_MAX] = {};
    u32 mDisplayNum = 0;
    bool mResourcesReleased = false;
    u32 mCheckedState = 0;
    Option mResolutionChoice[RESOLUTION_OPTION_MAX + 1] = {};
    u32 mResolutionChoiceNum = 0;
    Option mRefreshChoice[REFRESH_OPTION_MAX + 1] = {};
    u32 mRefreshChoiceNum = 0;
    u8 mModeOption[DISPLAY_MODE_MAX][2] = {};
    plat::gfx::VertexBuffer* mVbDummy[4] = {};
    plat::gfx::Surface* mRtDummy[4] = {};
    plat::gfx::Surface* mDepthDummy = nullptr;
    // The second deferred-lighting value: the scene's accumulation precision.
    u32 mLightPrecision = 2;
    // The mode the last check looked up (null when none).
    const DisplayMode* mCheckedMode = nullptr;
    // Screen size from the aspect and a back-buffer size.
    void fitScreen(const u32 size[2]);
    // The common steps of a display change; false when nothing was done.
    bool changeDisplay(bool fullScreen, const u32 size[2], bool force);
    void fitWindows();

    // Deferred release.
    std::vector<nDraw::Resource*> mDeferred;
    // The object link as construction found it.
    ObjectLink mSavedObjectLink;
};
