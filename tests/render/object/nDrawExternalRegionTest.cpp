// Output regions on the headless window host and device.

#include "render/object/nDrawExternalRegion.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace plat::gfx;
using nDraw::ExternalRegion;

namespace {

std::vector<u32> gMainMessages;

class RegionTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        plat::windowhost::testReset();
        gMainMessages.clear();
        plat::WindowClassDesc desc;
        desc.name = u"RegionTestMain";
        desc.proc = [](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
            gMainMessages.push_back(m);
            return plat::defWindowProc(w, m, wp, lp);
        };
        ASSERT_TRUE(plat::registerWindowClass(desc));
        mMain = plat::createWindow(u"RegionTestMain", u"Main", 0, 0, 0, 320, 180, plat::kNoWindow);
        ASSERT_NE(mMain, plat::kNoWindow);
        ExternalRegion::sMainWindow = mMain;
    }
    void TearDown() override {
        ExternalRegion::sMainWindow = plat::kNoWindow;
        ExternalRegion::sFullScreen = false;
        ExternalRegion::sIsAppActive = nullptr;
        ExternalRegion::spKeyInput = nullptr;
        ExternalRegion::sImeSave = 0;
        plat::windowhost::testReset();
        DeviceFixture::TearDown();
    }
    u32 swapChains() { return mLayer.liveCount(mDevice, ObjectKind::SwapChain, POOL_DEFAULT); }
    plat::WindowHandle mMain = plat::kNoWindow;
};

const s32 kRect[4] = {100, 50, 420, 290}; // 320 x 240

TEST_F(RegionTest, ConstructionMakesAnOwnedPopupWithItsSwapChainAndView) {
    const u32 before = swapChains();
    auto* region = new ExternalRegion(kRect, true);
    ASSERT_NE(region->mHwnd, plat::kNoWindow);
    EXPECT_EQ(plat::findWindow(u"ExternalRegion", u"ExternalRegion"), region->mHwnd);
    EXPECT_EQ(plat::getOwner(region->mHwnd), mMain);
    EXPECT_EQ(plat::getWindowStyle(region->mHwnd) & plat::WS_POPUP, u32(plat::WS_POPUP));
    EXPECT_TRUE(plat::isWindowVisible(region->mHwnd));
    EXPECT_EQ(plat::getWindowProp(region->mHwnd, "ExtRgnHandle"), reinterpret_cast<uintptr_t>(region));
    ASSERT_NE(region->mpSwapChain, nullptr);
    EXPECT_EQ(swapChains(), before + 1);
    PresentParameters params;
    ASSERT_EQ(region->mpSwapChain->getPresentParameters(&params), RES_OK);
    EXPECT_EQ(params.backBufferWidth, 320u);
    EXPECT_EQ(params.backBufferHeight, 240u);
    EXPECT_EQ(params.deviceWindow, region->mHwnd);
    EXPECT_EQ(params.presentationInterval, u32(PRESENT_INTERVAL_IMMEDIATE));
    ASSERT_NE(region->getView(), nullptr);
    EXPECT_EQ(region->getView()->mpHandle, region->mpBackBuffer);

    region->present();
    EXPECT_EQ(mLayer.presentCount(region->mHwnd), 1u);

    const plat::WindowHandle window = region->mHwnd;
    region->release();
    EXPECT_FALSE(plat::isWindow(window));
    EXPECT_EQ(swapChains(), before);
}

TEST_F(RegionTest, EmptyOrFullScreenRegionsHaveAWindowButNoOutput) {
    struct Case {
        const char* name;
        s32 rect[4];
        bool fullScreen;
    } const cases[] = {
        {"zero width", {10, 10, 10, 100}, false},
        {"negative width", {200, 10, 100, 100}, false},
        {"negative height", {10, 200, 100, 100}, false},
        {"full screen", {0, 0, 320, 240}, true},
    };
    const u32 before = swapChains();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExternalRegion::sFullScreen = c.fullScreen;
        auto* region = new ExternalRegion(c.rect, false);
        EXPECT_NE(region->mHwnd, plat::kNoWindow);
        EXPECT_EQ(region->mpSwapChain, nullptr);
        EXPECT_EQ(region->getView(), nullptr);
        region->present();
        EXPECT_EQ(mLayer.presentCount(region->mHwnd), 0u);
        EXPECT_EQ(swapChains(), before);
        region->release();
    }
    EXPECT_TRUE(drawtest::checkedResults().empty());
}

TEST_F(RegionTest, DeviceResetReleasesAndRestoresTheSwapChain) {
    auto* region = new ExternalRegion(kRect, true);
    const u32 before = swapChains();
    nDraw::Buffer::releaseDeviceObjects();
    EXPECT_EQ(region->mpSwapChain, nullptr);
    EXPECT_EQ(region->getView(), nullptr);
    EXPECT_EQ(swapChains(), before - 1);
    nDraw::Buffer::restoreDeviceObjects();
    ASSERT_NE(region->mpSwapChain, nullptr);
    EXPECT_NE(region->getView(), nullptr);
    EXPECT_EQ(swapChains(), before);
    region->release();
}

TEST_F(RegionTest, FailedSwapChainIsCheckedAndPresentsNothing) {
    mLayer.failNextCreate(ObjectKind::SwapChain, ERR_OUTOFVIDEOMEMORY);
    auto* region = new ExternalRegion(kRect, true);
    EXPECT_EQ(failures("CreateAdditionalSwapChain(&d3dppm,&mpSwapChain)"), 1u);
    EXPECT_EQ(region->mpSwapChain, nullptr);
    region->present();
    EXPECT_EQ(mLayer.presentCount(region->mHwnd), 0u);
    region->release();
}

TEST_F(RegionTest, WindowProcedureKeepsTheMainCaptionRefusesCloseAndHoldsKeysDuringComposition) {
    auto* region = new ExternalRegion(kRect, false);
    const plat::WindowHandle w = region->mHwnd;

    gMainMessages.clear();
    plat::sendMessage(w, plat::WM_ACTIVATE, 1, 0);
    EXPECT_EQ(std::count(gMainMessages.begin(), gMainMessages.end(), u32(plat::WM_NCACTIVATE)), 1);
    ExternalRegion::sIsAppActive = [] { return true; };
    gMainMessages.clear();
    plat::sendMessage(w, plat::WM_ACTIVATE, 1, 0);
    EXPECT_EQ(std::count(gMainMessages.begin(), gMainMessages.end(), u32(plat::WM_NCACTIVATE)), 0);

    EXPECT_EQ(plat::sendMessage(w, plat::WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(plat::isWindow(w)) << "a region cannot be closed by the user";

    bool keyInput = true;
    ExternalRegion::spKeyInput = &keyInput;
    plat::sendMessage(w, plat::WM_IME_STARTCOMPOSITION, 0, 0);
    EXPECT_FALSE(keyInput);
    plat::sendMessage(w, plat::WM_IME_STARTCOMPOSITION, 0, 0); // already saved: the saved value stays
    plat::sendMessage(w, plat::WM_IME_ENDCOMPOSITION, 0, 0);
    EXPECT_TRUE(keyInput);
    EXPECT_EQ(ExternalRegion::sImeSave, 0u);
    keyInput = false;
    plat::sendMessage(w, plat::WM_IME_ENDCOMPOSITION, 0, 0); // nothing saved: nothing restored
    EXPECT_FALSE(keyInput);
    region->release();
}

} // namespace
