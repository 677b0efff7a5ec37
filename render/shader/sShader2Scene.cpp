#include "render/shader/sShader2Scene.h"

#include "render/object/nDrawGeometry.h"
#include "render/scene/nScenePrimitive.h"
#include "render/scene/sSceneQuery.h"
#include "render/shader/rShader2.h"
#include "render/shader/sShader2.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace nShaderScene {

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

const char* objectName(const rShader2* effect, u32 index) {
    const u8* o = effect->getObject(index);
    return o != nullptr ? effect->string(getU32(o)) : nullptr;
}

// The inputs handed out last, with their semantic texts.
struct PrimitiveInputs {
    std::vector<nScenePrimitive::ShaderInput> mInput;
};
PrimitiveInputs& primitiveCache() {
    static PrimitiveInputs cache;
    return cache;
}

} // namespace

u32 primitiveInputs(u32 mode, const nScenePrimitive::ShaderInput** out) {
    (void)mode; // every mode draws with the same primitive shader
    *out = nullptr;
    std::vector<nScenePrimitive::ShaderInput>& inputs = primitiveCache().mInput;
    inputs.clear();
    const sShader2* shader = sShader2::get();
    if (shader == nullptr || shader->getEffect() == nullptr) return 0;
    const u32 index = shader->findObject(PRIMITIVE_LAYOUT);
    if (index == 0 || shader->getObjectKind(index) != rShader2::KIND_INPUT_LAYOUT) return 0;
    const auto* layout = reinterpret_cast<const nDraw::InputLayout*>(shader->getDefault(index).mValue);
    if (layout == nullptr || !layout->isValid()) return 0;
    for (u32 e = 0; e < layout->mElementNum; ++e) {
        const char* semantic = shader->getEffect()->string(layout->mpElement[e].mWord[0]);
        inputs.push_back({semantic != nullptr ? semantic : "", layout->mpElement[e]});
    }
    *out = inputs.empty() ? nullptr : inputs.data();
    return u32(inputs.size());
}

u32 collectTextureParameters(sScene::TextureInfo* infos, u32 capacity) {
    const sShader2* shader = sShader2::get();
    if (shader == nullptr || shader->getEffect() == nullptr) return 0;
    const rShader2* effect = shader->getEffect();
    u32 n = 0;
    for (u32 i = 1; i < shader->mShaderObjectNum && n < capacity; ++i) {
        if (shader->getObjectKind(i) != rShader2::KIND_DECLARATION) continue;
        const char* name = objectName(effect, i);
        if (name == nullptr || name[0] == 0) continue;
        infos[n].mName = name;
        infos[n].mParameter = i;
        ++n;
    }
    return n;
}

void fillKeys(const sShader2* shader) {
    nSceneQuery::Keys& keys = nSceneQuery::keys();
    keys = {};
    if (shader == nullptr || shader->getEffect() == nullptr) return;
    auto handle = [shader](const char* name) {
        const u32 index = shader->findObject(name);
        return index != 0 ? shader->makeHandle(index) : 0u;
    };
    auto set = [&](u32* keys, const char* const* names, u32 count) {
        for (u32 i = 0; i < count; ++i) keys[i] = handle(names[i]);
    };
    static const char* const kFogEntry[3] = {"FFog", "FFogVertex", "FFogPixel"};
    static const char* const kNoFog[3] = {"FFogNone", "FFogVertexNone", "FFogPixelNone"};
    static const char* const kFogShader[2] = {"FFogShader", "FFogShaderPixel"};
    static const char* const kUberFog[2] = {"FFogUber", "FFogUberPixel"};
    static const char* const kPalette[3] = {"gJointPalette", "gJointPaletteSecond", "gPrevJointPalette"};
    static const char* const kSamplerSet[2] = {"FSamplerSetSRGB", "FSamplerSetLinear"};
    static const char* const kShadowType[2] = {"FShadowType0", "FShadowType1"};
    static const char* const kWind[2] = {"FWind", "FWindPixel"};
    static const char* const kWindFirst[2] = {"FWindUber", "FWindUberPixel"};
    static const char* const kWindSecond[2] = {"FWindLocal", "FWindLocalPixel"};
    set(keys.mFogEntry, kFogEntry, 3);
    set(keys.mNoFogValue, kNoFog, 3);
    keys.mFogBlockEntry = handle("CBFog");
    set(keys.mFogShaderEntry, kFogShader, 2);
    set(keys.mUberFogValue, kUberFog, 2);
    keys.mToneMapEntry = handle("FToneMap");
    keys.mToneMapDefault = handle("FToneMapDefault");
    keys.mShadowEntry = handle("FShadow");
    for (u32 l = 0; l < nSceneQuery::MAX_LIGHTS; ++l) {
        char name[32];
        for (u32 k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "FLight%u_%u", l, k);
            keys.mLightEntry[l][k] = handle(name);
        }
        for (u32 k = 0; k < 2; ++k) {
            std::snprintf(name, sizeof name, "FLight%u_%uDefault", l, k);
            keys.mLightDefault[l][k] = handle(name);
        }
    }
    keys.mShEntry = handle("FSH");
    keys.mShValue = handle("FSHOn");
    keys.mNoShValue = handle("FSHOff");
    keys.mEnvironmentEntry = handle("tEnvironmentCube");
    keys.mTestTextureEntry = handle("tSceneTest");
    keys.mJointTextureEntry = handle("tJointMatrix");
    keys.mPrevJointTextureEntry = handle("tPrevJointMatrix");
    set(keys.mPaletteEntry, kPalette, 3);
    keys.mSamplerSetEntry = handle("FSamplerSet");
    set(keys.mSamplerSetValue, kSamplerSet, 2);
    keys.mShadowTypeEntry = handle("FShadowType");
    set(keys.mShadowTypeValue, kShadowType, 2);
    keys.mStencilMarkEntry = handle("FStencilMark");
    keys.mStencilMarkValue = handle("DSStencilMark");
    set(keys.mWindEntry, kWind, 2);
    set(keys.mWindFirstPair, kWindFirst, 2);
    set(keys.mWindSecondPair, kWindSecond, 2);
}

namespace {

struct Installer {
    Installer() {
        nScenePrimitive::sInputSource = &primitiveInputs;
        sScene::sDeviceLink.collectTextureParameters = &collectTextureParameters;
    }
};
const Installer sInstaller;

} // namespace

} // namespace nShaderScene
