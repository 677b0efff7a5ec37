#pragma once
// Device textures and their render-target and depth-stencil views.
//
// A texture is described by an engine format code, a kind, a usage type and
// misc flags (screen-relative size, cube, colour views of a depth target,
// multisample mode, the decode and encode modes shaders use for it), and is
// realised as a device texture, cube texture or volume texture, or only as
// view surfaces where the device has no equivalent (multisample and array
// kinds). Render-target and depth-stencil views are the per-subresource
// surfaces draw commands render into; subresource i is level i mod
// LevelCount of slice or face i div LevelCount.
//
// A depth-stencil target (usage 5) owns depth surfaces and, with misc bit 7,
// an A8R8G8B8 colour texture beside them into which shaders write depth
// encoded as colour.
//
// Named textures share memory: a texture created by name under an owner is
// entered in the named-texture table and aliases the device texture of a
// compatible entry of another owner, so targets of unrelated effects share
// video memory while one owner's targets never share with each other. A full
// table leaves the texture unshared and unnamed.
//
// Sizes beyond the fields of the size and shape words are refused: such a
// texture keeps a zero size and makes no device objects.

#include "platform/PlatWindow.h"
#include "render/object/nDrawBuffer.h"

namespace plat::gfx {
class BaseTexture;
class Texture;
class CubeTexture;
class VolumeTexture;
class Surface;
} // namespace plat::gfx

namespace nDraw {

class RenderTargetView;
class DepthStencilView;

class Texture : public Buffer {
    ZT_OBJECT(Texture)

public:
    // Kinds.
    static constexpr u32 KIND_1D = 1;
    static constexpr u32 KIND_2D = 2;
    static constexpr u32 KIND_VOLUME = 3;
    static constexpr u32 KIND_1D_ARRAY = 4;
    static constexpr u32 KIND_2D_ARRAY = 5;
    static constexpr u32 KIND_CUBE = 6;
    static constexpr u32 KIND_2D_MS = 8;
    static constexpr u32 KIND_2D_MS_ARRAY = 9;

    // MiscFlags bits.
    static constexpr u32 MISC_SCREEN_RELATIVE = 0x2;
    static constexpr u32 MISC_CUBE = 0x8;
    static constexpr u32 MISC_DEPTH_COLOUR = 0x80;
    static constexpr u32 MISC_MSAA_MASK = 0xF00;
    static constexpr u32 MISC_DECODE_MASK = 0x7F000;
    static constexpr u32 MISC_SRGB_READ = 0x80000;
    static constexpr u32 MISC_ENCODE_MASK = 0xF00000;

    // Size word bits.
    static constexpr u32 SIZE_SRGB = 1u << 30;
    static constexpr u32 SIZE_NAMED = 1u << 31;

    // Largest sizes the size and shape words hold.
    static constexpr u32 WIDTH_MAX = 0xFFFF;
    static constexpr u32 HEIGHT_MAX = 0x3FFF;
    static constexpr u32 DEPTH_MAX = 0x7FF;
    static constexpr u32 COUNT_MAX = 0xFF;

    static constexpr u32 FORMAT_NUM = 48;
    static constexpr u32 NAMED_MAX = 1024;

    // What a lock hands out; all zero when nothing could be locked.
    struct LockInfo {
        void* mpData;
        u32 mRowPitch;
        u32 mSlicePitch;
    };
    // Tightly packed size of one level.
    struct Pitch {
        u32 mRowBytes;
        u32 mRows;
    };

    // A texture without a description (the class record's).
    Texture();
    // Two-dimensional: kind 8 with a multisample mode (9 with several
    // slices), 6 with the cube flag, 5 with several slices, else 2. `levels`
    // 0 asks for the full chain; `alias` is a texture whose device texture
    // is shared when compatible; `data` (optional) holds `dataSize` bytes of
    // initial contents, tightly packed level by level (cubes face by face).
    Texture(u32 width, u32 height, u32 levels, u32 arrayCount, u32 format, u32 usage, u32 misc, Texture* alias,
            const void* data, u32 dataSize);
    // One-dimensional: kind 4 with several slices, else 1.
    Texture(u32 width, u32 levels, u32 arrayCount, u32 format, u32 usage, u32 misc, Texture* alias, const void* data,
            u32 dataSize);
    // Volume (kind 3); data level by level, each level slice by slice.
    Texture(u32 width, u32 height, u32 depth, u32 levels, u32 arrayCount, u32 format, u32 usage, u32 misc,
            Texture* alias, const void* data, u32 dataSize);
    ~Texture() override;

    // A two-dimensional texture entered in the named-texture table under
    // `owner` and `name` (strings that outlive the texture), sharing the
    // device texture of a compatible entry the table offers. Null when the
    // object cannot be allocated.
    static Texture* createNamed(const char* owner, const char* name, u32 width, u32 height, u32 levels,
                                u32 arrayCount, u32 format, u32 usage, u32 misc);

    void registerProperties(ZtPropertyList* list) override;
    // A named texture leaves the table with its last outside reference.
    void release() override;
    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    // Locks subresource `index`. Targets are read back into a copy from the
    // temporary heap (one lock at a time); other textures lock the device
    // level, with mode 3 discarding and mode 4 appending for dynamic ones.
    // `rect` null locks the whole level. {null, 0, 0} when nothing can be
    // locked.
    LockInfo lock(u32 index, u32 mode, const plat::Rect* rect);
    void unlock(u32 index);

    // Equal width, height, depth, levels, slices, kind, format, sRGB, encode
    // mode and screen-relative flag.
    bool isCompatible(const Texture* other) const;

    static Pitch calcPitch(u32 width, u32 height, u32 level, u32 format);
    static u32 getBitsPerPixel(u32 format);
    // The device format of an engine format (unknown outside the table).
    static u32 getGPUFormat(u32 format);
    // Bytes of tightly packed initial data the texture's levels need.
    u64 getDataSize() const;

    u32 getWidth() const { return mSizeWord & 0xFFFF; }
    u32 getHeight() const { return (mSizeWord >> 16) & 0x3FFF; }
    u32 getDepth() const { return (mShapeWord >> 16) & 0x7FF; }
    u32 getLevelCount() const { return (mShapeWord >> 8) & 0xFF; }
    u32 getArrayCount() const { return mShapeWord & 0xFF; }
    u32 getKind() const { return (mShapeWord >> 27) & 15; }
    u32 getFormat() const { return Format; }
    u32 getGPUFormat() const { return GPUFormat; }
    u32 getMiscFlags() const { return MiscFlags; }
    bool isSRGB() const { return (mSizeWord & SIZE_SRGB) != 0; }
    bool isNamed() const { return (mSizeWord & SIZE_NAMED) != 0; }
    bool isRefused() const { return mbRefused != 0; }
    u32 getSubresourceCount() const { return getArrayCount() * getLevelCount(); }
    // Property forms: the fields in place, unshifted.
    u32 getEncodeMode() const { return MiscFlags & MISC_ENCODE_MASK; }
    void setEncodeMode(u32 value) { MiscFlags = (MiscFlags & ~MISC_ENCODE_MASK) | value; }
    u32 getDecodeMode() const { return MiscFlags & MISC_DECODE_MASK; }
    void setDecodeMode(u32 value) { MiscFlags = (MiscFlags & ~(MISC_DECODE_MASK | MISC_SRGB_READ)) | value; }
    u32 getMSAAMode() const { return MiscFlags & MISC_MSAA_MASK; }
    void setMSAAMode(u32 value) { MiscFlags = (MiscFlags & ~MISC_MSAA_MASK) | value; }

    // The first render-target or depth-stencil view, or null.
    RenderTargetView* getRTV() const { return mpRTV != nullptr && mViewNum != 0 ? mpRTV[0] : nullptr; }
    DepthStencilView* getDSV() const { return mpDSV != nullptr && mViewNum != 0 ? mpDSV[0] : nullptr; }
    RenderTargetView* getRTV(u32 index) const { return mpRTV != nullptr && index < mViewNum ? mpRTV[index] : nullptr; }
    DepthStencilView* getDSV(u32 index) const { return mpDSV != nullptr && index < mViewNum ? mpDSV[index] : nullptr; }

    // The device texture as its kind's interface (null for other kinds).
    plat::gfx::Texture* getTexture2D() const;
    plat::gfx::CubeTexture* getCubeTexture() const;
    plat::gfx::VolumeTexture* getVolumeTexture() const;

    // ---- The named-texture table (guarded by the render system's lock) ----

    // Appends {owner, target, texture} with a reference of the table's and
    // returns the entry's texture the new one may share storage with, or
    // null. `outFlag` (may be null) is set to 0. With the table full nothing
    // is appended, `added` (may be null) becomes false and the result is null.
    static Texture* findOrAddNamedTexture(const char* owner, const char* target, Texture* texture, u32* outFlag,
                                          bool* added = nullptr);
    // Removes the entry holding `texture` and drops the table's reference;
    // false when there is none.
    static bool removeNamedTexture(Texture* texture);
    static u32 getNamedCount();
    // Empties the table, dropping each entry's reference (at shutdown).
    static void removeAllNamedTextures();
    static bool isInNamedTable(const Buffer* buffer);

    // ---- Fields, in order ----

    // Bits 0-15 width, 16-29 height, 30 sRGB, 31 named.
    u32 mSizeWord = 0;
    // Bits 0-7 ArrayCount, 8-15 LevelCount, 16-26 Depth, 27-30 kind.
    u32 mShapeWord = 0;
    u32 Format = 0;
    u32 MiscFlags = 0;
    u32 GPUFormat = 0;
    plat::gfx::BaseTexture* mpHandle = nullptr;
    // The texture whose device texture this one shares (referenced).
    Texture* mpAlias = nullptr;
    f32 mWidthScale = 1.0f;
    f32 mHeightScale = 1.0f;
    u32 mbAutoMip = 0;
    // One view per subresource; null when the texture has none.
    RenderTargetView** mpRTV = nullptr;
    DepthStencilView** mpDSV = nullptr;
    u32 mViewNum = 0;
    // 1 when the description did not fit the size and shape words.
    u8 mbRefused = 0;

private:
    struct NoCreate {};
    Texture(NoCreate, u32 kind, u32 width, u32 height, u32 depth, u32 levels, u32 arrayCount, u32 format, u32 usage,
            u32 misc);
    void setup(u32 kind, u32 width, u32 height, u32 depth, u32 levels, u32 arrayCount, u32 format, u32 misc);
    void create(Texture* alias, const void* data, u32 dataSize);
    void createViews(bool colour, bool depth);
    void releaseViews();
    void writeInitialData(const void* data, u32 dataSize);
    LockInfo readBack(u32 index);
};

class RenderTargetView : public Resource {
    ZT_OBJECT(RenderTargetView)

public:
    // An empty view over no surface.
    RenderTargetView() = default;
    // The view of subresource `index` of `texture`.
    RenderTargetView(Texture* texture, u32 index);
    // A view over an existing surface (a back buffer); adds a reference to it.
    RenderTargetView(plat::gfx::Surface* surface, u32 width, u32 height);
    ~RenderTargetView() override;

    u32 getWidth() const { return mSize & 0xFFFF; }
    u32 getHeight() const { return (mSize >> 16) & 0x7FFF; }
    bool isSRGB() const { return (mSize >> 31) != 0; }
    u32 getEncodeMode() const { return (mMiscFlags >> 20) & 15; }

    // The texture the view belongs to (not referenced); null over a back buffer.
    Texture* mpTexture = nullptr;
    plat::gfx::Surface* mpHandle = nullptr;
    // Bits 0-15 width, 16-30 height, 31 sRGB.
    u32 mSize = 0;
    u32 mIndex = 0;
    // Copy of the texture's MiscFlags.
    u32 mMiscFlags = 0;
    u32 mFormat = 0;
};

class DepthStencilView : public Resource {
    ZT_OBJECT(DepthStencilView)

public:
    // An empty view for no texture.
    DepthStencilView() = default;
    // The depth surface of subresource `index` of `texture` (4 x 4 while the
    // device is lost; the reset that follows makes it again at full size).
    DepthStencilView(Texture* texture, u32 index);
    ~DepthStencilView() override;

    Texture* mpTexture = nullptr;
    plat::gfx::Surface* mpHandle = nullptr;
    u16 mWidth = 0;
    u16 mHeight = 0;
    u32 mIndex = 0;
    // Copy of the texture's MiscFlags.
    u32 mMiscFlags = 0;
    u32 mFormat = 0;
};

// After a device reset: restores every lost registered buffer, the textures
// of the named-texture table first.
void restoreDeviceObjects();

} // namespace nDraw
