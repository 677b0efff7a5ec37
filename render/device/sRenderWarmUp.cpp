// The render system's shader warm-up requests, and the shader system's
// link to them.

#include "platform/PlatCounter.h"
#include "render/device/sRender.h"
#include "render/shader/sShader2.h"

void sRender::armShaderWarmUp() {
    cSystemLock lock(this);
    mShaderWarmUp.mFirstPending = true;
    mShaderWarmUp.mFirstPosition = 0;
}

void sRender::armPackageWarmUp() {
    cSystemLock lock(this);
    mShaderWarmUp.mSecondPending = true;
    mShaderWarmUp.mSecondPosition = 0;
    if (mShaderWarmUp.mFirstCutShort) mShaderWarmUp.mFirstPending = true;
}

void sRender::requestShaderWarmUp(u8 mode) {
    cSystemLock lock(this);
    mShaderWarmUp.mActive = true;
    mShaderWarmUp.mMode = mode;
    mShaderWarmUp.mStartTime = plat::readHighResCounter();
}

bool sRender::isShaderWarmUpBusy() const {
    return mShaderWarmUp.mActive && (mShaderWarmUp.mFirstPending || mShaderWarmUp.mSecondPending);
}

namespace {

void armFull() {
    if (sRender* render = sRender::get()) render->armShaderWarmUp();
}
void armPackage() {
    if (sRender* render = sRender::get()) render->armPackageWarmUp();
}
void request(u8 mode) {
    if (sRender* render = sRender::get()) render->requestShaderWarmUp(mode);
}

struct Installer {
    Installer() {
        sShader2::sWarmUpLink.armShaderWarmUp = &armFull;
        sShader2::sWarmUpLink.armPackageWarmUp = &armPackage;
        sShader2::sWarmUpLink.requestShaderWarmUp = &request;
    }
};
const Installer sInstaller;

} // namespace
