// Fuzz target: the scene texture loader (rSceneTexture::load), a binary
// property stream that creates a scene target set, on a headless device.

#include "tests/fuzz/FuzzDevice.h"
#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "render/shader/rSceneTexture.h"

#include <string>

namespace {

std::string saved(u32 attributes, u32 width, u32 height, s32 hdr) {
    auto* texture = static_cast<rSceneTexture*>(rSceneTexture::DTI.newInstance());
    texture->mAttributes = attributes;
    texture->mWidth = width;
    texture->mHeight = height;
    texture->mHDR = hdr;
    std::string buffer(1 << 16, '\0');
    ZtMemoryStream stream(buffer.data(), u32(buffer.size()), ZtMemoryStream::MODE_WRITE);
    texture->save(&stream);
    buffer.resize(stream.getPosition());
    texture->release();
    return buffer;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"fixed.stex", saved(0, 64, 32, 0)},
        {"screen.stex", saved(0x100, 640, 360, 0)},
        {"deferred_hdr.stex", saved(0x4000 | 0x20, 128, 64, 2)},
        {"empty.stex", saved(0, 0, 32, 0), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    // Targets above 512 pixels fail to create, so a scene costs at most a
    // few megabytes whatever size the input names.
    fuzzdevice::setUp(512);
    auto* texture = static_cast<rSceneTexture*>(rSceneTexture::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    fuzz::setLoaded(texture->load(&stream));
    texture->release();
    fuzz::sweepLogs();
    return 0;
}
