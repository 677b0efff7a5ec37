#include "platform/gfx/GfxLog.h"

#include <cstring>

namespace plat::gfx {

namespace {
const char* const kCallNames[kCallKinds] = {
    "CreateSystem", "GetAdapterIdentifier", "GetAdapterModeCount", "EnumAdapterModes", "GetAdapterDisplayMode",
    "CheckDeviceFormat", "CheckDeviceMultiSampleType", "GetDeviceCaps", "CreateDevice",
    "TestCooperativeLevel", "Reset", "Present", "GetBackBuffer", "GetSwapChain", "CreateAdditionalSwapChain",
    "SwapChainPresent", "SetGammaRamp", "ReleaseDevice",
    "CreateTexture", "CreateCubeTexture", "CreateVolumeTexture", "CreateVertexBuffer", "CreateIndexBuffer",
    "CreateRenderTarget", "CreateDepthStencilSurface", "CreateOffscreenPlainSurface", "CreateVertexDeclaration",
    "CreateVertexShader", "CreatePixelShader", "CreateQuery", "GetSurfaceLevel", "GetCubeMapSurface",
    "LockRect", "UnlockRect", "LockBox", "UnlockBox", "LockBuffer", "UnlockBuffer", "QueryIssue", "QueryGetData",
    "Release",
    "StretchRect", "GetRenderTargetData",
    "BeginScene", "EndScene", "Clear", "SetRenderTarget", "SetDepthStencilSurface", "SetViewport", "SetScissorRect",
    "SetRenderState", "SetSamplerState", "SetTexture", "SetVertexDeclaration", "SetVertexShader", "SetPixelShader",
    "SetVertexShaderConstantF", "SetVertexShaderConstantI", "SetVertexShaderConstantB", "SetPixelShaderConstantF",
    "SetPixelShaderConstantI", "SetPixelShaderConstantB", "SetStreamSource", "SetStreamSourceFreq", "SetIndices",
    "DrawPrimitive", "DrawIndexedPrimitive",
};
} // namespace

const char* callName(Call call) { return size_t(call) < kCallKinds ? kCallNames[size_t(call)] : "?"; }

void CallLog::setEnabled(bool on, size_t cap) {
    mEnabled = on;
    mCap = cap;
}

void CallLog::append(Call call, Result result, const void* object, std::initializer_list<u64> args,
                     const char* note) {
    LogEntry e;
    e.call = call;
    e.result = result;
    e.object = object;
    e.note = note;
    size_t i = 0;
    for (u64 a : args) {
        if (i == 6) break;
        e.args[i++] = a;
    }
    mEntries.push_back(e);
}

std::vector<LogEntry> CallLog::find(Call call) const {
    std::vector<LogEntry> out;
    for (const LogEntry& e : mEntries)
        if (e.call == call) out.push_back(e);
    return out;
}

std::vector<LogEntry> CallLog::withNote(const char* text) const {
    std::vector<LogEntry> out;
    for (const LogEntry& e : mEntries)
        if (e.note && std::strstr(e.note, text)) out.push_back(e);
    return out;
}

void CallLog::clear() {
    mCounts.fill(0);
    mNoted = 0;
    mEntries.clear();
}

} // namespace plat::gfx
