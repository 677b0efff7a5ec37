// Fuzz target: the joint-bound geometry group loader (rGeometry3::load);
// what it accepts saves and loads again with the same groups and table,
// and every unique-id lookup stays inside the groups.

#include "tests/fuzz/FuzzKit.h"

#include "collision/node/cCollisionNodeGroup.h"
#include "collision/physics/units/rGeometry3.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomCapsule.h"

#include <cstdlib>

namespace {

std::string geo3File(u32 groups, u32 version = rGeometry3::VERSION) {
    rGeometry3 r;
    for (u32 g = 0; g < groups; ++g) {
        auto* group = new nCollision::cGeometryJointGroup();
        for (u32 k = 0; k <= g; ++k) {
            ZtGeomCapsule c;
            c.mCapsule = ZtCapsule{ZtVector3(f32(k), 0, 0), ZtVector3(f32(k), 1, 0), 0.5f};
            group->addGeometry(&c, true);
        }
        group->resizeUniqueID(1);
        group->setUniqueID(g, 0);
        r.addGroup(group);
    }
    r.setUniqueIDNum(groups + 1);
    for (u32 k = 0; k < groups; ++k) r.setUniqueID(groups - 1 - k, k);
    r.mFlgEnableMotionSequence = groups % 2 != 0;
    ZtMemoryStream stream;
    r.save(&stream);
    std::string bytes(static_cast<const char*>(stream.getBuffer()), stream.getPosition());
    for (u32 b = 0; b < 4; ++b) bytes[4 + b] = char((version >> (8 * b)) & 0xFF);
    return bytes;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"none.geo3", geo3File(0)},
        {"one.geo3", geo3File(1)},
        {"three.geo3", geo3File(3)},
        {"geo2_version.geo3", geo3File(1, 201032100u), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* r = static_cast<rGeometry3*>(rGeometry3::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        if (u64(r->getUniqueIDNum()) * 4 > size) std::abort();
        for (u32 id = 0; id <= r->getUniqueIDNum(); ++id) {
            nCollision::cGeometryJointGroup* g = r->getGroupByUniqueID(id);
            if (g != nullptr && g != r->getGroup(r->getUniqueID(id))) std::abort();
        }
        ZtMemoryStream out;
        if (!r->save(&out)) std::abort();
        auto* again = static_cast<rGeometry3*>(rGeometry3::DTI.newInstance());
        ZtMemoryStream in(out.getBuffer(), out.getPosition(), ZtMemoryStream::MODE_READ);
        if (!again->load(&in) || again->getGroupNum() != r->getGroupNum() ||
            again->getUniqueIDNum() != r->getUniqueIDNum())
            std::abort();
        again->release();
    }
    r->release();
    fuzz::sweepLogs();
    return 0;
}
