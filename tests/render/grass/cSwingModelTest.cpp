// The swing binding's per-primitive state: streams, layouts, switches and
// anchor blocks for each combination of the two layers' records.
#include "render/grass/cSwingModel.h"

#include "framework/ZtStream.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawState.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCamera.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/grass/SwmWriter.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

namespace {

nDraw::Texture* gDepthBiasTexture = nullptr;
void* depthBiasTextureOf(cResource*) { return gDepthBiasTexture; }

} // namespace

TEST_F(cSwingModelTest, ShadowDepthBiasInTheShadowDepthStage) {
    gDepthBiasTexture = new nDraw::Texture(4, 4, 1, 1, 1, nDraw::Buffer::USAGE_STATIC, 0, nullptr, nullptr, 0);
    const auto saved = sCamera::sRenderLink.getDeviceTexture;
    sCamera::sRenderLink.getDeviceTexture = &depthBiasTextureOf;
    rSwingModel* r = load(sample());
    const u32 stage = cSwingModel::STAGE_SHADOW_DEPTH;
    struct Case {
        u32 pass;
        u32 technique;
        bool texture;
        f32 bias;
        u32 modeBefore;
        bool applied;
        u32 modeAfter;
    };
    const Case cases[] = {
        {11, stage, true, 1000.f, 0, true, 2},
        {12, stage, true, 1000.f, 1, true, 3},
        {16, stage, true, -4.f, 1, true, 3},
        {20, stage, true, 1000.f, 1, true, 1},       // texture and block, the mode as the material set it
        {11, stage, true, 0.f, 0, false, 0},         // a zero bias turns the path off
        {11, stage, true, 1e-8f, 0, false, 0},       // within FLT_EPSILON of zero too
        {11, stage, false, 1000.f, 0, false, 0},     // no texture resource
        {11, 0x12345678, true, 1000.f, 0, false, 0}, // another pixel stage
        {5, stage, true, 1000.f, 0, false, 0},       // outside passes 11-20
        {21, stage, true, 1000.f, 0, false, 0},
    };
    for (const Case& c : cases) {
        cSwingModel m;
        m.setSwing(r);
        if (c.texture) m.setDepthBiasTexture(r); // any resource: the link gives the device texture
        m.mShadowDepthBias = c.bias;
        mList.begin();
        cDrawState& st = mList->getState();
        st.mDrawMask = 0x8;
        st.mSortWord = c.pass;
        st.mTechnique = c.technique;
        st.mVariant = u16(c.modeBefore);
        st.mVariantByte = u8(c.modeBefore);
        const uintptr_t blockBefore = mList->getSlots()[cSwingModel::BLOCK_SHADOW_DEPTH_BIAS].mValue;
        m.setPrimitiveSwitches(mList.draw, true, false, false, false);
        const uintptr_t slot = mList->getSlots()[cSwingModel::SLOT_DEPTH_BIAS].mValue;
        EXPECT_EQ(slot == reinterpret_cast<uintptr_t>(gDepthBiasTexture), c.applied) << c.pass << " " << c.bias;
        const uintptr_t block = mList->getSlots()[cSwingModel::BLOCK_SHADOW_DEPTH_BIAS].mValue;
        EXPECT_EQ(block != blockBefore, c.applied) << c.pass << " " << c.bias;
        if (c.applied) EXPECT_EQ(reinterpret_cast<const f32*>(block)[0], c.bias);
        EXPECT_EQ(st.mVariantByte, c.modeAfter) << c.pass << " " << c.bias;
        EXPECT_EQ(st.mVariant, c.modeAfter) << c.pass << " " << c.bias;
        // A primitive without swing flags clears the slot again.
        m.setPrimitiveSwitches(mList.draw, false, false, false, false);
        EXPECT_EQ(mList->getSlots()[cSwingModel::SLOT_DEPTH_BIAS].mValue, 0u);
        m.setSwing(nullptr);
        m.setDepthBiasTexture(nullptr);
    }
    r->release();
    sCamera::sRenderLink.getDeviceTexture = saved;
    gDepthBiasTexture->release();
    gDepthBiasTexture = nullptr;
}

TEST_F(cSwingModelTest, ShadowPassBasisLooksAlongTheLight) {
    // Light directions (floats 5-7 of the shadow block) and the basis rows
    // -right, up, -d worked by hand, with the unit vector -row 0.
    struct Case {
        f32 light[3];
        f32 rows[3][3];
        f32 vector[3];
    };
    const Case cases[] = {
        {{0.f, 0.f, -2.f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {-1, 0, 0}},
        {{0.f, 3.f, 0.f}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {-1, 0, 0}},  // along y: reference axis z
        {{5.f, 0.f, 0.f}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        mList.begin();
        mList->getState().mDrawMask = 0x8;
        f32* shadow = reinterpret_cast<f32*>(mList->newBlock(cSwingModel::BLOCK_SHADOW_LIGHT, nullptr, 8));
        ASSERT_NE(shadow, nullptr);
        shadow[5] = c.light[0], shadow[6] = c.light[1], shadow[7] = c.light[2];
        cSwingModel m;
        m.setBasisConstants(mList.draw);
        const f32* b = block(cSwingModel::BLOCK_BASIS);
        for (u32 row = 0; row < 3; ++row) {
            for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(b[row * 4 + k], c.rows[row][k], 1e-6f) << row << " " << k;
            EXPECT_EQ(b[row * 4 + 3], 0.f);
        }
        const f32 last[4] = {0.f, 0.f, 0.f, 1.f};
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(b[12 + k], last[k]) << k;
        for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(b[16 + k], c.vector[k], 1e-6f) << k;
    }
    // A colour pass, or a light of no length, uses the camera basis: the
    // same matrix as a colour pass without any shadow block.
    mList.begin();
    mList->getState().mDrawMask = 1;
    cSwingModel m;
    m.setBasisConstants(mList.draw);
    std::vector<f32> camera(block(cSwingModel::BLOCK_BASIS), block(cSwingModel::BLOCK_BASIS) + 19);
    for (u16 mask : {u16(1), u16(0x200)}) {
        mList.begin();
        mList->getState().mDrawMask = mask;
        f32* shadow = reinterpret_cast<f32*>(mList->newBlock(cSwingModel::BLOCK_SHADOW_LIGHT, nullptr, 8));
        shadow[5] = mask == 1 ? 1.f : 0.f, shadow[6] = 0.f, shadow[7] = 0.f;
        m.setBasisConstants(mList.draw);
        const f32* b = block(cSwingModel::BLOCK_BASIS);
        for (u32 k = 0; k < 19; ++k) EXPECT_EQ(b[k], camera[k]) << mask << " " << k;
    }
    EXPECT_NE(camera[0], 1.f) << "the camera basis differs from the light bases above";
}
