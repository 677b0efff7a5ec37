#pragma once
// A render system on a fresh headless graphics layer, with device buffers
// behind the draw-object links and helpers that read the device call log.

#include "framework/ZtError.h"
#include "framework/ZtRegistry.h"
#include "platform/PlatWindow.h"
#include "platform/gfx/GfxHeadless.h"
#include "render/device/sRender.h"
#include "render/draw/cDraw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace rendertest {

using namespace plat::gfx;

// Stand-ins for the draw layer's vertex and index buffers: a device buffer
// and its size.
struct TestVertexBuffer {
    plat::gfx::VertexBuffer* handle = nullptr;
    u32 size = 0;
};
struct TestIndexBuffer {
    plat::gfx::IndexBuffer* handle = nullptr;
    u32 count = 0;
};

inline TestVertexBuffer* asTest(nDraw::VertexBuffer* b) { return reinterpret_cast<TestVertexBuffer*>(b); }
inline TestIndexBuffer* asTest(nDraw::IndexBuffer* b) { return reinterpret_cast<TestIndexBuffer*>(b); }
inline nDraw::VertexBuffer* asDraw(TestVertexBuffer* b) { return reinterpret_cast<nDraw::VertexBuffer*>(b); }
inline nDraw::IndexBuffer* asDraw(TestIndexBuffer* b) { return reinterpret_cast<nDraw::IndexBuffer*>(b); }

// Installs the buffer links over the render system's device.
inline void installObjectLink() {
    sRender::ObjectLink& l = sRender::sObjectLink;
    l.createDynamicVertexBuffer = [](u32 bytes) -> nDraw::VertexBuffer* {
        auto* b = new TestVertexBuffer{nullptr, bytes};
        sRender::get()->getDevice()->createVertexBuffer(bytes, USAGE_DYNAMIC | USAGE_WRITEONLY, 0, POOL_DEFAULT,
                                                         &b->handle);
        return asDraw(b);
    };
    l.createDynamicIndexBuffer = [](u32 count) -> nDraw::IndexBuffer* {
        auto* b = new TestIndexBuffer{nullptr, count};
        sRender::get()->getDevice()->createIndexBuffer(count * 2, USAGE_DYNAMIC | USAGE_WRITEONLY, FMT_INDEX16,
                                                        POOL_DEFAULT, &b->handle);
        return asDraw(b);
    };
    l.releaseVertexBuffer = [](nDraw::VertexBuffer* b) {
        if (asTest(b)->handle) asTest(b)->handle->release();
        delete asTest(b);
    };
    l.releaseIndexBuffer = [](nDraw::IndexBuffer* b) {
        if (asTest(b)->handle) asTest(b)->handle->release();
        delete asTest(b);
    };
    l.lockVertexBuffer = [](nDraw::VertexBuffer* b) -> void* {
        void* p = nullptr;
        return asTest(b)->handle->lock(0, 0, &p, LOCK_DISCARD) == RES_OK ? p : nullptr;
    };
    l.unlockVertexBuffer = [](nDraw::VertexBuffer* b) { asTest(b)->handle->unlock(); };
    l.lockIndexBuffer = [](nDraw::IndexBuffer* b) -> void* {
        void* p = nullptr;
        return asTest(b)->handle->lock(0, 0, &p, LOCK_DISCARD) == RES_OK ? p : nullptr;
    };
    l.unlockIndexBuffer = [](nDraw::IndexBuffer* b) { asTest(b)->handle->unlock(); };
    l.vertexHandle = [](nDraw::VertexBuffer* b) { return asTest(b)->handle; };
    l.vertexSize = [](nDraw::VertexBuffer* b) { return asTest(b)->size; };
    l.indexHandle = [](nDraw::IndexBuffer* b) { return asTest(b)->handle; };
}

class RenderFixture : public ::testing::Test {
protected:
    // Small budgets: 2 x 1 MiB of command memory, 512 KiB of vertices,
    // 256 K indices... all above the frame reserve.
    static constexpr u32 DRAW_BYTES = 2u << 20;
    static constexpr u32 VERTEX_BYTES = 512u << 10;
    static constexpr u32 INDEX_BYTES = 512u << 10;

    void SetUp() override {
        mPrevious = install(&mLayer);
        plat::windowhost::testReset();
        plat::WindowClassDesc desc;
        desc.name = u"RenderTestWindow";
        desc.proc = [](plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
            return plat::defWindowProc(w, m, wp, lp);
        };
        ASSERT_TRUE(plat::registerWindowClass(desc));
        sRender::sWindow = plat::createWindow(u"RenderTestWindow", u"Main", 0, 0, 0, 320, 180, plat::kNoWindow);
        ASSERT_NE(sRender::sWindow, plat::kNoWindow);
        // A fatal message reaches the test output.
        gZtErrorHandler.setFatalCallback([](const char* m, u32) { fprintf(stderr, "fatal: %s\n", m); }, 0);
        sRender::sObjectLink = {};
        sRender::sSceneLink = {};
        sRender::sSoundLink = {};
        sRender::sShaderLink = {};
        // Lists recorded here are executed without an effect: clears and
        // screen passes draw without choosing a program.
        mSavedDrawShaderLink = cDraw::sShaderLink;
        cDraw::sShaderLink = {};
        writeSettings("[DISPLAY]\nFullScreen=false\n");
    }
    // The configuration the render system reads at creation.
    void writeSettings(const std::string& text) {
        mSettingsPath = ::testing::TempDir() + "zt-render-" + std::to_string(getpid()) + ".ini";
        std::ofstream(mSettingsPath, std::ios::binary | std::ios::trunc) << text;
        std::u16string path(mSettingsPath.begin(), mSettingsPath.end());
        gZtRegistry.setFile(ZtRegistry::FILE_MODE_PATH, path.c_str());
    }
    void TearDown() override {
        mRender.reset();
        gZtRegistry.setFile(ZtRegistry::FILE_MODE_PATH, nullptr);
        std::remove(mSettingsPath.c_str());
        sRender::sObjectLink = {};
        sRender::sSceneLink = {};
        sRender::sSoundLink = {};
        cDraw::sShaderLink = mSavedDrawShaderLink;
        install(mPrevious);
        sRender::sWindow = plat::kNoWindow;
        plat::windowhost::testReset();
    }

    // Flags 0x80: no render thread unless a test switches it on. Unless
    // `pending`, the device starts operational: the changes that creation
    // leaves for the first device check (tested on their own) are dropped.
    sRender* create(u32 flags = sRender::FLAG_NO_RENDER_THREAD, bool buffers = true, bool pending = false) {
        if (buffers) installObjectLink();
        mRender.reset(new sRender(flags, DRAW_BYTES, 0, VERTEX_BYTES, INDEX_BYTES, 2, 0, 574));
        if (!pending) mRender->clearDeviceStateBits(~0u);
        return mRender.get();
    }
    Device* device() { return mRender->getDevice(); }
    std::vector<LogEntry> log() { return mLayer.logEntries(device()); }
    void clearLog() { mLayer.clearLog(device()); }

    HeadlessLayer mLayer;
    Layer* mPrevious = nullptr;
    cDraw::ShaderLink mSavedDrawShaderLink;
    std::unique_ptr<sRender> mRender;
    std::string mSettingsPath;
};

} // namespace rendertest
