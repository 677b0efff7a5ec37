#pragma once
// The render-target set of one rendering of the world and its 24 scene
// passes.
//
// A scene owns the targets one rendering needs (main colour targets,
// multisampled and resolved, post-processing, depth and stencil, the
// deferred-lighting targets at full and reduced size, reduced and HDR
// targets, scratch targets), chosen by its option bits, and a table of 24
// scene passes: the colour and depth targets each pass binds and the texture
// that holds its result. The draw-command list binds a pass's row by number.
//
// Formats and multisampling depend on what the device supports; the render
// system publishes that (setDeviceCaps) before it makes a scene. A target
// that cannot be made (no object, a zero size as halving or quartering
// small scenes gives, a description the texture refuses) stays null, and so
// does every pass entry that would name it.

#include "render/object/nDrawResource.h"

namespace nDraw {

class Texture;
class RenderTargetView;

class Scene : public Resource {
    ZT_OBJECT(Scene)

public:
    static constexpr u32 PASS_NUM = 24;

    // Option bits (mOption).
    static constexpr u32 OPTION_LIGHT_MASK = 0x4;
    static constexpr u32 OPTION_HDR = 0x8;
    static constexpr u32 OPTION_STENCIL = 0x10;
    static constexpr u32 OPTION_REDUCTION = 0x20;
    static constexpr u32 OPTION_SCREEN = 0x40;
    static constexpr u32 OPTION_SCREEN_RELATIVE = 0x100;
    static constexpr u32 OPTION_DISTORTION = 0x200;
    static constexpr u32 OPTION_FLOAT_MAIN = 0x800;
    static constexpr u32 OPTION_TRANSLUCENT = 0x2000;
    static constexpr u32 OPTION_DEFERRED = 0x4000;
    static constexpr u32 OPTION_BACK_FACE = 0x10000;
    static constexpr u32 OPTION_AMBIENT_MASK = 0x20000;

    // What the device supports, as the render system found it.
    struct DeviceCaps {
        // Bits 1 A8R8G8B8, 2 A16B16G16R16F, 4 A2B10G10R10 blendable targets.
        u32 mBlendableTargets = 0;
        // A fourth blendable-target capability the device layer never sets.
        bool mExtraTarget = false;
        // Per target format (A8R8G8B8, A16B16G16R16F, A2B10G10R10): bit
        // value n for n samples, and the coverage-sample bits.
        u16 mMultisample[3] = {};
        u32 mCoverage[3] = {};
    };
    static void setDeviceCaps(const DeviceCaps& caps);
    static const DeviceCaps& getDeviceCaps();

    // The class record's scene: no size and so no targets.
    Scene();
    Scene(u32 width, u32 height, u32 hdrMode, u32 msaaMode, u32 option, f32 hdrEmphasis, u32 clearColor,
          s32 accumulationMode, u32 accumulationPrecision, u32 transMode);
    ~Scene() override;

    void registerProperties(ZtPropertyList* list) override;

    // The first render-target view of colour target `index` of `pass`, or null.
    RenderTargetView* getPassView(u32 pass, u32 index) const;
    // {width, height} of the first render-target view of the main texture.
    void getSize(u32 out[2]) const;

    // ---- Fields, in order ----

    u32 mOption = 0;
    f32 mHDREmphasis = 0.f;
    // Colour targets 0-3, depth and result texture of each pass (borrowed).
    Texture* mPass[PASS_NUM][4] = {};
    Texture* mpPassDepth[PASS_NUM] = {};
    Texture* mpPassResolve[PASS_NUM] = {};
    Texture* mpDepthStencil = nullptr;
    Texture* mpMainDepth = nullptr;
    Texture* mpStencil = nullptr;
    Texture* mpDepthRead = nullptr;
    Texture* mpZPrepassDummy = nullptr;
    Texture* mpReductionDepth = nullptr;
    Texture* mpRTMainTarget = nullptr;
    Texture* mpRTPostTarget = nullptr;
    Texture* mpMainTarget = nullptr;
    Texture* mpMainTargetReduction = nullptr;
    Texture* mpPostTarget = nullptr;
    Texture* mpLightMask = nullptr;
    Texture* mpAmbientMask = nullptr;
    Texture* mpHDRTarget = nullptr;
    Texture* mpHDRTargetQuarter = nullptr;
    Texture* mpBlendTarget = nullptr;
    Texture* mpGBuffer = nullptr;
    Texture* mpLightAccumulation0 = nullptr;
    Texture* mpLightAccumulation1 = nullptr;
    Texture* mpLightAccumulationResolve = nullptr;
    Texture* mpGBufferTrans = nullptr;
    Texture* mpDSFBufferTrans = nullptr;
    Texture* mpLightAccumulationTrans0 = nullptr;
    Texture* mpLightAccumulationTrans1 = nullptr;
    Texture* mpLightAccumulationTransResolve = nullptr;
    Texture* mpDepthStencilTrans = nullptr;
    Texture* mpBackFaceDepthStencil = nullptr;
    Texture* mpTempDistortionTex = nullptr;
    u32 mClearColor = 0;
    u32 mHDRMode = 0;
    u32 mMSAAMode = 0;
    s32 mLightAccumulationMode = 0;
    u32 mLightAccumulationPrecision = 0;
    u32 mTransMode = 0;
    u8 mbReduction = 0;

private:
    void create(u32 width, u32 height, u32 hdrMode, u32 msaaMode);
    // The accumulation format for the current precision and mode; may lower
    // the precision to 3.
    u32 chooseAccumulationFormat();
    void buildPassTable();
};

} // namespace nDraw
