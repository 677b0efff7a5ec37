#include "render/shader/rRenderTargetTexture.h"

#include "framework/ZtStream.h"
#include "render/object/nDrawBuffer.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/TargetScreen.h"

#include <algorithm>
#include <cstring>

ZT_DEFINE_CLASS(rRenderTargetTexture, rTexture, 0, 0);

namespace {

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
void put32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}

} // namespace

rRenderTargetTexture::rRenderTargetTexture() { mAttr.store(16, std::memory_order_relaxed); }

bool rRenderTargetTexture::isMapName(const char* path) {
    if (path == nullptr) return false;
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    const size_t length = dot != nullptr ? size_t(dot - name) : std::strlen(name);
    char token[4];
    size_t tokenLength = 0;
    bool tooLong = false;
    for (size_t i = 0; i <= length; ++i) {
        const char c = i < length ? name[i] : '\0';
        const bool separator = c == '\0' || c == '_' || c == '-' || (c >= '0' && c <= '9');
        if (!separator) {
            if (tokenLength < 2) token[tokenLength] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            else tooLong = true;
            ++tokenLength;
            continue;
        }
        if (tokenLength == 2 && !tooLong && token[1] == 'M' && (token[0] == 'N' || token[0] == 'P' || token[0] == 'D'))
            return true;
        tokenLength = 0;
        tooLong = false;
    }
    return false;
}

bool rRenderTargetTexture::load(ZtStream* stream) {
    if (stream == nullptr) return false;
    u8 header[FILE_SIZE];
    // A short file fails here instead of testing bytes that were never read.
    if (stream->read(header, FILE_SIZE) != FILE_SIZE) return false;
    const u32 a = le32(header + 4);
    u32 b = le32(header + 8);
    const u32 c = le32(header + 12);
    if (le32(header) != MAGIC || (a & 0xFFFF) != VERSION || (c & C_RENDER_TARGET) == 0) return false;

    u32 screen[2];
    nTargetScreen::getSize(screen);
    const bool screenRelative = (c & C_SCREEN_RELATIVE) != 0;
    u32 width = (b >> 6) & 0x1FFF;
    u32 height = (b >> 19) & 0x1FFF;
    if (screenRelative) {
        width = u32(f32(width) / f32(RATE_ONE) * f32(screen[0]));
        height = u32(f32(height) / f32(RATE_ONE) * f32(screen[1]));
        b = (b & 0x3F) | ((width & 0x1FFF) << 6) | ((height & 0x1FFF) << 19);
        width = (b >> 6) & 0x1FFF;
        height = (b >> 19) & 0x1FFF;
    }
    // A target without pixels is no target (and has no inverse size).
    if (width == 0 || height == 0) return false;
    mSizeWord = (width & 0x3FFF) | ((height & 0x3FFF) << 14) | (mSizeWord & 0xF0000000u);
    mInverseWidth = 1.f / f32(width);
    mInverseHeight = 1.f / f32(height);
    mDepth = 0;

    u32 levels = b & 0x3F;
    if (!screenRelative) {
        // Larger than the screen: halve until it fits, one level less per
        // halving, never below one level or one pixel.
        while ((width > screen[0] || height > screen[1]) && (width > 1 || height > 1)) {
            width = std::max(1u, width >> 1);
            height = std::max(1u, height >> 1);
            if (levels > 1) --levels;
        }
    }
    return create(a >> 28, width, height, levels, (c >> 8) & 0xFF, screenRelative);
}

bool rRenderTargetTexture::create(u32 kind, u32 width, u32 height, u32 levels, u32 format, bool screenRelative) {
    // A second load replaces the earlier texture and releases it.
    unload();
    const u32 usage = nDraw::Buffer::USAGE_RENDER_TARGET;
    nDraw::Texture* texture = nullptr;
    switch (kind) {
    case KIND_2D_A:
    case KIND_2D: {
        u32 flags = screenRelative ? nDraw::Texture::MISC_SCREEN_RELATIVE : 0;
        if (kind == KIND_2D && isMapName(getPath())) {
            format = MAP_FORMAT;
            flags |= MAP_FLAGS;
        }
        texture = new nDraw::Texture(width, height, levels, 1, format, usage, flags, nullptr, nullptr, 0);
        break;
    }
    case KIND_CUBE:
        texture = new nDraw::Texture(width, width, levels, 6, format, usage, CUBE_FLAGS, nullptr, nullptr, 0);
        break;
    default: return false;
    }
    if (texture != nullptr && texture->mpHandle == nullptr) {
        texture->release();
        texture = nullptr;
    }
    mpTexture = texture;
    return texture != nullptr;
}

bool rRenderTargetTexture::save(ZtStream* stream) {
    const nDraw::Texture* t = mpTexture;
    if (stream == nullptr || t == nullptr) return false;
    const u32 a = VERSION | (t->getKind() << 28);
    u32 c = t->getArrayCount() | (t->getFormat() << 8) | (u32(mDepth) << 16);
    if ((t->getMiscFlags() & nDraw::Texture::MISC_SCREEN_RELATIVE) != 0) c |= C_SCREEN_RELATIVE;
    if (t->getUsageType() == nDraw::Buffer::USAGE_RENDER_TARGET) c |= C_RENDER_TARGET;
    u32 width = getWidth();
    u32 height = getHeight();
    if ((c & C_SCREEN_RELATIVE) != 0) {
        u32 screen[2];
        nTargetScreen::getSize(screen);
        width = screen[0] != 0 ? u32(f32(width) / f32(screen[0]) * f32(RATE_ONE)) : 0;
        height = screen[1] != 0 ? u32(f32(height) / f32(screen[1]) * f32(RATE_ONE)) : 0;
    }
    const u32 b = (t->getLevelCount() & 0x3F) | ((width & 0x1FFF) << 6) | ((height & 0x1FFF) << 19);
    u8 bytes[FILE_SIZE];
    put32(bytes, MAGIC);
    put32(bytes + 4, a);
    put32(bytes + 8, b);
    put32(bytes + 12, c);
    return stream->write(bytes, FILE_SIZE) == FILE_SIZE;
}
