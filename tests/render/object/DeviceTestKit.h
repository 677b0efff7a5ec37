#pragma once
// A fresh headless device per test, set as the draw objects' device, with
// a result check that records every failed result and its call text.

#include "render/object/nDrawBuffer.h"
#include "render/object/nDrawDevice.h"
#include "tests/platform/gfx/GfxTestFixture.h"

#include <string>
#include <vector>

namespace drawtest {

struct CheckedResult {
    s32 result;
    std::string text;
};

inline std::vector<CheckedResult>& checkedResults() {
    static std::vector<CheckedResult> results;
    return results;
}

inline void recordResult(s32 result, const char* text) {
    if (result != 0) checkedResults().push_back({result, text});
}

class DeviceFixture : public gfxtest::GfxFixture {
public:
    void SetUp() override {
        GfxFixture::SetUp();
        checkedResults().clear();
        nDraw::Device::resetLink();
        nDraw::Device::setDevice(mDevice);
        nDraw::Device::setCheckResult(&recordResult);
    }
    void TearDown() override {
        nDraw::Device::resetLink();
        GfxFixture::TearDown();
    }

    // Releases the default-pool objects, resets the device at a new size and
    // restores them (those `first` names before the others), as the render
    // system does.
    void resetDevice(u32 width, u32 height, bool (*first)(const nDraw::Buffer*) = nullptr) {
        nDraw::Buffer::releaseDeviceObjects();
        mParams = windowedParams(width, height);
        ASSERT_EQ(mDevice->reset(&mParams), plat::gfx::RES_OK);
        nDraw::Device::setBackBufferSize(width, height);
        nDraw::Buffer::restoreDeviceObjects(first);
    }

    // Failed results the check saw whose text contains `text`.
    static size_t failures(const char* text) {
        size_t n = 0;
        for (const CheckedResult& r : checkedResults())
            if (r.text.find(text) != std::string::npos) ++n;
        return n;
    }
};

} // namespace drawtest
