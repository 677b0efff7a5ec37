// Fuzz target: the collision-geometry loader (rGeometry2::load); what it
// accepts saves and loads again with the same shape count.

#include "tests/fuzz/FuzzKit.h"

#include "collision/node/rGeometry2Node.h"
#include "framework/ZtStream.h"
#include "tests/collision/resource/Geo2TestWriter.h"

#include <cstdlib>

namespace {

std::string geometryFile(u32 shapes, u32 version = geo2test::VERSION) {
    geo2test::File f;
    f.version = version;
    const u32 kinds[3] = {ZtGeometry::TYPE_SPHERE, ZtGeometry::TYPE_CAPSULE, ZtGeometry::TYPE_OBB};
    for (u32 i = 0; i < shapes; ++i) {
        geo2test::Shape s;
        s.kind = kinds[i % 3];
        s.x = f32(i);
        s.attachMode = u8(i % 3);
        s.joint0 = u8(i);
        s.scale = (i & 1) == 0;
        s.addon = (i % 2) == 1 ? f32(i) : -1.f;
        f.shapes.push_back(s);
    }
    f.sequence = shapes > 1;
    f.arrayAddon = shapes > 2 ? 1.f : -1.f;
    return geo2test::write(f);
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"one_shape.geo2", geometryFile(1)},
        {"five_shapes.geo2", geometryFile(5)},
        {"empty_array.geo2", geometryFile(0)},
        {"other_version.geo2", geometryFile(2, geo2test::VERSION + 1), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* r = static_cast<rGeometry2*>(rGeometry2::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded && r->getGeometryArray() != nullptr) {
        // Run what users run on a loaded array.
        r->getGeometryArray()->resetSweptSpheres();
        r->getGeometryArray()->update();
        ZtMemoryStream out;
        if (!r->save(&out)) std::abort();
        auto* again = static_cast<rGeometry2*>(rGeometry2::DTI.newInstance());
        ZtMemoryStream in(out.getBuffer(), out.getPosition(), ZtMemoryStream::MODE_READ);
        if (!again->load(&in) || again->getGeometryNum() != r->getGeometryNum()) std::abort();
        again->release();
    }
    r->release();
    fuzz::sweepLogs();
    return 0;
}
