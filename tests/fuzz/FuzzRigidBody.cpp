// Fuzz target: the rigid-body resource loader (rRigidBody::load) with its
// body entries, shape records and geometry runs.

#include "tests/fuzz/FuzzKit.h"

#include "collision/physics/units/rRigidBody.h"
#include "framework/ZtStream.h"
#include "tests/collision/physics/units/RbdTestWriter.h"

std::vector<FuzzSeed> fuzzSeeds() {
    rbdtest::File none;
    rbdtest::File bad = rbdtest::sample();
    bad.tag = 0;
    return {
        {"sample.rbd", rbdtest::sample().write()},
        {"no_bodies.rbd", none.write()},
        {"bad_tag.rbd", bad.write(), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* r = static_cast<rRigidBody*>(rRigidBody::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // Every run the loader accepted must stay inside the block.
        volatile f32 sum = 0.f;
        for (u32 b = 0; b < r->getBodyCount(); ++b) {
            const rRigidBody::Body* body = r->getBody(b);
            const rRigidBody::Shape* shapes = r->getShapes(b);
            for (u32 k = 0; k < body->mShapeNum; ++k) {
                u32 words = 0;
                const f32* g = r->getGeometry(r->getFirstShape(b) + k, &words);
                sum = sum + f32(shapes[k].mKind);
                for (u32 i = 0; i < words; ++i) sum = sum + g[i];
            }
        }
    }
    r->release();
    fuzz::sweepLogs();
    return 0;
}
