#include "render/shader/TargetScreen.h"

#include "render/device/sRender.h"

namespace nTargetScreen {

namespace {

void renderScreen(u32 out[2]) {
    const sRender* r = sRender::get();
    out[0] = r != nullptr ? r->mScreenSize[0] : 1280;
    out[1] = r != nullptr ? r->mScreenSize[1] : 720;
}

Source sSource = &renderScreen;

} // namespace

void getSize(u32 out[2]) { sSource(out); }

void setSource(Source source) { sSource = source != nullptr ? source : &renderScreen; }

} // namespace nTargetScreen
