// Display modes and display changes of the render system: the mode table
// and its option tables, and the requests that turn the display options
// (full screen, resolution, refresh rate, aspect) into a pending change
// that the device check carries out.

#include "render/device/sRender.h"

#include "platform/PlatSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace plat::gfx;

void sRender::enumerateDisplayModes() {
    mDisplayModeNum = 0;
    mResolutionChoiceNum = 0;
    mRefreshChoiceNum = 0;
    std::memset(mModeOption, NO_OPTION, sizeof(mModeOption));
    std::vector<DisplayMode> kept;
    if (mpCore != nullptr) {
        const u32 count = mpCore->getAdapterModeCount(kDefaultAdapter, FMT_X8R8G8B8);
        for (u32 i = 0; i < count; ++i) {
            plat::gfx::DisplayMode mode;
            const Result r = mpCore->enumAdapterModes(kDefaultAdapter, FMT_X8R8G8B8, i, &mode);
            checkResult(r, "mpCore->EnumAdapterModes(adapter,D3DFMT_X8R8G8B8,i,&mode)");
            if (failed(r)) continue;
            if (mode.width % 8 != 0 || mode.width < 640 || mode.height < 480) continue;
            DisplayMode m = {};
            std::snprintf(m.mName, sizeof(m.mName), "%ux%u", mode.width, mode.height);
            std::snprintf(m.mRefreshName, sizeof(m.mRefreshName), "%.2fHz", f64(mode.refreshRate));
            m.mWidth = mode.width;
            m.mHeight = mode.height;
            m.mRefreshRate = f32(mode.refreshRate);
            kept.push_back(m);
        }
    }
    // By refresh rate, then stably by width and height.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const DisplayMode& a, const DisplayMode& b) { return a.mRefreshRate < b.mRefreshRate; });
    std::stable_sort(kept.begin(), kept.end(), [](const DisplayMode& a, const DisplayMode& b) {
        return a.mWidth != b.mWidth ? a.mWidth < b.mWidth : a.mHeight < b.mHeight;
    });
    mDisplayModeNum = u32(std::min<size_t>(kept.size(), DISPLAY_MODE_MAX));
    for (u32 i = 0; i < mDisplayModeNum; ++i) mDisplayMode[i] = kept[i];

    auto indexOf = [](Option* table, u32& num, u32 max, const char* label) -> u8 {
        for (u32 k = 0; k < num; ++k)
            if (std::strcmp(table[k].mpLabel, label) == 0) return u8(k);
        if (num >= max) return NO_OPTION;
        table[num] = {label, num};
        return u8(num++);
    };
    for (u32 i = 0; i < mDisplayModeNum; ++i) {
        const DisplayMode& m = mDisplayMode[i];
        mModeOption[i][0] = indexOf(mResolutionChoice, mResolutionChoiceNum, RESOLUTION_OPTION_MAX, m.mName);
        mModeOption[i][1] = indexOf(mRefreshChoice, mRefreshChoiceNum, REFRESH_OPTION_MAX, m.mRefreshName);
    }
    mResolutionChoice[mResolutionChoiceNum] = {nullptr, 0};
    mRefreshChoice[mRefreshChoiceNum] = {nullptr, 0};
}

void sRender::fitScreen(const u32 size[2]) {
    const u32 bw = size[0], bh = size[1];
    static constexpr u32 kRatio[4][2] = {{0, 0}, {4, 3}, {16, 9}, {16, 10}};
    if (Aspect == 0 || Aspect > 3) {
        mScreenSize[0] = bw;
        mScreenSize[1] = bh;
        return;
    }
    const u32 rw = kRatio[Aspect][0], rh = kRatio[Aspect][1];
    u32 w = bw, h = u32(u64(bw) * rh / rw);
    if (h > bh) {
        h = bh;
        w = u32(u64(h) * rw / rh) & ~7u;
    }
    mScreenSize[0] = w;
    mScreenSize[1] = h;
}

bool sRender::changeDisplay(bool fullScreen, const u32 size[2], bool force) {
    if (mpDevice == nullptr) return false;
    const Result r = mpDevice->testCooperativeLevel();
    if (r == ERR_DEVICELOST) {
        if (!force) return false;
    } else if (r != RES_OK && r != ERR_DEVICENOTRESET) {
        checkResult(r, "res");
    }
    const u32 wanted[2] = {size[0], size[1]};
    mBackBufferSize[0] = wanted[0];
    mBackBufferSize[1] = wanted[1];
    fitScreen(wanted);
    setDeviceStateBits(STATE_RESIZE);
    const bool effective = fullScreen && mFullScreenAllowed;
    if (effective != mFullScreen || force) {
        mFullScreen = effective;
        setDeviceStateBits(STATE_FULL_SCREEN);
        if (!effective) clearDeviceStateBits(STATE_REFRESH);
    }
    return true;
}

void sRender::requestDisplayChange(bool fullScreen, const u32 size[2], bool force) {
    changeDisplay(fullScreen, size, force);
}

void sRender::setResolution(s32 index) {
    if (index < 0 || u32(index) >= mResolutionChoiceNum || mpDevice == nullptr) return;
    if (mpDevice->testCooperativeLevel() == ERR_DEVICELOST) return;
    const char* label = mResolutionChoice[index].mpLabel;
    const DisplayMode* found = nullptr;
    for (u32 i = 0; i < mDisplayModeNum; ++i)
        if (std::strcmp(mDisplayMode[i].mName, label) == 0) found = &mDisplayMode[i];
    if (found == nullptr || (found->mWidth == mBackBufferSize[0] && found->mHeight == mBackBufferSize[1])) return;
    char text[128];
    std::snprintf(text, sizeof(text), "switching to resolution -----------> %s \n", label);
    plat::debugOutput(text);
    const u32 size[2] = {found->mWidth, found->mHeight};
    changeDisplay(mFullScreen, size, false);
}

s32 sRender::getResolution() const {
    char label[64];
    std::snprintf(label, sizeof(label), "%ux%u", mBackBufferSize[0], mBackBufferSize[1]);
    for (u32 i = 0; i < mResolutionChoiceNum; ++i)
        if (std::strcmp(mResolutionChoice[i].mpLabel, label) == 0) return s32(i);
    return -1;
}

void sRender::setRefreshRateOption(s32 index) {
    if (index < 0 || u32(index) >= mRefreshChoiceNum || !mFullScreenAllowed || mpDevice == nullptr) return;
    if (mpDevice->testCooperativeLevel() == ERR_DEVICELOST) return;
    const char* label = mRefreshChoice[index].mpLabel;
    const DisplayMode* found = nullptr;
    for (u32 i = 0; i < mDisplayModeNum; ++i)
        if (std::strcmp(mDisplayMode[i].mRefreshName, label) == 0) found = &mDisplayMode[i];
    if (found == nullptr || found->mRefreshRate == mRefreshRate) return;
    mRefreshRate = found->mRefreshRate;
    if (mFullScreen) {
        setDeviceStateBits(STATE_REFRESH);
        const u32 size[2] = {mBackBufferSize[0], mBackBufferSize[1]};
        changeDisplay(mFullScreen, size, false);
    }
}

s32 sRender::getRefreshRateOption() const {
    char label[16];
    std::snprintf(label, sizeof(label), "%.2fHz", f64(mRefreshRate));
    for (u32 i = 0; i < mRefreshChoiceNum; ++i)
        if (std::strcmp(mRefreshChoice[i].mpLabel, label) == 0) return s32(i);
    return -1;
}

void sRender::setAspect(u32 aspect) {
    if (aspect > 3) return;
    Aspect = aspect;
    const u32 size[2] = {mBackBufferSize[0], mBackBufferSize[1]};
    changeDisplay(mFullScreen && mFullScreenAllowed, size, false);
}

void sRender::setFullScreen(bool on) {
    const bool effective = on && mFullScreenAllowed;
    if (effective == mFullScreen) return;
    const u32 size[2] = {mBackBufferSize[0], mBackBufferSize[1]};
    changeDisplay(effective, size, false);
}
