// Device creation, display modes, display changes and the device check on
// the headless device: the mode and option tables, the aspect fit, the
// resets the check makes (read from the device's call log), the window
// moves, the lost paths and the fallback to windowed mode.

#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "platform/PlatSystem.h"
#include "framework/ZtMatrix.h"
#include "framework/geometry/ZtRect.h"
#include "runtime/sApp.h"
#include "runtime/sCamera.h"
#include "tests/render/device/RenderTestKit.h"

#include <cstring>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

class DeviceCheckFixture : public RenderFixture {
protected:
    // A render system with the served draw objects and the first check's
    // changes pending.
    sRender* createPending() { return create(sRender::FLAG_NO_RENDER_THREAD, false, true); }
    std::vector<LogEntry> resets() { return mLayer.logEntries(device()).empty() ? std::vector<LogEntry>{} : find(Call::Reset); }
    std::vector<LogEntry> find(Call call) {
        std::vector<LogEntry> out;
        for (const LogEntry& e : log())
            if (e.call == call) out.push_back(e);
        return out;
    }
    plat::Rect windowRect() {
        plat::Rect r;
        plat::getWindowRect(sRender::sWindow, r);
        return r;
    }
};

TEST_F(DeviceCheckFixture, TheFirstCheckResetsOnceAndBuildsThePrimaryScene) {
    createPending();
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_RESIZE | sRender::STATE_LOST);
    EXPECT_EQ(mRender->mpPrimaryScene, nullptr);
    clearLog();
    mRender->checkDevice();
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    const auto r = find(Call::Reset);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args[0], 320u);
    EXPECT_EQ(r[0].args[1], 180u);
    EXPECT_EQ(r[0].args[2], 1u) << "windowed";
    const sRender::Display& d = mRender->getDisplay(0);
    ASSERT_NE(d.mpBackBuffer, nullptr);
    EXPECT_EQ(d.mpBackBuffer->getWidth(), 320u);
    ASSERT_NE(mRender->mpPrimaryScene, nullptr);
    EXPECT_NE(mRender->mpPrimaryScene->mOption & nDraw::Scene::OPTION_SCREEN, 0u);
    ASSERT_NE(mRender->mpPrimaryScene->mpRTMainTarget, nullptr);
    EXPECT_EQ(mRender->mpPrimaryScene->mpRTMainTarget->getWidth(), 320u);
    EXPECT_EQ(mRender->mpPrimaryScene->mClearColor, 0xFF404040u);
    ASSERT_NE(mRender->mpFrameCacheBuffer, nullptr);
    EXPECT_EQ(mRender->mpFrameCacheBuffer->getFormat(), 39u);
    EXPECT_EQ(mRender->mPresentRect[2], 320);
    // Frames run again.
    mRender->kick();
    mRender->move();
    mRender->present();
    EXPECT_EQ(mRender->getPresentedFrameNum(), 1u);
    // A check with nothing pending does nothing.
    clearLog();
    mRender->checkDevice();
    EXPECT_TRUE(find(Call::Reset).empty());
}

TEST_F(DeviceCheckFixture, ModesAreFilteredSortedAndLabelled) {
    createPending();
    struct Mode {
        u32 w, h;
        f32 rate;
        u8 resolution, refresh;
    };
    // The headless adapter lists 1366 x 768 (dropped: not a multiple of 8)
    // and two rates for 1024 x 768 and 1920 x 1080.
    const Mode want[] = {{640, 480, 60, 0, 0},   {800, 600, 60, 1, 0},   {1024, 768, 60, 2, 0},
                         {1024, 768, 75, 2, 1},  {1280, 720, 60, 3, 0},  {1280, 1024, 60, 4, 0},
                         {1360, 768, 60, 5, 0},  {1920, 1080, 50, 6, 2}, {1920, 1080, 60, 6, 0}};
    ASSERT_EQ(mRender->getDisplayModeNum(), std::size(want));
    for (u32 i = 0; i < std::size(want); ++i) {
        const sRender::DisplayMode* m = mRender->getDisplayMode(i);
        EXPECT_EQ(m->mWidth, want[i].w) << i;
        EXPECT_EQ(m->mHeight, want[i].h) << i;
        EXPECT_EQ(m->mRefreshRate, want[i].rate) << i;
        EXPECT_EQ(mRender->getModeOption(i, 0), want[i].resolution) << i;
        EXPECT_EQ(mRender->getModeOption(i, 1), want[i].refresh) << i;
    }
    EXPECT_EQ(mRender->getResolutionChoiceNum(), 7u);
    EXPECT_STREQ(mRender->getResolutionChoices()[5].mpLabel, "1360x768");
    EXPECT_EQ(mRender->getResolutionChoices()[7].mpLabel, nullptr);
    EXPECT_EQ(mRender->getRefreshChoiceNum(), 3u);
    EXPECT_STREQ(mRender->getRefreshChoices()[1].mpLabel, "75.00Hz");
    EXPECT_EQ(mRender->getModeOption(200, 0), sRender::NO_OPTION);
}

TEST_F(DeviceCheckFixture, TheAspectFitsTheScreenIntoTheBackBuffer) {
    createPending();
    struct Case {
        u32 aspect, bw, bh, sw, sh;
    };
    const Case cases[] = {{2, 1280, 1024, 1280, 720},
                          {1, 1920, 1080, 1440, 1080},
                          {0, 800, 600, 800, 600},
                          {3, 1280, 720, 1152, 720}};
    for (const Case& c : cases) {
        mRender->Aspect = c.aspect;
        mRender->clearDeviceStateBits(~0u);
        const u32 size[2] = {c.bw, c.bh};
        mRender->requestDisplayChange(false, size, false);
        EXPECT_EQ(mRender->mBackBufferSize[0], c.bw);
        EXPECT_EQ(mRender->mScreenSize[0], c.sw) << c.aspect;
        EXPECT_EQ(mRender->mScreenSize[1], c.sh) << c.aspect;
        EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_RESIZE) << "still windowed: no mode toggle";
    }
}

TEST_F(DeviceCheckFixture, AnIntervalChangeResetsOnceAndMovesNoWindow) {
    createPending();
    mRender->checkDevice();
    // A window fit would restyle and move the window.
    plat::setWindowPosition(sRender::sWindow, 77, 33);
    plat::setWindowStyle(sRender::sWindow, 0x00C00000);
    const plat::Rect before = windowRect();
    clearLog();
    mRender->setPresentInterval(1);
    mRender->checkDevice();
    mRender->checkDevice();
    EXPECT_EQ(find(Call::Reset).size(), 1u);
    SwapChain* chain = nullptr;
    ASSERT_EQ(device()->getSwapChain(0, &chain), RES_OK);
    PresentParameters p;
    chain->getPresentParameters(&p);
    chain->release();
    EXPECT_EQ(p.presentationInterval, u32(PRESENT_INTERVAL_ONE));
    const plat::Rect after = windowRect();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_EQ(plat::getWindowStyle(sRender::sWindow), 0x00C00000u) << "no window fit";
}

TEST_F(DeviceCheckFixture, EachCheckRebuildsTheSecondDisplaysSwapChain) {
    sRender::sSubWindow = plat::createWindow(u"RenderTestWindow", u"Sub", 0, 400, 0, 320, 180, plat::kNoWindow);
    ASSERT_NE(sRender::sSubWindow, plat::kNoWindow);
    createPending();
    sRender::sSubWindow = plat::kNoWindow;
    ASSERT_EQ(mRender->getDisplayNum(), 2u);
    for (u32 round = 0; round < 2; ++round) {
        clearLog();
        if (round == 1) mRender->setPresentInterval(1);
        mRender->checkDevice();
        std::vector<Call> order;
        for (const LogEntry& e : log())
            if (e.call == Call::Reset || e.call == Call::CreateAdditionalSwapChain) order.push_back(e.call);
        EXPECT_EQ(order, (std::vector<Call>{Call::Reset, Call::CreateAdditionalSwapChain})) << round;
        const sRender::Display& second = mRender->getDisplay(1);
        ASSERT_NE(second.mpSwapChain, nullptr);
        ASSERT_NE(second.mpBackBuffer, nullptr);
        EXPECT_EQ(second.mpBackBuffer->getWidth(), 320u);
    }
    mRender.reset();
    EXPECT_TRUE(mLayer.leakReport().empty());
}

TEST_F(DeviceCheckFixture, RegisteredBuffersAreReleasedAndRestoredOnce) {
    createPending();
    mRender->checkDevice();
    auto* target = new nDraw::Texture(24, 8, 1, 1, 39, nDraw::Buffer::USAGE_RENDER_TARGET, 0, nullptr, nullptr, 0);
    ASSERT_NE(target->mpHandle, nullptr);
    mRender->setPresentInterval(1);
    clearLog();
    mRender->checkDevice();
    u32 made = 0;
    for (const LogEntry& e : log())
        if (e.call == Call::CreateTexture && e.args[0] == 24 && e.args[1] == 8) ++made;
    EXPECT_EQ(made, 1u) << "restored once";
    EXPECT_NE(target->mpHandle, nullptr);
    // The reset succeeded: no default-pool object was alive at it.
    const auto r = find(Call::Reset);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].result, RES_OK);
    target->release();
}

TEST_F(DeviceCheckFixture, GoingFullScreenAndBackRestoresTheWindow) {
    createPending();
    mRender->checkDevice();
    plat::setWindowPosition(sRender::sWindow, 100, 50);
    const plat::Rect saved = windowRect();
    const u32 full[2] = {1280, 720};
    mRender->requestDisplayChange(true, full, false);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_FULL_SCREEN | sRender::STATE_RESIZE);
    clearLog();
    mRender->checkDevice();
    auto r = find(Call::Reset);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args[2], 0u) << "full screen";
    EXPECT_EQ(r[0].args[0], 1280u);
    EXPECT_TRUE(mRender->isFullScreen());
    EXPECT_EQ(plat::getWindowStyle(sRender::sWindow), 0x80880000u);
    plat::Rect rect = windowRect();
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right - rect.left, plat::getSystemMetrics(plat::SM_CXSCREEN));

    const u32 small[2] = {320, 180};
    mRender->requestDisplayChange(false, small, false);
    clearLog();
    mRender->checkDevice();
    r = find(Call::Reset);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args[2], 1u);
    EXPECT_FALSE(mRender->isFullScreen());
    rect = windowRect();
    EXPECT_EQ(rect.left, saved.left);
    EXPECT_EQ(rect.top, saved.top);
    plat::Rect client;
    plat::getClientRect(sRender::sWindow, client);
    EXPECT_EQ(client.right - client.left, 320);
    EXPECT_EQ(client.bottom - client.top, 180);
    EXPECT_EQ(plat::getWindowStyle(sRender::sWindow), sApp::WINDOW_STYLE);
}

TEST_F(DeviceCheckFixture, ALostDeviceIsResetOnlyOnceItCanBe) {
    createPending();
    mRender->checkDevice();
    mLayer.loseDevice(device());
    mRender->present();
    EXPECT_NE(mRender->getDeviceState() & sRender::STATE_LOST, 0u);
    clearLog();
    mRender->checkDevice();
    mRender->checkDevice();
    EXPECT_TRUE(find(Call::Reset).empty());
    EXPECT_NE(mRender->mpPrimaryScene, nullptr) << "nothing released while lost";
    mLayer.makeDeviceResettable(device());
    mRender->checkDevice();
    EXPECT_EQ(find(Call::Reset).size(), 1u);
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    mRender.reset();
    EXPECT_TRUE(mLayer.leakReport().empty());
}

TEST_F(DeviceCheckFixture, ALossDuringTheResetKeepsTheChangesAndReleasesOnce) {
    createPending();
    mRender->checkDevice();
    mRender->setPresentInterval(1);
    mLayer.config().failResets = {ERR_DEVICELOST};
    mRender->checkDevice();
    EXPECT_TRUE(mRender->isResourcesReleased());
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_PRESENT_INTERVAL);
    EXPECT_EQ(mRender->mpPrimaryScene, nullptr);
    ASSERT_NE(sApp::sLink.canDraw, nullptr);
    EXPECT_FALSE(sApp::sLink.canDraw()) << "no frame runs meanwhile";
    // Still lost: the check returns at once.
    clearLog();
    mRender->checkDevice();
    EXPECT_TRUE(find(Call::Reset).empty());
    // Resettable: one reset, and the release step is not run again (it
    // presents the back buffers).
    mLayer.makeDeviceResettable(device());
    clearLog();
    mRender->checkDevice();
    EXPECT_EQ(find(Call::Reset).size(), 1u);
    EXPECT_TRUE(find(Call::Present).empty());
    EXPECT_FALSE(mRender->isResourcesReleased());
    EXPECT_TRUE(sApp::sLink.canDraw());
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    EXPECT_NE(mRender->mpPrimaryScene, nullptr);
    mRender.reset();
    EXPECT_TRUE(mLayer.leakReport().empty());
}

TEST_F(DeviceCheckFixture, AFailedFullScreenResetFallsBackToWindowed) {
    createPending();
    mRender->checkDevice();
    const u32 full[2] = {1280, 720};
    // Any other failure: full screen is given up for a plain windowed reset.
    mRender->requestDisplayChange(true, full, false);
    mLayer.config().failResets = {ERR_DRIVERINTERNALERROR};
    clearLog();
    mRender->checkDevice();
    auto r = find(Call::Reset);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].args[2], 1u);
    EXPECT_FALSE(mRender->isFullScreen());
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    // A loss during the fallback takes the lost path, not the result check.
    mRender->requestDisplayChange(true, full, false);
    mLayer.config().failResets = {ERR_DRIVERINTERNALERROR, ERR_DEVICELOST};
    mRender->checkDevice();
    EXPECT_TRUE(mRender->isResourcesReleased());
    EXPECT_NE(mRender->getDeviceState(), 0u);
    mLayer.makeDeviceResettable(device());
    mRender->checkDevice();
    EXPECT_EQ(mRender->getDeviceState(), 0u);
}

TEST_F(DeviceCheckFixture, AFailingFallbackEndsTheProgram) {
    auto run = [this] {
        gZtErrorHandler.setFatalCallback([](const char* m, u32) { fprintf(stderr, "[%s]\n", m); }, 0);
        createPending();
        mRender->checkDevice();
        const u32 full[2] = {1280, 720};
        mRender->requestDisplayChange(true, full, false);
        mLayer.config().failResets = {ERR_DRIVERINTERNALERROR, ERR_DRIVERINTERNALERROR};
        mRender->checkDevice();
        fprintf(stderr, "[survived]\n");
        exit(3);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "\\[D3DERR_DRIVERINTERNALERROR : getDevice\\(\\)->Reset\\(&d3dppm\\)\\]");
}

TEST_F(DeviceCheckFixture, TheApplicationsLeaveRequestEndsFullScreen) {
    createPending();
    mRender->checkDevice();
    const u32 full[2] = {1280, 720};
    mRender->requestDisplayChange(true, full, false);
    mRender->checkDevice();
    ASSERT_TRUE(mRender->isFullScreen());
    ASSERT_NE(sApp::sLink.requestDeviceChange, nullptr);
    sApp::sLink.requestDeviceChange(sApp::DEVICE_CHANGE_LEAVE_FULL_SCREEN);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_LEAVE_FULL_SCREEN);
    clearLog();
    sApp::sLink.applyDeviceChanges();
    const auto r = find(Call::Reset);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].args[2], 1u);
    EXPECT_FALSE(mRender->isFullScreen());
    EXPECT_EQ(plat::getWindowStyle(sRender::sWindow), sApp::WINDOW_STYLE);
}

TEST_F(DeviceCheckFixture, OptionSettersRequestChanges) {
    createPending();
    mRender->checkDevice();
    // Resolution by option index; an index outside the table does nothing.
    mRender->setResolution(99);
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    mRender->setResolution(3); // 1280x720
    EXPECT_EQ(mRender->mBackBufferSize[0], 1280u);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_RESIZE);
    EXPECT_EQ(mRender->getResolution(), 3);
    EXPECT_EQ(plat::debugOutputLog().back(), "switching to resolution -----------> 1280x720 \n");
    mRender->checkDevice();
    // The same size again: nothing.
    mRender->setResolution(3);
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    // Refresh rate: windowed, the rate is stored and nothing else happens.
    EXPECT_EQ(mRender->getRefreshRateOption(), 0);
    mRender->setRefreshRateOption(1);
    EXPECT_EQ(mRender->getRefreshRate(), 75.f);
    EXPECT_EQ(mRender->getRefreshRateOption(), 1);
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    // Full screen through its setter.
    mRender->setFullScreen(true);
    EXPECT_EQ(mRender->getDeviceState(), sRender::STATE_FULL_SCREEN | sRender::STATE_RESIZE);
    mRender->setRefreshRateOption(0);
    EXPECT_NE(mRender->getDeviceState() & sRender::STATE_REFRESH, 0u);
}

TEST_F(DeviceCheckFixture, DummyResourcesAreMadeOnceAndReleasedByTheCheck) {
    createPending();
    mRender->checkDevice();
    clearLog();
    mRender->createDummyResources();
    mRender->createDummyResources();
    EXPECT_EQ(find(Call::CreateVertexBuffer).size(), 4u);
    EXPECT_EQ(find(Call::CreateRenderTarget).size(), 4u);
    EXPECT_EQ(find(Call::CreateDepthStencilSurface).size(), 1u);
    void* p = nullptr;
    ASSERT_EQ(mRender->getDummyVertexBuffer(2)->lock(0, 1024, &p, 0), RES_OK);
    std::vector<u8> zeros(1024, 0);
    EXPECT_EQ(std::memcmp(p, zeros.data(), 1024), 0);
    mRender->getDummyVertexBuffer(2)->unlock();
    SurfaceDesc desc;
    mRender->getDummyTarget(0)->getDesc(&desc);
    EXPECT_EQ(desc.width, 4u);
    EXPECT_EQ(desc.format, FMT_X8R8G8B8);
    mRender->setPresentInterval(1);
    mRender->checkDevice();
    EXPECT_EQ(mRender->getDummyTarget(0), nullptr);
    EXPECT_EQ(mRender->getDummyDepth(), nullptr);
}

} // namespace

namespace {

TEST_F(DeviceCheckFixture, TheCameraAndApplicationHooksReachTheListAndTheCheck) {
    createPending();
    ASSERT_NE(sApp::sLink.applyDeviceChanges, nullptr);
    sApp::sLink.applyDeviceChanges();
    EXPECT_EQ(mRender->getDeviceState(), 0u);
    nDraw::Scene* scene = mRender->mpPrimaryScene;
    ASSERT_NE(scene, nullptr);

    // The camera system colours, opens and closes the screen's scene.
    sCamera::sRenderLink.setTargetClearColor(scene, 0x11223344);
    EXPECT_EQ(scene->mClearColor, 0x11223344u);
    // Not a scene: nothing is written.
    sCamera::sRenderLink.setTargetClearColor(mRender->mpFrameCacheBuffer, 0x55);
    cDraw& list = mRender->getDraw();
    std::vector<nDraw::Entry> entries(1024);
    mRender->kick();
    list.begin(entries.data(), u32(entries.size()));
    const u32 depth = list.getStackDepth();
    sCamera::sRenderLink.bindTarget(&list, scene, 1, "Scene");
    EXPECT_EQ(list.getStackDepth(), depth + 1);
    EXPECT_EQ(list.getState().mpScene, scene);
    ZtMatrix view = ZtMatrix::identity(), proj;
    proj.perspectiveFovRH(1.f, 100.f, 1.f, 1.f);
    sCamera::sRenderLink.setCamera(&list, view, proj, ZtRect(0, 0, 320, 180), 42.f);
    EXPECT_EQ(list.getState().mViewport[2], 320);
    const ZtVector4 colour{1.f, 0.f, 0.f, 1.f};
    const u32 before = list.mTagNum;
    sCamera::sRenderLink.clear(&list, 0x0F, colour, 1.f, 0);
    EXPECT_EQ(list.mTagNum, before + 1);
    sCamera::sRenderLink.endViewport(&list);
    EXPECT_EQ(list.getStackDepth(), depth);
    // A draw object that is not a scene opens the group without one.
    sCamera::sRenderLink.bindTarget(&list, mRender->mpFrameCacheBuffer, 1, "Texture");
    EXPECT_EQ(list.getState().mpScene, nullptr);
    sCamera::sRenderLink.endViewport(&list);

    mRender.reset();
    EXPECT_EQ(sApp::sLink.applyDeviceChanges, nullptr);
    EXPECT_EQ(sCamera::sRenderLink.setCamera, nullptr);
    EXPECT_EQ(sCamera::sRenderLink.bindTarget, nullptr);
    EXPECT_EQ(cDraw::sSceneLink.readSettings, nullptr);
}

} // namespace
