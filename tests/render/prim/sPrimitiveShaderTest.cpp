// Shader and state selection of primitive groups: technique, input layout
// and switch options for rows of (kind, flags, blend mode) worked from the
// selection tables, blend and depth states, the alpha test, and constant
// blocks that are written only when a group's constant set changes.

#include "tests/render/prim/PrimTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

using namespace primtest;
using Group = sPrimitive::Group;

class sPrimitiveShaderTest : public ::testing::Test, public Fixture {
protected:
    // The option index a switch slot holds (its value must be the option's
    // default value).
    u32 optionOf(u32 sw) {
        const nDraw::Slot& s = list->getSlots()[sw];
        const u32 o = s.mHandle & 0xFFF;
        EXPECT_EQ(s.mValue, table.mSlots[o].mValue) << std::hex << sw;
        return o;
    }
    u32 header(u32 kind, u32 blend) { return kind | (blend << 5); }
};

TEST_F(sPrimitiveShaderTest, RowsOfKindFlagsAndBlendModeSelectTechniqueLayoutAndOptions) {
    struct Row {
        u32 kind, flags, blend;
        u32 technique, variant, layout;
        std::initializer_list<std::pair<u32, u32>> options; // switch, option index
    };
    const Row rows[] = {
        {11, 0, 1, 0xD2659A71, 0, 0x814BA047, {{0x894, 0x894}, {0x890, 0x890}, {0x77A, 0x77A}, {0x860, 0x860},
                                              {0x75E, 0x75F}, {0x748, 0x749}}},
        {2, 1u << 22, 0, 0xDEA6DA70, 0, 0x55CE2046, {{0x84C, 0x84E}, {0x850, 0x853}, {0x860, 0x862}, {0x864, 0x864}}},
        {2, 0, 0, 0xDEA6DA70, 0, 0x55CE2046, {{0x84C, 0x84D}}},
        {4, 0, 2, 0xDEA6DA70, 0, 0x28185045, {{0x84C, 0x84E}, {0x850, 0x852}, {0x77A, 0x77B}, {0x860, 0x863}}},
        {4, 1u << 22, 2, 0xDEA6DA70, 0, 0xCCC74044, {{0x850, 0x851}}},
        {17, 0, 10, 0xDEA6DA70, 1, 0x64435042,
         {{0x850, 0x854}, {0x87C, 0x87D}, {0x87E, 0x87F}, {0x860, 0x861}, {0x864, 0x865}}},
        {18, 0, 40, 0xDEA6DA70, 1, 0xED029043, {{0x850, 0x855}, {0x860, 0x861}}}, // blend 40 reads as 1
        // Vertex mode 10: the texture step moves 0x764 on and sets 0x75B.
        {3, (1u << 0) | (1u << 24), 0, 0xDEA6DA70, 0, 0x814BA047,
         {{0x760, 0x761}, {0x764, 0x76B}, {0x75B, 0x75D}, {0x75E, 0x75E}, {0x860, 0x862}}},
        {13, 1u << 31, 0, 0xD2659A71, 0, 0xCCC74044,
         {{0x897, 0x898}, {0x890, 0x893}, {0x894, 0x896}, {0x753, 0x754}, {0x755, 0x758}, {0x759, 0x75A}}},
        {10, 1u << 11, 0, 0xD2659A71, 0, 0x55CE2046, {{0x869, 0x86A}, {0x874, 0x875}, {0x876, 0x877}, {0x894, 0x895}}},
        {9, 1u << 9, 5, 0xD2659A71, 0, 0x814BA047, {{0x858, 0x859}, {0x85A, 0x85B}, {0x856, 0x856}}},
        {9, (1u << 8) | (1u << 18) | (1u << 26), 5, 0xD2659A71, 0, 0x814BA047,
         {{0x856, 0x857}, {0x76F, 0x770}, {0x87A, 0x87B}}},
    };
    for (const Row& r : rows) {
        list.begin();
        const Group g = {header(r.kind, r.blend), r.flags};
        const void* cache[8] = {};
        system.setupShader(list.draw, g, cache, nullptr);
        const cDrawState& s = list->getState();
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " flags " << std::hex << r.flags);
        EXPECT_EQ(s.mTechnique, r.technique);
        EXPECT_EQ(s.mSecondShader, 0x53E9BA56u);
        EXPECT_EQ(s.mVariantByte, r.variant);
        EXPECT_EQ(s.mInputLayout[0], r.layout);
        for (const auto& [sw, option] : r.options) EXPECT_EQ(optionOf(sw), option) << std::hex << sw;
    }
}

TEST_F(sPrimitiveShaderTest, OptionHandlesCarryBothHashes) {
    system.setupShader(list.draw, {header(10, 0), 1u << 11}, nullptr, nullptr);
    const u32 hashSwitch = table.mIds[0x894].mWord & 0xFFFFF;
    EXPECT_EQ(list->getSlots()[0x894].mHandle, (((hashSwitch ^ (0x47796895u >> 12)) & 0xFFFFF) << 12) | 0x895);
    const u32 hash890 = table.mIds[0x890].mWord;
    EXPECT_EQ(list->getSlots()[0x890].mHandle, (((hash890 ^ (0xF8BD0891u >> 12)) & 0xFFFFF) << 12) | 0x891);
}

TEST_F(sPrimitiveShaderTest, BlendModesFourteenAndFifteenTakeTheirOwnSwitchOption) {
    struct Case {
        u32 blend, flags, option, mode;
    };
    for (const Case c : {Case{14, 0, 0x77D, 14}, Case{14, 1u << 6, 0x77C, 31}, Case{15, 0, 0x77D, 15},
                         Case{3, 1u << 6, 0x77C, 20}, Case{33, 1u << 6, 0x77C, 1}, Case{500, 0, 0x77C, 1}}) {
        list.begin();
        system.setupBlendState(list.draw, {header(11, c.blend), c.flags});
        EXPECT_EQ(optionOf(0x77C), c.option) << c.blend;
        const u32 slot = system.mBlendState.mKey[c.mode] & 0xFFF;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(list->getState().mpBlendState), table.mSlots[slot].mValue) << c.blend;
        EXPECT_EQ(list->getState().mBlendFactor, 0x00FFFFFFu);
    }
}

TEST_F(sPrimitiveShaderTest, DepthAndRasterizerStatesFollowFlagBits) {
    struct Case {
        u32 flags, depth, raster;
    };
    for (const Case c : {Case{0, 0x198, 0x1AE}, Case{1u << 3, 0x195, 0x1AE}, Case{1u << 4, 0x196, 0x1AE},
                         Case{(1u << 3) | (1u << 4) | (1u << 17), 0x199, 0x19F}}) {
        list.begin();
        list->getState().mRenderStateWord = 0x1FF; // stencil reference and handedness
        system.setupDepthState(list.draw, {header(11, 0), c.flags});
        const cDrawState& s = list->getState();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.mpDepthStencilState), table.mSlots[c.depth].mValue) << c.flags;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.mpRasterizerState), table.mSlots[c.raster].mValue) << c.flags;
        EXPECT_EQ(s.mRenderStateWord & 0xFF, 0u);
        EXPECT_EQ(s.mRenderStateWord & 0x100, 0x100u);
        EXPECT_NE(s.mRenderStateWord & cDrawState::RENDER_STATE_DIRTY, 0u);
    }
}

TEST_F(sPrimitiveShaderTest, AlphaTestFromTheClipSetting) {
    struct Case {
        f32 clip;
        u32 code, ref, enable;
    };
    for (const Case c : {Case{0.0005f, 4, 0, 1}, Case{0.f, 7, 0, 0}, Case{0.5f, 4, 127, 1}, Case{-1.f, 7, 0, 0}}) {
        list.begin();
        system.mPrimAlphaClip = c.clip;
        system.setupShader(list.draw, {header(11, 0), 0}, nullptr, nullptr);
        const u32 f = list->getState().mPipelineFlags;
        EXPECT_EQ((f >> 3) & 0xFF, c.code) << c.clip;
        EXPECT_EQ((f >> 11) & 0xFF, c.ref) << c.clip;
        EXPECT_EQ((f >> 19) & 1, 1u) << c.clip;
        EXPECT_EQ((f >> 20) & 1, c.enable) << c.clip;
    }
}

TEST_F(sPrimitiveShaderTest, ConstantBlocksAreWrittenOnlyWhenTheSetChanges) {
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.f};
    const f32 point[3] = {1.f, 2.f, 3.f};
    const void* set[8] = {nullptr, colour, point, nullptr, nullptr, nullptr, nullptr, nullptr};
    const void* cache[8] = {};
    const Group g = {header(11, 0), (1u << 5) | (1u << 16)};
    system.setupConstants(list.draw, g, cache, set);
    const auto* c28A = reinterpret_cast<const f32*>(list->getSlots()[0x28A].mValue);
    const auto* c287 = reinterpret_cast<const f32*>(list->getSlots()[0x287].mValue);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(c28A[i], colour[i]);
    EXPECT_EQ(c287[0], 1.f);
    EXPECT_EQ(c287[2], 3.f);
    EXPECT_EQ(c287[3], 16.f);
    const u32 used = memory.commandUsed();
    system.setupConstants(list.draw, g, cache, set);
    EXPECT_EQ(memory.commandUsed(), used);
    EXPECT_EQ(list->getSlots()[0x28A].mValue, reinterpret_cast<uintptr_t>(c28A));
    // A new set with another colour: only that block is new.
    const f32 other[4] = {9.f, 9.f, 9.f, 9.f};
    const void* set2[8] = {nullptr, other, point, nullptr, nullptr, nullptr, nullptr, nullptr};
    system.setupConstants(list.draw, g, cache, set2);
    EXPECT_NE(list->getSlots()[0x28A].mValue, reinterpret_cast<uintptr_t>(c28A));
    EXPECT_EQ(list->getSlots()[0x287].mValue, reinterpret_cast<uintptr_t>(c287));
    EXPECT_EQ(reinterpret_cast<const f32*>(list->getSlots()[0x28A].mValue)[0], 9.f);
}

TEST_F(sPrimitiveShaderTest, ShadingRecordSelectsBySignOfItsCount) {
    struct Shade {
        f32 x, y;
        s32 n;
        f32 v[3];
    };
    struct Case {
        u32 flag;
        s32 n;
        u32 option;
    };
    for (const Case c : {Case{29, -2, 0x78E}, Case{29, 0, 0x78D}, Case{29, 3, 0x78F}, Case{30, -2, 0x791},
                         Case{30, 0, 0x790}, Case{30, 3, 0x792}}) {
        list.begin();
        const Shade shade = {0.5f, 0.25f, c.n, {1.f, 2.f, 3.f}};
        const void* set[8] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &shade, nullptr};
        const void* cache[8] = {};
        system.setupConstants(list.draw, {header(11, 0), 1u << c.flag}, cache, set);
        EXPECT_EQ(optionOf(0x78C), c.option) << c.flag << " " << c.n;
        const auto* b = reinterpret_cast<const f32*>(list->getSlots()[0x28B].mValue);
        EXPECT_EQ(b[0], 1.f);
        EXPECT_EQ(b[4], 0.5f);
        EXPECT_EQ(b[6], f32(c.n));
    }
}

} // namespace

#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"

namespace {

using namespace primtest;

class sPrimitiveTextureTest : public ::testing::Test, public Fixture {
protected:
    void SetUp() override {
        depth.mSizeWord = 64 | (32u << 16);
        resolve.mSizeWord = 640 | (360u << 16);
        picture.mSizeWord = 256 | (128u << 16);
        depth.setCRC("depth", 5);
        resolve.setCRC("resolve", 7);
        picture.setCRC("picture", 7);
        scene.mpDepthRead = &depth;
        scene.mpPassResolve[20] = &resolve;
    }
    // The scene releases its targets; these ones live in the fixture.
    void TearDown() override {
        scene.mpDepthRead = nullptr;
        for (nDraw::Texture*& t : scene.mpPassResolve) t = nullptr;
    }
    nDraw::Texture depth, resolve, picture;
    nDraw::Scene scene;
};

TEST_F(sPrimitiveTextureTest, SceneTexturesEntryTexturesAndFrameConstantsAreBound) {
    list->setScene(&scene);
    const s32 viewport[4] = {0, 0, 1280, 720};
    list->setViewport(viewport);
    ASSERT_EQ(system.beginTag(list.draw, nullptr, 0, 0), 0u);
    cPrim* p = system.getPrim(list.draw, 5, nullptr);
    const nPrim::TexEntry entry = {2, {&picture, nullptr, nullptr, nullptr}};
    const auto v = vertices(4, 0);
    ASSERT_TRUE(p->addPrimitive(2, 0, 100, v.data(), 4, &entry));
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);

    const nDraw::Slot* slots = list->getSlots();
    EXPECT_EQ(slots[0x381].mValue, reinterpret_cast<uintptr_t>(&depth));
    EXPECT_EQ(slots[0x381].mHandle, 0x75926000u | depth.getCRC());
    EXPECT_EQ(slots[0x384].mValue, reinterpret_cast<uintptr_t>(&resolve));
    EXPECT_EQ(slots[0x384].mHandle, 0x890F8000u | resolve.getCRC());
    EXPECT_EQ(depth.getRefFrame(), nDraw::Resource::mCurrentFrame + 1);
    // The entry's device texture and its texel size.
    EXPECT_EQ(slots[0x311].mValue, reinterpret_cast<uintptr_t>(&picture));
    EXPECT_EQ(slots[0x311].mHandle, 0x0AF34000u | picture.getCRC());
    const auto* texel = reinterpret_cast<const f32*>(slots[0x284].mValue);
    EXPECT_EQ(texel[0], 1.f / 256.f);
    EXPECT_EQ(texel[1], 1.f / 128.f);
    EXPECT_EQ(slots[0x748].mHandle & 0xFFF, 0x74Cu);

    const auto* screen = reinterpret_cast<const f32*>(slots[0x283].mValue);
    EXPECT_EQ(screen[0], 1.f / 1280.f);
    EXPECT_EQ(screen[1], -1.f / 720.f);
    EXPECT_EQ(screen[4], 0.f); // no screen texture
    EXPECT_EQ(screen[8], system.mSceneClampRange);
    EXPECT_EQ(screen[12], 1.f / 1280.f);
    const auto* frame = reinterpret_cast<const f32*>(slots[0x285].mValue);
    EXPECT_EQ(frame[0], 256.f);
    EXPECT_EQ(frame[1], 1.f / 256.f);
    EXPECT_EQ(frame[3], 1.f / 1024.f);
    EXPECT_EQ(frame[7], 64.f);
    EXPECT_EQ(frame[8], 1.f / 200.f);
    EXPECT_EQ(frame[9], -800.f / 200.f);
    EXPECT_EQ(frame[13], system.mPrimAlphaClip);
    EXPECT_EQ(slots[0x745].mHandle & 0xFFF, 0x746u);
}

TEST_F(sPrimitiveTextureTest, AScreenTextureOverridesThePassResolveAndScalesTheViewport) {
    list->setScene(&scene);
    const s32 viewport[4] = {64, 32, 320, 160};
    list->setViewport(viewport);
    system.mpScreenTexture = &picture;
    ASSERT_EQ(system.beginTag(list.draw, nullptr, 0, 0), 0u);
    const auto v = vertices(4, 0);
    ASSERT_TRUE(system.getPrim(list.draw, 5, nullptr)->addPrimitive(11, 0, 100, v.data(), 4, nullptr));
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const nDraw::Slot* slots = list->getSlots();
    EXPECT_EQ(slots[0x384].mValue, reinterpret_cast<uintptr_t>(&picture));
    const auto* screen = reinterpret_cast<const f32*>(slots[0x283].mValue);
    EXPECT_EQ(screen[4], 64.f / 256.f);
    EXPECT_EQ(screen[5], 32.f / 128.f);
    EXPECT_EQ(screen[6], 320.f / 256.f);
    EXPECT_EQ(screen[7], 160.f / 128.f);
    // Without a texture entry the untextured options are chosen.
    EXPECT_EQ(slots[0x748].mHandle & 0xFFF, 0x749u);
}

} // namespace

#include "render/shader/rTexture.h"

namespace {

using namespace primtest;

// Texture entries naming texture resources: each flag binds its resource's
// device texture, and the first one's texel size is that of the full
// resolution, not of the levels the load kept.
class sPrimitiveResourceTextureTest : public ::testing::Test, public Fixture {
protected:
    void SetUp() override {
        const char* names[4] = {"base", "second", "third", "fourth"};
        for (u32 i = 0; i < 4; ++i) {
            device[i].mSizeWord = (256u >> i) | ((128u >> i) << 16);
            device[i].setCRC(names[i], u32(std::strlen(names[i])));
            resource[i] = new rTexture;
            resource[i]->setTexture(&device[i]);
            // Two top levels dropped at load: the full resolution is 4x.
            resource[i]->mInverseWidth = 1.f / f32(1024u >> i);
            resource[i]->mInverseHeight = 1.f / f32(512u >> i);
        }
    }
    // The device textures live in the fixture.
    void TearDown() override {
        for (rTexture* r : resource) {
            r->setTexture(nullptr);
            r->release();
        }
    }
    // Draws one quad with the texture entry `entry`; the list's slots.
    const nDraw::Slot* draw(const nPrim::TexEntry& entry) {
        EXPECT_EQ(system.beginTag(list.draw, nullptr, 0, 0), 0u);
        const auto v = vertices(4, 0);
        EXPECT_TRUE(system.getPrim(list.draw, 5, nullptr)->addPrimitive(2, 0, 100, v.data(), 4, &entry));
        EXPECT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
        return list->getSlots();
    }
    nDraw::Texture device[4];
    rTexture* resource[4] = {};
};

TEST_F(sPrimitiveResourceTextureTest, EachFlagBindsItsResourcesDeviceTexture) {
    struct Case {
        u32 flags;
        bool bound[4]; // slots 0x311, 0x382, 0x383, 0x385
    };
    // The fourth word counts only with the first.
    const Case cases[] = {
        {0x1D, {true, true, true, true}},
        {0x01, {true, false, false, false}},
        {0x14, {false, true, false, false}},
        {0x09, {true, false, true, false}},
    };
    const u32 slotOf[4] = {0x311, 0x382, 0x383, 0x385};
    const u32 keyOf[4] = {0x0AF34000, 0x9210A000, 0xA9E1D000, 0x72798000};
    for (const Case& c : cases) {
        list.begin();
        const nPrim::TexEntry entry = {c.flags, {resource[0], resource[1], resource[2], resource[3]}};
        const nDraw::Slot* slots = draw(entry);
        for (u32 i = 0; i < 4; ++i) {
            const bool isBound = slots[slotOf[i]].mValue == reinterpret_cast<uintptr_t>(&device[i]);
            EXPECT_EQ(isBound, c.bound[i]) << std::hex << c.flags << " slot " << slotOf[i];
            if (c.bound[i]) EXPECT_EQ(slots[slotOf[i]].mHandle, keyOf[i] | device[i].getCRC());
        }
        if (c.bound[0]) {
            const auto* texel = reinterpret_cast<const f32*>(slots[0x284].mValue);
            EXPECT_EQ(texel[0], 1.f / 1024.f) << std::hex << c.flags;
            EXPECT_EQ(texel[1], 1.f / 512.f) << std::hex << c.flags;
            EXPECT_EQ(slots[0x748].mHandle & 0xFFF, 0x74Cu);
        }
    }
}

TEST_F(sPrimitiveResourceTextureTest, AnEmptyResourceWordBindsNoTextureAndAZeroTexelSize) {
    const nPrim::TexEntry entry = {0x05, {nullptr, nullptr, nullptr, nullptr}};
    const nDraw::Slot* slots = draw(entry);
    EXPECT_EQ(slots[0x311].mValue, 0u);
    EXPECT_EQ(slots[0x311].mHandle, 0u);
    EXPECT_EQ(slots[0x382].mValue, 0u);
    const auto* texel = reinterpret_cast<const f32*>(slots[0x284].mValue);
    EXPECT_EQ(texel[0], 0.f);
    EXPECT_EQ(texel[1], 0.f);
}

} // namespace
