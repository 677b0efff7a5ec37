#pragma once
// The headless graphics layer and its test hooks.
//
// The layer answers from a configuration a test can change: capabilities,
// adapter identity, display modes, format and multisample support, texture
// memory, row-pitch padding, query timing, vendor multi-GPU answers and
// failure injection. Change the configuration from the thread that drives
// the device, or while no other thread uses the layer.
//
// Device hooks lose a device, make it resettable, read its call log and its
// live-object counts, and read or write single samples of a surface.

#include "platform/gfx/GfxBackend.h"
#include "platform/gfx/GfxInterface.h"
#include "platform/gfx/GfxLog.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::gfx {

// Kinds of device objects, for live counts and failure injection.
enum class ObjectKind : u32 {
    Texture, CubeTexture, VolumeTexture, RenderTarget, DepthStencil, OffscreenSurface, VertexBuffer, IndexBuffer,
    VertexDeclaration, VertexShader, PixelShader, Query, SwapChain, Device, Count
};
constexpr size_t kObjectKinds = size_t(ObjectKind::Count);
const char* objectKindName(ObjectKind kind);

struct FormatSupport {
    ResourceType resourceType;
    Format format;
    u32 usages; // usage and query bits the format supports with this resource type
};

struct MultisampleSupport {
    Format format;
    bool windowed;
    MultisampleType type;
    u32 qualityLevels;
};

struct HeadlessConfig {
    HeadlessConfig(); // a shader-model-3 adapter with the formats the engine uses

    bool failCreateSystem = false;
    Caps caps;
    std::string adapterDescription = "Headless Graphics Adapter";
    u32 vendorId = 0;
    u32 deviceId = 0;
    DisplayMode currentMode;
    std::vector<DisplayMode> modes; // the X8R8G8B8 modes, in the order they are enumerated
    std::vector<FormatSupport> formats;
    std::vector<MultisampleSupport> multisamples;
    u32 availableTextureMemory = 512u << 20;
    std::vector<QueryType> queryTypes; // supported query types
    u32 queryPollsBeforeReady = 0;     // polls answering RES_FALSE after each end
    u32 occlusionCount = 0;            // visible pixels an occlusion query reports

    // Vendor interfaces: by default a single GPU.
    bool nvAvailable = false;
    MultiGpuState nvState;
    bool atiLibraryPresent = true;
    u32 atiGroupCount = 1;

    // Call log of new system objects and devices: on, keeping every entry
    // (logCap 0) in tests; the default layer keeps the first 4096 entries.
    bool logEnabled = true;
    size_t logCap = 0;

    // Failure injection: the next creation of a kind fails with this result (0: none).
    Result failNext[kObjectKinds] = {};
    // Results the next Resets answer instead of resetting, in order; an
    // injected ERR_DEVICELOST also loses the device, as a loss during the
    // reset would.
    std::vector<Result> failResets;

    void setFormatSupport(ResourceType type, Format format, u32 usages);
    void setMultisample(Format format, bool windowed, MultisampleType type, u32 qualityLevels);
};

struct LayerState; // shared by the layer, its systems and devices

class HeadlessLayer final : public Layer {
public:
    HeadlessLayer();
    ~HeadlessLayer() override;

    HeadlessConfig& config();
    HeadlessBackend& backend();

    System* createSystem(u32 sdkVersion) override;
    bool nvInitialize() override;
    Result nvGetMultiGpuState(Device* device, MultiGpuState* state) override;
    bool atiQueryMgpuCount(u32* count) override;

    // --- device hooks (devices made by this layer)
    void loseDevice(Device* device);           // usable -> lost
    void makeDeviceResettable(Device* device); // lost -> not reset
    void failNextCreate(ObjectKind kind, Result result);

    u64 callCount(Device* device, Call call);
    u64 notedCount(Device* device);
    std::vector<LogEntry> logEntries(Device* device);
    std::vector<LogEntry> logWithNote(Device* device, const char* text);
    void setLogging(Device* device, bool on, size_t cap = 0);
    void clearLog(Device* device);

    u32 liveCount(Device* device, ObjectKind kind, Pool pool);
    u32 liveTotal(Device* device);
    // Lines of the leak report made when the last device was released with
    // objects alive ("<kind> pool <n> refs <n>"), empty when there were none.
    std::vector<std::string> leakReport();

    // Frames presented into a window (device and swap chains), and by a swap chain.
    u64 presentCount(WindowHandle window);
    u64 presentCount(SwapChain* swapChain);

    // Reads or writes one texel of one sample; false outside the surface.
    bool readTexel(Surface* surface, u32 x, u32 y, u32 sample, void* texel);
    bool writeTexel(Surface* surface, u32 x, u32 y, u32 sample, const void* texel);
    // Row pitch of a surface's memory.
    u32 rowPitch(Surface* surface);

private:
    std::shared_ptr<LayerState> mState;
};

} // namespace plat::gfx
