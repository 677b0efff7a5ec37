#include "render/grass/rSwingModel.h"

#include "framework/ZtStream.h"
#include "render/object/nDrawGeometry.h"
#include "tests/render/grass/SwmWriter.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace swmtest;

namespace {

struct Loaded {
    rSwingModel* r = static_cast<rSwingModel*>(rSwingModel::DTI.newInstance());
    bool ok = false;
    explicit Loaded(const std::string& bytes) {
        std::string copy = bytes;
        ZtMemoryStream stream(copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
        ok = r->load(&stream);
    }
    ~Loaded() { r->release(); }
};

class rSwingModelTest : public drawtest::DeviceFixture {};

TEST_F(rSwingModelTest, LoadsRecordsBlockAndSettings) {
    const Swing w = sample();
    Loaded l(write(w));
    ASSERT_TRUE(l.ok);
    rSwingModel& r = *l.r;
    ASSERT_EQ(r.getPrimitiveNum(), 2u);
    const rSwingModel::cPrimitive* p1 = r.getPrimitive(1);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->mAnchor0[2], -3.f);
    EXPECT_EQ(p1->mAnchor1[0], 7.f);
    EXPECT_EQ(p1->mStreamOffset, 16u);
    EXPECT_EQ(p1->mStride, 32u);
    EXPECT_EQ(p1->mFlags, 0xFu);
    EXPECT_EQ(r.getPrimitive(0)->mStride, 16u);
    ASSERT_NE(r.getVertexBuffer(), nullptr);
    EXPECT_EQ(r.getVertexBytes(), 48u);
    const void* mem = r.getVertexBuffer()->lock(1);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(std::memcmp(mem, w.block.data(), 48), 0);
    r.getVertexBuffer()->unlock();
    EXPECT_EQ(r.mSwingMode, 2u);
    EXPECT_EQ(r.mFrequencyFactor, 0.5f);
    EXPECT_TRUE(r.mHighPrecisionMode);
    EXPECT_FALSE(r.mAdjustPosition);
    EXPECT_TRUE(r.mAdjustNormalTangent);
    EXPECT_TRUE(r.mUseWorldPosition);
    // The model may have more primitives than the file has records.
    EXPECT_EQ(r.getPrimitive(2), nullptr);
    EXPECT_EQ(r.getPrimitive(0xFFFFFFFF), nullptr);
}

TEST_F(rSwingModelTest, EmptyBlockKeepsNoRecords) {
    for (u32 n : {0u, 3u}) {
        Swing w;
        w.records.resize(n);
        Loaded l(write(w));
        EXPECT_TRUE(l.ok) << n;
        EXPECT_EQ(l.r->getPrimitiveNum(), 0u) << n;
        EXPECT_EQ(l.r->getPrimitives(), nullptr) << n;
        EXPECT_EQ(l.r->getVertexBuffer(), nullptr) << n;
    }
}

TEST_F(rSwingModelTest, CorruptFilesFailCleanly) {
    struct Case {
        const char* name;
        std::function<void(Swing&)> change;
        size_t cut = 0; // bytes cut from the end
    };
    const Case cases[] = {
        {"magic", [](Swing& w) { w.magic = 0x004D5754; }},
        {"version", [](Swing& w) { w.version = 3804; }},
        {"count beyond the file", [](Swing& w) { w.countWord = 3; }},
        {"huge count", [](Swing& w) { w.countWord = 0xFFFFFFFF; }},
        {"block size beyond the file", [](Swing& w) { w.sizeWord = 49; }},
        {"huge block size", [](Swing& w) { w.sizeWord = 0xFFFFFFFF; }},
        {"offset outside the block", [](Swing& w) { w.records[0].offset = 48; }},
        {"stride past the block", [](Swing& w) { w.records[1].offset = 17; }},
        {"offset wrapping", [](Swing& w) { w.records[1].offset = 0xFFFFFFF0; }},
        {"short trailer", [](Swing&) {}, 1},
        {"no trailer", [](Swing&) {}, 12},
        {"header only", [](Swing&) {}, 0},
    };
    for (const Case& c : cases) {
        Swing w = sample();
        c.change(w);
        std::string bytes = write(w);
        if (std::string(c.name) == "header only") bytes.resize(8);
        bytes.resize(bytes.size() - c.cut);
        Loaded l(bytes);
        EXPECT_FALSE(l.ok) << c.name;
        EXPECT_EQ(l.r->getPrimitiveNum(), 0u) << c.name;
        EXPECT_EQ(l.r->getVertexBuffer(), nullptr) << c.name;
    }
    // Every cut of a good file fails.
    const std::string good = write(sample());
    for (size_t n = 0; n < good.size(); ++n) {
        Loaded l(good.substr(0, n));
        EXPECT_FALSE(l.ok) << n;
    }
}

TEST(rSwingModel, BlockWithoutDeviceMemoryFails) {
    nDraw::Device::resetLink();
    Loaded l(write(sample()));
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(l.r->getPrimitiveNum(), 0u);
}

TEST_F(rSwingModelTest, DefaultsAndExtension) {
    rSwingModel r;
    EXPECT_STREQ(r.getExtension(), "swm");
    EXPECT_EQ(r.getAttr(), 16u);
    EXPECT_TRUE(r.mAdjustPosition);
    EXPECT_EQ(r.mFrequencyFactor, 1.f);
    rSwingModel::cPrimitive p;
    EXPECT_EQ(p.mAnchor0[3], 0.f);
    EXPECT_EQ(p.mAnchor1[3], 0.f);
}

} // namespace
