#pragma once
// The graphics device interface: the system object (adapters, capabilities,
// format and multisample checks, display modes, device creation), the device
// and its objects.
//
// Objects are reference counted: addRef and release return the new count,
// and an object is destroyed when its count reaches 0. Calls that hand out an
// object (create..., get...) add a reference the caller releases. Binding an
// object to the device (a texture stage, a stream, a target ...) holds a
// reference until it is unbound or replaced. Surfaces taken from a texture or
// a swap chain hold a reference to that container while the caller holds them.
//
// Every call reports a Result; out-parameters are written only on success.
// Engine code reaches the layer through plat::gfx::get().

#include "platform/gfx/GfxTypes.h"

namespace plat::gfx {

class Device;

class Unknown {
public:
    virtual u32 addRef() = 0;
    virtual u32 release() = 0;

protected:
    virtual ~Unknown() = default;
};

class Resource : public Unknown {
public:
    virtual Result getDevice(Device** device) = 0;
    virtual ResourceType getType() = 0;
};

class Surface : public Resource {
public:
    virtual Result getDesc(SurfaceDesc* desc) = 0;
    // rect null locks the whole surface.
    virtual Result lockRect(LockedRect* locked, const Rect* rect, u32 flags) = 0;
    virtual Result unlockRect() = 0;
};

class BaseTexture : public Resource {
public:
    virtual u32 getLevelCount() = 0;
};

class Texture : public BaseTexture {
public:
    virtual Result getLevelDesc(u32 level, SurfaceDesc* desc) = 0;
    virtual Result getSurfaceLevel(u32 level, Surface** surface) = 0;
    virtual Result lockRect(u32 level, LockedRect* locked, const Rect* rect, u32 flags) = 0;
    virtual Result unlockRect(u32 level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result getLevelDesc(u32 level, SurfaceDesc* desc) = 0;
    virtual Result getCubeMapSurface(CubeFace face, u32 level, Surface** surface) = 0;
    virtual Result lockRect(CubeFace face, u32 level, LockedRect* locked, const Rect* rect, u32 flags) = 0;
    virtual Result unlockRect(CubeFace face, u32 level) = 0;
};

class VolumeTexture : public BaseTexture {
public:
    virtual Result getLevelDesc(u32 level, VolumeDesc* desc) = 0;
    // box null locks the whole level.
    virtual Result lockBox(u32 level, LockedBox* locked, const Box* box, u32 flags) = 0;
    virtual Result unlockBox(u32 level) = 0;
};

class VertexBuffer : public Resource {
public:
    virtual Result getDesc(BufferDesc* desc) = 0;
    // size 0 locks from offset to the end.
    virtual Result lock(u32 offset, u32 size, void** data, u32 flags) = 0;
    virtual Result unlock() = 0;
};

class IndexBuffer : public Resource {
public:
    virtual Result getDesc(BufferDesc* desc) = 0;
    virtual Result lock(u32 offset, u32 size, void** data, u32 flags) = 0;
    virtual Result unlock() = 0;
};

class VertexDeclaration : public Unknown {
public:
    // elements null asks only for the count (the end element included).
    virtual Result getDeclaration(VertexElement* elements, u32* count) = 0;
};

class VertexShader : public Unknown {
public:
    // data null asks only for the size of the byte code.
    virtual Result getFunction(void* data, u32* size) = 0;
};

class PixelShader : public Unknown {
public:
    virtual Result getFunction(void* data, u32* size) = 0;
};

class Query : public Unknown {
public:
    virtual QueryType getType() = 0;
    virtual u32 getDataSize() = 0;
    virtual Result issue(u32 issueFlags) = 0;
    // RES_FALSE while the result is not ready; data may be null with size 0.
    virtual Result getData(void* data, u32 size, u32 getDataFlags) = 0;
};

class SwapChain : public Unknown {
public:
    // window overrides the presentation window when not 0. Rectangles and
    // the dirty region are accepted and ignored.
    virtual Result present(const Rect* source, const Rect* dest, WindowHandle window, const void* dirtyRegion,
                           u32 flags) = 0;
    virtual Result getBackBuffer(u32 index, BackBufferType type, Surface** surface) = 0;
    virtual Result getPresentParameters(PresentParameters* params) = 0;
};

class Device : public Unknown {
public:
    // --- life cycle and presentation
    virtual Result testCooperativeLevel() = 0;
    virtual u32 getAvailableTextureMem() = 0;
    virtual Result getDeviceCaps(Caps* caps) = 0;
    virtual Result reset(PresentParameters* params) = 0;
    virtual Result present(const Rect* source, const Rect* dest, WindowHandle window, const void* dirtyRegion) = 0;
    virtual Result getBackBuffer(u32 swapChain, u32 index, BackBufferType type, Surface** surface) = 0;
    virtual Result getSwapChain(u32 index, SwapChain** swapChain) = 0;
    virtual Result createAdditionalSwapChain(PresentParameters* params, SwapChain** swapChain) = 0;
    virtual void setGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) = 0;
    virtual void getGammaRamp(u32 swapChain, GammaRamp* ramp) = 0;

    // --- objects
    virtual Result createTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                                 Texture** texture) = 0;
    virtual Result createCubeTexture(u32 edge, u32 levels, u32 usage, Format format, Pool pool,
                                     CubeTexture** texture) = 0;
    virtual Result createVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format,
                                       Pool pool, VolumeTexture** texture) = 0;
    virtual Result createVertexBuffer(u32 length, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer) = 0;
    virtual Result createIndexBuffer(u32 length, u32 usage, Format format, Pool pool, IndexBuffer** buffer) = 0;
    virtual Result createRenderTarget(u32 width, u32 height, Format format, MultisampleType multiSample,
                                      u32 quality, bool lockable, Surface** surface) = 0;
    virtual Result createDepthStencilSurface(u32 width, u32 height, Format format, MultisampleType multiSample,
                                             u32 quality, bool discard, Surface** surface) = 0;
    virtual Result createOffscreenPlainSurface(u32 width, u32 height, Format format, Pool pool,
                                               Surface** surface) = 0;
    // elements end with kDeclEnd.
    virtual Result createVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) = 0;
    // Byte code with its length in bytes.
    virtual Result createVertexShader(const void* code, size_t length, VertexShader** shader) = 0;
    virtual Result createPixelShader(const void* code, size_t length, PixelShader** shader) = 0;
    // query null asks whether the type is supported (RES_OK or ERR_NOTAVAILABLE).
    virtual Result createQuery(QueryType type, Query** query) = 0;

    // --- copies
    virtual Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               TextureFilter filter) = 0;
    virtual Result getRenderTargetData(Surface* renderTarget, Surface* dest) = 0;

    // --- frame
    virtual Result beginScene() = 0;
    virtual Result endScene() = 0;
    virtual Result clear(u32 count, const Rect* rects, u32 flags, u32 colour, f32 z, u32 stencil) = 0;
    virtual Result setRenderTarget(u32 index, Surface* surface) = 0;
    virtual Result getRenderTarget(u32 index, Surface** surface) = 0;
    virtual Result setDepthStencilSurface(Surface* surface) = 0;
    virtual Result getDepthStencilSurface(Surface** surface) = 0;
    virtual Result setViewport(const Viewport* viewport) = 0;
    virtual Result getViewport(Viewport* viewport) = 0;
    virtual Result setScissorRect(const Rect* rect) = 0;
    virtual Result getScissorRect(Rect* rect) = 0;
    virtual Result setRenderState(RenderState state, u32 value) = 0;
    virtual Result getRenderState(RenderState state, u32* value) = 0;
    virtual Result setSamplerState(u32 sampler, SamplerState type, u32 value) = 0;
    virtual Result getSamplerState(u32 sampler, SamplerState type, u32* value) = 0;
    virtual Result setTexture(u32 stage, BaseTexture* texture) = 0;
    virtual Result getTexture(u32 stage, BaseTexture** texture) = 0;
    virtual Result setVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result getVertexDeclaration(VertexDeclaration** declaration) = 0;
    virtual Result setVertexShader(VertexShader* shader) = 0;
    virtual Result getVertexShader(VertexShader** shader) = 0;
    virtual Result setPixelShader(PixelShader* shader) = 0;
    virtual Result getPixelShader(PixelShader** shader) = 0;
    virtual Result setVertexShaderConstantF(u32 start, const f32* data, u32 count) = 0;
    virtual Result getVertexShaderConstantF(u32 start, f32* data, u32 count) = 0;
    virtual Result setVertexShaderConstantI(u32 start, const s32* data, u32 count) = 0;
    virtual Result getVertexShaderConstantI(u32 start, s32* data, u32 count) = 0;
    virtual Result setVertexShaderConstantB(u32 start, const s32* data, u32 count) = 0;
    virtual Result getVertexShaderConstantB(u32 start, s32* data, u32 count) = 0;
    virtual Result setPixelShaderConstantF(u32 start, const f32* data, u32 count) = 0;
    virtual Result getPixelShaderConstantF(u32 start, f32* data, u32 count) = 0;
    virtual Result setPixelShaderConstantI(u32 start, const s32* data, u32 count) = 0;
    virtual Result getPixelShaderConstantI(u32 start, s32* data, u32 count) = 0;
    virtual Result setPixelShaderConstantB(u32 start, const s32* data, u32 count) = 0;
    virtual Result getPixelShaderConstantB(u32 start, s32* data, u32 count) = 0;
    virtual Result setStreamSource(u32 stream, VertexBuffer* buffer, u32 offset, u32 stride) = 0;
    virtual Result getStreamSource(u32 stream, VertexBuffer** buffer, u32* offset, u32* stride) = 0;
    virtual Result setStreamSourceFreq(u32 stream, u32 setting) = 0;
    virtual Result getStreamSourceFreq(u32 stream, u32* setting) = 0;
    virtual Result setIndices(IndexBuffer* buffer) = 0;
    virtual Result getIndices(IndexBuffer** buffer) = 0;
    virtual Result drawPrimitive(PrimitiveType type, u32 startVertex, u32 primitiveCount) = 0;
    virtual Result drawIndexedPrimitive(PrimitiveType type, s32 baseVertex, u32 minIndex, u32 numVertices,
                                        u32 startIndex, u32 primitiveCount) = 0;
};

class System : public Unknown {
public:
    virtual u32 getAdapterCount() = 0;
    virtual Result getAdapterIdentifier(u32 adapter, u32 flags, AdapterIdentifier* identifier) = 0;
    virtual u32 getAdapterModeCount(u32 adapter, Format format) = 0;
    virtual Result enumAdapterModes(u32 adapter, Format format, u32 index, DisplayMode* mode) = 0;
    virtual Result getAdapterDisplayMode(u32 adapter, DisplayMode* mode) = 0;
    // RES_OK when supported, OK_NOAUTOGEN when only automatic mipmaps are
    // missing, ERR_NOTAVAILABLE otherwise.
    virtual Result checkDeviceFormat(u32 adapter, DeviceType type, Format adapterFormat, u32 usage,
                                     ResourceType resourceType, Format checkFormat) = 0;
    // qualityLevels (may be null) receives the number of quality levels.
    virtual Result checkDeviceMultiSampleType(u32 adapter, DeviceType type, Format surfaceFormat, bool windowed,
                                              MultisampleType multiSample, u32* qualityLevels) = 0;
    virtual Result getDeviceCaps(u32 adapter, DeviceType type, Caps* caps) = 0;
    virtual Result createDevice(u32 adapter, DeviceType type, WindowHandle focusWindow, u32 behaviourFlags,
                                PresentParameters* params, Device** device) = 0;
};

// The state of alternate-frame rendering a vendor driver reports.
struct MultiGpuState {
    u32 afrGroupCount = 1;   // number of alternate-frame groups
    u32 currentAfrIndex = 0; // group of the current frame
    u32 nextAfrIndex = 0;    // group of the next frame
    u32 previousAfrIndex = 0;
};

// The layer: creates the system object and answers the vendor queries.
class Layer {
public:
    virtual ~Layer() = default;
    // Creates the system object for interface version `sdkVersion`; null on failure.
    virtual System* createSystem(u32 sdkVersion) = 0;

    // NVIDIA driver interface: whether it initialises, and the device's
    // current alternate-frame state (RES_OK, or ERR_NOTAVAILABLE when the
    // query fails).
    virtual bool nvInitialize() = 0;
    virtual Result nvGetMultiGpuState(Device* device, MultiGpuState* state) = 0;
    // The ATI multi-GPU library: false when the library or its query is
    // missing; otherwise the group count.
    virtual bool atiQueryMgpuCount(u32* count) = 0;
};

// The layer in use; never null (a headless layer by default).
Layer& get();
// Installs `layer` (null restores the default). Returns the previous one.
Layer* install(Layer* layer);

} // namespace plat::gfx
