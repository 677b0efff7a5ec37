#include "RenderTestKit.h"

#include "framework/ZtError.h"
#include "game/core/sVyrRender.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sApp.h"
#include "runtime/sBenchmark.h"
#include "runtime/sCamera.h"
#include "runtime/sUnit.h"

#include <cmath>
#include <cstring>

using namespace rendertest;

namespace {

using Fixture = RenderFixture;

// Render states the log holds, in call order, as {state, value}.
std::vector<std::pair<u32, u32>> renderStates(const std::vector<LogEntry>& log) {
    std::vector<std::pair<u32, u32>> out;
    for (const LogEntry& e : log)
        if (e.call == Call::SetRenderState) out.emplace_back(u32(e.args[0]), u32(e.args[1]));
    return out;
}

TEST_F(Fixture, ConstructionCreatesTheDeviceWindowedWithTheFixedParameters) {
    sRender* r = create();
    ASSERT_NE(r->getDevice(), nullptr);
    EXPECT_EQ(sRender::get(), r);
    EXPECT_EQ(cFrameMemory::get(), static_cast<cFrameMemory*>(r));
    const Caps& caps = mLayer.config().caps;
    EXPECT_EQ(r->getCapability().mPixelShaderVersion, caps.pixelShaderVersion & 0xFFFF);
    EXPECT_EQ(r->getCapability().mVertexShaderVersion, caps.vertexShaderVersion & 0xFFFF);
    EXPECT_STREQ(r->getCapability().mDescription, "Headless Graphics Adapter");
    EXPECT_EQ(r->getCapability().mTextureMemory, mLayer.config().availableTextureMemory);
    SwapChain* chain = nullptr;
    ASSERT_EQ(device()->getSwapChain(0, &chain), RES_OK);
    PresentParameters p;
    chain->getPresentParameters(&p);
    chain->release();
    // The window's client area.
    EXPECT_EQ(p.backBufferWidth, 320u);
    EXPECT_EQ(p.backBufferHeight, 180u);
    EXPECT_EQ(p.deviceWindow, sRender::sWindow);
    EXPECT_EQ(p.backBufferFormat, FMT_A8R8G8B8);
    EXPECT_EQ(p.backBufferCount, 1u);
    EXPECT_EQ(p.multiSampleType, MULTISAMPLE_NONE);
    EXPECT_TRUE(p.windowed);
    EXPECT_FALSE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.presentationInterval, u32(PRESENT_INTERVAL_IMMEDIATE)) << "flags bit 3 clear: interval 0";
    // Nothing is pending but the first device check.
    EXPECT_EQ(r->getDeviceState(), 0u);
}

TEST_F(Fixture, PresentIntervalFlagPresentsWithIntervalOne) {
    create(sRender::FLAG_NO_RENDER_THREAD | sRender::FLAG_PRESENT_INTERVAL);
    EXPECT_EQ(mRender->getPresentInterval(), 1u);
    SwapChain* chain = nullptr;
    ASSERT_EQ(device()->getSwapChain(0, &chain), RES_OK);
    PresentParameters p;
    chain->getPresentParameters(&p);
    chain->release();
    EXPECT_EQ(p.presentationInterval, u32(PRESENT_INTERVAL_ONE));
}

TEST_F(Fixture, DestructionReleasesEveryDeviceObject) {
    create();
    mRender->kick();
    mRender->move();
    mRender->present();
    mRender.reset();
    EXPECT_EQ(sRender::get(), nullptr);
    EXPECT_EQ(cFrameMemory::get(), nullptr);
    EXPECT_TRUE(mLayer.leakReport().empty());
}

// ---- fatal start-up paths

using FatalTest = RenderFixture;

TEST_F(FatalTest, NoGraphicsInterfaceEndsWithErr05) {
    mLayer.config().failCreateSystem = true;
    EXPECT_EXIT(
        {
            gZtErrorHandler.setFatalCallback([](const char* m, u32) { fprintf(stderr, "%s\n", m); }, 0);
            create();
        },
        ::testing::ExitedWithCode(1), "ERR05 : Failed to initialize DirectX9\\.");
}

TEST_F(FatalTest, OldShaderModelsEndWithErr06AndErr07) {
    auto run = [this] {
        gZtErrorHandler.setFatalCallback([](const char* m, u32) { fprintf(stderr, "%s\n", m); }, 0);
        create();
    };
    mLayer.config().caps.pixelShaderVersion = pixelShaderVersion(2, 0);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "ERR06 : Unsupported pixel shader version detected\\. 2\\.0");
    mLayer.config().caps.pixelShaderVersion = pixelShaderVersion(3, 0);
    mLayer.config().caps.vertexShaderVersion = vertexShaderVersion(2, 1);
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "ERR07 : Unsupported vertex shader version detected\\. 2\\.1");
}

TEST_F(FatalTest, NoVertexShadersCreatesTheDeviceWithSoftwareVertexProcessing) {
    mLayer.config().caps.vertexShaderVersion = 0;
    create();
    ASSERT_NE(mRender->getDevice(), nullptr);
}

TEST(sRenderCheck, ResultsEndTheProgramWithTheirMessages) {
    auto fatal = [](Result r, const char* text) {
        gZtErrorHandler.setFatalCallback([](const char* m, u32) { fprintf(stderr, "[%s]\n", m); }, 0);
        sRender::checkResult(r, text);
        fprintf(stderr, "[survived]\n");
        exit(3);
    };
    EXPECT_EXIT(fatal(RES_OK, "x"), ::testing::ExitedWithCode(3), "\\[survived\\]");
    EXPECT_EXIT(fatal(RES_FALSE, "x"), ::testing::ExitedWithCode(3), "\\[survived\\]");
    EXPECT_EXIT(fatal(Result(0x80001234u), "x"), ::testing::ExitedWithCode(3), "\\[survived\\]");
    EXPECT_EXIT(fatal(ERR_OUTOFMEMORY, "x"), ::testing::ExitedWithCode(1), "\\[ERR08 : Out of video memory\\.\\]");
    EXPECT_EXIT(fatal(ERR_OUTOFVIDEOMEMORY, "x"), ::testing::ExitedWithCode(1), "\\[ERR08 : Out of video memory\\.\\]");
    EXPECT_EXIT(fatal(ERR_INVALIDCALL, "x"), ::testing::ExitedWithCode(1), "\\[ERR09 : Unsupported function\\.\\]");
    EXPECT_EXIT(fatal(OK_NOAUTOGEN, "pd->Call()"), ::testing::ExitedWithCode(1), "\\[D3DOK_NOAUTOGEN : pd->Call\\(\\)\\]");
    EXPECT_EXIT(fatal(ERR_DEVICELOST, "t"), ::testing::ExitedWithCode(1), "\\[D3DERR_DEVICELOST : t\\]");
    EXPECT_EXIT(fatal(ERR_FAIL, "t"), ::testing::ExitedWithCode(1), "\\[E_FAIL : t\\]");
}

// ---- settings

TEST_F(Fixture, PresentIntervalAboveThreeStoresZeroAndMarksOnlyChanges) {
    create();
    mRender->setPresentInterval(2);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_PRESENT_INTERVAL);
    mRender->clearDeviceStateBits(~0u);
    mRender->setPresentInterval(7);
    EXPECT_EQ(mRender->getPresentInterval(), 0u);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_PRESENT_INTERVAL);
    mRender->clearDeviceStateBits(~0u);
    mRender->setPresentInterval(7);
    EXPECT_EQ(mRender->getDeviceState(), 0u) << "the stored value did not change";
}

TEST_F(Fixture, SceneAttributeChangeMarksTheScene) {
    create();
    mRender->setSceneAttribute(574);
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    mRender->setSceneAttribute(575);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_SCENE);
}

TEST_F(Fixture, HdrEmphasisLivesInThePrimaryScene) {
    create();
    ZtPropertyList list;
    mRender->registerProperties(&list);
    ZtProperty* emphasis = list.find("HDREmphasis");
    ASSERT_NE(emphasis, nullptr);
    EXPECT_EQ(emphasis->getType(), ZtProperty::TYPE_F32);
    // Without a scene there is nowhere to keep it.
    emphasis->setF32(2.5f);
    EXPECT_EQ(emphasis->getF32(), 0.f);
    nDraw::Scene scene;
    scene.mHDREmphasis = 0.75f;
    mRender->mpPrimaryScene = &scene;
    EXPECT_EQ(emphasis->getF32(), 0.75f);
    emphasis->setF32(1.5f);
    EXPECT_EQ(scene.mHDREmphasis, 1.5f);
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    mRender->mpPrimaryScene = nullptr;
}

TEST_F(Fixture, CacheEventsRequestAndEndTheFrameCapture) {
    create();
    ZtPropertyList list;
    mRender->registerProperties(&list);
    ZtProperty* begin = list.find("Begin Cache");
    ZtProperty* end = list.find("End Cache");
    ASSERT_NE(begin, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(begin->getType(), ZtProperty::TYPE_EVENT);
    EXPECT_EQ(end->getType(), ZtProperty::TYPE_EVENT);
    EXPECT_EQ(mRender->getFrameCacheState(), sRender::FRAME_CACHE_IDLE);
    begin->callEvent();
    begin->callEvent();
    EXPECT_EQ(mRender->getFrameCacheState(), sRender::FRAME_CACHE_REQUESTED);
    end->callEvent();
    EXPECT_EQ(mRender->getFrameCacheState(), sRender::FRAME_CACHE_IDLE);
}

std::vector<std::string> labels(const sRender* r) {
    std::vector<std::string> out;
    for (u32 i = 0; i < r->getAntiAliasChoiceNum(); ++i) out.push_back(r->getAntiAliasChoices()[i].mpLabel);
    EXPECT_EQ(r->getAntiAliasChoices()[r->getAntiAliasChoiceNum()].mpLabel, nullptr);
    return out;
}

void supportSamples(HeadlessConfig& c, Format f, MultisampleType t, u32 quality) {
    for (bool windowed : {false, true}) {
        c.setMultisample(f, windowed, t, quality);
        c.setMultisample(FMT_D24S8, windowed, t, quality);
    }
}

TEST_F(Fixture, AntiAliasTableFollowsTheTargetFormatOfTheHdrMode) {
    HeadlessConfig& c = mLayer.config();
    c.multisamples.clear();
    supportSamples(c, FMT_A8R8G8B8, MULTISAMPLE_2_SAMPLES, 1);
    supportSamples(c, FMT_A16B16G16R16F, MULTISAMPLE_2_SAMPLES, 1);
    supportSamples(c, FMT_A16B16G16R16F, MULTISAMPLE_4_SAMPLES, 1);
    supportSamples(c, FMT_A16B16G16R16F, MULTISAMPLE_8_SAMPLES, 1);
    create(); // HDR mode 2: the float format when it blends
    ASSERT_NE(mRender->getCapability().mBlendableTargets & 2, 0u);
    EXPECT_EQ(labels(mRender.get()), (std::vector<std::string>{"NONE", "MSAA2X", "MSAA4X", "MSAA8X"}));
    EXPECT_TRUE(mRender->setAntiAlias(3));
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_ANTI_ALIAS);

    mRender->clearDeviceStateBits(~0u);
    mRender->setHDRMode(0);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_SCENE);
    EXPECT_EQ(labels(mRender.get()), (std::vector<std::string>{"NONE", "MSAA2X"}));
    mRender->clearDeviceStateBits(~0u);
    EXPECT_FALSE(mRender->setAntiAlias(3)) << "absent from the rebuilt table";
    EXPECT_EQ(mRender->getAntiAlias(), 3u) << "unchanged";
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    mRender->setHDRMode(0);
    EXPECT_EQ(mRender->getDeviceState(), 0u) << "the same mode does nothing";
}

TEST_F(Fixture, CoverageSamplingListsTwoMultisampleModesButNeverEight) {
    HeadlessConfig& c = mLayer.config();
    c.vendorId = 0x10DE;
    c.multisamples.clear();
    supportSamples(c, FMT_A8R8G8B8, MULTISAMPLE_2_SAMPLES, 1);
    supportSamples(c, FMT_A8R8G8B8, MULTISAMPLE_4_SAMPLES, 5);
    supportSamples(c, FMT_A8R8G8B8, MULTISAMPLE_8_SAMPLES, 3);
    c.setFormatSupport(RTYPE_TEXTURE, FMT_A16B16G16R16F, 0); // no float targets: HDR 2 falls back
    c.setFormatSupport(RTYPE_SURFACE, FMT_A16B16G16R16F, 0);
    create();
    EXPECT_EQ(labels(mRender.get()),
              (std::vector<std::string>{"NONE", "MSAA2X", "MSAA4X", "CSAA8X", "CSAA8XQ", "CSAA16X", "CSAA16XQ"}));
}

// ---- gamma, multi-GPU, display modes

TEST_F(Fixture, GammaRampOfExponentOneAndOfTheGammaSetting) {
    create();
    mRender->applyGammaRamp(1.f);
    GammaRamp ramp;
    device()->getGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[0], 0);
    EXPECT_EQ(ramp.red[1], 255);
    EXPECT_EQ(ramp.red[128], 32767);
    EXPECT_EQ(ramp.red[255], 65279);
    EXPECT_EQ(ramp.green[128], 32767);
    EXPECT_EQ(ramp.blue[255], 65279);

    // The kick applies 1 / Gamma once after a change.
    mRender->setGamma(2.f);
    mRender->kick();
    device()->getGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[128], 46340);
    EXPECT_LT(ramp.red[255], 65535);
    mRender->move();
    mRender->present();
    clearLog();
    mRender->kick();
    EXPECT_EQ(mLayer.callCount(device(), Call::SetGammaRamp), 0u) << "no new ramp without a change";
}

TEST_F(Fixture, SliStateComesFromTheDriverQuery) {
    HeadlessConfig& c = mLayer.config();
    c.nvAvailable = true;
    c.nvState.afrGroupCount = 2;
    c.nvState.nextAfrIndex = 1;
    create();
    EXPECT_TRUE(mRender->isMultiGpuActive());
    EXPECT_EQ(mRender->getGroupIndex(), 1u);
    c.nvState.nextAfrIndex = 40;
    mRender->updateSLIState();
    EXPECT_EQ(mRender->getGroupIndex(), 15u) << "at most 15";
    c.nvState.afrGroupCount = 1;
    mRender->updateSLIState();
    EXPECT_FALSE(mRender->isMultiGpuActive());
    EXPECT_EQ(mRender->getGroupIndex(), 0u);
}

TEST_F(Fixture, AtiGroupCountIsClampedAndTheKickAdvancesTheIndex) {
    mLayer.config().atiGroupCount = 20;
    create();
    EXPECT_EQ(mRender->getGroupCount(), 16u);
    mRender.reset();
    mLayer.config().atiGroupCount = 3;
    create();
    EXPECT_EQ(mRender->getGroupCount(), 3u);
    std::vector<u32> seen;
    for (int i = 0; i < 4; ++i) {
        mRender->kick();
        seen.push_back(mRender->getGroupIndex());
        mRender->move();
        mRender->present();
    }
    EXPECT_EQ(seen, (std::vector<u32>{1, 2, 0, 1}));
    mRender.reset();
    mLayer.config().atiLibraryPresent = false;
    create();
    EXPECT_EQ(mRender->getGroupCount(), 1u);
}

sRender::DisplayMode mode(u32 w, u32 h, f32 hz) {
    sRender::DisplayMode m = {};
    snprintf(m.mName, sizeof(m.mName), "%ux%u", w, h);
    snprintf(m.mRefreshName, sizeof(m.mRefreshName), "%.2fHz", double(hz));
    m.mWidth = w;
    m.mHeight = h;
    m.mRefreshRate = hz;
    return m;
}

TEST_F(Fixture, DisplayModeLookupPrefersTheSizeThenTheNearestMode) {
    create();
    mRender->setDisplayModes(nullptr, 0);
    EXPECT_EQ(mRender->findDisplayMode(1920, 1080), nullptr) << "empty table";
    const sRender::DisplayMode modes[] = {mode(1920, 1200, 59.94f), mode(1920, 1080, 60.f), mode(1280, 720, 59.94f)};
    mRender->setDisplayModes(modes, 3);
    mRender->setRefreshRate(59.94f);
    const sRender::DisplayMode* m = mRender->findDisplayMode(1920, 1080);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mWidth, 1920u);
    EXPECT_EQ(m->mHeight, 1080u) << "cost 0 beats 14,400 x 256";
    m = mRender->findDisplayMode(1280, 720);
    EXPECT_EQ(m, &mRender->findDisplayMode(1280, 720)[0]);
    EXPECT_EQ(m->mRefreshRate, 59.94f);
    // The refresh part of the cost is rounded: 4 x 0.44^2 and 4 x 0.36^2
    // round to 1, 4 x 0.06^2 to 0. Truncated, all three would cost 0 and the
    // first would win.
    const sRender::DisplayMode tie[] = {mode(800, 600, 59.5f), mode(800, 600, 60.3f), mode(800, 600, 60.f)};
    mRender->setDisplayModes(tie, 3);
    m = mRender->findDisplayMode(800, 600);
    EXPECT_EQ(m->mRefreshRate, 60.f) << "4 x 0.06^2 rounds to 0";
    // 4,096 columns away the cost is 2^24 x 256 = 2^32: it must not wrap to 0.
    const sRender::DisplayMode far[] = {mode(1920 + 4096, 1080, 59.94f), mode(1920, 1200, 59.94f)};
    mRender->setDisplayModes(far, 2);
    m = mRender->findDisplayMode(1920, 1080);
    EXPECT_EQ(m->mHeight, 1200u) << "the nearer size wins";
}

// ---- state application

struct StateFixture : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        create();
        mRender->beginDeviceContext(mContext);
        clearLog();
    }
    sRender::Context mContext;
};

TEST_F(StateFixture, BlendStateInFullThenOnlyTheDifferences) {
    nDraw::BlendState* a = new nDraw::BlendState();
    nDraw::BlendState* b = new nDraw::BlendState();
    // Source alpha over inverse source alpha, add, all channels.
    a->mPacked[0] = 1 | (5u << 1) | (6u << 6) | (1u << 11) | (2u << 14) | (1u << 19) | (1u << 24) | (15u << 27);
    a->mPacked[1] = 15 | (15 << 4) | (15 << 8);
    b->mPacked[0] = a->mPacked[0];
    b->mPacked[1] = a->mPacked[1];
    b->mPacked[0] = (b->mPacked[0] & ~(31u << 6)) | (2u << 6); // destination ONE
    sRender::applyBlendState(mContext, a, nullptr);
    EXPECT_EQ(renderStates(log()), (std::vector<std::pair<u32, u32>>{
                                       {RS_ALPHABLENDENABLE, 1}, {RS_SRCBLEND, 5}, {RS_DESTBLEND, 6},
                                       {RS_BLENDOP, 1}, {RS_SRCBLENDALPHA, 2}, {RS_DESTBLENDALPHA, 1},
                                       {RS_BLENDOPALPHA, 1}, {RS_COLORWRITEENABLE, 15},
                                       {RS_COLORWRITEENABLE1, 15}, {RS_COLORWRITEENABLE2, 15},
                                       {RS_COLORWRITEENABLE3, 15}}));
    clearLog();
    sRender::applyBlendState(mContext, b, a);
    EXPECT_EQ(renderStates(log()), (std::vector<std::pair<u32, u32>>{{RS_DESTBLEND, 2}}));
    a->release();
    b->release();
}

TEST_F(StateFixture, DepthStencilEnablesStencilOnlyWithTheDepthTest) {
    nDraw::DepthStencilState* s = new nDraw::DepthStencilState();
    nDraw::DepthStencilState* t = new nDraw::DepthStencilState();
    s->mPacked[0] = 0x40 | (4u << 2); // stencil bit without depth test, LESSEQUAL
    s->mPacked[1] = 0;
    t->mPacked[0] = 0x41 | (4u << 2);
    t->mPacked[1] = 0;
    sRender::applyDepthStencilState(mContext, s, nullptr);
    auto states = renderStates(log());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), (std::pair<u32, u32>{RS_STENCILENABLE, 0}));
    EXPECT_EQ(states.front(), (std::pair<u32, u32>{RS_ZENABLE, 0}));
    EXPECT_EQ(states.size(), 15u);
    clearLog();
    sRender::applyDepthStencilState(mContext, t, s);
    EXPECT_EQ(renderStates(log()),
              (std::vector<std::pair<u32, u32>>{{RS_ZENABLE, 1}, {RS_STENCILENABLE, 1}}));
    s->release();
    t->release();
}

TEST_F(StateFixture, SamplerAndRasterizerWords) {
    nDraw::SamplerState* s = new nDraw::SamplerState();
    s->mPacked[0] = TADDRESS_CLAMP | (TADDRESS_WRAP << 3) | (TADDRESS_MIRROR << 6) | (2u << 9) | (2u << 13) |
                    (1u << 17) | (4u << 21) | (3u << 26);
    s->mPacked[1] = 0xFF102030u;
    f32 bias = -0.5f;
    std::memcpy(&s->mPacked[2], &bias, 4);
    sRender::applySamplerState(mContext, 3, s, nullptr);
    std::vector<std::array<u64, 3>> got;
    for (const LogEntry& e : log())
        if (e.call == Call::SetSamplerState) got.push_back({e.args[0], e.args[1], e.args[2]});
    const std::vector<std::array<u64, 3>> want = {
        {3, SAMP_ADDRESSU, TADDRESS_CLAMP}, {3, SAMP_ADDRESSV, TADDRESS_WRAP}, {3, SAMP_ADDRESSW, TADDRESS_MIRROR},
        {3, SAMP_MAGFILTER, 2},  {3, SAMP_MINFILTER, 2}, {3, SAMP_MIPFILTER, 1}, {3, SAMP_MAXANISOTROPY, 4},
        {3, SAMP_MAXMIPLEVEL, 3}, {3, SAMP_BORDERCOLOR, 0xFF102030u}, {3, SAMP_MIPMAPLODBIAS, 0xBF000000u}};
    EXPECT_EQ(got, want);
    s->release();

    clearLog();
    const u32 normal[3] = {FILL_SOLID | (CULL_CCW << 8) | (1u << 16) | (1u << 17), 0, 0};
    const u32 mirrored[3] = {FILL_SOLID | (CULL_CW << 8) | (1u << 16) | (1u << 17), 0, 0};
    sRender::applyRasterizerState(mContext, mirrored, normal);
    EXPECT_EQ(renderStates(log()), (std::vector<std::pair<u32, u32>>{{RS_CULLMODE, CULL_CW}}));
}

TEST_F(StateFixture, TargetSetClampsTheViewportAndClipsTheScissor) {
    Surface* colour = nullptr;
    ASSERT_EQ(device()->createRenderTarget(64, 32, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, false, &colour), RES_OK);
    clearLog();
    nDraw::RenderTargetView view;
    view.mpHandle = colour;
    nDraw::TargetBlock block = {};
    block.mpTarget[0] = &view;
    block.mFlags = 1;
    block.mSize = 64 | (32u << 16);
    const s32 vp[4] = {-5, 4, 80, 20};
    const s32 sc[4] = {10, -3, 100, 30};
    std::memcpy(block.mViewport, vp, sizeof(vp));
    std::memcpy(block.mScissor, sc, sizeof(sc));
    const s32 half[4] = {0, 0, 32, 16};
    std::memcpy(block.mHalfViewport, half, sizeof(half));
    std::memcpy(block.mHalfScissor, half, sizeof(half));
    mRender->applyTargetSet(mContext, &block);
    auto entries = log();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].call, Call::SetRenderTarget);
    EXPECT_EQ(entries[1].call, Call::SetViewport);
    EXPECT_EQ((std::array<u64, 4>{entries[1].args[0], entries[1].args[1], entries[1].args[2], entries[1].args[3]}),
              (std::array<u64, 4>{0, 4, 64, 16}));
    EXPECT_EQ(entries[2].call, Call::SetScissorRect);
    EXPECT_EQ((std::array<s64, 4>{s64(entries[2].args[0]), s64(entries[2].args[1]), s64(entries[2].args[2]),
                                  s64(entries[2].args[3])}),
              (std::array<s64, 4>{10, 4, 64, 20}));
    clearLog();
    mRender->applyTargetSet(mContext, &block);
    EXPECT_TRUE(log().empty()) << "the same set again sends nothing";

    // The half-size rectangles of another block with the same target:
    // no target call, a new viewport and scissor.
    nDraw::TargetBlock halfBlock = block;
    halfBlock.mFlags |= 0x200;
    mRender->applyTargetSet(mContext, &halfBlock);
    entries = log();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].call, Call::SetViewport);
    EXPECT_EQ(entries[0].args[2], 32u);
    // Inverted rectangles become 0..0.
    clearLog();
    nDraw::TargetBlock inverted = block;
    const s32 inv[4] = {50, 30, 10, 2};
    std::memcpy(inverted.mViewport, inv, sizeof(inv));
    mRender->applyTargetSet(mContext, &inverted);
    entries = log();
    ASSERT_GE(entries.size(), 1u);
    EXPECT_EQ((std::array<u64, 4>{entries[0].args[0], entries[0].args[1], entries[0].args[2], entries[0].args[3]}),
              (std::array<u64, 4>{0, 0, 0, 0}));
    mRender->resetDeviceBindings(mContext);
    device()->setRenderTarget(0, nullptr);
    colour->release();
}

// ---- the game's render system

TEST_F(Fixture, GameRenderSystemPresets) {
    installObjectLink();
    std::unique_ptr<sVyrRender> r(new sVyrRender());
    // 16926 already holds bit 0x4000: the setter sees no change.
    EXPECT_EQ(r->getSceneAttribute(), 16926u);
    // Only what creation leaves for the first device check is pending.
    EXPECT_EQ(r->getDeviceState(), sRender::STATE_RESIZE | sRender::STATE_LOST);
    EXPECT_EQ(r->AltAntiAlias, 3u);
    EXPECT_TRUE(r->mDeferredLightingHybridLighting);
    EXPECT_TRUE(r->mDeferredLightingForcedForwardRendering);
    EXPECT_FALSE(r->mDeferredLightingNormalFromGBuffer);
    EXPECT_TRUE(r->mDeferredLightingFastShiness);
    EXPECT_EQ(r->getHDRMode(), 1u);
    EXPECT_EQ(r->getDrawBufferSize(), 6u << 20) << "12 MiB in two frame buffers";
    EXPECT_EQ(r->getTempVertexBufSize(), 2u << 20);
    EXPECT_EQ(r->getTempIndexBufSize(), 262144u);
}

} // namespace

namespace {

TEST_F(Fixture, TheRuntimeHooksReachTheRenderSystemWhileItExists) {
    create();
    ASSERT_NE(sApp::sLink.getPresentation, nullptr);
    plat::Rect rect;
    u32 w = 0, h = 0;
    EXPECT_TRUE(sApp::sLink.getPresentation(rect, w, h));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 180u);
    EXPECT_EQ(rect.right, 320);
    EXPECT_FALSE(sApp::sLink.isFullScreen());
    const u64 presents = mLayer.presentCount(sRender::sWindow);
    sApp::sLink.present();
    EXPECT_EQ(mLayer.presentCount(sRender::sWindow), presents + 1);

    sCamera::sRenderLink.getBackBufferSize(&w, &h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(sCamera::sRenderLink.getPixelAspect(), 1.f);
    cDraw& list = mRender->getDraw();
    sCamera::sRenderLink.setSortWord(&list, 0x1234);
    EXPECT_EQ(sCamera::sRenderLink.getSortWord(&list), 0x1234u);

    sBenchmark::sRenderLink.setGpuWait(false);
    mRender->kick();
    mRender->move();
    clearLog();
    mRender->present();
    EXPECT_EQ(mLayer.callCount(device(), Call::CreateQuery), 0u) << "no wait for the GPU while measuring";
    sBenchmark::sRenderLink.setGpuWait(true);
    mRender->kick();
    mRender->move();
    mRender->present();
    EXPECT_EQ(mLayer.callCount(device(), Call::CreateQuery), 1u);

    // The unit manager reads the group's draw mask and the camera's view.
    ASSERT_NE(sUnit::sRenderLink.readDrawFilter, nullptr);
    list.begin(nullptr, 0);
    list.beginGroup(0x24, "Probe");
    sUnit::DrawFilter filter;
    filter.filterMask = 7;
    sUnit::sRenderLink.readDrawFilter(&list, &filter);
    EXPECT_EQ(filter.drawModeMask, 0x24u);
    EXPECT_EQ(filter.filterMask, 0u);
    EXPECT_EQ(filter.viewNo, sCamera::getCurrentViewNo());
    list.endGroup();

    mRender.reset();
    EXPECT_EQ(sApp::sLink.getPresentation, nullptr);
    EXPECT_EQ(sCamera::sRenderLink.getBackBufferSize, nullptr);
    EXPECT_EQ(sBenchmark::sRenderLink.setGpuWait, nullptr);
    EXPECT_EQ(sUnit::sRenderLink.fork, nullptr);
    EXPECT_EQ(sUnit::sRenderLink.readDrawFilter, nullptr);
    // Lists made while the render system lived can still be freed.
    EXPECT_NE(sUnit::sRenderLink.deleteDrawList, nullptr);
}

} // namespace
