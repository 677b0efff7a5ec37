// Fuzz target: the collision-geometry group loader (rGeometry2Group::load);
// what it accepts saves and loads again with the same resources.

#include "tests/fuzz/FuzzKit.h"

#include "collision/resource/rGeometry2Group.h"
#include "framework/ZtStream.h"
#include "tests/collision/resource/Geo2TestWriter.h"

#include <cstdlib>

namespace {

std::string groupFile(u32 resources, u32 version = rGeometry2Group::VERSION) {
    rGeometry2Group g;
    g.mMagic = rGeometry2Group::MAGIC;
    g.mVersion = rGeometry2Group::VERSION;
    for (u32 r = 0; r < resources; ++r) {
        geo2test::File f;
        for (u32 i = 0; i <= r; ++i) f.shapes.push_back(geo2test::Shape{ZtGeometry::TYPE_CAPSULE, f32(i)});
        auto* res = new rGeometry2();
        res->setGeometryArray(geo2test::buildArray(f));
        g.addGeometry2(res);
    }
    ZtMemoryStream stream;
    ZtSerializer serializer;
    serializer.saveBinary(&stream, 0, &g, ZtSerializer::MODE_DATA);
    return geo2test::header(rGeometry2Group::MAGIC, version) +
           std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"one.geog", groupFile(1)},
        {"three.geog", groupFile(3)},
        {"other_version.geog", groupFile(1, rGeometry2Group::VERSION + 1), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* g = static_cast<rGeometry2Group*>(rGeometry2Group::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = g->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded && g->getGeometry2Num() > 0) {
        for (u32 i = 0; i < g->getGeometry2Num(); ++i)
            if (!g->getGeometry2(i)->hasParentResource()) std::abort();
        ZtMemoryStream out;
        if (!g->save(&out)) std::abort();
        auto* again = static_cast<rGeometry2Group*>(rGeometry2Group::DTI.newInstance());
        ZtMemoryStream in(out.getBuffer(), out.getPosition(), ZtMemoryStream::MODE_READ);
        if (!again->load(&in) || again->getGeometry2Num() != g->getGeometry2Num()) std::abort();
        again->release();
    }
    g->release();
    fuzz::sweepLogs();
    return 0;
}
