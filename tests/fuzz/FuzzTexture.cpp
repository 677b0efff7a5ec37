// Fuzz target: the texture loader (rTexture::load) on a headless device.

#include "tests/fuzz/FuzzKit.h"
#include "tests/render/shader/TexWriter.h"

#include "framework/ZtStream.h"
#include "platform/PlatWindow.h"
#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/rTexture.h"

namespace {

intptr_t plainProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return plat::defWindowProc(w, m, wp, lp);
}

// One windowed device for the whole run, made on the first input and
// released at exit.
struct DeviceHolder {
    plat::gfx::System* system = nullptr;
    plat::gfx::Device* device = nullptr;
    ~DeviceHolder() {
        nDraw::Device::setDevice(nullptr);
        if (device != nullptr) device->release();
        if (system != nullptr) system->release();
    }
};
DeviceHolder gHolder;

void setUpDevice() {
    static bool done = false;
    if (done) return;
    done = true;
    plat::WindowClassDesc desc;
    desc.name = u"FuzzTextureWindow";
    desc.proc = &plainProc;
    plat::registerWindowClass(desc);
    const plat::WindowHandle window = plat::createWindow(u"FuzzTextureWindow", u"Fuzz", 0, 0, 0, 8, 8, plat::kNoWindow);
    using namespace plat::gfx;
    System* system = get().createSystem(kSdkVersion);
    gHolder.system = system;
    if (system == nullptr) return;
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
    Device* device = nullptr;
    system->createDevice(kDefaultAdapter, DEVTYPE_HAL, window, CREATE_HARDWARE_VERTEXPROCESSING, &p, &device);
    gHolder.device = device;
    nDraw::Device::setDevice(device);
    nDraw::Device::setSRGB(true);
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    tex::Spec plain;
    plain.width = plain.height = 16;
    plain.levels = 5;
    tex::Spec dxt = plain;
    dxt.format = 19;
    dxt.width = 512;
    dxt.height = 256;
    dxt.levels = 3;
    dxt.shift = 1;
    tex::Spec cube = plain;
    cube.kind = 6;
    cube.images = 6;
    cube.levels = 3;
    tex::Spec volume = plain;
    volume.kind = 3;
    volume.depth = 4;
    volume.levels = 2;
    tex::Spec linear = plain;
    linear.version = 0x809A;
    return {
        {"plain.tex", tex::write(plain).bytes},
        {"dxt1_shift.tex", tex::write(dxt).bytes},
        {"cube.tex", tex::write(cube).bytes},
        {"volume.tex", tex::write(volume).bytes},
        {"linear.tex", tex::write(linear).bytes, false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    setUpDevice();
    auto* texture = static_cast<rTexture*>(rTexture::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = texture->load(&stream);
    fuzz::setLoaded(loaded);
    texture->release();
    fuzz::sweepLogs();
    return 0;
}
