#include "render/object/nDrawTexture.h"

#include "framework/ZtMemory.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"

#include <algorithm>
#include <cstring>

ZT_DEFINE_CLASS(nDraw::Texture, nDraw::Buffer, 0, 0);
ZT_DEFINE_CLASS(nDraw::RenderTargetView, nDraw::Resource, 0, 0);
ZT_DEFINE_CLASS(nDraw::DepthStencilView, nDraw::Resource, 0, 0);

namespace nDraw {

using namespace plat::gfx;

namespace {

struct FormatInfo {
    Format gpu;
    u8 bitsPerPixel;
    u8 blockBytes; // 0: not a block format
    u8 decode;
    u8 encode;
    bool srgb;
};

// Engine format codes: device format, the engine's bits per pixel, 4x4
// block size, default decode and encode modes, sRGB.
constexpr FormatInfo kFormats[Texture::FORMAT_NUM] = {
    {FMT_UNKNOWN, 32, 0, 0, 0, false},       {FMT_A32B32G32R32F, 128, 0, 0, 0, false},
    {FMT_A16B16G16R16F, 64, 0, 0, 0, false}, {FMT_A16B16G16R16, 64, 0, 0, 0, false},
    {FMT_Q16W16V16U16, 64, 0, 0, 0, false},  {FMT_G32R32F, 64, 0, 0, 0, false},
    {FMT_A2B10G10R10, 32, 0, 0, 0, false},   {FMT_A8B8G8R8, 32, 0, 0, 0, false},
    {FMT_Q8W8V8U8, 32, 0, 0, 0, false},      {FMT_A8B8G8R8, 32, 0, 0, 0, true},
    {FMT_A4R4G4B4, 32, 0, 0, 0, false},      {FMT_G16R16F, 32, 0, 0, 0, false},
    {FMT_G16R16, 32, 0, 0, 0, false},        {FMT_V16U16, 32, 0, 0, 0, false},
    {FMT_R32F, 32, 0, 0, 0, false},          {FMT_D24S8, 32, 0, 10, 10, false},
    {FMT_R16F, 16, 0, 0, 0, false},          {FMT_L16, 16, 0, 0, 0, false},
    {FMT_A8, 8, 0, 0, 0, false},             {FMT_DXT1, 4, 8, 0, 0, false},
    {FMT_DXT1, 4, 8, 0, 0, true},            {FMT_DXT3, 8, 16, 0, 0, false},
    {FMT_DXT3, 8, 16, 0, 0, true},           {FMT_DXT5, 8, 16, 0, 0, false},
    {FMT_DXT5, 8, 16, 0, 0, true},           {FMT_DXT1, 4, 8, 5, 0, false},
    {FMT_DXT1, 4, 8, 0, 0, false},           {FMT_DXT5, 8, 16, 0, 0, false},
    {FMT_R5G6B5, 16, 0, 0, 0, false},        {FMT_A1R5G5B5, 16, 0, 0, 0, false},
    {FMT_DXT1, 4, 8, 1, 0, false},           {FMT_DXT5, 8, 16, 3, 0, false},
    {FMT_DXT5, 8, 16, 8, 0, false},          {FMT_DXT5, 8, 16, 9, 0, false},
    {FMT_X8R8G8B8, 32, 0, 0, 0, false},      {FMT_DXT5, 8, 16, 8, 0, true},
    {FMT_DXT5, 8, 16, 9, 0, true},           {FMT_DXT5, 8, 16, 15, 11, false},
    {FMT_A16B16G16R16F, 32, 0, 0, 0, false}, {FMT_A8R8G8B8, 32, 0, 0, 0, false},
    {FMT_A8R8G8B8, 32, 0, 0, 0, true},       {FMT_DXT1, 4, 8, 20, 0, false},
    {FMT_DXT5, 8, 16, 21, 0, false},         {FMT_DXT5, 8, 16, 22, 0, false},
    {FMT_L8, 8, 0, 0, 0, false},             {FMT_A8B8G8R8, 32, 0, 0, 0, false},
    {FMT_A2B10G10R10, 32, 0, 0, 0, false},   {FMT_DXT5, 8, 16, 24, 0, true},
};

const FormatInfo& formatInfo(u32 format) { return kFormats[format < Texture::FORMAT_NUM ? format : 0]; }

// Device multisample type and quality of a multisample mode.
void multisample(u32 mode, MultisampleType* type, u32* quality) {
    static constexpr u8 kType[9] = {0, 2, 4, 8, 4, 8, 4, 8, 8};
    static constexpr u8 kQuality[9] = {0, 0, 0, 0, 2, 0, 4, 2, 4};
    *type = mode < 9 ? MultisampleType(kType[mode]) : MULTISAMPLE_NONE;
    *quality = mode < 9 ? kQuality[mode] : 0;
}

// Number of levels of a full chain: the bit length of the largest size.
u32 fullChain(u32 width, u32 height, u32 depth) {
    u32 m = std::max(width, std::max(height, depth));
    u32 n = 0;
    for (; m != 0; m >>= 1) ++n;
    return n;
}

void usageAndPool(u32 usageType, u32* usage, Pool* pool) {
    switch (usageType) {
    case Buffer::USAGE_DYNAMIC: *usage = USAGE_DYNAMIC; *pool = POOL_DEFAULT; break;
    case Buffer::USAGE_RENDER_TARGET:
    case Buffer::USAGE_DEPTH_STENCIL: *usage = USAGE_RENDERTARGET; *pool = POOL_DEFAULT; break;
    case Buffer::USAGE_SYSTEM_COPY: *usage = 0; *pool = POOL_SYSTEMMEM; break;
    default: *usage = 0; *pool = POOL_MANAGED; break;
    }
}

struct NamedEntry {
    const char* owner;
    const char* target;
    Texture* texture;
};
NamedEntry gNamed[Texture::NAMED_MAX];
u32 gNamedNum = 0;

// The texture whose device texture `texture` uses.
const Texture* storageOf(const Texture* texture) {
    while (texture->mpAlias != nullptr) texture = texture->mpAlias;
    return texture;
}

void ignoreU32(Texture*, u32) {}
void ignoreBool(Texture*, bool) {}

// A size at a mip level: halved per level, never below 1 (a level count
// taken from a file may run past the bits of the size).
u32 levelSize(u32 size, u32 level) { return level < 32 ? std::max(1u, size >> level) : 1u; }

} // namespace

// ---- Description ----------------------------------------------------------------

u32 Texture::getBitsPerPixel(u32 format) { return formatInfo(format).bitsPerPixel; }
u32 Texture::getGPUFormat(u32 format) { return formatInfo(format).gpu; }

Texture::Pitch Texture::calcPitch(u32 width, u32 height, u32 level, u32 format) {
    const u32 w = levelSize(width, level);
    const u32 h = levelSize(height, level);
    const FormatInfo& f = formatInfo(format);
    if (f.blockBytes != 0) return {std::max(1u, (w + 3) / 4) * f.blockBytes, std::max(1u, (h + 3) / 4)};
    return {((f.bitsPerPixel * w / 8) + 3) & ~3u, h};
}

u64 Texture::getDataSize() const {
    const u32 kind = getKind();
    const u32 levels = getLevelCount();
    u64 total = 0;
    for (u32 level = 0; level < levels; ++level) {
        const Pitch p = calcPitch(getWidth(), getHeight(), level, Format);
        u64 bytes = u64(p.mRowBytes) * p.mRows;
        if (kind == KIND_VOLUME) bytes *= levelSize(getDepth(), level);
        total += bytes;
    }
    return kind == KIND_CUBE ? total * getArrayCount() : total;
}

bool Texture::isCompatible(const Texture* other) const {
    constexpr u32 kSize = 0xFFFF | (0x3FFFu << 16) | SIZE_SRGB;
    return other != nullptr && (mSizeWord & kSize) == (other->mSizeWord & kSize) &&
           (mShapeWord & 0x7FFFFFFF) == (other->mShapeWord & 0x7FFFFFFF) && Format == other->Format &&
           getEncodeMode() == other->getEncodeMode() &&
           (MiscFlags & MISC_SCREEN_RELATIVE) == (other->MiscFlags & MISC_SCREEN_RELATIVE);
}

plat::gfx::Texture* Texture::getTexture2D() const {
    const u32 kind = getKind();
    return kind == KIND_1D || kind == KIND_2D ? static_cast<plat::gfx::Texture*>(mpHandle) : nullptr;
}
CubeTexture* Texture::getCubeTexture() const {
    return getKind() == KIND_CUBE ? static_cast<CubeTexture*>(mpHandle) : nullptr;
}
VolumeTexture* Texture::getVolumeTexture() const {
    return getKind() == KIND_VOLUME ? static_cast<VolumeTexture*>(mpHandle) : nullptr;
}

// ---- Construction -------------------------------------------------------------------

Texture::Texture() : Buffer(USAGE_STATIC) {}

Texture::Texture(u32 width, u32 height, u32 levels, u32 arrayCount, u32 format, u32 usage, u32 misc, Texture* alias,
                 const void* data, u32 dataSize)
    : Buffer(usage) {
    u32 kind = KIND_2D;
    if ((misc & MISC_MSAA_MASK) != 0) kind = arrayCount > 1 ? KIND_2D_MS_ARRAY : KIND_2D_MS;
    else if ((misc & MISC_CUBE) != 0) kind = KIND_CUBE;
    else if (arrayCount > 1) kind = KIND_2D_ARRAY;
    setup(kind, width, height, 1, levels, arrayCount, format, misc);
    create(alias, data, dataSize);
}

Texture::Texture(u32 width, u32 levels, u32 arrayCount, u32 format, u32 usage, u32 misc, Texture* alias,
                 const void* data, u32 dataSize)
    : Buffer(usage) {
    setup(arrayCount > 1 ? KIND_1D_ARRAY : KIND_1D, width, 1, 1, levels, arrayCount, format, misc);
    create(alias, data, dataSize);
}

Texture::Texture(u32 width, u32 height, u32 depth, u32 levels, u32 arrayCount, u32 format, u32 usage, u32 misc,
                 Texture* alias, const void* data, u32 dataSize)
    : Buffer(usage) {
    setup(KIND_VOLUME, width, height, depth, levels, arrayCount, format, misc);
    create(alias, data, dataSize);
}

Texture::Texture(NoCreate, u32 kind, u32 width, u32 height, u32 depth, u32 levels, u32 arrayCount, u32 format,
                 u32 usage, u32 misc)
    : Buffer(usage) {
    setup(kind, width, height, depth, levels, arrayCount, format, misc);
}

Texture* Texture::createNamed(const char* owner, const char* name, u32 width, u32 height, u32 levels,
                              u32 arrayCount, u32 format, u32 usage, u32 misc) {
    u32 kind = KIND_2D;
    if ((misc & MISC_MSAA_MASK) != 0) kind = arrayCount > 1 ? KIND_2D_MS_ARRAY : KIND_2D_MS;
    else if ((misc & MISC_CUBE) != 0) kind = KIND_CUBE;
    else if (arrayCount > 1) kind = KIND_2D_ARRAY;
    Device::Lock lock;
    auto* texture = new Texture(NoCreate{}, kind, width, height, 1, levels, arrayCount, format, usage, misc);
    if (texture == nullptr) return nullptr;
    Texture* alias = nullptr;
    if (!texture->isRefused()) {
        texture->mSizeWord |= SIZE_NAMED;
        bool added = false;
        alias = findOrAddNamedTexture(owner, name, texture, nullptr, &added);
        if (!added) texture->mSizeWord &= ~SIZE_NAMED;
    }
    texture->create(alias, nullptr, 0);
    return texture;
}

void Texture::setup(u32 kind, u32 width, u32 height, u32 depth, u32 levels, u32 arrayCount, u32 format, u32 misc) {
    if (width > WIDTH_MAX || height > HEIGHT_MAX || depth > DEPTH_MAX || levels > COUNT_MAX || arrayCount > COUNT_MAX) {
        // The description does not fit its words: keep nothing of it.
        mbRefused = 1;
        width = height = depth = levels = arrayCount = 0;
    }
    const FormatInfo& f = formatInfo(format);
    Format = format;
    if ((misc & (MISC_DECODE_MASK | MISC_SRGB_READ)) == 0) misc |= u32(f.decode) << 12;
    if ((misc & MISC_ENCODE_MASK) == 0) misc |= u32(f.encode) << 20;
    if (f.srgb && UsageType == USAGE_RENDER_TARGET) {
        if (format == 9 || format == 40) misc |= MISC_SRGB_READ;
        const u32 encode = (misc >> 20) & 15;
        if (encode <= 4) misc = (misc & ~MISC_ENCODE_MASK) | ((encode + 5) << 20);
    }
    MiscFlags = misc;
    mCRC = (misc >> 12) & 0xFF;
    if (levels == 0) levels = fullChain(width, height, depth);
    mSizeWord = width | (height << 16) | (f.srgb ? SIZE_SRGB : 0);
    mShapeWord = arrayCount | (levels << 8) | (depth << 16) | (kind << 27);
    if ((misc & MISC_SCREEN_RELATIVE) != 0 && Device::getBackBufferWidth() != 0 && Device::getBackBufferHeight() != 0) {
        mWidthScale = f32(width) / f32(Device::getBackBufferWidth());
        mHeightScale = f32(height) / f32(Device::getBackBufferHeight());
    } else {
        mWidthScale = mHeightScale = 1.0f;
    }
    GPUFormat = f.gpu;
}

void Texture::create(Texture* alias, const void* data, u32 dataSize) {
    plat::gfx::Device* device = Device::getDevice();
    if (device == nullptr || isRefused() || !mayCreateDeviceObject()) return;

    if (alias != nullptr && alias != this && isCompatible(alias)) {
        alias->addRef();
        mpAlias = alias;
        mpHandle = alias->mpHandle;
        GPUFormat = alias->GPUFormat;
        mViewNum = alias->mViewNum;
        const u32 views = mViewNum;
        mViewNum = 0;
        createViews(alias->mpRTV != nullptr, alias->mpDSV != nullptr);
        mViewNum = views;
        return;
    }

    const u32 kind = getKind();
    const u32 levels = getLevelCount();
    u32 usage = 0;
    Pool pool = POOL_MANAGED;
    usageAndPool(UsageType, &usage, &pool);

    if (UsageType == USAGE_DEPTH_STENCIL) {
        if ((MiscFlags & MISC_DEPTH_COLOUR) != 0 && (kind == KIND_1D || kind == KIND_2D)) {
            plat::gfx::Texture* texture = nullptr;
            if (Device::checkResult(
                    device->createTexture(getWidth(), getHeight(), levels, usage, FMT_A8R8G8B8, pool, &texture),
                    "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,D3DFMT_A8R8G8B8,pool,&ptex,NULL)"))
                mpHandle = texture;
        }
        createViews((MiscFlags & MISC_DEPTH_COLOUR) != 0, true);
        return;
    }

    const bool autoMip = Device::isMultiGpu() && UsageType == USAGE_RENDER_TARGET && levels > 1 &&
                         levels == fullChain(getWidth(), getHeight(), getDepth()) &&
                         ((kind == KIND_2D && Device::canAutoMipTexture()) ||
                          (kind == KIND_CUBE && Device::canAutoMipCube()));
    const plat::gfx::Format gpu = plat::gfx::Format(GPUFormat);
    switch (kind) {
    case KIND_1D:
    case KIND_2D: {
        plat::gfx::Texture* texture = nullptr;
        Result r;
        const char* text;
        if (autoMip) {
            r = device->createTexture(getWidth(), getHeight(), 1, usage | USAGE_AUTOGENMIPMAP, gpu, pool, &texture);
            text = "IRender->getDevice()->CreateTexture(mWidth,mHeight,1,usage,mGPUFormatType,pool,&ptex,NULL)";
        } else {
            r = device->createTexture(getWidth(), getHeight(), levels, usage, gpu, pool, &texture);
            text = "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)";
        }
        if (Device::checkResult(r, text)) {
            mpHandle = texture;
            mbAutoMip = autoMip ? 1 : 0;
        }
        break;
    }
    case KIND_CUBE: {
        CubeTexture* texture = nullptr;
        Result r;
        const char* text;
        if (autoMip) {
            r = device->createCubeTexture(getWidth(), 1, usage | USAGE_AUTOGENMIPMAP, gpu, pool, &texture);
            text = "IRender->getDevice()->CreateCubeTexture(mWidth,1,usage,mGPUFormatType,pool,&ptex,NULL)";
        } else {
            r = device->createCubeTexture(getWidth(), levels, usage, gpu, pool, &texture);
            text = "IRender->getDevice()->CreateCubeTexture(mWidth,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)";
        }
        if (Device::checkResult(r, text)) {
            mpHandle = texture;
            mbAutoMip = autoMip ? 1 : 0;
        }
        break;
    }
    case KIND_VOLUME: {
        VolumeTexture* texture = nullptr;
        if (Device::checkResult(
                device->createVolumeTexture(getWidth(), getHeight(), getDepth(), levels, usage, gpu, pool, &texture),
                "IRender->getDevice()->CreateVolumeTexture(mWidth,mHeight,mDepth,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)"))
            mpHandle = texture;
        break;
    }
    default: break; // multisample and array kinds: only views
    }

    if (data != nullptr && mpHandle != nullptr) writeInitialData(data, dataSize);
    if (UsageType == USAGE_RENDER_TARGET) createViews(true, false);
}

void Texture::writeInitialData(const void* data, u32 dataSize) {
    // Data shorter than the levels need is refused whole.
    if (dataSize < getDataSize()) return;
    const u8* source = static_cast<const u8*>(data);
    const u32 flags = UsageType == USAGE_DYNAMIC ? u32(LOCK_DISCARD) : 0u;
    const u32 kind = getKind();
    const u32 levels = getLevelCount();
    auto copyRows = [&](u8* dest, u32 pitch, const Pitch& p) {
        const u32 bytes = std::min(p.mRowBytes, pitch);
        for (u32 row = 0; row < p.mRows; ++row) {
            std::memcpy(dest + size_t(row) * pitch, source, bytes);
            source += p.mRowBytes;
        }
    };
    if (kind == KIND_VOLUME) {
        VolumeTexture* texture = getVolumeTexture();
        for (u32 level = 0; level < levels; ++level) {
            const Pitch p = calcPitch(getWidth(), getHeight(), level, Format);
            LockedBox box;
            if (!Device::checkResult(texture->lockBox(level, &box, nullptr, flags), "ptex->LockBox(level,&box,NULL,flags)"))
                return;
            const u32 slices = levelSize(getDepth(), level);
            for (u32 slice = 0; slice < slices; ++slice)
                copyRows(static_cast<u8*>(box.bits) + size_t(box.slicePitch) * slice, u32(box.rowPitch), p);
            Device::checkResult(texture->unlockBox(level), "ptex->UnlockBox(level)");
        }
        return;
    }
    const u32 faces = kind == KIND_CUBE ? std::min(getArrayCount(), 6u) : 1;
    for (u32 face = 0; face < faces; ++face) {
        for (u32 level = 0; level < levels; ++level) {
            const Pitch p = calcPitch(getWidth(), getHeight(), level, Format);
            LockedRect rect;
            Result r = kind == KIND_CUBE ? getCubeTexture()->lockRect(CubeFace(face), level, &rect, nullptr, flags)
                                         : getTexture2D()->lockRect(level, &rect, nullptr, flags);
            if (!Device::checkResult(r, "ptex->LockRect(level,&rect,NULL,flags)")) return;
            copyRows(static_cast<u8*>(rect.bits), u32(rect.pitch), p);
            r = kind == KIND_CUBE ? getCubeTexture()->unlockRect(CubeFace(face), level)
                                  : getTexture2D()->unlockRect(level);
            Device::checkResult(r, "ptex->UnlockRect(level)");
        }
    }
}

void Texture::createViews(bool colour, bool depth) {
    const u32 count = getSubresourceCount();
    mViewNum = count;
    if (count == 0) return;
    if (colour) {
        mpRTV = static_cast<RenderTargetView**>(ztClassAlloc(&DTI, sizeof(RenderTargetView*) * count, 16));
        if (mpRTV != nullptr)
            for (u32 i = 0; i < count; ++i) mpRTV[i] = new RenderTargetView(this, i);
    }
    if (depth) {
        mpDSV = static_cast<DepthStencilView**>(ztClassAlloc(&DTI, sizeof(DepthStencilView*) * count, 16));
        if (mpDSV != nullptr)
            for (u32 i = 0; i < count; ++i) mpDSV[i] = new DepthStencilView(this, i);
    }
}

void Texture::releaseViews() {
    for (u32 i = 0; i < mViewNum; ++i) {
        if (mpRTV != nullptr && mpRTV[i] != nullptr) mpRTV[i]->release();
        if (mpDSV != nullptr && mpDSV[i] != nullptr) mpDSV[i]->release();
    }
    ztClassFree(&DTI, mpRTV);
    ztClassFree(&DTI, mpDSV);
    mpRTV = nullptr;
    mpDSV = nullptr;
    mViewNum = 0;
}

Texture::~Texture() {
    releaseViews();
    if (mpAlias != nullptr) mpAlias->release();
    else if (mpHandle != nullptr) mpHandle->release();
    mpAlias = nullptr;
    mpHandle = nullptr;
    if (mpLockCopy != nullptr) ZtAllocator::freeTo(ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY), mpLockCopy);
    mpLockCopy = nullptr;
}

void Texture::registerProperties(ZtPropertyList* list) {
    Buffer::registerProperties(list);
    constexpr u32 kU32 = 0x810006;
    list->addProperty(ZtProperty::accessor<&Texture::getWidth, &ignoreU32>("Width", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getHeight, &ignoreU32>("Height", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getDepth, &ignoreU32>("Depth", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getLevelCount, &ignoreU32>("LevelCount", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getArrayCount, &ignoreU32>("ArrayCount", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getFormat, &ignoreU32>("Format", kU32, this));
    list->addProperty(
        ZtProperty::accessor<static_cast<u32 (Texture::*)() const>(&Texture::getGPUFormat), &ignoreU32>("GPUFormat", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getMiscFlags, &ignoreU32>("MiscFlags", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::isSRGB, &ignoreBool>("SRGB", 0x810003, this));
    list->addProperty(ZtProperty::accessor<&Texture::getEncodeMode, &Texture::setEncodeMode>("EncodeMode", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getDecodeMode, &Texture::setDecodeMode>("DecodeMode", kU32, this));
    list->addProperty(ZtProperty::accessor<&Texture::getMSAAMode, &Texture::setMSAAMode>("MSAAMode", kU32, this));
}

// ---- Life cycle -------------------------------------------------------------------

void Texture::release() {
    const s32 count = decRef();
    if (count == 1 && isNamed()) {
        // Only the table's reference is left: the entry goes, and its
        // reference with it.
        removeNamedTexture(this);
        return;
    }
    if (count == 0) destroyOrDefer();
}

void Texture::releaseDeviceObject() {
    releaseViews();
    if (mpAlias == nullptr && mpHandle != nullptr) mpHandle->release();
    mpHandle = nullptr;
}

void Texture::restoreDeviceObject() {
    if (mpAlias != nullptr && mpAlias->mbLost != 0) {
        mpAlias->restoreDeviceObject();
        mpAlias->mbLost = 0;
    }
    Buffer::restoreDeviceObject();
    if (isRefused() || !mayCreateDeviceObject()) return;
    if (mpAlias != nullptr) {
        const u32 keep = ~(0xFFFFu | (0x3FFFu << 16));
        mSizeWord = (mSizeWord & keep) | (mpAlias->mSizeWord & ~keep);
        mShapeWord = (mShapeWord & ~(0xFFu << 8)) | (mpAlias->mShapeWord & (0xFFu << 8));
        mpHandle = mpAlias->mpHandle;
        if (mViewNum == 0) createViews(mpAlias->mpRTV != nullptr, mpAlias->mpDSV != nullptr);
        mViewNum = mpAlias->mViewNum;
        return;
    }
    if (mpHandle != nullptr) return;
    if ((MiscFlags & MISC_SCREEN_RELATIVE) != 0) {
        // At least one texel: a zero size cannot be created.
        const u32 width = std::max(1u, u32(f32(Device::getBackBufferWidth()) * mWidthScale));
        const u32 height = std::max(1u, u32(f32(Device::getBackBufferHeight()) * mHeightScale));
        mSizeWord = (mSizeWord & ~(0xFFFFu | (0x3FFFu << 16))) | std::min(width, WIDTH_MAX) |
                    (std::min(height, HEIGHT_MAX) << 16);
        // A smaller size has fewer levels; more than it has cannot be created.
        const u32 levels = std::min(getLevelCount(), fullChain(getWidth(), getHeight(), getDepth()));
        mShapeWord = (mShapeWord & ~(0xFFu << 8)) | (levels << 8);
    }
    releaseViews();
    create(nullptr, nullptr, 0);
}

// ---- Locks ---------------------------------------------------------------------------

Texture::LockInfo Texture::lock(u32 index, u32 mode, const plat::Rect* rect) {
    const LockInfo none = {nullptr, 0, 0};
    if (index >= getSubresourceCount()) return none;
    if (UsageType == USAGE_RENDER_TARGET || UsageType == USAGE_DEPTH_STENCIL) return readBack(index);
    if (mpHandle == nullptr) return none;
    u32 flags = 0;
    if (UsageType == USAGE_DYNAMIC) {
        if (mode == 3) flags = LOCK_DISCARD;
        else if (mode == 4) flags = LOCK_NOOVERWRITE;
    }
    const u32 levels = getLevelCount();
    LockedRect locked;
    switch (getKind()) {
    case KIND_1D:
    case KIND_2D:
        if (!Device::checkResult(getTexture2D()->lockRect(index, &locked, rect, flags), "ptex->LockRect(index,&rect,pRect,flags)"))
            return none;
        return {locked.bits, u32(locked.pitch), u32(locked.pitch)};
    case KIND_CUBE:
        if (!Device::checkResult(getCubeTexture()->lockRect(CubeFace(index / levels), index % levels, &locked, rect, flags),
                                 "ptex->LockRect(face,level,&rect,pRect,flags)"))
            return none;
        return {locked.bits, u32(locked.pitch), u32(locked.pitch)};
    case KIND_VOLUME: {
        LockedBox box;
        if (!Device::checkResult(getVolumeTexture()->lockBox(index, &box, nullptr, flags), "ptex->LockBox(index,&box,NULL,flags)"))
            return none;
        return {box.bits, u32(box.rowPitch), u32(box.slicePitch)};
    }
    default: return none;
    }
}

Texture::LockInfo Texture::readBack(u32 index) {
    const LockInfo none = {nullptr, 0, 0};
    // One read-back copy at a time: a second lock would lose the first.
    if (mpLockCopy != nullptr) return none;
    RenderTargetView* view = getRTV(index);
    plat::gfx::Device* device = Device::getDevice();
    if (view == nullptr || view->mpHandle == nullptr || device == nullptr) return none;
    SurfaceDesc desc;
    if (!Device::checkResult(view->mpHandle->getDesc(&desc), "pSurface->GetDesc(&desc)")) return none;
    plat::gfx::Texture* copy = nullptr;
    if (!Device::checkResult(device->createTexture(desc.width, desc.height, 1, 0, desc.format, POOL_SYSTEMMEM, &copy),
                             "IRender->getDevice()->CreateTexture(desc.Width,desc.Height,1,0,desc.Format,D3DPOOL_SYSTEMMEM,&ptex,NULL)"))
        return none;
    LockInfo result = none;
    Surface* level = nullptr;
    if (Device::checkResult(copy->getSurfaceLevel(0, &level), "ptex->GetSurfaceLevel(0,&pDest)")) {
        LockedRect locked;
        if (Device::checkResult(device->getRenderTargetData(view->mpHandle, level),
                                "IRender->getDevice()->GetRenderTargetData(pSurface,pDest)") &&
            Device::checkResult(copy->lockRect(0, &locked, nullptr, LOCK_READONLY), "ptex->LockRect(0,&rect,NULL,D3DLOCK_READONLY)")) {
            const size_t bytes = size_t(u32(locked.pitch)) * desc.height;
            ZtAllocator* heap = ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY);
            void* block = bytes <= 0xFFFFFFFFu ? heap->alloc(u32(bytes), 16) : nullptr;
            if (block != nullptr) {
                std::memcpy(block, locked.bits, bytes);
                mpLockCopy = block;
                result = {block, u32(locked.pitch), u32(locked.pitch)};
            }
            Device::checkResult(copy->unlockRect(0), "ptex->UnlockRect(0)");
        }
        level->release();
    }
    copy->release();
    return result;
}

void Texture::unlock(u32 index) {
    if (mpLockCopy != nullptr) {
        ZtAllocator::freeTo(ZtAllocator::getCategoryAllocator(ZtMemoryCategory::TEMPORARY), mpLockCopy);
        mpLockCopy = nullptr;
        return;
    }
    if (mpHandle == nullptr || index >= getSubresourceCount() || UsageType == USAGE_RENDER_TARGET ||
        UsageType == USAGE_DEPTH_STENCIL)
        return;
    const u32 levels = getLevelCount();
    switch (getKind()) {
    case KIND_1D:
    case KIND_2D: Device::checkResult(getTexture2D()->unlockRect(index), "ptex->UnlockRect(index)"); break;
    case KIND_CUBE:
        Device::checkResult(getCubeTexture()->unlockRect(CubeFace(index / levels), index % levels),
                            "ptex->UnlockRect(face,level)");
        break;
    case KIND_VOLUME: Device::checkResult(getVolumeTexture()->unlockBox(index), "ptex->UnlockBox(index)"); break;
    default: break;
    }
}

// ---- The named-texture table ---------------------------------------------------------

Texture* Texture::findOrAddNamedTexture(const char* owner, const char* target, Texture* texture, u32* outFlag,
                                        bool* added) {
    Device::Lock lock;
    if (outFlag != nullptr) *outFlag = 0;
    if (added != nullptr) *added = false;
    if (gNamedNum >= NAMED_MAX) return nullptr;
    Texture* found = nullptr;
    for (u32 i = 0; i < gNamedNum && found == nullptr; ++i) {
        const NamedEntry& e = gNamed[i];
        if (!e.texture->isCompatible(texture)) continue;
        if (std::strcmp(e.owner, owner) == 0) {
            if (std::strcmp(e.target, target) == 0) found = e.texture;
            continue;
        }
        // Another owner's texture is refused when one of this owner's
        // textures already shares with it or with what it shares (two
        // textures with storage of their own count as sharing), or holds the
        // very storage it shares.
        bool blocked = false;
        for (u32 j = 0; j < gNamedNum && !blocked; ++j) {
            const NamedEntry& mine = gNamed[j];
            if (std::strcmp(mine.owner, owner) != 0) continue;
            blocked = mine.texture->mpAlias == e.texture || mine.texture->mpAlias == e.texture->mpAlias ||
                      storageOf(mine.texture) == storageOf(e.texture);
        }
        if (!blocked) found = e.texture;
    }
    gNamed[gNamedNum++] = {owner, target, texture};
    texture->addRef();
    if (added != nullptr) *added = true;
    return found;
}

bool Texture::removeNamedTexture(Texture* texture) {
    {
        Device::Lock lock;
        u32 i = 0;
        while (i < gNamedNum && gNamed[i].texture != texture) ++i;
        if (i == gNamedNum) return false;
        for (u32 j = i + 1; j < gNamedNum; ++j) gNamed[j - 1] = gNamed[j];
        gNamed[--gNamedNum] = {};
    }
    texture->mSizeWord &= ~SIZE_NAMED;
    texture->release();
    return true;
}

u32 Texture::getNamedCount() {
    Device::Lock lock;
    return gNamedNum;
}

void Texture::removeAllNamedTextures() {
    for (;;) {
        Texture* last = nullptr;
        {
            Device::Lock lock;
            if (gNamedNum == 0) return;
            last = gNamed[gNamedNum - 1].texture;
        }
        removeNamedTexture(last);
    }
}

bool Texture::isInNamedTable(const Buffer* buffer) {
    Device::Lock lock;
    for (u32 i = 0; i < gNamedNum; ++i)
        if (gNamed[i].texture == buffer) return true;
    return false;
}

void restoreDeviceObjects() { Buffer::restoreDeviceObjects(&Texture::isInNamedTable); }

// ---- Views ---------------------------------------------------------------------------

RenderTargetView::RenderTargetView(Texture* texture, u32 index) : mpTexture(texture), mIndex(index) {
    const u32 levels = texture->getLevelCount();
    const u32 level = levels != 0 ? index % levels : 0;
    const u32 width = levelSize(texture->getWidth(), level);
    const u32 height = levelSize(texture->getHeight(), level);
    mSize = width | (height << 16) | (texture->isSRGB() ? 0x80000000u : 0u);
    mMiscFlags = texture->MiscFlags;
    mFormat = texture->UsageType == Buffer::USAGE_DEPTH_STENCIL ? u32(FMT_A8R8G8B8) : texture->GPUFormat;
    plat::gfx::Device* device = Device::getDevice();
    if (device == nullptr) return;
    const u32 kind = texture->getKind();
    if (texture->mpHandle != nullptr) {
        Surface* surface = nullptr;
        if (kind == Texture::KIND_1D || kind == Texture::KIND_2D) {
            if (succeeded(texture->getTexture2D()->getSurfaceLevel(index, &surface))) mpHandle = surface;
        } else if (kind == Texture::KIND_CUBE) {
            if (succeeded(texture->getCubeTexture()->getCubeMapSurface(CubeFace(index / levels), level, &surface)))
                mpHandle = surface;
        }
        return;
    }
    MultisampleType type = MULTISAMPLE_NONE;
    u32 quality = 0;
    if (kind == Texture::KIND_2D_MS) multisample((texture->MiscFlags >> 8) & 15, &type, &quality);
    Surface* surface = nullptr;
    if (Device::checkResult(
            device->createRenderTarget(width, height, Format(texture->GPUFormat), type, quality, false, &surface),
            type != MULTISAMPLE_NONE
                ? "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)"
                : "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),D3DMULTISAMPLE_NONE,0,FALSE,&mpHandle,NULL)"))
        mpHandle = surface;
}

RenderTargetView::RenderTargetView(Surface* surface, u32 width, u32 height) : mpHandle(surface) {
    if (surface != nullptr) {
        surface->addRef();
        SurfaceDesc desc;
        if (succeeded(surface->getDesc(&desc))) mFormat = desc.format;
    }
    const bool srgb = Device::isSRGB();
    mSize = (width & 0xFFFF) | ((height & 0x7FFF) << 16) | (srgb ? 0x80000000u : 0u);
    mMiscFlags = srgb ? 0x500000u : 0u;
}

RenderTargetView::~RenderTargetView() {
    if (mpHandle != nullptr) mpHandle->release();
}

DepthStencilView::DepthStencilView(Texture* texture, u32 index) : mpTexture(texture), mIndex(index) {
    const u32 levels = texture->getLevelCount();
    const u32 level = levels != 0 ? index % levels : 0;
    const u32 width = levelSize(texture->getWidth(), level);
    const u32 height = levelSize(texture->getHeight(), level);
    mWidth = u16(width);
    mHeight = u16(height);
    mMiscFlags = texture->MiscFlags;
    mFormat = texture->GPUFormat;
    plat::gfx::Device* device = Device::getDevice();
    if (device == nullptr) return;
    MultisampleType type = MULTISAMPLE_NONE;
    u32 quality = 0;
    if (texture->getKind() == Texture::KIND_2D_MS) multisample((texture->MiscFlags >> 8) & 15, &type, &quality);
    Surface* surface = nullptr;
    Result r;
    const char* text;
    if (device->testCooperativeLevel() == ERR_DEVICELOST) {
        r = device->createDepthStencilSurface(4, 4, Format(texture->GPUFormat), type, quality, false, &surface);
        text = "IRender->getDevice()->CreateDepthStencilSurface(4,4,ptex->getGPUFormat(),D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)";
    } else {
        r = device->createDepthStencilSurface(width, height, Format(texture->GPUFormat), type, quality, false, &surface);
        text = "IRender->getDevice()->CreateDepthStencilSurface(mWidth,mHeight,ptex->getGPUFormat(),D3DMULTISAMPLE_TYPE(msaa),quality,FALSE,&mpHandle,NULL)";
    }
    if (Device::checkResult(r, text)) mpHandle = surface;
}

DepthStencilView::~DepthStencilView() {
    if (mpHandle != nullptr) mpHandle->release();
}

} // namespace nDraw
