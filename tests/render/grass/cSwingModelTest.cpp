// The swing binding's per-primitive state: streams, layouts, switches and
// anchor blocks for each combination of the two layers' records.
#include "render/grass/cSwingModel.h"

#include "framework/ZtStream.h"
#include "render/draw/cDraw.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/grass/SwmWriter.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace swmtest;

namespace {

rSwingModel* load(const Swing& w) {
    std::string bytes = write(w);
    auto* r = static_cast<rSwingModel*>(rSwingModel::DTI.newInstance());
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    EXPECT_TRUE(r->load(&stream));
    return r;
}

class cSwingModelTest : public drawtest::DeviceFixture {
protected:
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    drawtest::ShaderTable mShader{2048};
    drawtest::List mList{256};

    void SetUp() override {
        DeviceFixture::SetUp();
        mList.begin();
        mList->getState().mDrawMask = 1;
    }
    // Whether switch `entry` holds the default object of `value`.
    bool holds(u32 entry, u32 value) {
        return mList->getSlots()[entry].mValue == mList->mpDefaultSlot[value].mValue;
    }
    const f32* block(u32 index) { return reinterpret_cast<const f32*>(mList->getSlots()[index].mValue); }
};

TEST_F(cSwingModelTest, PrimitiveStateFollowsTheLayersRecords) {
    // Swing layer: record 0 with data, record 1 without; after-swing layer:
    // records 0 and 1 with data, high precision.
    Swing s = sample();
    s.highPrecision = 0;
    s.records[1].stride = 0;
    s.records[1].flags = 0;
    Swing a = sample();
    a.records[0].anchor0[0] = 100.f;
    a.records[1].anchor0[0] = 200.f;
    rSwingModel* swing = load(s);
    rSwingModel* after = load(a);
    cSwingModel m;
    m.setSwing(swing);
    struct Case {
        const char* name;
        bool withAfter;
        u32 primitive;
        u32 streams;      // value of the stream count switch
        u32 layout1, layout2;
        nDraw::VertexBuffer* stream1;
        u32 anchorBlock;  // 0: none written
        f32 firstAnchor;
    };
    const Case cases[] = {
        {"swing only", false, 0, 0x5CA, 10, 0, swing->getVertexBuffer(), 0x225, 1.f},
        {"no data in either", false, 1, 0x5BA, 0, 0, nullptr, 0, 0.f},
        {"beyond the records", true, 7, 0x5BA, 0, 0, nullptr, 0, 0.f},
        {"both layers", true, 0, 0x5CB, 10, 13, swing->getVertexBuffer(), 0x226, 1.f},
        {"after-swing stands in", true, 1, 0x5CA, 12, 0, after->getVertexBuffer(), 0x225, 200.f},
    };
    for (const Case& c : cases) {
        mList.begin();
        mList->getState().mDrawMask = 1;
        m.setAfterSwing(c.withAfter ? after : nullptr);
        cSwingModel::DrawInfo info;
        m.getDrawInfo(&info);
        info.selectPrimitive(c.primitive);
        m.setupPrimitive(mList.draw, &info);
        const ZtVector4 box[2] = {{-1.f, -1.f, -1.f, 0.f}, {1.f, 1.f, 1.f, 0.f}};
        const uintptr_t anchor = mList->getSlots()[0x225].mValue, anchor2 = mList->getSlots()[0x226].mValue;
        m.setPrimitiveConstants(mList.draw, box, &info);
        const cDrawState& st = mList->getState();
        EXPECT_TRUE(holds(cSwingModel::SWITCH_STREAMS, c.streams)) << c.name;
        EXPECT_EQ(st.mInputLayout[1], c.layout1) << c.name;
        EXPECT_EQ(st.mInputLayout[2], c.layout2) << c.name;
        EXPECT_EQ(st.mGeometry.mpVertexBuffer[1], c.stream1) << c.name;
        if (c.anchorBlock == 0) {
            EXPECT_TRUE(holds(cSwingModel::SWITCH_WIND, cSwingModel::WIND_NONE)) << c.name;
            EXPECT_EQ(mList->getSlots()[0x225].mValue, anchor) << c.name;
            EXPECT_EQ(mList->getSlots()[0x226].mValue, anchor2) << c.name;
        } else {
            EXPECT_FALSE(holds(cSwingModel::SWITCH_WIND, cSwingModel::WIND_NONE)) << c.name;
            ASSERT_NE(mList->getSlots()[c.anchorBlock].mValue, c.anchorBlock == 0x225 ? anchor : anchor2) << c.name;
            EXPECT_EQ(block(c.anchorBlock)[0], c.firstAnchor) << c.name;
        }
    }
    // Both layers: the second stream carries the after-swing data at its
    // record's offset and stride, and block 0x226 holds both records' anchors.
    mList.begin();
    m.setAfterSwing(after);
    cSwingModel::DrawInfo info;
    m.getDrawInfo(&info);
    info.selectPrimitive(0);
    m.setupPrimitive(mList.draw, &info);
    const ZtVector4 box[2] = {};
    m.setPrimitiveConstants(mList.draw, box, &info);
    EXPECT_EQ(mList->getState().mGeometry.mpVertexBuffer[2], after->getVertexBuffer());
    EXPECT_EQ(mList->getState().mGeometry.mStride[1], 16);
    const f32 expected[16] = {1, 2, 3, 0, 4, 5, 6, 0, 100, 2, 3, 0, 4, 5, 6, 0};
    for (u32 i = 0; i < 16; ++i)
        if (i % 4 != 3) EXPECT_EQ(block(0x226)[i], expected[i]) << i;
    m.setSwing(nullptr);
    m.setAfterSwing(nullptr);
    swing->release();
    after->release();
}

TEST_F(cSwingModelTest, PrimitiveSwitchesFromTheRecordFlags) {
    struct Case {
        u8 flags;
        u16 mask;
        u32 a, b, pass;
    };
    const Case cases[] = {
        {0x2, 1, 0x5C8, 0x5C6, 0x5C1},
        {0x6, 1, 0x5C9, 0x5C6, 0x5C1},
        {0xA, 0x8, 0x5C8, 0x5C7, 0x5C2},
        {0x2, 0x200, 0x5C8, 0x5C6, 0x5C2},
        {0xC, 1, 0x5C5, 0, 0},  // bit 1 clear: switch A off, the others untouched
    };
    for (const Case& c : cases) {
        Swing s = sample();
        s.records[0].flags = c.flags;
        rSwingModel* r = load(s);
        cSwingModel m;
        m.setSwing(r);
        mList.begin();
        mList->getState().mDrawMask = c.mask;
        cSwingModel::DrawInfo info;
        m.getDrawInfo(&info);
        info.selectPrimitive(0);
        const uintptr_t b = mList->getSlots()[0x5C6].mValue, pass = mList->getSlots()[0x5C1].mValue;
        m.setupPrimitive(mList.draw, &info);
        EXPECT_TRUE(holds(0x5C5, c.a)) << int(c.flags);
        if (c.b != 0) {
            EXPECT_TRUE(holds(0x5C6, c.b)) << int(c.flags);
            EXPECT_TRUE(holds(0x5C1, c.pass)) << int(c.flags);
        } else {
            EXPECT_EQ(mList->getSlots()[0x5C6].mValue, b);
            EXPECT_EQ(mList->getSlots()[0x5C1].mValue, pass);
        }
        m.setSwing(nullptr);
        r->release();
    }
}

TEST_F(cSwingModelTest, ModelSwitchesAndReferences) {
    Swing s = sample(); // mode 2, normal-tangent on, position off, world position on
    rSwingModel* r = load(s);
    cSwingModel m;
    const ZtVector4 box[2] = {};
    const uintptr_t before = mList->getSlots()[0x5BB].mValue;
    m.setupDraw(mList.draw, box); // no swing data: nothing
    EXPECT_EQ(mList->getSlots()[0x5BB].mValue, before);
    EXPECT_EQ(m.getFrequencyFactor(), 1.f);
    m.setSwing(r);
    EXPECT_EQ(m.getFrequencyFactor(), 0.5f);
    EXPECT_TRUE(m.isActive());
    m.setupDraw(mList.draw, box);
    EXPECT_TRUE(holds(0x5BB, 0x5BD));
    EXPECT_TRUE(holds(0x5B9, 0x5B9));
    EXPECT_TRUE(holds(0x5B6, 0x5B7));
    EXPECT_TRUE(holds(0x5BF, 0x5C0));
    EXPECT_TRUE(holds(0x463, 0x463));
    // The member holds its own reference: the resource outlives the caller's.
    r->release();
    EXPECT_EQ(m.getSwing()->getPrimitiveNum(), 2u);
    m.setSwing(nullptr);
}

} // namespace
