// Fuzz target: the constraint resource loaders ("jof", "tik", "ik"); every
// input is read by all three. A loaded joint offset is set on a constraint
// of a small model and run once.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/constraint/rCnsIK.h"
#include "model/constraint/rCnsJointOffset.h"
#include "model/constraint/rCnsTinyIK.h"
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

std::string savedTik() {
    auto* r = static_cast<rCnsTinyIK*>(rCnsTinyIK::DTI.newInstance());
    r->mJointNo[0] = 1, r->mJointNo[1] = 2, r->mJointNo[2] = 3;
    r->mIKDir = 9;
    ZtMemoryStream out;
    std::string bytes;
    if (r->write(&out)) bytes = fuzz::bytesOf(out.getBuffer(), out.getPosition());
    r->release();
    return bytes;
}

std::string savedIk(s32 jointNum) {
    auto* r = static_cast<rCnsIK*>(rCnsIK::DTI.newInstance());
    r->mJointNum = jointNum;
    for (u32 i = 0; i < rCnsIK::MAX_JOINT; ++i) r->mJoint[i].mJntNo = s32(i);
    r->mHeelHeight = -2.f;
    ZtMemoryStream out;
    std::string bytes;
    if (r->save(&out)) bytes = fuzz::bytesOf(out.getBuffer(), out.getPosition());
    r->release();
    return bytes;
}

template <class R>
bool loadAs(const uint8_t* data, size_t size) {
    auto* r = static_cast<R*>(R::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = r->load(&stream);
    r->release();
    return loaded;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"offset.jof", savedJof(2, 1)},
        {"bad_order.jof", savedJof(9, 1)},
        {"missing_joint.jof", savedJof(0, 200)},
        {"chain.tik", savedTik()},
        {"chain.ik", savedIk(4)},
        {"many_joints.ik", savedIk(40)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* jof = static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    bool loaded = jof->load(&stream);
    loaded = loadAs<rCnsTinyIK>(data, size) || loaded;
    loaded = loadAs<rCnsIK>(data, size) || loaded;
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
