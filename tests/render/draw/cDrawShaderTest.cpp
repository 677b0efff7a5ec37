// Shader setup and pass copies of the draw-command list against a test
// shader table that hands out one program and records every request: the
// blocks a setup writes, identical setups sharing one shader block, the
// alpha and rasterizer switches, the pass copies by pass and the undo
// log's bounds.

#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"
#include "runtime/sScene.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace nDraw;

constexpr u32 OBJECTS = 2048;
constexpr u32 TECHNIQUE = 20;
constexpr u32 ALPHA = 0x155;       // alpha constants
constexpr u32 ALPHA_SWITCH = 0x40D; // alpha-mode switch

// A test table whose getShader answers with `program` (or null) and keeps
// what each request saw.
class ProgramTable : public drawtest::ShaderTable {
public:
    struct Request {
        u32 technique, variant, encode, fallback;
        std::vector<Slot> slots;
    };
    ProgramTable() : ShaderTable(OBJECTS) {
        // A technique record: two variants, variant 1 selecting blend slot
        // 30 and depth-stencil slot 31.
        std::memset(mTechnique, 0, sizeof(mTechnique));
        const u16 count = 2;
        std::memcpy(mTechnique + 24, &count, 2);
        const u32 select = 30 | (31u << 20);
        std::memcpy(mTechnique + 28 + 40 + 24, &select, 4);
        mSlots[TECHNIQUE].mValue = reinterpret_cast<uintptr_t>(mTechnique);
    }
    const Program* getShader(u32 technique, u32 variant, Slot* slots, const u32* streams, u32 encode,
                             u32 fallback) override {
        mRequests.push_back({technique, variant, encode, fallback, std::vector<Slot>(slots, slots + OBJECTS)});
        return mpProgram;
    }
    alignas(16) u8 mTechnique[28 + 80];
    const Program* mpProgram = nullptr;
    std::vector<Request> mRequests;
};

class cDrawShaderTest : public ::testing::Test {
public:
    void SetUp() override {
        mProgram.mObjectNum = 3;
        mProgram.mpObject = mObjects;
        mTable.mpProgram = &mProgram;
        mList.begin();
        cDrawState& s = mList->getState();
        s.mTechnique = (0x777u << 12) | TECHNIQUE;
        s.mVariantByte = 255;
    }
    // A draw of three vertices with the current state.
    void draw() { ASSERT_NE(mList->allocVertexMemory(3, 16), nullptr); }
    cDrawState& state() { return mList->getState(); }

    drawtest::FrameMemory mMemory{1 << 20, 1 << 20, 1 << 12};
    ProgramTable mTable;
    u32 mObjects[3] = {5, 7, ALPHA};
    Program mProgram;
    drawtest::List mList;
};

TEST_F(cDrawShaderTest, FullScreenQuadSelectsTheShaderWithTheScreenLayoutAndDrawsFourCorners) {
    state().mInputLayout[0] = 0x1207;
    const u32 before = mList->mTagNum;
    mList->drawFullScreenQuad();
    EXPECT_EQ(state().mInputLayout[0], 0x1204u);
    ASSERT_EQ(mTable.mRequests.size(), 1u);
    EXPECT_EQ(mTable.mRequests[0].technique, state().mTechnique);
    ASSERT_EQ(mList->mTagNum, before + 1);
    const f32* v = reinterpret_cast<const f32*>(mList->mpVertex - 48);
    const f32 want[12] = {-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    for (u32 i = 0; i < 12; ++i) EXPECT_EQ(v[i], want[i]) << i;
    EXPECT_EQ(mList->mFlags & cDraw::FLAG_SHADER_OK, 0u); // committed
}

TEST_F(cDrawShaderTest, SetupWritesBlocksAndIdenticalSetupsShareTheShaderBlock) {
    mList->updateShader();
    ASSERT_EQ(mList->mFlags & cDraw::FLAG_SHADER_OK, cDraw::FLAG_SHADER_OK);
    const cDrawState& s = state();
    ASSERT_NE(s.mpTargetBlock, nullptr);
    ASSERT_NE(s.mpRenderStateBlock, nullptr);
    EXPECT_EQ(s.mpRenderStateBlock->mBlendFactor, 0x00FFFFFFu);
    EXPECT_EQ(s.mpRenderStateBlock->mWord & cDrawState::RENDER_STATE_DIRTY, 0u);
    EXPECT_EQ(s.mpTargetBlock->mFlags & cDrawState::TARGET_DIRTY, 0u);
    ShaderBlock* block = s.mpShaderBlock;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->mpProgram, &mProgram);
    EXPECT_EQ(block->mTechnique, TECHNIQUE); // variant 0 in bits 16-31
    EXPECT_EQ(block->mValue[0], mTable.mSlots[5].mValue);
    EXPECT_EQ(block->mValue[1], mTable.mSlots[7].mValue);
    ASSERT_EQ(mTable.mRequests.size(), 1u);
    EXPECT_EQ(mTable.mRequests[0].technique, state().mTechnique);
    EXPECT_EQ(mTable.mRequests[0].encode, state().mTargetEncode);

    // The state changes and changes back: the same bytes, the same block,
    // and the space taken for the new one is given back.
    draw();
    const u32 used = mMemory.commandUsed();
    Slot* slots = mList->getSlots();
    const Slot old = slots[7];
    mList->setSlotLogged(7, 0x1234, 0);
    mList->setSlotLogged(7, old.mValue, old.mHandle);
    mList->updateShader();
    EXPECT_EQ(state().mpShaderBlock, block);
    EXPECT_EQ(mMemory.commandUsed(), used);
    // A different value: a new block with it.
    mList->setSlotLogged(7, 0x1234, 0);
    mList->updateShader();
    ASSERT_NE(state().mpShaderBlock, block);
    EXPECT_EQ(state().mpShaderBlock->mValue[1], 0x1234u);
}

TEST_F(cDrawShaderTest, VariantSelectsRenderStatesAndNoProgramFailsTheSetup) {
    BlendState blend;
    DepthStencilState depth;
    mList->getSlots()[30].mValue = reinterpret_cast<uintptr_t>(&blend);
    mList->getSlots()[31].mValue = reinterpret_cast<uintptr_t>(&depth);
    state().mVariantByte = 1;
    mList->updateShader();
    EXPECT_EQ(state().mpBlendState, &blend);
    EXPECT_EQ(state().mpRenderStateBlock->mpDepthStencilState, &depth);
    EXPECT_EQ(state().mpShaderBlock->mTechnique >> 16, 1u);

    draw();
    mTable.mpProgram = nullptr;
    mList->setSlotLogged(5, 1, 0);
    mList->updateShader();
    EXPECT_EQ(mList->mFlags & cDraw::FLAG_SHADER_FAILED, cDraw::FLAG_SHADER_FAILED);
    EXPECT_EQ(mList->allocVertexMemory(3, 16), nullptr) << "no draw is recorded for a failed setup";
    const u32 entries = mList->mTagNum;
    mList->commitDraw();
    EXPECT_EQ(mList->mFlags & cDraw::FLAG_SHADER_FAILED, 0u);
    EXPECT_EQ(mList->mTagNum, entries);
}

TEST_F(cDrawShaderTest, AlphaTestSwitchAndConstants) {
    // Enabled, compare code 2, reference 51, no coverage.
    state().mPipelineFlags |= 1u << 20 | 2u << 3 | 51u << 11;
    state().mFade = 0.5f;
    mList->updateShader();
    const Slot sw = mList->getSlots()[ALPHA_SWITCH];
    EXPECT_EQ(sw.mValue, mTable.mSlots[0x414].mValue);
    EXPECT_EQ(sw.mHandle, ((0x84F11u ^ 0x44958u) << 12) | 0x414);
    const f32* c = reinterpret_cast<const f32*>(mList->getSlots()[ALPHA].mValue);
    EXPECT_FLOAT_EQ(c[0], 51.f / 255.f);
    EXPECT_EQ(c[1], 0.f);
    EXPECT_FLOAT_EQ(c[3], 1.1f / (1.f - 51.f / 255.f));
    EXPECT_FLOAT_EQ(c[4], 0.5f);
    EXPECT_EQ(state().mpShaderBlock->mDrawFlags & 0xFFFF8, (2u << 3) | (51u << 11));
    // Disabled: the switch's own default.
    state().mPipelineFlags &= ~(1u << 20);
    state().mPipelineFlags |= cDrawState::PIPELINE_STATE;
    mList->updateShader();
    EXPECT_EQ(mList->getSlots()[ALPHA_SWITCH].mHandle, mTable.mSlots[ALPHA_SWITCH].mHandle);
    EXPECT_EQ(mList->getSlots()[ALPHA_SWITCH].mValue, mTable.mSlots[ALPHA_SWITCH].mValue);
}

TEST_F(cDrawShaderTest, RasterizerSwitchFollowsCulling) {
    const u32 none[4] = {1, 0, 0, 0}, back[4] = {1 | (2u << 3), 0, 0, 0};
    RasterizerState noCull(none), backCull(back);
    state().mpRasterizerState = &noCull;
    mList->updateShader();
    EXPECT_EQ(mList->getSlots()[988].mHandle, 0xF43913DDu);
    EXPECT_EQ(mList->getSlots()[988].mValue, mTable.mSlots[0x3DD].mValue);
    state().mpRasterizerState = &backCull;
    state().mPipelineFlags |= cDrawState::PIPELINE_STATE;
    mList->updateShader();
    EXPECT_EQ(mList->getSlots()[988].mHandle, 988u);
    // Handedness flipped: no alternative either.
    state().mpRasterizerState = &noCull;
    state().mRenderStateWord |= 0x100;
    mList->updateShader();
    EXPECT_EQ(mList->getSlots()[988].mHandle, 988u);
}

TEST_F(cDrawShaderTest, PassCopiesLandInTheirPass) {
    const u32 description[2] = {0x3, 0}; // depth test and write
    DepthStencilState depthState(description);
    DepthStencilView depthView;
    const struct {
        u32 pass, targetFlags, copyPass; // copyPass 0: no copy
    } cases[] = {{11, 0x10, 3}, {12, 0x10, 3}, {15, 0x20, 15}, {16, 0x20, 17},
                 {13, 0x30, 0}, {14, 0x30, 0}, {11, 0x20, 0},  {16, 0x10, 0}};
    // The scene system's pass-3 float reaches the alpha constants of copies
    // into pass 3 only.
    sScene scene(1);
    scene.mPass3Param[3] = 0.625f;
    for (const auto& c : cases) {
        mList.begin();
        mTable.mRequests.clear();
        cDrawState& s = state();
        s.mTechnique = TECHNIQUE;
        s.mpDepthStencilState = &depthState;
        s.mpPassDepth = &depthView;
        drawtest::setKey(mList.draw, drawtest::keyOf(c.pass, 0x1234));
        s.mDrawType = (s.mDrawType & 31) | (5u << 5);
        s.mTargetFlags |= c.targetFlags;
        mList->updateShader();
        draw();
        const u32 key = mList->mpTag[0].mKey;
        mList->commitDraw();
        if (c.copyPass == 0) {
            EXPECT_EQ(mList->mTagNum, 1u) << c.pass;
            continue;
        }
        ASSERT_EQ(mList->mTagNum, 2u) << c.pass;
        const Entry& copy = mList->mpTag[1];
        EXPECT_EQ(copy.mKey, (c.copyPass << 27) | ((5 + (key >> 5)) & 0x7FFFFFF)) << c.pass;
        const auto* d = static_cast<const DrawCommand*>(copy.mpCommand);
        EXPECT_EQ(d->mCount, 3u);
        EXPECT_EQ(d->mpTargetBlock->mpDepthTarget, &depthView);
        EXPECT_EQ(d->mpTargetBlock->mFlags & 7, 1u);
        // Blend state of object 373 (no stencil in use).
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d->mpRenderStateBlock->mpBlendState), mTable.mSlots[373].mValue);
        // The copy's program was chosen with no colour view (encode 13) and
        // the pass slots at their own defaults; afterwards they are back.
        ASSERT_EQ(mTable.mRequests.size(), 2u);
        EXPECT_EQ(mTable.mRequests[1].encode, 13u);
        EXPECT_EQ(mTable.mRequests[1].fallback, 0u);
        EXPECT_EQ(mTable.mRequests[1].slots[0x6C8].mValue, mTable.mSlots[0x6C8].mValue);
        EXPECT_EQ(mTable.mRequests[1].slots[0x529].mValue, mTable.mSlots[0x543].mValue);
        EXPECT_EQ(mList->getSlots()[0x529].mValue, mTable.mSlots[0x529].mValue);
        EXPECT_EQ(mList->getSlots()[0x529].mHandle, mTable.mSlots[0x529].mHandle);
        // Alpha constants (the program's third object): word 2.
        const auto* alpha = reinterpret_cast<const f32*>(d->mpShaderBlock->mValue[2]);
        ASSERT_NE(alpha, nullptr);
        EXPECT_EQ(alpha[2], c.copyPass == 3 ? 0.625f : 0.f) << c.pass;
    }
}

// A material of two passes whose second pass sets slot 50.
struct TwoPasses : cDraw::MaterialPasses {
    bool applyExtraPass(cDraw* draw, u32 k) override {
        draw->getSlots()[50] = {0x5050, 0};
        draw->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
        ++applied;
        return true;
    }
    void endExtraPass(cDraw*, u32 k) override { ++ended; }
    u32 applied = 0, ended = 0;
};

TEST_F(cDrawShaderTest, TwoPassReplayMatchesRecordingTheSecondPassDirectly) {
    mObjects[2] = 50; // the program reads slots 5, 7 and 50
    // Recorded once: slot 7 is A for the first draw, B for the second, and
    // the technique word changes in between as well.
    TwoPasses passes;
    mList->beginMaterial(nullptr, 2);
    mList->setSlotLogged(7, 0xA, 0);
    mList->updateShader();
    draw();
    mList->commitDraw();
    mList->setSlotLogged(7, 0xB, 0);
    mList->setStateWordLogged(1, 0x77);
    mList->updateShader();
    draw();
    mList->commitDraw();
    ASSERT_EQ(mList->mTagNum, 2u);
    mList->endMaterial(&passes);
    EXPECT_EQ(passes.applied, 1u);
    EXPECT_EQ(passes.ended, 1u);
    ASSERT_EQ(mList->mTagNum, 4u);
    // After the replay the state is the one the first draw saw.
    EXPECT_EQ(mList->getSlots()[7].mValue, 0xAu);
    EXPECT_EQ(state().mInputLayout[1], 0u);
    EXPECT_EQ(mList->mFlags & (cDraw::FLAG_MULTI_PASS | cDraw::FLAG_SINGLE_PASS), 0u);

    // The second pass recorded directly, each draw with its state.
    drawtest::List direct;
    direct.begin();
    cDrawState& d = direct->getState();
    d.mTechnique = state().mTechnique;
    d.mVariantByte = 255;
    direct->getSlots()[50] = {0x5050, 0};
    direct->getSlots()[7] = {0xA, 0};
    direct->updateShader();
    ASSERT_NE(direct->allocVertexMemory(3, 16), nullptr);
    direct->getSlots()[7] = {0xB, 0};
    d.mInputLayout[1] = 0x77;
    d.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    direct->updateShader();
    ASSERT_NE(direct->allocVertexMemory(3, 16), nullptr);
    ASSERT_EQ(direct->mTagNum, 2u);
    for (u32 i = 0; i < 2; ++i) {
        const auto* replayed = static_cast<const DrawCommand*>(mList->mpTag[2 + i].mpCommand);
        const auto* expected = static_cast<const DrawCommand*>(direct->mpTag[i].mpCommand);
        ASSERT_EQ(replayed->getKind(), CMD_DRAW) << i;
        EXPECT_EQ(mList->mpTag[2 + i].mKey, mList->mpTag[i].mKey) << i;
        EXPECT_EQ(replayed->mCount, expected->mCount);
        EXPECT_EQ(replayed->mStart, static_cast<const DrawCommand*>(mList->mpTag[i].mpCommand)->mStart);
        const ShaderBlock* a = replayed->mpShaderBlock;
        const ShaderBlock* b = expected->mpShaderBlock;
        EXPECT_EQ(a->mpProgram, b->mpProgram);
        for (u32 v = 0; v < 3; ++v) EXPECT_EQ(a->mValue[v], b->mValue[v]) << i << " " << v;
        EXPECT_EQ(a->mDrawFlags, b->mDrawFlags) << i;
    }
}

TEST_F(cDrawShaderTest, ReplayAfterAnOverflowedLogSkipsThePass) {
    TwoPasses passes;
    mList->beginMaterial(nullptr, 2);
    mList->updateShader();
    draw();
    for (u32 i = 0; i < 5000; ++i) mList->setSlotLogged(40, i + 1, 0);
    mList->updateShader();
    draw();
    ASSERT_TRUE(mList->isUndoOverflow());
    mList->endMaterial(&passes);
    ASSERT_EQ(mList->mTagNum, 4u);
    EXPECT_EQ(mList->mpTag[2].mpCommand->getKind(), CMD_SKIPPED_COPY);
    EXPECT_EQ(mList->mpTag[3].mpCommand->getKind(), CMD_SKIPPED_COPY);
    // Zero passes: nothing recorded, the flag cleared by the end.
    mList->beginMaterial(nullptr, 0);
    EXPECT_EQ(mList->allocVertexMemory(3, 16), nullptr);
    mList->endMaterial(nullptr);
    EXPECT_EQ(mList->mFlags & cDraw::FLAG_DRAW_NOTHING, 0u);
}

TEST_F(cDrawShaderTest, UndoLogStopsAtTheHeaderCount) {
    mList->mFlags |= cDraw::FLAG_MULTI_PASS;
    for (u32 i = 0; i < 5000; ++i) mList->setSlotLogged(40 + (i & 1), i + 1, 0);
    EXPECT_EQ(mList->mUndoNum, 0xFFFu);
    EXPECT_TRUE(mList->isUndoOverflow());
    EXPECT_EQ(mList->mUndo[0].mTarget, 40u);
    EXPECT_EQ(mList->mUndo[1].mValue, mTable.mSlots[41].mValue);
    // Outside a multi-pass recording nothing is logged.
    mList.begin();
    mList->mUndoNum = 0;
    mList->setSlotLogged(40, 7, 0);
    EXPECT_EQ(mList->mUndoNum, 0u);
}

} // namespace
