#pragma once
// One windowed headless device for a fuzz target's whole run, made on the
// first input and released at exit. `maxSide` caps the device's texture
// size, so that sizes read from an input cannot ask for gigabytes of target
// memory (larger textures fail to create, as on a device that small).

#include "framework/ZtTypes.h"
#include "platform/PlatWindow.h"
#include "platform/gfx/GfxHeadless.h"
#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"

namespace fuzzdevice {

inline intptr_t plainProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return plat::defWindowProc(w, m, wp, lp);
}

struct Holder {
    plat::gfx::HeadlessLayer layer;
    plat::gfx::System* system = nullptr;
    plat::gfx::Device* device = nullptr;
    ~Holder() {
        nDraw::Device::setDevice(nullptr);
        if (device != nullptr) device->release();
        if (system != nullptr) system->release();
    }
};

inline void setUp(u32 maxSide = 8192) {
    static Holder holder;
    static bool done = false;
    if (done) return;
    done = true;
    using namespace plat::gfx;
    holder.layer.config().caps.maxTextureWidth = holder.layer.config().caps.maxTextureHeight = maxSide;
    install(&holder.layer);
    plat::WindowClassDesc desc;
    desc.name = u"FuzzDeviceWindow";
    desc.proc = &plainProc;
    plat::registerWindowClass(desc);
    const plat::WindowHandle window = plat::createWindow(u"FuzzDeviceWindow", u"Fuzz", 0, 0, 0, 8, 8, plat::kNoWindow);
    holder.system = get().createSystem(kSdkVersion);
    if (holder.system == nullptr) return;
    PresentParameters p;
    p.backBufferWidth = 8;
    p.backBufferHeight = 8;
    p.backBufferFormat = FMT_A8R8G8B8;
    p.backBufferCount = 1;
    p.swapEffect = SWAPEFFECT_DISCARD;
    p.deviceWindow = window;
    p.windowed = true;
    p.autoDepthStencilFormat = FMT_D24S8;
    p.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
    holder.system->createDevice(kDefaultAdapter, DEVTYPE_HAL, window, CREATE_HARDWARE_VERTEXPROCESSING, &p,
                                &holder.device);
    nDraw::Device::setDevice(holder.device);
    nDraw::Device::setSRGB(true);
}

} // namespace fuzzdevice
