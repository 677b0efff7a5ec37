#include "runtime/cKeyTrackVector.h"

#include "CameraListTestData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace camtest;

namespace {

// A block holding one vector track record at offset 0.
std::vector<u8> blockWith(const VecTrack& t) {
    std::vector<u8> b(cKeyTrackVector::TRACK_SIZE, 0);
    writeVecTrack(b, 0, t);
    return b;
}

void expectVec(const ZtVector4& a, const ZtVector4& b, f32 tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

std::vector<u8> bytes(std::initializer_list<u8> list) { return std::vector<u8>(list); }

std::vector<u8> u16Key(u16 a, u16 b, u16 c, u16 d) {
    std::vector<u8> k(8);
    put16(k, 0, a);
    put16(k, 2, b);
    put16(k, 4, c);
    put16(k, 6, d);
    return k;
}

std::vector<u8> u32Key(u32 v) {
    std::vector<u8> k(4);
    put32(k, 0, v);
    return k;
}

// Encoding 6: 56-bit number, bits 0-13 w, 14-27 z, 28-41 y, 42-55 x.
std::vector<u8> s14Key(s32 x, s32 y, s32 z, s32 w, u8 duration) {
    const u64 v = (u64(x & 0x3FFF) << 42) | (u64(y & 0x3FFF) << 28) | (u64(z & 0x3FFF) << 14) | u64(w & 0x3FFF);
    std::vector<u8> k(8);
    for (u32 i = 0; i < 7; ++i) k[i] = u8(v >> (8 * i));
    k[7] = duration;
    return k;
}

std::vector<u8> u11Key(u32 x, u32 y, u32 z, u32 w, u32 duration) {
    std::vector<u8> k(6);
    put16(k, 0, u16(x | ((y >> 6) << 11)));
    put16(k, 2, u16((y & 0x3F) | ((z >> 1) << 6)));
    put16(k, 4, u16((z & 1) | (w << 1) | (duration << 12)));
    return k;
}

std::vector<u8> u9Key(u32 x, u32 y, u32 z, u32 w, u32 duration) {
    return bytes({u8(x >> 1), u8((x & 1) | ((y >> 2) << 1)), u8((y & 3) | ((z >> 3) << 2)),
                  u8((z & 7) | ((w >> 4) << 3)), u8((w & 0xF) | (duration << 4))});
}

} // namespace

// ---------------------------------------------------------------------------
// Key decoding, one case per encoding

struct DecodeCase {
    const char* name;
    u8 encoding;
    std::vector<u8> key;
    ZtVector4 scale;
    ZtVector4 bias;
    ZtVector4 expected;
    u32 duration;
};

TEST(cKeyTrackVectorTest, DecodesEachEncoding) {
    const ZtVector4 none;
    const ZtVector4 s2(2.f, 2.f, 2.f, 2.f), b1(1.f, 1.f, 1.f, 1.f), one(1.f, 1.f, 1.f, 1.f);
    std::vector<u8> f32Key;
    for (f32 v : {1.5f, -2.f, 3.f}) appendF(f32Key, v);
    std::vector<u8> frameKey = f32Key;
    append32(f32Key, 7);
    std::vector<u8> rotKey;
    for (f32 v : {0.f, 0.6f, 0.f, 0.8f}) appendF(rotKey, v);

    const DecodeCase cases[] = {
        {"f32", cKeyTrackVector::KEY_VEC_F32, f32Key, none, none, {1.5f, -2.f, 3.f, 0.f}, 7},
        // 8 gives 0, 2^n - 8 gives 1, the middle a half; then scale and bias.
        {"u16", cKeyTrackVector::KEY_VEC_U16, u16Key(8, 65528, 32768, 9), s2, b1, {1.f, 3.f, 2.f, 0.f}, 9},
        {"u8", cKeyTrackVector::KEY_VEC_U8, bytes({8, 248, 128, 5}), s2, b1, {1.f, 3.f, 2.f, 0.f}, 5},
        // Below 8 a field goes negative.
        {"u8 below 8", cKeyTrackVector::KEY_VEC_U8, bytes({0, 8, 8, 0}), one, none, {-8.f / 240.f, 0.f, 0.f, 0.f}, 0},
        {"s14", cKeyTrackVector::KEY_ROT_S14, s14Key(4096, -4096, -8192, 8191, 3), none, none,
         {1.f, -1.f, -2.f, 8191.f / 4096.f}, 3},
        {"u7", cKeyTrackVector::KEY_ROT_U7, u32Key((8u << 21) | (120u << 14) | (64u << 7) | 0u | (6u << 28)), one, none,
         {0.f, 1.f, 0.5f, -8.f / 112.f}, 6},
        {"f32 per frame", cKeyTrackVector::KEY_VEC_FRAME, frameKey, none, none, {1.5f, -2.f, 3.f, 0.f}, 1},
        {"quaternion per frame", cKeyTrackVector::KEY_ROT_FRAME, rotKey, none, none, {0.f, 0.6f, 0.f, 0.8f}, 1},
        {"about x", cKeyTrackVector::KEY_ROT_X, u32Key(8u | (16376u << 14) | (2u << 28)), {2.f, 0.f, 0.f, 3.f},
         {1.f, 5.f, 6.f, 0.f}, {1.f, 5.f, 6.f, 3.f}, 2},
        {"about y", cKeyTrackVector::KEY_ROT_Y, u32Key(16376u | (8u << 14)), {0.f, 2.f, 0.f, 3.f},
         {1.f, 5.f, 6.f, 0.5f}, {1.f, 7.f, 6.f, 0.5f}, 0},
        {"about z", cKeyTrackVector::KEY_ROT_Z, u32Key(16376u | (16376u << 14) | (15u << 28)), {0.f, 0.f, 2.f, 3.f},
         {1.f, 5.f, 6.f, 0.f}, {1.f, 5.f, 8.f, 3.f}, 15},
        {"u11", cKeyTrackVector::KEY_ROT_U11, u11Key(8, 2040, 8, 2040, 4), one, none, {0.f, 1.f, 0.f, 1.f}, 4},
        {"u11 other fields", cKeyTrackVector::KEY_ROT_U11, u11Key(2040, 8, 2040, 8, 0), one, none,
         {1.f, 0.f, 1.f, 0.f}, 0},
        {"u9", cKeyTrackVector::KEY_ROT_U9, u9Key(8, 504, 8, 504, 11), one, none, {0.f, 1.f, 0.f, 1.f}, 11},
        {"u9 other fields", cKeyTrackVector::KEY_ROT_U9, u9Key(504, 8, 504, 8, 0), one, none, {1.f, 0.f, 1.f, 0.f}, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        cKeyTrackVector::Track track;
        track.mEncoding = c.encoding;
        track.mScale = c.scale;
        track.mBias = c.bias;
        ASSERT_EQ(c.key.size(), cKeyTrackVector::getKeySize(c.encoding));
        expectVec(cKeyTrackVector::decodeKey(track, c.key.data()), c.expected);
        EXPECT_EQ(cKeyTrackVector::getKeyDuration(c.encoding, c.key.data()), c.duration);
    }
}

TEST(cKeyTrackVectorTest, KeylessEncodingsAndNoTrack) {
    cKeyTrackVector reader;
    expectVec(reader.evaluate(3.f), {0.f, 0.f, 0.f, 1.f});

    for (u8 encoding : {u8(cKeyTrackVector::KEY_NONE), u8(cKeyTrackVector::KEY_IDENTITY)}) {
        VecTrack t = constant({5.f, 6.f, 7.f, 8.f});
        t.encoding = encoding;
        std::vector<u8> b = blockWith(t);
        cKeyTrackVector::Track track;
        ASSERT_TRUE(cKeyTrackVector::parse(&track, b.data(), u32(b.size()), 0, 10));
        reader.bind(&track);
        expectVec(reader.evaluate(4.f), {0.f, 0.f, 0.f, 1.f});
    }
    for (u8 encoding : {u8(cKeyTrackVector::KEY_CONST), u8(cKeyTrackVector::KEY_CONST_ALT)}) {
        VecTrack t = constant({5.f, 6.f, 7.f, 8.f});
        t.encoding = encoding;
        t.weight = 0.25f;
        std::vector<u8> b = blockWith(t);
        cKeyTrackVector::Track track;
        ASSERT_TRUE(cKeyTrackVector::parse(&track, b.data(), u32(b.size()), 0, 10));
        reader.bind(&track);
        EXPECT_EQ(reader.mWeight, 0.25f);
        expectVec(reader.evaluate(0.f), {5.f, 6.f, 7.f, 8.f});
        expectVec(reader.evaluate(1000.f), {5.f, 6.f, 7.f, 8.f});
    }
}

// ---------------------------------------------------------------------------
// Walking the keys

class cKeyTrackVectorWalk : public ::testing::Test {
protected:
    void SetUp() override {
        mBlock = blockWith(vec3Keys({{0.f, 0.f, 0.f, 10}, {10.f, 0.f, 0.f, 5}, {20.f, 100.f, 0.f, 0}}));
        ASSERT_TRUE(cKeyTrackVector::parse(&mTrack, mBlock.data(), u32(mBlock.size()), 0, 100));
        ASSERT_EQ(mTrack.mKeyCount, 3u);
        mReader.bind(&mTrack);
    }
    f32 x(f32 frame) { return mReader.evaluate(frame).x; }

    std::vector<u8> mBlock;
    cKeyTrackVector::Track mTrack;
    cKeyTrackVector mReader;
};

TEST_F(cKeyTrackVectorWalk, InterpolatesForwardAndHoldsTheLastKey) {
    EXPECT_FLOAT_EQ(x(0.f), 0.f);
    EXPECT_FLOAT_EQ(x(5.f), 5.f);
    EXPECT_FLOAT_EQ(x(12.5f), 15.f);
    EXPECT_EQ(mReader.mKey, 1u);
    EXPECT_EQ(mReader.mTime, 10.f);
    const ZtVector4 end = mReader.evaluate(15.f);
    expectVec(end, {20.f, 100.f, 0.f, 0.f});
    expectVec(mReader.evaluate(1000.f), {20.f, 100.f, 0.f, 0.f});
    EXPECT_EQ(mReader.mKey, 2u);
}

TEST_F(cKeyTrackVectorWalk, StepsBackOrRestartsFromTheFirstKey) {
    EXPECT_FLOAT_EQ(x(14.f), 18.f);
    // Slightly before the current key: one step back.
    EXPECT_FLOAT_EQ(x(9.f), 9.f);
    EXPECT_EQ(mReader.mKey, 0u);
    EXPECT_FLOAT_EQ(x(14.f), 18.f);
    // Frame 6 is nearer to key 1 (10) than to 0: walks back.
    EXPECT_FLOAT_EQ(x(6.f), 6.f);
    EXPECT_FLOAT_EQ(x(1000.f), 20.f);
    EXPECT_EQ(mReader.mTime, 15.f);
    // Near 0 after the end: starts again from the first key.
    EXPECT_FLOAT_EQ(x(2.f), 2.f);
    EXPECT_EQ(mReader.mKey, 0u);
    EXPECT_EQ(mReader.mTime, 0.f);
    // Rebinding starts over too.
    x(14.f);
    mReader.bind(&mTrack);
    EXPECT_EQ(mReader.mKey, 0u);
    EXPECT_EQ(mReader.mTime, 0.f);
}

TEST_F(cKeyTrackVectorWalk, CursorPastTheKeysIsReset) {
    // A cursor left over from a longer track never reads past this one.
    mReader.mKey = 50;
    mReader.mTime = 500.f;
    EXPECT_FLOAT_EQ(x(5.f), 5.f);
}

TEST(cKeyTrackVectorTest, RotationsTakeTheShorterArcAndAreNormalised) {
    const f32 s = std::sin(0.25f * 3.14159265f), c = std::cos(0.25f * 3.14159265f);
    // Second key: 90 degrees about z with the sign flipped.
    std::vector<u8> b = blockWith(rotFrames({{0.f, 0.f, 0.f, 1.f}, {0.f, 0.f, -s, -c}, {0.f, 0.f, 0.f, 2.f}}));
    cKeyTrackVector::Track track;
    ASSERT_TRUE(cKeyTrackVector::parse(&track, b.data(), u32(b.size()), 0, 3));
    cKeyTrackVector reader;
    reader.bind(&track);
    const f32 half = 0.125f * 3.14159265f; // 45 degrees: half angle 22.5
    expectVec(reader.evaluate(0.5f), {0.f, 0.f, std::sin(half), std::cos(half)}, 1e-4f);
    // A single key (the last) is normalised too.
    expectVec(reader.evaluate(2.f), {0.f, 0.f, 0.f, 1.f});
}

TEST(cKeyTrackVectorTest, PerFrameTracksUseAtMostTheFramesAndHoldTheirLastKey) {
    std::vector<u8> b = blockWith(rotFrames({{0.f, 0.f, 0.f, 1.f}, {1.f, 0.f, 0.f, 0.f}}));
    cKeyTrackVector::Track track;
    // Ten frames wanted, two keys in the block: the two are used.
    ASSERT_TRUE(cKeyTrackVector::parse(&track, b.data(), u32(b.size()), 0, 10));
    EXPECT_EQ(track.mKeyCount, 2u);
    cKeyTrackVector reader;
    reader.bind(&track);
    expectVec(reader.evaluate(7.f), {1.f, 0.f, 0.f, 0.f});
    // One frame wanted: the first key only.
    ASSERT_TRUE(cKeyTrackVector::parse(&track, b.data(), u32(b.size()), 0, 1));
    EXPECT_EQ(track.mKeyCount, 1u);
    reader.bind(&track);
    expectVec(reader.evaluate(0.5f), {0.f, 0.f, 0.f, 1.f});
}

// ---------------------------------------------------------------------------
// Checking records against the block

TEST(cKeyTrackVectorTest, ParseRejectsWhatLiesOutsideTheBlock) {
    struct Case {
        const char* name;
        std::vector<u8> block;
        u32 offset;
    };
    VecTrack quantised;
    quantised.encoding = cKeyTrackVector::KEY_VEC_U8;
    quantised.keys = bytes({8, 8, 8, 0});
    std::vector<u8> noScaleBias = blockWith(quantised);
    quantised.scaleBias = true;
    std::vector<u8> scaleBiasCut = blockWith(quantised);
    scaleBiasCut.resize(scaleBiasCut.size() - 4); // the record was appended last
    std::vector<u8> good = blockWith(vec3Keys({{1.f, 2.f, 3.f, 0}}));
    std::vector<u8> badEncoding = good;
    badEncoding[0] = 16;
    std::vector<u8> noKeys = good;
    put32(noKeys, 12, 0);
    std::vector<u8> keysPastEnd = good;
    put32(keysPastEnd, 12, u32(good.size()) - 8);
    // The only key lasts 5 frames and nothing follows it.
    std::vector<u8> noLastKey = blockWith(vec3Keys({{1.f, 2.f, 3.f, 5}}));

    const Case cases[] = {
        {"record past the end", good, u32(good.size()) - 20},
        {"record offset wraps", good, 0xFFFFFFF0u},
        {"unknown encoding", badEncoding, 0},
        {"keyed track without keys", noKeys, 0},
        {"keys past the end", keysPastEnd, 0},
        {"keys never end", noLastKey, 0},
        {"quantised without scale and bias", noScaleBias, 0},
        {"scale and bias past the end", scaleBiasCut, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cKeyTrackVector::Track track;
        track.mKeyCount = 77;
        EXPECT_FALSE(cKeyTrackVector::parse(&track, c.block.data(), u32(c.block.size()), c.offset, 10));
        EXPECT_EQ(track.mKeyCount, 77u) << "a failed parse leaves the track alone";
    }
    cKeyTrackVector::Track track;
    EXPECT_TRUE(cKeyTrackVector::parse(&track, good.data(), u32(good.size()), 0, 10));
}

// ---------------------------------------------------------------------------
// Float tracks

TEST(cKeyTrackFloatTest, ConstantLinearAndPerFrameKeys) {
    cKeyTrackFloat reader;
    EXPECT_EQ(reader.evaluate(1.f), 0.f);

    auto parsed = [](const FloatTrack& t, std::vector<u8>& b, cKeyTrackFloat::Track* out, u32 frames) {
        b.assign(cKeyTrackFloat::TRACK_SIZE, 0);
        writeFloatTrack(b, 0, t);
        return cKeyTrackFloat::parse(out, b.data(), u32(b.size()), 0, frames);
    };
    std::vector<u8> b;
    cKeyTrackFloat::Track track;

    ASSERT_TRUE(parsed(fovConstant(45.f), b, &track, 10));
    reader.bind(&track);
    EXPECT_EQ(reader.evaluate(3.f), 45.f);

    ASSERT_TRUE(parsed(fovKeys({{40.f, 10}, {60.f, 0}}), b, &track, 10));
    reader.bind(&track);
    EXPECT_FLOAT_EQ(reader.evaluate(5.f), 50.f);
    EXPECT_FLOAT_EQ(reader.evaluate(30.f), 60.f);
    EXPECT_FLOAT_EQ(reader.evaluate(2.5f), 45.f);

    FloatTrack frames;
    frames.type = cKeyTrackFloat::KEY_FRAME;
    for (f32 v : {10.f, 20.f, 40.f}) appendF(frames.keys, v);
    ASSERT_TRUE(parsed(frames, b, &track, 3));
    reader.bind(&track);
    EXPECT_FLOAT_EQ(reader.evaluate(1.5f), 30.f);
    EXPECT_FLOAT_EQ(reader.evaluate(9.f), 40.f);

    FloatTrack unknown = fovConstant(1.f);
    unknown.type = 5;
    EXPECT_FALSE(parsed(unknown, b, &track, 3));
    FloatTrack endless = fovKeys({{40.f, 10}});
    EXPECT_FALSE(parsed(endless, b, &track, 3));
    FloatTrack keyed = fovKeys({{40.f, 0}});
    keyed.keys.clear();
    EXPECT_FALSE(parsed(keyed, b, &track, 3)) << "a keyed track needs its keys";
}
