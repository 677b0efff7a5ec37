// Shader, texture and state selection for primitive groups.

#include "framework/ZtMath.h"
#include "render/draw/cDraw.h"
#include "render/object/nDrawTexture.h"
#include "render/prim/sPrimitive.h"
#include "render/shader/rTexture.h"
#include "runtime/sScene.h"

#include <cstring>

using namespace nPrim;

namespace {

constexpr u32 LIST_FLAG_CONSTANTS = 0x02;
constexpr u32 TECHNIQUE_LIT = 0xD2659A71;
constexpr u32 TECHNIQUE_PLAIN = 0xDEA6DA70;
constexpr u32 SECOND_SHADER = 0x53E9BA56;

bool bit(u32 flags, u32 n) { return ((flags >> n) & 1) != 0; }

void setStateWord(cDraw* list, u32 word, u32 value) { list->setStateWordLogged(word, value); }

// Texture slot write: value and handle word, marking the texture used.
void bindTexture(cDraw* list, u32 slot, nDraw::Texture* texture, u32 key) {
    if (slot >= list->mShaderObjectNum) return;
    if (texture != nullptr) texture->stamp();
    list->setSlotLogged(slot, reinterpret_cast<uintptr_t>(texture), texture != nullptr ? key | texture->getCRC() : 0);
}

f32* constantBlock(cDraw* list, u32 index, u32 words) {
    if (index >= list->mShaderObjectNum) return nullptr;
    auto* block = reinterpret_cast<f32*>(list->newBlock(index, nullptr, words));
    if (block != nullptr) list->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE;
    return block;
}

// Vertex mode from the draw flags (first rule that applies).
u32 vertexMode(u32 f, bool parallax) {
    if (bit(f, 19)) return 7;
    if (bit(f, 5) || bit(f, 31)) return 1;
    if (bit(f, 11)) return parallax ? 5 : 0;
    if (bit(f, 0) && bit(f, 21)) return 12;
    if (bit(f, 0)) return bit(f, 24) ? 10 : bit(f, 25) ? 11 : 3;
    if (bit(f, 21)) return 9;
    if (bit(f, 10)) return 4;
    if (bit(f, 20)) return 8;
    if (bit(f, 9)) return 2;
    return 0;
}

// A colour packed as bytes R, G, B, A (in memory order) to four floats.
void expandColour(u32 colour, f32* out) {
    u8 bytes[4];
    std::memcpy(bytes, &colour, 4);
    for (u32 i = 0; i < 4; ++i) out[i] = f32(bytes[i]) * (1.f / 255.f);
}

bool isScreenMode(u32 m) { return m == 3 || m == 9 || m == 10 || m == 11; }

} // namespace


void sPrimitive::setOption(cDraw* list, u32 sw, u32 optionKey) {
    const u32 o = optionKey & 0xFFF;
    if (sw >= list->mShaderObjectNum || o >= list->mShaderObjectNum || list->mpDefaultSlot == nullptr) return;
    u32 handle = o;
    if (o != sw) {
        const u32 hash = list->mpShaderId != nullptr ? list->mpShaderId[sw].mWord & 0xFFFFF : 0;
        handle = (((hash ^ (optionKey >> 12)) & 0xFFFFF) << 12) | o;
    }
    const uintptr_t value = list->mpDefaultSlot[o].mValue;
    if (list->getSlots()[sw].mValue == value && list->getSlots()[sw].mHandle == handle) return;
    list->setSlotLogged(sw, value, handle);
}

u32 sPrimitive::lightingModeOf(u32 blendMode) {
    static const u8 kMode[MODE_TABLE] = {2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1,
                                         2, 1, 3, 3, 3, 2, 2, 3, 3, 3, 1, 1, 3, 3, 3, 3, 1};
    return kMode[blendMode < MODE_TABLE ? blendMode : 1];
}

cDraw* sPrimitive::setupShader(cDraw* list, const Group& group, const void** cache, const void* const* constants) {
    cDrawState& s = list->getState();
    const u32 kind = group.mHeader & 31;
    const u32 f = group.mFlags;

    // 1. Technique.
    u32 technique = TECHNIQUE_PLAIN, index = 0xA70, variant = 0;
    if (bit(group.mHeader, 3)) technique = TECHNIQUE_LIT, index = 0xA71;
    else if (kind == 17 || kind == 18) variant = 1;
    if (s.mTechnique != technique || s.mVariantByte != variant || s.mSecondShader != SECOND_SHADER) {
        setStateWord(list, 4, technique);
        setStateWord(list, 5, SECOND_SHADER);
        s.mTechniqueIndex = u16(index);
        s.mVariant = u16(variant);
        s.mVariantByte = u8(variant);
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }

    // 2-3. Vertex mode and its switches.
    const u32 m = vertexMode(f, mParallaxEnable);
    u32 s858 = 0x858, s85E = 0x85E, s85A = 0x85A, s869 = 0x869, s874 = 0x874, s876 = 0x876;
    switch (m) {
    case 2: s858 = 0x5E839859, s85A = 0xC0E1185B; break;
    case 4: s858 = 0x5E839859, s85E = 0x9E8D985F, s85A = 0x6D07E85D; break;
    case 8: s858 = 0x5E839859, s85A = 0x8695E85C; break;
    case 5: s869 = 0x8F35786A, s874 = 0x0B31C875, s876 = 0x39785877; break;
    default: break;
    }
    if (isScreenMode(m) && bit(f, 9)) s858 = 0x5E839859, s85E = 0x85E, s85A = 0xC0E1185B;
    setOption(list, 0x858, s858);
    setOption(list, 0x85E, s85E);
    setOption(list, 0x85A, s85A);
    setOption(list, 0x869, s869);
    setOption(list, 0x874, s874);
    setOption(list, 0x876, s876);
    u32 s75E = 0xE492975F, s760 = 0x760, s764 = 0x764, s75B = 0xCF54D75C;
    if (m == 3 || m == 10 || m == 11) {
        s75E = 0x75E, s760 = 0xB72E4761;
        s764 = m == 10 ? 0x08C09769 : m == 11 ? 0x5058A76A : 0xAF24E767;
    } else if (m == 9) {
        s75E = 0x75E, s760 = 0xB72E4761, s764 = 0x1EA5A765;
    } else if (m == 12) {
        s75E = 0x75E, s760 = 0xB72E4761, s764 = 0x5985176D, s75B = 0x75B;
    }
    setOption(list, 0x75E, s75E);
    setOption(list, 0x760, s760);
    setOption(list, 0x764, s764);
    setOption(list, 0x75B, s75B);
    setOption(list, 0x897, bit(f, 31) ? 0x8A717898 : 0x897);

    // 4. Lighting mode.
    u32 l = 0;
    if (!bit(group.mHeader, 3) && !bit(f, 12))
        l = (isScreenMode(m) || m == 12) ? 2 : lightingModeOf((group.mHeader >> 5) & 0x7FF);
    setOption(list, 0x860, l == 1 ? 0x77DE0861 : l == 2 ? 0x10C63862 : l == 3 ? 0xC4421863 : 0x860);
    setOption(list, 0x864, l == 1 ? 0xCDC8D865 : 0x864);

    // 5-7.
    setOption(list, 0x856, bit(f, 8) ? 0x05CB0857 : 0x856);
    setupConstants(list, group, cache, constants);
    setTextures(list, group, m);

    // 8.
    setOption(list, 0x76F, bit(f, 18) ? 0x6217D770 : 0x76F);
    setOption(list, 0x87A, bit(f, 26) ? 0xF212187B : 0x87A);

    // 9. By kind.
    const bool b22 = bit(f, 22);
    switch (kind) {
    case 1:
    case 3:
        setOption(list, 0x84C, 0x84C), setOption(list, 0x850, 0x850), setOption(list, 0x77A, 0x77A);
        setStateWord(list, 0, 0x814BA047);
        break;
    case 9:
    case 11:
        setOption(list, 0x894, 0x894), setOption(list, 0x890, 0x890), setOption(list, 0x77A, 0x77A);
        setStateWord(list, 0, 0x814BA047);
        break;
    case 2:
        setOption(list, 0x84C, b22 ? 0xFE11E84E : 0xA71CF84D), setOption(list, 0x850, 0xD5996853);
        setOption(list, 0x77A, 0x77A);
        setStateWord(list, 0, 0x55CE2046);
        break;
    case 10:
        setOption(list, 0x894, b22 ? 0x10FA4896 : 0x47796895), setOption(list, 0x890, 0xF8BD0891);
        setOption(list, 0x77A, 0x77A);
        setStateWord(list, 0, 0x55CE2046);
        break;
    case 4:
        setOption(list, 0x84C, 0xFE11E84E), setOption(list, 0x850, b22 ? 0x192F7851 : 0x8911F852);
        setStateWord(list, 0, b22 ? 0xCCC74044 : 0x28185045);
        setOption(list, 0x77A, 0x4E8A277B);
        break;
    case 13:
        setOption(list, 0x894, 0x10FA4896), setOption(list, 0x890, bit(f, 31) ? 0xACB7E893 : 0x2DE96892);
        setOption(list, 0x77A, 0x4E8A277B);
        setStateWord(list, 0, 0xCCC74044);
        break;
    case 17:
    case 18:
        setOption(list, 0x850, kind == 17 ? 0xC0B3F854 : 0xF5043855), setOption(list, 0x77A, 0x4E8A277B);
        setOption(list, 0x84C, 0xFE11E84E), setOption(list, 0x87C, 0xB21AD87D), setOption(list, 0x87E, 0xDA5E287F);
        setStateWord(list, 0, kind == 17 ? 0x64435042 : 0xED029043);
        break;
    default: break;
    }

    // 10. Alpha test.
    u32 code = 7, ref = 0, enable = 0;
    if (mPrimAlphaClip > 0.f) {
        code = 4;
        const f32 r = mPrimAlphaClip * 255.f;
        ref = r >= 255.f ? 255 : u32(r);
        enable = 1;
    }
    const u32 mask = (0xFFu << 3) | (0xFFu << 11) | (1u << 19) | (1u << 20);
    const u32 want = (code << 3) | (ref << 11) | (1u << 19) | (enable << 20);
    if ((s.mPipelineFlags & mask) != want) s.mPipelineFlags = (s.mPipelineFlags & ~mask) | want | 1;
    return list;
}

void sPrimitive::setTextures(cDraw* list, const Group& group, u32 m) {
    const u32 kind = group.mHeader & 31;
    const bool b2 = bit(group.mFlags, 2);
    bool t1 = false, t2 = false, t3 = false, t4 = false;
    const u32 handle = (group.mHeader >> 16) & 0x3FF;
    const TexEntry* e = handle != 0 ? getTexEntry(handle) : nullptr;
    if (e != nullptr) {
        // Words naming texture resources: their device texture (none for an
        // empty word).
        const auto resource = [](const void* r) {
            return r != nullptr ? static_cast<const rTexture*>(r)->getTexture() : nullptr;
        };
        if (bit(e->mFlags, 0)) {
            const auto* texture = static_cast<const rTexture*>(e->mpTexture[0]);
            bindTexture(list, 0x311, resource(texture), 0x0AF34000);
            // The texel size of the full resolution, whatever levels the
            // load dropped.
            const f32 inv[2] = {texture != nullptr ? texture->mInverseWidth : 0.f,
                                texture != nullptr ? texture->mInverseHeight : 0.f};
            if (f32* c = constantBlock(list, 0x284, 4)) c[0] = inv[0], c[1] = inv[1], c[2] = c[3] = 0.f;
            t1 = true;
        } else if (bit(e->mFlags, 1)) {
            auto* texture = static_cast<nDraw::Texture*>(const_cast<void*>(e->mpTexture[0]));
            bindTexture(list, 0x311, texture, 0x0AF34000);
            const u32 w = texture != nullptr ? texture->getWidth() : 0;
            const u32 h = texture != nullptr ? texture->getHeight() : 0;
            if (f32* c = constantBlock(list, 0x284, 4))
                c[0] = w != 0 ? 1.f / f32(w) : 0.f, c[1] = h != 0 ? 1.f / f32(h) : 0.f, c[2] = c[3] = 0.f;
            t1 = true;
        }
        if (bit(e->mFlags, 2)) bindTexture(list, 0x382, resource(e->mpTexture[1]), 0x9210A000), t2 = true;
        if (bit(e->mFlags, 3)) bindTexture(list, 0x383, resource(e->mpTexture[2]), 0xA9E1D000), t3 = true;
        if (bit(e->mFlags, 0) && bit(e->mFlags, 4))
            bindTexture(list, 0x385, resource(e->mpTexture[3]), 0x72798000), t4 = true;
    }

    if (t1) {
        setOption(list, 0x748, b2 ? 0x49F2274A : 0x4BE2D74C);
    } else {
        const u32 s764 = m == 3 ? 0x20C4C768 : m == 10 ? 0x22E1D76B : m == 11 ? 0x69EB876C : m == 9 ? 0x00718766
                       : m == 12 ? 0xC300576E : 0;
        if (s764 != 0) setOption(list, 0x764, s764);
        if (isScreenMode(m)) setOption(list, 0x75B, 0xE9D6575D);
        setOption(list, 0x748, 0xE99FA749);
    }

    if (t2) {
        u32 a = 0x86B, b = 0x870;
        if (kind == 2) a = 0x07A7D86E, b = 0x53B85871;
        else if (kind == 3) a = 0xA27B386C, b = 0x53B85871;
        else if (kind == 4) a = 0xCB11C86D, b = 0x53B85871;
        setOption(list, 0x86B, a);
        setOption(list, 0x870, b);
        if (m == 5) {
            setOption(list, 0x748, b2 ? 0xBCA0674B : 0xFA57274D);
            setOption(list, 0x774, 0x55514776);
        } else {
            setOption(list, 0x774, 0x363F5775);
        }
    } else {
        setOption(list, 0x86B, 0x86B);
        setOption(list, 0x870, 0x870);
        setOption(list, 0x774, t3 ? 0xDA7E4777 : 0x774);
    }

    if (t3) {
        setOption(list, 0x869, 0x8F35786A);
        setOption(list, 0x771, m == 5 ? 0xAA8B6773 : 0x6D426772);
        setOption(list, 0x762, 0x7C979763);
        setOption(list, 0x878, 0x46659879);
    } else {
        if (m != 5 && !t2) setOption(list, 0x869, 0x869);
        setOption(list, 0x771, 0x771);
        setOption(list, 0x878, 0x878);
        setOption(list, 0x762, 0x762);
    }

    if (t4) setOption(list, 0x74E, m == 5 ? (b2 ? 0x49566750 : 0x52A73752) : (b2 ? 0x4088974F : 0x5251A751));
    else setOption(list, 0x74E, 0x74E);
}

void sPrimitive::setupConstants(cDraw* list, const Group& group, const void** cache, const void* const* constants) {
    const u32 f = group.mFlags;
    const u32 kind = group.mHeader & 31;
    const bool used[8] = {bit(f, 7), bit(f, 5), bit(f, 16), bit(f, 19), bit(f, 23), kind == 17 || kind == 18,
                          bit(f, 29) || bit(f, 30), bit(f, 31)};
    bool changed[8] = {};
    if (cache != nullptr && constants != nullptr) {
        for (u32 i = 0; i < 8; ++i) {
            if (!used[i] || cache[i] == constants[i]) continue;
            cache[i] = constants[i];
            changed[i] = true;
        }
    }
    const auto* c = constants;

    if (changed[0] && c[0] != nullptr) {
        cDrawState& s = list->getState();
        const u32 saved = s.mDrawOption;
        if (mForceSH) s.mDrawOption &= ~(1u << 10);
        else if (mLightingFast) s.mDrawOption |= 1u << 11;
        const auto* point = static_cast<const f32*>(c[0]);
        u32 mask = 0;
        std::memcpy(&mask, point + 3, 4);
        if (sScene* scene = sScene::get()) {
            const ZtVector4 sphere(point[0], point[1], point[2], 10.f);
            scene->setupAmbient(list, mask, 7, sphere);
            scene->setupLights(list, mask, 0, sphere, 0);
        }
        s.mDrawOption = (s.mDrawOption & ~0xC00u) | (saved & 0xC00u);
    }

    const u32 held = list->mFlags & LIST_FLAG_CONSTANTS;
    list->mFlags |= LIST_FLAG_CONSTANTS;
    if (changed[5]) {
        if (f32* b = constantBlock(list, 0x28D, 28)) {
            if (const auto* w = static_cast<const u32*>(c[5])) {
                std::memcpy(b, w, 12);
                std::memcpy(b + 4, w + 3, 8);
                expandColour(w[5], b + 8);
                expandColour(w[6], b + 12);
                std::memcpy(b + 16, w + 8, 12 * 4);
            }
        }
    }
    if (changed[1])
        if (f32* b = constantBlock(list, 0x28A, 4))
            if (c[1] != nullptr) std::memcpy(b, c[1], 16);
    if (changed[2])
        if (f32* b = constantBlock(list, 0x287, 4))
            if (c[2] != nullptr) std::memcpy(b, c[2], 12), b[3] = 16.f;
    if (changed[3])
        if (f32* b = constantBlock(list, 0x288, 4))
            if (c[3] != nullptr) std::memcpy(b, c[3], 16);
    if (changed[4])
        if (f32* b = constantBlock(list, 0x289, 8))
            if (const auto* w = static_cast<const u32*>(c[4])) {
                const u32 order[8] = {0, 1, 2, 8, 4, 5, 6, 9};
                for (u32 i = 0; i < 8; ++i) std::memcpy(b + i, w + order[i], 4);
            }
    if (changed[6])
        if (f32* b = constantBlock(list, 0x28B, 7))
            if (const auto* r = static_cast<const u8*>(c[6])) {
                f32 x, y, v[3];
                s32 n;
                std::memcpy(&x, r, 4), std::memcpy(&y, r + 4, 4), std::memcpy(&n, r + 8, 4), std::memcpy(v, r + 12, 12);
                b[0] = v[0], b[1] = v[1], b[2] = v[2], b[4] = x, b[5] = y, b[6] = f32(n);
            }
    if (changed[7])
        if (f32* b = constantBlock(list, 0x28C, 8)) {
            if (c[7] != nullptr) std::memcpy(b, c[7], 32);
            else b[4] = 1.f, b[6] = 1.f, b[7] = 1.f;
        }
    list->mFlags = (list->mFlags & ~LIST_FLAG_CONSTANTS) | held;

    if (bit(f, 5) || bit(f, 31)) {
        if (!bit(f, 5)) setOption(list, 0x753, 0x8432B754);
        else setOption(list, 0x753, 0x753);
        if (mOcclusionVTF) setOption(list, 0x755, 0x98A4C756), setOption(list, 0x759, 0x759);
        else setOption(list, 0x755, 0x99F89758), setOption(list, 0x759, 0xB48AD75A);
    } else {
        setOption(list, 0x755, 0x755);
        setOption(list, 0x759, 0x759);
    }
    setOption(list, 0x872, bit(f, 19) ? 0xABBCD873 : 0x872);
    u32 s866 = 0x866;
    if (bit(f, 23) && c != nullptr && c[4] != nullptr) {
        const u32 sel = static_cast<const u32*>(c[4])[10] & 15;
        s866 = sel == 1 ? 0x60EC6867 : sel == 2 ? 0x4B1EE868 : 0x866;
    }
    setOption(list, 0x866, s866);
    u32 s78C = 0x78C;
    if ((bit(f, 29) || bit(f, 30)) && c != nullptr && c[6] != nullptr) {
        s32 n;
        std::memcpy(&n, static_cast<const u8*>(c[6]) + 8, 4);
        if (bit(f, 29)) s78C = n < 0 ? 0x8706A78E : n == 0 ? 0x3E7C478D : 0x5C2E778F;
        else s78C = n < 0 ? 0xA9F2D791 : n == 0 ? 0x67102790 : 0x72DA0792;
    }
    setOption(list, 0x78C, s78C);
}

void sPrimitive::setBlendState(cDraw* list, const Group& group) {
    const u32 i = (group.mHeader >> 5) & 0x7FF;
    cDrawState& s = list->getState();
    const u32 slot = mBlendState.getKey(i) & 0xFFF;
    if (slot >= list->mShaderObjectNum) return;
    auto* state = reinterpret_cast<nDraw::BlendState*>(list->getSlots()[slot].mValue);
    if (state != s.mpBlendState || s.mBlendFactor != 0x00FFFFFF) {
        s.mpBlendState = state;
        s.mBlendFactor = 0x00FFFFFF;
        s.mRenderStateWord = (s.mRenderStateWord & 0xFFF) | cDrawState::RENDER_STATE_DIRTY;
    }
}

void sPrimitive::setupBlendState(cDraw* list, const Group& group) {
    u32 i = (group.mHeader >> 5) & 0x7FF;
    if (bit(group.mFlags, 6) || (list->getState().mDrawMask & 2) != 0) i += 17;
    if (i >= cBlendState::MODE_NUM) i = 1;
    setBlendState(list, {(group.mHeader & ~(0x7FFu << 5)) | (i << 5), group.mFlags});
    setOption(list, 0x77C, i == 14 || i == 15 ? 0xA9BE977D : 0x77C);
}

void sPrimitive::setupDepthState(cDraw* list, const Group& group) {
    cDrawState& s = list->getState();
    const bool b3 = bit(group.mFlags, 3), b4 = bit(group.mFlags, 4);
    const u32 slot = b3 && b4 ? 0x199 : b3 ? 0x195 : b4 ? 0x196 : 0x198;
    if (slot < list->mShaderObjectNum) {
        auto* depth = reinterpret_cast<nDraw::DepthStencilState*>(list->getSlots()[slot].mValue);
        if (depth != s.mpDepthStencilState || (s.mRenderStateWord & 0xFF) != 0) {
            s.mpDepthStencilState = depth;
            s.mRenderStateWord = (s.mRenderStateWord & 0xF00) | cDrawState::RENDER_STATE_DIRTY;
        }
    }
    const u32 raster = bit(group.mFlags, 17) ? 0x19F : 0x1AE;
    if (raster < list->mShaderObjectNum) {
        auto* state = reinterpret_cast<nDraw::RasterizerState*>(list->getSlots()[raster].mValue);
        if (state != s.mpRasterizerState) {
            s.mpRasterizerState = state;
            s.mRenderStateWord = (s.mRenderStateWord & 0xFFF) | cDrawState::RENDER_STATE_DIRTY;
        }
    }
}
