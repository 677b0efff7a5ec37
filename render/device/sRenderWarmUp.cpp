// The render system's shader warm-up requests, and the shader system's
// link to them.

#include "platform/PlatCounter.h"
#include "render/device/sRender.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShaderPackage.h"
#include "render/shader/sShader2.h"

sRender::WarmUpSource sRender::sWarmUpSource;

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

void sRender::runShaderWarmUp(Context& context) {
    using namespace plat::gfx;
    Device* d = context.mpDevice;
    if (d == nullptr) return;
    cSystemLock lock(this);
    ShaderWarmUp& w = mShaderWarmUp;
    if (!w.mActive || !(w.mFirstPending || w.mSecondPending)) return;

    // Time limit. An unavailable counter frequency never times out.
    const u64 frequency = plat::readHighResFrequency();
    const u64 now = plat::readHighResCounter();
    if (frequency != 0 && now >= w.mStartTime && (now - w.mStartTime) / frequency > WARM_UP_SECONDS) {
        if (!w.mFirstPending) {
            w.mSecondPending = false;
            w.mFirstPosition = 0;
            w.mSecondPosition = 0;
            w.mActive = false;
            return;
        }
        // The full pass gives way; the new-programs pass keeps going on a
        // fresh clock, and a later package change resumes the full pass.
        w.mFirstPending = false;
        w.mFirstCutShort = true;
        w.mStartTime = now;
    }

    createDummyResources();
    d->setDepthStencilSurface(mDepthDummy);
    context.mpDepthTarget = mDepthDummy;
    for (u32 i = 0; i < 4; ++i) d->setRenderTarget(0, mRtDummy[i]);
    context.mpTarget[0] = mRtDummy[3];
    for (u32 i = 0; i < 4; ++i) {
        d->setStreamSource(i, mVbDummy[i], 0, 64);
        context.mStream[i] = {mVbDummy[i], 0, 64};
    }
    for (u32 i = 0; i < 16; ++i) {
        d->setTexture(i, nullptr);
        context.mpTexture[i] = nullptr;
    }
    static constexpr u32 PIXEL_REGISTERS = 223;
    static constexpr u32 VERTEX_REGISTERS = 255;
    static const std::vector<f32> ones(VERTEX_REGISTERS * 4, 1.f);
    d->setPixelShaderConstantF(0, ones.data(), PIXEL_REGISTERS);
    d->setVertexShaderConstantF(0, ones.data(), VERTEX_REGISTERS);

    u32 budget = WARM_UP_BATCH;
    auto runPass = [&](bool& pending, u32& position, u32 pass) {
        if (!pending) return;
        const u32 count = sWarmUpSource.count != nullptr ? sWarmUpSource.count(w, pass) : 0;
        while (budget > 0 && position < count) {
            const nDraw::Program* p = sWarmUpSource.program != nullptr ? sWarmUpSource.program(w, pass, position) : nullptr;
            ++position;
            --budget;
            if (p == nullptr || p->mpDeclaration == nullptr || p->mpVertexShader == nullptr ||
                p->mpPixelShader == nullptr)
                continue;
            d->setVertexDeclaration(p->mpDeclaration);
            d->setVertexShader(p->mpVertexShader);
            d->setPixelShader(p->mpPixelShader);
            context.mpDeclaration = p->mpDeclaration;
            context.mpVertexShader = p->mpVertexShader;
            context.mpPixelShader = p->mpPixelShader;
            d->drawPrimitive(PT_TRIANGLELIST, 0, 1);
        }
        if (position >= count) pending = false;
    };
    runPass(w.mFirstPending, w.mFirstPosition, 0);
    runPass(w.mSecondPending, w.mSecondPosition, 1);
    if (!w.mFirstPending && !w.mSecondPending) w.mActive = false;
}

namespace {

// The shader system's programs: a key list names programs of the root
// package (and, for the new-programs pass, of the area package); without
// one a pass walks the program table of its package.
u32 packageCount(const sRender::ShaderWarmUp& w, u32 pass) {
    const std::vector<u32>& keys = pass == 0 ? w.mFirstKeys : w.mSecondKeys;
    if (!keys.empty()) return u32(keys.size());
    const sShader2* shader = sShader2::get();
    const rShaderPackage* package = shader != nullptr ? shader->getPackage(pass) : nullptr;
    return package != nullptr ? package->getRecordNum() : 0;
}

const nDraw::Program* packageProgram(const sRender::ShaderWarmUp& w, u32 pass, u32 index) {
    const sShader2* shader = sShader2::get();
    if (shader == nullptr) return nullptr;
    const rShaderPackage* root = shader->getPackage(0);
    const rShaderPackage* area = shader->getPackage(1);
    const std::vector<u32>& keys = pass == 0 ? w.mFirstKeys : w.mSecondKeys;
    if (keys.empty()) {
        const rShaderPackage* package = pass == 0 ? root : area;
        return package != nullptr ? package->getRecord(index) : nullptr;
    }
    if (index >= keys.size()) return nullptr;
    const nDraw::Program* p = root != nullptr ? root->findByKey(keys[index]) : nullptr;
    if (p == nullptr && pass == 1 && area != nullptr) p = area->findByKey(keys[index]);
    return p;
}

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
        sRender::sWarmUpSource.count = &packageCount;
        sRender::sWarmUpSource.program = &packageProgram;
    }
};
const Installer sInstaller;

} // namespace
