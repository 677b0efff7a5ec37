#pragma once
// An animated model on a small skeleton with a motion list in bank 0.

#include "framework/ZtStream.h"
#include "model/rMotionList.h"
#include "model/uModel.h"
#include "tests/model/ModelTestKit.h"
#include "tests/model/MotionWriter.h"

#include <gtest/gtest.h>

namespace motiontest {

class Animated : public uModel {
public:
    Animated() { setBeFlag(STATE_ACTIVE); }
};

// n joints, numbers = indices, a chain 0 <- 1 <- 2 ..., offsets (0, 1, 0).
inline modtest::Model skeleton(u32 n) {
    modtest::Model m;
    m.joints.resize(n);
    for (u32 i = 0; i < n; ++i) {
        m.joints[i].no = u8(i);
        m.joints[i].parent = i == 0 ? 255 : u8(i - 1);
        m.joints[i].offset[1] = 1.f;
        m.joints[i].rest.setRow(3, {0.f, 1.f, 0.f, 1.f});
    }
    return m;
}

struct MotionFixture : public ::testing::Test {
    explicit MotionFixture(modtest::Model desc = skeleton(3)) : model(desc) {}

    // Loads the motions into bank 0 and sets the model.
    void load(const std::vector<lmttest::MotionDef>& motions) {
        bytes = lmttest::writeList(motions);
        auto* list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ASSERT_TRUE(list->load(&s));
        unit.setModel(model.get());
        unit.setMotionList(list, 0);
        list->release(); // the unit holds it now
        unit.mDeltaTime = 1.f;
    }
    // One motion update.
    void step(u32 n = 1) {
        for (u32 i = 0; i < n; ++i) unit.updateMotion();
    }
    uModel::Motion& layer(u32 i = 0) { return *unit.getLayer(i); }

    modtest::ModelRef model;
    Animated unit;
    std::vector<u8> bytes;
};

} // namespace motiontest
