// Fuzz target: the model loader (rModel::load).

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/rModel.h"
#include "model/uModel.h"
#include "tests/model/ModWriter.h"

namespace {

using namespace modtest;

std::string full(bool extra, u16 version = 0xD3) {
    Model m;
    m.version = version;
    m.joints.resize(3);
    for (u32 i = 0; i < 3; ++i) m.joints[i].no = u8(i), m.joints[i].parent = i == 0 ? 255 : u8(i - 1);
    m.joints[1].symmetry = 2;
    m.materialKeys = {1, 2};
    m.primitives.resize(2);
    m.primitives[0].boundsCount = 1;
    m.primitives[1].materialSlot = 1;
    const f32 s[4] = {0, 0, 0, 1}, mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    addBounds(m, s, mn, mx);
    m.groups = {4};
    m.extra = extra;
    ModWriter w;
    w.write(m);
    return w.str();
}

std::string bare() {
    Model m;
    m.vertexBytes = 0;
    m.primitives.clear();
    m.materialKeys.clear();
    ModWriter w;
    w.write(m);
    return w.str();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"full.mod", full(false)},
        {"extra.mod", full(true)},
        {"bare.mod", bare()},
        {"old_version.mod", full(false, 0xD2), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* model = static_cast<rModel*>(rModel::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = model->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // Touch everything a drawing or animated model reads.
        volatile u32 sum = 0;
        const u32 n = model->mJointNum % 256;
        for (u32 j = 0; j < n; ++j) {
            const rModel::JointRecord& r = model->getJointRecords()[j];
            sum = sum + r.mNo;
            if (r.mParent != 255) sum = sum + model->getJointRecords()[r.mParent].mNo;
            if (r.mSymmetry != 255) sum = sum + model->getJointRecords()[r.mSymmetry].mNo;
            sum = sum + u32(model->getRestMatrices()[j].m[3][3]) + u32(model->getInverseBindMatrices()[j].m[3][3]);
        }
        for (u32 e = 0; e < 256; ++e)
            if (model->getJointNoTable()[e] != 255) sum = sum + model->getJointRecords()[model->getJointNoTable()[e]].mNo;
        for (u32 p = 0; p < model->mPrimitiveNum; ++p) {
            const rModel::Primitive& prim = model->getPrimitives()[p];
            if (prim.mpBounds != nullptr) sum = sum + u32(prim.mpBounds->mObbExtent.w);
            sum = sum + model->getMaterialKeys()[prim.getMaterialSlot()];
        }
        (void)sum;
        // An animated model builds its joints and walks them every frame.
        uModel unit;
        unit.setModel(model);
        unit.move();
        for (u32 no = 0; no < 256; ++no) sum = sum + u32(unit.getJointMatrix(s32(no))->m[3][3]);
        unit.setModel(nullptr);
    }
    model->release();
    fuzz::sweepLogs();
    return 0;
}
