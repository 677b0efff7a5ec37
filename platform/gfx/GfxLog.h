#pragma once
// Structured call log of the graphics layer.
//
// Every call of the system object and the device is counted per call kind.
// While the log is on, each call is also kept as an entry with its object,
// its first arguments, its result and, for a refused or flagged call, a note
// saying why. The log can be capped; with the log off, recording a call only
// bumps a counter and allocates nothing.

#include "platform/gfx/GfxTypes.h"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace plat::gfx {

enum class Call : u16 {
    // system object
    CreateSystem, GetAdapterIdentifier, GetAdapterModeCount, EnumAdapterModes, GetAdapterDisplayMode,
    CheckDeviceFormat, CheckDeviceMultiSampleType, GetDeviceCaps, CreateDevice,
    // device life cycle
    TestCooperativeLevel, Reset, Present, GetBackBuffer, GetSwapChain, CreateAdditionalSwapChain,
    SwapChainPresent, SetGammaRamp, ReleaseDevice,
    // objects
    CreateTexture, CreateCubeTexture, CreateVolumeTexture, CreateVertexBuffer, CreateIndexBuffer,
    CreateRenderTarget, CreateDepthStencilSurface, CreateOffscreenPlainSurface, CreateVertexDeclaration,
    CreateVertexShader, CreatePixelShader, CreateQuery, GetSurfaceLevel, GetCubeMapSurface,
    LockRect, UnlockRect, LockBox, UnlockBox, LockBuffer, UnlockBuffer, QueryIssue, QueryGetData, Release,
    // copies
    StretchRect, GetRenderTargetData,
    // frame
    BeginScene, EndScene, Clear, SetRenderTarget, SetDepthStencilSurface, SetViewport, SetScissorRect,
    SetRenderState, SetSamplerState, SetTexture, SetVertexDeclaration, SetVertexShader, SetPixelShader,
    SetVertexShaderConstantF, SetVertexShaderConstantI, SetVertexShaderConstantB, SetPixelShaderConstantF,
    SetPixelShaderConstantI, SetPixelShaderConstantB, SetStreamSource, SetStreamSourceFreq, SetIndices,
    DrawPrimitive, DrawIndexedPrimitive,
    Count
};
constexpr size_t kCallKinds = size_t(Call::Count);

const char* callName(Call call);

struct LogEntry {
    Call call = Call::Count;
    Result result = RES_OK;
    const void* object = nullptr; // the object the call was made on (or the device)
    u64 args[6] = {};
    const char* note = nullptr;   // why the call was refused or flagged; null otherwise
};

class CallLog {
public:
    // On by default; `cap` 0 keeps every entry.
    void setEnabled(bool on, size_t cap = 0);
    bool enabled() const { return mEnabled; }

    void record(Call call, Result result, const void* object, std::initializer_list<u64> args,
                const char* note = nullptr) {
        ++mCounts[size_t(call)];
        if (note) ++mNoted;
        if (mEnabled && (mCap == 0 || mEntries.size() < mCap)) append(call, result, object, args, note);
    }

    u64 count(Call call) const { return mCounts[size_t(call)]; }
    // Calls that carried a note (refused or flagged).
    u64 notedCount() const { return mNoted; }
    const std::vector<LogEntry>& entries() const { return mEntries; }
    std::vector<LogEntry> find(Call call) const;
    // Entries whose note contains `text`.
    std::vector<LogEntry> withNote(const char* text) const;
    void clear();

private:
    void append(Call call, Result result, const void* object, std::initializer_list<u64> args, const char* note);

    std::array<u64, kCallKinds> mCounts{};
    u64 mNoted = 0;
    std::vector<LogEntry> mEntries;
    bool mEnabled = true;
    size_t mCap = 0;
};

} // namespace plat::gfx
