#include "tests/model/MotionTestKit.h"

#include "model/ModelMath.h"

#include <cmath>
#include <cstring>

using namespace lmttest;
using namespace motiontest;

namespace {

MotionDef plain(u32 frames, s32 loop) {
    MotionDef m;
    m.frames = frames;
    m.loop = loop;
    return m;
}

using MotionLayerTest = MotionFixture;

} // namespace

TEST_F(MotionLayerTest, FrameAdvanceRules) {
    struct Case {
        const char* name;
        u32 frames;
        s32 loop;
        f32 start, speed;
        u32 steps;
        f32 next;
        u16 stateLow; // bits 0x1 and 0x4 after the last advance
    };
    const Case cases[] = {
        {"one frame, looping (the frame runs on; sampling clamps it)", 1, 0, 0.f, 1.f, 3, 3.f, 0x1},
        {"one frame, no loop", 1, -1, 0.f, 1.f, 1, 0.f, 0x4},
        {"two frames, looping", 2, 0, 0.f, 0.25f, 1, 0.25f, 0x1},
        {"two frames, no loop, mid", 2, -1, 0.f, 0.25f, 2, 0.5f, 0x1},
        {"plays on", 11, -1, 0.f, 1.f, 3, 3.f, 0x0},
        {"about to end", 11, -1, 0.f, 1.f, 9, 9.f, 0x1},
        {"ends and stays", 11, -1, 0.f, 1.f, 12, 10.f, 0x4},
        {"loop frame at the end stays there", 11, 10, 9.f, 1.f, 1, 10.f, 0x4},
        {"wraps once", 11, 4, 9.f, 2.f, 1, 5.f, 0x4},
        {"wraps after", 11, 4, 9.f, 2.f, 2, 7.f, 0x0},
        {"backward, no loop, stops at 0 with both bits", 11, -1, 2.f, -1.5f, 2, 0.f, 0x5},
        {"backward, loop at the end stays at 0", 11, 10, 0.5f, -1.f, 1, 0.f, 0x5},
        {"backward, looping wraps", 11, 0, 1.f, -3.f, 1, 8.f, 0x5},
    };
    std::vector<MotionDef> motions;
    for (const Case& c : cases) motions.push_back(plain(c.frames, c.loop));
    load(motions);
    for (u32 i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(unit.setMotion(i, 0.f, c.start, c.speed, 0));
        step(c.steps);
        EXPECT_FLOAT_EQ(layer().mNextFrame, c.next);
        EXPECT_EQ(layer().mState & 0x5, c.stateLow);
        EXPECT_EQ(layer().isEnd(), (c.stateLow & 0x4) != 0);
        EXPECT_EQ(layer().isEndAny(), c.stateLow != 0);
    }
}

TEST_F(MotionLayerTest, SnapsNearWholeFramesAndPauses) {
    load({plain(21, -1)});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 0.f, 0));
    step();
    layer().mNextFrame = 9.9997f;
    step();
    EXPECT_EQ(layer().mNextFrame, 10.f);
    layer().mSpeed = -1.f;
    layer().mNextFrame = 10.0003f + 1.f;
    step();
    EXPECT_EQ(layer().mNextFrame, 10.f);
    // A paused layer keeps its frame.
    layer().mAttr |= 0x10;
    layer().mSpeed = 1.f;
    step(3);
    EXPECT_EQ(layer().mNextFrame, 10.f);
}

TEST_F(MotionLayerTest, StartsAndOverrun) {
    load({plain(11, -1), plain(0, -1), plain(5, 0)});
    // Layer 0 that played nothing starts without fading; another layer fades.
    EXPECT_TRUE(unit.setLayerMotion(0, 0, 5.f, 0.f, 1.f, 0));
    EXPECT_EQ(layer(0).mState, 0x0002);
    EXPECT_EQ(layer(0).mInterCount, 0.f);
    EXPECT_TRUE(unit.setLayerMotion(1, 0, 5.f, 0.f, 1.f, 0));
    EXPECT_EQ(layer(1).mState, 0x0102);
    EXPECT_EQ(layer(1).mInterRate, 1.f);
    // A motion of zero frames has a last frame of 0.
    EXPECT_TRUE(unit.setLayerMotion(2, 1, 0.f, 0.f, 1.f, 0));
    EXPECT_EQ(layer(2).mFrameMax, 0.f);
    // A missing motion empties the layer and reports false.
    EXPECT_FALSE(unit.setLayerMotion(3, 0x0107, 0.f, 0.f, 1.f, 0x4040));
    EXPECT_EQ(layer(3).mMotionNo, 0xFFFF);
    EXPECT_EQ(layer(3).mAttr, 0u);
    EXPECT_EQ(layer(3).mState & 0x2, 0x2);
    // Overrun carried into the next start with attr 0x20000.
    ASSERT_TRUE(unit.setMotion(0, 0.f, 8.f, 1.f, 0));
    step(4); // 8 -> 9 -> 10 (end) -> 10 ...
    EXPECT_TRUE(layer().isEnd());
    layer().mOverrun = 1.5f;
    ASSERT_TRUE(unit.setMotion(2, 0.f, 0.f, 1.f, 0x20000));
    EXPECT_EQ(layer().mNextFrame, 1.5f);
    EXPECT_EQ(layer().mStartFrame, 0.f);
    // The overrun past the end frame, measured by the advance.
    ASSERT_TRUE(unit.setMotion(0, 0.f, 9.f, 1.f, 0));
    step(2); // 9 -> 10 (end), then one frame past it
    EXPECT_FLOAT_EQ(layer().mOverrun, 1.f);
    step();
    EXPECT_FLOAT_EQ(layer().mOverrun, 2.f);
}

TEST_F(MotionLayerTest, SequenceFlags) {
    MotionDef m = plain(11, 6);
    // Sequence 0: frames 0-2 flag 1, 3-5 flag 2, 6-8 flag 4, 9-10 flag 8.
    m.sequences[0] = {{1, 3}, {2, 3}, {4, 3}, {8, 2}};
    m.sequences[2] = {{0x100, 100}};
    load({m});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.f, 0));
    EXPECT_EQ(layer().mSequence[0], 1u) << "the start frame's flags";
    EXPECT_EQ(layer().getSequenceBits(0, 2, 3), 3u);
    EXPECT_EQ(layer().getSequenceBits(0, 11, 40), 0u) << "frames past the last segment add nothing";
    EXPECT_EQ(layer().getSequenceBits(1, 0, 10), 0u) << "a track without segments";
    step(3); // sampled 2, now at 3
    EXPECT_EQ(layer().mSequence[0], 2u);
    EXPECT_EQ(layer().mPrevSequence[0], 1u);
    EXPECT_EQ(layer().mSequence[2], 0x100u);
    // From 8 at speed 3 the layer wraps to 7: the flags from 9 to the end and
    // from the loop frame to 7.
    layer().mNextFrame = 8.f;
    layer().mSpeed = 3.f;
    step();
    EXPECT_FLOAT_EQ(layer().mNextFrame, 7.f);
    EXPECT_EQ(layer().mSequence[0], 8u | 4u);
}

TEST_F(MotionLayerTest, KeyFrameValues) {
    MotionDef m = plain(30, -1);
    KeyFrameTrack f;
    f.kind = 1 | (0x1234 << 8);
    f.keys = {{1, 5, bitsOf(10.f)}, {2, 10, bitsOf(20.f), 4.f, -2.f}, {0, 20, bitsOf(30.f)}};
    KeyFrameTrack s;
    s.kind = 0;
    s.keys = {{1, 0, u32(-100)}, {1, 10, 100}};
    KeyFrameTrack empty;
    m.keyFrames = {f, s, empty};
    load({m});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.f, 0));
    uModel::Motion& L = layer();
    EXPECT_EQ(L.mKeyFrameNum, 3u);
    EXPECT_TRUE(L.hasKeyFrame(0));
    EXPECT_FALSE(L.hasKeyFrame(2));
    EXPECT_FALSE(L.hasKeyFrame(3));
    EXPECT_EQ(L.getKeyFrameWork(0), 0x1234u);
    struct Case {
        f32 frame;
        f32 f32Value;
        s32 s32Value;
    };
    auto hermite = [](f32 p0, f32 p1, f32 m0, f32 m1, f32 t) {
        return p0 + m0 * t + (3 * p1 - 3 * p0 - 2 * m0 - m1) * t * t + (2 * p0 - 2 * p1 + m0 + m1) * t * t * t;
    };
    const Case cases[] = {
        {0.f, 10.f, -100},                               // before the first key: the first key's value
        {5.f, 10.f, 0},                                  // exactly on a key: t = 1 of the segment ending there
        {7.5f, 15.f, 50},                                // linear
        {10.f, 20.f, 100},                               // at the last key of the s32 track
        {12.5f, hermite(20.f, 30.f, 4.f, -2.f, 0.25f), 100},
        {25.f, 30.f, 100},                               // after the last key
        {1.f, 10.f, -80},                                // a jump back restarts
    };
    for (const Case& c : cases) {
        L.sampleKeyFrames(c.frame);
        EXPECT_FLOAT_EQ(L.getKeyFrameF32(0), c.f32Value) << c.frame;
        EXPECT_EQ(s32(L.getKeyFrame(1)), c.s32Value) << c.frame;
        EXPECT_EQ(L.getKeyFrame(2), 0u);
    }
    // Indices at or above the count answer 0.
    EXPECT_EQ(L.getKeyFrame(3), 0u);
    EXPECT_EQ(L.getPrevKeyFrame(3), 0u);
    EXPECT_EQ(L.getKeyFrameF32(200), 0.f);
    // The advance keeps the previous value.
    L.sampleKeyFrames(7.5f);
    L.mNextFrame = 9.f;
    step();
    f32 prev;
    const u32 raw = L.getPrevKeyFrame(0);
    std::memcpy(&prev, &raw, 4);
    EXPECT_FLOAT_EQ(prev, 15.f);
    EXPECT_FLOAT_EQ(L.getKeyFrameF32(0), 20.f) << "sampled at the new frame 10";
}

TEST_F(MotionLayerTest, NonFiniteAndHugeFramesStayDefined) {
    MotionDef m = plain(11, 2);
    m.sequences[0] = {{1, 5}, {2, 6}};
    load({m});
    // NaN and huge frames convert to integers without undefined behaviour
    // (truncation saturates, NaN gives 0) and never loop without end.
    ASSERT_TRUE(unit.setMotion(0, 0.f, std::nanf(""), 1.f, 0));
    step(2);
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 3e38f, 0));
    step(2);
    EXPECT_TRUE(layer().isEnd() || layer().isEndAny());
    EXPECT_LE(layer().mNextFrame, layer().mFrameMax);
    ASSERT_TRUE(unit.setMotion(0, 0.f, 5.f, -3e38f, 0));
    step(2);
    EXPECT_GE(layer().mNextFrame, 0.f);
    EXPECT_LE(layer().mNextFrame, layer().mFrameMax);
}
