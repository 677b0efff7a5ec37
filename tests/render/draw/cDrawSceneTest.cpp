// Scene frame set-up: the clears, copies and screen passes beginScene
// records pass by pass for a real scene target set on the headless device,
// the switches and textures it sets, and the steps it skips for missing
// targets.

#include "render/draw/cDraw.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace nDraw;

struct Quad {
    u32 pass, technique, variant;
    s32 rect[4], source[4], size[2];
    RenderTargetView* target;
};
std::vector<Quad> gQuads;
cDraw::SceneSettings gSettings;
u32 gPass6 = 0;

// One recorded clear or copy: its pass, its kind and flags.
struct Step {
    u32 pass;
    u32 kind;
    u32 flags;
    bool last; // order bits all set
    const Command* command;
};

class cDrawSceneTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        Device::setSRGB(true);
        Device::setBackBufferSize(320, 180);
        Scene::DeviceCaps caps;
        caps.mBlendableTargets = 7;
        Scene::setDeviceCaps(caps);
        mMemory = std::make_unique<drawtest::FrameMemory>(4 << 20, 1 << 16, 1 << 12);
        mTable = std::make_unique<drawtest::ShaderTable>(2048);
        mList = std::make_unique<drawtest::List>();
        (*mList).begin();
        gQuads.clear();
        gSettings = {};
        gPass6 = 0;
        mSaved = cDraw::sSceneLink;
        // No effect here: the scene's clears and copies draw without choosing
        // a program.
        mSavedShader = cDraw::sShaderLink;
        cDraw::sShaderLink = {};
        cDraw::sSceneLink.readSettings = [](cDraw::SceneSettings* out) { *out = gSettings; };
        cDraw::sSceneLink.drawScreenQuad = [](cDraw* l, const s32 r[4], const s32 src[4], const s32 size[2], u32) {
            const cDrawState& s = l->getState();
            Quad q{s.getPass(), s.mTechnique, s.mVariant, {}, {}, {size[0], size[1]}, s.mpTarget[0]};
            std::memcpy(q.rect, r, sizeof(q.rect));
            std::memcpy(q.source, src, sizeof(q.source));
            gQuads.push_back(q);
        };
        cDraw::sSceneLink.drawPass6 = [](cDraw*) { ++gPass6; };
    }
    void TearDown() override {
        cDraw::sSceneLink = mSaved;
        cDraw::sShaderLink = mSavedShader;
        if (mScene != nullptr) mScene->release();
        mList.reset();
        mTable.reset();
        mMemory.reset();
        Scene::setDeviceCaps({});
        DeviceFixture::TearDown();
    }
    cDraw* draw() { return mList->draw; }

    void makeScene(u32 option, u32 precision = 1, u32 trans = 0) {
        mScene = new Scene(320, 180, 0, 0, option, 0.f, 0xFF404040, 1, precision, trans);
    }
    // Records beginScene over the full viewport and returns the clears and
    // copies of the open group in recording order.
    std::vector<Step> record(const s32* viewport = nullptr) {
        const s32 full[4] = {0, 0, 320, 180};
        draw()->setViewport(viewport != nullptr ? viewport : full);
        mFirst = draw()->mTagNum;
        draw()->beginScene(mScene, 1, "Scene");
        std::vector<Step> steps;
        for (u32 i = mFirst; i < draw()->mTagNum; ++i) {
            const Entry& e = draw()->mpTag[i];
            const u32 kind = e.mpCommand->getKind();
            if (kind != CMD_CLEAR && kind != CMD_COPY) continue;
            const u32 flags = kind == CMD_CLEAR ? static_cast<const ClearCommand*>(e.mpCommand)->mFlags : 0;
            steps.push_back({e.mKey >> 27, kind, flags, (e.mKey & 0x7FFFFFF) == 0x7FFFFFF, e.mpCommand});
        }
        return steps;
    }
    static std::vector<std::string> describe(const std::vector<Step>& steps) {
        std::vector<std::string> out;
        for (const Step& s : steps) {
            char text[48];
            std::snprintf(text, sizeof(text), "%u:%s%02X%s", s.pass, s.kind == CMD_CLEAR ? "clear" : "copy",
                          s.flags, s.last ? "*" : "");
            out.push_back(text);
        }
        return out;
    }
    const Slot& slot(u32 i) { return draw()->getSlots()[i]; }

    std::unique_ptr<drawtest::FrameMemory> mMemory;
    std::unique_ptr<drawtest::ShaderTable> mTable;
    std::unique_ptr<drawtest::List> mList;
    cDraw::SceneLink mSaved;
    cDraw::ShaderLink mSavedShader;
    Scene* mScene = nullptr;
    u32 mFirst = 0;
};

TEST_F(cDrawSceneTest, InTheOverlayPhasesOnlyTheGroupOpens) {
    makeScene(0x10);
    for (u8 phase : {u8(8), u8(9)}) {
        draw()->getState().mPhase = phase;
        draw()->getState().mPipelineFlags |= 1u << 20; // alpha test on
        const u32 before = draw()->mTagNum;
        const u32 depth = draw()->getStackDepth();
        draw()->beginScene(mScene, 1, "Scene");
        EXPECT_EQ(draw()->getStackDepth(), depth + 1);
        EXPECT_EQ(draw()->mTagNum, before);
        EXPECT_EQ(draw()->getState().mpScene, mScene);
        EXPECT_EQ(draw()->getState().mSortWord, 1u);
        EXPECT_EQ((draw()->getState().mPipelineFlags >> 3) & 0xFF, 7u);
        EXPECT_EQ(draw()->getState().mPipelineFlags & (1u << 20), 0u);
        EXPECT_TRUE(gQuads.empty());
        draw()->endScene();
    }
}

TEST_F(cDrawSceneTest, ADeferredSceneRecordsItsPassesInOrder) {
    makeScene(0x4 | 0x10 | 0x20 | 0x2000 | 0x4000 | 0x10000 | 0x20000);
    const auto steps = record();
    const std::vector<std::string> expected = {
        "2:clear3F", "3:clear3F", "6:clear0F", "4:clear0F", "7:clear0F", "7:clear20*", "8:clear3F", "9:clear0F",
        "10:clear0F", "11:clear0F", "18:clear3F", "20:clear0F", "22:copy00*",
    };
    EXPECT_EQ(describe(steps), expected);
    EXPECT_EQ(gPass6, 1u);
    // Pass 8: the depth-read quad, then three stencil-marking quads
    // (translucent mode 0); pass 18: the reduction quad; pass 19: the tone
    // quad; pass 20: the output quad and the plain quad without
    // anti-aliasing.
    std::vector<std::pair<u32, u32>> quads;
    for (const Quad& q : gQuads) quads.push_back({q.pass, q.variant});
    const std::vector<std::pair<u32, u32>> want = {{8, 5}, {8, 24}, {8, 24}, {8, 24}, {18, 5},
                                                   {19, 0}, {20, 4}, {20, 0}};
    EXPECT_EQ(quads, want);
    EXPECT_EQ(gQuads[6].target, mScene->mpPassResolve[20]->getRTV());
    // The pass-7 clear of precision 1 is black.
    const auto* c7 = static_cast<const ClearCommand*>(steps[4].command);
    EXPECT_FLOAT_EQ(c7->mColour[0], 0.f);
    // The main clear of an sRGB view: the clear colour as it is.
    const auto* c11 = static_cast<const ClearCommand*>(steps[9].command);
    EXPECT_FLOAT_EQ(c11->mColour[0], 64.f / 255.f);
    EXPECT_FLOAT_EQ(c11->mColour[3], 1.f);
    // The final copy goes into pass 22's result texture.
    EXPECT_EQ(static_cast<const CopyCommand*>(steps.back().command)->mpTexture, mScene->mpPassResolve[22]);
    draw()->endScene();
}

TEST_F(cDrawSceneTest, WithoutOptionalTargetsOnlyTheirStepsAreLeftOut) {
    makeScene(0x40, 3);
    const auto steps = record();
    // No back-face pass 2, no deferred passes, no reduction (pass 18 only
    // copies), and the screen scene over its whole size makes no pass-22 copy.
    const std::vector<std::string> expected = {"3:clear3F", "11:clear0F", "18:copy00*", "20:clear0F"};
    EXPECT_EQ(describe(steps), expected);
    EXPECT_EQ(static_cast<const CopyCommand*>(steps[2].command)->mpTexture, mScene->mpPassResolve[18]);
    draw()->endScene();

    // A smaller viewport does get the pass-22 copy, of the viewport only.
    const s32 part[4] = {10, 20, 110, 120};
    const auto partial = record(part);
    ASSERT_EQ(partial.back().kind, u32(CMD_COPY));
    const auto* copy = static_cast<const CopyCommand*>(partial.back().command);
    const s32 want[4] = {10, 20, 110, 120};
    EXPECT_EQ(std::memcmp(copy->mSource, want, sizeof(want)), 0);
    EXPECT_EQ(copy->mDestination[0], 10);
    draw()->endScene();
}

TEST_F(cDrawSceneTest, AMainTargetWithoutSrgbGetsALinearClearColour) {
    Device::setSRGB(false); // the scene's targets are made without sRGB
    makeScene(0x40);
    gSettings.mSrgb = true;
    const auto steps = record();
    ASSERT_EQ(steps[1].pass, 11u);
    const auto* c = static_cast<const ClearCommand*>(steps[1].command);
    EXPECT_NEAR(c->mColour[0], std::pow(64.f / 255.f, 2.2f), 1e-5f);
    EXPECT_FLOAT_EQ(c->mColour[3], 1.f); // alpha stays
    draw()->endScene();
}

TEST_F(cDrawSceneTest, AntiAliasingReplacesThePass20Clear) {
    makeScene(0x40);
    gSettings.mAltAntiAlias = 2;
    const auto steps = record();
    for (const Step& s : steps) EXPECT_NE(s.pass, 20u) << "no pass-20 clear with anti-aliasing";
    ASSERT_FALSE(gQuads.empty());
    EXPECT_EQ(gQuads.back().technique, 0x47BF2A50u);
    EXPECT_EQ(gQuads.back().variant, 1u);
    EXPECT_EQ(slot(998).mHandle, 0xB06AA3E7u);
    EXPECT_EQ(slot(998).mValue, mTable->mSlots[999].mValue);
    draw()->endScene();
}

TEST_F(cDrawSceneTest, SwitchesFollowTheSettingsAndTheScene) {
    makeScene(0x400, 3);
    gSettings.mSrgb = true;
    gSettings.mNormalType = 1;
    gSettings.mFastShiness = true;
    static Texture* sTexture = nullptr;
    sTexture = new Texture(4, 4, 1, 1, 39, 0, 0, nullptr, nullptr, 0);
    sTexture->mCRC = 0x5A;
    cDraw::sSceneLink.getSceneTexture = [](u32 i) { return i == 1 ? sTexture : nullptr; };
    record();
    struct Expect {
        u32 slot, from, handle;
    };
    const Expect expects[] = {
        {992, 994, 0x534BD3E2}, {986, 987, 0x45EF73DB}, {1258, 1259, 0x31C2C4EB}, {1265, 1268, 0xD6AAF4F4},
        {1266, 1269, 0x539CD4F5}, {1263, 1264, 0x066244F0}, {1722, 1722, 1722},     {1270, 1270, 1270},
        {1271, 1272, 0x07F504F8}, {1701, 1701, 1701},       {1693, 1694, 0x6C6C169E}, {1695, 1696, 0x6C6C16A0},
    };
    for (const Expect& e : expects) {
        EXPECT_EQ(slot(e.slot).mHandle, e.handle) << e.slot;
        EXPECT_EQ(slot(e.slot).mValue, mTable->mSlots[e.from].mValue) << e.slot;
    }
    EXPECT_EQ(slot(877).mValue, reinterpret_cast<uintptr_t>(sTexture));
    EXPECT_EQ(slot(877).mHandle, (0x811A3u << 12) | 0x5A);
    EXPECT_EQ(slot(837).mValue, 0u);
    EXPECT_EQ(slot(837).mHandle, 0u);
    draw()->endScene();
    sTexture->release();
}

TEST_F(cDrawSceneTest, MissingTargetsSkipTheirSteps) {
    makeScene(0x4 | 0x20 | 0x4000 | 0x2000 | 0x8);
    // Targets whose allocation failed are null in the set and its table.
    mScene->mPass[4][0] = mScene->mPass[5][0] = nullptr;
    mScene->mPass[8][0] = nullptr;
    mScene->mpPassResolve[16] = nullptr;
    mScene->mpPassResolve[18] = nullptr;
    mScene->mpPassResolve[20] = nullptr;
    mScene->mpPassResolve[22] = nullptr;
    Texture* quarter = mScene->mpHDRTargetQuarter;
    mScene->mpHDRTargetQuarter = nullptr;
    const auto steps = record();
    for (const Step& s : steps) {
        EXPECT_NE(s.pass, 4u);
        EXPECT_NE(s.pass, 8u);
        EXPECT_NE(s.kind, u32(CMD_COPY)) << s.pass;
    }
    for (const Quad& q : gQuads) EXPECT_NE(q.variant, 23u); // no quarter-size pass
    draw()->endScene();
    mScene->mpHDRTargetQuarter = quarter;
}

} // namespace
