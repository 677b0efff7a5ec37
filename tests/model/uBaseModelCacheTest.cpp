// The drawable model's command cache: a recorded block replayed on later
// frames gives the draws that direct drawing gives, also after the camera
// moved; the recording budget, the cache level, the switches and the
// no-feature technique send the unit to direct drawing; per-primitive
// culling switches replayed draws off; draws of later passes refused while
// the colour pass recorded are drawn directly after the replay.

#include "model/rModel.h"
#include "model/uBaseModel.h"
#include "render/draw/cDrawCommand.h"
#include "render/draw/cDrawState.h"
#include "render/object/nDrawCommandCache.h"
#include "render/object/nDrawMaterial.h"
#include "runtime/sScene.h"
#include "runtime/sUnit.h"
#include "tests/model/ModelDrawKit.h"
#include "tests/model/ModelTestKit.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

using namespace modtest;

namespace {

class Unit : public uBaseModel {
public:
    Unit() { setBeFlag(STATE_ACTIVE); }
    // Binds the model as a unit whose materials all draw in the colour
    // pass's cache (no mixed materials).
    void setModel(rModel* model) override {
        uBaseModel::setModel(model);
        mDrawFlagsA &= ~A_MIXED;
    }
};

// What the device is asked to draw for one indexed draw.
struct Drawn {
    u32 count, start, base, stride, offset, topology, pass;
    const void* vertices;
    const void* indices;
    auto tie() const { return std::tie(count, start, base, stride, offset, topology, pass, vertices, indices); }
    bool operator==(const Drawn& o) const { return tie() == o.tie(); }
};

// Adds an axis-aligned bounds record around `centre` (half size h).
void addBox(Model& m, f32 x, f32 y, f32 z, f32 h) {
    std::vector<f32> b(36, 0.f);
    b[4] = x, b[5] = y, b[6] = z, b[7] = h * 1.8f;
    b[8] = x - h, b[9] = y - h, b[10] = z - h;
    b[12] = x + h, b[13] = y + h, b[14] = z + h;
    for (u32 i = 0; i < 4; ++i) b[16 + i * 5] = 1.f;
    b[28] = x, b[29] = y, b[30] = z;
    b[32] = b[33] = b[34] = h;
    m.bounds.insert(m.bounds.end(), b.begin(), b.end());
}

// Three primitives with their own index ranges, strides and topologies.
Model threeParts() {
    Model m;
    m.materialKeys = {1};
    m.primitives.assign(3, Primitive());
    m.indexCount = 12;
    m.vertexBytes = 256;
    for (u32 k = 0; k < 3; ++k) {
        Primitive& p = m.primitives[k];
        p.firstIndex = k * 3;
        p.indexCount = 3;
        p.baseVertex = k;
        p.stride = u8(16 + 16 * k);
        p.vertexOffset = 32 * k;
        p.topology = k == 1 ? 4 : 3;
    }
    return m;
}

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mScene.mCommandCache = true;
        mScene.mCommandCachePassFilter = true;
        nDraw::Resource::mCurrentFrame = 10;
    }
    void TearDown() override { nDraw::Resource::mCurrentFrame = 0; }

    // Starts a frame of list `l` with the colour-pass mask and an optional
    // camera looking down -z from `eye`.
    void beginFrame(drawtest::List& l, f32 eyeX = 0.f, bool camera = false, u16 mask = 1) {
        l.begin();
        l->getState().mDrawMask = mask;
        // Draw type 31: materials draw in their own default pass.
        if (mOwnPasses) l->getState().mDrawType |= 31;
        if (camera) {
            ZtMatrix proj;
            proj.perspectiveFovRH(1.f, 5000.f, 1.f, 1.f);
            ZtMatrix view = ZtMatrix::identity();
            view.m[3][0] = -eyeX;
            const s32 viewport[4] = {0, 0, 64, 64};
            l->setCamera(view, proj, viewport, 0.f);
            l->getState().mCameraPos[0] = eyeX;
        }
    }
    static std::vector<Drawn> draws(drawtest::List& l) {
        std::vector<Drawn> out;
        for (u32 i = 0; i < l->mTagNum; ++i) {
            const auto* c = reinterpret_cast<const nDraw::DrawCommand*>(l->mpTag[i].mpCommand);
            if (c->getKind() != nDraw::CMD_INDEXED_DRAW || c->isDisabled()) continue;
            out.push_back({c->mCount, c->mStart, c->mWord7, c->mpGeometry->mStride[0], c->mpGeometry->mOffset[0],
                           (c->mpShaderBlock->mDrawFlags >> 21) & 0xFF, l->mpTag[i].mKey >> 27,
                           c->mpGeometry->mpVertexBuffer[0], c->mpGeometry->mpIndexBuffer});
        }
        return out;
    }
    // The draws of the unit drawn directly (no cache) into a fresh list.
    std::vector<Drawn> direct(Unit& u, f32 eyeX = 0.f, bool camera = false, u16 mask = 1) {
        mScene.mCommandCache = false;
        drawtest::List l{256};
        beginFrame(l, eyeX, camera, mask);
        u.draw(l.draw);
        mScene.mCommandCache = true;
        return draws(l);
    }
    static u32 blocks(Unit& u) {
        u32 n = 0;
        for (u32 i = 0; i < uBaseModel::CACHE_ENTRY_NUM; ++i) n += u.getCacheEntries()[i].mpBlock != nullptr;
        return n;
    }
    void nextFrame(Unit& u) {
        ++nDraw::Resource::mCurrentFrame;
        u.moveAfter();
    }

    drawtest::FrameMemory mFrame{1 << 20, 1 << 16, 1 << 12};
    ProgramTable mShader{2048};
    sScene mScene;
    sUnit mUnits{4, 8};
    drawtest::List mList{256};
    bool mOwnPasses = false;
};

} // namespace

TEST_F(CacheFixture, AReplayedCacheDrawsWhatDirectDrawingDraws) {
    ModelRef r(threeParts());
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.move();
    u.moveAfter();
    const std::vector<Drawn> reference = direct(u);
    ASSERT_EQ(reference.size(), 3u);
    EXPECT_EQ(reference[1].topology, 4u);
    EXPECT_EQ(reference[2].stride, 48u);

    // Frame 1 records (one budget slot) and replays at once.
    const s32 budget = mUnits.getCommandCacheBudget();
    beginFrame(mList);
    u.draw(mList.draw);
    EXPECT_EQ(draws(mList), reference);
    EXPECT_EQ(blocks(u), 1u);
    EXPECT_EQ(mUnits.getCommandCacheBudget(), budget - 1);
    const nDraw::CommandCache* recorded = nullptr;
    for (u32 i = 0; i < uBaseModel::CACHE_ENTRY_NUM; ++i)
        if (u.getCacheEntries()[i].mpBlock != nullptr) recorded = u.getCacheEntries()[i].mpBlock;
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->mKeptNum, 3u);

    // Later frames replay the same block without recording.
    for (u32 frame = 0; frame < 3; ++frame) {
        nextFrame(u);
        beginFrame(mList);
        u.draw(mList.draw);
        EXPECT_EQ(draws(mList), reference) << frame;
        EXPECT_EQ(blocks(u), 1u);
        EXPECT_EQ(mUnits.getCommandCacheBudget(), budget - 1) << "no recording after the first frame";
    }
    // A second view of the same frame cannot take the stamped entry: it
    // records one of its own.
    drawtest::List other{256};
    beginFrame(other);
    u.draw(other.draw);
    EXPECT_EQ(draws(other), reference);
    EXPECT_EQ(blocks(u), 2u);
    // The replayed draws sort by the unit: its draw priority (3) above its
    // distance from the camera (1) plus its radius (2).
    ASSERT_EQ(mList->mTagNum, 3u);
    for (u32 i = 0; i < mList->mTagNum; ++i) EXPECT_EQ(mList->mpTag[i].mKey & 0x7FFFFFF, (3u << 24) | 3u);
}

TEST_F(CacheFixture, ReplayUnderAMovedCameraCullsWithTheNewView) {
    Model m = threeParts();
    m.primitives.resize(2);
    m.primitives[0].boundsCount = 1;
    m.primitives[1].boundsCount = 1;
    addBox(m, 0.f, 0.f, 0.f, 1.f);
    addBox(m, 1000.f, 0.f, 0.f, 1.f);
    m.sphere[0] = 500.f, m.sphere[1] = 0.f, m.sphere[2] = 0.f, m.sphere[3] = 1200.f;
    m.boxMin[0] = -2.f, m.boxMax[0] = 1002.f;
    ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.setVFCullLevel(2);
    u.setLODType(1);
    u.mPos = {0.f, 0.f, -50.f, 0.f};
    u.move();
    u.moveAfter();
    // Camera at x = 0 sees primitive 0 only; at x = 1000 primitive 1 only.
    for (const f32 eye : {0.f, 1000.f, 0.f}) {
        const std::vector<Drawn> reference = direct(u, eye, true);
        ASSERT_EQ(reference.size(), 1u) << eye;
        EXPECT_EQ(reference[0].start, eye == 0.f ? 0u : 3u);
        beginFrame(mList, eye, true);
        u.draw(mList.draw);
        EXPECT_EQ(draws(mList), reference) << eye;
        EXPECT_EQ(blocks(u), 1u) << "one block, recorded once: " << eye;
        nextFrame(u);
    }
}

TEST_F(CacheFixture, UnitsThatCannotUseTheCacheDrawDirectly) {
    ModelRef r(threeParts());
    ASSERT_NE(r.get(), nullptr);
    struct Case {
        const char* what;
        void (*set)(Unit&, sScene&, sUnit&, cDraw*);
    };
    // The spent budget comes last: it stays spent for the frame.
    const Case cases[] = {
        {"cache level 0", [](Unit& u, sScene&, sUnit&, cDraw*) { u.setCacheLevel(0); }},
        {"first scene switch off", [](Unit&, sScene& s, sUnit&, cDraw*) { s.mCommandCache = false; }},
        {"second scene switch off", [](Unit&, sScene& s, sUnit&, cDraw*) { s.mCommandCachePassFilter = false; }},
        {"no-feature technique",
         [](Unit&, sScene&, sUnit&, cDraw* d) { d->getState().mTechnique = uBaseModel::TECHNIQUE_NO_FEATURES; }},
        {"mixed materials in the colour pass",
         [](Unit& u, sScene&, sUnit&, cDraw*) { u.mDrawFlagsA |= uBaseModel::A_MIXED; }},
        {"a pass without a class", [](Unit&, sScene&, sUnit&, cDraw* d) { d->getState().mDrawMask = 0x10; }},
        {"budget spent", [](Unit&, sScene&, sUnit& units, cDraw*) { while (units.takeCommandCache()) {} }},
    };
    for (const Case& c : cases) {
        Unit u;
        u.setModel(r.get());
        u.move();
        u.moveAfter();
        mScene.mCommandCache = mScene.mCommandCachePassFilter = true;
        beginFrame(mList, 0.f, false, 0x11);
        c.set(u, mScene, mUnits, mList.draw);
        const u16 mask = mList->getState().mDrawMask;
        const u32 technique = mList->getState().mTechnique;
        u.draw(mList.draw);
        const std::vector<Drawn> got = draws(mList);
        EXPECT_EQ(blocks(u), 0u) << c.what;
        // The same draws as direct drawing.
        const bool on[2] = {mScene.mCommandCache, mScene.mCommandCachePassFilter};
        drawtest::List l{256};
        beginFrame(l, 0.f, false, mask);
        l->getState().mTechnique = technique;
        mScene.mCommandCache = false;
        u.draw(l.draw);
        mScene.mCommandCache = on[0], mScene.mCommandCachePassFilter = on[1];
        EXPECT_EQ(got, draws(l)) << c.what;
        EXPECT_EQ(got.size(), (mask & 1) != 0 ? 3u : 0u) << c.what;
    }
}

TEST_F(CacheFixture, LevelChangesAndTheResetSwitchRecordAgain) {
    Model m = threeParts();
    m.primitives[0].lodMask = 1;
    m.primitives[1].lodMask = 2;
    m.primitives[2].lodMask = 3;
    ModelRef r(m);
    Unit u;
    u.setModel(r.get());
    u.move();
    u.moveAfter();
    const s32 budget = mUnits.getCommandCacheBudget();
    auto drawAt = [&](f32 distance) {
        beginFrame(mList);
        mList->getState().mCameraPos[0] = distance;
        u.draw(mList.draw);
        std::vector<u32> starts;
        for (const Drawn& d : draws(mList)) starts.push_back(d.start);
        nextFrame(u);
        return starts;
    };
    EXPECT_EQ(drawAt(0.f), (std::vector<u32>{0, 6}));
    EXPECT_EQ(drawAt(150.f), (std::vector<u32>{3, 6})) << "level 2 records anew";
    EXPECT_EQ(drawAt(150.f), (std::vector<u32>{3, 6}));
    EXPECT_EQ(mUnits.getCommandCacheBudget(), budget - 2);
    mUnits.setCacheFlush(true);
    EXPECT_EQ(drawAt(150.f), (std::vector<u32>{3, 6}));
    mUnits.setCacheFlush(false);
    EXPECT_EQ(mUnits.getCommandCacheBudget(), budget - 3) << "the reset switch records again";
    EXPECT_EQ(blocks(u), 0u) << "and the reset at the move pass emptied the cache";
}

TEST_F(CacheFixture, LaterPassesRefusedWhileRecordingAreDrawnDirectly) {
    Model m = threeParts();
    m.materialKeys = {1, 2};
    m.primitives[1].materialSlot = 1;
    ModelRef r(m);
    Unit u;
    u.setModel(r.get());
    // The middle primitive's material draws in pass 18, after the colour
    // pass's recorded key range; the others in pass 11.
    nDraw::MaterialNull early, late;
    early.mStateFlags = (early.mStateFlags & ~(31u << 26)) | (11u << 26);
    late.mStateFlags = (late.mStateFlags & ~(31u << 26)) | (18u << 26);
    ASSERT_EQ(u.replaceMaterial(&early, 0), &early);
    ASSERT_EQ(u.replaceMaterial(&late, 1), &late);
    mOwnPasses = true;
    u.mDrawFlagsA &= ~uBaseModel::A_MIXED;
    u.move();
    u.moveAfter();
    const std::vector<Drawn> reference = direct(u);
    ASSERT_EQ(reference.size(), 3u);
    EXPECT_EQ(reference[1].pass, 18u);
    EXPECT_EQ(reference[0].pass, 11u);
    auto sorted = [](std::vector<Drawn> v) {
        std::sort(v.begin(), v.end(), [](const Drawn& a, const Drawn& b) { return a.start < b.start; });
        return v;
    };
    for (u32 frame = 0; frame < 2; ++frame) {
        beginFrame(mList);
        u.draw(mList.draw);
        // The replay (passes below 14) comes first, then the direct draw of
        // the later pass.
        const std::vector<Drawn> got = draws(mList);
        ASSERT_EQ(got.size(), 3u) << frame;
        EXPECT_EQ(got[2].pass, 18u) << frame;
        EXPECT_EQ(sorted(got), reference) << frame;
        EXPECT_EQ(mList->getState().mKeyRangeOn, 0u) << "the key range is off again";
        const nDraw::CommandCache* block = nullptr;
        for (u32 i = 0; i < uBaseModel::CACHE_ENTRY_NUM; ++i)
            if (u.getCacheEntries()[i].mpBlock != nullptr) {
                block = u.getCacheEntries()[i].mpBlock;
                EXPECT_EQ(u.getCacheEntries()[i].mLevel & 1, 1u) << "the entry knows a pass was refused";
            }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->mKeptNum, 2u) << "the refused draw is not kept";
        nextFrame(u);
    }
    u.replaceMaterial(nullptr, 0);
    u.replaceMaterial(nullptr, 1);
}

TEST_F(CacheFixture, AnimatedMaterialsAlternateBetweenTwoBlocks) {
    ModelRef r(threeParts());
    Unit u;
    u.setModel(r.get());
    u.move();
    const s32 budget = mUnits.getCommandCacheBudget();
    // Frames 10, 11, 12, 13: even and odd frames record one block each, the
    // later frames replay them.
    const s32 spent[4] = {1, 2, 2, 2};
    const u32 kept[4] = {1, 2, 2, 2};
    std::vector<u32> keys;
    for (u32 f = 0; f < 4; ++f) {
        u.moveAfter();
        u.mDrawFlagsA |= uBaseModel::A_MATERIALS_ANIMATED;
        beginFrame(mList);
        u.draw(mList.draw);
        EXPECT_EQ(draws(mList).size(), 3u) << f;
        EXPECT_EQ(mUnits.getCommandCacheBudget(), budget - spent[f]) << f;
        EXPECT_EQ(blocks(u), kept[f]) << f;
        keys.push_back(u.getCacheKey(mList.draw, 0, u32(nDraw::Resource::mCurrentFrame)));
        ++nDraw::Resource::mCurrentFrame;
    }
    // The key: class 0, viewport "none" (8) + 1 in bits 4-7, bit 0 for
    // animated materials; its upper 24 bits inverted on even frames.
    EXPECT_EQ(keys[1], (9u << 4) | 1u);
    EXPECT_EQ(keys[0], keys[1] ^ 0xFFFFFF00u);
    EXPECT_EQ(keys[2], keys[0]);
}
