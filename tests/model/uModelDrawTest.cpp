// Skinned drawing of the animated model: the skinning block in the scene's
// joint-matrix store, written once a frame, and the motion-blur pass.
#include "model/rModel.h"
#include "model/uModel.h"
#include "render/draw/cDrawCommand.h"
#include "render/draw/cDrawState.h"
#include "runtime/sScene.h"
#include "tests/model/ModelTestKit.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/runtime/SceneDeviceFake.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace modtest;

namespace {

// Three joints in a chain with inverse bind matrices of their own.
Model skinnedModel() {
    Model m;
    m.joints.resize(3);
    std::mt19937 random(11);
    std::uniform_real_distribution<f32> u(-2.f, 2.f);
    for (u32 i = 0; i < 3; ++i) {
        m.joints[i].no = u8(i);
        m.joints[i].parent = i == 0 ? 255 : u8(i - 1);
        m.joints[i].offset[1] = 1.f;
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) m.joints[i].inverseBind.m[r][c] = u(random);
        for (u32 c = 0; c < 3; ++c) m.joints[i].inverseBind.m[3][c] = u(random);
    }
    m.primitives.assign(2, Primitive());
    m.materialKeys = {1};
    return m;
}

struct SkinFixture : public ::testing::Test {
    SceneDeviceFake mDevice;
    sScene mScene;
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    modtest::ProgramTable mShader{2048};
    drawtest::List mList{256};

    void SetUp() override {
        mList.begin();
        mList->getState().mDrawMask = 1;
    }
    u32 drawCount() {
        u32 n = 0;
        for (u32 i = 0; i < mList->mTagNum; ++i)
            n += reinterpret_cast<const nDraw::DrawCommand*>(mList->mpTag[i].mpCommand)->getKind() ==
                 nDraw::CMD_INDEXED_DRAW;
        return n;
    }
    const f32* palette(u32 handle) {
        return reinterpret_cast<const f32*>(mScene.getJointMapping() +
                                            size_t(sScene::jointHandleRow(handle)) * mScene.getJointPitch() +
                                            sScene::jointHandleFirst(handle) * sScene::JOINT_BLOCK_BYTES);
    }
};

// The reference: P = IB * W as a plain 4x4 product, W's fourth column
// replaced by (0, 0, 0, 1); column c of P as four floats.
void expectBlock(const f32* got, const uModel& u, const rModel& r) {
    for (u32 j = 0; j < u.mJointNum; ++j) {
        ZtMatrix w = u.mpJoint[j].mWmat;
        for (u32 row = 0; row < 4; ++row) w.m[row][3] = row == 3 ? 1.f : 0.f;
        const ZtMatrix& ib = r.getInverseBindMatrices()[j];
        for (u32 c = 0; c < 3; ++c)
            for (u32 row = 0; row < 4; ++row) {
                f32 p = 0.f;
                for (u32 k = 0; k < 4; ++k) p += ib.m[row][k] * w.m[k][c];
                EXPECT_NEAR(got[j * 12 + c * 4 + row], p, 1e-4f) << "joint " << j << " column " << c << " row " << row;
            }
    }
}

} // namespace

TEST_F(SkinFixture, SkinningBlockIsWrittenOnceAFrame) {
    ModelRef r(skinnedModel());
    ASSERT_NE(r.get(), nullptr);
    uModel u;
    u.setModel(r.get());
    ASSERT_NE(u.mJointBlock, -1);
    u.mpJoint[1].mQuat = {0.f, 0.38268343f, 0.f, 0.92387953f};
    u.mPos = {3.f, -1.f, 2.f, 0.f};
    u.move();
    u.mDrawState = 2;
    mScene.mapJointTexture();
    const u32 handle = u32(u.mJointBlock);
    u.draw(mList.draw);
    EXPECT_EQ(drawCount(), 2u);
    expectBlock(palette(handle), u, *r.get());
    EXPECT_EQ(u.mDrawState, 1u);
    // A second draw in the same frame leaves the block as the first wrote it.
    std::vector<f32> first(palette(handle), palette(handle) + 36);
    const ZtMatrix saved = u.mpJoint[0].mWmat;
    u.mpJoint[0].mWmat.m[3][0] += 50.f;
    u.draw(mList.draw);
    EXPECT_EQ(std::memcmp(first.data(), palette(handle), 36 * sizeof(f32)), 0);
    EXPECT_EQ(u.mDrawState, 1u);
    // The next frame writes again.
    mScene.unmapJointTexture();
    mScene.mapJointTexture();
    u.mpJoint[0].mWmat = saved;
    u.mpJoint[0].mWmat.m[3][1] += 7.f;
    u.draw(mList.draw);
    expectBlock(palette(handle), u, *r.get());
    EXPECT_EQ(u.mDrawState, 0u);
    mScene.unmapJointTexture();
}

TEST_F(SkinFixture, NoPaletteOrNoLockMeansNoWrite) {
    ModelRef r(skinnedModel());
    uModel u;
    u.setModel(r.get());
    u.move();
    u.mDrawState = 3;
    // Not mapped: the store cannot be locked.
    u.draw(mList.draw);
    EXPECT_EQ(u.mDrawState, 3u);
    // A palette that could not be lent.
    mScene.freeJointBlock(u32(u.mJointBlock));
    u.mJointBlock = -1;
    mScene.allocJointBlock(1);
    mScene.mapJointTexture();
    u.draw(mList.draw);
    EXPECT_EQ(u.mDrawState, 3u);
    EXPECT_EQ(drawCount(), 4u) << "the primitives still draw";
    mScene.unmapJointTexture();
}

TEST_F(SkinFixture, MotionBlurPassAndJointlessModels) {
    ModelRef r(skinnedModel());
    uModel u;
    u.setModel(r.get());
    u.move();
    // A camera at the origin looking down -z: the view depth of a point is -z.
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 5000.f, 1.f, 1.f);
    const s32 viewport[4] = {0, 0, 64, 64};
    struct Case {
        f32 z;
        u16 mask;
        u32 drawn;
    };
    const Case cases[] = {
        {-100.f, 0x20 | 1, 2},   // near: drawn in the blur pass
        {-1990.f, 0x20 | 1, 2},  // inside the default 2000
        {-2100.f, 0x20 | 1, 0},  // beyond the blur distance
        {-2100.f, 1, 2},         // outside the blur pass distance does not matter
    };
    for (const Case& c : cases) {
        mList.begin();
        mList->getState().mDrawMask = c.mask;
        mList->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
        u.mPos = {0.f, 0.f, c.z, 0.f};
        u.move();
        u.draw(mList.draw);
        EXPECT_EQ(drawCount(), c.drawn) << c.z << " mask " << c.mask;
    }
    // The vertex-texture pass draws nothing for a model without vertex textures.
    mList.begin();
    mList->getState().mDrawMask = 1;
    mList->getState().mSortWord = 9;
    u.mPos = {0.f, 0.f, 0.f, 0.f};
    u.move();
    u.draw(mList.draw);
    EXPECT_EQ(drawCount(), 0u);
    // A model resource without joints draws nothing through the animated model.
    Model plain;
    plain.primitives.assign(2, Primitive());
    ModelRef p(plain);
    uModel v;
    v.setModel(p.get());
    v.move();
    mList.begin();
    mList->getState().mDrawMask = 1;
    v.draw(mList.draw);
    EXPECT_EQ(drawCount(), 0u);
}

TEST_F(SkinFixture, LightSelectionPerUnitAndPerPrimitive) {
    Model m;
    m.primitives.assign(1, Primitive());
    m.primitives[0].boundsCount = 1;
    m.primitives[0].passMask = 0xFFFF;
    const f32 s[4] = {0, 0, 0, 1}, mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    addBounds(m, s, mn, mx);
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    uBaseModel u;
    u.setModel(r.get());
    u.move();
    const u32 range = 689; // the scene's light-range block
    struct Case {
        u16 mask;
        u32 flagsA0, cacheLevel;
        bool perUnit, perPrimitive;
    };
    const Case cases[] = {
        {1, 0, 0, true, false},      // a lit pass: the unit's lights
        {0x800, 1, 0, true, true},   // light per primitive
        {0x10, 1, 1, true, false},   // the command cache keeps lights per unit
        {4, 1, 0, false, false},     // a pass without lights
    };
    for (const Case& c : cases) {
        mList.begin();
        mList->getState().mDrawMask = c.mask;
        u.mDrawFlagsA = (u.mDrawFlagsA & ~1u) | c.flagsA0;
        u.setCacheLevel(c.cacheLevel);
        const uintptr_t before = mList->getSlots()[range].mValue;
        u.drawModel(mList.draw);
        const uintptr_t afterUnit = mList->getSlots()[range].mValue;
        EXPECT_EQ(afterUnit != before, c.perUnit) << c.mask;
        if (afterUnit != before) EXPECT_EQ(reinterpret_cast<const f32*>(afterUnit)[0], 8.f) << "no light found";
        ZtVector4 centre{0.f, 0.f, 0.f, 0.f};
        u.drawPrimitive(mList.draw, r.get(), nullptr, &centre, 0, 0);
        EXPECT_EQ(mList->getSlots()[range].mValue != afterUnit, c.perPrimitive) << c.mask;
    }
}

namespace {
u32 gJointBinds = 0;
} // namespace

TEST_F(SkinFixture, APaletteIsBoundOnlyWhenTheStoreHoldsItThisFrame) {
    sScene::sDeviceLink.bindJointTexture = [](cDraw*, const sScene::JointBinding&) { ++gJointBinds; };
    gJointBinds = 0;
    ModelRef r(skinnedModel());
    uModel u;
    u.setModel(r.get());
    u.move();
    // Not mapped: nothing of the palette is in the texture this frame.
    u.draw(mList.draw);
    EXPECT_EQ(gJointBinds, 0u);
    // Mapped: the first draw writes and binds, a later draw of the same
    // frame binds what the first wrote.
    mScene.mapJointTexture();
    u.draw(mList.draw);
    EXPECT_EQ(gJointBinds, 1u);
    u.draw(mList.draw);
    EXPECT_EQ(gJointBinds, 2u);
    mScene.unmapJointTexture();
    // The store cannot be locked: no write, no binding.
    mDevice.failLocks = true;
    mScene.mapJointTexture();
    u.draw(mList.draw);
    EXPECT_EQ(gJointBinds, 2u);
    EXPECT_EQ(drawCount(), 8u) << "the primitives of all four draws still draw";
    mScene.unmapJointTexture();
    mDevice.failLocks = false;
    sScene::sDeviceLink.bindJointTexture = nullptr;
}
