// Fuzz target: the constraint resource loaders ("jof"). A loaded joint
// offset is set on a constraint of a small model and run once.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/constraint/rCnsJointOffset.h"
#include "model/uCnsJointOffset.h"

namespace {

std::string savedJof(u32 order, u32 joint) {
    auto* r = static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance());
    r->mOrder = order;
    r->mRot = {10.f, 20.f, 30.f};
    r->mScl = {1.f, 2.f, 0.f};
    r->mTrans = {1.f, 0.f, -1.f};
    r->mJoint = joint;
    ZtMemoryStream out;
    std::string bytes;
    if (r->save(&out)) bytes = fuzz::bytesOf(out.getBuffer(), out.getPosition());
    r->release();
    return bytes;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"offset.jof", savedJof(2, 1)},
        {"bad_order.jof", savedJof(9, 1)},
        {"missing_joint.jof", savedJof(0, 200)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* jof = static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = jof->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        uModel model;
        const u8 parents[2] = {255, 0};
        model.setJoints(2, parents, nullptr);
        uCnsJointOffset cns;
        cns.setModel(&model);
        cns.setResource(jof);
        if (uModel::Joint* j = cns.getParentJoint()) cns.calc(j, &model);
        cns.remove();
        cns.setResource(nullptr);
    }
    jof->release();
    fuzz::sweepLogs();
    return 0;
}
