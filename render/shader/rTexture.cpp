#include "render/shader/rTexture.h"

#include "runtime/sScene.h"
#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sScene.h"

#include <algorithm>
#include <bit>
#include <cstring>

ZT_DEFINE_CLASS(rTexture, cResource, 0, 0);

namespace {

s32 answerZero(const char*) { return 0; }

// The scene system's answers; 0 while there is no scene.
s32 sceneLevelBias(const char* path) {
    sScene* scene = sScene::get();
    return scene != nullptr ? scene->getTextureLevelBias(path) : 0;
}
s32 sceneSmallLevelDrop(const char* path) {
    sScene* scene = sScene::get();
    return scene != nullptr ? scene->getTextureSmallLevelDrop(path) : 0;
}

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

// Bit length: the number of powers of two not above v (0 for 0).
u32 bitLength(u32 v) { return v == 0 ? 0 : 32 - u32(std::countl_zero(v)); }

// Bytes of `count` levels of one image from a first level of w x h x d.
u64 chainBytes(u32 w, u32 h, u32 d, u32 count, u32 format, bool volume) {
    u64 total = 0;
    for (u32 level = 0; level < count; ++level) {
        const nDraw::Texture::Pitch p = nDraw::Texture::calcPitch(w, h, level, format);
        u64 bytes = u64(p.mRowBytes) * p.mRows;
        if (volume) bytes *= std::max(1u, level < 32 ? d >> level : 0u);
        total += bytes;
    }
    return total;
}

// Temporary memory of one load, freed on every path.
struct TempBlock {
    u8* p = nullptr;
    explicit TempBlock(u64 size) {
        if (size != 0 && size <= 0xFFFFFFF0ull) p = static_cast<u8*>(ZtStream::getTempAllocator()->alloc(u32(size), 16));
    }
    ~TempBlock() {
        if (p != nullptr) ZtAllocator::freeTo(ZtStream::getTempAllocator(), p);
    }
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
};

} // namespace

rTexture::SceneHooks rTexture::sSceneHooks = {&sceneLevelBias, &sceneSmallLevelDrop};

void rTexture::setSceneHooks(const SceneHooks& hooks) {
    sSceneHooks.getTextureLevelBias = hooks.getTextureLevelBias != nullptr ? hooks.getTextureLevelBias : &answerZero;
    sSceneHooks.getTextureSmallLevelDrop =
        hooks.getTextureSmallLevelDrop != nullptr ? hooks.getTextureSmallLevelDrop : &answerZero;
}

void rTexture::resetSceneHooks() { sSceneHooks = {&sceneLevelBias, &sceneSmallLevelDrop}; }
s32 rTexture::getTextureLevelBias(const char* path) { return sSceneHooks.getTextureLevelBias(path); }
s32 rTexture::getTextureSmallLevelDrop(const char* path) { return sSceneHooks.getTextureSmallLevelDrop(path); }

rTexture::rTexture() { mAttr.store(ATTR_DEFAULT, std::memory_order_relaxed); }

rTexture::~rTexture() { unload(); }

void rTexture::unload() {
    if (mpTexture != nullptr) mpTexture->release();
    mpTexture = nullptr;
}

void rTexture::registerProperties(ZtPropertyList* list) {
    cResource::registerProperties(list);
    list->addProperty(ZtProperty::member("mpTexture", ZtProperty::TYPE_CLASSREF, this, &mpTexture));
    if (mpTexture != nullptr) mpTexture->registerProperties(list);
}

u32 rTexture::expectedVersion() { return nDraw::Device::isSRGB() ? VERSION_SRGB : VERSION_LINEAR; }

rTexture::LevelChoice rTexture::chooseLevels(u32 width, u32 height, u32 depth, u32 levels, u32 drop, s32 smallDrop) {
    const u32 top = bitLength(std::max(width, height));
    // One bit per stored level: level k has bit top - k.
    u32 mask = 0;
    for (u32 k = 0; k < levels && k <= top; ++k) mask |= 1u << (top - k);
    // Top drop: only levels whose larger side is at least 256 texels, and
    // never the last stored level.
    u32 cleared = 0;
    for (u32 bit = top; cleared < drop && bit > 8 && std::popcount(mask) > 1; --bit) {
        mask &= ~(1u << bit);
        ++cleared;
    }
    // Small-level drop: bits 1 .. n.
    for (s32 bit = 1; bit <= smallDrop && bit <= 31; ++bit) mask &= ~(1u << bit);

    u32 skip = 0;
    if (top != 0)
        for (s32 bit = s32(top); bit >= 0 && (mask & (1u << bit)) == 0; --bit) ++skip;
    // The created texture starts at a stored level, whatever the small-level
    // drop cleared.
    if (levels != 0 && skip > levels - 1) skip = levels - 1;

    LevelChoice c;
    c.mSkip = skip;
    const u32 limit = std::max(levels > skip ? levels - skip : 0u, 1u);
    c.mCount = std::max(std::min(u32(std::popcount(mask)), limit), 1u);
    c.mWidth = std::max(width >> skip, 1u);
    c.mHeight = std::max(height >> skip, 1u);
    c.mDepth = std::max(depth >> skip, 1u);
    return c;
}

bool rTexture::load(ZtStream* stream) {
    const u64 fileSize = stream->getSize();
    ZtStreamReader reader(stream, 0x10000);

    u8 header[HEADER_SIZE];
    if (reader.read(header, HEADER_SIZE) != HEADER_SIZE) return false;
    const u32 a = le32(header + 4);
    const u32 b = le32(header + 8);
    const u32 c = le32(header + 12);
    if (le32(header) != MAGIC || (a & 0xFFFF) != expectedVersion()) return false;

    const u32 shift = (a >> 24) & 15;
    const u32 kind = a >> 28;
    const u32 levels = b & 0x3F;
    const u32 width = (b >> 6) & 0x1FFF;
    const u32 height = b >> 19;
    const u32 images = c & 0xFF;
    const u32 format = (c >> 8) & 0xFF;
    const u32 depth = (c >> 16) & 0x1FFF;

    mSizeWord = (mSizeWord & 0xF0000000u) | ((width << shift) & 0x3FFF) | (((height << shift) & 0x3FFF) << 14);
    mDepth = u8(((c >> 16) & 0xFF) << shift);
    mInverseWidth = getWidth() != 0 ? 1.0f / f32(getWidth()) : 0.f;
    mInverseHeight = getHeight() != 0 ? 1.0f / f32(getHeight()) : 0.f;

    if (kind == KIND_CUBE && reader.read(mCubeData, CUBE_DATA_SIZE) != CUBE_DATA_SIZE) return false;
    if (kind != KIND_2D_A && kind != KIND_2D && kind != KIND_VOLUME && kind != KIND_CUBE) return false;
    if (kind == KIND_CUBE && images != 6) return false;
    if (levels == 0 || images == 0 || width == 0 || height == 0) return false;
    if (kind == KIND_VOLUME && depth == 0) return false;
    if (format == 0 || nDraw::Texture::getGPUFormat(format) == 0) return false;

    // The offset table, each entry inside the file.
    const u32 entries = images * levels;
    const u64 tableEnd = u64(reader.getPosition()) + u64(entries) * 4;
    if (tableEnd > fileSize) return false;
    TempBlock table(u64(entries) * 4);
    if (table.p == nullptr || reader.read(table.p, entries * 4) != entries * 4) return false;
    auto offset = [&](u32 i) { return le32(table.p + size_t(i) * 4); };
    for (u32 i = 0; i < entries; ++i)
        if (offset(i) > fileSize) return false;

    s32 drop = 2 - s32(getQuality()) + getTextureLevelBias(getPath()) - s32(shift);
    drop = std::clamp(drop, 0, 5);
    const LevelChoice choice = chooseLevels(width, height, depth, levels, u32(drop), getTextureSmallLevelDrop(getPath()));
    mLevelsDropped = shift + choice.mSkip;

    // Skipping forward reads and discards; an offset below the current
    // position skips nothing.
    auto skipTo = [&](u32 target) {
        const u32 at = reader.getPosition();
        if (target > at) reader.skip(s32(target - at));
    };

    nDraw::Texture* texture = nullptr;
    if (kind == KIND_CUBE) {
        const u64 faceBytes = chainBytes(choice.mWidth, choice.mHeight, 1, choice.mCount, format, false);
        const u64 total = faceBytes * 6;
        // Six faces cannot hold more than the file does.
        if (total > fileSize) return false;
        TempBlock data(total);
        if (data.p == nullptr) return false;
        mDataSize = u32(total);
        for (u32 face = 0; face < 6; ++face) {
            skipTo(offset(face * levels + choice.mSkip));
            if (u64(reader.getPosition()) + faceBytes > fileSize) return false;
            if (reader.read(data.p + faceBytes * face, u32(faceBytes)) != faceBytes) return false;
        }
        texture = new nDraw::Texture(choice.mWidth, choice.mWidth, choice.mCount, 6, format, 0,
                                     nDraw::Texture::MISC_CUBE, nullptr, data.p, u32(total));
    } else {
        skipTo(offset(choice.mSkip));
        const u64 at = reader.getPosition();
        if (at > fileSize) return false;
        const u64 bytes = fileSize - at;
        const bool volume = kind == KIND_VOLUME;
        const u64 needed =
            chainBytes(choice.mWidth, choice.mHeight, choice.mDepth, choice.mCount, format, volume);
        if (bytes < needed) return false;
        TempBlock data(bytes);
        if (data.p == nullptr || reader.read(data.p, u32(bytes)) != bytes) return false;
        mDataSize = u32(bytes);
        texture = volume ? new nDraw::Texture(choice.mWidth, choice.mHeight, choice.mDepth, choice.mCount, 1, format,
                                              0, 0, nullptr, data.p, u32(bytes))
                         : new nDraw::Texture(choice.mWidth, choice.mHeight, choice.mCount, 1, format, 0, 0, nullptr,
                                              data.p, u32(bytes));
    }
    if (texture != nullptr && texture->mpHandle == nullptr) {
        texture->release();
        texture = nullptr;
    }
    if (texture == nullptr) return false;
    unload();
    mpTexture = texture;
    return true;
}
