// Materials: defaults, parameter tables built from checked sources, the
// generated-texture expansion, float keys, references of textures and
// state objects, derived flags, properties, clones and the null material.

#include "render/object/nDrawMaterial.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/object/MaterialTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace nDraw;

namespace {

constexpr u32 MAT = Material::HANDLE_MATERIAL; // index 490
constexpr u32 GAME = Material::HANDLE_GAME;    // index 332
constexpr u32 BASE = Material::HANDLE_BASE_MAP;

class nDrawMaterialTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedFrame = Resource::mCurrentFrame;
        Resource::mCurrentFrame = 50;
        for (u32 h : {MAT, GAME, BASE, Material::HANDLE_EXTRA_MAP, 0x1A1C7528u, 0x50EBA57Fu, 0xFE58E55Au})
            mTable.name(h);
    }
    void TearDown() override { Resource::mCurrentFrame = mSavedFrame; }

    // A material with a material block of 16 floats (base colour and the
    // UV rows) and a game block of 16 floats.
    Material* withBlocks() {
        mattest::Source src;
        src.floats(src.entry(1, MAT, 0, 0), {0.1f, 0.2f, 0.3f, 0.4f, 0, 0, 0, 0, 2.f, 0, 0, 5.f, 0, 3.f, 0, 6.f});
        src.floats(src.entry(1, GAME, 0, 0), std::vector<f32>(16, 0.f));
        u32 bytes = 0;
        const Param* p = src.build(&bytes);
        auto* m = new Material(0x1234);
        EXPECT_TRUE(m->setParams(p, 2, bytes));
        return m;
    }

    mattest::Table mTable;
    s32 mSavedFrame = 0;
};

TEST_F(nDrawMaterialTest, DefaultsAfterConstruction) {
    auto* blend = new BlendState();
    mTable.setDefault(0x162, reinterpret_cast<uintptr_t>(blend));
    auto* m = static_cast<Material*>(Material::DTI.newInstance());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mTechnique, 0u);
    EXPECT_EQ(m->mStateFlags, 0xAC4A0000u);
    EXPECT_EQ(m->getDefaultPass(), 11u);
    EXPECT_EQ(m->mMaterialFlags, 1u << 22);
    EXPECT_EQ(m->mpBlendState, blend);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mpDepthStencilState), mTable.mSlots[0x19B].mValue);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mpRasterizerState), mTable.mSlots[0x19F].mValue);
    EXPECT_EQ(m->mBlendStateHandle, 0x4D2C8162u);
    for (const AnimSlot& s : m->mAnimSlot) EXPECT_EQ(s.mAnimation, 0xFFFF);
    EXPECT_FLOAT_EQ(m->mBlendFactor[3], 1.f);
    m->release();
    blend->release();
}

TEST_F(nDrawMaterialTest, FloatBlocksAreCopiedAndRebased) {
    Material* m = withBlocks();
    const f32* block = m->findParam(MAT);
    ASSERT_NE(block, nullptr);
    // Inside the material's own block, 16-aligned, behind the entries.
    const auto* start = reinterpret_cast<const u8*>(m->getParams());
    EXPECT_GE(reinterpret_cast<const u8*>(block), start + 2 * sizeof(Param));
    EXPECT_LT(reinterpret_cast<const u8*>(block), start + m->mParamBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    f32 c[4];
    m->getBaseColor(c);
    EXPECT_FLOAT_EQ(c[0], 0.1f);
    EXPECT_FLOAT_EQ(c[3], 0.4f);
    // Only the index is matched: another hash with index 490 finds it too.
    EXPECT_EQ(m->findParam(0xABCDE000 | 490), block);
    EXPECT_EQ(m->findParam(GAME) - block, 16);
    m->release();
}

TEST_F(nDrawMaterialTest, WithoutTheMaterialBlockColourIsWhiteAndUVsZero) {
    auto* m = new Material(0);
    f32 c[4] = {};
    m->getBaseColor(c);
    for (f32 v : c) EXPECT_EQ(v, 1.f);
    const f32 red[4] = {1, 0, 0, 1};
    m->setBaseColor(red);
    EXPECT_EQ(m->getFloat(0), 0.f);
    EXPECT_EQ(m->getFloatPtrOrZero(0)[0], 0.f);
    EXPECT_NE(m->getFloatPtr(0), nullptr);

    ZtPropertyList list;
    m->registerProperties(&list);
    f32 out[4] = {9, 9, 9, 9};
    list.find("UVScale")->getFloat2(out);
    EXPECT_EQ(out[0], 0.f);
    EXPECT_EQ(out[1], 0.f);
    list.find("UVOffset")->getFloat2(out);
    EXPECT_EQ(out[0], 0.f);
    list.clear();
    m->release();
}

TEST_F(nDrawMaterialTest, PropertiesReachTheBlockAndTheFlags) {
    Material* m = withBlocks();
    ZtPropertyList list;
    m->registerProperties(&list);
    f32 out[4] = {};
    list.find("UVScale")->getFloat2(out);
    EXPECT_EQ(out[0], 2.f);
    EXPECT_EQ(out[1], 3.f);
    list.find("UVOffset")->getFloat2(out);
    EXPECT_EQ(out[0], 5.f);
    EXPECT_EQ(out[1], 6.f);
    const f32 offset[2] = {7.f, 8.f};
    list.find("UVOffset")->setFloat2(offset);
    EXPECT_EQ(m->findParam(MAT)[11], 7.f);
    EXPECT_EQ(m->findParam(MAT)[15], 8.f);
    list.find("StencilRef")->setU8(0x9C);
    EXPECT_EQ(m->mStateFlags & 0xFF, 0x9Cu);
    list.find("ID")->setU32(0x12345);
    EXPECT_EQ(m->getID(), 0x2345u);
    EXPECT_EQ(list.find("ID")->type, 0x810006u);
    EXPECT_EQ(list.find("BaseColor")->type, 0x800015u);
    EXPECT_EQ(list.find("UVScale")->type, 0x800022u);
    EXPECT_EQ(list.find("mAnimationSpeed")->type & 0xFFFF, 12u);
    list.clear();
    m->release();
}

// Float keys: bits 12-21 offset, 10-11 count - 1, 8-9 rows - 1.
u32 key(u32 offset, u32 count, u32 rows = 1) { return (offset << 12) | ((count - 1) << 10) | ((rows - 1) << 8); }

TEST_F(nDrawMaterialTest, FloatKeysWriteTheirFloatsAndRows) {
    Material* m = withBlocks();
    const f32 src[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m->setFloatsAt(GAME, key(1, 4), src);
    const f32* g = m->findParam(GAME);
    EXPECT_EQ(g[0], 0.f);
    EXPECT_EQ(g[1], 1.f);
    EXPECT_EQ(g[4], 4.f);
    EXPECT_EQ(g[5], 0.f);
    // Four rows of four: the whole block.
    m->setFloatRowsAt(GAME, key(0, 4, 4), src);
    for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g[i], f32(i + 1));
    // Two rows of two floats from a dense source, four floats apart.
    m->setFloatRowsAt(GAME, key(8, 2, 2), src);
    EXPECT_EQ(g[8], 1.f);
    EXPECT_EQ(g[9], 2.f);
    EXPECT_EQ(g[10], 11.f);
    EXPECT_EQ(g[12], 3.f);
    EXPECT_EQ(g[13], 4.f);
    m->setUIntAt(GAME, key(2, 1), 0x3F800000);
    EXPECT_EQ(g[2], 1.f);
    m->setFloat(key(3, 1), 2.5f);
    EXPECT_EQ(m->getFloat(key(3, 1)), 2.5f);
    EXPECT_EQ(m->getFloatPtr(key(3, 1)), g + 3);
    m->release();
}

TEST_F(nDrawMaterialTest, FloatKeysNeverWritePastTheirBlock) {
    // The game block object holds 16 floats.
    mTable.mSizes[GAME & 0xFFF] = 64;
    Material* m = withBlocks();
    f32* g = m->findParam(GAME);
    f32* mat = m->findParam(MAT);
    const f32 src[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    struct Case {
        const char* what;
        std::function<void()> write;
    } cases[] = {
        {"four floats from 13", [&] { m->setFloatsAt(GAME, key(13, 4), src); }},
        {"one float at 16", [&] { m->setFloatAt(GAME, key(16, 1), 1.f); }},
        {"a word at 1023", [&] { m->setUIntAt(GAME, key(1023, 1), 1); }},
        {"two rows from 10", [&] { m->setFloatRowsAt(GAME, key(10, 4, 2), src); }},
        {"the array setter from 14", [&] { m->setFloatArray(key(14, 3), src); }},
    };
    for (const Case& c : cases) {
        c.write();
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(g[i], 0.f) << c.what;
    }
    // Nothing beyond the game block changed either (it is the last block).
    EXPECT_FLOAT_EQ(mat[0], 0.1f);
    EXPECT_EQ(m->getFloat(key(16, 1)), 0.f);
    m->release();
}

TEST_F(nDrawMaterialTest, RefusedSourcesLeaveAnEmptyTable) {
    mTable.function(0x11111777, 1, true, 0, 4, false, false);
    mTable.function(0x22222778, 5, true, 0, 4, false, false);  // five components
    mTable.function(0x33333779, 0, true, 0, 4, false, false);  // none
    mTable.function(0x4444477A, 2, false, 0, 14, false, false); // 16384 x 16384 does not fit
    mTable.function(0x5555577B, 2, false, 0, 16, true, false);  // 65536 wide does not fit
    struct Case {
        const char* what;
        std::function<void(mattest::Source&)> fill;
        std::function<void(Param*, u32&)> patch;
    } cases[] = {
        {"float block before the source",
         [](mattest::Source& s) { s.floats(s.entry(1, MAT, 0, 0), std::vector<f32>(16, 1.f)); },
         [](Param* p, u32&) { p[0].mValue = reinterpret_cast<uintptr_t>(p) - 64; }},
        {"float block past the source",
         [](mattest::Source& s) { s.floats(s.entry(1, MAT, 0, 0), std::vector<f32>(16, 1.f)); },
         [](Param* p, u32& bytes) { p[0].mValue = reinterpret_cast<uintptr_t>(p) + bytes; }},
        {"float block reaching past the source",
         [](mattest::Source& s) { s.floats(s.entry(1, MAT, 0, 0), std::vector<f32>(16, 1.f)); },
         [](Param*, u32& bytes) { bytes -= 4; }},
        {"float block over the entries",
         [](mattest::Source& s) {
             s.floats(s.entry(1, MAT, 0, 0), std::vector<f32>(16, 1.f));
             s.entry(0, 0x528, 0, 0);
         },
         [](Param* p, u32&) { p[0].mValue = reinterpret_cast<uintptr_t>(p) + 16; }},
        {"entries longer than the bytes", [](mattest::Source& s) { s.entry(0, 0x528, 0, 0); },
         [](Param*, u32& bytes) { bytes = 8; }},
        {"512 entries",
         [](mattest::Source& s) {
             for (u32 i = 0; i < 512; ++i) s.entry(0, 0x528, 0, 0);
         },
         nullptr},
        {"511 entries and one generated texture",
         [](mattest::Source& s) {
             for (u32 i = 0; i < 510; ++i) s.entry(0, 0x528, 0, 0);
             s.entry(4, 0x600, 0, 0x777);
         },
         nullptr},
        {"five generated textures of one class",
         [](mattest::Source& s) {
             for (u32 i = 0; i < 5; ++i) s.entry(4, 0x600 + i, 0, 0x777);
         },
         nullptr},
        {"five components", [](mattest::Source& s) { s.entry(4, 0x600, 0, 0x778); }, nullptr},
        {"no components", [](mattest::Source& s) { s.entry(4, 0x600, 0, 0x779); }, nullptr},
        {"a square beyond the height field", [](mattest::Source& s) { s.entry(4, 0x600, 0, 0x77A); }, nullptr},
        {"a line beyond the width field", [](mattest::Source& s) { s.entry(4, 0x600, 0, 0x77B); }, nullptr},
        {"a generator that is no function", [](mattest::Source& s) { s.entry(4, 0x600, 0, 0x528); }, nullptr},
    };
    for (const Case& c : cases) {
        mattest::Source src;
        c.fill(src);
        u32 bytes = 0;
        auto* p = const_cast<Param*>(src.build(&bytes));
        if (c.patch) c.patch(p, bytes);
        auto* m = new Material(0);
        EXPECT_FALSE(m->setParams(p, u32(src.mEntries.size()), bytes)) << c.what;
        EXPECT_EQ(m->getParamNum(), 0u) << c.what;
        EXPECT_EQ(m->getParams(), nullptr) << c.what;
        EXPECT_EQ(m->getGenTextureNum(), 0u) << c.what;
        m->release();
    }
}

TEST_F(nDrawMaterialTest, LimitsThemselvesAreAccepted) {
    mTable.function(0x11111777, 1, true, 0, 13, false, false);
    mTable.function(0x5555577B, 2, false, 0, 15, true, false);
    mattest::Source full;
    for (u32 i = 0; i < 511; ++i) full.entry(0, 0x528, 0, 0);
    u32 bytes = 0;
    const Param* p = full.build(&bytes);
    auto* m = new Material(0);
    EXPECT_TRUE(m->setParams(p, 511, bytes));
    EXPECT_EQ(m->getParamNum(), 511u);
    m->release();
    // 495 entries and 8 generators (four of each class): 511 after the
    // expansion, the largest textures the size word holds.
    mattest::Source src;
    for (u32 i = 0; i < 495; ++i) src.entry(0, 0x528, 0, 0);
    for (u32 i = 0; i < 4; ++i) src.entry(4, 0x600 + i, 0, 0x777);
    for (u32 i = 0; i < 4; ++i) src.entry(4, 0x610 + i, 0, 0x77B);
    p = src.build(&bytes);
    m = new Material(0);
    ASSERT_TRUE(m->setParams(p, 503, bytes));
    EXPECT_EQ(m->getParamNum(), 511u);
    EXPECT_EQ(m->getGenTextureNum(), 8u);
    EXPECT_EQ(m->getGenTextures()[0].mpTexture->getWidth(), 8192u);
    EXPECT_EQ(m->getGenTextures()[0].mpTexture->getHeight(), 8192u);
    EXPECT_EQ(m->getGenTextures()[4].mpTexture->getWidth(), 32768u);
    EXPECT_EQ(m->getGenTextures()[4].mpTexture->getHeight(), 1u);
    m->release();
}

TEST_F(nDrawMaterialTest, GeneratedTexturesExpandIntoSwitchesAndTextures) {
    // Two square generators of one class, and one line generator.
    const u32 sq = mTable.name(0x12345700), line = mTable.name(0x6789A701);
    mTable.function(0x12345700, 3, true, 0x80, 5, false, true);
    mTable.function(0x6789A701, 1, false, 0, 6, true, false);
    for (u32 h : {0x75DD2449u, 0xA0E1144Au, 0x13F5044Bu, 0x0A99744Cu, 0x881F3430u, 0xFB165431u, 0xC559D428u,
                  0xEEB08324u, 0x9DB9E325u, 0x85551320u, 0x8FB23440u, 0xFCBB5441u})
        mTable.name(h);
    const u32 p0 = 0xAAAAA600, p1 = 0xBBBBB601, p2 = 0xCCCCC602;
    for (u32 h : {p0, p1, p2}) mTable.name(h);
    mattest::Source src;
    src.floats(src.entry(1, MAT, 0, 0), std::vector<f32>(16, 1.f));
    src.object(mTable, p0, sq);
    src.mEntries.back().mInfo = (src.mEntries.back().mInfo & ~15u) | 4;
    src.object(mTable, p1, line);
    src.mEntries.back().mInfo = (src.mEntries.back().mInfo & ~15u) | 4;
    src.object(mTable, p2, sq);
    src.mEntries.back().mInfo = (src.mEntries.back().mInfo & ~15u) | 4;
    u32 bytes = 0;
    const Param* p = src.build(&bytes);
    auto* m = new Material(0);
    ASSERT_TRUE(m->setParams(p, 4, bytes));
    ASSERT_EQ(m->getParamNum(), 7u);
    ASSERT_EQ(m->getGenTextureNum(), 3u);
    const Param* t = m->getParams();
    // The float block survived behind the longer table.
    EXPECT_EQ(m->findParam(MAT)[2], 1.f);
    // Order: float, p0 switch, its texture, p1 switch, its texture, p2...
    EXPECT_EQ(t[0].getKind(), 1u);
    auto expectSwitch = [&](const Param& e, u32 param, u32 value) {
        EXPECT_EQ(e.getKind(), 0u);
        EXPECT_EQ(e.getIndex(), param & 0xFFF);
        EXPECT_EQ(e.mHandle, ((param ^ value) & 0xFFFFF000) | (value & 0xFFF));
        EXPECT_EQ(e.mValue, mTable.mSlots[value & 0xFFF].mValue);
    };
    // Square class, k = 0, c = 3: V = 0x8FB23440, T = 0xEEB08324.
    expectSwitch(t[1], p0, 0x8FB23440);
    EXPECT_EQ(t[2].getKind(), 3u);
    EXPECT_EQ(t[2].getIndex(), 0x324u);
    const GenTexture& g0 = m->getGenTextures()[0];
    EXPECT_EQ(t[2].mValue, reinterpret_cast<uintptr_t>(g0.mpTexture));
    EXPECT_EQ(t[2].mHandle, 0xEEB08000u | g0.mpTexture->getCRC());
    // Three floats with flag 0x80 only: format 3; 32 x 32, one level.
    EXPECT_EQ(g0.mpTexture->getFormat(), 3u);
    EXPECT_EQ(g0.mpTexture->getWidth(), 32u);
    EXPECT_EQ(g0.mpTexture->getHeight(), 32u);
    EXPECT_EQ(g0.mpTexture->getLevelCount(), 1u);
    EXPECT_EQ(g0.mFilter, 1);
    EXPECT_EQ(g0.mSwitchNum, 4);
    // Switch entry c - 1 = 2 references the generator; the others their own.
    expectSwitch(g0.mSwitch[0], 0x75DD2449, 0x75DD2449);
    expectSwitch(g0.mSwitch[1], 0xA0E1144A, 0xA0E1144A);
    expectSwitch(g0.mSwitch[2], 0x13F5044B, sq);
    expectSwitch(g0.mSwitch[3], 0x0A99744C, 0x0A99744C);
    // Line class, k = 0, c = 1, integer: format 14, 64 x 1.
    expectSwitch(t[3], p1, 0xC559D428);
    EXPECT_EQ(t[4].getIndex(), 0x320u);
    const GenTexture& g1 = m->getGenTextures()[1];
    EXPECT_EQ(g1.mpTexture->getFormat(), 14u);
    EXPECT_EQ(g1.mpTexture->getWidth(), 64u);
    EXPECT_EQ(g1.mpTexture->getHeight(), 1u);
    EXPECT_EQ(g1.mFilter, 0);
    expectSwitch(g1.mSwitch[0], 0x75DD2449, line);
    // Second square: k = 1: V = 0xFCBB5441, T = 0x9DB9E325.
    expectSwitch(t[5], p2, 0xFCBB5441);
    EXPECT_EQ(t[6].getIndex(), 0x325u);
    // The texture's only reference is the table's.
    EXPECT_EQ(g0.mpTexture->getRefCount(), 1);
    m->release();
}

TEST_F(nDrawMaterialTest, FormatsOfGeneratedTextures) {
    struct Case {
        u32 c;
        bool isFloat;
        u32 flags;
        u32 format;
    } cases[] = {
        {1, true, 0x100, 16}, {1, true, 0, 16},   {1, true, 0x80, 17}, {1, true, 0x180, 16}, {1, false, 0x80, 14},
        {2, true, 0x100, 11}, {2, true, 0x80, 12}, {2, false, 0, 5},   {3, true, 0, 2},      {4, true, 0x80, 3},
        {4, true, 0x100, 2},  {4, false, 0, 1},
    };
    mTable.name(0x12345700);
    for (const Case& c : cases) {
        mTable.function(0x12345700, c.c, c.isFloat, c.flags, 2, false, false);
        mattest::Source src;
        src.entry(4, 0x600, 0, 0x700);
        u32 bytes = 0;
        const Param* p = src.build(&bytes);
        auto* m = new Material(0);
        ASSERT_TRUE(m->setParams(p, 1, bytes));
        EXPECT_EQ(m->getGenTextures()[0].mpTexture->getFormat(), c.format) << c.c << " " << c.flags;
        m->release();
    }
}

TEST_F(nDrawMaterialTest, TexturesAndStatesAreCountedAndKeptThroughTheFrame) {
    auto* a = new Texture();
    auto* b = new Texture();
    a->mCRC = 0x12;
    b->mCRC = 0x34;
    auto* state = new BlendState();
    auto* other = new BlendState();
    mTable.setDefault(0x222, reinterpret_cast<uintptr_t>(other));
    mTable.name(0xDEF01222);
    mattest::Source src;
    src.entry(3, BASE, reinterpret_cast<uintptr_t>(a), (BASE & 0xFFFFF000) | 0x12);
    src.entry(2, 0x55555162, reinterpret_cast<uintptr_t>(state), 0);
    u32 bytes = 0;
    const Param* p = src.build(&bytes);
    auto* m = new Material(0);
    ASSERT_TRUE(m->setParams(p, 2, bytes));
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(state->getRefCount(), 2);
    EXPECT_EQ(m->getBaseMap(), a);
    // The same texture again changes nothing.
    EXPECT_TRUE(m->setTexture(BASE, a));
    EXPECT_EQ(a->getRefCount(), 2);
    // Replaced while the material is unused this frame: released at once,
    // not stamped.
    m->mRefFrame = 10;
    a->mRefFrame = 3;
    EXPECT_TRUE(m->setTexture(BASE, b));
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(a->mRefFrame, 3);
    EXPECT_EQ(m->getTexture(BASE)->mCRC, 0x34u);
    EXPECT_EQ(m->getParams()[0].mHandle, (BASE & 0xFFFFF000) | 0x34);
    // Replaced after the material was used this frame: kept through the
    // next frame.
    m->stamp();
    EXPECT_TRUE(m->setTexture(BASE, a));
    EXPECT_EQ(b->mRefFrame, 51);
    EXPECT_EQ(b->getRefCount(), 1);
    // A null texture clears both words.
    EXPECT_TRUE(m->setTexture(BASE, nullptr));
    EXPECT_EQ(m->getParams()[0].mHandle, 0u);
    EXPECT_FALSE(m->setTexture(0x999, a));
    // State parameters take the default object of the value's index.
    EXPECT_TRUE(m->setStateParam(0x162, 0xDEF01222));
    EXPECT_EQ(m->getParams()[1].mValue, reinterpret_cast<uintptr_t>(other));
    EXPECT_EQ(other->getRefCount(), 2);
    EXPECT_EQ(state->getRefCount(), 1);
    EXPECT_EQ(state->mRefFrame, 51);
    EXPECT_FALSE(m->setStateParam(0x163, 0xDEF01222));
    // A constant block is no state object: refused, nothing counted.
    mTable.mKinds[0x333] = cShaderTable::KIND_CBUFFER;
    EXPECT_FALSE(m->setStateParam(0x162, 0x12345333));
    EXPECT_EQ(m->getParams()[1].mValue, reinterpret_cast<uintptr_t>(other));
    m->release();
    EXPECT_EQ(other->getRefCount(), 1);
    for (Resource* r : std::initializer_list<Resource*>{a, b, state, other}) r->release();
}

TEST_F(nDrawMaterialTest, DerivedFlagsAndDynamicHandles) {
    const u32 fn = mTable.name(0x99999600);
    const u32 dyn[3] = {mTable.name(0x1541922F), mTable.name(0x22882231), mTable.name(0x65BA7234)};
    const u32 plain = mTable.name(0x77777235);
    for (u32 h : {dyn[0], dyn[1], dyn[2], plain}) mTable.mKinds[h & 0xFFF] = cShaderTable::KIND_CBUFFER;
    // A candidate's handle on a function: not a block.
    mTable.name(0x51814230);
    mTable.mKinds[0x230] = cShaderTable::KIND_FUNCTION;
    mTable.children(fn, {0x230, u16(dyn[2] & 0xFFF), u16(plain & 0xFFF), u16(dyn[0] & 0xFFF), u16(dyn[1] & 0xFFF)});
    auto* extra = new Texture();
    mattest::Source src;
    src.object(mTable, 0x528, 0x1A1C7528);
    src.object(mTable, 0x559, 0xFE58E55A);
    src.object(mTable, 0x57F, 0x50EBA57F);
    src.object(mTable, 0x600, fn);
    src.entry(3, Material::HANDLE_EXTRA_MAP, reinterpret_cast<uintptr_t>(extra), 0);
    u32 bytes = 0;
    const Param* p = src.build(&bytes);
    auto* m = new Material(0);
    ASSERT_TRUE(m->setParams(p, 5, bytes));
    EXPECT_EQ(m->mMaterialFlags & 0xE, 0xEu);
    ASSERT_EQ(m->getDynamicNum(), 3u);
    // In child order, blocks only.
    EXPECT_EQ(m->mDynamicHandle[0], dyn[2]);
    EXPECT_EQ(m->mDynamicHandle[1], dyn[0]);
    EXPECT_EQ(m->mDynamicHandle[2], dyn[1]);
    EXPECT_EQ(m->getObjectParam(0x600), fn);
    EXPECT_TRUE(m->setObjectParam(0x528, 0x00000559));
    EXPECT_EQ(m->getObjectParam(0x528), mTable.makeHandle(0x559));
    EXPECT_FALSE(m->setObjectParam(0x529, 0x00000559));
    m->release();
    extra->release();
}

TEST_F(nDrawMaterialTest, ClonesCopyStatesAndRebuildTheTable) {
    auto* texture = new Texture();
    mattest::Source src;
    src.floats(src.entry(1, MAT, 0, 0), {0.5f, 0.5f, 0.5f, 1.f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    src.entry(3, BASE, reinterpret_cast<uintptr_t>(texture), 0);
    u32 bytes = 0;
    const Param* p = src.build(&bytes);
    auto* m = static_cast<Material*>(MaterialNull::DTI.newInstance());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mTechnique, MaterialNull::TECHNIQUE);
    ASSERT_TRUE(m->setParams(p, 2, bytes));
    m->mStateFlags = 0xFFFFFFFF;
    m->mMaterialFlags = 0xFFFFFFFF;
    m->mAnimationSpeed = 2.f;
    m->mBlendFactor[0] = 0.25f;
    m->mBlendStateHandle = 0x12345678;
    Material* c = m->clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getDTI(), &MaterialNull::DTI);
    EXPECT_EQ(c->mTechnique, MaterialNull::TECHNIQUE);
    EXPECT_EQ(c->mStateFlags, 0xFFF3FFFFu | (Material::STATE_DEFAULT & 0xC0000));
    EXPECT_EQ(c->mMaterialFlags & ~0xEu, 0x7FFFC0u);
    EXPECT_EQ(c->mAnimationSpeed, 2.f);
    EXPECT_EQ(c->mBlendFactor[0], 0.f);
    EXPECT_EQ(c->mBlendStateHandle, 0x12345678u);
    EXPECT_EQ(texture->getRefCount(), 3);
    ASSERT_NE(c->findParam(MAT), nullptr);
    EXPECT_NE(c->findParam(MAT), m->findParam(MAT));
    const f32 red[4] = {1, 0, 0, 1};
    c->setBaseColor(red);
    f32 colour[4];
    m->getBaseColor(colour);
    EXPECT_EQ(colour[0], 0.5f);
    c->release();
    m->release();
    EXPECT_EQ(texture->getRefCount(), 1);
    texture->release();
}

// An allocator that has nothing to give.
class EmptyAllocator : public ZtAllocator {
public:
    void* allocate(u32, u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getBlockSize(void*) override { return 0; }
};

TEST_F(nDrawMaterialTest, AFailedAllocationLeavesAnEmptyTable) {
    auto* texture = new Texture();
    mattest::Source src;
    src.floats(src.entry(1, MAT, 0, 0), std::vector<f32>(16, 1.f));
    src.entry(3, BASE, reinterpret_cast<uintptr_t>(texture), 0);
    u32 bytes = 0;
    const Param* p = src.build(&bytes);
    auto* m = new Material(0);
    // The material's blocks come from its class's category: point that
    // category at an allocator with nothing to give.
    const u32 category = Material::DTI.getCategory();
    EmptyAllocator empty;
    Material::DTI.setCategory(63);
    ZtAllocator::setCategoryAllocator(63, &empty);
    const bool built = m->setParams(p, 2, bytes);
    Material::DTI.setCategory(category);
    ZtAllocator::setCategoryAllocator(63, nullptr);
    EXPECT_FALSE(built);
    EXPECT_EQ(m->getParamNum(), 0u);
    EXPECT_EQ(m->findParam(MAT), nullptr);
    EXPECT_EQ(texture->getRefCount(), 1);
    f32 c[4];
    m->getBaseColor(c);
    EXPECT_EQ(c[0], 1.f);
    m->release();
    texture->release();
}

TEST_F(nDrawMaterialTest, PlayAnimationTakesSlotsZeroToThreeOnly) {
    auto* m = new Material(0);
    m->mMaterialFlags |= Material::FLAG_DYNAMIC;
    m->mAnimSlot[2].mFrame = 7.f;
    m->playAnimation(2, 5);
    EXPECT_EQ(m->mAnimSlot[2].mAnimation, 5);
    EXPECT_EQ(m->mAnimSlot[2].mFrame, 0.f);
    EXPECT_EQ(m->mMaterialFlags & Material::FLAG_DYNAMIC, 0u);
    m->mMaterialFlags |= Material::FLAG_DYNAMIC;
    u8 snapshot[sizeof(m->mAnimSlot)];
    std::memcpy(snapshot, m->mAnimSlot, sizeof(snapshot));
    m->playAnimation(4, 1);
    m->playAnimation(0xFFFFFFFF, 1);
    EXPECT_EQ(std::memcmp(snapshot, m->mAnimSlot, sizeof(snapshot)), 0);
    EXPECT_NE(m->mMaterialFlags & Material::FLAG_DYNAMIC, 0u);
    m->release();
}

TEST_F(nDrawMaterialTest, TheNullMaterialIsTheTablesOrAKeptOne) {
    Material* kept = MaterialNull::getDefault();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->mTechnique, MaterialNull::TECHNIQUE);
    EXPECT_EQ(MaterialNull::getDefault(), kept);
    auto* own = new MaterialNull();
    mTable.mpDefaultMaterial = own;
    EXPECT_EQ(MaterialNull::getDefault(), own);
    // Without parameters its colour is white, so its draws are not skipped.
    f32 c[4] = {};
    own->getBaseColor(c);
    EXPECT_EQ(c[3], 1.f);
    mTable.mpDefaultMaterial = nullptr;
    own->release();
}

// The kept null material's state objects are those of the tables installed
// now: a removed table's objects (freed with it) are never handed out.
TEST_F(nDrawMaterialTest, TheKeptNullMaterialTakesTheStatesOfTheInstalledTables) {
    const u32 blend = Material::HANDLE_BLEND & 0xFFF, depth = Material::HANDLE_DEPTH_STENCIL & 0xFFF;
    const u32 raster = Material::INDEX_RASTERIZER;
    auto statesOf = [&](const mattest::Table& t) {
        return std::vector<uintptr_t>{t.mSlots[blend].mValue, t.mSlots[depth].mValue, t.mSlots[raster].mValue};
    };
    auto keptStates = [] {
        const Material* m = MaterialNull::getDefault();
        return std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(m->mpBlendState),
                                      reinterpret_cast<uintptr_t>(m->mpDepthStencilState),
                                      reinterpret_cast<uintptr_t>(m->mpRasterizerState)};
    };
    EXPECT_EQ(keptStates(), statesOf(mTable));
    {
        mattest::Table other; // installed by its constructor
        BlendState otherBlend;
        other.setDefault(blend, reinterpret_cast<uintptr_t>(&otherBlend));
        EXPECT_EQ(keptStates(), statesOf(other));
        EXPECT_EQ(MaterialNull::getDefault()->mpBlendState, &otherBlend);
    } // removed: no tables installed
    EXPECT_EQ(keptStates(), (std::vector<uintptr_t>{0, 0, 0}));
    cShaderTable::set(&mTable);
    EXPECT_EQ(keptStates(), statesOf(mTable));
}

} // namespace
