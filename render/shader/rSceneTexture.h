#pragma once
// Scene texture resource ("stex").
//
// The file is the binary property form of the resource itself: it
// describes a whole scene target set (size, HDR and anti-alias modes,
// option bits, clear colour) instead of holding pixels. Loading creates the
// target set and exposes its main colour texture through mpTexture, so
// anything that takes a texture resource can sample what a scene was
// rendered into, and a camera viewport can render into the set.
//
// With option bit 0x100 the size follows the screen: save stores the rates
// of the current size and load scales them by the current screen, rounding
// the width and height up to multiples of 4.

#include "render/shader/rTexture.h"

namespace nDraw {
class Scene;
}

class rSceneTexture : public rTexture {
    ZT_OBJECT(rSceneTexture)

public:
    static constexpr u32 ATTRIBUTE_SCREEN = 0x100;
    static constexpr u32 PERSISTENT = 0x10000;
    static constexpr u16 USER_VERSION = 0;
    // Largest side a target set is made with.
    static constexpr u32 TARGET_SIZE_MAX = 0x3FFF;

    rSceneTexture();
    ~rSceneTexture() override;

    const char* getExtension() override { return "stex"; }
    void registerProperties(ZtPropertyList* list) override;
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    void clear() override { unload(); }
    // Builds the target set (releasing an earlier one); false when it
    // cannot be allocated.
    bool create(u32 width, u32 height, s32 hdr, s32 antiAlias, u32 attributes, u32 clearColor);
    // Releases the device texture and the target set.
    void unload();

    nDraw::Scene* getScene() const { return mpScene; }

    // ---- Fields, in order ----

    s32 mHDR = 0;
    s32 mAntiAlias = 0;
    u32 mAttributes = 0;
    u32 mWidth = 1280;
    u32 mHeight = 720;
    f32 mWidthRate = 1.f;
    f32 mHeightRate = 1.f;
    u32 mClearColor = 0xFF000000;
    nDraw::Scene* mpScene = nullptr;
};
