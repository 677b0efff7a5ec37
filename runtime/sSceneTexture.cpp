// The scene's system textures and primitive meshes.
//
// Three texture files are loaded through the resource manager; twelve small
// textures are generated: white, grey and black fallbacks, a normal-decode
// table, noise, an ordered-dither matrix and three cube maps that tell a
// shader which face and texel it samples. Every generated texture has one
// level and is filled once (cube maps face by face).

#include "framework/ZtRandom.h"
#include "runtime/cResource.h"
#include "runtime/sScene.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Device texture formats and usage flags of the generated textures.
constexpr u32 FORMAT_A8R8G8B8 = 39;
constexpr u32 FORMAT_G16R16 = 12;
constexpr u32 USAGE_LARGE = 0x10;
constexpr u32 USAGE_CUBE = 0x18;

u32 grey4(u32 v) { return v * 0x01010101u; }

// Locks, fills and unlocks one face; a failed lock leaves it unfilled.
// `texels` holds width x height 32-bit texels, rows one after the other.
void fillFace(void* texture, u32 face, u32 width, u32 height, const u32* texels) {
    const sScene::DeviceLink& link = sScene::sDeviceLink;
    if (texture == nullptr || link.lockTexture == nullptr) return;
    u32 pitch = 0;
    u8* base = static_cast<u8*>(link.lockTexture(texture, face, height, true, &pitch));
    if (base == nullptr) return;
    if (pitch >= width * 4) {
        for (u32 y = 0; y < height; ++y) std::memcpy(base + size_t(y) * pitch, texels + size_t(y) * width, width * 4);
    }
    if (link.unlockTexture != nullptr) link.unlockTexture(texture, face);
}

void* makeTexture(u32 width, u32 height, u32 format, u32 usage, bool cube, const u32* const faces[6]) {
    const sScene::DeviceLink& link = sScene::sDeviceLink;
    if (link.createTexture == nullptr) return nullptr;
    void* texture = link.createTexture(width, height, format, usage, cube);
    const u32 faceNum = cube ? 6 : 1;
    for (u32 f = 0; f < faceNum; ++f) fillFace(texture, f, width, height, faces[f]);
    return texture;
}

void* makeTexture(u32 width, u32 height, u32 format, u32 usage, const u32* texels) {
    const u32* faces[6] = {texels};
    return makeTexture(width, height, format, usage, false, faces);
}

} // namespace

void sScene::fillNormalDecode(u32* texels) {
    for (u32 y = 0; y < 256; ++y) {
        for (u32 x = 0; x < 256; ++x) {
            const f32 ex = f32(x) / 255.f * 4.f - 2.f;
            const f32 ey = f32(y) / 255.f * 4.f - 2.f;
            const f32 f = ex * ex + ey * ey;
            // Through signed integers: values outside the disk are negative
            // (blue) or not numbers (red, green, taken as 0).
            s32 r = 0, g = 0;
            if (f <= 4.f) {
                const f32 s = std::sqrt(1.f - f / 4.f);
                r = s32(std::floor((ex * s * 0.5f + 0.5f) * 255.f));
                g = s32(std::floor((ey * s * 0.5f + 0.5f) * 255.f));
            }
            const s32 b = s32(std::floor(((1.f - f / 2.f) * 0.5f + 0.5f) * 255.f));
            texels[y * 256 + x] = 0xFF000000u | (u32(r & 0xFF) << 16) | (u32(g & 0xFF) << 8) | u32(b & 0xFF);
        }
    }
}

void sScene::fillNoise(u32* texels) {
    ZtRandom random(12345);
    for (u32 i = 0; i < 32 * 32; ++i) texels[i] = grey4((random.next() >> 8) & 0xFF);
}

void sScene::fillDither(u32* texels) {
    static constexpr u8 kBayer[4][4] = {{0, 12, 3, 15}, {8, 4, 11, 7}, {2, 14, 1, 13}, {10, 6, 9, 5}};
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) texels[r * 4 + c] = grey4(8 + 16 * u32(kBayer[r][c]));
    }
}

void sScene::fillFaceCoord(u32* texels) {
    for (u32 y = 0; y < 64; ++y) {
        for (u32 x = 0; x < 64; ++x) {
            const u32 u = u32(f32(x) * 0.015873017f * 65535.f);
            const u32 v = u32(f32(y) * 0.015873017f * 65535.f);
            texels[y * 64 + x] = (u > 0xFFFF ? 0xFFFFu : u) | ((v > 0xFFFF ? 0xFFFFu : v) << 16);
        }
    }
}

u32 sScene::faceColor(u32 face) {
    static constexpr u32 kColor[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    return kColor[(face / 2) % 3];
}

u32 sScene::faceIndex(u32 face) {
    const u32 first = u32(f32(face % 3) * 0.33333334f * 65535.f);
    const u32 second = u32(f32(face / 3) * 0.5f * 65535.f);
    return first | (second << 16);
}

void sScene::createSystemTextures() {
    const DeviceLink& link = sDeviceLink;
    // The three files first; without all of them nothing is generated.
    bool filesFound = link.loadTexture != nullptr;
    for (u32 i = 0; i < SYSTEM_FILE_NUM && filesFound; ++i) {
        mpSystemFile[i] = link.loadTexture(SYSTEM_TEXTURE_FILES[i]);
        if (mpSystemFile[i] == nullptr) {
            filesFound = false;
            break;
        }
        void* texture = link.getResourceTexture != nullptr ? link.getResourceTexture(mpSystemFile[i]) : nullptr;
        if (texture != nullptr && link.addTextureRef != nullptr) {
            link.addTextureRef(texture);
            mpSystemTexture[TEXTURE_SYSTEM_FONT + i] = texture;
        }
    }
    if (!filesFound) return;

    std::vector<u32> texels(256 * 256);
    fillNormalDecode(texels.data());
    mpSystemTexture[TEXTURE_NORMAL_DECODE] = makeTexture(256, 256, FORMAT_A8R8G8B8, USAGE_LARGE, texels.data());

    u32 colour[6], index[6];
    const u32* colourFaces[6];
    const u32* indexFaces[6];
    for (u32 f = 0; f < 6; ++f) {
        colour[f] = faceColor(f);
        index[f] = faceIndex(f);
        colourFaces[f] = &colour[f];
        indexFaces[f] = &index[f];
    }
    mpSystemTexture[TEXTURE_FACE_COLOR_CUBE] = makeTexture(1, 1, FORMAT_A8R8G8B8, USAGE_CUBE, true, colourFaces);
    mpSystemTexture[TEXTURE_FACE_INDEX_CUBE] = makeTexture(1, 1, FORMAT_G16R16, USAGE_CUBE, true, indexFaces);

    std::vector<u32> coord(64 * 64);
    fillFaceCoord(coord.data());
    const u32* coordFaces[6] = {coord.data(), coord.data(), coord.data(), coord.data(), coord.data(), coord.data()};
    mpSystemTexture[TEXTURE_FACE_COORD_CUBE] = makeTexture(64, 64, FORMAT_G16R16, USAGE_CUBE, true, coordFaces);

    const u32 white = 0xFFFFFFFFu, grey = 0xFF808080u, black = 0;
    mpSystemTexture[TEXTURE_WHITE] = makeTexture(1, 1, FORMAT_A8R8G8B8, 0, &white);
    mpSystemTexture[TEXTURE_GREY] = makeTexture(1, 1, FORMAT_A8R8G8B8, 0, &grey);
    mpSystemTexture[TEXTURE_BLACK] = makeTexture(1, 1, FORMAT_A8R8G8B8, 0, &black);

    fillNoise(texels.data());
    mpSystemTexture[TEXTURE_NOISE] = makeTexture(32, 32, FORMAT_A8R8G8B8, USAGE_LARGE, texels.data());
    fillDither(texels.data());
    mpSystemTexture[TEXTURE_DITHER] = makeTexture(4, 4, FORMAT_A8R8G8B8, USAGE_LARGE, texels.data());
}

// ---------------------------------------------------------------------------
// Primitive meshes

void sScene::makePrimitivePositions(bool lit, ZtVector3 out[24]) {
    const ZtVector3 a(-1.f, -1.f, 0.f), b(1.f, -1.f, 0.f), c(1.f, 1.f, 0.f), d(-1.f, 1.f, 0.f);
    const ZtVector3 top(0.f, 0.f, 1.f), bottom(0.f, 0.f, -1.f), centre(0.f, 0.f, 0.f);
    const ZtVector3 upper[12] = {a, b, top, b, c, top, c, d, top, d, a, top};
    const ZtVector3 lower[12] = {bottom, b, a, bottom, c, b, bottom, d, c, bottom, a, d};
    const ZtVector3 base[12] = {b, a, centre, c, b, centre, d, c, centre, a, d, centre};
    for (u32 i = 0; i < 12; ++i) {
        out[i] = upper[i];
        out[12 + i] = lit ? lower[i] : base[i];
    }
    for (u32 i = 0; i < 24; ++i) {
        ZtVector3& p = out[i];
        const f32 length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        if (length < 1.1920929e-7f) continue;
        p = ZtVector3(p.x / length, p.y / length, p.z / length);
    }
}

void* sScene::createLitPrimitive(u32 mode) {
    if (sDeviceLink.createPrimitive == nullptr) return nullptr;
    ZtVector3 positions[24];
    makePrimitivePositions(true, positions);
    return sDeviceLink.createPrimitive(mode, positions, 24, true);
}

void* sScene::createPlainPrimitive(u32 mode) {
    if (sDeviceLink.createPrimitive == nullptr) return nullptr;
    ZtVector3 positions[24];
    makePrimitivePositions(false, positions);
    return sDeviceLink.createPrimitive(mode, positions, 24, false);
}
