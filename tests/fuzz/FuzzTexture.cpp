// Fuzz target: the texture loader (rTexture::load) on a headless device.

#include "tests/fuzz/FuzzDevice.h"
#include "tests/fuzz/FuzzKit.h"
#include "tests/render/shader/TexWriter.h"

#include "framework/ZtStream.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/rTexture.h"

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
    fuzzdevice::setUp();
    auto* texture = static_cast<rTexture*>(rTexture::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = texture->load(&stream);
    fuzz::setLoaded(loaded);
    texture->release();
    fuzz::sweepLogs();
    return 0;
}
