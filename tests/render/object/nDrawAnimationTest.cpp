// Material animations against hand-worked values: key search and the
// interpolation modes (the Hermite wrap across the loop), curves and their
// ping-pong phases, UV transforms, flip-book textures and states; frame
// advance and looping; sets read from file bytes with every corruption
// refused; the constant buffer's copies and their binding.

#include "render/object/nDrawAnimation.h"

#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/MaterialTestKit.h"
#include "tests/render/object/MrlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace nDraw;

namespace {

constexpr u32 MAT = Material::HANDLE_MATERIAL;
constexpr u32 GAME = Material::HANDLE_GAME;
constexpr u32 BASE = Material::HANDLE_BASE_MAP;
constexpr u32 STATE = 0x55555162;
constexpr u32 OTHER_STATE = 0x66666222;

// Float key: offset, count, rows.
u32 key(u32 offset, u32 count = 1, u32 rows = 1) { return (offset << 12) | ((count - 1) << 10) | ((rows - 1) << 8); }

class nDrawAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSavedFrame = Resource::mCurrentFrame;
        Resource::mCurrentFrame = 70;
        for (u32 h : {MAT, GAME, BASE, STATE, OTHER_STATE}) mTable.name(h);
        mTextures[0] = new Texture();
        mTextures[1] = new Texture();
        mState = new BlendState();
        mTable.setDefault(OTHER_STATE & 0xFFF, reinterpret_cast<uintptr_t>(mState));
    }
    void TearDown() override {
        for (Material* m : mMaterials) m->release();
        for (Texture* t : mTextures) t->release();
        mState->release();
        Resource::mCurrentFrame = mSavedFrame;
    }

    static Texture* resolveTexture(void* context, u32 number) {
        auto* self = static_cast<nDrawAnimationTest*>(context);
        return number >= 1 && number <= 2 ? self->mTextures[number - 1] : nullptr;
    }
    Animation::Resolver resolver() { return {&resolveTexture, this}; }

    Animation* load(const std::vector<mrl::Clip>& clips) {
        const std::string bytes = mrl::animationSet(clips);
        auto* a = new Animation();
        EXPECT_TRUE(a->load(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()), resolver()));
        return a;
    }

    // A material with a game block of 16 floats, a base map and a state.
    Material* material() {
        mattest::Source src;
        src.floats(src.entry(1, GAME, 0, 0), std::vector<f32>(16, 0.f));
        src.floats(src.entry(1, MAT, 0, 0), std::vector<f32>(16, 0.f));
        src.entry(3, BASE, 0, 0);
        src.entry(2, STATE, 0, 0);
        u32 bytes = 0;
        const Param* p = src.build(&bytes);
        auto* m = new Material(0);
        EXPECT_TRUE(m->setParams(p, 4, bytes));
        mMaterials.push_back(m);
        return m;
    }
    // Plays one animation of `clips` on a fresh material at frame `frame`.
    Material* playing(const std::vector<mrl::Clip>& clips, f32 frame) {
        Material* m = material();
        Animation* a = load(clips);
        m->setAnimation(a);
        a->release();
        m->playAnimation(0, 0);
        m->mAnimSlot[0].mFrame = frame;
        return m;
    }
    f32 game(Material* m, u32 i) { return m->findParam(GAME)[i]; }

    mattest::Table mTable;
    Texture* mTextures[2] = {};
    BlendState* mState = nullptr;
    std::vector<Material*> mMaterials;
    s32 mSavedFrame = 0;
};

mrl::Clip clip(u32 length, bool loop, std::vector<mrl::Track> tracks) {
    mrl::Clip c;
    c.length = length;
    c.loop = loop;
    c.tracks = std::move(tracks);
    c.name = "clip";
    return c;
}

TEST_F(nDrawAnimationTest, FloatTracksByModeHandWorked) {
    const std::vector<std::pair<u32, f32>> ramp = {{0, 0.f}, {10, 10.f}, {20, 20.f}};
    const std::vector<std::pair<u32, f32>> peak = {{0, 0.f}, {10, 10.f}, {20, 0.f}};
    struct Case {
        const char* what;
        u32 mode;
        std::vector<std::pair<u32, f32>> keys;
        u32 length;
        f32 frame;
        f32 value;
    } cases[] = {
        {"step", 0, ramp, 30, 15.f, 10.f},
        // Before the first key: key 0 and its next, t = -0.6.
        {"before the first key", 1, {{5, 3.f}, {10, 4.f}}, 30, 2.f, 2.4f},
        {"linear", 1, ramp, 30, 15.f, 15.f},
        {"linear past the last key holds", 1, ramp, 30, 25.f, 20.f},
        {"linear wrap to key 0 at L", 3, ramp, 30, 25.f, 10.f},
        // Hermite, first key: m1 = p2 - p1 = 10; m2 = 0.5 (10 + (0 - 10)) = 0.
        {"hermite without a previous key", 2, peak, 100, 5.f, 6.25f},
        // Hermite wrap from the last key (20) to key 0 at 30: m1 = -5,
        // m2 = 0.5 (-20 + 0) = -10 (key after next: key 0 at 60); t = 0.5.
        {"hermite wrap across the loop", 4, ramp, 30, 25.f, 10.625f},
        // Mode 4 at key 0: the previous key is the last one at 20 - 30.
        // p1 0, p2 10, D 10, m1 = 0.5 (10 + (0 - 20) x 10 / 10) = -5,
        // m2 = 0.5 (10 + (20 - 10)) = 10; t = 0.5.
        {"hermite previous key across the loop", 4, ramp, 30, 5.f, 3.125f},
        // A single key wrapping onto itself over a length of 0.
        {"equal frames", 3, {{0, 7.f}}, 0, 0.f, 7.f},
    };
    for (const Case& c : cases) {
        Material* m = playing({clip(c.length, true, {mrl::floatTrack(GAME, key(2), c.mode, c.keys)})}, c.frame);
        m->update(0.f);
        EXPECT_FLOAT_EQ(game(m, 2), c.value) << c.what;
        EXPECT_FALSE(std::isnan(game(m, 2))) << c.what;
    }
}

TEST_F(nDrawAnimationTest, WordStateTextureAndFloat4Tracks) {
    Material* m = playing({clip(100, false,
                                {mrl::wordTrack(GAME, key(0), {{0, 1}, {10, 0x40400000}}),
                                 mrl::textureTrack(BASE, {{0, 1}, {20, 2}, {30, 9}}),
                                 mrl::stateTrack(STATE, {{0, OTHER_STATE}}),
                                 mrl::float4Track(GAME, key(4, 4), 1, {{0, {0, 0, 0, 0}}, {10, {1, 2, 3, 4}}})})},
                          15.f);
    m->update(0.f);
    EXPECT_EQ(game(m, 0), 3.f);
    EXPECT_EQ(m->getBaseMap(), mTextures[0]);
    EXPECT_EQ(m->getParams()[3].mValue, reinterpret_cast<uintptr_t>(mState));
    EXPECT_EQ(game(m, 4), 1.f);
    EXPECT_EQ(game(m, 7), 4.f);
    m->mAnimSlot[0].mFrame = 25.f;
    m->update(0.f);
    EXPECT_EQ(m->getBaseMap(), mTextures[1]);
    // A number past the table resolves to no texture.
    m->mAnimSlot[0].mFrame = 35.f;
    m->update(0.f);
    EXPECT_EQ(m->getBaseMap(), nullptr);
}

TEST_F(nDrawAnimationTest, CurvePhasesAndShapes) {
    // Ping-pong over a period of 10: t = 0, 0.2, ..., 1.0 at frames 0-5,
    // then 0.8 at frame 6.
    const f32 expected[7] = {0.f, 0.2f, 0.4f, 0.6f, 0.8f, 1.f, 0.8f};
    for (u32 f = 0; f < 7; ++f) {
        Material* m = playing({clip(100, true, {mrl::curveTrack(GAME, key(1), {{1, 1, 10, 0.f, 1.f, 0.f}})})}, f32(f));
        m->update(0.f);
        EXPECT_NEAR(game(m, 1), expected[f], 1e-6f) << f;
    }
    struct Case {
        const char* what;
        mrl::Curve curve;
        f32 frame;
        f32 value;
    } cases[] = {
        {"repeat", {1, 0, 8, 2.f, 4.f, 0.f}, 10.f, 2.5f},
        {"reverse", {1, 2, 8, 2.f, 4.f, 0.f}, 10.f, 3.5f},
        {"power", {2, 0, 10, 0.f, 1.f, 2.f}, 5.f, 0.25f},
        {"wave", {3, 0, 8, 0.f, 2.f, 1.f}, 2.f, 2.f},
        {"other shapes hold from", {7, 0, 8, 1.5f, 2.f, 0.f}, 3.f, 1.5f},
        {"period 0", {1, 0, 0, 1.f, 2.f, 0.f}, 3.f, 1.f},
        {"ping-pong over a period of 1", {1, 1, 1, 1.f, 2.f, 0.f}, 3.f, 1.f},
    };
    for (const Case& c : cases) {
        Material* m = playing({clip(100, true, {mrl::curveTrack(GAME, key(1), {c.curve})})}, c.frame);
        m->update(0.f);
        EXPECT_NEAR(game(m, 1), c.value, 1e-5f) << c.what;
    }
    // Four components with a two-row key: the UV rows.
    Material* m = playing({clip(100, true,
                                {mrl::curveTrack(GAME, key(8, 4, 2),
                                                 {{0, 0, 10, 0.1f, 0.1f, 0}, {0, 0, 10, 0.2f, 0.2f, 0},
                                                  {0, 0, 10, 3.f, 3.f, 0}, {0, 0, 10, 4.f, 4.f, 0}})})},
                          1.f);
    m->update(0.f);
    const f32 rows[8] = {3.f, 0, 0, 0.1f, 0, 4.f, 0, 0.2f};
    for (u32 i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(game(m, 8 + i), rows[i]) << i;
}

TEST_F(nDrawAnimationTest, UVTransformRows) {
    Material* m = playing({clip(100, true, {mrl::uvTrack(GAME, key(0, 4, 2), 1, {{0, 0.25f, 0.5f, 2.f, 3.f, 0.f}})})},
                          0.f);
    m->update(0.f);
    const f32 plain[8] = {2.f, 0, 0, 0.25f, 0, 3.f, 0, 0.5f};
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(game(m, i), plain[i]) << i;
    // A quarter turn: s = 1, c = 0.
    const f32 half = 1.5707963f;
    m = playing({clip(100, true, {mrl::uvTrack(GAME, key(0, 4, 2), 1, {{0, 0.25f, 0.5f, 2.f, 3.f, half}})})}, 0.f);
    m->update(0.f);
    const f32 turned[8] = {0.f, -3.f, 0, 1.25f, 2.f, 0.f, 0, 0.5f};
    for (u32 i = 0; i < 8; ++i) EXPECT_NEAR(game(m, i), turned[i], 1e-6f) << i;
}

TEST_F(nDrawAnimationTest, FramesAdvanceLoopAndHold) {
    struct Case {
        const char* what;
        u32 length;
        bool loop;
        f32 speed, frame, step, next;
    } cases[] = {
        {"loop", 100, true, 1.f, 99.5f, 1.f, 0.5f},
        {"hold", 100, false, 1.f, 99.5f, 1.f, 100.f},
        {"backwards loop", 100, true, -1.f, 0.5f, 1.f, 99.5f},
        {"backwards hold", 100, false, -1.f, 0.5f, 1.f, 0.f},
        {"several lengths", 10, true, 1.f, 1.f, 35.f, 6.f},
        {"speed", 100, true, 0.5f, 10.f, 4.f, 12.f},
        {"length 0 loops nowhere", 0, true, 1.f, 0.f, 5.f, 0.f},
        {"length 0 holds", 0, false, 1.f, 0.f, 5.f, 0.f},
    };
    for (const Case& c : cases) {
        Material* m = playing({clip(c.length, c.loop, {mrl::floatTrack(GAME, key(0), 1, {{0, 1.f}})})}, c.frame);
        m->mAnimationSpeed = c.speed;
        m->update(c.step);
        EXPECT_FLOAT_EQ(m->mAnimSlot[0].mFrame, c.next) << c.what;
    }
}

TEST_F(nDrawAnimationTest, NamesAutoPlayAndSharedHandles) {
    std::vector<mrl::Clip> clips;
    for (u32 i = 0; i < 6; ++i) {
        mrl::Clip c = clip(10, true, {});
        c.name = "anim" + std::to_string(i);
        c.autoPlay = i != 1;
        clips.push_back(c);
    }
    clips[2].handles = {GAME, MAT};
    clips[3].handles = {GAME};
    Animation* a = load(clips);
    EXPECT_EQ(a->findAnimation("anim3"), 3);
    EXPECT_EQ(a->findAnimation("anim9"), -1);
    Material* m = material();
    m->mMaterialFlags |= Material::FLAG_DYNAMIC;
    m->setAnimation(a);
    EXPECT_EQ(a->getRefCount(), 2);
    // The first four automatic animations in order; the fifth gets no slot.
    EXPECT_EQ(m->mAnimSlot[0].mAnimation, 0);
    EXPECT_EQ(m->mAnimSlot[1].mAnimation, 2);
    EXPECT_EQ(m->mAnimSlot[2].mAnimation, 3);
    EXPECT_EQ(m->mAnimSlot[3].mAnimation, 4);
    EXPECT_EQ(m->mMaterialFlags & Material::FLAG_DYNAMIC, 0u);
    // A shared animated handle has one copy.
    ASSERT_NE(m->mpAnimationCBuffer, nullptr);
    EXPECT_EQ(m->mpAnimationCBuffer->mAnimatedNum, 2);
    EXPECT_EQ(m->mpAnimationCBuffer->mpAnimatedHandle[0], GAME);
    EXPECT_EQ(m->mpAnimationCBuffer->mpAnimatedHandle[1], MAT);
    // The clone shares the set.
    Material* c = m->clone();
    EXPECT_EQ(c->mpAnimation, a);
    EXPECT_EQ(a->getRefCount(), 3);
    c->release();
    a->release();
    Animation empty;
    EXPECT_EQ(empty.findAnimation("anim0"), -1);
}

TEST_F(nDrawAnimationTest, TheHandleListHoldsAtMost256) {
    std::vector<mrl::Clip> clips(2, clip(10, true, {}));
    for (u32 i = 0; i < 300; ++i) clips[i % 2].handles.push_back(mTable.name(0x10000000 + (i << 12) + 0x100 + i));
    Animation* a = load(clips);
    AnimationCBuffer* b = new AnimationCBuffer();
    const u32 dynamic[2] = {GAME, MAT};
    // A block of 20 bytes: 20 are copied, its region takes 32.
    mTable.mSizes[GAME & 0xFFF] = 20;
    b->build(a, dynamic, 2);
    EXPECT_EQ(b->mDynamicNum, 2);
    EXPECT_EQ(b->mAnimatedNum, 254);
    EXPECT_EQ(b->mpSize[0], 20u);
    // Every copy is its own 16-aligned region.
    for (u32 parity = 0; parity < 2; ++parity)
        for (u32 i = 0; i < 256; ++i) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b->mpCopy[parity][i]) % 16, 0u);
            if (i == 0) continue;
            const u32 previous = i - 1 < 2 ? b->mpDynamicHandle[i - 1] : b->mpAnimatedHandle[i - 3];
            EXPECT_EQ(b->mpCopy[parity][i] - b->mpCopy[parity][i - 1], (previous & 0xFFF) == 0x14C ? 32 : 64);
        }
    EXPECT_EQ(b->mpCopy[1][0] - b->mpCopy[0][255], 64);
    b->release();
    a->release();
}

TEST_F(nDrawAnimationTest, ConstantCopiesPerParityAndTheirBinding) {
    drawtest::FrameMemory frame{1 << 20, 1 << 16, 1 << 12};
    drawtest::List list{256};
    mrl::Clip c = clip(100, true, {mrl::floatTrack(GAME, key(0), 1, {{0, 0.f}, {100, 100.f}})});
    c.handles = {GAME};
    Material* m = playing({c}, 10.f);
    // Evaluated at frame 10, then advanced to 20.
    m->update(10.f);
    m->publishConstants();
    AnimationCBuffer* b = m->mpAnimationCBuffer;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<f32*>(b->getCopy(GAME))[0], 10.f);
    list.begin();
    cDraw* d = list.draw;
    m->bindParams(*d);
    Slot& slot = d->getSlots()[GAME & 0xFFF];
    EXPECT_EQ(slot.mValue, reinterpret_cast<uintptr_t>(b->mpCopy[0][0]));
    EXPECT_EQ(slot.mHandle, 0u);
    EXPECT_EQ(m->mMaterialFlags & Material::FLAG_DYNAMIC, Material::FLAG_DYNAMIC);
    // The next frame writes and binds the other copy; the first keeps its
    // values for the render thread.
    Resource::mCurrentFrame = 71;
    m->update(0.f);
    m->publishConstants();
    EXPECT_EQ(reinterpret_cast<f32*>(b->mpCopy[1][0])[0], 20.f);
    EXPECT_EQ(reinterpret_cast<f32*>(b->mpCopy[0][0])[0], 10.f);
    m->bindParams(*d);
    EXPECT_EQ(slot.mValue, reinterpret_cast<uintptr_t>(b->mpCopy[1][0]));
    // Copying instead: the current block copied into command memory.
    m->mMaterialFlags |= Material::FLAG_COPY_CONSTANTS;
    m->bindParams(*d);
    EXPECT_TRUE(frame.owns(reinterpret_cast<void*>(slot.mValue)));
    EXPECT_EQ(reinterpret_cast<f32*>(slot.mValue)[0], 20.f);
    // Without a constant buffer the parameter copy stands.
    Material* plain = material();
    plain->bindParams(*d);
    EXPECT_EQ(slot.mValue, reinterpret_cast<uintptr_t>(plain->findParam(GAME)));
}

TEST_F(nDrawAnimationTest, SetsThatDoNotFitTheirBytesAreRefused) {
    mrl::SetLayout l;
    mrl::Clip c = clip(50, true,
                       {mrl::floatTrack(GAME, key(0), 1, {{0, 1.f}, {10, 2.f}}), mrl::textureTrack(BASE, {{0, 1}}),
                        mrl::curveTrack(GAME, key(1), {{1, 0, 10, 0, 1, 0}})});
    c.handles = {GAME};
    const std::string good = mrl::animationSet({c, clip(5, false, {})}, &l);
    struct Case {
        const char* what;
        std::function<void(std::string&)> corrupt;
    } cases[] = {
        {"count past the bytes", [](std::string& b) { mrl::set32(b, 0, 1000); }},
        {"animation offset past the end", [&](std::string& b) { mrl::set32(b, 4, u32(b.size()) - 8); }},
        {"animation offset 0", [&](std::string& b) { mrl::set32(b, 8, 0); }},
        {"track count past the bytes", [&](std::string& b) { mrl::set32(b, l.clip[0] + 4, 1 | (0xFFFF << 2)); }},
        {"handle list past the end", [&](std::string& b) { mrl::set32(b, l.clip[0] + 8, u32(b.size()) - 2); }},
        {"handle list missing", [&](std::string& b) { mrl::set32(b, l.clip[0] + 8, 0); }},
        {"track offset past the end", [&](std::string& b) { mrl::set32(b, l.clip[0] + 16, u32(b.size())); }},
        {"key count past the end",
         [&](std::string& b) { mrl::set32(b, l.tracks[0][0] + 4, 1 | (1000u << 8)); }},
        {"texture keys past the end",
         [&](std::string& b) { mrl::set32(b, l.tracks[0][1] + 4, 3 | (0xFFFFFFu << 8)); }},
        {"curve components past the end",
         [&](std::string& b) { mrl::set32(b, l.tracks[0][2] + 4, 4 | (2u << 8)); }},
    };
    for (const Case& k : cases) {
        std::string bytes = good;
        k.corrupt(bytes);
        Animation a;
        EXPECT_FALSE(a.load(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()), resolver())) << k.what;
        EXPECT_EQ(a.getAnimationNum(), 0u) << k.what;
        EXPECT_EQ(mTextures[0]->getRefCount(), 1) << k.what;
    }
    // Cut anywhere, the set is refused or read without leaving the bytes.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Animation a;
        std::vector<u8> bytes(good.begin(), good.begin() + cut);
        a.load(bytes.data(), u32(cut), resolver());
    }
    // Unknown track kinds are kept as no track.
    std::string unknown = good;
    mrl::set32(unknown, l.tracks[0][0] + 4, 9 | (0xFFFFFFu << 8));
    Animation a;
    ASSERT_TRUE(a.load(reinterpret_cast<const u8*>(unknown.data()), u32(unknown.size()), resolver()));
    EXPECT_EQ(a.getAnimation(0)->mpTrack[0], nullptr);
    EXPECT_NE(a.getAnimation(0)->mpTrack[1], nullptr);
    EXPECT_EQ(mTextures[0]->getRefCount(), 2);
}

} // namespace
