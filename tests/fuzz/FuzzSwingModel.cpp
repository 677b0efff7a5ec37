// Fuzz target: the swing data loader (rSwingModel::load).

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "render/grass/rSwingModel.h"
#include "render/object/nDrawGeometry.h"
#include "tests/render/grass/SwmWriter.h"
#include "platform/PlatWindow.h"
#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"

// The vertex block goes into a device buffer: one headless device for the run.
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
    desc.name = u"FuzzSwingWindow";
    desc.proc = &plainProc;
    plat::registerWindowClass(desc);
    const plat::WindowHandle window = plat::createWindow(u"FuzzSwingWindow", u"Fuzz", 0, 0, 0, 8, 8, plat::kNoWindow);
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
    using namespace swmtest;
    Swing empty;
    Swing noBlock;
    noBlock.records.resize(2);
    Swing bad = sample();
    bad.version = 3804;
    return {
        {"sample.swm", write(sample())},
        {"empty.swm", write(empty)},
        {"no_block.swm", write(noBlock)},
        {"old_version.swm", write(bad), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    setUpDevice();
    auto* swing = static_cast<rSwingModel*>(rSwingModel::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = swing->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded && swing->getVertexBuffer() != nullptr) {
        // What a primitive draw reads: each record's stream inside the block.
        const u8* block = static_cast<const u8*>(swing->getVertexBuffer()->lock(1));
        volatile u32 sum = 0;
        for (u32 n = 0; block != nullptr && n < swing->getPrimitiveNum(); ++n) {
            const rSwingModel::cPrimitive* p = swing->getPrimitive(n);
            if (p->mStride != 0) sum = sum + block[p->mStreamOffset] + block[p->mStreamOffset + p->mStride - 1];
        }
        if (block != nullptr) swing->getVertexBuffer()->unlock();
        (void)sum;
    }
    swing->release();
    fuzz::sweepLogs();
    return 0;
}
