// Fuzz target: the ragdoll loaders ("rdd" and "lrd"); every input is read
// by both. A loaded ragdoll is walked through its tables and saved again.

#include "tests/fuzz/FuzzKit.h"

#include "collision/physics/units/rRagdoll.h"
#include "framework/ZtStream.h"
#include "tests/collision/physics/units/RddTestWriter.h"

#include <vector>

std::vector<FuzzSeed> fuzzSeeds() {
    rddtest::File wide = rddtest::chain(4);
    wide.limitSets = 3;
    wide.extra.push_back({1, 2, 3, 4});
    wide.tree[3].firstChild = 1; // a cycle the tree walk must survive
    rddtest::File flat = rddtest::chain(2);
    flat.joints.clear();
    return {
        {"chain.rdd", rddtest::chain(3).write()},
        {"cyclic.rdd", wide.write()},
        {"no_joints.rdd", flat.write()},
        {"link.lrd", rddtest::Link{}.write()},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* rdd = static_cast<rRagdoll*>(rRagdoll::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    bool loaded = rdd->load(&stream);
    if (loaded) {
        volatile f32 sum = 0.f;
        for (u32 b : rdd->getTreeOrder()) sum = sum + f32(rdd->getBodyTree(b)->mParent);
        for (u32 j = 0; j < rdd->getJointCount(); ++j) {
            const rRagdoll::Joint* joint = rdd->getJoint(j);
            sum = sum + rdd->getBody(joint->mBodyA)->mMass + rdd->getBody(joint->mBodyB)->mMass;
            for (u32 s = 0; s < rdd->getLimitSetCount(); ++s) sum = sum + rdd->getJointLimit(s, j)->mLimit0;
        }
        std::vector<char> out(size + 64);
        ZtMemoryStream saved(out.data(), u32(out.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
        rdd->save(&saved);
    }
    rdd->release();
    auto* lrd = static_cast<rLinkRagdoll*>(rLinkRagdoll::DTI.newInstance());
    ZtMemoryStream again(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    loaded = lrd->load(&again) || loaded;
    lrd->release();
    fuzz::setLoaded(loaded);
    fuzz::sweepLogs();
    return 0;
}
