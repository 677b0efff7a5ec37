// The render system's shader warm-up requests as the shader system and the
// stage loader make them, and the shader system's link to them.

#include "RenderTestKit.h"

#include "platform/PlatCounter.h"
#include "render/shader/nDrawProgram.h"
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

namespace {

// Warm-up drawing on the headless device, with programs from a table the
// test owns instead of the shader system's packages.
class WarmUpDrawFixture : public RenderFixture {
protected:
    static inline std::vector<nDraw::Program> sPass[2];

    void SetUp() override {
        RenderFixture::SetUp();
        create();
        mSaved = sRender::sWarmUpSource;
        sRender::sWarmUpSource.count = [](const sRender::ShaderWarmUp&, u32 pass) { return u32(sPass[pass].size()); };
        sRender::sWarmUpSource.program = [](const sRender::ShaderWarmUp&, u32 pass,
                                            u32 index) -> const nDraw::Program* {
            return index < sPass[pass].size() ? &sPass[pass][index] : nullptr;
        };
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd};
        ASSERT_EQ(device()->createVertexDeclaration(elements, &mDeclaration), RES_OK);
        const u32 ps[] = {0xFFFF0300u, 0x0000FFFEu, 0x0000FFFFu};
        ASSERT_EQ(device()->createPixelShader(ps, sizeof(ps), &mPixelShader), RES_OK);
    }
    void TearDown() override {
        sRender::sWarmUpSource = mSaved;
        for (auto& pass : sPass) {
            for (nDraw::Program& p : pass)
                if (p.mpVertexShader != nullptr) p.mpVertexShader->release();
            pass.clear();
        }
        if (mDeclaration) mDeclaration->release();
        if (mPixelShader) mPixelShader->release();
        RenderFixture::TearDown();
    }
    // `num` programs, each with a vertex shader of its own; the program at
    // `incomplete` (if any) lacks its pixel shader.
    void fill(u32 pass, u32 num, u32 incomplete = ~0u) {
        const u32 vs[] = {0xFFFE0300u, 0x0000FFFEu, 0x0000FFFFu};
        for (u32 i = 0; i < num; ++i) {
            nDraw::Program& p = sPass[pass].emplace_back();
            ASSERT_EQ(device()->createVertexShader(vs, sizeof(vs), &p.mpVertexShader), RES_OK);
            p.mpDeclaration = mDeclaration;
            p.mpPixelShader = i == incomplete ? nullptr : mPixelShader;
        }
    }
    // One execution of an empty list; the vertex shaders drawn with, each
    // checked to have been drawn with its program's declaration and pixel
    // shader.
    std::vector<const void*> execute() {
        clearLog();
        sRender::Context context;
        mRender->beginDeviceContext(context);
        mRender->renderList(nullptr, 0, context);
        std::vector<const void*> drawn;
        u64 declaration = 0, vertex = 0, pixel = 0;
        for (const LogEntry& e : log()) {
            if (e.call == Call::SetVertexDeclaration) declaration = e.args[0];
            if (e.call == Call::SetVertexShader) vertex = e.args[0];
            if (e.call == Call::SetPixelShader) pixel = e.args[0];
            if (e.call != Call::DrawPrimitive) continue;
            EXPECT_EQ(e.args[0], u64(PT_TRIANGLELIST));
            EXPECT_EQ(e.args[1], 0u);
            EXPECT_EQ(e.args[2], 1u);
            EXPECT_EQ(declaration, u64(uintptr_t(mDeclaration)));
            EXPECT_EQ(pixel, u64(uintptr_t(mPixelShader)));
            drawn.push_back(reinterpret_cast<const void*>(uintptr_t(vertex)));
        }
        return drawn;
    }
    std::vector<const void*> shaders(u32 pass, u32 from, u32 to, u32 skip = ~0u) {
        std::vector<const void*> out;
        for (u32 i = from; i < to; ++i)
            if (i != skip) out.push_back(sPass[pass][i].mpVertexShader);
        return out;
    }
    static std::vector<const void*> join(std::vector<const void*> a, const std::vector<const void*>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    void start(bool full, bool fresh) {
        if (full) mRender->armShaderWarmUp();
        if (fresh) mRender->armPackageWarmUp();
        mRender->requestShaderWarmUp(0);
    }

    sRender::WarmUpSource mSaved;
    VertexDeclaration* mDeclaration = nullptr;
    PixelShader* mPixelShader = nullptr;
};

TEST_F(WarmUpDrawFixture, DrawsAtMostTwentyProgramsPerExecutionAndEndsThePasses) {
    fill(0, 45, 7);
    fill(1, 5);
    start(true, true);
    const sRender::ShaderWarmUp& w = mRender->getShaderWarmUp();

    // 20 positions per execution; the program without a pixel shader takes
    // its position but is not drawn.
    EXPECT_EQ(execute(), shaders(0, 0, 20, 7));
    EXPECT_EQ(w.mFirstPosition, 20u);
    EXPECT_EQ(execute(), shaders(0, 20, 40));
    EXPECT_TRUE(mRender->isShaderWarmUpBusy());
    // The full pass ends and the rest of the batch goes to the new programs.
    EXPECT_EQ(execute(), join(shaders(0, 40, 45), shaders(1, 0, 5)));
    EXPECT_FALSE(w.mFirstPending);
    EXPECT_FALSE(w.mSecondPending);
    EXPECT_FALSE(w.mActive);
    EXPECT_FALSE(mRender->isShaderWarmUpBusy());

    // Inactive: nothing is bound or drawn.
    execute();
    for (const LogEntry& e : log()) {
        EXPECT_NE(e.call, Call::DrawPrimitive);
        EXPECT_NE(e.call, Call::SetPixelShaderConstantF);
    }
}

TEST_F(WarmUpDrawFixture, SetUpBindsTheDummyTargetsAndBuffers) {
    fill(0, 1);
    start(true, false);
    execute();
    std::vector<u64> targets;
    u32 streams = 0, onesVertex = 0, onesPixel = 0;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetRenderTarget && e.args[0] == 0) targets.push_back(e.args[1]);
        if (e.call == Call::SetStreamSource && e.args[1] != 0 && e.args[3] == 64) ++streams;
        if (e.call == Call::SetVertexShaderConstantF && e.args[1] == 255) ++onesVertex;
        if (e.call == Call::SetPixelShaderConstantF && e.args[1] == 223) ++onesPixel;
    }
    std::vector<u64> dummies;
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_NE(mRender->getDummyTarget(i), nullptr);
        dummies.push_back(u64(uintptr_t(mRender->getDummyTarget(i))));
    }
    ASSERT_GE(targets.size(), 4u);
    EXPECT_EQ(std::vector<u64>(targets.begin(), targets.begin() + 4), dummies);
    EXPECT_EQ(streams, 4u);
    EXPECT_EQ(onesVertex, 1u);
    EXPECT_EQ(onesPixel, 1u);
}

TEST_F(WarmUpDrawFixture, TheTimeLimitCutsTheFullPassAndKeepsTheNewProgramsPass) {
    const struct {
        bool full, fresh;
        u64 seconds;
        bool drawsFull, drawsFresh, cutShort, active;
    } cases[] = {
        {true, true, 60, true, true, false, true},    // not over the limit yet
        {true, true, 61, false, true, true, false},   // full pass cut, new programs drawn
        {true, false, 61, false, false, true, false}, // full pass cut, nothing left
        {false, true, 61, false, false, false, false} // no full pass: everything ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.full << c.fresh << " " << c.seconds);
        fill(0, 30);
        fill(1, 3);
        mRender->mShaderWarmUp = {};
        start(c.full, c.fresh);
        const u64 now = plat::readHighResCounter();
        mRender->mShaderWarmUp.mStartTime = now - c.seconds * plat::kHighResFrequency;
        const std::vector<const void*> drawn = execute();
        std::vector<const void*> want;
        if (c.drawsFull) want = shaders(0, 0, 20);
        if (c.drawsFresh) want = join(want, shaders(1, 0, c.drawsFull ? 0 : 3));
        EXPECT_EQ(drawn, want);
        const sRender::ShaderWarmUp& w = mRender->getShaderWarmUp();
        EXPECT_EQ(w.mFirstCutShort, c.cutShort);
        EXPECT_EQ(w.mActive, c.active);
        if (c.cutShort && c.fresh) EXPECT_GE(w.mStartTime, now); // the clock restarted
        if (!c.full) EXPECT_FALSE(w.mSecondPending);
        for (auto& pass : sPass) {
            for (nDraw::Program& p : pass) p.mpVertexShader->release();
            pass.clear();
        }
    }
}

} // namespace
