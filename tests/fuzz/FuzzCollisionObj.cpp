// Fuzz target: the collision object loader (rCollisionObj::load); what it
// accepts must save back to the same bytes.

#include "tests/fuzz/FuzzKit.h"

#include "collision/resource/rCollisionObj.h"
#include "framework/ZtStream.h"
#include "tests/collision/resource/ObcTestWriter.h"

#include <cstdlib>
#include <cstring>

namespace {

std::string objectFile(u32 parts, u32 version = obctest::VERSION) {
    obctest::Object o;
    o.version = version;
    o.records.resize(parts % 3);
    const u32 kinds[5] = {5, 6, 7, 8, 11};
    for (u32 i = 0; i < parts; ++i) {
        obctest::Part p;
        p.word = i;
        for (u32 k = 0; k < i % 6; ++k) {
            p.shapeWords.push_back(k);
            p.shapes.push_back(obctest::shapeOf(kinds[k % 5], f32(k)));
        }
        o.parts.push_back(p);
    }
    return o.write();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"one_part.obc", objectFile(1)},
        {"six_parts.obc", objectFile(6)},
        {"empty.obc", objectFile(0)},
        {"other_version.obc", objectFile(2, obctest::VERSION + 1), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* obj = static_cast<rCollisionObj*>(rCollisionObj::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = obj->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        ZtMemoryStream out;
        obj->save(&out);
        // The bytes the loader took are saved back unchanged (anything after
        // the last part is not part of the object).
        const u32 saved = out.getPosition();
        if (saved > size || std::memcmp(out.getBuffer(), data, saved) != 0) std::abort();
    }
    obj->release();
    fuzz::sweepLogs();
    return 0;
}
