// Fuzz target: the convex hull loader (rConvexHull::load) and a support
// query over what it accepted.

#include "tests/fuzz/FuzzKit.h"

#include "collision/resource/cGeomConvexHull.h"
#include "collision/resource/rConvexHull.h"
#include "framework/ZtStream.h"
#include "tests/collision/resource/HulTestWriter.h"

namespace {

std::string hullFile(u32 n, u32 version = 2) {
    hultest::Hull h;
    for (u32 i = 0; i < n; ++i) h.vertices.push_back({f32(i % 3), f32(i / 3), f32(i * i % 5)});
    h.connectAll();
    h.fitBounds();
    h.version = version;
    return h.write();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"tetra.hul", hullFile(4)},
        {"twelve.hul", hullFile(12)},
        {"empty.hul", hullFile(0)},
        {"high_version_byte.hul", hullFile(5, 0x0302)},
        {"version_three.hul", hullFile(4, 3), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* hull = static_cast<rConvexHull*>(rConvexHull::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = hull->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        cGeomConvexHull shape;
        shape.setResource(hull);
        ZtVector3 out;
        const ZtVector3 dirs[3] = {ZtVector3(1, 0, 0), ZtVector3(0, -1, 0.5f), ZtVector3(-1, 1, 1)};
        for (const ZtVector3& d : dirs) shape.getSupport(&out, &d);
        shape.setResource(nullptr);
    }
    hull->release();
    fuzz::sweepLogs();
    return 0;
}
