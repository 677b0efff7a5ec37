#pragma once
// The front end of the graphics layer: the system object, the device and the
// device objects. It validates calls, keeps the state and the references,
// logs every call and asks the backend for memory and pixel work.
//
// One lock per device serialises every call on the device and on its
// objects, so the game thread may create and lock objects while the render
// thread sets state, draws and presents.
//
// References: `mRefs` counts the references callers hold (what addRef and
// release report); `mBinds` counts the device's own (bindings, a surface held
// inside its container, the implicit swap chain). An object lives while
// either is above 0. Surfaces inside textures and swap chains belong to their
// container: while one is alive it keeps its container alive.

#include "platform/gfx/GfxBackend.h"
#include "platform/gfx/GfxHeadless.h"
#include "platform/gfx/GfxInterface.h"
#include "platform/gfx/GfxLog.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace plat::gfx {

struct LayerState {
    std::mutex mutex; // guards the leak report and the present counts
    HeadlessConfig config;
    std::shared_ptr<HeadlessBackend> backend = std::make_shared<HeadlessBackend>();
    std::vector<std::string> leakReport;
    std::map<WindowHandle, u64> presents;
};

class DeviceImpl;

class ObjectCore {
public:
    ObjectCore(DeviceImpl* device, ObjectKind kind, Pool pool, ObjectCore* container);
    virtual ~ObjectCore();
    ObjectCore(const ObjectCore&) = delete;
    ObjectCore& operator=(const ObjectCore&) = delete;

    // Public reference counting: takes the device lock.
    u32 coreAddRef();
    u32 coreRelease();
    // The device, with a reference added for the caller; takes the device lock.
    Result coreGetDevice(Device** device);
    // The same, with the device lock held.
    u32 addRefLocked();
    u32 releaseLocked();
    void bindLocked();
    void unbindLocked();

    std::shared_ptr<DeviceImpl> mDevice;
    ObjectKind mKind;
    Pool mPool;
    ObjectCore* mContainer; // owning texture or swap chain, or null
    u32 mRefs = 0;
    u32 mBinds = 0;
    bool mImplicit = false; // the device's own swap chain

private:
    void dropLocked(); // called when both counts reach 0
};

template <class Interface>
class Object : public Interface, public ObjectCore {
public:
    using ObjectCore::ObjectCore;
    u32 addRef() override { return coreAddRef(); }
    u32 release() override { return coreRelease(); }
};

// An object behind one of the resource interfaces (surfaces, textures,
// buffers), which all answer for their device.
template <class Interface>
class ResourceObject : public Object<Interface> {
public:
    ResourceObject(DeviceImpl* device, ObjectKind kind, Pool pool, ObjectCore* container)
        : Object<Interface>(device, kind, pool, container) {}
    Result getDevice(Device** device) override { return this->coreGetDevice(device); }
};

// --- surfaces and textures ----------------------------------------------------------

class SurfaceImpl final : public ResourceObject<Surface> {
public:
    SurfaceImpl(DeviceImpl* device, ObjectKind kind, const SurfaceDesc& desc, Memory* memory, bool lockable,
                ObjectCore* container);
    ~SurfaceImpl() override;
    ResourceType getType() override { return RTYPE_SURFACE; }
    Result getDesc(SurfaceDesc* desc) override;
    Result lockRect(LockedRect* locked, const Rect* rect, u32 flags) override;
    Result unlockRect() override;

    Result lockLocked(LockedRect* locked, const Rect* rect, u32 flags, const char** note);
    Result unlockLocked(const char** note);
    bool isRenderTarget() const { return mDesc.usage & USAGE_RENDERTARGET; }
    bool isDepth() const { return mDesc.usage & USAGE_DEPTHSTENCIL; }
    u32 samples() const { return mDesc.multiSampleType < 2 ? 1u : u32(mDesc.multiSampleType); }

    SurfaceDesc mDesc;
    Memory* mMemory;
    bool mLockable;
    bool mLocked = false;
    u32 mContainerUsage = 0; // usage of the texture the surface belongs to
};

class TextureImpl final : public ResourceObject<Texture> {
public:
    TextureImpl(DeviceImpl* device, Pool pool);
    ~TextureImpl() override;
    ResourceType getType() override { return RTYPE_TEXTURE; }
    u32 getLevelCount() override;
    Result getLevelDesc(u32 level, SurfaceDesc* desc) override;
    Result getSurfaceLevel(u32 level, Surface** surface) override;
    Result lockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) override;
    Result unlockRect(u32 level) override;

    std::vector<SurfaceImpl*> mLevels;
};

class CubeTextureImpl final : public ResourceObject<CubeTexture> {
public:
    CubeTextureImpl(DeviceImpl* device, Pool pool);
    ~CubeTextureImpl() override;
    ResourceType getType() override { return RTYPE_CUBETEXTURE; }
    u32 getLevelCount() override;
    Result getLevelDesc(u32 level, SurfaceDesc* desc) override;
    Result getCubeMapSurface(CubeFace face, u32 level, Surface** surface) override;
    Result lockRect(CubeFace face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) override;
    Result unlockRect(CubeFace face, u32 level) override;

    SurfaceImpl* face(CubeFace f, u32 level) const;
    u32 mLevelCount = 0;
    std::vector<SurfaceImpl*> mFaces; // level-major: [level * 6 + face]
};

class VolumeTextureImpl final : public ResourceObject<VolumeTexture> {
public:
    VolumeTextureImpl(DeviceImpl* device, Pool pool);
    ~VolumeTextureImpl() override;
    ResourceType getType() override { return RTYPE_VOLUMETEXTURE; }
    u32 getLevelCount() override;
    Result getLevelDesc(u32 level, VolumeDesc* desc) override;
    Result lockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) override;
    Result unlockBox(u32 level) override;

    struct Level {
        VolumeDesc desc;
        Memory* memory = nullptr;
        bool locked = false;
    };
    std::vector<Level> mLevels;
};

// --- buffers ---------------------------------------------------------------------------

class BufferCore {
public:
    Result lockLocked(DeviceImpl* device, const void* self, u32 offset, u32 size, void** data, u32 flags);
    Result unlockLocked(DeviceImpl* device, const void* self);
    BufferDesc mDesc;
    Memory* mMemory = nullptr;
    bool mLocked = false;
};

// What vertex and index buffers share: their description, memory and lock.
template <class Interface>
class BufferObject : public ResourceObject<Interface>, public BufferCore {
public:
    BufferObject(DeviceImpl* device, ObjectKind kind, Pool pool)
        : ResourceObject<Interface>(device, kind, pool, nullptr) {}
    ~BufferObject() override;
    Result getDesc(BufferDesc* desc) override;
    Result lock(u32 offset, u32 size, void** data, u32 flags) override;
    Result unlock() override;
};
extern template class BufferObject<VertexBuffer>;
extern template class BufferObject<IndexBuffer>;

class VertexBufferImpl final : public BufferObject<VertexBuffer> {
public:
    VertexBufferImpl(DeviceImpl* device, Pool pool) : BufferObject(device, ObjectKind::VertexBuffer, pool) {}
    ResourceType getType() override { return RTYPE_VERTEXBUFFER; }
};

class IndexBufferImpl final : public BufferObject<IndexBuffer> {
public:
    IndexBufferImpl(DeviceImpl* device, Pool pool) : BufferObject(device, ObjectKind::IndexBuffer, pool) {}
    ResourceType getType() override { return RTYPE_INDEXBUFFER; }
};

// --- declarations, shaders, queries, swap chains --------------------------------------

class DeclarationImpl final : public Object<VertexDeclaration> {
public:
    explicit DeclarationImpl(DeviceImpl* device) : Object(device, ObjectKind::VertexDeclaration, POOL_DEFAULT, nullptr) {}
    Result getDeclaration(VertexElement* elements, u32* count) override;
    std::vector<VertexElement> mElements; // the end element included
};

class VertexShaderImpl final : public Object<VertexShader> {
public:
    explicit VertexShaderImpl(DeviceImpl* device) : Object(device, ObjectKind::VertexShader, POOL_DEFAULT, nullptr) {}
    Result getFunction(void* data, u32* size) override;
    std::vector<u8> mCode;
};

class PixelShaderImpl final : public Object<PixelShader> {
public:
    explicit PixelShaderImpl(DeviceImpl* device) : Object(device, ObjectKind::PixelShader, POOL_DEFAULT, nullptr) {}
    Result getFunction(void* data, u32* size) override;
    std::vector<u8> mCode;
};

class QueryImpl final : public Object<Query> {
public:
    QueryImpl(DeviceImpl* device, QueryType type) : Object(device, ObjectKind::Query, POOL_DEFAULT, nullptr), mType(type) {}
    QueryType getType() override { return mType; }
    u32 getDataSize() override;
    Result issue(u32 issueFlags) override;
    Result getData(void* data, u32 size, u32 getDataFlags) override;

    enum class Phase { Signalled, Building, Issued };
    QueryType mType;
    Phase mPhase = Phase::Signalled;
    u32 mPollsLeft = 0;
    u32 mCount = 0;
};

class SwapChainImpl final : public Object<SwapChain> {
public:
    explicit SwapChainImpl(DeviceImpl* device) : Object(device, ObjectKind::SwapChain, POOL_DEFAULT, nullptr) {}
    ~SwapChainImpl() override;
    Result present(const Rect* source, const Rect* dest, WindowHandle window, const void* dirtyRegion,
                   u32 flags) override;
    Result getBackBuffer(u32 index, BackBufferType type, Surface** surface) override;
    Result getPresentParameters(PresentParameters* params) override;

    PresentParameters mParams;
    std::vector<SurfaceImpl*> mBackBuffers;
    u64 mPresents = 0;
};

// --- device ----------------------------------------------------------------------------

constexpr u32 kSamplerSlots = kPixelSamplerCount + 1 + kVertexSamplerCount; // 0-15, 256, 257-260

class DeviceImpl final : public Device, public std::enable_shared_from_this<DeviceImpl> {
public:
    enum class State { Usable, Lost, NotReset };

    DeviceImpl(std::shared_ptr<LayerState> layer, u32 behaviour, WindowHandle focus);
    ~DeviceImpl() override;

    // Creation: checks the parameters and builds the implicit swap chain.
    Result init(PresentParameters* params);

    u32 addRef() override;
    u32 release() override;

    Result testCooperativeLevel() override;
    u32 getAvailableTextureMem() override;
    Result getDeviceCaps(Caps* caps) override;
    Result reset(PresentParameters* params) override;
    Result present(const Rect* source, const Rect* dest, WindowHandle window, const void* dirtyRegion) override;
    Result getBackBuffer(u32 swapChain, u32 index, BackBufferType type, Surface** surface) override;
    Result getSwapChain(u32 index, SwapChain** swapChain) override;
    Result createAdditionalSwapChain(PresentParameters* params, SwapChain** swapChain) override;
    void setGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) override;
    void getGammaRamp(u32 swapChain, GammaRamp* ramp) override;

    Result createTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                         Texture** texture) override;
    Result createCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Pool pool,
                             CubeTexture** texture) override;
    Result createVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format, Pool pool,
                               VolumeTexture** texture) override;
    Result createVertexBuffer(u32 length, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer) override;
    Result createIndexBuffer(u32 length, u32 usage, Format format, Pool pool, IndexBuffer** buffer) override;
    Result createRenderTarget(u32 width, u32 height, Format format, MultisampleType multiSample, u32 quality,
                              bool lockable, Surface** surface) override;
    Result createDepthStencilSurface(u32 width, u32 height, Format format, MultisampleType multiSample,
                                     u32 quality, bool discard, Surface** surface) override;
    Result createOffscreenPlainSurface(u32 width, u32 height, Format format, Pool pool, Surface** surface) override;
    Result createVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) override;
    Result createVertexShader(const void* code, size_t length, VertexShader** shader) override;
    Result createPixelShader(const void* code, size_t length, PixelShader** shader) override;
    Result createQuery(QueryType type, Query** query) override;

    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilter filter) override;
    Result getRenderTargetData(Surface* renderTarget, Surface* dest) override;

    Result beginScene() override;
    Result endScene() override;
    Result clear(u32 count, const Rect* rects, u32 flags, u32 colour, f32 z, u32 stencil) override;
    Result setRenderTarget(u32 index, Surface* surface) override;
    Result getRenderTarget(u32 index, Surface** surface) override;
    Result setDepthStencilSurface(Surface* surface) override;
    Result getDepthStencilSurface(Surface** surface) override;
    Result setViewport(const Viewport* viewport) override;
    Result getViewport(Viewport* viewport) override;
    Result setScissorRect(const Rect* rect) override;
    Result getScissorRect(Rect* rect) override;
    Result setRenderState(RenderState state, u32 value) override;
    Result getRenderState(RenderState state, u32* value) override;
    Result setSamplerState(u32 sampler, SamplerState type, u32 value) override;
    Result getSamplerState(u32 sampler, SamplerState type, u32* value) override;
    Result setTexture(u32 stage, BaseTexture* texture) override;
    Result getTexture(u32 stage, BaseTexture** texture) override;
    Result setVertexDeclaration(VertexDeclaration* declaration) override;
    Result getVertexDeclaration(VertexDeclaration** declaration) override;
    Result setVertexShader(VertexShader* shader) override;
    Result getVertexShader(VertexShader** shader) override;
    Result setPixelShader(PixelShader* shader) override;
    Result getPixelShader(PixelShader** shader) override;
    Result setVertexShaderConstantF(u32 start, const f32* data, u32 count) override;
    Result getVertexShaderConstantF(u32 start, f32* data, u32 count) override;
    Result setVertexShaderConstantI(u32 start, const s32* data, u32 count) override;
    Result getVertexShaderConstantI(u32 start, s32* data, u32 count) override;
    Result setVertexShaderConstantB(u32 start, const s32* data, u32 count) override;
    Result getVertexShaderConstantB(u32 start, s32* data, u32 count) override;
    Result setPixelShaderConstantF(u32 start, const f32* data, u32 count) override;
    Result getPixelShaderConstantF(u32 start, f32* data, u32 count) override;
    Result setPixelShaderConstantI(u32 start, const s32* data, u32 count) override;
    Result getPixelShaderConstantI(u32 start, s32* data, u32 count) override;
    Result setPixelShaderConstantB(u32 start, const s32* data, u32 count) override;
    Result getPixelShaderConstantB(u32 start, s32* data, u32 count) override;
    Result setStreamSource(u32 stream, VertexBuffer* buffer, u32 offset, u32 stride) override;
    Result getStreamSource(u32 stream, VertexBuffer** buffer, u32* offset, u32* stride) override;
    Result setStreamSourceFreq(u32 stream, u32 setting) override;
    Result getStreamSourceFreq(u32 stream, u32* setting) override;
    Result setIndices(IndexBuffer* buffer) override;
    Result getIndices(IndexBuffer** buffer) override;
    Result drawPrimitive(PrimitiveType type, u32 startVertex, u32 primitiveCount) override;
    Result drawIndexedPrimitive(PrimitiveType type, s32 baseVertex, u32 minIndex, u32 numVertices, u32 startIndex,
                                u32 primitiveCount) override;

    // --- used by the objects and the hooks (lock held unless said otherwise)
    Result log(Call call, Result result, const void* object, std::initializer_list<u64> args,
               const char* note = nullptr) {
        mLog.record(call, result, object, args, note);
        return result;
    }
    void noteCreated(ObjectCore* object);
    void noteDestroyed(ObjectCore* object);
    Result takeInjectedFailure(ObjectKind kind);
    bool lost() const { return mState != State::Usable; }

    std::recursive_mutex mLock;
    std::shared_ptr<LayerState> mLayer;
    std::shared_ptr<HeadlessBackend> mBackend;
    std::shared_ptr<DeviceImpl> mSelf; // held while callers hold the device
    CallLog mLog;
    State mState = State::Usable;
    u32 mRefs = 1;
    u32 mLive[kObjectKinds][kPoolCount] = {};
    std::set<ObjectCore*> mObjects;

private:
    struct Stream {
        VertexBufferImpl* buffer = nullptr;
        u32 offset = 0;
        u32 stride = 0;
        u32 frequency = 1;
    };

    Result checkPresentParameters(const PresentParameters& params, bool additional, const char** note);
    SwapChainImpl* makeSwapChain(const PresentParameters& params, bool implicit);
    void resetStateLocked();
    void unbindAllLocked();
    Result createSurfaceObject(Call call, ObjectKind kind, const SurfaceDesc& desc, bool lockable,
                               Surface** surface);
    // One level (or cube face) of `texture`, at least 1 x 1; null when out
    // of memory.
    SurfaceImpl* newLevelSurface(ObjectKind kind, Format format, u32 usage, Pool pool, u32 width, u32 height,
                                 ObjectCore* texture);
    // The rest of a buffer creation once its arguments are checked (`note`
    // says what is wrong with them, null when nothing).
    template <class Impl, class Buffer>
    Result createBuffer(Call call, ObjectKind kind, const char* note, std::initializer_list<u64> args,
                        const BufferDesc& desc, Buffer** buffer);
    Result createShader(Call call, bool pixel, const void* code, size_t length, void** out);
    Result drawChecks(PrimitiveType type, u32 primitiveCount, u32 vertexEnd, bool indexed,
                      u32 indexEnd, const char** flag);
    template <class T>
    Result setConstants(Call call, T* file, u32 registers, u32 width, u32 start, const T* data, u32 count);
    template <class T>
    Result getConstants(const T* file, u32 registers, u32 width, u32 start, T* data, u32 count);

    u32 mBehaviour;
    WindowHandle mFocus;
    PresentParameters mParams;
    SwapChainImpl* mImplicit = nullptr;
    std::vector<SwapChainImpl*> mAdditional; // weak: for bookkeeping only
    GammaRamp mGamma;

    u32 mRenderStates[kRenderStateBound] = {};
    u32 mSamplerStates[kSamplerSlots][kSamplerStateBound] = {};
    ObjectCore* mTextures[kSamplerSlots] = {};
    BaseTexture* mTextureInterfaces[kSamplerSlots] = {};
    SurfaceImpl* mTargets[kMaxRenderTargets] = {};
    SurfaceImpl* mDepth = nullptr;
    Viewport mViewport;
    Rect mScissor;
    DeclarationImpl* mDeclaration = nullptr;
    VertexShaderImpl* mVertexShader = nullptr;
    PixelShaderImpl* mPixelShader = nullptr;
    f32 mVsFloat[kVertexFloatConstants * 4] = {};
    s32 mVsInt[kIntConstants * 4] = {};
    s32 mVsBool[kBoolConstants] = {};
    f32 mPsFloat[kPixelFloatConstants * 4] = {};
    s32 mPsInt[kIntConstants * 4] = {};
    s32 mPsBool[kBoolConstants] = {};
    Stream mStreams[kStreamCount];
    IndexBufferImpl* mIndices = nullptr;
    bool mInScene = false;
};

class SystemImpl final : public System {
public:
    explicit SystemImpl(std::shared_ptr<LayerState> layer);
    u32 addRef() override;
    u32 release() override;

    u32 getAdapterCount() override { return 1; }
    Result getAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* identifier) override;
    u32 getAdapterModeCount(u32 adapter, Format format) override;
    Result enumAdapterModes(u32 adapter, Format format, u32 index, DisplayMode* mode) override;
    Result getAdapterDisplayMode(u32 adapter, DisplayMode* mode) override;
    Result checkDeviceFormat(u32 adapter, DeviceType type, Format adapterFormat, u32 usage,
                             ResourceType resourceType, Format checkFormat) override;
    Result checkDeviceMultiSampleType(u32 adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                      MultisampleType multiSample, u32* qualityLevels) override;
    Result getDeviceCaps(u32 adapter, DeviceType type, Caps* caps) override;
    Result createDevice(u32 adapter, DeviceType type, WindowHandle focusWindow, u32 behaviourFlags,
                        PresentParameters* params, Device** device) override;

private:
    std::mutex mLock;
    std::shared_ptr<LayerState> mLayer;
    CallLog mLog;
    u32 mRefs = 1;
};

// Shared checks (used by the system object and the device).
Result checkFormatSupport(const HeadlessConfig& config, u32 usage, ResourceType type, Format format);
bool multisampleQuality(const HeadlessConfig& config, Format format, bool windowed, MultisampleType type,
                        u32* qualityLevels);

} // namespace plat::gfx
