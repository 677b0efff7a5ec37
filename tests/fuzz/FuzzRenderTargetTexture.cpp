// Fuzz target: the render-target texture loader (rRenderTargetTexture::load)
// on a headless device.

#include "tests/fuzz/FuzzDevice.h"
#include "tests/fuzz/FuzzKit.h"
#include "tests/render/shader/RtexWriter.h"

#include "framework/ZtStream.h"
#include "render/shader/rRenderTargetTexture.h"

std::vector<FuzzSeed> fuzzSeeds() {
    rtex::Spec plain;
    rtex::Spec relative;
    relative.screen = true;
    relative.width = relative.height = 2048;
    rtex::Spec halved;
    halved.kind = 1;
    halved.width = 2048;
    halved.height = 1024;
    halved.levels = 12;
    rtex::Spec cube;
    cube.kind = 6;
    cube.images = 6;
    cube.levels = 3;
    rtex::Spec volume = plain;
    volume.kind = 3;
    return {
        {"plain.rtex", rtex::write(plain)},
        {"relative.rtex", rtex::write(relative)},
        {"halved.rtex", rtex::write(halved)},
        {"cube.rtex", rtex::write(cube)},
        {"volume.rtex", rtex::write(volume), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    fuzzdevice::setUp(2048);
    auto* texture = static_cast<rRenderTargetTexture*>(rRenderTargetTexture::DTI.newInstance());
    texture->setPath("system\\filter\\Fuzz_NM00");
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    fuzz::setLoaded(texture->load(&stream));
    texture->release();
    fuzz::sweepLogs();
    return 0;
}
