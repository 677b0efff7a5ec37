// Model parts drawn through a primitive batch: refused indices and material
// numbers, the order values of opaque, depth-sorted, depth-only and effect
// draws, the material constants, and the private effect camera.

#include "framework/ZtMatrix.h"
#include "render/draw/cDrawCommand.h"
#include "render/draw/cDrawState.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawMaterial.h"
#include "render/prim/cPrim.h"
#include "tests/render/prim/PrimTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class FakeModel : public cPrim::ModelSource {
public:
    u32 getPrimitiveNum() const override { return u32(mParts.size()); }
    u32 getMaterialNum() const override { return mMaterialNum; }
    bool getPrimitive(u32 index, cPrim::ModelPart* out) const override {
        if (index >= mParts.size()) return false;
        *out = mParts[index];
        return true;
    }
    // Every part draws with one material, in the pass it is given.
    nDraw::Material* getMaterial(u32) const override { return const_cast<nDraw::MaterialNull*>(&mMaterial); }
    nDraw::VertexBuffer* getVertexBuffer() const override { return const_cast<nDraw::VertexBuffer*>(&mVertices); }
    nDraw::IndexBuffer* getIndexBuffer() const override { return const_cast<nDraw::IndexBuffer*>(&mIndices); }

    std::vector<cPrim::ModelPart> mParts;
    u32 mMaterialNum = 2;
    nDraw::VertexBuffer mVertices;
    nDraw::IndexBuffer mIndices;
    nDraw::MaterialNull mMaterial;
};

cPrim::ModelPart part(u32 material, u32 first, u32 count, u32 base, u8 order = 0, u8 topology = 3) {
    cPrim::ModelPart p;
    p.mWord1 = material << 12;
    p.mFirstIndex = first;
    p.mIndexNum = count;
    p.mBaseVertex = base;
    p.mOrder = order;
    p.mStride = 24;
    p.mVertexOffset = 48;
    p.mTopology = topology;
    return p;
}

// A world matrix placing the part at (x, y, z).
struct World {
    f32 m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    World(f32 x = 0.f, f32 y = 0.f, f32 z = 0.f) { m[12] = x, m[13] = y, m[14] = z; }
};

class PrimModelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The default material's technique selects no state objects, and
        // its blend slot holds a blend state.
        for (u32 technique : {nDraw::MaterialNull::TECHNIQUE, 0x17E15A67u}) // colour and shadow passes
            mTable.mSlots[technique & 0xFFF].mValue = reinterpret_cast<uintptr_t>(mTable.mTechnique);
        mTable.mSlots[nDraw::Material::HANDLE_BLEND & 0xFFF].mValue = reinterpret_cast<uintptr_t>(&mTable.mBlend[0]);
        mTable.mSlots[nDraw::Material::HANDLE_DEPTH_STENCIL & 0xFFF].mValue = reinterpret_cast<uintptr_t>(&mTable.mDepth[0]);
        // The shadow pass's rasterizer table (one per cull code).
        for (u32 i = 0; i < 3; ++i) mRasterTable[i] = &mTable.mRaster[i];
        mTable.mSlots[0x246].mValue = reinterpret_cast<uintptr_t>(mRasterTable);
        mModel.mMaterial.mpBlendState = &mTable.mBlend[0];
        mModel.mMaterial.mpDepthStencilState = &mTable.mDepth[0];
        mList.begin();
        mList->getState().mDrawMask = 1;
        mModel.mParts = {part(0, 0, 6, 0, 7), part(1, 6, 3, 2, 9, 4), part(5, 9, 3, 0)};
        ASSERT_EQ(mPrim.pushTag(1), 0u);
        mPrim.begin(mList.draw);
        mPrim.mPass = 5;
        mPrim.mPriority = 0x12345;
    }
    void setModel(s64 bias = 0) {
        const f32 pos[3] = {0.f, 0.f, 0.f};
        ASSERT_EQ(mPrim.setModel(mList.draw, &mModel, pos, 1, 0, bias, cPrim::Extra{}, 0), 0u);
    }
    // The list and the material draw in `pass`.
    void setPass(u32 pass) {
        mList->getState().mSortWord = pass;
        nDraw::MaterialNull& m = mModel.mMaterial;
        m.mStateFlags = (m.mStateFlags & ~(31u << 26)) | (pass << 26);
    }
    std::vector<const nDraw::DrawCommand*> draws() {
        std::vector<const nDraw::DrawCommand*> out;
        for (u32 i = 0; i < mList->mTagNum; ++i) {
            const auto* c = static_cast<const nDraw::DrawCommand*>(mList->mpTag[i].mpCommand);
            if (c->getKind() == nDraw::CMD_INDEXED_DRAW) out.push_back(c);
        }
        return out;
    }
    const f32* block(u32 index) { return reinterpret_cast<const f32*>(mList->getSlots()[index].mValue); }

    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    primtest::Table mTable;
    drawtest::List mList{256};
    FakeModel mModel;
    cPrim mPrim;
    nDraw::RasterizerState* mRasterTable[3] = {};
};

} // namespace

TEST_F(PrimModelFixture, SetModelBindsTheIndexBufferAndClampsTheBias) {
    nDraw::Resource::mCurrentFrame = 40;
    setModel(0x7FFF0001LL);
    EXPECT_EQ(mPrim.mSortBias, 0x7FFF0000);
    EXPECT_EQ(mPrim.mpModel, &mModel);
    EXPECT_EQ(mList->getState().mGeometry.mpIndexBuffer, &mModel.mIndices);
    EXPECT_EQ(mModel.mIndices.getRefFrame(), 41) << "stamped used this frame";
    setModel(-0x7FFF0001LL);
    EXPECT_EQ(mPrim.mSortBias, -0x7FFF0000);
    nDraw::Resource::mCurrentFrame = 0;
}

TEST_F(PrimModelFixture, OutOfRangePrimitivesAndMaterialsRecordNothing) {
    setModel();
    setPass(5);
    const u32 sortWord = mList->getState().mSortWord;
    cPrim::PartDraw d;
    for (u32 index : {3u, 2u, 1000u}) { // 3: past the parts; 2: material 5 of 2
        d.mIndex = index;
        EXPECT_EQ(mPrim.drawModelPrimitive(mList.draw, d), 0u);
        EXPECT_TRUE(draws().empty()) << index;
        EXPECT_EQ(mList->getState().mSortWord, sortWord) << index;
    }
    mModel.mMaterialNum = 6;
    d.mIndex = 2;
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_EQ(draws().size(), 1u) << "within the material count the part draws";
    // Without a model nothing draws either.
    mPrim.begin(mList.draw);
    d.mIndex = 0;
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_EQ(draws().size(), 1u);
}

TEST_F(PrimModelFixture, OpaquePartsSortByPriorityAndCarryTheirRange) {
    setModel();
    setPass(5);
    World w(3.f, 4.f, -100.f);
    cPrim::PartDraw d;
    d.mIndex = 1;
    d.mpWorld = w.m;
    mPrim.drawModelPrimitive(mList.draw, d);
    const cDrawState& s = mList->getState();
    EXPECT_EQ(s.mSortWord, (0x345u * 32) + 5);
    auto got = draws();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->mCount, 3u);
    EXPECT_EQ(got[0]->mStart, 6u);
    EXPECT_EQ(got[0]->mWord7, 2u);
    EXPECT_EQ(got[0]->mpGeometry->mpVertexBuffer[0], &mModel.mVertices);
    EXPECT_EQ(got[0]->mpGeometry->mpIndexBuffer, &mModel.mIndices);
    EXPECT_EQ(got[0]->mpGeometry->mStride[0], 24u);
    EXPECT_EQ(got[0]->mpGeometry->mOffset[0], 48u);
    EXPECT_EQ((got[0]->mpShaderBlock->mDrawFlags >> 21) & 0xFF, 4u);
    EXPECT_EQ(mList->mpTag[0].mKey >> 27, 5u);
    EXPECT_EQ(s.mpDepthStencilState, &mTable.mDepth[1]) << "slot 0x196";
    // The world matrix goes in transposed, three rows.
    const f32* world = block(cPrim::CONSTANT_WORLD);
    EXPECT_EQ(world[3], 3.f);
    EXPECT_EQ(world[7], 4.f);
    EXPECT_EQ(world[11], -100.f);
    EXPECT_EQ(world[0], 1.f);
    // Pass 14: the part's order byte.
    setPass(14);
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_EQ(mList->getState().mSortWord, (9u << 14) | 14);
}

TEST_F(PrimModelFixture, TranslucentPartsSortByDepthWithTheBias) {
    struct Case {
        f32 z;      // camera at the origin looking down -z
        s64 bias;
        u32 alpha;
        u32 flags;
        u32 expected; // order value above the pass
    };
    const u32 prio = 0x345;
    const Case cases[] = {
        {-100.f, 0, 254, 0, ((32767u - 100) << 12) | prio},
        {-100.9f, 0, 254, 0, ((32767u - 100) << 12) | prio},
        {-40000.f, 0, 254, 0, prio},                        // beyond the depth range: depth 32767
        {50.f, 0, 254, 0, 0x7FFF000u | prio},               // behind the camera: depth 0, clamped
        {-100.f, 0x1000, 254, 0, ((32767u - 99) << 12) | prio},
        {-100.f, -0x7FFF0000LL, 254, 0, prio},              // clamped at 0
        {-100.f, 0x7FFF0000LL, 254, 0, 0x7FFF000u | prio},  // wide sum, clamped
        {-100.f, 0, 255, 1u << 21, ((32767u - 100) << 12) | prio}, // flag A sorts an opaque colour
    };
    for (const Case& c : cases) {
        setModel(c.bias);
        setPass(5);
        World w(0.f, 0.f, c.z);
        cPrim::PartDraw d;
        d.mpWorld = w.m;
        d.mColour[3] = u8(c.alpha);
        d.mFlags[1] = c.flags;
        mPrim.drawModelPrimitive(mList.draw, d);
        // Flag A draws with draw type 20, which is the material's pass then.
        EXPECT_EQ(mList->getState().mSortWord, c.expected * 32 + (c.flags != 0 ? 20 : 5)) << c.z << " " << c.bias;
    }
    // Depth-stencil slots by flag bits 4 and 3.
    const std::pair<u32, u32> slots[] = {{0, 2}, {1u << 3, 0}, {1u << 4, 1}, {(1u << 4) | (1u << 3), 3}};
    for (auto [flags, depth] : slots) {
        cPrim::PartDraw d;
        d.mColour[3] = 100;
        d.mFlags[1] = flags;
        mPrim.drawModelPrimitive(mList.draw, d);
        EXPECT_EQ(mList->getState().mpDepthStencilState, &mTable.mDepth[depth]) << flags;
    }
}

TEST_F(PrimModelFixture, MaterialConstantsTakeColourOffsetsExtraAndScale) {
    setModel();
    setPass(5);
    cPrim::PartDraw d;
    d.mColour[0] = 255, d.mColour[1] = 51, d.mColour[2] = 0, d.mColour[3] = 255;
    d.mIntensity = 128;
    d.mTexOffset[0] = 0.25f, d.mTexOffset[1] = 0.5f, d.mTexOffset[2] = 2.f, d.mTexOffset[3] = 3.f;
    d.mTexOffsetNum = 2;
    d.mExtraValue = 7;
    d.mConstantScale = 2.f;
    const f32* before = block(cPrim::CONSTANT_MATERIAL);
    const f32 f4 = before[4], f5 = before[5], f6 = before[6];
    mPrim.drawModelPrimitive(mList.draw, d);
    const f32* b = block(cPrim::CONSTANT_MATERIAL);
    EXPECT_FLOAT_EQ(b[0], 0.5f);
    EXPECT_FLOAT_EQ(b[1], 0.1f);
    EXPECT_FLOAT_EQ(b[2], 0.f);
    EXPECT_FLOAT_EQ(b[11], 0.25f);
    EXPECT_FLOAT_EQ(b[15], 0.5f);
    EXPECT_FLOAT_EQ(b[19], 2.f);
    EXPECT_FLOAT_EQ(b[23], 3.f);
    EXPECT_FLOAT_EQ(b[27], 0.f) << "a third pair only with count 3";
    EXPECT_FLOAT_EQ(b[7], 7.f);
    EXPECT_FLOAT_EQ(b[4], f4 * 2.f);
    EXPECT_FLOAT_EQ(b[5], f5 * 2.f);
    EXPECT_FLOAT_EQ(b[6], f6 * 2.f);
    d.mTexOffset[4] = 5.f, d.mTexOffset[5] = 6.f;
    d.mTexOffsetNum = 3;
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_FLOAT_EQ(block(cPrim::CONSTANT_MATERIAL)[27], 5.f);
    EXPECT_FLOAT_EQ(block(cPrim::CONSTANT_MATERIAL)[31], 6.f);
    d.mTexOffsetNum = 4;
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_FLOAT_EQ(block(cPrim::CONSTANT_MATERIAL)[11], 0.25f) << "the block is copied on";
    // A screen-colour part: intensity in its own constant, plain colour.
    d.mFlags[1] = 1u; // D
    d.mExtraValue = 0;
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_FLOAT_EQ(block(cPrim::CONSTANT_MATERIAL)[0], 1.f);
    EXPECT_FLOAT_EQ(block(cPrim::CONSTANT_SCREEN_COLOUR)[0], 0.5f);
}

TEST_F(PrimModelFixture, BlendModesPickTheLightingOption) {
    setModel();
    setPass(5);
    // Mode 0 takes option 0x793, mode 2 0x794; mode 1 and modes above 33
    // (taken as 1) keep the switch as it is.
    const u32 o793 = u32(mList->mpDefaultSlot[0x793].mValue), o794 = u32(mList->mpDefaultSlot[0x794].mValue);
    const std::pair<u32, u32> cases[] = {{0, o793}, {2, o794}, {1, o794}, {34, o794}, {2047, o794},
                                         {17, o793}, {40, o793}};
    for (auto [mode, value] : cases) {
        cPrim::PartDraw d;
        d.mFlags[0] = mode << 5;
        mPrim.drawModelPrimitive(mList.draw, d);
        EXPECT_EQ(u32(mList->getSlots()[0x4AA].mValue), value) << mode;
    }
}

TEST_F(PrimModelFixture, DepthOnlyDrawsSkipHiddenParts) {
    setModel();
    mList->getState().mSortWord = 3;
    mList->getState().mDrawMask = 0x8;
    mModel.mParts[0].mTopology |= 0x80;
    cPrim::PartDraw d;
    mPrim.drawModelPrimitive(mList.draw, d);
    EXPECT_TRUE(draws().empty());
    d.mIndex = 1;
    mPrim.drawModelPrimitive(mList.draw, d);
    ASSERT_EQ(draws().size(), 1u);
    EXPECT_EQ(mList->getState().mSortWord >> 5, 9u) << "the part's order byte";
}

TEST_F(PrimModelFixture, EffectCameraSwapsAndRestoresTheListsCamera) {
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 1000.f, 1.f, 1.5f);
    ZtMatrix view = ZtMatrix::identity();
    view.m[3][2] = -10.f;
    const s32 viewport[4] = {0, 0, 640, 360};
    mList->setCamera(view, proj, viewport, 0.f);
    const f32 pos[3] = {0.f, 0.f, 0.f};
    cPrim::EffectCamera cam = {{0.f, 0.f, 20.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}, 1.f, 500.f, 60.f};
    mPrim.setEffectCamera(mList.draw, &mModel, pos, 1, cam, 32767);
    EXPECT_EQ(mPrim.mSortBias, 0);
    // The private camera: looking from z = 20 at the origin, the view maps
    // the eye to the origin and the origin 20 units down -z.
    ZtMatrix expectedView;
    expectedView.lookAtRH({0.f, 0.f, 20.f}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
    EXPECT_NEAR(mPrim.mEffectView[14], -20.f, 1e-4f);
    const s32 effectViewport[4] = {10, 20, 111, 75};
    World w;
    cPrim::PartDraw d;
    d.mpWorld = w.m;
    setPass(5);
    mPrim.drawEffectPrimitive(mList.draw, effectViewport, d, false);
    const f32* v = mList->getViewMatrix();
    for (u32 i = 0; i < 16; ++i) EXPECT_NEAR(v[i], (&expectedView.m[0][0])[i], 1e-5f) << i;
    const cDrawState& s = mList->getState();
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(s.mScissor[k], effectViewport[k]);
        EXPECT_EQ(s.mHalfScissor[k], effectViewport[k] / 2);
    }
    EXPECT_EQ(s.mHalfScissor[2], 55);
    EXPECT_EQ(s.mHalfScissor[3], 37);
    // Opaque in pass 5 without a given depth.
    EXPECT_EQ(s.mSortWord, 5u | 0x1600000u);
    ASSERT_EQ(draws().size(), 1u);
    mPrim.applyEffectCamera(mList.draw);
    const f32* back = mList->getViewMatrix();
    EXPECT_EQ(back[14], -10.f);
    for (u32 k = 0; k < 4; ++k) EXPECT_EQ(mList->getState().mViewport[k], viewport[k]);
}

TEST_F(PrimModelFixture, EffectOrderValuesFollowTheTable) {
    const f32 pos[3] = {0.f, 0.f, 0.f};
    cPrim::EffectCamera cam = {{0.f, 0.f, 0.f, 0.f}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, -1.f, 0.f}, 1.f, 500.f, 60.f};
    const s32 viewport[4] = {0, 0, 64, 64};
    struct Case {
        u32 depth; // effect depth
        u32 pass;
        u32 alpha;
        u32 expected;
    };
    const u32 m = 1000, near = (~m) << 17;
    // A part 100 units in front of the effect camera: computed order.
    const u32 computed5 = ((((u32(-4096 * 100 - 4096)) | 0x345u) & 0xFFFF) + 0x100000) * 32 + 5;
    const Case cases[] = {
        {m, 12, 255, near | 0x18C},
        {32767, 12, 255, 0x180000C},
        {m, 14, 255, near | 0x1CE},
        {32767, 14, 255, ((7u + 1792) << 14) | 14},
        {m, 16, 255, near | 0x210},
        {m, 5, 255, near | 5 | 0x160},
        {32767, 5, 255, 5 | 0x1600000},
        {m, 5, 200, near | 5 | 0x200},
        {32767, 5, 200, computed5},
        {40000, 5, 255, 5 | 0x1600000}, // 32767 and above: no depth given
    };
    World w(0.f, 0.f, -100.f);
    for (const Case& c : cases) {
        mPrim.setEffectCamera(mList.draw, &mModel, pos, 1, cam, c.depth);
        setPass(c.pass);
        cPrim::PartDraw d;
        d.mpWorld = w.m;
        d.mColour[3] = u8(c.alpha);
        mPrim.drawEffectPrimitive(mList.draw, viewport, d, false);
        EXPECT_EQ(mList->getState().mSortWord, c.expected) << c.depth << " pass " << c.pass << " alpha " << c.alpha;
    }
}
