#pragma once
// Texture resource ("tex").
//
// Loading turns the file into one device texture that the resource owns.
// While loading, top levels of the level chain are dropped according to the
// texture-detail setting, so one file serves several quality settings; the
// scene system decides the bias and the small-level drop through two hooks
// that answer 0 until it registers its own.
//
// File (little-endian, offsets from the start of the file):
//   0  "TEX\0"
//   4  word A: bits 0-15 version, 24-27 build shift, 28-31 kind
//   8  word B: bits 0-5 level count, 6-18 width, 19-31 height (first stored level)
//   12 word C: bits 0-7 image count, 8-15 format code, 16-28 depth
//   16 kind 6 only: 108 bytes of cube data
//   then image count x level count u32 file offsets (image-major), then level data.
//
// Every offset is checked against the file, the offset table against the
// bytes that follow the header, and the level data behind the offset the
// created texture starts at against the bytes the created levels need; a
// file that fails any check, a cube file without 6 images, an unknown kind
// or format make load return false. Nothing is read past the file.

#include "runtime/cResource.h"

namespace nDraw {
class Texture;
}

class rTexture : public cResource {
    ZT_OBJECT(rTexture)

public:
    static constexpr u32 MAGIC = 0x00584554; // "TEX\0"
    static constexpr u32 VERSION_SRGB = 0x9A;
    static constexpr u32 VERSION_LINEAR = 0x809A;
    static constexpr u32 HEADER_SIZE = 16;
    static constexpr u32 CUBE_DATA_SIZE = 108;
    static constexpr u32 ATTR_DEFAULT = 0x1010;

    static constexpr u32 KIND_2D_A = 1;
    static constexpr u32 KIND_2D = 2;
    static constexpr u32 KIND_VOLUME = 3;
    static constexpr u32 KIND_CUBE = 6;

    // The scene system's texture hooks, asked with the resource's path.
    struct SceneHooks {
        // Texture-detail bias: added to the number of top levels dropped.
        s32 (*getTextureLevelBias)(const char* path);
        // Number of the smallest levels left out of the created chain.
        s32 (*getTextureSmallLevelDrop)(const char* path);
    };
    // Installs the scene system's hooks; a null entry answers 0.
    static void setSceneHooks(const SceneHooks& hooks);
    // Back to the defaults (both answer 0).
    static void resetSceneHooks();
    static s32 getTextureLevelBias(const char* path);
    static s32 getTextureSmallLevelDrop(const char* path);

    rTexture();
    ~rTexture() override;

    const char* getExtension() override { return "tex"; }
    void registerProperties(ZtPropertyList* list) override;
    bool load(ZtStream* stream) override;
    // Releases the device texture.
    void unload();
    void clear() override { unload(); }
    // Stores the pointer; the caller hands over its reference.
    void setTexture(nDraw::Texture* texture) { mpTexture = texture; }

    // The version a file must carry under the current sRGB setting.
    static u32 expectedVersion();

    // ---- What the level-drop steps of a load decide (also used by tests) ----

    struct LevelChoice {
        u32 mSkip;   // top stored levels not created
        u32 mCount;  // levels created
        u32 mWidth;  // size of the first created level
        u32 mHeight;
        u32 mDepth;
    };
    // `width`, `height`, `depth` and `levels` as stored (after the build
    // shift); `drop` the clamped top-level drop, `smallDrop` the hook's count.
    static LevelChoice chooseLevels(u32 width, u32 height, u32 depth, u32 levels, u32 drop, s32 smallDrop);

    u32 getWidth() const { return mSizeWord & 0x3FFF; }
    u32 getHeight() const { return (mSizeWord >> 14) & 0x3FFF; }
    nDraw::Texture* getTexture() const { return mpTexture; }

    // ---- Fields, in order ----

    u32 mCubeData[27] = {};
    nDraw::Texture* mpTexture = nullptr;
    f32 mInverseWidth = 0.f;
    f32 mInverseHeight = 0.f;
    // Bits 0-13 full-resolution width, 14-27 height, 28-31 reserved.
    u32 mSizeWord = 0;
    u8 mDepth = 0;
    u32 mLevelsDropped = 0;
    u32 mDataSize = 0;

private:
    static SceneHooks sSceneHooks;
};
