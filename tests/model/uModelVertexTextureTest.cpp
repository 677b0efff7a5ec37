// The animated model's vertex-deformation textures on a headless device.
#include "model/rModel.h"
#include "model/uModel.h"
#include "render/object/nDrawTexture.h"
#include "tests/model/ModelTestKit.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

class uModelVertexTextureTest : public drawtest::DeviceFixture {};

Model withVertexTextures(bool extra) {
    Model m;
    m.joints.resize(2);
    m.joints[1].no = 1, m.joints[1].parent = 0;
    m.extra = extra;
    m.extraSize[0] = 8, m.extraSize[1] = 4;
    return m;
}

} // namespace

TEST_F(uModelVertexTextureTest, MadeWithTheModelSharedScratchReleasedWithIt) {
    ModelRef r(withVertexTextures(true));
    ASSERT_NE(r.get(), nullptr);
    ASSERT_EQ(r.get()->getVertexTextureWidth(), 8u);
    uModel a, b;
    a.setModel(r.get());
    b.setModel(r.get());
    for (u32 i = 0; i < 5; ++i) {
        ASSERT_NE(a.mpVertexTex[i], nullptr) << i;
        EXPECT_EQ(a.mpVertexTex[i]->getWidth(), 8u) << i;
        EXPECT_EQ(a.mpVertexTex[i]->getHeight(), 4u) << i;
        EXPECT_EQ(a.mpVertexTex[i]->getLevelCount(), 1u) << i;
        EXPECT_NE(a.mpVertexTex[i]->getRTV(), nullptr) << "a render target " << i;
    }
    EXPECT_TRUE(a.mpVertexTex[4]->isNamed());
    EXPECT_FALSE(a.mpVertexTex[0]->isNamed());
    EXPECT_NE(a.mpVertexTex[0], a.mpVertexTex[1]);
    EXPECT_EQ(a.mpVertexTex[4]->getTexture2D(), b.mpVertexTex[4]->getTexture2D()) << "one scratch target for all";
    EXPECT_NE(a.mpVertexTex[0]->getTexture2D(), b.mpVertexTex[0]->getTexture2D());
    // A model resource without vertex-texture data has none.
    ModelRef plain(withVertexTextures(false));
    a.setModel(plain.get());
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(a.mpVertexTex[i], nullptr) << i;
    b.setModel(nullptr);
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(b.mpVertexTex[i], nullptr) << i;
}

TEST(uModelVertexTextureNoDevice, FailedCreationLeavesNoTexture) {
    nDraw::Device::resetLink();
    ModelRef r(withVertexTextures(true));
    ASSERT_NE(r.get(), nullptr);
    uModel a;
    a.setModel(r.get());
    for (u32 i = 0; i < 5; ++i) EXPECT_EQ(a.mpVertexTex[i], nullptr) << i;
}

// ---------------------------------------------------------------------------
// Drawing with vertex textures: what each pass records into the draw list.

#include "framework/ZtPropertyList.h"
#include "render/device/sRender.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawCommand.h"
#include "render/draw/cDrawState.h"
#include "runtime/cUnit.h"
#include "runtime/sCamera.h"
#include "runtime/sScene.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/runtime/SceneDeviceFake.h"

#include <cstring>
#include <vector>

namespace {

// Every program selection with its technique and the slot values the test
// watches at that moment.
class RecordingTable : public modtest::ProgramTable {
public:
    struct Selection {
        u32 technique;
        std::vector<uintptr_t> values;
    };
    RecordingTable(u32 count, std::vector<u32> watched) : ProgramTable(count), mWatched(std::move(watched)) {
        // The vertex passes' techniques choose no state objects, like the
        // default material's: no table block is read as a state.
        set(uModel::TECHNIQUE_VERTEX_POSITION & 0xFFF, mTechnique);
        for (u32 t : uModel::TECHNIQUE_NORMAL_PASS) set(t & 0xFFF, mTechnique);
        set(uModel::TECHNIQUE_NORMAL_FINAL & 0xFFF, mTechnique);
        // Drawn clears: their technique chooses nothing, and the objects
        // they read as render states hold real ones.
        set(cDraw::SCREEN_TECHNIQUE & 0xFFF, mTechnique);
        for (u32 h : cDraw::CLEAR_BLEND) set(h & 0xFFF, &mBlend);
        set(cDraw::COPY_BLEND_OBJECT, &mBlend);
        set(cDraw::COPY_DEPTH_OBJECT, &mDepth);
        set(cDraw::SCREEN_RASTERIZER_OBJECT, &mRaster);
    }
    const nDraw::Program* getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams, u32 encode,
                                    u32 second) override {
        Selection s{technique, {}};
        for (u32 w : mWatched) s.values.push_back(slots[w].mValue);
        mSelections.push_back(s);
        return ProgramTable::getShader(technique, variant, slots, streams, encode, second);
    }
    uintptr_t defaultOf(u32 index) const { return mSlots[index].mValue; }
    std::vector<u32> mWatched;
    std::vector<Selection> mSelections;
};

const std::vector<u32> kWatched = {uModel::OBJ_VERTEX_TEXTURE[0], uModel::OBJ_VERTEX_TEXTURE[1],
                                   uModel::OBJ_VERTEX_TEXTURE[2], uModel::OBJ_VERTEX_TEXTURE[3],
                                   uModel::OBJ_NORMAL_SOURCE,     uModel::OBJ_ROT_INVERSE_WEIGHT};
enum { W_VT0, W_VT1, W_VT2, W_VT3, W_NORMAL_SOURCE, W_ROT };

uintptr_t addressOf(const nDraw::Texture* t) { return reinterpret_cast<uintptr_t>(t); }
f32 firstFloat(uintptr_t block) { return block != 0 ? reinterpret_cast<const f32*>(block)[0] : -1.f; }

class VertexPassTest : public drawtest::DeviceFixture {
protected:
    SceneDeviceFake mSceneDevice;
    sScene mScene;
    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    RecordingTable mShader{4096, kWatched};
    drawtest::List mList{256};

    void begin(u32 pass, u16 mask) {
        mList.begin();
        mList->getState().mDrawMask = mask;
        mList->getState().mSortWord = pass;
        mShader.mSelections.clear();
    }
    // Three primitives, the second switched off.
    static Model model(bool extra) {
        Model m = withVertexTextures(extra);
        m.primitives.assign(3, Primitive());
        for (u32 k = 0; k < 3; ++k) m.primitives[k].firstIndex = k;
        m.primitives[1].flags = 0;
        return m;
    }
    std::vector<const nDraw::Command*> top() {
        std::vector<const nDraw::Command*> out;
        for (u32 i = 0; i < mList->mTagNum; ++i) out.push_back(mList->mpTag[i].mpCommand);
        return out;
    }
    static std::vector<const nDraw::Command*> inside(const nDraw::Command* c) {
        const auto* g = static_cast<const nDraw::GroupCommand*>(c);
        std::vector<const nDraw::Command*> out;
        for (u32 i = 0; i < g->mCount; ++i) out.push_back(g->mpEntry[i].mpCommand);
        return out;
    }
    static const nDraw::TargetBlock* targetOf(const nDraw::Command* c) {
        if (c->getKind() == nDraw::CMD_CLEAR) return static_cast<const nDraw::ClearCommand*>(c)->mpQuad->mpTargetBlock;
        return static_cast<const nDraw::DrawCommand*>(c)->mpTargetBlock;
    }
};

} // namespace

TEST_F(VertexPassTest, PositionAndNormalPassesRecordTargetsClearsAndQuads) {
    ModelRef r(model(true));
    ASSERT_NE(r.get(), nullptr);
    uModel u;
    u.setModel(r.get());
    u.move();
    u.mRotInverseWeight = 0.25f;
    nDraw::Texture* t[5];
    for (u32 i = 0; i < 5; ++i) t[i] = u.mpVertexTex[i];

    begin(uModel::PASS_VERTEX_TEXTURE, 1);
    u.draw(mList.draw);
    const auto groups = top();
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0]->getKind(), nDraw::CMD_GROUP);
    ASSERT_EQ(groups[1]->getKind(), nDraw::CMD_GROUP);
    EXPECT_STREQ(static_cast<const nDraw::GroupCommand*>(groups[0])->mpName, "uModel-updatePosition");
    EXPECT_STREQ(static_cast<const nDraw::GroupCommand*>(groups[1])->mpName, "uModel-updateNormal");
    // The position textures swapped: this frame's is the former previous one.
    EXPECT_EQ(u.mpVertexTex[0], t[1]);
    EXPECT_EQ(u.mpVertexTex[1], t[0]);

    // Position pass: one clear of both targets, then one draw per primitive
    // that is on, all into textures 0 (new) and 3 at the textures' size.
    const auto position = inside(groups[0]);
    ASSERT_EQ(position.size(), 3u);
    ASSERT_EQ(position[0]->getKind(), nDraw::CMD_CLEAR);
    EXPECT_EQ(static_cast<const nDraw::ClearCommand*>(position[0])->mFlags & 0xF, 3u);
    std::vector<u32> starts;
    for (const nDraw::Command* c : position) {
        const nDraw::TargetBlock* b = targetOf(c);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->mFlags & 7, 2u);
        EXPECT_EQ(b->mpTarget[0], t[1]->getRTV());
        EXPECT_EQ(b->mpTarget[1], t[3]->getRTV());
        EXPECT_EQ(b->mViewport[2], 8);
        EXPECT_EQ(b->mViewport[3], 4);
        if (c->getKind() == nDraw::CMD_INDEXED_DRAW) {
            starts.push_back(static_cast<const nDraw::DrawCommand*>(c)->mStart);
            // The shader block keeps the technique's object index.
            EXPECT_EQ(static_cast<const nDraw::DrawCommand*>(c)->mpShaderBlock->mTechnique,
                      uModel::TECHNIQUE_VERTEX_POSITION & 0xFFF);
        }
    }
    EXPECT_EQ(starts, (std::vector<u32>{0, 2})) << "primitive 1 is off";

    // Normal pass: a clear of the scratch target, three accumulation quads
    // into it, then the final quad into the normal texture.
    const auto normal = inside(groups[1]);
    ASSERT_EQ(normal.size(), 5u);
    ASSERT_EQ(normal[0]->getKind(), nDraw::CMD_CLEAR);
    EXPECT_EQ(targetOf(normal[0])->mpTarget[0], t[4]->getRTV());
    const u32 techniques[4] = {uModel::TECHNIQUE_NORMAL_PASS[0], uModel::TECHNIQUE_NORMAL_PASS[1],
                               uModel::TECHNIQUE_NORMAL_PASS[2], uModel::TECHNIQUE_NORMAL_FINAL};
    for (u32 k = 0; k < 4; ++k) {
        const auto* d = static_cast<const nDraw::DrawCommand*>(normal[1 + k]);
        ASSERT_EQ(d->getKind(), nDraw::CMD_DRAW) << k;
        EXPECT_EQ(d->mCount, 4u) << "a full-target quad " << k;
        EXPECT_EQ(d->mpShaderBlock->mTechnique, techniques[k] & 0xFFF) << k;
        EXPECT_EQ(d->mpTargetBlock->mFlags & 7, 1u) << k;
        EXPECT_EQ(d->mpTargetBlock->mpTarget[0], (k < 3 ? t[4] : t[2])->getRTV()) << k;
    }

    // The inputs each program saw: the position pass its weight, the
    // accumulation passes this frame's positions, the final pass the
    // scratch target; no vertex-texture inputs in this pass.
    std::vector<const RecordingTable::Selection*> byTechnique[5];
    for (const auto& s : mShader.mSelections) {
        if (s.technique == uModel::TECHNIQUE_VERTEX_POSITION) byTechnique[0].push_back(&s);
        for (u32 k = 0; k < 4; ++k)
            if (s.technique == techniques[k]) byTechnique[1 + k].push_back(&s);
    }
    for (u32 k = 0; k < 5; ++k) ASSERT_FALSE(byTechnique[k].empty()) << k;
    EXPECT_FLOAT_EQ(firstFloat(byTechnique[0][0]->values[W_ROT]), 0.25f);
    for (u32 k = 1; k <= 3; ++k) EXPECT_EQ(byTechnique[k][0]->values[W_NORMAL_SOURCE], addressOf(t[1])) << k;
    EXPECT_EQ(byTechnique[4][0]->values[W_NORMAL_SOURCE], addressOf(t[4]));
    EXPECT_FLOAT_EQ(firstFloat(byTechnique[4][0]->values[W_ROT]), 0.25f);
    for (const auto& s : mShader.mSelections)
        for (u32 w = W_VT0; w <= W_VT3; ++w) EXPECT_EQ(s.values[w], mShader.defaultOf(kWatched[w])) << w;

    // The next frame swaps back.
    begin(uModel::PASS_VERTEX_TEXTURE, 1);
    u.draw(mList.draw);
    EXPECT_EQ(u.mpVertexTex[0], t[0]);
    EXPECT_EQ(u.mpVertexTex[1], t[1]);
}

TEST_F(VertexPassTest, OtherPassesBindTheTexturesAsVertexInputs) {
    ModelRef r(model(true));
    uModel u;
    u.setModel(r.get());
    u.move();
    const uintptr_t expected[4] = {addressOf(u.mpVertexTex[0]), addressOf(u.mpVertexTex[1]),
                                   addressOf(u.mpVertexTex[3]), addressOf(u.mpVertexTex[2])};
    struct Case {
        u16 mask;
        bool bound;
    };
    const Case cases[] = {{1, true}, {1 | 0x1000, false}, {1 | 0x20, false}};
    for (const Case& c : cases) {
        begin(0, c.mask);
        ZtMatrix proj;
        proj.perspectiveFovRH(1.f, 5000.f, 1.f, 1.f);
        const s32 viewport[4] = {0, 0, 64, 64};
        mList->setCamera(ZtMatrix::identity(), proj, viewport, 0.f);
        u.mPos = {0.f, 0.f, -10.f, 0.f};
        u.move();
        u.draw(mList.draw);
        ASSERT_FALSE(mShader.mSelections.empty()) << c.mask;
        const auto& s = mShader.mSelections.front();
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(s.values[k], c.bound ? expected[k] : mShader.defaultOf(kWatched[k])) << c.mask << " " << k;
        const u32 sw = uModel::SWITCH_VERTEX_TEXTURE_INPUT;
        EXPECT_EQ(mList->getSlots()[sw].mValue == mShader.defaultOf(uModel::VALUE_VERTEX_TEXTURE_INPUT), c.bound)
            << c.mask;
    }
    // Without vertex-texture data: the vertex-texture pass records nothing,
    // other passes bind nothing.
    ModelRef plain(model(false));
    uModel v;
    v.setModel(plain.get());
    v.move();
    begin(uModel::PASS_VERTEX_TEXTURE, 1);
    v.draw(mList.draw);
    EXPECT_EQ(mList->mTagNum, 0u);
    begin(0, 1);
    v.draw(mList.draw);
    for (const auto& s : mShader.mSelections)
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(s.values[k], mShader.defaultOf(kWatched[k]));
}

TEST_F(VertexPassTest, MissingTexturesAreNeitherBoundNorDrawnInto) {
    ModelRef r(model(true));
    uModel u;
    u.setModel(r.get());
    u.move();
    // The normal and scratch targets could not be made.
    nDraw::Texture* t1 = u.mpVertexTex[1];
    u.mpVertexTex[2]->release(), u.mpVertexTex[2] = nullptr;
    u.mpVertexTex[4]->release(), u.mpVertexTex[4] = nullptr;
    u.mpVertexTex[3]->release(), u.mpVertexTex[3] = nullptr;
    begin(uModel::PASS_VERTEX_TEXTURE, 1);
    u.draw(mList.draw);
    const auto groups = top();
    ASSERT_EQ(groups.size(), 1u) << "no normal pass without its targets";
    const auto position = inside(groups[0]);
    ASSERT_FALSE(position.empty());
    for (const nDraw::Command* c : position) {
        EXPECT_EQ(targetOf(c)->mFlags & 7, 1u);
        EXPECT_EQ(targetOf(c)->mpTarget[0], t1->getRTV());
    }
    EXPECT_EQ(static_cast<const nDraw::ClearCommand*>(position[0])->mFlags & 0xF, 1u);
    begin(0, 1);
    u.draw(mList.draw);
    ASSERT_FALSE(mShader.mSelections.empty());
    EXPECT_EQ(mShader.mSelections.front().values[W_VT2], mShader.defaultOf(kWatched[W_VT2])) << "texture 3";
    EXPECT_EQ(mShader.mSelections.front().values[W_VT3], mShader.defaultOf(kWatched[W_VT3])) << "texture 2";
    // Without texture 0 there is no pass at all.
    u.mpVertexTex[0]->release(), u.mpVertexTex[0] = nullptr;
    begin(uModel::PASS_VERTEX_TEXTURE, 1);
    u.draw(mList.draw);
    EXPECT_EQ(mList->mTagNum, 0u);
}

TEST_F(VertexPassTest, VertexTextureFlagLeavesTheDrawViewsAlone) {
    ModelRef with(model(true)), without(model(false));
    uModel u;
    u.setDrawView(0x3FF);
    u.setModel(with.get());
    EXPECT_EQ(u.mModelFlags & uModel::MODEL_FLAG_VERTEX_TEXTURE, uModel::MODEL_FLAG_VERTEX_TEXTURE);
    EXPECT_EQ(u.getDrawView(), 0x3FFu);
    u.setDrawView(0x155);
    u.setModel(without.get());
    EXPECT_EQ(u.mModelFlags & uModel::MODEL_FLAG_VERTEX_TEXTURE, 0u);
    EXPECT_EQ(u.getDrawView(), 0x155u);
    u.setDrawView(0);
    u.setModel(with.get());
    EXPECT_EQ(u.getDrawView(), 0u);
    EXPECT_NE(u.mModelFlags & uModel::MODEL_FLAG_VERTEX_TEXTURE, 0u);
}

namespace {

nDraw::Texture* gHairTexture = nullptr;
void* hairTextureOf(cResource*) { return gHairTexture; }

} // namespace

TEST_F(VertexPassTest, ModelInputsMorphWeightsShaderAttributesHairAndScan) {
    ModelRef r(model(false));
    uModel u;
    u.setModel(r.get());
    u.move();
    const f32 morph[4] = {0.5f, -1.f, 2.f, 0.125f};
    std::memcpy(u.mMorphWeight, morph, sizeof morph);
    const u32 attr = uModel::OBJ_SHADER_ATTRIBUTE, lut = uModel::OBJ_HAIR_LUT;

    begin(0, 1);
    u.drawModel(mList.draw);
    const f32* block = reinterpret_cast<const f32*>(mList->getSlots()[uModel::OBJ_MORPH_WEIGHT].mValue);
    for (u32 k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(block[k], morph[k]) << k;
    // The switch off: the default binding.
    EXPECT_EQ(mList->getSlots()[attr].mValue, mShader.defaultOf(attr));
    EXPECT_EQ(mList->getSlots()[lut].mValue, mShader.defaultOf(lut)) << "no hair texture";
    // The switch on: the first move makes the texture, the draw binds it.
    u.mDrawFlagsB |= uBaseModel::B_SHADER_ATTRIBUTES;
    u.move();
    const u32 half = sRender::get() != nullptr ? (sRender::get()->getBufferIndex() & 1) : 0;
    ASSERT_NE(u.mpShaderAttrTex[half], nullptr);
    begin(0, 1);
    u.drawModel(mList.draw);
    EXPECT_EQ(mList->getSlots()[attr].mValue, addressOf(u.mpShaderAttrTex[half]));

    // A hair lookup texture through its device texture.
    gHairTexture = new nDraw::Texture(4, 1, 1, 1, 1, nDraw::Buffer::USAGE_STATIC, 0, nullptr, nullptr, 0);
    const auto saved = sCamera::sRenderLink.getDeviceTexture;
    sCamera::sRenderLink.getDeviceTexture = &hairTextureOf;
    rModel* anyResource = r.get();
    u.setHairLUT(anyResource);
    begin(0, 1);
    u.drawModel(mList.draw);
    EXPECT_EQ(mList->getSlots()[lut].mValue, addressOf(gHairTexture));
    u.setHairLUT(nullptr);
    sCamera::sRenderLink.getDeviceTexture = saved;
    gHairTexture->release();
    gHairTexture = nullptr;

    // Scan block: fade start 10, end 50, mask 0.75, exponent 2, colour
    // (0.1, 0.2, 0.3, 0.4) on channel 0.
    mScene.mFadeStart[0] = 10.f, mScene.mFadeEnd[0] = 50.f;
    mScene.mFadeMask = 0.75f, mScene.mFadePow = 2.f;
    mScene.mFadeColor = {0.1f, 0.2f, 0.3f, 0.4f};
    struct Case {
        u16 mask;
        u8 modelScan;
        bool sceneScan;
        bool written;
        f32 value;
    };
    const Case cases[] = {
        {1 | uModel::PASS_FLAG_SCAN, 1, true, true, 0.75f},
        {1 | uModel::PASS_FLAG_SCAN, 1, false, true, 0.f},
        {1 | uModel::PASS_FLAG_SCAN, 0, true, false, 0.f},
        {1, 1, true, false, 0.f},
    };
    for (const Case& c : cases) {
        u.mbScan = c.modelScan;
        mScene.mbScan[0] = c.sceneScan;
        begin(0, c.mask);
        u.drawModel(mList.draw);
        const uintptr_t v = mList->getSlots()[uModel::OBJ_SCAN].mValue;
        ASSERT_EQ(v != mShader.defaultOf(uModel::OBJ_SCAN), c.written) << c.mask << " " << int(c.modelScan);
        if (!c.written) continue;
        const f32* s = reinterpret_cast<const f32*>(v);
        const f32 expected[8] = {10.f, 0.025f, c.value, 2.f, 0.1f, 0.2f, 0.3f, 0.4f};
        for (u32 k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(s[k], expected[k]) << k;
    }
}

TEST(uModelScanBlockTest, ChannelsAndAnEmptyRange) {
    sScene scene;
    scene.mFadeStart[1] = 5.f, scene.mFadeEnd[1] = 5.f;
    scene.mbScan[1] = true;
    scene.mFadeMask = 0.5f;
    f32 out[8];
    uModel::getScanBlock(scene, 1, true, out);
    EXPECT_EQ(out[0], 5.f);
    EXPECT_EQ(out[1], 0.f) << "an empty range gives no fade, not an infinity";
    EXPECT_EQ(out[2], 0.5f);
    uModel::getScanBlock(scene, 0, true, out);
    EXPECT_EQ(out[0], 0.f);
    EXPECT_FLOAT_EQ(out[1], 1.f / 10000.f);
    EXPECT_EQ(out[2], 0.f) << "channel 0 does not scan";
}

TEST(uModelHairLUTTest, HeldWithOneReferenceAndReleasedByTheModel) {
    ModelRef r(withVertexTextures(false));
    ASSERT_NE(r.get(), nullptr);
    cResource* texture = r.get(); // any resource stands for a texture here
    const s32 before = texture->getRefCount();
    {
        uModel u;
        u.setHairLUT(texture);
        EXPECT_EQ(texture->getRefCount(), before + 1);
        u.setHairLUT(texture); // the same again: still one reference
        EXPECT_EQ(texture->getRefCount(), before + 1);
    }
    EXPECT_EQ(texture->getRefCount(), before) << "the destructor gives it back";
}
