#include "render/object/nDrawScene.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"

ZT_DEFINE_CLASS(nDraw::Scene, nDraw::Resource, 0, 0);

namespace nDraw {

namespace {

constexpr u32 USAGE_TARGET = 2;
constexpr u32 USAGE_DEPTH = 5;
constexpr u32 FORMAT_FLOAT = 2;
constexpr u32 FORMAT_A2B10 = 6;
constexpr u32 FORMAT_EXTRA = 38;
constexpr u32 FORMAT_COLOUR = 39;
constexpr u32 FORMAT_DEPTH = 15;
constexpr u32 MISC_HDR_ENCODE = 0x10D000;     // encode mode 1, decode mode 13
constexpr u32 MISC_HDR_REDUCED = 0x211000;    // encode mode 2, decode mode 17
constexpr u32 MISC_FLOAT_MAIN = 0x80000000u;
constexpr u32 MISC_DEPTH_COLOUR = 0x80;
constexpr u32 MISC_STENCIL_VIEW = 0x10000;
constexpr u32 MISC_REDUCTION = 0x8010D000u;
constexpr u32 MISC_ENCODE_ZERO = 0xD00000;    // encode mode 13

Scene::DeviceCaps gCaps;

// A made target, or null: a texture the description refused is let go.
Texture* kept(Texture* texture) {
    if (texture != nullptr && texture->isRefused()) {
        texture->release();
        return nullptr;
    }
    return texture;
}

// One level, one slice; a zero size makes nothing.
Texture* target(u32 w, u32 h, u32 format, u32 usage, u32 misc, Texture* alias = nullptr) {
    if (w == 0 || h == 0) return nullptr;
    return kept(new Texture(w, h, 1, 1, format, usage, misc, alias, nullptr, 0));
}

Texture* named(const char* owner, const char* name, u32 w, u32 h, u32 format, u32 usage, u32 misc) {
    if (w == 0 || h == 0) return nullptr;
    return kept(Texture::createNamed(owner, name, w, h, 1, 1, format, usage, misc));
}

Texture* referenced(Texture* texture) {
    if (texture != nullptr) texture->addRef();
    return texture;
}

// Index of a format's multisample masks, or -1 when it has none.
s32 maskIndex(u32 format) {
    switch (format) {
    case 39:
    case 40: return 0;
    case 2:
    case 38: return 1;
    case 6: return 2;
    default: return -1;
    }
}

} // namespace

void Scene::setDeviceCaps(const DeviceCaps& caps) { gCaps = caps; }
const Scene::DeviceCaps& Scene::getDeviceCaps() { return gCaps; }

Scene::Scene() : Scene(0, 0, 1, 0, 0, 0.f, 0, 1, 3, 0) {}

Scene::Scene(u32 width, u32 height, u32 hdrMode, u32 msaaMode, u32 option, f32 hdrEmphasis, u32 clearColor,
             s32 accumulationMode, u32 accumulationPrecision, u32 transMode)
    : mOption(option), mHDREmphasis(hdrEmphasis), mClearColor(clearColor), mHDRMode(hdrMode), mMSAAMode(msaaMode),
      mLightAccumulationMode(accumulationMode), mLightAccumulationPrecision(accumulationPrecision),
      mTransMode(transMode) {
    create(width, height, hdrMode, msaaMode);
    buildPassTable();
}

Scene::~Scene() {
    Texture** targets[] = {&mpDepthStencil,       &mpMainDepth,           &mpStencil,
                           &mpDepthRead,          &mpZPrepassDummy,       &mpReductionDepth,
                           &mpRTMainTarget,       &mpRTPostTarget,        &mpMainTarget,
                           &mpMainTargetReduction, &mpPostTarget,         &mpLightMask,
                           &mpAmbientMask,        &mpHDRTarget,           &mpHDRTargetQuarter,
                           &mpBlendTarget,        &mpGBuffer,             &mpLightAccumulation0,
                           &mpLightAccumulation1, &mpLightAccumulationResolve, &mpGBufferTrans,
                           &mpDSFBufferTrans,     &mpLightAccumulationTrans0, &mpLightAccumulationTrans1,
                           &mpLightAccumulationTransResolve, &mpDepthStencilTrans, &mpBackFaceDepthStencil,
                           &mpTempDistortionTex};
    for (Texture** t : targets) {
        if (*t != nullptr) (*t)->release();
        *t = nullptr;
    }
}

void Scene::create(u32 w, u32 h, u32 hdrMode, u32 msaaMode) {
    const char* owner = DTI.getName();
    const u32 b = Device::isSRGB() ? 40 : FORMAT_COLOUR;
    const u32 option = mOption;
    const bool fp16 = (gCaps.mBlendableTargets & 2) != 0;
    const bool a2b10 = (gCaps.mBlendableTargets & 4) != 0;

    if ((option & OPTION_DEFERRED) != 0 && msaaMode != 0) mMSAAMode = msaaMode = 0;
    u32 m = b, p = b, mm = 0, pm = 0;
    if (hdrMode == 1) {
        mm = MISC_HDR_ENCODE;
    } else if (hdrMode == 2) {
        if (fp16) {
            m = FORMAT_FLOAT;
        } else {
            m = b;
            mHDRMode = 1;
        }
        p = a2b10 ? FORMAT_A2B10 : b;
        mm = MISC_HDR_ENCODE;
    }
    if ((option & OPTION_FLOAT_MAIN) != 0) {
        m = mHDRMode != 0 ? FORMAT_FLOAT : b;
        p = b;
        mm = pm = MISC_FLOAT_MAIN;
    }
    const u32 s = (option & OPTION_SCREEN_RELATIVE) != 0 ? Texture::MISC_SCREEN_RELATIVE : 0;

    // Multisampling: modes 0-3 by sample count, 4-8 by coverage mode.
    u32 q = 0;
    const s32 mi = maskIndex(m);
    bool accepted = false;
    if (mi >= 0 && msaaMode <= 8) {
        accepted = msaaMode <= 3 ? (gCaps.mMultisample[mi] >> msaaMode & 1) != 0
                                 : (gCaps.mCoverage[mi] >> (msaaMode - 4) & 1) != 0;
    }
    if (accepted) q = msaaMode << 8;
    else mMSAAMode = 0;

    auto depthTargets = [&] {
        if ((option & OPTION_STENCIL) != 0) {
            mpDepthStencil = target(w, h, FORMAT_DEPTH, USAGE_DEPTH, s | MISC_DEPTH_COLOUR);
            mpStencil = target(w, h, FORMAT_DEPTH, USAGE_DEPTH, s | MISC_STENCIL_VIEW, mpDepthStencil);
        } else {
            mpDepthStencil = target(w, h, FORMAT_DEPTH, USAGE_DEPTH, s);
        }
    };
    auto masks = [&] {
        if ((option & OPTION_LIGHT_MASK) != 0)
            mpLightMask = named(owner, "LightMask", w, h, FORMAT_COLOUR, USAGE_TARGET, s);
        if ((option & OPTION_AMBIENT_MASK) != 0)
            mpAmbientMask = named(owner, "AmbientMask", w, h, FORMAT_COLOUR, USAGE_TARGET, s);
    };
    if (q != 0) {
        mpRTMainTarget = target(w, h, m, USAGE_TARGET, q | s | mm);
        mpMainDepth = target(w, h, FORMAT_DEPTH, USAGE_DEPTH, q | s);
        masks();
        mpMainTarget = target(w, h, m, USAGE_TARGET, s | mm);
        mpRTPostTarget = target(w, h, p, USAGE_TARGET, s | pm, mpLightMask);
        mpPostTarget = target(w, h, p, USAGE_TARGET, s | pm, mpMainTarget);
        depthTargets();
    } else {
        mpRTMainTarget = target(w, h, m, USAGE_TARGET, s | mm);
        mpRTPostTarget = target(w, h, p, USAGE_TARGET, s | pm, mpRTMainTarget);
        mpMainTarget = target(w, h, m, USAGE_TARGET, s | mm);
        mpPostTarget = target(w, h, p, USAGE_TARGET, s | pm, mpMainTarget);
        depthTargets();
        mpMainDepth = referenced(mpDepthStencil);
        masks();
    }

    const bool deferred = (option & OPTION_DEFERRED) != 0;
    auto accumulation = [&](const char* name0, const char* name1, u32 aw, u32 ah, Texture*& t0, Texture*& t1) {
        const u32 f = chooseAccumulationFormat();
        const s32 mode = mLightAccumulationMode;
        if (mode < 0 || mode > 2) return;
        t0 = named(owner, name0, aw, ah, f, USAGE_TARGET, s);
        if (mode == 2) t1 = named(owner, name1, aw, ah, f, USAGE_TARGET, s);
    };
    if (deferred) {
        mpGBuffer = named(owner, "GBuffer", w, h, FORMAT_COLOUR, USAGE_TARGET, s);
        accumulation("LightAccumulation0", "LightAccumulation1", w, h, mpLightAccumulation0, mpLightAccumulation1);
        if ((option & OPTION_TRANSLUCENT) != 0) {
            const bool full = mTransMode == 2;
            const u32 tw = full ? w : w / 2, th = full ? h : h / 2;
            if (full) {
                mpDepthStencilTrans = target(w, h, FORMAT_DEPTH, USAGE_DEPTH, s);
                mpGBufferTrans = target(w, h, FORMAT_COLOUR, USAGE_TARGET, s);
                mpDSFBufferTrans = target(w, h, FORMAT_COLOUR, USAGE_TARGET, s);
            } else {
                mpReductionDepth = named("Reduction", "Depth", w / 2, h / 2, FORMAT_DEPTH, USAGE_DEPTH, s);
                mpGBufferTrans = named(owner, "GBuffer", w / 2, h / 2, FORMAT_COLOUR, USAGE_TARGET, s);
                mpDSFBufferTrans = named(owner, "DSFBuffer", w / 2, h / 2, FORMAT_COLOUR, USAGE_TARGET, s);
            }
            accumulation("LightAccumulationTrans0", "LightAccumulationTrans1", tw, th, mpLightAccumulationTrans0,
                         mpLightAccumulationTrans1);
        }
    }

    if ((option & OPTION_REDUCTION) != 0) {
        mbReduction = 1;
        mpMainTargetReduction = target(w / 2, h / 2, b, USAGE_TARGET, MISC_REDUCTION);
        if (mpReductionDepth == nullptr)
            mpReductionDepth = named("Reduction", "Depth", w / 2, h / 2, FORMAT_DEPTH, USAGE_DEPTH, s);
    }
    if ((option & OPTION_DISTORTION) != 0) mpTempDistortionTex = target(w, h, p, USAGE_TARGET, s);
    if ((option & OPTION_HDR) != 0) {
        if (mHDRMode == 2) {
            mpHDRTarget = target(w / 2, h / 2, FORMAT_FLOAT, USAGE_TARGET, s);
            mpHDRTargetQuarter = target(w / 4, h / 4, FORMAT_FLOAT, USAGE_TARGET, s);
        } else {
            mpHDRTarget = target(w / 2, h / 2, b, USAGE_TARGET, s | MISC_HDR_REDUCED);
            mpHDRTargetQuarter = target(w / 4, h / 4, b, USAGE_TARGET, s | MISC_HDR_REDUCED);
        }
    }
    if ((option & OPTION_STENCIL) != 0) mpDepthRead = referenced(mpDepthStencil);
    if ((option & OPTION_BACK_FACE) != 0)
        mpBackFaceDepthStencil = target(w, h, FORMAT_DEPTH, USAGE_DEPTH, s | MISC_DEPTH_COLOUR);
    mpZPrepassDummy = named("ZPrepass", "ZPrepass Dummy", w, h, m, USAGE_TARGET, q | MISC_ENCODE_ZERO);
}

u32 Scene::chooseAccumulationFormat() {
    const u32 p = mLightAccumulationPrecision;
    const s32 m = mLightAccumulationMode;
    const bool fp16 = (gCaps.mBlendableTargets & 2) != 0;
    const bool a2b10 = (gCaps.mBlendableTargets & 4) != 0;
    const bool extra = gCaps.mExtraTarget;
    const bool hdr2 = mHDRMode == 2;
    if (m < 0 || m > 2) return FORMAT_COLOUR;
    auto lowered = [this] {
        mLightAccumulationPrecision = 3;
        return FORMAT_COLOUR;
    };
    switch (p) {
    case 0:
    case 3: return m == 2 && hdr2 && a2b10 ? FORMAT_A2B10 : FORMAT_COLOUR;
    case 1:
    case 2:
        if (m != 2) return fp16 ? FORMAT_FLOAT : lowered();
        if (p == 1) {
            if (extra) return FORMAT_EXTRA;
            if (fp16) return FORMAT_FLOAT;
        } else {
            if (fp16) return FORMAT_FLOAT;
            if (extra) return FORMAT_EXTRA;
        }
        return hdr2 && a2b10 ? FORMAT_A2B10 : lowered();
    default: return FORMAT_COLOUR;
    }
}

void Scene::buildPassTable() {
    auto row = [this](u32 pass, Texture* c0, Texture* c1, Texture* depth, Texture* resolve) {
        mPass[pass][0] = c0;
        // A second target is bound only beside a first.
        mPass[pass][1] = c0 != nullptr ? c1 : nullptr;
        mpPassDepth[pass] = depth;
        mpPassResolve[pass] = resolve;
    };
    row(2, mpBackFaceDepthStencil, nullptr, mpBackFaceDepthStencil, nullptr);
    for (u32 pass : {3u, 17u}) {
        if ((mOption & OPTION_STENCIL) != 0) row(pass, mpDepthStencil, nullptr, mpDepthStencil, nullptr);
        else row(pass, mpZPrepassDummy, nullptr, mpMainDepth, nullptr);
    }
    const bool deferred = (mOption & OPTION_DEFERRED) != 0;
    if (deferred) {
        row(4, mpGBuffer, nullptr, mpDepthStencil, mpGBuffer);
        row(5, mpGBuffer, nullptr, mpDepthStencil, mpGBuffer);
        row(7, mpLightAccumulation0, mpLightAccumulation1, mpDepthStencil,
            mpLightAccumulationResolve != nullptr ? mpLightAccumulationResolve : mpLightAccumulation0);
        if ((mOption & OPTION_TRANSLUCENT) != 0) {
            Texture* depth = mpDepthStencilTrans != nullptr ? mpDepthStencilTrans : mpReductionDepth;
            row(8, mpGBufferTrans, mpDSFBufferTrans, depth, mpGBufferTrans);
            row(9, mpLightAccumulationTrans0, mpLightAccumulationTrans1, depth,
                mpLightAccumulationTransResolve != nullptr ? mpLightAccumulationTransResolve
                                                           : mpLightAccumulationTrans0);
        }
    }
    if ((mOption & OPTION_LIGHT_MASK) != 0) row(6, mpLightMask, nullptr, mpDepthStencil, mpLightMask);
    if ((mOption & OPTION_AMBIENT_MASK) != 0) row(10, mpAmbientMask, nullptr, mpDepthStencil, mpAmbientMask);
    for (u32 pass : {11u, 12u, 13u, 14u, 15u, 16u, 18u}) row(pass, mpRTMainTarget, nullptr, mpMainDepth, mpMainTarget);
    if (mbReduction != 0) row(18, mpMainTargetReduction, nullptr, mpReductionDepth, mpMainTargetReduction);
    row(19, mpRTMainTarget, nullptr, nullptr, mpMainTarget);
    for (u32 pass : {20u, 21u, 22u, 23u}) row(pass, mpRTPostTarget, nullptr, mpDepthStencil, mpPostTarget);
}

RenderTargetView* Scene::getPassView(u32 pass, u32 index) const {
    if (pass >= PASS_NUM || index >= 4 || mPass[pass][index] == nullptr) return nullptr;
    return mPass[pass][index]->getRTV();
}

void Scene::getSize(u32 out[2]) const {
    const RenderTargetView* view = mpRTMainTarget != nullptr ? mpRTMainTarget->getRTV() : nullptr;
    out[0] = view != nullptr ? view->getWidth() : 0;
    out[1] = view != nullptr ? view->getHeight() : 0;
}

void Scene::registerProperties(ZtPropertyList* list) {
    Resource::registerProperties(list);
    constexpr u32 kRef = 0x30002;
    struct Entry {
        const char* name;
        Texture** field;
    };
    const Entry entries[] = {
        {"mpRTPostTarget", &mpRTPostTarget},
        {"mpRTMainTarget", &mpRTMainTarget},
        {"mpPostTarget", &mpPostTarget},
        {"mpMainTarget", &mpMainTarget},
        {"mpHDRTarget", &mpHDRTarget},
        {"mpLightMask", &mpLightMask},
        {"mpAmbientMask", &mpAmbientMask},
        {"mpDepthStencil", &mpDepthStencil},
        {"mpStencil", &mpStencil},
        {"mpBlendTarget", &mpBlendTarget},
        {"mpMainTargetReduction", &mpMainTargetReduction},
        {"mpGBuffer", &mpGBuffer},
        {"mpLightAccumulation0", &mpLightAccumulation0},
        {"mpLightAccumulation1", &mpLightAccumulation1},
        {"mpGBufferTrans", &mpGBufferTrans},
        {"mpDSFBufferTrans", &mpDSFBufferTrans},
        {"mpLightAccumulationTrans0", &mpLightAccumulationTrans0},
        {"mpLightAccumulationTrans1", &mpLightAccumulationTrans1},
        {"mpTempDistortionTex", &mpTempDistortionTex},
        {"mpBackFaceDepthStencil", &mpBackFaceDepthStencil},
    };
    for (const Entry& e : entries) list->addProperty(ZtProperty::member(e.name, kRef, this, e.field));
    list->addProperty(ZtProperty::member("mClearColor", 0x2000F, this, &mClearColor));
    list->addProperty(ZtProperty::member("mHDREmphasis", 12, this, &mHDREmphasis));
}

} // namespace nDraw
