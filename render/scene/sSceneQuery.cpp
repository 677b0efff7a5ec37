#include "render/scene/sSceneQuery.h"

#include "render/device/sRender.h"
#include "render/draw/cDraw.h"
#include "render/filter/uFog.h"
#include "render/grass/uGrassWind.h"
#include "render/light/uLight.h"
#include "render/object/nDrawScene.h"
#include "render/shadow/uShadow.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"

#include <cmath>
#include <cstring>

namespace nSceneQuery {

namespace {

Keys sKeys = {};

u32 viewportNo() { return sCamera::getCurrentViewNo(); }

bool forcedForward() {
    const sRender* render = sRender::get();
    return render != nullptr && render->mDeferredLightingForcedForwardRendering;
}

f32 luminanceThreshold() {
    const sRender* render = sRender::get();
    return render != nullptr ? render->mDeferredLightingDiffuseLuminanceThreshold : 0.125f;
}

template <class T>
T* kindUnit(sScene* scene, u32 kind, u32 i) {
    return static_cast<T*>(scene->getKindUnit(kind, i));
}

// Points an entry at an object (a block or a texture) unless it holds it.
void bindEntry(cDraw* list, u32 entryKey, const void* object) {
    const u32 entry = entryKey & 0xFFF;
    if (entryKey == 0 || entry >= list->mShaderObjectNum) return;
    const uintptr_t value = reinterpret_cast<uintptr_t>(object);
    if (list->getSlots()[entry].mValue == value) return;
    list->setSlotLogged(entry, value, entry);
}

// A new block of a global constant object from its defaults; null when the
// list has no room.
f32* newGlobalBlock(cDraw* list, u32 object, u32 minWords) {
    if (object >= list->mShaderObjectNum || list->mpDefaultSlot == nullptr) return nullptr;
    return reinterpret_cast<f32*>(
        list->newBlock(object, reinterpret_cast<const void*>(list->mpDefaultSlot[object].mValue), minWords));
}

bool boxesOverlap(const ZtVector4 a[2], const ZtVector4 b[2]) {
    return a[0].x <= b[1].x && b[0].x <= a[1].x && a[0].y <= b[1].y && b[0].y <= a[1].y && a[0].z <= b[1].z &&
           b[0].z <= a[1].z;
}

constexpr f32 kEpsilon = 1.1920929e-7f;

bool localLightReaches(const uLight* light, const ZtVector4& sphere) {
    return light->mSphere.w >= kEpsilon && sphere.w >= kEpsilon && spheresOverlap(light->mSphere, sphere);
}

// Inserts `item` into a list ordered by `before` (item goes ahead of the
// first entry it must precede); a full list loses its last entry.
template <class T, class Before>
void insertOrdered(T** list, u32* count, u32 max, T* item, Before before) {
    u32 at = *count;
    for (u32 i = 0; i < *count; ++i) {
        if (before(item, list[i])) {
            at = i;
            break;
        }
    }
    if (at >= max) return;
    const u32 last = *count < max ? *count : max - 1;
    for (u32 i = last; i > at; --i) list[i] = list[i - 1];
    list[at] = item;
    if (*count < max) ++*count;
}

// Wind selection shared by collectWinds and setupWinds. `firstOf` tells a
// wind of the first group, `frontOf` a local wind that goes ahead of the
// others. Returns the count; *firstNum and *frontNum take the sizes of
// those groups.
template <class First, class Front>
u32 selectWinds(sScene* scene, u32 max, const ZtVector4 box[2], uGrassWind** out, u32 typeMask, u32 groupMask,
                First firstOf, Front frontOf, u32* firstNum, u32* frontNum) {
    u32 n = 0;
    const sScene::KindRange& direction = scene->getKindRange(sScene::KIND_WIND_DIRECTION);
    for (u32 i = 0; i < direction.mCount && n < max; ++i) {
        auto* wind = kindUnit<uGrassWind>(scene, sScene::KIND_WIND_DIRECTION, i);
        if (!wind->isDrawable() || (wind->mWindType & typeMask) == 0 || (wind->mWindGroup & groupMask) == 0 ||
            !firstOf(wind))
            continue;
        out[n++] = wind;
    }
    const u32 first = n;
    uGrassWind* local[MAX_WINDS];
    u32 localNum = 0;
    const u32 localMax = max - first;
    const sScene::KindRange& winds = scene->getKindRange(sScene::KIND_WIND);
    for (u32 i = 0; i < winds.mCount && localMax != 0; ++i) {
        auto* wind = kindUnit<uGrassWind>(scene, sScene::KIND_WIND, i);
        if (!wind->isDrawable() || (wind->mWindType & typeMask) == 0 || (wind->mWindGroup & groupMask) == 0) continue;
        ZtVector4 windBox[2];
        wind->getBoundingBox(windBox);
        if (!boxesOverlap(windBox, box)) continue;
        bool listed = false;
        for (u32 k = 0; k < localNum; ++k) listed = listed || local[k] == wind;
        if (listed) continue;
        insertOrdered(local, &localNum, localMax, wind,
                      [](const uGrassWind* a, const uGrassWind* b) { return b->mPriority < a->mPriority; });
    }
    // The front winds in their order, then the others in reverse.
    u32 front = 0;
    for (u32 k = 0; k < localNum; ++k) {
        if (frontOf(local[k])) out[n++] = local[k], ++front;
    }
    for (u32 k = localNum; k > 0; --k) {
        if (!frontOf(local[k - 1])) out[n++] = local[k - 1];
    }
    *firstNum = first;
    *frontNum = front;
    return n;
}

const u32 kCategoryA[] = {0x6EEF251A, 0x56A64519, 0xBDE34517, 0xCEEA2516,
                          0xC1293513, 0xCCE50514, 0xF6B65515, 0xFCDE2518};
const u32 kCategoryB[] = {0x4A0FB512, 0x5627250F, 0x705CE510, 0x7253C511};
const u32 kCategoryC[] = {0x233A3525, 0x19696526, 0x21351527, 0x2232D51F, 0x2C113524, 0x32CDF520,
                          0x513BB51E, 0x5334951C, 0x6967C51D, 0x98B59521, 0xA0FCF522, 0xAFB7851B};

} // namespace

Keys& keys() { return sKeys; }

s32 lightCategory(u32 shaderId) {
    for (u32 id : kCategoryA)
        if (id == shaderId) return 0;
    for (u32 id : kCategoryB)
        if (id == shaderId) return 1;
    for (u32 id : kCategoryC)
        if (id == shaderId) return 2;
    return -1;
}

bool inView(const cUnit* unit) {
    const u32 view = viewportNo();
    return view < cUnit::VIEW_BITS && (unit->getDrawView() & (1u << view)) != 0;
}

bool inMode(const cUnit* unit, cDraw* list) { return (unit->getDrawMode() & list->getState().mDrawMask) != 0; }

bool spheresOverlap(const ZtVector4& a, const ZtVector4& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, r = a.w + b.w;
    return dx * dx + dy * dy + dz * dz <= r * r;
}

// ---------------------------------------------------------------------------
// Fog and tone map

void selectSceneUnit(sScene* scene, cDraw* list, u32 mask) {
    if (scene == nullptr || list == nullptr) return;
    uFog* fog = nullptr;
    const sScene::KindRange& fogs = scene->getKindRange(sScene::KIND_FOG);
    for (u32 i = 0; i < fogs.mCount; ++i) {
        auto* f = kindUnit<uFog>(scene, sScene::KIND_FOG, i);
        if (f->isDrawable() && inMode(f, list) && inView(f) && (f->mFogMask & mask) != 0) fog = f;
    }
    const u32 view = viewportNo();
    if (!scene->mUberFog || (scene->mBestSpeed && !forcedForward())) {
        if (fog != nullptr) {
            fog->writeParams(list);
            return;
        }
        for (u32 i = 0; i < 3; ++i) list->setStateEntry(sKeys.mFogEntry[i], sKeys.mNoFogValue[i]);
        return;
    }
    if (fog != nullptr) {
        if (fog->mShaderId == FOG_SELF_WRITING_SHADER) {
            fog->writeParams(list);
            return;
        }
        fog->mBlendFactor[0] = fog->mDiffuseBlend ? 1.f : 0.f;
        fog->mBlendFactor[1] = fog->mHeightType != 0 ? 1.f : 0.f;
        fog->writeParams(list);
        if (view < 2) {
            std::memcpy(uFog::sViewportParams[view], fog->mParams, sizeof fog->mParams);
            bindEntry(list, sKeys.mFogBlockEntry, uFog::sViewportParams[view]);
        }
    } else if (mask != 0) {
        if (view < 2) bindEntry(list, sKeys.mFogBlockEntry, uFog::sViewportParams[view]);
    } else {
        bindEntry(list, sKeys.mFogBlockEntry, uFog::sNoFogParams);
    }
    for (u32 i = 0; i < 2; ++i) list->setStateEntry(sKeys.mFogShaderEntry[i], sKeys.mUberFogValue[i]);
}

void selectToneMap(sScene* scene, cDraw* list) {
    if (scene == nullptr || list == nullptr) return;
    uToneMapControl* chosen = nullptr;
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_TONE_MAP);
    for (u32 i = 0; i < range.mCount; ++i) {
        auto* t = kindUnit<uToneMapControl>(scene, sScene::KIND_TONE_MAP, i);
        if (t->isDrawable() && inMode(t, list) && inView(t)) chosen = t;
    }
    if (chosen != nullptr) {
        chosen->writeParams(list);
        return;
    }
    if (f32* block = newGlobalBlock(list, BLOCK_TONE_MAP, 4)) {
        block[0] = 0.5f;
        block[1] = 2.f;
        block[2] = 1.f;
        block[3] = 1.f;
    }
    list->setStateEntry(sKeys.mToneMapEntry, sKeys.mToneMapDefault);
}

// ---------------------------------------------------------------------------
// Shadows

namespace {
bool shadowReceives(uShadow* shadow) { return shadow->isDrawable() && inView(shadow) && shadow->mDisableReceive == 0; }
} // namespace

bool applyShadow(sScene* scene, cDraw* list, u32 type) {
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_SHADOW);
    for (u32 i = 0; i < range.mCount; ++i) {
        auto* s = kindUnit<uShadow>(scene, sScene::KIND_SHADOW, i);
        if (!shadowReceives(s) || s->mShadowType != type) continue;
        s->apply(list, 1, 1);
        return true;
    }
    return false;
}

void selectShadows(sScene* scene, cDraw* list, u32 typeMask, u32 count0, u32 count1, u32 param) {
    const u32 max[2] = {count0 < 2 ? count0 : 2, count1 < 2 ? count1 : 2};
    uShadow* chosen[2][2] = {};
    u32 num[2] = {0, 0};
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_SHADOW);
    for (u32 i = 0; i < range.mCount; ++i) {
        auto* s = kindUnit<uShadow>(scene, sScene::KIND_SHADOW, i);
        const u32 type = s->mShadowType;
        if (type > 1 || (typeMask & (1u << type)) == 0 || max[type] == 0) continue;
        if (!shadowReceives(s) || !s->accepts(param)) continue;
        insertOrdered(chosen[type], &num[type], max[type], s,
                      [](const uShadow* a, const uShadow* b) { return a->mOrder < b->mOrder; });
    }
    if (sKeys.mShadowEntry != 0) bindEntry(list, sKeys.mShadowEntry, nullptr);
    for (u32 slot = 0; slot < SHADOW_SLOTS; ++slot) {
        const u32 type = slot / 2, k = slot % 2;
        if (k < num[type]) {
            chosen[type][k]->bind(list, slot, 0);
            continue;
        }
        // An empty slot is reset by any shadow unit's unbind; without
        // shadows there is nothing bound to reset.
        for (u32 i = 0; i < range.mCount; ++i) {
            kindUnit<uShadow>(scene, sScene::KIND_SHADOW, i)->unbind(list, slot);
            break;
        }
    }
}

void clearShadows(sScene* scene, cDraw* list) {
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_SHADOW);
    if (range.mCount == 0) return;
    uShadow* any = kindUnit<uShadow>(scene, sScene::KIND_SHADOW, 0);
    for (u32 slot = 0; slot < SHADOW_SLOTS; ++slot) any->unbind(list, slot);
}

uShadow* findShadow(sScene* scene, u32 key) {
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_SHADOW);
    for (u32 i = 0; i < range.mCount; ++i) {
        auto* s = kindUnit<uShadow>(scene, sScene::KIND_SHADOW, i);
        if (s->isDrawable() && s->acceptsKey(key)) return s;
    }
    return nullptr;
}

bool hasShadowOverlap(sScene* scene) {
    u32 count[2] = {0, 0};
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_SHADOW);
    for (u32 i = 0; i < range.mCount; ++i) {
        auto* s = kindUnit<uShadow>(scene, sScene::KIND_SHADOW, i);
        if (s->isDrawable() && s->mDisableReceive == 0 && s->mShadowType < 2) ++count[s->mShadowType];
    }
    return (count[0] > count[1] ? count[0] : count[1]) > 1;
}

namespace {

// Screen quads of {x, y, z, r, g, b, a}: white, then clear.
struct QuadVertex {
    f32 x, y, z, r, g, b, a;
};
const QuadVertex* screenQuad(u32 which) {
    static const QuadVertex kQuads[2][4] = {
        {{-1, 1, 0, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1}, {-1, -1, 0, 1, 1, 1, 1}, {1, -1, 0, 1, 1, 1, 1}},
        {{-1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {-1, -1, 0, 0, 0, 0, 0}, {1, -1, 0, 0, 0, 0, 0}},
    };
    return kQuads[which];
}

void drawScreenQuad(cDraw* list, u32 which) {
    if (void* v = list->allocVertexMemory(4, sizeof(QuadVertex))) std::memcpy(v, screenQuad(which), 4 * sizeof(QuadVertex));
}

} // namespace

void renderFastShadowReceive(sScene* scene, cDraw* list) {
    if (scene == nullptr || list == nullptr || !scene->mFastMode) return;
    const nDraw::Scene* target = list->getState().mpScene;
    if (target == nullptr || (target->mOption & SCENE_SHADOW_RECEIVE) == 0) return;
    u32 count[2] = {0, 0};
    const sScene::KindRange& range = scene->getKindRange(sScene::KIND_SHADOW);
    for (u32 i = 0; i < range.mCount; ++i) {
        auto* s = kindUnit<uShadow>(scene, sScene::KIND_SHADOW, i);
        if (s->mShadowType < 2 && shadowReceives(s)) ++count[s->mShadowType];
    }
    if (count[0] == 0 && count[1] == 0) return;
    if (scene->mEarlyStencilSceneReceiveDeferredShadow) {
        list->setStateEntry(sKeys.mStencilMarkEntry, sKeys.mStencilMarkValue);
        for (u32 type = 0; type < 2; ++type)
            if (count[type] != 0) drawScreenQuad(list, 0);
    }
    for (u32 type = 0; type < 2; ++type) {
        if (count[type] == 0) continue;
        list->setStateEntry(sKeys.mShadowTypeEntry, sKeys.mShadowTypeValue[type]);
        drawScreenQuad(list, 1);
    }
}

// ---------------------------------------------------------------------------
// Lights

u32 collectLights(sScene* scene, cUnit** out, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere) {
    if (scene == nullptr || out == nullptr) return 0;
    (void)list;
    uLight** lights = reinterpret_cast<uLight**>(out);
    u32 n = 0;
    const sScene::KindRange& global = scene->getKindRange(sScene::KIND_GLOBAL_LIGHT);
    for (u32 i = 0; i < global.mCount && n < max; ++i) {
        auto* l = kindUnit<uLight>(scene, sScene::KIND_GLOBAL_LIGHT, i);
        if ((l->mGroup & mask) != 0 && inView(l) && l->isDrawable() && l->mpLightData != nullptr) lights[n++] = l;
    }
    const sScene::KindRange& local = scene->getKindRange(sScene::KIND_LOCAL_LIGHT);
    for (u32 i = 0; i < local.mCount && max != 0; ++i) {
        auto* l = kindUnit<uLight>(scene, sScene::KIND_LOCAL_LIGHT, i);
        // The cheap field tests first; the answer does not depend on the order.
        if ((l->mGroup & mask) == 0 || l->mpLightData == nullptr || !localLightReaches(l, sphere)) continue;
        if (!inView(l) || !l->isDrawable()) continue;
        bool listed = false;
        for (u32 k = 0; k < n; ++k) listed = listed || lights[k] == l;
        if (listed) continue;
        insertOrdered(lights, &n, max, l,
                      [](const uLight* a, const uLight* b) { return b->getPriority() < a->getPriority(); });
    }
    return n;
}

void setupLights(sScene* scene, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u8 param) {
    if (scene == nullptr || list == nullptr) return;
    (void)max; // the base scene always takes up to eight
    cDrawState& s = list->getState();
    cUnit* found[MAX_LIGHTS];
    u32 n = 0;
    if ((s.mDrawOption & OPTION_LIGHTING) != 0) n = scene->collectLights(found, list, mask, MAX_LIGHTS, sphere, 0);
    uLight** lights = reinterpret_cast<uLight**>(found);
    const u32 mode = !forcedForward() && (s.mDrawOption & OPTION_DEFERRED) == 0 ? 1 : 0;
    auto order = [mode](const uLight* l) { return mode == 1 ? l->mForwardOrder : l->mDeferredOrder; };
    for (u32 i = 0; i + 1 < n; ++i) {
        u32 best = i;
        for (u32 k = i + 1; k < n; ++k)
            if (order(lights[k]) < order(lights[best])) best = k;
        uLight* t = lights[i];
        lights[i] = lights[best];
        lights[best] = t;
    }
    uLight::Accumulator accumulator = {};
    for (u32 i = 0; i < n; ++i) lights[i]->writeParams(list, i, mode, &accumulator);

    f32 range[6] = {8.f, 0.f, 8.f, 0.f, 8.f, 0.f};
    for (u32 i = 0; i < n; ++i) {
        const s32 c = lightCategory(lights[i]->mShaderId[mode]);
        if (c < 0) continue;
        if (range[c * 2] == 8.f) range[c * 2] = f32(i);
        range[c * 2 + 1] = f32(i);
    }
    if (f32* block = newGlobalBlock(list, BLOCK_LIGHT_RANGE, 6)) std::memcpy(block, range, sizeof range);

    for (u32 p = n; p < MAX_LIGHTS; ++p) {
        list->setStateEntry(sKeys.mLightEntry[p][0], sKeys.mLightDefault[p][0]);
        list->setStateEntry(sKeys.mLightEntry[p][1], sKeys.mLightDefault[p][1]);
        bindEntry(list, sKeys.mLightEntry[p][2], nullptr);
        bindEntry(list, sKeys.mLightEntry[p][3], nullptr);
    }
    setByteParam(list, param);
}

void packSH(const f32* acc, ZtVector4 out[7]) {
    // 1/(2 sqrt(pi)), sqrt(3)/(3 sqrt(pi)), sqrt(15)/(8 sqrt(pi)), sqrt(5)/(16 sqrt(pi)).
    constexpr f32 c0 = 0.28209479177f;
    constexpr f32 c1 = 0.32573500793f;
    constexpr f32 c2 = 0.27313710764f;
    constexpr f32 c3 = 0.07884789131f;
    for (u32 ch = 0; ch < 3; ++ch) {
        const f32* L = acc + ch * 12;
        out[ch] = ZtVector4(-c1 * L[3], -c1 * L[1], c1 * L[2], c0 * L[0] - c3 * L[6]);
        out[3 + ch] = ZtVector4(c2 * L[4], -c2 * L[5], 3.f * c3 * L[6], -c2 * L[7]);
    }
    out[6] = ZtVector4(c2 / 2.f * acc[8], c2 / 2.f * acc[12 + 8], c2 / 2.f * acc[24 + 8], 1.f);
}

void setupAmbient(sScene* scene, cDraw* list, u32 mask, u32 flags, const ZtVector4& sphere) {
    if (scene == nullptr || list == nullptr) return;
    f32 maxima[2] = {0.f, 0.f};
    if ((flags & 2) != 0) {
        const sScene::KindRange& regions = scene->getKindRange(sScene::KIND_SHADOW_REGION);
        for (u32 i = 0; i < regions.mCount; ++i) {
            auto* r = kindUnit<uShadowRegion>(scene, sScene::KIND_SHADOW_REGION, i);
            if (!inView(r) || !r->isDrawable() || !spheresOverlap(r->mSphere, sphere)) continue;
            const f32 v = r->getIntensity(sphere);
            f32& m = maxima[r->mShadowGroup == 0 ? 0 : 1];
            if (v > m) m = v;
        }
    }

    f32 acc[uLight::SH_FLOATS] = {};
    bool contributed = false;
    if ((flags & 1) != 0 && (list->getState().mDrawOption & OPTION_LIGHTING) != 0) {
        f32 temp[uLight::SH_FLOATS];
        auto add = [&](uLight* l) {
            if (!l->addSH(list, sphere, temp)) return;
            for (u32 k = 0; k < uLight::SH_FLOATS; ++k) acc[k] = contributed ? acc[k] + temp[k] : temp[k];
            contributed = true;
        };
        auto passes = [&](uLight* l) {
            return (l->mGroup & mask) != 0 && inView(l) && l->isDrawable() && (l->getAttr() & uLight::ATTR_SH) != 0;
        };
        const sScene::KindRange& global = scene->getKindRange(sScene::KIND_GLOBAL_LIGHT);
        for (u32 i = 0; i < global.mCount; ++i) {
            auto* l = kindUnit<uLight>(scene, sScene::KIND_GLOBAL_LIGHT, i);
            if (passes(l)) add(l);
        }
        const sScene::KindRange& local = scene->getKindRange(sScene::KIND_LOCAL_LIGHT);
        for (u32 i = 0; i < local.mCount; ++i) {
            auto* l = kindUnit<uLight>(scene, sScene::KIND_LOCAL_LIGHT, i);
            if (localLightReaches(l, sphere) && passes(l)) add(l);
        }
        list->setStateEntry(sKeys.mShEntry, contributed ? sKeys.mShValue : sKeys.mNoShValue);
    }

    const uAmbientLight* ambient = nullptr;
    const sScene::KindRange& ambients = scene->getKindRange(sScene::KIND_AMBIENT_LIGHT);
    for (u32 i = 0; i < ambients.mCount && ambient == nullptr; ++i) {
        auto* a = kindUnit<uAmbientLight>(scene, sScene::KIND_AMBIENT_LIGHT, i);
        if ((a->mGroup & mask) != 0 && inView(a) && a->isDrawable()) ambient = a;
    }
    const f32 colour[3] = {ambient != nullptr ? ambient->mColor[0] : 0.f, ambient != nullptr ? ambient->mColor[1] : 0.f,
                           ambient != nullptr ? ambient->mColor[2] : 0.f};
    const f32 factor[2] = {ambient != nullptr ? ambient->mAmbientFactor[0] : 1.f,
                           ambient != nullptr ? ambient->mAmbientFactor[1] : 1.f};
    if ((flags & 4) != 0) {
        void* texture = nullptr;
        if (ambient != nullptr && ambient->mpEnvironment != nullptr && sCamera::sRenderLink.getDeviceTexture != nullptr)
            texture = sCamera::sRenderLink.getDeviceTexture(ambient->mpEnvironment);
        if (texture == nullptr) texture = scene->getSystemTexture(sScene::TEXTURE_DEFAULT_CUBE);
        bindEntry(list, sKeys.mEnvironmentEntry, texture);
    } else {
        bindEntry(list, sKeys.mEnvironmentEntry, nullptr);
    }

    if (!contributed) {
        for (u32 ch = 0; ch < 3; ++ch) acc[ch * 12] = colour[ch];
    }
    ZtVector4 sh[7];
    packSH(acc, sh);
    f32* block = newGlobalBlock(list, BLOCK_AMBIENT, 8 + 28);
    if (block == nullptr) return;
    block[0] = colour[0];
    block[1] = colour[1];
    block[2] = colour[2];
    block[3] = factor[0];
    block[4] = factor[1];
    block[5] = maxima[0];
    block[6] = maxima[1];
    block[7] = luminanceThreshold();
    for (u32 v = 0; v < 7; ++v) {
        block[8 + v * 4 + 0] = sh[v].x;
        block[8 + v * 4 + 1] = sh[v].y;
        block[8 + v * 4 + 2] = sh[v].z;
        block[8 + v * 4 + 3] = sh[v].w;
    }
}

void setByteParam(cDraw* list, u8 value) {
    if (list == nullptr || BLOCK_BYTE_PARAM >= list->mShaderObjectNum) return;
    const f32* current = reinterpret_cast<const f32*>(list->getSlots()[BLOCK_BYTE_PARAM].mValue);
    // A held value outside the byte range (or not a number) always differs.
    const f32 scaled = current != nullptr ? current[0] * 255.f : 0.f;
    if (scaled >= 0.f && scaled < 256.f && u32(scaled) == value) return;
    // A logged write: while a multi-pass material is recorded the old block
    // goes to the undo log first.
    const nDraw::Slot old = list->getSlots()[BLOCK_BYTE_PARAM];
    if ((list->mFlags & cDraw::FLAG_MULTI_PASS) != 0 && list->mUndoNum < cDraw::UNDO_NUM)
        list->mUndo[list->mUndoNum++] = {BLOCK_BYTE_PARAM, old.mHandle, old.mValue};
    if (f32* block = newGlobalBlock(list, BLOCK_BYTE_PARAM, 1)) block[0] = f32(value) / 255.f;
}

// ---------------------------------------------------------------------------
// Winds

u32 collectWinds(sScene* scene, u32 max, const ZtVector4 box[2], uGrassWind** out, u32 typeMask, u32 groupMask) {
    if (scene == nullptr || out == nullptr) return 0;
    if (max > MAX_WINDS) max = MAX_WINDS;
    u32 first = 0, front = 0;
    return selectWinds(
        scene, max, box, out, typeMask, groupMask,
        [](uGrassWind* w) { return w->getDTI()->isKindOf(&uGrassWindDirection::DTI); },
        [](uGrassWind* w) { return w->getDTI()->isKindOf(&uGrassWindPoint::DTI); }, &first, &front);
}

void setupWinds(sScene* scene, cDraw* list, u32 max, const ZtVector4 box[2], u32 typeMask, u32 groupMask, f32 a,
                f32 b, f32 c) {
    if (scene == nullptr || list == nullptr || max == 0 || typeMask == 0 || groupMask == 0) return;
    // The constant block holds eight positions: never select more.
    if (max > MAX_WINDS) max = MAX_WINDS;
    uGrassWind* winds[MAX_WINDS] = {};
    u32 first = 0, front = 0;
    const u32 n = selectWinds(
        scene, max, box, winds, typeMask, groupMask,
        [](uGrassWind* w) { return w->mWindType == uGrassWind::TYPE_DIRECTION; },
        [](uGrassWind* w) { return w->mWindType == uGrassWind::TYPE_POINT; }, &first, &front);
    if (f32* block = newGlobalBlock(list, BLOCK_WIND, 4 + 8 * 4 * 2)) {
        block[0] = f32(first);
        block[1] = f32(first + front);
        block[2] = f32(n);
        for (u32 i = 0; i < MAX_WINDS; ++i) {
            f32* va = block + 4 + i * 4;
            f32* vb = block + 4 + MAX_WINDS * 4 + i * 4;
            if (i >= n) {
                // Positions past the count are written as zeros.
                std::memset(va, 0, 16);
                std::memset(vb, 0, 16);
                continue;
            }
            uGrassWind* w = winds[i];
            va[0] = w->mAmplification * (i < first ? b : c);
            va[1] = w->mFrequency * a;
            va[2] = w->mElapsedPhase;
            va[3] = 0.f;
            const ZtVector4 v = w->getWindVector();
            vb[0] = v.x;
            vb[1] = v.y;
            vb[2] = v.z;
            vb[3] = v.w;
        }
    }
    const bool many = s32(n) > scene->mUberWindThreshold;
    for (u32 i = 0; i < 2; ++i)
        list->setStateEntry(sKeys.mWindEntry[i], many ? sKeys.mWindFirstPair[i] : sKeys.mWindSecondPair[i]);
}

} // namespace nSceneQuery
