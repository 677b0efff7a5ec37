#include "render/object/nDrawDevice.h"

#include "platform/PlatLock.h"
#include "platform/gfx/GfxTypes.h"
#include "runtime/cSystem.h"

#include <atomic>

namespace nDraw {

namespace {

struct Link {
    std::atomic<plat::gfx::Device*> device{nullptr};
    std::atomic<Device::CheckResultFunction> check{nullptr};
    std::atomic<cSystem*> lockOwner{nullptr};
    std::atomic<u32> backBufferWidth{1280};
    std::atomic<u32> backBufferHeight{720};
    std::atomic<bool> srgb{false};
    std::atomic<bool> multiGpu{false};
    std::atomic<bool> autoMipTexture{false};
    std::atomic<bool> autoMipCube{false};
};

Link gLink;
plat::RecursiveLock gOwnLock;

} // namespace

plat::gfx::Device* Device::getDevice() { return gLink.device.load(std::memory_order_acquire); }
void Device::setDevice(plat::gfx::Device* device) { gLink.device.store(device, std::memory_order_release); }

void Device::setCheckResult(CheckResultFunction function) { gLink.check.store(function); }

bool Device::checkResult(s32 result, const char* text) {
    if (CheckResultFunction check = gLink.check.load()) check(result, text);
    return plat::gfx::succeeded(result);
}

void Device::setLockOwner(cSystem* system) { gLink.lockOwner.store(system); }

void Device::enterLock() {
    if (cSystem* owner = gLink.lockOwner.load()) owner->enter();
    else gOwnLock.enter();
}

void Device::leaveLock() {
    if (cSystem* owner = gLink.lockOwner.load()) owner->leave();
    else gOwnLock.leave();
}

void Device::setBackBufferSize(u32 width, u32 height) {
    gLink.backBufferWidth.store(width);
    gLink.backBufferHeight.store(height);
}
u32 Device::getBackBufferWidth() { return gLink.backBufferWidth.load(); }
u32 Device::getBackBufferHeight() { return gLink.backBufferHeight.load(); }

void Device::setSRGB(bool on) { gLink.srgb.store(on); }
bool Device::isSRGB() { return gLink.srgb.load(); }

void Device::setMultiGpu(bool on) { gLink.multiGpu.store(on); }
bool Device::isMultiGpu() { return gLink.multiGpu.load(); }

void Device::setAutoMipSupport(bool texture, bool cube) {
    gLink.autoMipTexture.store(texture);
    gLink.autoMipCube.store(cube);
}
bool Device::canAutoMipTexture() { return gLink.autoMipTexture.load(); }
bool Device::canAutoMipCube() { return gLink.autoMipCube.load(); }

void Device::resetLink() {
    setDevice(nullptr);
    setCheckResult(nullptr);
    setLockOwner(nullptr);
    setBackBufferSize(1280, 720);
    setSRGB(false);
    setMultiGpu(false);
    setAutoMipSupport(false, false);
}

} // namespace nDraw
