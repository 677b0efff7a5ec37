// Fuzz target: the effect description loader (rShader2::load).

#include "tests/fuzz/FuzzKit.h"
#include "tests/render/shader/MfxWriter.h"

#include "framework/ZtStream.h"
#include "render/shader/rShader2.h"

#include <cstring>

std::vector<FuzzSeed> fuzzSeeds() {
    const std::string sample = mfx::sample().bytes;
    mfx::Writer empty(1);
    std::string otherVersion = sample;
    otherVersion[4] = 0x36;
    return {
        {"sample.mfx", sample},
        {"null_only.mfx", empty.finish()},
        {"other_version.mfx", otherVersion, false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* effect = static_cast<rShader2*>(rShader2::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = effect->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // Everything the accessors resolve must lie inside the image.
        volatile size_t sum = 0;
        for (u32 i = 1; i < effect->getObjectNum(); ++i) {
            const u8* o = effect->getObject(i);
            const char* name = effect->string(effect->word(u32(o - effect->getImage())));
            if (name != nullptr) sum = sum + std::strlen(name);
        }
        for (u32 at : effect->getValueStringWords()) sum = sum + std::strlen(effect->valueString(at));
        (void)sum;
    }
    effect->release();
    fuzz::sweepLogs();
    return 0;
}
