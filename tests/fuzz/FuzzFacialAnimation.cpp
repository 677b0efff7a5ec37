// Fuzz target: the facial animation loader ("fca"). A loaded resource has
// every track searched and evaluated and is saved again.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/constraint/rFacialAnimation.h"
#include "tests/model/constraint/FcaTestWriter.h"

std::vector<FuzzSeed> fuzzSeeds() {
    fcatest::File same;
    same.tracks.push_back({1.f, {fcatest::key(2, 3.f, 3), fcatest::key(2, 4.f, 4)}});
    same.tracks.push_back({});
    return {{"sample.fca", fcatest::sample().write()},
            {"edges.fca", same.write()},
            {"empty.fca", fcatest::File{}.write()}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* r = static_cast<rFacialAnimation*>(rFacialAnimation::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        volatile f32 sum = 0.f;
        for (u32 t = 0; t < r->getTrackNum(); ++t) {
            for (f32 time : {-1.f, 0.f, 3.5f, 100.f}) {
                const s32 k = r->findKey(t, time, 0);
                sum = sum + r->evaluate(t, time, k);
            }
        }
        std::vector<char> out(size + 64);
        ZtMemoryStream saved(out.data(), u32(out.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
        r->save(&saved);
    }
    r->release();
    fuzz::sweepLogs();
    return 0;
}
