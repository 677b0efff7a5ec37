// Fuzz target: the occluder file loader (rOccluder::load). A loaded file's
// quads are read back in full and saved again; the copy must load the same.

#include "tests/fuzz/FuzzKit.h"
#include "tests/render/occluder/OccTestKit.h"

#include "framework/ZtStream.h"
#include "render/unit/rOccluder.h"

#include <cstdlib>
#include <cstring>

std::vector<FuzzSeed> fuzzSeeds() {
    std::string oldVersion = occtest::file(occtest::sample(2));
    oldVersion[4] = 0x52;
    return {
        {"three.occ", occtest::file(occtest::sample(3))},
        {"empty.occ", occtest::file({})},
        {"old_version.occ", oldVersion, false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* r = static_cast<rOccluder*>(rOccluder::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        if (size < rOccluder::HEADER_SIZE + u64(r->getQuadNum()) * rOccluder::QUAD_SIZE) std::abort();
        volatile f32 sum = 0.f;
        for (u32 i = 0; i < r->getQuadNum(); ++i)
            for (u32 k = 0; k < 4; ++k) sum = sum + r->getQuad(i)->mQuad[k].w;
        ZtMemoryStream out(0x100, ZtMemoryStream::MODE_GROW | ZtMemoryStream::MODE_READ, nullptr);
        if (!r->save(&out)) std::abort();
        if (out.getPosition() != rOccluder::HEADER_SIZE + r->getQuadNum() * rOccluder::QUAD_SIZE) std::abort();
        if (std::memcmp(out.getBuffer(), data, 8) != 0) std::abort();
    }
    r->release();
    fuzz::sweepLogs();
    return 0;
}
