// The standard material, hand-worked: the extra pass of pass-16 materials,
// the lighting targets of the deferred scene by accumulation mode, the
// translucent switch rows (selector 3 takes the row of 2), the estimate
// technique, and the extra pass it sets up itself.

#include "render/object/nDrawMaterial.h"

#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/MaterialTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace nDraw;

namespace {

constexpr u32 MAT = Material::HANDLE_MATERIAL;


// A texture with one render-target view, built by hand (no device).
struct ViewTexture {
    explicit ViewTexture(u32 crc) {
        texture.mViewNum = 1;
        texture.mCRC = crc;
        rtv.mpTexture = &texture;
        views[0] = &rtv;
        texture.mpRTV = views;
    }
    ~ViewTexture() {
        texture.mpRTV = nullptr;
        texture.mViewNum = 0;
    }
    Texture texture;
    RenderTargetView rtv;
    RenderTargetView* views[1] = {};
};

class nDrawMaterialStdTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedFrame = Resource::mCurrentFrame;
        Resource::mCurrentFrame = 80;
        mSceneSystem = new sScene(1);
        mTable.name(MAT);
        mTable.name(0x1A1C7528);
        mScene.mOption = 0x4000 | 0x2000;
        mScene.mPass[7][0] = &mAccum0.texture;
        mScene.mPass[7][1] = &mAccum1.texture;
        mScene.mPass[9][0] = &mTrans0.texture;
        mScene.mPass[9][1] = &mTrans1.texture;
        mScene.mPass[8][1] = &mShadow.texture;
        mList.begin();
        d = mList.draw;
    }
    void TearDown() override {
        delete mSceneSystem;
        for (Material* m : mMaterials) m->release();
        Resource::mCurrentFrame = mSavedFrame;
    }

    // A standard material with a white base colour; lit when `lit`.
    MaterialStd* material(bool lit, u32 defaultPass = 11) {
        mattest::Source src;
        src.floats(src.entry(1, MAT, 0, 0), {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        if (lit) src.object(mTable, 0x528, 0x1A1C7528);
        u32 bytes = 0;
        const Param* p = src.build(&bytes);
        auto* m = static_cast<MaterialStd*>(MaterialStd::DTI.newInstance());
        EXPECT_TRUE(m->setParams(p, lit ? 2 : 1, bytes));
        m->mStateFlags = (m->mStateFlags & ~(31u << 26)) | (defaultPass << 26);
        mMaterials.push_back(m);
        return m;
    }
    cDrawState& s() { return d->getState(); }
    Slot& slot(u32 index) { return d->getSlots()[index]; }
    uintptr_t def(u32 index) { return mTable.mSlots[index].mValue; }
    uintptr_t ptr(const Texture& t) { return reinterpret_cast<uintptr_t>(&t); }

    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    mattest::Table mTable;
    drawtest::List mList{1024};
    cDraw* d = nullptr;
    Scene mScene;
    ViewTexture mAccum0{0x11}, mAccum1{0x12}, mTrans0{0x13}, mTrans1{0x14}, mShadow{0x15};
    std::vector<Material*> mMaterials;
    s32 mSavedFrame = 0;
    // The scene system whose settings the material reads.
    sScene* mSceneSystem = nullptr;
};

TEST_F(nDrawMaterialStdTest, PassSixteenMaterialsAskForAPrepass) {
    MaterialStd* m = material(false, 16);
    EXPECT_EQ(m->mTechnique, MaterialStd::TECHNIQUE);
    d->setScene(&mScene);
    EXPECT_EQ(m->apply(*d, 24), 2);
    // No lighting targets bound.
    EXPECT_NE(slot(0x343).mValue, ptr(mTrans0.texture));
    EXPECT_EQ(slot(0x529).mValue, def(0x529));
    mSceneSystem->mHairZPrepassDisable = true;
    d->setScene(&mScene);
    EXPECT_EQ(m->apply(*d, 24), 1);
}

TEST_F(nDrawMaterialStdTest, LitPassElevenBindsTheAccumulationTargetsByMode) {
    struct Case {
        u32 mode;
        u32 object, handle;
        bool second;
    } cases[] = {{0, 0x52F, 0x3DCF852F, false}, {1, 0x530, 0xFA80B530, false}, {2, 0x531, 0x6820D531, true}};
    for (const Case& c : cases) {
        mList.begin();
        d = mList.draw;
        mScene.mLightAccumulationMode = c.mode;
        d->setScene(&mScene);
        MaterialStd* m = material(true);
        EXPECT_EQ(m->apply(*d, 11), 2) << c.mode;
        EXPECT_EQ(slot(0x529).mValue, def(c.object)) << c.mode;
        EXPECT_EQ(slot(0x529).mHandle, c.handle) << c.mode;
        EXPECT_EQ(slot(0x52B).mHandle, 0x52Bu);
        EXPECT_EQ(slot(0x343).mValue, ptr(mAccum0.texture));
        EXPECT_EQ(slot(0x343).mHandle, 0x225B6011u);
        if (c.second) {
            EXPECT_EQ(slot(0x344).mValue, ptr(mAccum1.texture));
            EXPECT_EQ(slot(0x344).mHandle, 0x51520012u);
        } else {
            EXPECT_NE(slot(0x344).mValue, ptr(mAccum1.texture)) << c.mode;
        }
        EXPECT_EQ(mAccum0.texture.mRefFrame, 81);
    }
    // Unlit geometry, a forward scene or a non-colour group: one pass.
    mList.begin();
    d = mList.draw;
    d->setScene(&mScene);
    EXPECT_EQ(material(false)->apply(*d, 11), 1);
    mScene.mOption = 0;
    d->setScene(&mScene);
    EXPECT_EQ(material(true)->apply(*d, 11), 1);
}

TEST_F(nDrawMaterialStdTest, TranslucentPassRowsAndTheirExtraPass) {
    mScene.mLightAccumulationMode = 2;
    const f32 rows[4][4] = {{1, 0, -0.4f, 0.4f}, {0, 1, 0.4f, -0.4f}, {1, 1, -0.4f, -0.4f}, {1, 1, -0.4f, -0.4f}};
    for (u32 selector = 0; selector < 4; ++selector) {
        mList.begin();
        d = mList.draw;
        d->setScene(&mScene);
        mTable.name(0x62F3B5A0);
        slot(0x5A0).mHandle = 0x5A0;
        MaterialStd* m = material(true, 16);
        m->mStateFlags = (m->mStateFlags & ~(3u << 24)) | (selector << 24);
        ASSERT_EQ(m->apply(*d, 24), 2) << selector;
        EXPECT_EQ(s().getPass(), 16u);
        const f32* row = reinterpret_cast<const f32*>(slot(0x1F7).mValue);
        EXPECT_TRUE(mFrame.owns(row));
        for (u32 i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(row[i], rows[selector][i]) << selector << " " << i;
        EXPECT_EQ(slot(0x52B).mHandle, 0x1E32052Cu);
        EXPECT_EQ(slot(0x346).mValue, ptr(mShadow.texture));
        EXPECT_EQ(slot(0x343).mValue, ptr(mTrans0.texture));
        EXPECT_EQ(slot(0x344).mValue, ptr(mTrans1.texture));
        // The extra pass: pass 8 with the order mirrored, stencil 2 + selector.
        s().mSortWord = (100u << 5) | 16;
        ASSERT_TRUE(m->applyExtraPass(*d, 0));
        EXPECT_EQ(s().getPass(), 8u);
        EXPECT_EQ(s().mSortWord >> 5, (0u - 4096u - 100u) & 0x7FFFFFF);
        EXPECT_EQ(s().mRenderStateWord & 0xFF, 2 + selector);
        EXPECT_EQ(s().mpDepthStencilState, reinterpret_cast<DepthStencilState*>(def(0x25D)));
        EXPECT_EQ(s().mVariantByte, 2);
        EXPECT_EQ(slot(0x529).mHandle, 0x529u);
        EXPECT_EQ(slot(0x6A1).mHandle, 0x6A1u);
    }
}

TEST_F(nDrawMaterialStdTest, ExtraPassesOfUnlitAndLitGeometry) {
    MaterialStd* unlit = material(false);
    ASSERT_TRUE(unlit->applyExtraPass(*d, 0));
    EXPECT_EQ(s().getPass(), 13u);
    EXPECT_EQ(s().mTechnique, MaterialStd::TECHNIQUE);
    EXPECT_EQ(s().mVariantByte, 4);
    EXPECT_EQ(s().mSecondShader, 0u);
    EXPECT_EQ(s().mpBlendState, reinterpret_cast<BlendState*>(def(0x170)));
    EXPECT_EQ(s().mPipelineFlags & 0x1FFFF8, (4u << 3) | (254u << 11) | (1u << 19) | (1u << 20));

    MaterialStd* lit = material(true);
    s().mSortWord = (s().mSortWord & ~31u) | 14;
    ASSERT_TRUE(lit->applyExtraPass(*d, 0));
    EXPECT_EQ(s().getPass(), 5u);
    EXPECT_EQ(s().mVariantByte, 1);
    EXPECT_EQ(s().mpBlendState, reinterpret_cast<BlendState*>(def(0x183)));
    EXPECT_EQ(slot(0x6A1).mValue, def(0x6A2));
    EXPECT_EQ(slot(0x6A1).mHandle, 0x9AC506A2u);
    s().mSortWord = (s().mSortWord & ~31u) | 11;
    ASSERT_TRUE(lit->applyExtraPass(*d, 0));
    EXPECT_EQ(s().getPass(), 4u);
    EXPECT_EQ(slot(0x6A1).mHandle, 0x6A1u);
    s().mDrawOption |= 1u << 9;
    slot(0x529) = {1, 1};
    EXPECT_FALSE(lit->applyExtraPass(*d, 0));
    EXPECT_EQ(slot(0x529).mHandle, 0x529u);
}

TEST_F(nDrawMaterialStdTest, EstimateTechniqueAndTheFallbackPass) {
    mSceneSystem->mForceMaterialEstimate = true;
    MaterialStd* m = material(false);
    ASSERT_EQ(m->apply(*d, 11), 1);
    EXPECT_EQ(s().mTechnique, MaterialStd::TECHNIQUE_ESTIMATE);
    EXPECT_EQ(s().mTechniqueIndex, 0xA63);
    EXPECT_EQ(s().mVariantByte, 0);
    // Nothing drawn by the base, but the group asks for the fallback.
    mSceneSystem->mForceMaterialEstimate = false;
    s().mDrawMask = 0x4000;
    s().mSortWord = (s().mSortWord & ~31u) | 12;
    m->mStateFlags = (m->mStateFlags & ~(31u << 26)) | (12u << 26);
    EXPECT_EQ(m->apply(*d, 24), 1);
    EXPECT_EQ(s().mTechnique, MaterialStd::TECHNIQUE);
    EXPECT_EQ(s().mVariantByte, 3);
    s().mDrawMask = 0x8000;
    EXPECT_EQ(m->apply(*d, 24), 0);
    // Clones keep the class's technique.
    Material* c = m->clone();
    EXPECT_EQ(c->getDTI(), &MaterialStd::DTI);
    EXPECT_EQ(c->mTechnique, MaterialStd::TECHNIQUE);
    c->release();
}

} // namespace
