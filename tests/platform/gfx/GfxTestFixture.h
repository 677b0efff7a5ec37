#pragma once
// A fresh headless graphics layer with one window and one windowed device
// per test.

#include "platform/PlatWindow.h"
#include "platform/gfx/GfxHeadless.h"
#include "platform/gfx/GfxInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace gfxtest {

using namespace plat::gfx;
using plat::Rect;

inline intptr_t plainProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return plat::defWindowProc(w, m, wp, lp);
}

class GfxFixture : public ::testing::Test {
public: // the tables' set-up functions reach into the fixture
    void SetUp() override {
        plat::windowhost::testReset();
        plat::WindowClassDesc desc;
        desc.name = u"GfxTestWindow";
        desc.proc = &plainProc;
        ASSERT_TRUE(plat::registerWindowClass(desc));
        mWindow = plat::createWindow(u"GfxTestWindow", u"Main", 0, 0, 0, 64, 64, plat::kNoWindow);
        ASSERT_NE(mWindow, plat::kNoWindow);
        mPrevious = install(&mLayer);
        mSystem = get().createSystem(kSdkVersion);
        ASSERT_NE(mSystem, nullptr);
        mParams = windowedParams(8, 8);
        ASSERT_EQ(mSystem->createDevice(kDefaultAdapter, DEVTYPE_HAL, mWindow,
                                        CREATE_HARDWARE_VERTEXPROCESSING | CREATE_MULTITHREADED, &mParams, &mDevice),
                  RES_OK);
    }
    void TearDown() override {
        if (mDevice) mDevice->release();
        if (mSystem) mSystem->release();
        install(mPrevious);
        plat::windowhost::testReset();
    }

    PresentParameters windowedParams(u32 w, u32 h) const {
        PresentParameters p;
        p.backBufferWidth = w;
        p.backBufferHeight = h;
        p.backBufferFormat = FMT_A8R8G8B8;
        p.backBufferCount = 1;
        p.swapEffect = SWAPEFFECT_DISCARD;
        p.deviceWindow = mWindow;
        p.windowed = true;
        p.autoDepthStencilFormat = FMT_D24S8;
        p.presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    Surface* target(u32 w, u32 h, Format f = FMT_A8R8G8B8, MultisampleType ms = MULTISAMPLE_NONE) {
        Surface* s = nullptr;
        EXPECT_EQ(mDevice->createRenderTarget(w, h, f, ms, 0, false, &s), RES_OK);
        return s;
    }

    u32 texel32(Surface* s, u32 x, u32 y, u32 sample = 0) {
        u32 v = 0;
        EXPECT_TRUE(mLayer.readTexel(s, x, y, sample, &v));
        return v;
    }

    // The note of the last logged call of a kind, "" when it had none.
    std::string lastNote(Call call) {
        std::string note;
        for (const LogEntry& e : mLayer.logEntries(mDevice))
            if (e.call == call) note = e.note ? e.note : "";
        return note;
    }

    HeadlessLayer mLayer;
    Layer* mPrevious = nullptr;
    plat::WindowHandle mWindow = plat::kNoWindow;
    System* mSystem = nullptr;
    Device* mDevice = nullptr;
    PresentParameters mParams;
};

// A minimal vertex program: version token, one comment token without body, end token.
inline std::vector<u32> vertexProgram(u32 major = 3, u32 minor = 0) {
    return {0xFFFE0000u | (major << 8) | minor, 0x0000FFFEu, 0x0000FFFFu};
}
inline std::vector<u32> pixelProgram(u32 major = 3, u32 minor = 0) {
    return {0xFFFF0000u | (major << 8) | minor, 0x0000FFFEu, 0x0000FFFFu};
}

} // namespace gfxtest
