// The render system's shader warm-up requests as the shader system and the
// stage loader make them, and the shader system's link to them.

#include "RenderTestKit.h"

#include "platform/PlatCounter.h"
#include "render/shader/sShader2.h"

using namespace rendertest;

namespace {

using Fixture = RenderFixture;

TEST_F(Fixture, ShaderWarmUpRequestsSetTheirPhases) {
    sRender* r = create();
    const sRender::ShaderWarmUp& w = r->getShaderWarmUp();
    EXPECT_FALSE(r->isShaderWarmUpBusy());

    // Armed but not started: not busy.
    r->armShaderWarmUp();
    EXPECT_TRUE(w.mFirstPending);
    EXPECT_FALSE(r->isShaderWarmUpBusy());
    const u64 before = plat::readHighResCounter();
    r->requestShaderWarmUp(1);
    EXPECT_TRUE(w.mActive);
    EXPECT_EQ(w.mMode, 1u);
    EXPECT_GE(w.mStartTime, before);
    EXPECT_LE(w.mStartTime, plat::readHighResCounter());
    EXPECT_TRUE(r->isShaderWarmUpBusy());

    // A package pass starts from 0; a first phase the time limit cut short
    // is pending again, an ended one is not.
    r->mShaderWarmUp.mFirstPending = false;
    r->mShaderWarmUp.mSecondPosition = 7;
    r->armPackageWarmUp();
    EXPECT_TRUE(w.mSecondPending);
    EXPECT_EQ(w.mSecondPosition, 0u);
    EXPECT_FALSE(w.mFirstPending);
    r->mShaderWarmUp.mFirstCutShort = true;
    r->mShaderWarmUp.mFirstPosition = 9;
    r->armPackageWarmUp();
    EXPECT_TRUE(w.mFirstPending);
    EXPECT_EQ(w.mFirstPosition, 9u); // resumes where it stopped

    r->mShaderWarmUp.mFirstPending = r->mShaderWarmUp.mSecondPending = false;
    EXPECT_FALSE(r->isShaderWarmUpBusy());
    r->armShaderWarmUp();
    EXPECT_EQ(w.mFirstPosition, 0u);
}

TEST_F(Fixture, TheShaderSystemsWarmUpLinkReachesTheRenderSystem) {
    sRender* r = create();
    ASSERT_NE(sShader2::sWarmUpLink.armShaderWarmUp, nullptr);
    sShader2::sWarmUpLink.armShaderWarmUp();
    sShader2::sWarmUpLink.armPackageWarmUp();
    sShader2::sWarmUpLink.requestShaderWarmUp(1);
    EXPECT_TRUE(r->getShaderWarmUp().mFirstPending);
    EXPECT_TRUE(r->getShaderWarmUp().mSecondPending);
    EXPECT_TRUE(r->isShaderWarmUpBusy());
}

} // namespace

namespace {

// The setting getters read what the render system took from the settings.
TEST_F(Fixture, SettingGettersReadTheConfiguredValues) {
    const struct {
        const char* text;
        bool sli, stereo;
    } cases[] = {
        {"[DISPLAY]\nFullScreen=false\n", false, false},
        {"[DISPLAY]\nFullScreen=false\n[GRAPHICS]\nSLI=true\n", true, false},
        {"[DISPLAY]\nFullScreen=false\n[GRAPHICS]\nStereo=true\n", false, true},
    };
    for (const auto& c : cases) {
        writeSettings(c.text);
        sRender* r = create();
        EXPECT_EQ(r->getSLI(), c.sli) << c.text;
        EXPECT_EQ(r->getStereo(), c.stereo) << c.text;
        mRender.reset();
    }
}

} // namespace
