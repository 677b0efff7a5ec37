// Swing model units: drawing as the base without swing data, level of
// detail by view depth, swing streams per primitive, the position decoding
// rows and the state left behind.
#include "model/uSwingModel.h"

#include "framework/ZtStream.h"
#include "model/rModel.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawCommand.h"
#include "tests/model/ModelTestKit.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/grass/SwmWriter.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <vector>

using namespace modtest;

namespace {

rSwingModel* loadSwing(const swmtest::Swing& w) {
    std::string bytes = swmtest::write(w);
    auto* r = static_cast<rSwingModel*>(rSwingModel::DTI.newInstance());
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    EXPECT_TRUE(r->load(&stream));
    return r;
}

class uSwingModelTest : public drawtest::DeviceFixture {
protected:
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    modtest::ProgramTable mShader{2048};
    drawtest::List mList{256};

    void SetUp() override {
        DeviceFixture::SetUp();
        begin();
    }
    void begin() {
        mList.begin();
        mList->getState().mDrawMask = 1;
        ZtMatrix proj;
        proj.perspectiveFovRH(1.f, 5000.f, 1.f, 1.f);
        const s32 viewport[4] = {0, 0, 64, 64};
        mList->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
    }
    std::vector<const nDraw::DrawCommand*> draws() {
        std::vector<const nDraw::DrawCommand*> out;
        for (u32 i = 0; i < mList->mTagNum; ++i) {
            const auto* c = reinterpret_cast<const nDraw::DrawCommand*>(mList->mpTag[i].mpCommand);
            if (c->getKind() == nDraw::CMD_INDEXED_DRAW) out.push_back(c);
        }
        return out;
    }
};

// Three primitives of one material, each starting at its own index.
Model threePrimitives() {
    Model m;
    m.primitives.assign(3, Primitive());
    for (u32 k = 0; k < 3; ++k) m.primitives[k].firstIndex = k;
    m.materialKeys = {1};
    m.indexCount = 6;
    m.sphere[0] = m.sphere[1] = m.sphere[2] = 0.f;
    m.sphere[3] = 1.f;
    return m;
}

} // namespace

TEST_F(uSwingModelTest, SwingStreamsTravelWithEachPrimitive) {
    ModelRef r(threePrimitives());
    ASSERT_NE(r.get(), nullptr);
    // Records: 0 and 1 differ (same material), 2 has none (more primitives
    // than records).
    swmtest::Swing w = swmtest::sample();
    rSwingModel* swing = loadSwing(w);
    uSwingModel u;
    EXPECT_EQ(u.getCacheLevel(), 0u);
    u.setModel(r.get());
    u.mPos = {0.f, 0.f, -20.f, 0.f};
    u.move();
    // Without swing data the unit draws as a plain model: no extra streams.
    u.draw(mList.draw);
    auto d = draws();
    ASSERT_EQ(d.size(), 3u);
    for (auto* c : d) EXPECT_EQ(c->mpGeometry->mpVertexBuffer[1], nullptr);

    u.mSwing.setSwing(swing);
    begin();
    u.draw(mList.draw);
    d = draws();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0]->mpGeometry->mpVertexBuffer[1], swing->getVertexBuffer());
    EXPECT_EQ(d[0]->mpGeometry->mOffset[1], 0u);
    EXPECT_EQ(d[0]->mpGeometry->mStride[1], 16);
    // Same material, other records: the swing stream is bound again.
    EXPECT_EQ(d[1]->mpGeometry->mOffset[1], 16u);
    EXPECT_EQ(d[1]->mpGeometry->mStride[1], 32);
    EXPECT_EQ(d[2]->mpGeometry->mpVertexBuffer[1], nullptr) << "no record for primitive 2";
    // After the draw the swing streams and layouts are cleared.
    for (u32 k = 1; k < 4; ++k) {
        EXPECT_EQ(mList->getState().mGeometry.mpVertexBuffer[k], nullptr) << k;
        EXPECT_EQ(mList->getState().mInputLayout[k], 0u) << k;
    }
    u.mSwing.setSwing(nullptr);
    swing->release();
}

TEST_F(uSwingModelTest, LevelOfDetailByViewDepth) {
    Model m = threePrimitives();
    m.primitives[0].lodMask = 1;
    m.primitives[1].lodMask = 2;
    m.primitives[2].lodMask = 4;
    m.lod[0] = 100, m.lod[1] = 200;
    ModelRef r(m);
    rSwingModel* swing = loadSwing(swmtest::sample());
    uSwingModel u;
    u.setModel(r.get());
    u.setVFCullLevel(0);
    // Near the camera plane (depth 50) but 1000 to the side.
    u.mPos = {1000.f, 0.f, -50.f, 0.f};
    u.move();
    auto level = [&]() -> s32 {
        begin();
        u.draw(mList.draw);
        const auto d = draws();
        return d.size() == 1 ? s32(d[0]->mStart) : -1;
    };
    EXPECT_EQ(level(), 2) << "the plain model picks by camera distance";
    u.mSwing.setSwing(swing);
    EXPECT_EQ(level(), 0) << "the swing model picks by view depth";
    u.mSwing.setSwing(nullptr);
    swing->release();
}

TEST(uSwingJointModelTest, PositionDecodeRows) {
    f32 rows[8];
    uSwingJointModel::positionDecodeRows(2.f, {1.f, 2.f, 3.f, 0.f}, rows);
    const f32 expected[8] = {0.5f, -0.5f, -1.f, -1.5f, 2.f, 1.f, 2.f, 3.f};
    for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(rows[i], expected[i]) << i;
}

TEST(uSwingModelBoxTest, PrimitiveBoxThroughTheWorldMatrix) {
    ZtMatrix w = ZtMatrix::identity();
    w.m[0][0] = 2.f;           // x doubled
    w.m[3][0] = 10.f;          // moved along x
    w.m[1][1] = 0.f, w.m[1][2] = 1.f, w.m[2][1] = -1.f, w.m[2][2] = 0.f; // y -> z, z -> -y
    ZtVector4 box[2];
    nSwingDraw::primitiveBox(w, {-1.f, -2.f, -3.f, 0.f}, {1.f, 2.f, 3.f, 0.f}, box);
    EXPECT_EQ(box[0], ZtVector4(8.f, -3.f, -2.f, 0.f));
    EXPECT_EQ(box[1], ZtVector4(12.f, 3.f, 2.f, 0.f));
}

// ---------------------------------------------------------------------------
// The shader parameters the swing draws set and give back.

namespace {

// A table large enough for the shader system's swing entries, recording the
// watched slot values at every program selection.
class SwingTable : public modtest::ProgramTable {
public:
    SwingTable() : ProgramTable(4096) {}
    const nDraw::Program* getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams, u32 encode,
                                    u32 second) override {
        mSeen5E1.push_back(slots[nSwingDraw::PARAM_SWING_MATERIAL].mValue);
        mSeen227.push_back(slots[uSwingJointModel::BLOCK_POSITION_DECODE].mValue);
        return ProgramTable::getShader(technique, variant, slots, streams, encode, second);
    }
    uintptr_t defaultOf(u32 index) const { return mSlots[index].mValue; }
    std::vector<uintptr_t> mSeen5E1, mSeen227;
};

class SwingParamTest : public drawtest::DeviceFixture {
protected:
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    SwingTable mShader;
    drawtest::List mList{256};

    void begin() {
        mList.begin();
        mList->getState().mDrawMask = 1;
        ZtMatrix proj;
        proj.perspectiveFovRH(1.f, 5000.f, 1.f, 1.f);
        const s32 viewport[4] = {0, 0, 64, 64};
        mList->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
        mShader.mSeen5E1.clear();
        mShader.mSeen227.clear();
    }
    // Whether the undo log holds {target, handle, value}.
    bool logged(u32 target, u32 handle, uintptr_t value) {
        for (u32 i = 0; i < mList->mUndoNum; ++i) {
            const cDraw::UndoRecord& r = mList->mUndo[i];
            if (r.mTarget == target && r.mHandle == handle && r.mValue == value) return true;
        }
        return false;
    }
    static Model jointed() {
        Model m = threePrimitives();
        m.joints.resize(2);
        m.joints[1].no = 1, m.joints[1].parent = 0;
        return m;
    }
};

} // namespace

TEST_F(SwingParamTest, SwingDefaultParameterPerClassLoggedWhileRecording) {
    ModelRef plain(threePrimitives()), withJoints(jointed());
    uSwingModel a;
    a.setModel(plain.get());
    uSwingJointModel b;
    b.setModel(withJoints.get());
    const u32 p = nSwingDraw::PARAM_SWING_DEFAULT;
    struct Case {
        uBaseModel* unit;
        u32 entry, tag;
    };
    const Case cases[] = {{&a, 2950, 0x5C3}, {&b, 2952, 0x980385C4}};
    for (const Case& c : cases) {
        begin();
        const nDraw::Slot before = mList->getSlots()[p];
        mList->mFlags |= cDraw::FLAG_MULTI_PASS; // the list records passes
        mList->getState().mPipelineFlags &= ~3u;
        c.unit->drawModel(mList.draw);
        EXPECT_EQ(mList->getSlots()[p].mValue, mShader.defaultOf(c.entry)) << c.entry;
        EXPECT_EQ(mList->getSlots()[p].mHandle, c.tag) << c.entry;
        EXPECT_TRUE(logged(p, before.mHandle, before.mValue)) << c.entry;
        EXPECT_EQ(mList->getState().mPipelineFlags & 3u, 3u);
    }
    // The joint model's decoding rows: the binding they replace is logged.
    begin();
    const nDraw::Slot before = mList->getSlots()[uSwingJointModel::BLOCK_POSITION_DECODE];
    mList->mFlags |= cDraw::FLAG_MULTI_PASS;
    b.drawModel(mList.draw);
    EXPECT_NE(mList->getSlots()[uSwingJointModel::BLOCK_POSITION_DECODE].mValue, before.mValue);
    EXPECT_TRUE(logged(uSwingJointModel::BLOCK_POSITION_DECODE, before.mHandle, before.mValue));
    EXPECT_EQ(mList->mFlags & uSwingJointModel::FLAG_WRITING_CONSTANTS, 0u) << "cleared after the write";
}

TEST_F(SwingParamTest, SwingMaterialParameterWhileDrawingAndRestoredAfter) {
    ModelRef r(threePrimitives());
    rSwingModel* swing = loadSwing(swmtest::sample());
    uSwingModel u;
    u.setModel(r.get());
    u.mPos = {0.f, 0.f, -20.f, 0.f};
    u.move();
    const u32 p = nSwingDraw::PARAM_SWING_MATERIAL;
    // Without swing data the parameter is never touched.
    begin();
    u.draw(mList.draw);
    ASSERT_FALSE(mShader.mSeen5E1.empty());
    for (uintptr_t v : mShader.mSeen5E1) EXPECT_EQ(v, mShader.defaultOf(p));
    // With it every primitive draws with the swing material entry; after the
    // loop the default entry is back, with its own tag.
    u.mSwing.setSwing(swing);
    begin();
    mList->getSlots()[p].mHandle = 0x99; // not the default tag
    u.draw(mList.draw);
    ASSERT_FALSE(mShader.mSeen5E1.empty());
    for (uintptr_t v : mShader.mSeen5E1) EXPECT_EQ(v, mShader.defaultOf(nSwingDraw::ENTRY_SWING_MATERIAL));
    EXPECT_EQ(mList->getSlots()[p].mValue, mShader.defaultOf(p));
    EXPECT_EQ(mList->getSlots()[p].mHandle, p);
    u.mSwing.setSwing(nullptr);
    swing->release();
}

TEST_F(SwingParamTest, StateResetClearsTheDepthBiasSlotLayoutsAndStreams) {
    begin();
    mList->mFlags |= cDraw::FLAG_MULTI_PASS;
    const u32 slot = cSwingModel::SLOT_DEPTH_BIAS;
    mList->getSlots()[slot] = {0x1230, 0x77};
    cDrawState& s = mList->getState();
    s.mInputLayout[1] = 10, s.mInputLayout[2] = 0, s.mInputLayout[3] = 12;
    nDraw::VertexBuffer* fakeBuffer = reinterpret_cast<nDraw::VertexBuffer*>(uintptr_t(0x40));
    s.mGeometry.mpVertexBuffer[2] = fakeBuffer, s.mGeometry.mStride[2] = 16, s.mGeometry.mOffset[2] = 32;
    s.mGeometry.mSpare = 0;
    s.mPipelineFlags &= ~3u;
    nSwingDraw::resetState(mList.draw);
    EXPECT_EQ(mList->getSlots()[slot].mValue, 0u);
    EXPECT_EQ(mList->getSlots()[slot].mHandle, 0u);
    EXPECT_TRUE(logged(slot, 0x77, 0x1230));
    EXPECT_TRUE(logged(0x80000001u, 10, 0));
    EXPECT_TRUE(logged(0x80000003u, 12, 0));
    EXPECT_FALSE(logged(0x80000002u, 0, 0)) << "an empty layout is not written";
    for (u32 k = 1; k < 4; ++k) {
        EXPECT_EQ(s.mInputLayout[k], 0u) << k;
        EXPECT_EQ(s.mGeometry.mpVertexBuffer[k], nullptr) << k;
        EXPECT_EQ(s.mGeometry.mStride[k], 0) << k;
        EXPECT_EQ(s.mGeometry.mOffset[k], 0u) << k;
    }
    EXPECT_EQ(s.mGeometry.mSpare, 1u) << "the streams changed";
    EXPECT_EQ(s.mPipelineFlags & 3u, 3u);
    // A tag left without a value is cleared too.
    mList->getSlots()[slot] = {0, 0x55};
    nSwingDraw::resetState(mList.draw);
    EXPECT_EQ(mList->getSlots()[slot].mHandle, 0u);
}

TEST_F(SwingParamTest, PositionDecodeBindingLastsForTheUnitsDrawOnly) {
    ModelRef r(jointed());
    rSwingModel* swing = loadSwing(swmtest::sample());
    uSwingJointModel u;
    u.setModel(r.get());
    u.mSwing.setSwing(swing);
    u.mPos = {0.f, 0.f, -20.f, 0.f};
    u.move();
    begin();
    const nDraw::Slot before = mList->getSlots()[uSwingJointModel::BLOCK_POSITION_DECODE];
    u.draw(mList.draw);
    ASSERT_FALSE(mShader.mSeen227.empty());
    // The primitives drew with the rows of the model's quantisation.
    f32 rows[8];
    uSwingJointModel::positionDecodeRows(r.get()->mPositionScale, r.get()->mPositionOffset, rows);
    const f32* seen = reinterpret_cast<const f32*>(mShader.mSeen227.back());
    ASSERT_NE(mShader.mSeen227.back(), before.mValue);
    for (u32 k = 0; k < 8; ++k) EXPECT_EQ(seen[k], rows[k]) << k;
    // Afterwards the list has the binding it had before.
    EXPECT_EQ(mList->getSlots()[uSwingJointModel::BLOCK_POSITION_DECODE].mValue, before.mValue);
    EXPECT_EQ(mList->getSlots()[uSwingJointModel::BLOCK_POSITION_DECODE].mHandle, before.mHandle);
    u.mSwing.setSwing(nullptr);
    swing->release();
}
