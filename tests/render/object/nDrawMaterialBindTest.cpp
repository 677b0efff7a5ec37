// Materials at draw time, hand-worked: the colour passes, the scene colour
// and fade handling, the four special-pass handlers with their refusals,
// blend-factor packing and the undo log of multi-pass recording.

#include "render/object/nDrawMaterial.h"

#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCamera.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/MaterialTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace nDraw;

namespace {

constexpr u32 MAT = Material::HANDLE_MATERIAL;
constexpr u32 TECHNIQUE = 0x11111A60;

std::vector<u32> gSceneUnits;
void recordSceneUnit(cDraw*, u32 mask) { gSceneUnits.push_back(mask); }

// Alpha fields of mPipelineFlags.
u32 alphaBits(bool enable, u32 code, u32 ref, bool permit) {
    return (code << 3) | (ref << 11) | (permit ? 1u << 19 : 0) | (enable ? 1u << 20 : 0);
}
constexpr u32 ALPHA_MASK = 0x1FFFF8;

class nDrawMaterialBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedFrame = Resource::mCurrentFrame;
        Resource::mCurrentFrame = 60;
        gSceneUnits.clear();
        sCamera::sSceneLink.selectSceneUnit = &recordSceneUnit;
        mTable.name(MAT);
        mTable.name(0x62F3B5A0);
        mTable.name(0xDA122713);
        mList.begin();
        d = mList.draw;
    }
    void TearDown() override {
        sCamera::sSceneLink.selectSceneUnit = nullptr;
        for (Material* m : mMaterials) m->release();
        Resource::mCurrentFrame = mSavedFrame;
    }

    // A material with a white base colour and one switch parameter (slot
    // 0x500 takes {0xABC, 0x123}).
    Material* material(f32 alpha = 1.f) {
        mattest::Source src;
        src.floats(src.entry(1, MAT, 0, 0), {1, 1, 1, alpha, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        src.entry(0, 0x500, 0xABC, 0x123);
        u32 bytes = 0;
        const Param* p = src.build(&bytes);
        auto* m = new Material(TECHNIQUE);
        EXPECT_TRUE(m->setParams(p, 2, bytes));
        mMaterials.push_back(m);
        return m;
    }
    cDrawState& s() { return d->getState(); }
    Slot& slot(u32 index) { return d->getSlots()[index]; }
    uintptr_t def(u32 index) { return mTable.mSlots[index].mValue; }
    template <class T>
    T* defObject(u32 index) {
        return reinterpret_cast<T*>(def(index));
    }
    f32* defBlock(u32 index) { return mTable.block(index); }
    void setWord(u32 index, u32 word, u32 value) { std::memcpy(defBlock(index) + word, &value, 4); }
    // Restarts the list so that the slots take the table's defaults again.
    void restart() {
        mList.begin();
        d = mList.draw;
    }

    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    mattest::Table mTable;
    drawtest::List mList{1024};
    cDraw* d = nullptr;
    std::vector<Material*> mMaterials;
    s32 mSavedFrame = 0;
};

TEST_F(nDrawMaterialBindTest, BlendFactorPacking) {
    struct Case {
        f32 rgba[4];
        u32 packed;
    } cases[] = {
        {{0.5f, 2.f, -1.f, 1.f}, 0xFF00FF7F},
        {{0.f, 1.f, 0.999f, 1.0001f}, 0xFFFEFF00},
        {{-0.0001f, -1e30f, 1e30f, 0.25f}, 0x3FFF0000},
        {{__builtin_nanf(""), 0.003f, 0.004f, 0.f}, 0x00010000},
    };
    for (const Case& c : cases) EXPECT_EQ(packBlendFactor(c.rgba), c.packed) << std::hex << c.packed;
}

TEST_F(nDrawMaterialBindTest, ColourPassWritesTechniqueStatesAlphaAndParameters) {
    Material* m = material();
    m->mStateFlags = (m->mStateFlags & ~0x00F1FFFFu) | 0x22 | (0x80 << 8) | Material::STATE_ALPHA_TEST | (5u << 20);
    const f32 factor[4] = {0.5f, 2.f, -1.f, 1.f};
    std::memcpy(m->mBlendFactor, factor, 16);
    // The state takes the blend state of the slot of the blend handle, not
    // the material's own pointer.
    m->mpBlendState = reinterpret_cast<BlendState*>(0x5000);
    s().mRenderStateWord = 0;
    s().mPipelineFlags = 0;
    ASSERT_EQ(m->apply(*d, 11), 1);
    EXPECT_EQ(s().getPass(), 11u);
    EXPECT_EQ(s().mTechnique, TECHNIQUE);
    EXPECT_EQ(s().mTechniqueIndex, 0xA60);
    EXPECT_EQ(s().mVariant, 0);
    EXPECT_EQ(s().mVariantByte, 0);
    EXPECT_EQ(s().mSecondShader, 0x10FDCA55u);
    EXPECT_EQ(s().mpBlendState, defObject<BlendState>(0x162));
    EXPECT_EQ(s().mBlendFactor, 0xFF00FF7Fu);
    EXPECT_EQ(s().mpDepthStencilState, m->mpDepthStencilState);
    EXPECT_EQ(s().mpRasterizerState, m->mpRasterizerState);
    EXPECT_EQ(s().mRenderStateWord, 0x1000u | 0x22);
    EXPECT_EQ(s().mPipelineFlags & ALPHA_MASK, alphaBits(true, 5, 0x80, true));
    EXPECT_EQ(s().mPipelineFlags & 3, 3u);
    // Parameters in their slots.
    EXPECT_EQ(slot(0x500).mValue, 0xABCu);
    EXPECT_EQ(slot(0x500).mHandle, 0x123u);
    EXPECT_EQ(slot(MAT & 0xFFF).mValue, reinterpret_cast<uintptr_t>(m->findParam(MAT)));
    // Lit material, lit draw: scene unit 1; the material is marked used.
    ASSERT_EQ(gSceneUnits.size(), 1u);
    EXPECT_EQ(gSceneUnits[0], 1u);
    EXPECT_EQ(m->mRefFrame, 61);
    // An unlit draw, or a material without the lighting flag: unit 0.
    s().mDrawOption |= 1u << 21;
    m->apply(*d, 11);
    m->mStateFlags &= ~Material::STATE_LIGHTING;
    s().mDrawOption &= ~(1u << 21);
    m->apply(*d, 11);
    EXPECT_EQ(gSceneUnits, (std::vector<u32>{1, 0, 0}));
}

TEST_F(nDrawMaterialBindTest, ApplyingTwiceChangesOnlySlotsAndChangeBits) {
    Material* m = material();
    m->apply(*d, 11);
    s().mRenderStateWord &= ~0x1000u;
    s().mPipelineFlags &= ~3u;
    const u32 word = s().mRenderStateWord, alpha = s().mPipelineFlags;
    slot(0x500) = {0, 0};
    EXPECT_EQ(m->apply(*d, 11), 1);
    EXPECT_EQ(s().mRenderStateWord, word);
    EXPECT_EQ(s().mPipelineFlags, alpha | 3);
    EXPECT_EQ(slot(0x500).mValue, 0xABCu);
}

TEST_F(nDrawMaterialBindTest, PassChoiceAndSkippedDraws) {
    struct Case {
        f32 alpha;
        s32 pass;
        u32 defaultPass;
        u16 mask;
        s32 result;
        u32 scenePass;
    } cases[] = {
        {0.0005f, 11, 11, 1, 0, 1},  // skipped: the pass is not even set
        {0.001f, 11, 11, 1, 1, 11},  // drawn
        {1.f, 24, 11, 1, 1, 11},     // 24 and above: the material's pass
        {1.f, 31, 14, 1, 1, 14},     //
        {1.f, -1, 13, 1, 1, 13},     //
        {1.f, 23, 11, 1, 1, 23},     //
        {1.f, 11, 11, 0x104, 1, 6},  // special blend: pass 6 whatever the argument
        {1.f, 13, 11, 0x104, 0, 6},  // pass 13 has no special blend
        {1.f, 11, 11, 0x4000, 0, 11} // no handler for the mask
    };
    mTable.mSizes[0x244] = 4;
    for (const Case& c : cases) {
        restart();
        s().mSortWord = (s().mSortWord & ~31u) | 1;
        Material* m = material(c.alpha);
        m->mStateFlags = (m->mStateFlags & ~(31u << 26)) | (c.defaultPass << 26);
        s().mDrawMask = c.mask;
        EXPECT_EQ(m->apply(*d, c.pass), c.result) << c.pass << " " << c.mask;
        EXPECT_EQ(s().getPass(), c.scenePass) << c.pass << " " << c.mask;
    }
}

// A texture with one render-target view, built by hand (no device).
struct ViewTexture {
    ViewTexture() {
        texture.mViewNum = 1;
        texture.mCRC = 0x45;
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

TEST_F(nDrawMaterialBindTest, TheSceneColourIsBoundInPassesElevenAndTwelve) {
    ViewTexture colour;
    Scene scene;
    scene.mPass[10][0] = &colour.texture;
    Material* m = material();
    for (u32 pass : {11u, 12u, 13u}) {
        restart();
        d->setScene(&scene);
        slot(0x374) = {1, 1};
        colour.texture.mRefFrame = 0;
        m->apply(*d, s32(pass));
        if (pass != 13) {
            EXPECT_EQ(slot(0x6C8).mValue, def(0x6C9));
            EXPECT_EQ(slot(0x6C8).mHandle, 0x49D9B6C9u);
            EXPECT_EQ(slot(0x374).mValue, reinterpret_cast<uintptr_t>(&colour.texture));
            EXPECT_EQ(slot(0x374).mHandle, 0x0A820045u);
            EXPECT_EQ(colour.texture.mRefFrame, 61);
        } else {
            EXPECT_EQ(slot(0x6C8).mValue, def(0x6C8));
            EXPECT_EQ(slot(0x6C8).mHandle, 0x6C8u);
            EXPECT_EQ(slot(0x374).mValue, 0u);
            EXPECT_EQ(slot(0x374).mHandle, 0u);
        }
    }
    // A scene without the pass-10 target binds nothing.
    restart();
    scene.mPass[10][0] = nullptr;
    d->setScene(&scene);
    m->apply(*d, 11);
    EXPECT_EQ(slot(0x374).mValue, 0u);
    EXPECT_EQ(slot(0x6C8).mHandle, 0x6C8u);
}

TEST_F(nDrawMaterialBindTest, FadeAndBlendOverrideInColourPasses) {
    struct Case {
        u32 pass;
        f32 fade;
        bool fadeSwitch;
        u32 scenePass;
        u32 blendSlot;
        u32 factor;
    } cases[] = {
        // The material's own factor (0, 0, 0, 1) packs to 0xFF000000.
        {11, 0.5f, true, 16, 0x165, 0xFFFFFF}, {12, 0.5f, false, 12, 0x162, 0xFF000000},
        {11, 1.f, true, 11, 0x162, 0xFF000000}, {16, 1.f, false, 12, 0x162, 0xFF000000},
        {16, 1.f, true, 16, 0x162, 0xFF000000}, {16, 0.5f, true, 16, 0x162, 0xFF000000},
    };
    for (const Case& c : cases) {
        restart();
        Material* m = material();
        s().mFade = c.fade;
        if (c.fadeSwitch) slot(0x5A0).mHandle = 0x5A0;
        ASSERT_EQ(m->apply(*d, s32(c.pass)), 1);
        EXPECT_EQ(s().getPass(), c.scenePass) << c.pass << " " << c.fade;
        EXPECT_EQ(s().mpBlendState, defObject<BlendState>(c.blendSlot)) << c.pass << " " << c.fade;
        EXPECT_EQ(s().mBlendFactor, c.factor) << c.pass << " " << c.fade;
    }
    restart();
    Material* m = material();
    m->mStateFlags |= Material::STATE_BLEND_OVERRIDE;
    m->apply(*d, 11);
    EXPECT_EQ(s().mpBlendState, defObject<BlendState>(0x16D));
    EXPECT_EQ(s().mBlendFactor, 0xFFu);
}

TEST_F(nDrawMaterialBindTest, DepthPrepassLeavesTheParametersUnbound) {
    Material* m = material();
    m->mStateFlags |= (0x33 << 8) | Material::STATE_ALPHA_TEST;
    s().mDrawMask = 0x20;
    slot(0x500) = {7, 7};
    ASSERT_EQ(m->apply(*d, 12), 1);
    EXPECT_EQ(s().mTechnique, 0x76B01A59u);
    EXPECT_EQ(s().mTechniqueIndex, 0xA59);
    EXPECT_EQ(s().mVariantByte, 1);
    EXPECT_EQ(s().mSecondShader, 0x53E9BA56u);
    EXPECT_EQ(s().mpBlendState, defObject<BlendState>(0x162));
    EXPECT_EQ(s().mBlendFactor, 0xFFFFFFu);
    EXPECT_EQ(s().mpDepthStencilState, defObject<DepthStencilState>(0x196));
    EXPECT_EQ(s().mRenderStateWord & 0xFF, 0u);
    EXPECT_EQ(s().mPipelineFlags & ALPHA_MASK, alphaBits(false, 7, 0x33, true));
    EXPECT_EQ(slot(0x500).mValue, 7u);
    EXPECT_EQ(m->mRefFrame, 61);
    EXPECT_EQ(m->apply(*d, 13), 0);
}

TEST_F(nDrawMaterialBindTest, StencilRangeHandlerCases) {
    struct Case {
        const char* what;
        u32 stencil;
        f32 ranges[8];
        f32 weights[4];
        u32 use, enable;
        u32 rangeBytes, weightBytes;
        s32 result;
        f32 channels[4];
        u32 depthSlot;
        u32 blendSlot;
    } cases[] = {
        {"enabled, used", 128, {0, 0.25f, 0.5f, 0.6f, 0.4f, 1, 0, 1}, {1, 1, 0, -1}, 1, 1, 168, 32, 1, {0, 1, 0, 0},
         0x241, 0},
        {"enabled, unused", 128, {0, 0.25f, 0.5f, 0.6f, 0.4f, 1, 0, 1}, {1, 1, 1, 0}, 0, 1, 168, 32, 1, {0, 1, 1, 0},
         0x196, 0},
        {"disabled, unused", 255, {1, 1, 0, 0.9f, 0, 0, 0, 0}, {2, 2, 0, 0}, 0, 0, 168, 32, 1, {1, 0, 0, 0}, 0x198,
         0x16F},
        {"disabled, used", 0, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0.5f}, 1, 0, 168, 32, 1, {0, 0, 0, 1}, 0x240, 0x16F},
        {"no weights", 128, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0}, 1, 1, 168, 32, 0, {}, 0, 0},
        {"no channel", 128, {0, 0.25f, 0, 0.25f, 0, 0.25f, 0.6f, 1}, {1, 1, 1, 1}, 1, 1, 168, 32, 0, {}, 0, 0},
        {"range block short of its flag words", 128, {0, 1, 0, 1, 0, 1, 0, 1}, {1, 1, 1, 1}, 1, 1, 164, 32, 0, {}, 0,
         0},
        {"weight block short", 128, {0, 1, 0, 1, 0, 1, 0, 1}, {1, 1, 1, 1}, 1, 1, 168, 28, 0, {}, 0, 0},
    };
    for (const Case& c : cases) {
        restart();
        mTable.mSizes[0x23E] = c.rangeBytes;
        mTable.mSizes[0x23F] = c.weightBytes;
        f32* r = defBlock(0x23E);
        for (u32 i = 0; i < 4; ++i) {
            r[4 * i] = c.ranges[2 * i];
            r[4 * i + 1] = c.ranges[2 * i + 1];
        }
        setWord(0x23E, 40, c.use);
        setWord(0x23E, 41, c.enable);
        std::memcpy(defBlock(0x23F) + 4, c.weights, 16);
        restart();
        Material* m = material();
        m->setStencilRef(u8(c.stencil));
        s().mDrawMask = 0x1000;
        const uintptr_t oldWeights = slot(0x23F).mValue;
        BlendState* oldBlend = s().mpBlendState;
        ASSERT_EQ(m->apply(*d, 11), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(slot(0x23F).mValue, oldWeights) << c.what;
            continue;
        }
        const f32* block = reinterpret_cast<const f32*>(slot(0x23F).mValue);
        ASSERT_NE(slot(0x23F).mValue, oldWeights) << c.what;
        EXPECT_TRUE(mFrame.owns(block)) << c.what;
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(block[i], c.channels[i]) << c.what << " " << i;
            EXPECT_EQ(block[4 + i], c.weights[i]) << c.what << " " << i;
        }
        EXPECT_EQ(s().mTechnique, 0x90AF1A5Bu) << c.what;
        EXPECT_EQ(s().mVariantByte, c.enable) << c.what;
        EXPECT_EQ(s().mpDepthStencilState, defObject<DepthStencilState>(c.depthSlot)) << c.what;
        EXPECT_EQ(s().mRenderStateWord & 0xFF, c.stencil) << c.what;
        if (c.blendSlot != 0) {
            EXPECT_EQ(s().mpBlendState, defObject<BlendState>(c.blendSlot)) << c.what;
            EXPECT_EQ(s().mBlendFactor, 0xFFFFFFu) << c.what;
        } else {
            EXPECT_EQ(s().mpBlendState, oldBlend) << c.what;
        }
        // The parameters stay unbound.
        EXPECT_NE(slot(0x500).mValue, 0xABCu) << c.what;
    }
    restart();
    s().mDrawMask = 0x1000;
    EXPECT_EQ(material()->apply(*d, 16), 0);
}

TEST_F(nDrawMaterialBindTest, ShadowHandlerCases) {
    auto* own = new RasterizerState();
    RasterizerState* table[3] = {reinterpret_cast<RasterizerState*>(0x100), reinterpret_cast<RasterizerState*>(0x200),
                                 reinterpret_cast<RasterizerState*>(0x300)};
    struct Case {
        u32 pass;
        u16 mask;
        u32 cull;        // material rasterizer's cull code; 9: no rasterizer
        bool hasTable;   // slot 0x246 holds the table
        f32 reference;   // third float of slot 0x247's block
        u32 defaultPass; //
        bool alphaTest;
        s32 result;
        u32 variant;
        uintptr_t raster; // 0: the material's own
        u32 ref;
    } cases[] = {
        {11, 0x200, 1, true, 0.5f, 11, true, 1, 0, 0x200, 127},
        {12, 0x8, 2, true, 0.5f, 11, false, 1, 1, 0x300, 127},
        {16, 0x200, 5, true, 1.f, 11, false, 1, 1, 0x300, 255},
        {20, 0x200, 9, true, -0.5f, 11, false, 1, 1, 0x300, 0},
        {11, 0x200, 0, false, 2.f, 11, false, 1, 0, 0, 255},
        {12, 0x200, 0, true, 0.5f, 12, true, 1, 1, 0x100, 0x44},
        {13, 0x200, 0, true, 0.5f, 11, false, 0, 0, 0, 0},
    };
    mTable.mSizes[0x247] = 12;
    for (const Case& c : cases) {
        restart();
        defBlock(0x247)[2] = c.reference;
        if (c.hasTable) slot(0x246).mValue = reinterpret_cast<uintptr_t>(table);
        else slot(0x246).mValue = 0;
        Material* m = material();
        own->mDesc[0] = c.cull << 3;
        m->mpRasterizerState = c.cull == 9 ? nullptr : own;
        m->mStateFlags = (m->mStateFlags & ~(0xFFu << 8) & ~(31u << 26) & ~Material::STATE_ALPHA_TEST) | (0x44 << 8) |
                         (c.defaultPass << 26) | (c.alphaTest ? Material::STATE_ALPHA_TEST : 0);
        s().mDrawMask = c.mask;
        ASSERT_EQ(m->apply(*d, s32(c.pass)), c.result) << c.pass;
        if (c.result == 0) continue;
        EXPECT_EQ(s().mTechnique, 0x17E15A67u);
        EXPECT_EQ(s().mVariantByte, c.variant) << c.pass;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s().mpRasterizerState),
                  c.raster != 0 ? c.raster : reinterpret_cast<uintptr_t>(m->mpRasterizerState))
            << c.pass;
        EXPECT_EQ((s().mPipelineFlags >> 11) & 0xFF, c.ref) << c.pass;
        EXPECT_EQ(s().mpDepthStencilState, defObject<DepthStencilState>(0x196));
        EXPECT_EQ(s().mpBlendState, defObject<BlendState>(0x162));
        EXPECT_EQ(slot(0x500).mValue, 0xABCu);
    }
    // A table object too small for three entries is not read.
    restart();
    mTable.mSizes[0x246] = 8;
    slot(0x246).mValue = reinterpret_cast<uintptr_t>(table);
    Material* m = material();
    m->mpRasterizerState = own;
    s().mDrawMask = 0x200;
    ASSERT_EQ(m->apply(*d, 11), 1);
    EXPECT_EQ(s().mpRasterizerState, own);
    own->release();
}

TEST_F(nDrawMaterialBindTest, SpecialBlendHandlerCases) {
    struct Case {
        const char* what;
        u32 pass;
        u16 mask;
        u32 modeWord;
        u32 modeBytes;
        bool farSwitch;
        bool refuseBits;
        s32 result;
        u32 variant;
        u32 blendSlot;
    } cases[] = {
        {"near, arg 1", 11, 0x100, 0, 4, false, false, 1, 1, 0x254},
        {"near, arg 0", 12, 0x104, 0, 4, false, false, 1, 2, 0x253},
        {"near, word 1, arg 1", 12, 0x100, 1, 4, false, false, 1, 3, 0x258},
        {"far with its switch", 16, 0x104, 1, 4, true, false, 1, 4, 0x259},
        {"far, arg 1", 20, 0x100, 0, 4, true, false, 1, 5, 0x256},
        {"far without its switch", 16, 0x100, 0, 4, false, false, 0, 0, 0},
        {"mode word 2 indexes past the table", 11, 0x104, 2, 4, false, false, 0, 0, 0},
        {"mode word 1 with arg 1 is the last entry", 11, 0x100, 1, 4, false, false, 1, 1, 0x258},
        {"a huge mode word", 11, 0x104, 0x80000000u, 4, false, false, 0, 0, 0},
        {"no mode block", 11, 0x104, 0, 0, false, false, 0, 0, 0},
        {"refused for lit geometry", 11, 0x104, 0, 4, false, true, 0, 0, 0},
        {"pass 13", 13, 0x104, 0, 4, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        restart();
        mTable.mSizes[0x244] = c.modeBytes;
        mTable.mSizes[0x245] = 4;
        setWord(0x244, 0, c.modeWord);
        setWord(0x245, 0, 1);
        restart();
        if (c.farSwitch) slot(0x713).mHandle = 0x713;
        // Pass 16 stays 16 only while the fade switch is set.
        if (c.pass == 16) slot(0x5A0).mHandle = 0x5A0;
        Material* m = material();
        m->mStateFlags |= Material::STATE_ALPHA_TEST;
        if (c.refuseBits) {
            m->mStateFlags |= Material::STATE_SPECIAL_REFUSE;
            m->mMaterialFlags |= Material::FLAG_LIT;
        }
        s().mDrawMask = c.mask;
        ASSERT_EQ(m->apply(*d, s32(c.pass)), c.result) << c.what;
        EXPECT_EQ(s().getPass(), 6u) << c.what;
        if (c.result == 0) continue;
        EXPECT_EQ(s().mTechnique, 0x66F2AA5Cu) << c.what;
        EXPECT_EQ(s().mVariantByte, c.variant) << c.what;
        EXPECT_EQ(s().mpBlendState, defObject<BlendState>(c.blendSlot)) << c.what;
        EXPECT_EQ(s().mBlendFactor, 0xFFFFFFu) << c.what;
        // Alpha test as the material's, the permit bit cleared.
        EXPECT_EQ(s().mPipelineFlags & ALPHA_MASK, alphaBits(true, 4, 0, false)) << c.what;
        EXPECT_EQ(slot(0x500).mValue, 0xABCu) << c.what;
    }
    // Without the lit flag the refusal bits do not refuse.
    restart();
    Material* m = material();
    m->mStateFlags |= Material::STATE_SPECIAL_REFUSE;
    s().mDrawMask = 0x104;
    EXPECT_EQ(m->apply(*d, 11), 1);
}

TEST_F(nDrawMaterialBindTest, LoggedWritesWhileRecordingAMultiPassMaterial) {
    Material* m = material();
    d->mFlags |= cDraw::FLAG_MULTI_PASS;
    d->mUndoNum = 0;
    const u32 oldTechnique = s().mTechnique;
    slot(0x6C8) = {0x77, 0x88};
    slot(0x374) = {0, 0};
    m->apply(*d, 11);
    // The slot 0x6C8 write (0x374 already held its value), then the technique and second-shader words;
    // the parameter copy is not logged.
    ASSERT_EQ(d->mUndoNum, 3u);
    EXPECT_EQ(d->mUndo[0].mTarget, 0x6C8u);
    EXPECT_EQ(d->mUndo[0].mValue, 0x77u);
    EXPECT_EQ(d->mUndo[0].mHandle, 0x88u);
    EXPECT_EQ(d->mUndo[1].mTarget, 0x80000004u);
    EXPECT_EQ(d->mUndo[1].mHandle, oldTechnique);
    EXPECT_EQ(d->mUndo[2].mTarget, 0x80000005u);
    // A full log takes nothing more, and the writes still happen.
    restart();
    d->mFlags |= cDraw::FLAG_MULTI_PASS;
    d->mUndoNum = cDraw::UNDO_NUM;
    slot(0x6C8) = {0x77, 0x88};
    m->apply(*d, 11);
    EXPECT_EQ(d->mUndoNum, cDraw::UNDO_NUM);
    EXPECT_EQ(slot(0x6C8).mHandle, 0x6C8u);
    EXPECT_EQ(s().mTechnique, TECHNIQUE);
    // Outside multi-pass recording nothing is logged.
    restart();
    d->mUndoNum = 0;
    m->apply(*d, 11);
    EXPECT_EQ(d->mUndoNum, 0u);
}

} // namespace
