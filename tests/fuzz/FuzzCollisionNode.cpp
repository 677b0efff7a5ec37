// Fuzz target: the collision node record reader (cCollisionNodeObject::read)
// with its geometry wrapper records, shapes and user-object documents.

#include "tests/fuzz/FuzzKit.h"

#include "collision/node/cCollisionNode.h"
#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

namespace {

std::string nodeRecord(u32 shapes, bool user, bool hole) {
    nCollision::cCollisionNodeObject node;
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 0.5f};
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(0, 2, 0), 0.3f};
    ZtGeomOBB box;
    box.mOBB = ZtOBB{ZtMatrix::identity(), ZtVector3(1, 2, 3)};
    ZtGeomConvex* all[] = {&sphere, &capsule, &box};
    for (u32 i = 0; i < shapes; ++i) node.addGeometry(all[i % 3], i, i * 2, nullptr, true, false);
    if (hole && shapes > 1) node.removeGeometry(0, false);
    if (user) {
        node.setUserData(new nCollision::cScrCommonFilter());
        node.AutoDelete = true;
    }
    ZtMemoryStream stream;
    {
        ZtStreamWriter writer(&stream, 4096, 4096);
        node.write(writer, stream);
        writer.flush();
    }
    return std::string(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"three_shapes.node", nodeRecord(3, false, false)},
        {"user_object.node", nodeRecord(2, true, false)},
        {"empty_slot.node", nodeRecord(4, false, true)},
        {"empty.node", nodeRecord(0, false, false)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    bool loaded;
    {
        nCollision::cCollisionNodeObject node;
        ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
        ZtStreamReader reader(&stream, 20480);
        loaded = node.read(reader, stream);
        if (loaded) {
            // Whatever was read must be usable.
            node.update();
            volatile u32 sum = 0;
            for (u32 i = 0; i < node.getGeometryNum(); ++i) sum = sum + node.getAttribute(i);
        }
    }
    fuzz::setLoaded(loaded);
    fuzz::sweepLogs();
    return 0;
}
