// The render system's side of screen capture: its gamma switch and mip
// bias. The capture and depth targets stay unserved until the render system
// keeps a read-back copy of its presented frame; until then a capture start
// reports that there is no capture target.

#include "render/device/sRender.h"
#include "runtime/sCapture.h"

namespace {

bool gammaOn() {
    const sRender* render = sRender::get();
    return render != nullptr && render->isSrgbEnabled();
}

f32 mipBias() {
    const sRender* render = sRender::get();
    return render != nullptr ? render->mMipLODBias : 0.f;
}

void setMipBias(f32 bias) {
    if (sRender* render = sRender::get()) render->mMipLODBias = bias;
}

struct Installer {
    Installer() {
        sCapture::RenderLink& link = sCapture::sRenderLink;
        link.isGammaOn = &gammaOn;
        link.getMipBias = &mipBias;
        link.setMipBias = &setMipBias;
    }
};
const Installer sInstaller;

} // namespace
