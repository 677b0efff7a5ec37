// The render system's side of screen capture: read-back copies of the
// presented back buffer and of the depth surface, its gamma switch and its
// mip bias. Each lock copies the surface under the draw objects' device
// lock into memory of its own, which the matching unlock frees, so the
// capture never holds a device surface across calls.

#include "platform/gfx/GfxInterface.h"
#include "render/device/sRender.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCapture.h"

#include <cstring>
#include <vector>

using namespace plat::gfx;

namespace {

struct Copy {
    std::vector<u8> bytes;
    u32 pitch = 0;
};
Copy sColour;
Copy sDepth;

// The engine format code of a device format among those capture accepts.
u32 engineFormat(Format format) {
    for (u32 code : {39u, 40u, 7u, 9u, 45u, 6u, 46u, 2u, 38u}) {
        if (nDraw::Texture::getGPUFormat(code) == u32(format)) return code;
    }
    return 0;
}

// Copies a locked surface's rows into `copy`; false when it cannot be locked.
bool copySurface(Surface* surface, u32 height, u32 bytesPerRow, Copy* copy) {
    LockedRect locked;
    if (surface->lockRect(&locked, nullptr, 0) != RES_OK || locked.bits == nullptr || locked.pitch < 0 ||
        u32(locked.pitch) < bytesPerRow)
        return false;
    copy->pitch = bytesPerRow;
    copy->bytes.resize(size_t(bytesPerRow) * height);
    for (u32 y = 0; y < height; ++y)
        std::memcpy(&copy->bytes[size_t(y) * bytesPerRow], static_cast<const u8*>(locked.bits) + size_t(y) * locked.pitch,
                    bytesPerRow);
    surface->unlockRect();
    return true;
}

bool lockCaptureTarget(sCapture::Image* out) {
    sRender* render = sRender::get();
    Device* device = render != nullptr ? render->getDevice() : nullptr;
    if (device == nullptr) return false;
    nDraw::Device::enterLock();
    bool ok = false;
    Surface* back = nullptr;
    Surface* copy = nullptr;
    SurfaceDesc desc;
    if (device->getBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back) == RES_OK && back != nullptr &&
        back->getDesc(&desc) == RES_OK) {
        const u32 code = engineFormat(desc.format);
        const u32 texel = code == 2 || code == 38 ? 8 : 4;
        if (code != 0 && desc.width != 0 && desc.height != 0 &&
            device->createOffscreenPlainSurface(desc.width, desc.height, desc.format, POOL_SYSTEMMEM, &copy) == RES_OK &&
            copy != nullptr && device->getRenderTargetData(back, copy) == RES_OK &&
            copySurface(copy, desc.height, desc.width * texel, &sColour)) {
            *out = {sColour.bytes.data(), sColour.pitch, desc.width, desc.height, code};
            ok = true;
        }
    }
    if (copy != nullptr) copy->release();
    if (back != nullptr) back->release();
    nDraw::Device::leaveLock();
    return ok;
}

void unlockCaptureTarget() { sColour = {}; }

bool lockDepthTarget(sCapture::Image* out) {
    sRender* render = sRender::get();
    Device* device = render != nullptr ? render->getDevice() : nullptr;
    if (device == nullptr) return false;
    nDraw::Device::enterLock();
    bool ok = false;
    Surface* depth = nullptr;
    SurfaceDesc desc;
    if (device->getDepthStencilSurface(&depth) == RES_OK && depth != nullptr && depth->getDesc(&desc) == RES_OK &&
        desc.width != 0 && copySurface(depth, desc.height, desc.width * 4, &sDepth)) {
        *out = {sDepth.bytes.data(), sDepth.pitch, desc.width, desc.height, 0};
        ok = true;
    }
    if (depth != nullptr) depth->release();
    nDraw::Device::leaveLock();
    return ok;
}

void unlockDepthTarget() { sDepth = {}; }

bool gammaOn() {
    const sRender* render = sRender::get();
    return render != nullptr && render->isSrgbEnabled();
}

f32 mipBias() {
    const sRender* render = sRender::get();
    return render != nullptr ? render->mMipLODBias : 0.f;
}

void setMipBias(f32 bias) {
    if (sRender* render = sRender::get()) render->mMipLODBias = bias;
}

struct Installer {
    Installer() {
        sCapture::RenderLink& link = sCapture::sRenderLink;
        link.lockCaptureTarget = &lockCaptureTarget;
        link.unlockCaptureTarget = &unlockCaptureTarget;
        link.lockDepthTarget = &lockDepthTarget;
        link.unlockDepthTarget = &unlockDepthTarget;
        link.isGammaOn = &gammaOn;
        link.getMipBias = &mipBias;
        link.setMipBias = &setMipBias;
    }
};
const Installer sInstaller;

} // namespace
