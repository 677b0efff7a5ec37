// The shader system as the materials see it through cShaderTable: object
// kinds (and the kind checks of parameters built on them), handle look-ups,
// the lookup-texture description of functions with a material's generated
// textures built from it, and the default material.

#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace shadertest;
using nDraw::Material;
using nDraw::Param;

class sShader2TableTest : public ShaderSystemFixture {
public:
    cShaderTable* table() { return cShaderTable::get(); }
};

TEST_F(sShader2TableTest, ObjectKindsComeFromTheEffect) {
    writeEffect(tinyEffect());
    start();
    cShaderTable* t = table();
    ASSERT_EQ(t, static_cast<cShaderTable*>(mShader));
    struct Case {
        u32 index;
        u32 kind;
    };
    const Case cases[] = {
        {CB_SCENE, 0},  {CB_PACKED, 0}, {ALBEDO, 1},   {LINEAR, 3},  {SS_SHADOW, 10}, {BS_OPAQUE, 4},
        {DS_LESS, 5},   {RS_SOLID, 6},  {IL_POS, 9},   {SWITCH_A, 1}, {F_LIGHT, 2},   {F_MAIN, 2},
        {T_MAIN, 7},    {T_FALLBACK, 7}, {F_ENCODE_NONE, 2},
        // Object 0 and indices past the table.
        {0, cShaderTable::KIND_UNKNOWN}, {OBJECT_NUM, cShaderTable::KIND_UNKNOWN},
        {cShaderTable::MAX_OBJECTS, cShaderTable::KIND_UNKNOWN}, {0xFFFFFFFFu, cShaderTable::KIND_UNKNOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(t->getObjectKind(c.index), c.kind) << c.index;
    // Only state objects and input layouts hold counted draw objects.
    EXPECT_TRUE(t->mayHoldResource(LINEAR));
    EXPECT_TRUE(t->mayHoldResource(SS_SHADOW));
    EXPECT_TRUE(t->mayHoldResource(BS_OPAQUE));
    EXPECT_TRUE(t->mayHoldResource(IL_POS));
    EXPECT_FALSE(t->mayHoldResource(CB_SCENE));
    EXPECT_FALSE(t->mayHoldResource(F_MAIN));
    EXPECT_FALSE(t->mayHoldResource(T_MAIN));
}

TEST_F(sShader2TableTest, FindHandleThroughTheTableUsesTheSortedIndex) {
    writeEffect(tinyEffect());
    start();
    const cShaderTable* t = table();
    for (u32 i = 1; i < OBJECT_NUM; ++i) EXPECT_EQ(t->findHandle((nameHash(objectName(i)) << 12) | 0xFFF), handle(i));
    EXPECT_EQ(t->findHandle(0), 0u);
    EXPECT_EQ(t->findHandle(nameHash("no such object") << 12), 0u);
}

TEST_F(sShader2TableTest, StateParametersRefuseObjectsThatAreNoStates) {
    writeEffect(tinyEffect());
    start();
    // A state entry of the blend parameter, set from the file's default.
    Param entry{(u32(BS_OPAQUE) << 20) | Material::KIND_STATE, 0, 0};
    auto* m = new Material(handle(T_MAIN));
    ASSERT_TRUE(m->setParams(&entry, 1, sizeof(entry)));
    // A constant block, a function and a technique are no state objects:
    // taking them as one would count a reference on bytes of the effect.
    for (u32 index : {u32(CB_SCENE), u32(F_MAIN), u32(T_MAIN)}) {
        EXPECT_FALSE(m->setStateParam(handle(BS_OPAQUE), handle(index))) << objectName(index);
        EXPECT_EQ(m->getParams()[0].mValue, 0u) << objectName(index);
    }
    auto* blend = reinterpret_cast<nDraw::Resource*>(mShader->mpDefaultSlot[BS_OPAQUE].mValue);
    const s32 refs = blend->getRefCount();
    EXPECT_TRUE(m->setStateParam(handle(BS_OPAQUE), handle(BS_OPAQUE)));
    EXPECT_EQ(m->getParams()[0].mValue, reinterpret_cast<uintptr_t>(blend));
    EXPECT_EQ(blend->getRefCount(), refs + 1);
    m->release();
    EXPECT_EQ(blend->getRefCount(), refs);
}

TEST_F(sShader2TableTest, FunctionTextureInfoReadsTheReturnAndParameterRecords) {
    EffectOptions options;
    options.lookupFunctions = true;
    writeEffect(tinyEffect(options));
    start();
    const u32 square = lookupIndex(options), line = square + 1;
    nDraw::FunctionTextureInfo info{};
    ASSERT_TRUE(table()->getFunctionTextureInfo(square, &info));
    // Return record: size 4 words of class 3 with flag 0x80; three float
    // components; exponent 5. Parameter: two-dimensional, filtered.
    EXPECT_EQ(info.mReturnSize, (3u << 19) | (4u << 22) | 0x80u);
    EXPECT_EQ(info.mReturnType, (3u << 4) | 2u | (1u << 20));
    EXPECT_EQ(info.mReturnExtra & 0xFF, 5u);
    EXPECT_EQ(info.mParamSize & 0x100, 0x100u);
    EXPECT_EQ((info.mParamType >> 4) & 15, 2u);
    ASSERT_TRUE(table()->getFunctionTextureInfo(line, &info));
    EXPECT_EQ((info.mParamType >> 4) & 15, 1u);
    EXPECT_EQ(info.mParamSize & 0x100, 0u);
    // Not functions, and a function without a parameter.
    EXPECT_FALSE(table()->getFunctionTextureInfo(CB_SCENE, &info));
    EXPECT_FALSE(table()->getFunctionTextureInfo(T_MAIN, &info));
    EXPECT_FALSE(table()->getFunctionTextureInfo(0, &info));
    EXPECT_FALSE(table()->getFunctionTextureInfo(line + 1, &info));
    EXPECT_FALSE(table()->getFunctionTextureInfo(F_LIGHT, &info));
}

TEST_F(sShader2TableTest, GeneratedTexturesBuildFromTheEffectsFunctions) {
    EffectOptions options;
    options.lookupFunctions = true;
    writeEffect(tinyEffect(options));
    start();
    const u32 square = mShader->makeHandle(lookupIndex(options));
    const u32 line = mShader->makeHandle(lookupIndex(options) + 1);
    // Two kind-4 entries (parameters SWITCH_A and SWITCH_B).
    Param src[2] = {
        {(u32(SWITCH_A) << 20) | Material::KIND_GENERATED, ((handle(SWITCH_A) ^ square) & 0xFFFFF000u) | (square & 0xFFF), 0},
        {(u32(SWITCH_B) << 20) | Material::KIND_GENERATED, ((handle(SWITCH_B) ^ line) & 0xFFFFF000u) | (line & 0xFFF), 0},
    };
    auto* m = new Material(handle(T_MAIN));
    ASSERT_TRUE(m->setParams(src, 2, sizeof(Param) * 2));
    ASSERT_EQ(m->getGenTextureNum(), 2u);
    const nDraw::GenTexture& g0 = m->getGenTextures()[0];
    // Three floats with flag 0x80: format 3, 32 x 32, filtered.
    EXPECT_EQ(g0.mpTexture->getFormat(), 3u);
    EXPECT_EQ(g0.mpTexture->getWidth(), 32u);
    EXPECT_EQ(g0.mpTexture->getHeight(), 32u);
    EXPECT_EQ(g0.mFilter, 1);
    // Switch entry c - 1 references the generating function.
    EXPECT_EQ(g0.mSwitch[2].mHandle & 0xFFF, square & 0xFFF);
    const nDraw::GenTexture& g1 = m->getGenTextures()[1];
    // One integer: format 14, 64 x 1, not filtered.
    EXPECT_EQ(g1.mpTexture->getFormat(), 14u);
    EXPECT_EQ(g1.mpTexture->getWidth(), 64u);
    EXPECT_EQ(g1.mpTexture->getHeight(), 1u);
    EXPECT_EQ(g1.mFilter, 0);
    m->release();

    // A function without a parameter describes no texture: the table is
    // refused.
    Param bad{(u32(SWITCH_A) << 20) | Material::KIND_GENERATED,
              ((handle(SWITCH_A) ^ handle(F_LIGHT)) & 0xFFFFF000u) | F_LIGHT, 0};
    auto* refused = new Material(handle(T_MAIN));
    EXPECT_FALSE(refused->setParams(&bad, 1, sizeof(bad)));
    EXPECT_EQ(refused->getGenTextureNum(), 0u);
    refused->release();
}

TEST_F(sShader2TableTest, TheDefaultMaterialIsTheSystemsNullMaterial) {
    writeEffect(tinyEffect());
    start();
    nDraw::Material* m = table()->getDefaultMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getDTI(), &nDraw::MaterialNull::DTI);
    EXPECT_EQ(m->mTechnique, nDraw::MaterialNull::TECHNIQUE);
    EXPECT_EQ(nDraw::MaterialNull::getDefault(), m);
    // Its states are the effect's defaults of the fixed handles: none in
    // this effect, so none.
    EXPECT_EQ(m->mpRasterizerState, nullptr);
}

} // namespace
