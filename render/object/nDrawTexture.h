#pragma once
// Device textures and their render-target and depth-stencil views.
//
// So far only what the draw-command list reads when it binds targets: the
// texture's size word, flags and view arrays, and each view's texture, size
// and flag word. Device creation, locks and restore come with the device
// objects.

#include "render/object/nDrawResource.h"

namespace nDraw {

class RenderTargetView;
class DepthStencilView;

class Texture : public Resource {
public:
    // Size word: bits 0-15 width, 16-29 height, 30 sRGB, 31 named.
    u32 mSizeWord = 0;
    // MiscFlags: bit 7 a depth target that also has colour views; bits
    // 20-23 the encode mode of colour written into it; bit 31 a scene option.
    u32 MiscFlags = 0;
    // One view per subresource; null when the texture has none.
    RenderTargetView** mpRTV = nullptr;
    DepthStencilView** mpDSV = nullptr;
    u32 mViewNum = 0;

    u32 getWidth() const { return mSizeWord & 0xFFFF; }
    u32 getHeight() const { return (mSizeWord >> 16) & 0x3FFF; }
    // The first render-target or depth-stencil view, or null.
    RenderTargetView* getRTV() const { return mpRTV != nullptr && mViewNum != 0 ? mpRTV[0] : nullptr; }
    DepthStencilView* getDSV() const { return mpDSV != nullptr && mViewNum != 0 ? mpDSV[0] : nullptr; }
};

class RenderTargetView : public Resource {
public:
    // The texture the view belongs to (not referenced); null over a back buffer.
    Texture* mpTexture = nullptr;
    void* mpHandle = nullptr;
    // Bits 0-15 width, 16-30 height, 31 sRGB.
    u32 mSize = 0;
    u32 mIndex = 0;
    // Copy of the texture's MiscFlags: bit 5 alpha-test permit, bits 20-23
    // encode mode, bit 31 target-dependent slot alternative.
    u32 mMiscFlags = 0;
    u32 mFormat = 0;

    u32 getEncodeMode() const { return (mMiscFlags >> 20) & 15; }
};

class DepthStencilView : public Resource {
public:
    Texture* mpTexture = nullptr;
    void* mpHandle = nullptr;
    u16 mWidth = 0;
    u16 mHeight = 0;
    u32 mIndex = 0;
    // Copy of the texture's MiscFlags: bit 7 the depth texture is also
    // readable as colour.
    u32 mMiscFlags = 0;
    u32 mFormat = 0;
};

} // namespace nDraw
