// Shader inputs of drawable model drawing: the world matrix and its
// fixed-position variant, the transparency, the kind-2 model-space block,
// the kind-1 noise values, the per-primitive format and skin switches, and
// the shadow kind a caster stores while its primitives draw.

#include "model/rModel.h"
#include "model/uBaseModel.h"
#include "render/draw/cDrawState.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/model/ModelTestKit.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace modtest;

namespace {

// Records, per drawn primitive, the draw option and two switch slots as
// they stand when the draw is recorded.
class Unit : public uBaseModel {
public:
    Unit() { setBeFlag(STATE_ACTIVE); }
    struct Seen {
        u32 option;
        uintptr_t skin, skinSecond, format;
    };
    struct Hook : PrimitiveHook {
        std::vector<Seen>* seen;
        void select(u32) override {}
        bool changed() override { return false; }
        void bind(cDraw*) override {}
        void beforeDraw(cDraw* d, const void*) override {
            const nDraw::Slot* s = d->getSlots();
            seen->push_back({d->getState().mDrawOption, s[SWITCH_SKIN].mValue, s[SWITCH_SKIN_SECOND].mValue,
                             s[SWITCH_FORMAT].mValue});
        }
    };
    void drawPrimitive(cDraw* d, rModel* model, nDraw::Material** slots, const ZtVector4* centre, s32 planeMask,
                       u32) override {
        Hook hook;
        hook.seen = &mSeen;
        drawPrimitiveList(d, model, slots, centre, planeMask, &hook);
    }
    std::vector<Seen> mSeen;
};

class InputsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mList.begin();
        mList->getState().mDrawMask = 1;
    }
    const f32* block(u32 index) { return reinterpret_cast<const f32*>(mList->getSlots()[index].mValue); }
    uintptr_t defaultOf(u32 index) { return mList->mpDefaultSlot[index].mValue; }

    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    ProgramTable mShader{2048};
    drawtest::List mList{256};
};

} // namespace

TEST_F(InputsFixture, WorldMatrixTransparencyAndModelSpace) {
    Model m;
    m.joints.resize(0);
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.mPos = {1.f, 2.f, 3.f, 0.f};
    u.mScale = {2.f, 2.f, 2.f, 0.f};
    u.mTransparency = 0.5f;
    u.mDrawFlagsA |= uBaseModel::A_MATERIAL_KIND2;
    u.move();
    u.draw(mList.draw);
    // Three transposed rows: row r holds column r of the world matrix.
    const f32* w = block(uBaseModel::CONSTANT_WORLD);
    for (u32 row = 0; row < 3; ++row)
        for (u32 c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(w[row * 4 + c], u.mWmat.m[c][row]) << row << c;
    EXPECT_FLOAT_EQ(w[3], 1.f);
    EXPECT_FLOAT_EQ(w[11], 3.f);
    EXPECT_FLOAT_EQ(w[0], 2.f);
    EXPECT_EQ(mList->getSlots()[uBaseModel::SWITCH_SKIN].mValue, defaultOf(0x4D8));
    EXPECT_FLOAT_EQ(mList->getState().mFade, 0.5f);
    // Kind 2: offset and scale, then the inverse world matrix.
    const f32* k = block(uBaseModel::CONSTANT_MODEL_SPACE);
    EXPECT_FLOAT_EQ(k[0], r.get()->mPositionOffset.x);
    EXPECT_FLOAT_EQ(k[3], r.get()->mPositionScale);
    ZtMatrix inv;
    std::memcpy(&inv.m[0][0], k + 4, sizeof inv.m);
    const ZtMatrix product = ZtMatrix::mul(inv, u.mWmat);
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.f : 0.f, 1e-5f) << i << j;
    // A singular world matrix gives the identity; a fixed position keeps the
    // world block and takes the fixed-position skin option.
    mList.begin();
    mList->getState().mDrawMask = 1;
    const f32* before = block(uBaseModel::CONSTANT_WORLD);
    u.mScale = {0.f, 0.f, 0.f, 0.f};
    u.mDrawFlagsB |= uBaseModel::B_FIX_POSITION;
    u.move();
    u.draw(mList.draw);
    const f32* k2 = block(uBaseModel::CONSTANT_MODEL_SPACE);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(k2[4 + i], (i % 5 == 0) ? 1.f : 0.f) << i;
    EXPECT_EQ(block(uBaseModel::CONSTANT_WORLD), before);
    EXPECT_EQ(mList->getSlots()[uBaseModel::SWITCH_SKIN].mValue, defaultOf(uBaseModel::SWITCH_SKIN));
}

TEST(uBaseModelKindOne, NoiseValuesStepWithTheTimer) {
    // Seeds 0 and a timer below the period: s = 0 for every value, so every
    // noise input is the origin, whose hash noise is -1: 1 + 1/2 + 1/4 + 1/8.
    f32 out[16];
    uBaseModel::kindOneValues(nullptr, 120.f, 119.0, out);
    for (f32 v : out) EXPECT_FLOAT_EQ(v, 1.875f);
    EXPECT_FLOAT_EQ(uBaseModel::hashNoise(0.f, 0.f, 0.f), -1.f);
    // The values hold over one period and change with the next step.
    f32 step1[16], step1Late[16], step2[16];
    uBaseModel::kindOneValues(nullptr, 120.f, 120.0, step1);
    uBaseModel::kindOneValues(nullptr, 120.f, 239.0, step1Late);
    uBaseModel::kindOneValues(nullptr, 120.f, 240.0, step2);
    u32 changed = 0;
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(step1[i], step1Late[i]) << i;
        changed += step1[i] != 1.875f;
        EXPECT_GE(step1[i], 0.f);
        EXPECT_LE(step1[i], 1.875f);
    }
    EXPECT_GT(changed, 8u);
    EXPECT_NE(std::vector<f32>(step1, step1 + 16), std::vector<f32>(step2, step2 + 16));
    // Value i's seed shifts its own step: seed 1 at timer 119 is step 1.
    f32 seeds[8] = {1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    f32 seeded[16];
    uBaseModel::kindOneValues(seeds, 120.f, 119.0, seeded);
    EXPECT_EQ(seeded[0], step1[0]);
    EXPECT_EQ(seeded[1], step1[1]);
    EXPECT_FLOAT_EQ(seeded[2], 1.875f);
    // Value 2i takes (b, a, b), value 2i+1 (a, b, a) with a = 7(i+1)s and
    // b = (i+1)s: for s = 1, i = 0 the inputs are (1, 7, 1) and (7, 1, 7).
    auto octaves = [](f32 x, f32 y, f32 z) {
        f32 sum = 0.f;
        for (u32 k = 0; k < 4; ++k) {
            const f32 sc = 0.01f * f32(1u << k);
            sum += std::fabs(uBaseModel::hashNoise(sc * x, sc * y, sc * z)) / f32(1u << k);
        }
        return sum;
    };
    EXPECT_FLOAT_EQ(step1[0], octaves(1.f, 7.f, 1.f));
    EXPECT_FLOAT_EQ(step1[1], octaves(7.f, 1.f, 7.f));
    EXPECT_FLOAT_EQ(step1[6], octaves(4.f, 28.f, 4.f));
}

TEST_F(InputsFixture, PrimitiveSwitchesFollowFormatAndBlendType) {
    Model m;
    m.materialKeys = {1};
    m.primitives.assign(6, Primitive());
    const u8 blendTypes[6] = {0, 1, 2, 3, 5, 5};
    for (u32 i = 0; i < 6; ++i) m.primitives[i].flags = u8(1 | (blendTypes[i] << 3));
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    // The last primitive carries the packed format (looked up as its handle).
    const_cast<rModel::Primitive*>(r.get()->getPrimitives())[5].mFormat = uBaseModel::FORMAT_PACKED;
    const_cast<rModel::Primitive*>(r.get()->getPrimitives())[4].mFormat = 0x12345000;
    u.move();
    u.draw(mList.draw);
    ASSERT_EQ(u.mSeen.size(), 6u);
    const u32 skin[6][2] = {{0x4D8, 0x4E0}, {0x4D9, 0x4E1}, {0x4DA, 0x4E2}, {0x4DC, 0x4E4}, {0x4DE, 0x4E6},
                            {0x4DC, 0x4E4}};
    for (u32 i = 0; i < 6; ++i) {
        // Blend type 0 keeps what the unit set (0x4D8 and the second switch's
        // own value).
        const u32 first = i == 0 ? 0x4D8 : skin[i][0], second = i == 0 ? 0x4E0 : skin[i][1];
        EXPECT_EQ(u.mSeen[i].skin, defaultOf(first)) << i;
        EXPECT_EQ(u.mSeen[i].skinSecond, defaultOf(second)) << i;
        EXPECT_EQ(u.mSeen[i].format, defaultOf(i == 5 ? 0x5E0 : 0x5DF)) << i;
    }
}

TEST_F(InputsFixture, CastersStoreTheShadowKindOfEachPrimitive) {
    Model m;
    m.materialKeys = {1};
    m.primitives.assign(4, Primitive());
    const u32 masks[4] = {1, 1 | 4, 1 | 0x100, 1 | 4 | 0x100};
    for (u32 i = 0; i < 4; ++i) m.primitives[i].passMask = masks[i];
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.setDrawMode(0x107);
    u.move();
    uBaseModel::sShadowCaster = true;
    u.draw(mList.draw);
    uBaseModel::sShadowCaster = false;
    ASSERT_EQ(u.mSeen.size(), 4u);
    const u32 kinds[4] = {0, 2, 4, 6};
    for (u32 i = 0; i < 4; ++i) {
        const u32 o = u.mSeen[i].option;
        EXPECT_EQ((o >> 12) & 0xFF, kinds[i]) << i;
        EXPECT_EQ((o >> 20) & 1, kinds[i] != 0 ? 1u : 0u) << i;
    }
    EXPECT_EQ(mList->getState().mDrawOption & uBaseModel::OPTION_SHADOW_KIND, 0u) << "cleared after the loop";
    // Without the caster switch no kind is stored.
    u.mSeen.clear();
    u.draw(mList.draw);
    for (const Unit::Seen& s : u.mSeen) EXPECT_EQ(s.option & uBaseModel::OPTION_SHADOW_KIND, 0u);
}

TEST_F(InputsFixture, FeatureStepSetsTheShadowReceiveSwitches) {
    Model m;
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.move();
    auto switches = [&] {
        std::vector<uintptr_t> out;
        for (u32 i = 0; i < 4; ++i) out.push_back(mList->getSlots()[uBaseModel::SWITCH_MULTI_SHADOW + i].mValue);
        return out;
    };
    const uintptr_t o655 = defaultOf(0x655), o657 = defaultOf(0x657);
    struct Case {
        u32 drawMode;
        bool multi;
        bool faceAttn;
        std::vector<uintptr_t> expected;
    };
    const Case cases[] = {
        {0x00C, true, false, {o655, o655, o657, o657}},
        {0x300, true, false, {o657, o657, o655, o655}},
        {0x104, true, false, {o657, o657, o657, o657}},
        {0x000, true, true, {o655, o655, o655, o655}},
        {0x30C, false, false,
         {defaultOf(0x713), defaultOf(0x714), defaultOf(0x715), defaultOf(0x716)}},
    };
    for (const Case& c : cases) {
        u.setDrawMode(c.drawMode);
        u.mbShadowReceiveFaceAttnIncrease = c.faceAttn;
        u.mDrawFlagsA = c.multi ? u.mDrawFlagsA | uBaseModel::A_MULTI_SHADOW_RECEIVE
                                : u.mDrawFlagsA & ~uBaseModel::A_MULTI_SHADOW_RECEIVE;
        EXPECT_EQ(u.setFeatureInputs(mList.draw), -1);
        EXPECT_EQ(switches(), c.expected) << c.drawMode;
        EXPECT_EQ(mList->getSlots()[uBaseModel::SWITCH_SHADOW_RECEIVE].mValue,
                  defaultOf(uBaseModel::SWITCH_SHADOW_RECEIVE));
    }
    // The no-feature technique sets nothing.
    mList->getSlots()[uBaseModel::SWITCH_MULTI_SHADOW].mValue = 77;
    mList->getState().mTechnique = uBaseModel::TECHNIQUE_NO_FEATURES;
    u.mDrawFlagsA |= uBaseModel::A_MULTI_SHADOW_RECEIVE;
    EXPECT_EQ(u.setFeatureInputs(mList.draw), -1);
    EXPECT_EQ(mList->getSlots()[uBaseModel::SWITCH_MULTI_SHADOW].mValue, 77u);
}
